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

// Every module switched on in Self-master, prepared for 48 kHz.
static void switchEveryModuleOn(CorvaneProcessor& p)
{
    for (const auto& row : cv::kSpecs)
        if (juce::String(row.id).endsWith("_on") && juce::String(row.id).length() == 5)
            p.apvts.getRawParameterValue(row.id)->store(1.0f);
    p.apvts.getRawParameterValue("mode")->store(1.0f);
    p.prepareToPlay(48000.0, 512);
}

// Every module on, per stereo sample at 48 kHz in 512-sample blocks: held still (0), and with a crossover
// under way in every block (1: the input gain steps by 13 dB each block, so the new chain keeps warming
// beside the playing one and both run all the time).
static void BM_ChainEveryModuleOn(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CorvaneProcessor p;
    switchEveryModuleOn(p);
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

// The chunk in which a jump is taken, every module on, 48 kHz, 512 samples: the second chain takes a copy of
// the playing chain's running state, restarts the modules the change reaches (from the bus compressor on:
// its threshold moves, and the transient shaper and the stereo module switch) and both chains run. Between
// the measured chunks the crossover runs out unmeasured.
static void BM_JumpChunk(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CorvaneProcessor p;
    switchEveryModuleOn(p);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::Random random(3);
    juce::MidiBuffer midi;
    const auto play = [&](int blocks) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, random.nextFloat() * 0.5f - 0.25f);
            p.processBlock(buffer, midi);
        }
    };
    play(50);
    auto* threshold = p.apvts.getRawParameterValue("bc_thr");
    auto* stereoOn = p.apvts.getRawParameterValue("st_on");
    auto* transientOn = p.apvts.getRawParameterValue("tr_on");
    for (auto _ : state)
    {
        state.PauseTiming();
        play(40); // the last crossover runs out
        threshold->store(threshold->load() == -18.0f ? -30.0f : -18.0f);
        stereoOn->store(stereoOn->load() > 0.5f ? 0.0f : 1.0f);
        transientOn->store(transientOn->load() > 0.5f ? 0.0f : 1.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i, random.nextFloat() * 0.5f - 0.25f);
        state.ResumeTiming();
        p.processBlock(buffer, midi);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_JumpChunk)->Unit(benchmark::kMicrosecond);
