// Cost of the dynamic EQ and the resonance suppressor per stereo sample at 48 kHz, on noise in 512-sample
// chunks. The resonance figure includes its FFT work, one frame every 256 samples.

#include "bench/ModuleBench.h"
#include "dsp/DynEq.h"
#include "dsp/Resonance.h"

namespace
{
constexpr double kRate = 48000.0;

cv::DeBand activeBand(int type, float f, int ms)
{
    cv::DeBand b;
    b.on = true;
    b.type = type;
    b.f = f;
    b.thr = -40.0f; // the noise keeps every band working
    b.rng = -6.0f;
    b.ms = ms;
    return b;
}

// Four stereo bells.
void dynEqFourBells(benchmark::State& state)
{
    cv::dsp::DynEq eq;
    eq.prepare(kRate, cv::bench::kChunk);
    const float freqs[4] = { 120.0f, 500.0f, 2500.0f, 8000.0f };
    for (int b = 0; b < 4; ++b)
        eq.params.band[b] = activeBand(0, freqs[b], 0);
    cv::bench::runModule(state, eq);
}

// Low shelf, two bells on mid and side, high shelf: separate detector sections and the mid/side paths.
void dynEqMixedBands(benchmark::State& state)
{
    cv::dsp::DynEq eq;
    eq.prepare(kRate, cv::bench::kChunk);
    eq.params.band[0] = activeBand(1, 100.0f, 0);
    eq.params.band[1] = activeBand(0, 400.0f, 1);
    eq.params.band[2] = activeBand(0, 3000.0f, 2);
    eq.params.band[3] = activeBand(2, 9000.0f, 0);
    cv::bench::runModule(state, eq);
}

void resonance(benchmark::State& state)
{
    cv::dsp::Resonance rs;
    rs.prepare(kRate, cv::bench::kChunk);
    rs.params.depth = 8.0f;
    rs.params.ms = static_cast<int>(state.range(0));
    cv::bench::runModule(state, rs);
}
} // namespace

BENCHMARK(dynEqFourBells);
BENCHMARK(dynEqMixedBands);
BENCHMARK(resonance)->Arg(0)->ArgName("midSide");
BENCHMARK(resonance)->Arg(1)->ArgName("midSide");
