// Cost of the state copy in the chunk of a jump of settings: all nine modules of the warming chain take over the
// running state of the playing chain's, at 48 kHz with 512-sample blocks, after the playing ones ran on noise.

#include "bench/ModuleBench.h"
#include "tests/NineModules.h"

#include <memory>

static void BM_StateCopyNineModules(benchmark::State& state)
{
    const auto playing = std::make_unique<cv::test::NineModules>();
    const auto warming = std::make_unique<cv::test::NineModules>();
    playing->prepare(48000.0, cv::bench::kChunk);
    warming->prepare(48000.0, cv::bench::kChunk);
    std::vector<float> left = cv::bench::noise(1), right = cv::bench::noise(2);
    for (cv::dsp::Module* m : playing->all())
        for (int c = 0; c < cv::bench::kChunks; ++c)
            m->process(left.data() + c * cv::bench::kChunk, right.data() + c * cv::bench::kChunk, cv::bench::kChunk);
    for (auto _ : state)
    {
        warming->copyStateFrom(*playing);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StateCopyNineModules)->Unit(benchmark::kMicrosecond);
