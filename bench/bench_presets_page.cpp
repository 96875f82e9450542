// The panel's 33 ms tick on the presets page with 5,000 presets in the folder, the ticks
// 33 ms apart as the panel's timer runs them, for about four seconds: the folder is rescanned
// once a second and at once after every 30th tick (as after a click). Reports the mean and the
// longest tick, and how many presets the page lists at the end.
#include "plugin/PluginProcessor.h"
#include "tests/TempHome.h"
#include "ui/Panel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

static void BM_PresetsPageTickWith5000Presets(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    cv::testing::TempHome home;
    const auto folder = CorvaneProcessor::presetFolder();
    folder.createDirectory();
    for (int i = 0; i < 5000; ++i)
        folder.getChildFile("Preset " + juce::String(i) + ".corvane").replaceWithText("<CORVANE_PRESET/>");

    CorvaneProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    cv::ui::Panel panel(processor);
    panel.setPage(cv::ui::Page::Presets);
    panel.timerCallback(); // the first tick of the page, outside the figures

    double longest = 0.0, total = 0.0;
    int tick = 0;
    for (auto _ : state)
    {
        if (++tick % 30 == 0)
            panel.screen.presetsScannedAt = 0;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        panel.timerCallback();
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        longest = std::max(longest, took);
        total += took;
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
        state.ResumeTiming();
    }
    state.counters["longest_ms"] = longest;
    state.counters["mean_ms"] = total / (double) state.iterations();
    state.counters["listed"] = panel.screen.presetNames.size();
}
BENCHMARK(BM_PresetsPageTickWith5000Presets)->Iterations(120)->Unit(benchmark::kMillisecond);
