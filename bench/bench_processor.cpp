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
