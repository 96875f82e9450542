#include "bench/ModuleBench.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

// The frame's own cost with every module off: parameter copy, meters, taps,
// correlation and compare, per stereo sample at 48 kHz in 512-sample blocks.
static void BM_ProcessBlockAllOff(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::Random random(3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample(ch, i, random.nextFloat() * 0.5f - 0.25f);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        p.processBlock(buffer, midi);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 512);
    state.counters["ns_per_sample"] = benchmark::Counter((double) state.iterations() * 512,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessBlockAllOff)->Unit(benchmark::kMicrosecond);

// The stereo module with every band at a different width and a balance.
static void BM_Stereo(benchmark::State& state)
{
    cv::dsp::Stereo stereo;
    stereo.params.wl = 80.0f;
    stereo.params.wm = 120.0f;
    stereo.params.wh = 140.0f;
    stereo.params.bal = 10.0f;
    stereo.prepare(48000.0, cv::bench::kChunk);
    cv::bench::runModule(state, stereo);
}
BENCHMARK(BM_Stereo)->Unit(benchmark::kMicrosecond);

namespace
{
// A processor holding four snapshots, a basis and an analysis.
void fillState(CorvaneProcessor& p)
{
    for (int slot = 0; slot < 4; ++slot)
        p.storeSnap(slot);
    p.recallSnap(1);
    std::lock_guard<std::recursive_mutex> lock(p.listenLock);
    p.analysis.valid = true;
    p.hasAnalysis.store(true);
}
} // namespace

static void BM_GetState(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CorvaneProcessor p;
    fillState(p);
    juce::MemoryBlock blob;
    for (auto _ : state)
    {
        blob.reset();
        p.getStateInformation(blob);
    }
    state.counters["bytes"] = (double) blob.getSize();
}
BENCHMARK(BM_GetState)->Unit(benchmark::kMicrosecond);

static void BM_SetState(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CorvaneProcessor p;
    fillState(p);
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    for (auto _ : state)
        p.setStateInformation(blob.getData(), (int) blob.getSize());
    state.counters["bytes"] = (double) blob.getSize();
}
BENCHMARK(BM_SetState)->Unit(benchmark::kMicrosecond);
