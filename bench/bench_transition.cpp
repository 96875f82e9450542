#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

// The change check of a chunk in which no value moved: one comparison of the 129 raw values.
static void BM_ChangeCheckNothingMoved(benchmark::State& state)
{
    cv::ChangeCheck check;
    float raw[cv::kNumParams];
    for (int k = 0; k < cv::kNumParams; ++k)
        raw[k] = cv::kSpecs[(size_t) k].def;
    check.reset(raw);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(raw);
        benchmark::DoNotOptimize(check.changed(raw));
    }
}
BENCHMARK(BM_ChangeCheckNothingMoved);

// Every module on, per stereo sample at 48 kHz in 512-sample blocks: held still (0), and with a crossover
// under way in every block (1: the input gain steps by 13 dB each block, so the new chain keeps warming
// beside the playing one and both run all the time).
static void BM_ChainEveryModuleOn(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CorvaneProcessor p;
    for (const auto& row : cv::kSpecs)
        if (juce::String(row.id).endsWith("_on") && juce::String(row.id).length() == 5)
            p.apvts.getRawParameterValue(row.id)->store(1.0f);
    p.apvts.getRawParameterValue("mode")->store(1.0f);
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::Random random(3);
    juce::MidiBuffer midi;
    const auto fill = [&] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i, random.nextFloat() * 0.5f - 0.25f);
    };
    for (int i = 0; i < 50; ++i)
    {
        fill();
        p.processBlock(buffer, midi);
    }
    const bool crossing = state.range(0) == 1;
    auto* in = p.apvts.getRawParameterValue("in");
    float level = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        fill();
        if (crossing)
            in->store(level = level == 0.0f ? -13.0f : 0.0f);
        state.ResumeTiming();
        p.processBlock(buffer, midi);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_sample"] = benchmark::Counter((double) state.iterations() * 512,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ChainEveryModuleOn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
