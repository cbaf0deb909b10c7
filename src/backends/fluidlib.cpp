#include "backends/fluidlib.h"

#include "backends/lazylibrary.h"
#include "backends/soundlog.h"

#include <array>
#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace melvora::fluid {

namespace {
constexpr const char* Consequence = "the built-in synthesizer stays silent";

// Constant-initialised: reading it allocates nothing, on any thread.
thread_local bool quietThread = false;
std::atomic<long> droppedMessages{0};
std::array<fluid_log_function_t, LAST_LOG_LEVEL> forward{};

void message(int level, const char* text, void* data)
{
    if (quietThread) {
        droppedMessages.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (level >= 0 && level < LAST_LOG_LEVEL && forward[static_cast<size_t>(level)])
        forward[static_cast<size_t>(level)](level, text, data);
}

// The sound log's handlers, behind one that drops what a renderer raises.
void quietOnRenderers(const Library& lib)
{
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        forward[static_cast<size_t>(level)] = lib.fluid_set_log_function(level, &message, nullptr);
}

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
    quietOnRenderers(lib);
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

// FluidSynth (as Debian builds it, with OpenMP) renders its effects in an
// OpenMP region of one thread for every block, and libgomp allocates and
// frees a team for each such region: an allocation on the audio callback at
// every block. A region of one thread runs here instead, on the calling
// thread without a team (libgomp's own calls inside it then act as for a
// single thread, without waiting or allocating); wider regions go to libgomp.
extern "C" __attribute__((visibility("default"))) void GOMP_parallel(void (*fn)(void*), void* data,
                                                                     unsigned threads, unsigned flags)
{
    if (threads == 1) {
        fn(data);
        return;
    }
    using Parallel = void (*)(void (*)(void*), void*, unsigned, unsigned);
    static const Parallel real = [] {
        void* gomp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
        return gomp ? reinterpret_cast<Parallel>(dlsym(gomp, "GOMP_parallel")) : nullptr;
    }();
    if (real) real(fn, data, threads, flags);
    else fn(data);
}

Quiet::Quiet() : was_(quietThread) { quietThread = true; }
Quiet::~Quiet() { quietThread = was_; }
long Quiet::dropped() { return droppedMessages.load(std::memory_order_relaxed); }

} // namespace melvora::fluid
