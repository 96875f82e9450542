/*
 * Times the analysis of 20 s of Gaussian stereo noise at 48 and 96 kHz in wall-clock milliseconds;
 * the recording is built once, before the timed loop, so only the analyse call is measured.
 */
#include "listen/Analysis.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{

// 20 s of independent stereo noise at the given rate.
cv::Capture noiseRecording(double rate)
{
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    cv::Capture c;
    c.sampleRate = rate;
    // At 48 kHz this gives 960,000 samples per channel.
    const auto n = (size_t) (20.0 * rate);
    c.left.resize(n);
    c.right.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        c.left[i] = noise(rng);
        c.right[i] = noise(rng);
    }
    return c;
}

void analyseNoise(benchmark::State& state)
{
    const auto capture = noiseRecording((double) state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::analyse(capture, false));
}

} // namespace

BENCHMARK(analyseNoise)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond)->UseRealTime();
