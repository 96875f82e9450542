// Painting one module page of the screen at 1x into an image, after the processor has played
// music with every module on (the state the pages draw in an open editor).

#include "tests/ScreenPagesRig.h"

#include <benchmark/benchmark.h>

namespace
{

cv::test::ScreenPagesRig& rig()
{
    static juce::ScopedJuceInitialiser_GUI gui;
    static cv::test::ScreenPagesRig instance;
    return instance;
}

// The whole screen on a module page: background, page, nodes and glass.
void paintModulePage(benchmark::State& state)
{
    auto& r = rig();
    r.screen.page = static_cast<int>(state.range(0));
    r.screen.band = 0;
    r.processor->readParams(r.screen.params);
    r.screen.collectNodes();
    juce::Image image(juce::Image::ARGB, cv::ui::Screen::kWidth, cv::ui::Screen::kHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        r.screen.paintEntireComponent(g, false);
    }
}

// The page's own drawing steps alone, without the background, the nodes and the glass over it.
void drawModulePageSteps(benchmark::State& state)
{
    using Painter = void (cv::ui::Screen::*)(juce::Graphics&);
    static constexpr Painter kPages[9] = { &cv::ui::Screen::pageEq,        &cv::ui::Screen::pageDynEq,
                                           &cv::ui::Screen::pageResonance, &cv::ui::Screen::pageBusComp,
                                           &cv::ui::Screen::pageMultiband, &cv::ui::Screen::pageTransient,
                                           &cv::ui::Screen::pageSaturation, &cv::ui::Screen::pageStereo,
                                           &cv::ui::Screen::pageClipper };
    auto& r = rig();
    const int page = static_cast<int>(state.range(0));
    r.screen.page = page;
    r.screen.band = 0;
    r.processor->readParams(r.screen.params);
    juce::Image image(juce::Image::ARGB, cv::ui::Screen::kWidth, cv::ui::Screen::kHeight, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        (r.screen.*kPages[page])(g);
    }
}

} // namespace

BENCHMARK(paintModulePage)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(drawModulePageSteps)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
