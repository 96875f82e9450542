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

} // namespace

BENCHMARK(paintModulePage)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
