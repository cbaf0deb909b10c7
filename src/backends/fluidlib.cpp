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

// libgomp's functions, looked up once (below).
void findOpenMp();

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
    findOpenMp();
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
// every block. On the program's own renderers (a thread holding a Quiet,
// outside any OpenMP region) a region of one thread therefore runs here, on
// the calling thread without a team: libgomp's own calls inside it then act
// as for a single thread, without waiting or allocating. Every other region
// goes to libgomp as it would without this definition: a one-thread region
// nested in a wider team needs a team of its own, or its loops would be
// shared out over the outer team and its barriers wait for it.
namespace {
using Parallel = void (*)(void (*)(void*), void*, unsigned, unsigned);
using Level = int (*)();

// libgomp's own function (the next definition after the program's).
template <class F>
F gompFunction(const char* name)
{
    if (void* f = dlsym(RTLD_NEXT, name)) return reinterpret_cast<F>(f);
    void* gomp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
    return gomp ? reinterpret_cast<F>(dlsym(gomp, name)) : nullptr;
}

// The caller of GOMP_parallel links libgomp, so it is there at the first call.
std::atomic<Parallel> realParallel{nullptr};
std::atomic<Level> realLevel{nullptr};

template <class F>
F cached(std::atomic<F>& slot, const char* name)
{
    F f = slot.load(std::memory_order_acquire);
    if (!f) {
        f = gompFunction<F>(name);
        slot.store(f, std::memory_order_release);
    }
    return f;
}

// Looked up as the library opens: dlsym allocates, and a renderer's first
// block must not.
void findOpenMp()
{
    cached(realParallel, "GOMP_parallel");
    cached(realLevel, "omp_get_level");
}

// Outside every OpenMP region.
bool atLevelZero()
{
    const Level level = cached(realLevel, "omp_get_level");
    return !level || level() == 0;
}
} // namespace

extern "C" __attribute__((visibility("default"))) void GOMP_parallel(void (*fn)(void*), void* data,
                                                                     unsigned threads, unsigned flags)
{
    if (threads == 1 && quietThread && atLevelZero()) {
        fn(data);
        return;
    }
    if (const Parallel real = cached(realParallel, "GOMP_parallel")) {
        real(fn, data, threads, flags);
        return;
    }
    fn(data);   // no libgomp: nothing else could run it
}

Quiet::Quiet() : was_(quietThread) { quietThread = true; }
Quiet::~Quiet() { quietThread = was_; }
long Quiet::dropped() { return droppedMessages.load(std::memory_order_relaxed); }

} // namespace melvora::fluid
