#pragma once
// Test signal and per-sample figures shared by the module benchmarks: stereo noise fed in 512-sample chunks.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace cv::bench
{

constexpr int kChunk = 512;
constexpr int kChunks = 64;

// kChunks chunks of uniform stereo noise within +-peak.
struct StereoNoise
{
    std::vector<float> left, right;

    StereoNoise(float peak, unsigned seed) : left(kChunk * kChunks), right(kChunk * kChunks)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(-peak, peak);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = dist(rng);
            right[i] = dist(rng);
        }
    }
};

// Adds the per-sample figures for kChunks chunks per iteration: time per stereo sample and the real-time factor
// at 48 kHz (seconds of audio per second of work on one core).
inline void reportPerSample(benchmark::State& state)
{
    const double samples = static_cast<double>(state.iterations()) * kChunk * kChunks;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["per sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x realtime@48k"] = benchmark::Counter(samples / 48000.0, benchmark::Counter::kIsRate);
}

} // namespace cv::bench
