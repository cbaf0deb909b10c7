#include "backends/fluidlib.h"

#include "backends/lazylibrary.h"
#include "backends/soundlog.h"

#include <mutex>

namespace melvora::fluid {

namespace {
constexpr const char* Consequence = "the built-in synthesizer stays silent";

const Library* open()
{
    void* handle = openLibrary(MELVORA_FLUIDSYNTH_LIBRARY, Consequence);
    if (!handle) return nullptr;
    static Library lib;
    bool complete = true;
#define MELVORA_FLUID_BIND(name) \
    MELVORA_BIND_FUNCTION(lib, handle, MELVORA_FLUIDSYNTH_LIBRARY, Consequence, complete, name)
    MELVORA_FLUID_FUNCTIONS(MELVORA_FLUID_BIND)
#undef MELVORA_FLUID_BIND
    if (!complete) return nullptr;
    routeFluidSynthMessages(lib);
    return &lib;
}
} // namespace

const Library* library()
{
    static std::once_flag once;
    static const Library* lib = nullptr;
    std::call_once(once, [] { lib = open(); });
    return lib;
}

} // namespace melvora::fluid
