// The panel's 33 ms refresh tick, with nothing changing and with every readout changing.
#include "plugin/PluginProcessor.h"
#include "ui/Panel.h"

#include <benchmark/benchmark.h>

namespace
{
struct PanelRig
{
    juce::ScopedJuceInitialiser_GUI gui;
    CorvaneProcessor processor;
    std::unique_ptr<cv::ui::Panel> panel;

    explicit PanelRig(int page)
    {
        processor.prepareToPlay(48000.0, 512);
        panel = std::make_unique<cv::ui::Panel>(processor);
        panel->setPage(page);
        panel->timerCallback();
    }
};

// Moves everything the tick shows: meters, LISTEN progress, compare and its match level,
// the monitoring keys, the snapshot light, the solve settings and a slot knob's parameter.
void changeEverything(CorvaneProcessor& p, int i)
{
    const bool odd = (i & 1) != 0;
    for (auto* m : p.chain().modules)
        m->meter = odd ? 1.5f : -2.5f;
    p.listenState = CorvaneProcessor::Capturing;
    p.captured = 4800 * (i % 200);
    p.compareOn = odd;
    p.matchDb = odd ? 1.0f : -1.0f;
    p.monoOn = odd;
    p.smallOn = !odd;
    p.activeSnap = i % 4;
    {
        const std::lock_guard<std::recursive_mutex> lock(p.listenLock);
        p.settings.genre = i % 9;
    }
    auto* gain = p.apvts.getParameter("eq_ls_g");
    gain->setValueNotifyingHost(odd ? 0.6f : 0.4f);
    p.notesVersion++;
}
} // namespace

static void BM_PanelTickIdle(benchmark::State& state)
{
    PanelRig rig((int) state.range(0));
    for (auto _ : state)
        rig.panel->timerCallback();
}
BENCHMARK(BM_PanelTickIdle)->Arg(-1)->Arg(0)->Arg(7)->Unit(benchmark::kMicrosecond);

static void BM_PanelTickEverythingChanging(benchmark::State& state)
{
    PanelRig rig((int) state.range(0));
    int i = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        changeEverything(rig.processor, i++);
        state.ResumeTiming();
        rig.panel->timerCallback();
    }
}
BENCHMARK(BM_PanelTickEverythingChanging)->Arg(-1)->Arg(0)->Unit(benchmark::kMicrosecond);
