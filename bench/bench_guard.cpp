// The processor's guard against broken audio (NaN, inf, beyond +160 dBFS): the scan it runs over both
// channels of a chunk after each of the nine modules, and the clean-up of the host's input.
#include "bench/ModuleBench.h"
#include "dsp/Finite.h"
#include "params/Params.h"

#include <benchmark/benchmark.h>

namespace
{
// Nine scans of a 512-sample stereo chunk, as after each module of the chain; reported per stereo sample
// of the chunk, so the figure adds directly to the chain's own cost per sample.
void moduleOutputChecks(benchmark::State& state)
{
    std::vector<float> left = cv::bench::noise(1), right = cv::bench::noise(2);
    for (auto _ : state)
        for (int c = 0; c < cv::bench::kChunks; ++c)
        {
            const float* l = left.data() + c * cv::bench::kChunk;
            const float* r = right.data() + c * cv::bench::kChunk;
            for (int m = 0; m < cv::kNumModules; ++m)
            {
                // The modules write the chunk between the scans: every scan reads it afresh.
                benchmark::ClobberMemory();
                bool sound = cv::dsp::allSound(l, cv::bench::kChunk) && cv::dsp::allSound(r, cv::bench::kChunk);
                benchmark::DoNotOptimize(sound);
            }
        }
    const double samples = static_cast<double>(state.iterations()) * cv::bench::kChunk * cv::bench::kChunks;
    state.counters["per sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(moduleOutputChecks)->Unit(benchmark::kMicrosecond);

// The clean-up of a host chunk before the chain: broken samples of both channels become 0.
void inputCleanUp(benchmark::State& state)
{
    std::vector<float> left = cv::bench::noise(1), right = cv::bench::noise(2);
    for (auto _ : state)
        for (int c = 0; c < cv::bench::kChunks; ++c)
        {
            cv::dsp::zeroBroken(left.data() + c * cv::bench::kChunk, cv::bench::kChunk);
            cv::dsp::zeroBroken(right.data() + c * cv::bench::kChunk, cv::bench::kChunk);
            benchmark::ClobberMemory();
        }
    const double samples = static_cast<double>(state.iterations()) * cv::bench::kChunk * cv::bench::kChunks;
    state.counters["per sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(inputCleanUp)->Unit(benchmark::kMicrosecond);
} // namespace
