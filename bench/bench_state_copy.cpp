// Cost of the state copy in the chunk of a jump of settings: the warming chain takes over the running state of
// the playing chain (all nine modules, their slots and lines, the gains), at 48 kHz with 512-sample blocks,
// after the playing chain's modules ran on noise.

#include "bench/ModuleBench.h"
#include "plugin/Chain.h"

#include <memory>

static void BM_StateCopyWholeChain(benchmark::State& state)
{
    const auto playing = std::make_unique<cv::Chain>();
    const auto warming = std::make_unique<cv::Chain>();
    playing->prepare(48000.0, cv::bench::kChunk, cv::AllP {});
    warming->prepare(48000.0, cv::bench::kChunk, cv::AllP {});
    std::vector<float> left = cv::bench::noise(1), right = cv::bench::noise(2);
    for (cv::dsp::Module* m : playing->modules)
        for (int c = 0; c < cv::bench::kChunks; ++c)
            m->process(left.data() + c * cv::bench::kChunk, right.data() + c * cv::bench::kChunk, cv::bench::kChunk);
    for (auto _ : state)
    {
        warming->copyStateFrom(*playing);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StateCopyWholeChain)->Unit(benchmark::kMicrosecond);
