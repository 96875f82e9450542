#pragma once
// Runs a module over 64 chunks of 512 samples of noise per iteration and
// reports the cost per stereo sample.

#include "dsp/Module.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace cv::bench
{
inline constexpr int kChunk = 512;
inline constexpr int kChunks = 64;

inline std::vector<float> noise(unsigned seed)
{
    std::vector<float> v(kChunk * kChunks);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// Runs the module over fresh copies of the same noise and reports ns per stereo sample.
inline void runModule(benchmark::State& state, cv::dsp::Module& module)
{
    const std::vector<float> left = noise(1), right = noise(2);
    std::vector<float> l(left.size()), r(right.size());
    for (auto _ : state)
    {
        state.PauseTiming();
        l = left;
        r = right;
        state.ResumeTiming();
        for (int c = 0; c < kChunks; ++c)
            module.process(l.data() + c * kChunk, r.data() + c * kChunk, kChunk);
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * kChunk * kChunks;
    state.counters["per sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace cv::bench

