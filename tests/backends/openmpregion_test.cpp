// OpenMP regions of one thread in a process where the program defines
// GOMP_parallel (backends/fluidlib.cpp): only on the program's own renderers,
// outside any region, does such a region run on the calling thread without
// a team (FluidSynth's per-block region, which would allocate on the audio
// callback otherwise). Everywhere else a region is libgomp's: one nested in
// a wider team does all its loop's iterations itself and waits for nobody
// at its barrier. Built with OpenMP (tests/CMakeLists.txt).
#include "backends/fluidlib.h"
#include "callbackcalls.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <thread>
#include <vector>

namespace melvora {
namespace {

constexpr int Iterations = 8;

// What a one-thread region saw: the iterations its loop did, the nesting
// level inside it, and whether it passed its barriers.
struct OneThreadRegion {
    int iterations = -1;
    int level = -1;
    bool done = false;
};

// A one-thread region whose loop of Iterations iterations runs with the
// loop's own work sharing and a barrier after it.
OneThreadRegion runOneThreadRegion()
{
    OneThreadRegion seen;
    int iterations = 0, level = -1;
#pragma omp parallel num_threads(1) shared(iterations, level)
    {
        level = omp_get_level();
#pragma omp for
        for (int i = 0; i < Iterations; ++i) {
#pragma omp atomic
            ++iterations;
        }
#pragma omp barrier
    }
    seen.iterations = iterations;
    seen.level = level;
    seen.done = true;
    return seen;
}

// The same region inside a team of `outer` threads, once in each member;
// what each member's region saw.
std::vector<OneThreadRegion> runInsideATeam(int outer)
{
    std::vector<OneThreadRegion> seen(static_cast<size_t>(outer));
#pragma omp parallel num_threads(outer) shared(seen)
    {
        const int member = omp_get_thread_num();
        if (member < outer) seen[static_cast<size_t>(member)] = runOneThreadRegion();
    }
    return seen;
}

TEST(OpenMpRegion, AOneThreadRegionRunsInlineOnlyOnARendererOutsideEveryRegion)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "libgomp's barriers are invisible to ThreadSanitizer";
#endif
    struct Case {
        const char* what;
        bool renderer;   // on a thread holding a renderer's Quiet
        int outer;       // members of the team around the region (0: none)
        int level;       // the nesting level inside the region
    };
    const Case cases[] = {
        {"a renderer's own region: inline, no team", true, 0, 0},
        {"a region of another thread: libgomp's team of one", false, 0, 1},
        {"nested in a team of four on another thread", false, 4, 2},
        {"nested in a team of four a renderer started", true, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<OneThreadRegion> seen;
        // A thread of its own: OpenMP keeps a thread's teams for its later regions.
        std::thread t([&] {
            std::unique_ptr<fluid::Quiet> renderer;
            if (c.renderer) renderer = std::make_unique<fluid::Quiet>();
            if (c.outer == 0) seen.push_back(runOneThreadRegion());
            else seen = runInsideATeam(c.outer);
        });
        t.join();
        ASSERT_EQ(seen.size(), static_cast<size_t>(std::max(c.outer, 1)));
        for (const OneThreadRegion& r : seen) {
            EXPECT_TRUE(r.done);
            EXPECT_EQ(r.iterations, Iterations) << "the region's loop was shared out over a team around it";
            EXPECT_EQ(r.level, c.level);
        }
    }
}

// On a renderer the region allocates nothing after the first (libgomp would
// make and free a team for each).
TEST(OpenMpRegion, ARenderersRegionAllocatesNothing)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "libgomp's barriers are invisible to ThreadSanitizer";
#endif
    if (!test::callbackCallsCounted()) GTEST_SKIP() << "a sanitizer counts the C library's calls here";
    test::CallbackCalls calls;
    std::thread t([&] {
        const fluid::Quiet renderer;
        runOneThreadRegion();
        test::takeCallbackCalls();
        test::countCallsOnThisThread(true);
        for (int block = 0; block < 100; ++block) runOneThreadRegion();
        test::countCallsOnThisThread(false);
        calls = test::takeCallbackCalls();
    });
    t.join();
    EXPECT_EQ(calls.allocations, 0);
    EXPECT_EQ(calls.waitedLocks, 0);
}

} // namespace
} // namespace melvora
