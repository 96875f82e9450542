// Cost of the loudness and true-peak meters per stereo sample, fed in 512-sample chunks of noise.
// Reports ns per stereo sample and the real-time factor at 48 kHz (seconds of audio per second of work).

#include "dsp/Meters.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int kChunk = 512;
constexpr int kChunks = 64;

struct Signal
{
    std::vector<float> left, right;

    Signal() : left(kChunk * kChunks), right(kChunk * kChunks)
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = dist(rng);
            right[i] = dist(rng);
        }
    }
};

// Adds the per-sample figures: time per stereo sample and the real-time factor at 48 kHz.
void report(benchmark::State& state)
{
    const double samples = static_cast<double>(state.iterations()) * kChunk * kChunks;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["per sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x realtime@48k"] = benchmark::Counter(samples / 48000.0, benchmark::Counter::kIsRate);
}

template <typename Meter>
void feedAll(Meter& meter, const Signal& s)
{
    for (int c = 0; c < kChunks; ++c)
        meter.process(s.left.data() + c * kChunk, s.right.data() + c * kChunk, kChunk);
}

void loudness(benchmark::State& state)
{
    const Signal s;
    cv::dsp::Loudness meter;
    meter.prepare(48000.0);
    for (auto _ : state)
    {
        feedAll(meter, s);
        benchmark::DoNotOptimize(meter.momentary.load());
    }
    report(state);
}

void truePeak(benchmark::State& state)
{
    const Signal s;
    cv::dsp::TruePeak meter;
    for (auto _ : state)
    {
        feedAll(meter, s);
        benchmark::DoNotOptimize(meter.hold.load());
    }
    report(state);
}
} // namespace

BENCHMARK(loudness);
BENCHMARK(truePeak);
