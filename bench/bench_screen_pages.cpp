// The drawing steps of one module page alone at 1x, without the background, the nodes and the
// glass over it (the whole paint is BM_ScreenPaint), after the processor has played music with
// every module on.

#include "tests/ScreenRig.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_ModulePageSteps(benchmark::State& state)
{
    using Painter = void (cv::ui::Screen::*)(juce::Graphics&);
    static constexpr Painter kPages[9] = { &cv::ui::Screen::pageEq,        &cv::ui::Screen::pageDynEq,
                                           &cv::ui::Screen::pageResonance, &cv::ui::Screen::pageBusComp,
                                           &cv::ui::Screen::pageMultiband, &cv::ui::Screen::pageTransient,
                                           &cv::ui::Screen::pageSaturation, &cv::ui::Screen::pageStereo,
                                           &cv::ui::Screen::pageClipper };
    juce::ScopedJuceInitialiser_GUI juce;
    const int page = static_cast<int>(state.range(0));
    cv::testing::PlayedScreen rig(page);
    rig.play(2.0);
    for (auto _ : state)
    {
        juce::Graphics g(rig.image);
        (rig.screen.*kPages[page])(g);
    }
}

} // namespace

BENCHMARK(BM_ModulePageSteps)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
