// Cost of the EQ and the bus compressor per stereo sample at 48 kHz, fed in 512-sample chunks of noise.
// EQ: all five bands and both cuts in at 48 dB/oct, one band on Mid and one on Side (the mid/side
// conversion runs). Compressor: side-chain high-pass in, Auto release, compressing most of the time.

#include "dsp/BusComp.h"
#include "dsp/Eq.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int kChunk = 512;
constexpr int kChunks = 64;

std::vector<float> noise(unsigned seed)
{
    std::vector<float> v(kChunk * kChunks);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// Runs the module over fresh copies of the same noise and reports ns per stereo sample.
void runModule(benchmark::State& state, cv::dsp::Module& module)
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
} // namespace

static void BM_EqAllBandsBothCuts48dB(benchmark::State& state)
{
    cv::dsp::Eq eq;
    cv::EqP& p = eq.params;
    p.hp_on = p.lp_on = true;
    p.hp_sl = p.lp_sl = 3;
    p.hp_f = 30.0f;
    p.lp_f = 16000.0f;
    p.ls_g = -2.0f;
    p.b_g[0] = 3.0f;
    p.b_g[1] = -4.0f;
    p.b_g[2] = 2.0f;
    p.b_ms[1] = 1;
    p.b_ms[2] = 2;
    p.hs_g = 1.5f;
    eq.prepare(48000.0, kChunk);
    runModule(state, eq);
}
BENCHMARK(BM_EqAllBandsBothCuts48dB)->Unit(benchmark::kMicrosecond);

static void BM_BusCompSideChainAuto(benchmark::State& state)
{
    cv::dsp::BusComp comp;
    comp.params.thr = -24.0f;
    comp.params.relmode = cv::dsp::BusComp::kAuto;
    comp.params.sc = 90.0f;
    comp.params.mix = 80.0f;
    comp.prepare(48000.0, kChunk);
    runModule(state, comp);
}
BENCHMARK(BM_BusCompSideChainAuto)->Unit(benchmark::kMicrosecond);
