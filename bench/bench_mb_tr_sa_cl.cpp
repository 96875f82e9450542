// Cost of the multiband, transient, saturation and clipper modules per stereo sample at 48 kHz in 512-sample
// chunks of noise, of the whole chain with all nine modules on (at their defaults and as LISTEN leaves them), and the
// aliasing of the two oversampled shapers.
//
// Counters: "per sample" is the time per stereo sample; the chain also gives "x realtime@48k", seconds of audio per
// second of work on one core; the aliasing runs report "alias dB": the strongest component below 20 kHz other than
// the 15 kHz fundamental, relative to it.

#include "bench/ModuleBench.h"
#include "dsp/Clipper.h"
#include "dsp/Fft.h"
#include "dsp/Multiband.h"
#include "dsp/Saturation.h"
#include "dsp/Transient.h"
#include "listen/Solver.h"
#include "plugin/PluginProcessor.h"
#include "tests/SolverStage.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using cv::bench::kChunk;
using cv::bench::kChunks;
using cv::bench::runModule;
constexpr double kRate = 48000.0;

void multiband(benchmark::State& state)
{
    cv::dsp::Multiband m;
    m.prepare(kRate, kChunk);
    runModule(state, m);
}
BENCHMARK(multiband)->Unit(benchmark::kMicrosecond);

void transient(benchmark::State& state)
{
    cv::dsp::Transient t;
    t.params = { 150.0f, 50.0f, 30.0f, 50.0f, -30.0f };
    t.prepare(kRate, kChunk);
    runModule(state, t);
}
BENCHMARK(transient)->Unit(benchmark::kMicrosecond);

void saturation(benchmark::State& state)
{
    cv::dsp::Saturation s;
    s.params.type = static_cast<int>(state.range(0));
    s.params.drive = 12.0f;
    s.params.tone = 30.0f;
    s.params.x = 120.0f;
    s.params.mix = 80.0f;
    s.prepare(kRate, kChunk);
    runModule(state, s);
}
BENCHMARK(saturation)->ArgName("type")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void clipper(benchmark::State& state)
{
    cv::dsp::Clipper c;
    c.params = { -3.0f, 50.0f, 3.0f };
    c.prepare(kRate, kChunk);
    runModule(state, c);
}
BENCHMARK(clipper)->Unit(benchmark::kMicrosecond);

// Runs the audio through processBlock in 512-sample blocks, start to end each iteration, and reports the time per
// stereo sample and the seconds of audio per second of work.
void runBlocks(benchmark::State& state, CorvaneProcessor& p, const std::vector<float>& left, const std::vector<float>& right)
{
    const int blocks = static_cast<int>(left.size()) / kChunk;
    juce::AudioBuffer<float> buffer(2, kChunk);
    juce::MidiBuffer midi;
    for (auto _ : state)
        for (int c = 0; c < blocks; ++c)
        {
            buffer.copyFrom(0, 0, left.data() + c * kChunk, kChunk);
            buffer.copyFrom(1, 0, right.data() + c * kChunk, kChunk);
            p.processBlock(buffer, midi);
            benchmark::ClobberMemory();
        }
    const double samples = static_cast<double>(state.iterations()) * kChunk * blocks;
    state.counters["per sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x realtime@48k"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}

// All nine modules switched on at their default settings (Self-master, so the clipper runs) through processBlock
// in 512-sample blocks of noise: the processor's frame plus the whole chain. The EQ's and dynamic EQ's bands are
// bypassed at their defaults.
void chainThroughProcessor(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CorvaneProcessor p;
    for (int m = 0; m < cv::kNumModules; ++m)
        p.apvts.getParameter(juce::String(cv::kModCode[m]) + "_on")->setValueNotifyingHost(1.0f);
    p.apvts.getParameter("mode")->setValueNotifyingHost(1.0f);
    p.prepareToPlay(kRate, kChunk);
    runBlocks(state, p, cv::bench::noise(1), cv::bench::noise(2));
}
BENCHMARK(chainThroughProcessor)->Unit(benchmark::kMicrosecond);

// The chain as LISTEN leaves it: the Self-master plan solved for the solver tests' 5 s groove, all nine modules on
// with the bands the plan engages, playing that groove through processBlock in 512-sample blocks.
void chainAsListenLeavesIt(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const cv::test::Recorded& groove = cv::test::groove();
    cv::SolveSettings settings;
    settings.mode = cv::SelfMaster;
    cv::Plan plan = cv::solve(groove.analysis, &groove.capture, settings);
    plan.params.mode = cv::SelfMaster;
    for (bool& on : plan.params.on)
        on = true;

    CorvaneProcessor p;
    p.writeParams(plan.params);
    p.prepareToPlay(kRate, kChunk);
    runBlocks(state, p, groove.capture.left, groove.capture.right);
}
BENCHMARK(chainAsListenLeavesIt)->Unit(benchmark::kMillisecond);

// ---- aliasing -------------------------------------------------------------------

constexpr int kFftOrder = 15;
constexpr int kFftSize = 1 << kFftOrder;

// Strongest component below 20 kHz other than the fundamental (and DC), in dB relative to the fundamental, of a
// Blackman-Harris windowed spectrum of x.
double strongestAliasDb(const std::vector<float>& x, double fundamental, double sampleRate)
{
    cv::dsp::Fft fft(kFftOrder);
    std::copy(x.end() - kFftSize, x.end(), fft.samples());
    juce::dsp::WindowingFunction<float>(kFftSize, juce::dsp::WindowingFunction<float>::blackmanHarris, false)
        .multiplyWithWindowingTable(fft.samples(), kFftSize);
    fft.forward();
    std::vector<float> spectrum(static_cast<std::size_t>(fft.bins()));
    for (int k = 0; k < fft.bins(); ++k)
        spectrum[static_cast<std::size_t>(k)] = std::abs(fft.spectrum()[k]);

    const double binHz = sampleRate / kFftSize;
    const int fundamentalBin = static_cast<int>(std::lround(fundamental / binHz));
    const float fundamentalLevel =
        *std::max_element(spectrum.begin() + fundamentalBin - 4, spectrum.begin() + fundamentalBin + 5);
    float alias = 0.0f;
    for (int b = static_cast<int>(20.0 / binHz) + 8; b * binHz < 20000.0; ++b)
        if (std::abs(b - fundamentalBin) > 8)
            alias = std::max(alias, spectrum[static_cast<std::size_t>(b)]);
    return 20.0 * std::log10(std::max(alias, 1e-30f) / fundamentalLevel);
}

// A 0 dBFS 15 kHz sine through a module prepared at the rate; returns the alias figure.
double aliasThrough(cv::dsp::Module& module, double sampleRate)
{
    module.prepare(sampleRate, kChunk);
    const int n = kFftSize + static_cast<int>(sampleRate * 0.2);
    std::vector<float> left(static_cast<std::size_t>(n)), right;
    for (int i = 0; i < n; ++i)
        left[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2.0 * cv::dsp::kPi * 15000.0 * i / sampleRate));
    right = left;
    for (int i = 0; i < n; i += kChunk)
        module.process(left.data() + i, right.data() + i, std::min(kChunk, n - i));
    return strongestAliasDb(left, 15000.0, sampleRate);
}

// Saturation at drive 12 dB, each type (range 1), at 44.1 or 48 kHz (range 0).
void aliasSaturation(benchmark::State& state)
{
    double alias = 0.0;
    for (auto _ : state)
    {
        cv::dsp::Saturation s;
        s.params.type = static_cast<int>(state.range(1));
        s.params.drive = 12.0f;
        alias = aliasThrough(s, static_cast<double>(state.range(0)));
    }
    state.counters["alias dB"] = alias;
}
BENCHMARK(aliasSaturation)
    ->ArgNames({ "rate", "type" })
    ->ArgsProduct({ { 44100, 48000 }, { 0, 1, 2 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Clipper 6 dB over its ceiling (ceiling -6 dB, no drive), hard (softness 0) and at the default 50 %.
void aliasClipper(benchmark::State& state)
{
    double alias = 0.0;
    for (auto _ : state)
    {
        cv::dsp::Clipper c;
        c.params = { -6.0f, static_cast<float>(state.range(1)), 0.0f };
        alias = aliasThrough(c, static_cast<double>(state.range(0)));
    }
    state.counters["alias dB"] = alias;
}
BENCHMARK(aliasClipper)
    ->ArgNames({ "rate", "soft" })
    ->ArgsProduct({ { 44100, 48000 }, { 0, 50 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
