#include "tests/ScreenRig.h"

#include <benchmark/benchmark.h>

// One paint of a screen page at 1x into an image-backed context, after the processor has
// played music with every module on (the panel's 33 ms tick excluded). Arg: page number.
static void BM_ScreenPaint(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    cv::testing::PlayedScreen rig((int) state.range(0));
    rig.screen.notes = { { -1, "Heard 7.0 s at -12.3 LUFS integrated." }, { 0, "Bell 2 lifts the presence by 6 dB." } };
    rig.play(2.0);
    for (auto _ : state)
    {
        juce::Graphics g(rig.image);
        rig.screen.paintEntireComponent(g, false);
    }
}
BENCHMARK(BM_ScreenPaint)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Arg(7)->Arg(8)
    ->Unit(benchmark::kMillisecond);

// The analyser's share of the panel's tick: the output tap (with side curve and bands) and,
// on the overview, the input tap. Arg: page number.
static void BM_ScreenAnalyserTick(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    cv::testing::MusicSource music;
    cv::testing::play(p, music, 1.0);
    cv::ui::Screen screen(p);
    screen.page = (int) state.range(0);
    for (auto _ : state)
    {
        screen.updateAnalysis();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScreenAnalyserTick)->Arg(-1)->Arg(0)->Arg(7)->Unit(benchmark::kMicrosecond);
