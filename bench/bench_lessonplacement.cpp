// One placement of the lesson windows: the setup window with the instrument
// picker it owns, both over the middle of a 1280 x 1024 screen beside the
// centred tutorial, weighed against the tutorial's step labels, hint line,
// "Show Tips", close button and tabs and the composer's demo notes and Play
// button, as Polyphonics step 2 asks. And the studio alone on a 1024 x 768
// and a 1366 x 768 screen, where no place on the screen keeps the next step
// clear, its title, menu and buttons kept on the screen.
#include "tutorial/lessonplacement.h"

#include <benchmark/benchmark.h>

using namespace melvora;

namespace {

LessonNeeds needsBeside(const QRect& t, int next)
{
    LessonNeeds n;
    n.tutorial = t;
    n.next = QRect(t.left() + 23, t.top() + 109 + 18 * next, 280, 18);
    n.inSight.emplace_back(t.left() + 55, t.top() + 340, 221, 17);   // the hint
    n.inSight.emplace_back(t.left() + 135, t.top() + 367, 70, 15);   // "Show Tips"
    for (int i = next + 1; i < 8; ++i) n.needed.emplace_back(t.left() + 23, t.top() + 109 + 18 * i, 280, 18);
    n.needed.emplace_back(40, 120, 170, 230);                        // the demo notes with their chords
    n.needed.emplace_back(150, 40, 24, 24);                          // Play
    n.needed.emplace_back(t.right() - 20, t.top() + 4, 16, 16);      // the close button
    n.needed.emplace_back(t.left() + 8, t.top() + 30, 320, 22);      // the tabs
    return n;
}

void BM_SetupWindowWithItsPicker(benchmark::State& state)
{
    const QRect screen(0, 0, 1280, 1024);
    const QRect t(469, 316, 341, 391);
    const LessonNeeds needs = needsBeside(t, 3);
    const std::vector<QSize> sizes{{440, 330}, {629, 328}};
    const std::vector<QPoint> now{t.topLeft(), t.topLeft() + QPoint(20, 20)};
    for (auto _ : state) benchmark::DoNotOptimize(placeLessonWindows(sizes, now, screen, needs));
}
BENCHMARK(BM_SetupWindowWithItsPicker)->Unit(benchmark::kMillisecond);

void BM_StudioWithNoRoomForTheNextStep(benchmark::State& state)
{
    const int width = int(state.range(0));
    const QRect screen(0, 0, width, 768);
    const QRect t(width / 2 - 170, 188, 341, 391);
    const LessonNeeds needs = needsBeside(t, 2);
    const QRect own(0, 0, 660, 230);   // title, menu and button column
    for (auto _ : state)
        benchmark::DoNotOptimize(placeLessonWindows({QSize(660, 500)}, {QPoint(364, 0)}, screen, needs,
                                                    {QRect(198, 354, 629, 328)}, {own}));
}
BENCHMARK(BM_StudioWithNoRoomForTheNextStep)->Arg(1024)->Arg(1366)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
