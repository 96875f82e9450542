// Cost of the EQ and the bus compressor per stereo sample at 48 kHz, fed in 512-sample chunks of noise.
// EQ: all five bands and both cuts in at 48 dB/oct, one band on Mid and one on Side (the mid/side
// conversion runs). Compressor: side-chain high-pass in, Auto release, compressing most of the time.

#include "dsp/BusComp.h"
#include "dsp/Eq.h"

#include "bench/ModuleBench.h"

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
    eq.prepare(48000.0, cv::bench::kChunk);
    cv::bench::runModule(state, eq);
}
BENCHMARK(BM_EqAllBandsBothCuts48dB)->Unit(benchmark::kMicrosecond);

static void BM_BusCompSideChainAuto(benchmark::State& state)
{
    cv::dsp::BusComp comp;
    comp.params.thr = -24.0f;
    comp.params.relmode = cv::dsp::BusComp::kAuto;
    comp.params.sc = 90.0f;
    comp.params.mix = 80.0f;
    comp.prepare(48000.0, cv::bench::kChunk);
    cv::bench::runModule(state, comp);
}
BENCHMARK(BM_BusCompSideChainAuto)->Unit(benchmark::kMicrosecond);
