/*
 * Tests the DSP building blocks: parameter smoothers, matched biquad designs checked against their
 * analog prototypes, the transposed direct-form biquad, state-variable crossovers and the band
 * splits built from them, the level detector, the oversamplers, the module base class and the
 * meter ring. Most checks measure frequency responses by running an impulse through a processor
 * and evaluating a direct DFT of the result at chosen radian frequencies. The polyphase
 * oversampler is checked sample by sample against the framework oversampler that makeOversampler
 * builds. Time constants are checked at one time constant, where a one-pole response has covered 1
 * - e^-1, about 63.2%.
 */
#include "dsp/Filters.h"
#include "dsp/Module.h"
#include "dsp/PolyphaseOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <functional>
#include <vector>

using namespace cv::dsp;

namespace
{
// Converts power, not amplitude, to dB. The 1e-300 floor turns an exact zero into -3000 dB instead
// of minus infinity, so comparisons stay finite.
double db(double power)
{
    return 10.0 * std::log10(std::max(power, 1e-300));
}

// Response in dB of an impulse response at w radians per sample (direct DFT).
double responseDb(const std::vector<double>& h, double w)
{
    // Sums h[n]·e^(-jwn) over the whole response. The response must have decayed within its length
    // or truncation shows up as error.
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -w * static_cast<double>(n));
    // std::norm gives |H|², so db yields the response in dB.
    return db(std::norm(sum));
}

// Impulse response of a per-sample process.
std::vector<double> impulseResponse(std::size_t length, const std::function<double(double)>& step)
{
    // Feeds 1 at n = 0 and 0 after. The step function keeps its own filter state through its
    // captures.
    std::vector<double> h(length);
    for (std::size_t n = 0; n < length; ++n)
        h[n] = step(n == 0 ? 1.0 : 0.0);
    return h;
}

bool sameCoefficients(const Biquad& a, const Biquad& b)
{
    // Exact equality, used to show that clamped frequencies produce identical coefficients.
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

constexpr double kRate = 48000.0;
} // namespace

// ---- smoothing --------------------------------------------------------------------

TEST(Smoothing, OnePoleCoversSixtyThreePercentInItsTime)
{
    Smoother s;
    // After kRate·kGainSmoothSeconds samples, one time constant, a step from 0 towards 1 should
    // reach 1 - e^-1 ≈ 0.632.
    s.coeff = onePoleCoeff(kRate, kGainSmoothSeconds);
    s.target = 1.0;
    for (int i = 0; i < static_cast<int>(kRate * kGainSmoothSeconds); ++i)
        s.step();
    EXPECT_NEAR(s.value, 1.0 - std::exp(-1.0), 1e-3);
    // A zero time gives a coefficient of 0, so the smoother reaches its target in one step.
    EXPECT_EQ(onePoleCoeff(kRate, 0.0), 0.0);
    // Control-rate coefficients count in ticks of 32 samples. At 48 kHz and 0.03 s that is 48000 /
    // 32 · 0.03 = 45 ticks, giving exp(-1/45).
    EXPECT_DOUBLE_EQ(controlRateCoeff(kRate, 0.03), std::exp(-1.0 / (kRate / 32.0 * 0.03)));
}

TEST(Smoothing, LogSmootherMovesGeometricallyAndSettles)
{
    LogSmoother f;
    f.coeff = controlRateCoeff(kRate, kFreqSmoothSeconds);
    // snap jumps straight to the first target, so the glide measured below starts exactly at 100
    // Hz.
    f.setTarget(100.0);
    f.snap();
    f.setTarget(10000.0);
    // After one time constant the frequency has covered 63 % of the way in octaves, not in Hz.
    for (int i = 0; i < static_cast<int>(kRate / kControlBlock * kFreqSmoothSeconds); ++i)
        EXPECT_TRUE(f.stepIfMoving());
    // From 100 Hz to 10 kHz, 63.2% of the way in log frequency is 100·100^0.632 ≈ 1840 Hz. A
    // linear glide would already be near 6360 Hz.
    EXPECT_NEAR(std::log(f.linear() / 100.0) / std::log(100.0), 1.0 - std::exp(-1.0), 0.01);
    int steps = 0;
    // stepIfMoving keeps returning true until the remaining distance is below kLogSettled, then
    // returns false and leaves the value where it is.
    while (f.stepIfMoving())
        ++steps;
    EXPECT_GT(steps, 0);
    EXPECT_LT(std::abs(f.value - f.target), kLogSettled);
    EXPECT_FALSE(f.stepIfMoving());
}

// ---- matched designs against their analog prototypes --------------------------------

namespace
{
// Pairs a biquad design, taking a frequency in Hz, with the analog magnitude-squared response it
// is meant to follow.
struct MatchedCase
{
    const char* name;
    std::function<Biquad(double f)> design;
    std::function<double(double omega)> analog; // |H(j omega)|^2, omega relative to the design frequency
    bool threePoint;                              // matched exactly at DC, Nyquist and min(w, 0.85 pi)
};

std::vector<MatchedCase> matchedCases()
{
    // Wraps a prototype's powerAt so it can be stored as the analog function of a case.
    auto proto = [](AnalogPrototype p) { return [p](double o) { return p.powerAt(o); }; };
    // A6 = 10^(6/40) ≈ 1.41, the square root of the +6 dB amplitude gain, since A6² = 10^(6/20) ≈
    // 2.
    const double A6 = std::pow(10.0, 6.0 / 40.0), q = 0.8;
    const AnalogPrototype bell6 { 1.0, A6 / q, 1.0, 1.0, 1.0 / (A6 * q), 1.0 };
    const AnalogPrototype lowShelf6 { A6, A6 * std::sqrt(A6) / q, A6 * A6, A6, std::sqrt(A6) / q, 1.0 };
    // The cut shelf is built with C = 1/A6. The +6 dB high shelf is then tested as its exact
    // reciprocal, as the -6 dB bell is for the +6 dB bell.
    const double C = 1.0 / A6;
    const AnalogPrototype highShelfCut6 { C * C, C * std::sqrt(C) / q, C, 1.0, std::sqrt(C) / q, C };
    // The high-pass and first-order cases skip the three-point check. Their exact points are
    // checked in ExactPointsOfHighPassAndFirstOrderSections.
    return {
        { "bell +6", [=](double f) { return matchedBell(f, kRate, 6.0, q); }, proto(bell6), true },
        { "bell -6", [=](double f) { return matchedBell(f, kRate, -6.0, q); },
          [=](double o) { return 1.0 / bell6.powerAt(o); }, true },
        { "low shelf +6", [=](double f) { return matchedLowShelf(f, kRate, 6.0, q); }, proto(lowShelf6), true },
        { "high shelf -6", [=](double f) { return matchedHighShelf(f, kRate, -6.0, q); }, proto(highShelfCut6), true },
        { "high shelf +6", [=](double f) { return matchedHighShelf(f, kRate, 6.0, q); },
          [=](double o) { return 1.0 / highShelfCut6.powerAt(o); }, true },
        { "low-pass", [](double f) { return matchedLowPass(f, kRate, 0.7071); },
          proto({ 0.0, 0.0, 1.0, 1.0, 1.0 / 0.7071, 1.0 }), true },
        { "high-pass", [](double f) { return matchedHighPass(f, kRate, 0.7071); },
          proto({ 1.0, 0.0, 0.0, 1.0, 1.0 / 0.7071, 1.0 }), false },
        { "first-order low-pass", [](double f) { return matchedFirstOrderLowPass(f, kRate); },
          [](double o) { return 1.0 / (1.0 + o * o); }, false },
        { "first-order high-pass", [](double f) { return matchedFirstOrderHighPass(f, kRate); },
          [](double o) { return o * o / (1.0 + o * o); }, false },
    };
}
} // namespace

TEST(MatchedDesign, FollowsAnalogPrototypeAcrossTheBand)
{
    for (const auto& c : matchedCases())
        for (double f : { 100.0, 1000.0, 5000.0, 12000.0 })
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(f));
            const Biquad b = c.design(f);
            // designOmega is 2πf/rate within its clamps, for example 1000 Hz at 48 kHz gives π/24
            // ≈ 0.131.
            const double w = designOmega(f, kRate);
            for (double ratio : { 0.1, 0.5, 1.0, 2.0 })
            {
                const double probe = w * ratio;
                // Probes at or above 0.9π are skipped, for example 12 kHz (w = 0.5π) at ratio 2
                // lands exactly on π.
                if (probe >= 0.9 * kPi)
                    continue;
                // Close to the prototype well below Nyquist; the error grows as the design or the probe
                // nears the band edge (a first-order section at 12 kHz is 0.6 dB off a decade below).
                const double tolerance = probe < 0.25 * kPi && w < 0.3 * kPi ? 0.15 : 0.75;
                // At 1000 Hz, ratio 2 probes 0.262 rad, inside both limits, so the tolerance is
                // 0.15 dB. At 12 kHz, w = 0.5π exceeds 0.3π, so every probe gets 0.75 dB.
                EXPECT_NEAR(db(b.powerAt(probe)), db(c.analog(ratio)), tolerance) << "ratio " << ratio;
            }
            if (c.threePoint)
            {
                // The third matched point is the design frequency, but never above 0.85π.
                const double wm = std::min(w, 0.85 * kPi);
                EXPECT_NEAR(db(b.powerAt(1e-9)), db(c.analog(0.0)), 1e-6);
                // Nyquist (π) corresponds to the analog frequency π/w relative to the design
                // frequency.
                EXPECT_NEAR(db(b.powerAt(kPi)), db(c.analog(kPi / w)), 1e-6);
                EXPECT_NEAR(db(b.powerAt(wm)), db(c.analog(wm / w)), 1e-6);
            }
        }
}

TEST(MatchedDesign, ExactPointsOfHighPassAndFirstOrderSections)
{
    for (double f : { 30.0, 1000.0, 15000.0 })
    {
        // The high-pass is matched so that its magnitude at the design frequency equals Q exactly,
        // for any Q.
        const double w = designOmega(f, kRate);
        // The matched high-pass reads exactly Q at its frequency.
        EXPECT_NEAR(std::sqrt(matchedHighPass(f, kRate, 0.7071).powerAt(w)), 0.7071, 1e-7);
        EXPECT_NEAR(std::sqrt(matchedHighPass(f, kRate, 2.0).powerAt(w)), 2.0, 1e-7);
        // First-order sections: unit gain at DC (low-pass), the analog magnitude at Nyquist.
        const double nyquist = 1.0 / (1.0 + (kPi / w) * (kPi / w));
        // At 1000 Hz, π/w = 24, so the low-pass power at Nyquist must be 1/(1 + 576) = 1/577 ≈
        // 0.00173, and the high-pass power there must be 576/577.
        EXPECT_NEAR(matchedFirstOrderLowPass(f, kRate).powerAt(0.0), 1.0, 1e-12);
        EXPECT_NEAR(matchedFirstOrderLowPass(f, kRate).powerAt(kPi), nyquist, 1e-12);
        EXPECT_NEAR(matchedFirstOrderHighPass(f, kRate).powerAt(kPi), 1.0 - nyquist, 1e-12);
        EXPECT_NEAR(matchedFirstOrderHighPass(f, kRate).powerAt(0.0), 0.0, 1e-24);
    }
}

TEST(MatchedDesign, CutIsTheExactMirrorOfTheBoost)
{
    const Biquad boost = matchedBell(2000.0, kRate, 6.0, 1.2), cut = matchedBell(2000.0, kRate, -6.0, 1.2);
    // A -6 dB bell must be the exact inverse of the +6 dB bell, so their powers multiply to 1 at
    // every frequency.
    for (double w : { 0.01, 0.1, 0.3, 1.0, 2.5 })
        EXPECT_NEAR(boost.powerAt(w) * cut.powerAt(w), 1.0, 1e-12);
    // A gain of exactly 0 counts as the designed sign and is flat.
    EXPECT_NEAR(db(matchedBell(2000.0, kRate, 0.0, 1.2).powerAt(0.3)), 0.0, 1e-9);
    // Zero gain must give 0 dB at any frequency for both a bell and a shelf.
    EXPECT_NEAR(db(matchedHighShelf(2000.0, kRate, 0.0, 0.7).powerAt(2.0)), 0.0, 1e-9);
}

TEST(MatchedDesign, ClampsAtTheBandEdges)
{
    // 0.98 of Nyquist, 23520 Hz at 48 kHz. Every design frequency at or above it must give the
    // same coefficients as the edge.
    const double edge = 0.98 * kRate / 2.0;
    for (double f : { edge, edge * 1.001, 30000.0, 1e6 })
    {
        SCOPED_TRACE(f);
        EXPECT_TRUE(sameCoefficients(matchedBell(f, kRate, 4.0, 1.0), matchedBell(edge, kRate, 4.0, 1.0)));
        EXPECT_TRUE(sameCoefficients(matchedHighPass(f, kRate, 0.7), matchedHighPass(edge, kRate, 0.7)));
        EXPECT_TRUE(sameCoefficients(matchedFirstOrderLowPass(f, kRate), matchedFirstOrderLowPass(edge, kRate)));
    }
    EXPECT_DOUBLE_EQ(designOmega(edge, kRate), 0.98 * kPi);
    // The lower clamp is 1e-7 rad rather than zero.
    EXPECT_DOUBLE_EQ(designOmega(0.0, kRate), 1e-7);
    // Designs stay finite at both clamps.
    for (double f : { 0.0, 1e9 })
        for (const Biquad& b : { matchedBell(f, kRate, -12.0, 4.0), matchedLowShelf(f, kRate, 12.0, 0.5),
                                 matchedHighShelf(f, kRate, 12.0, 0.5), matchedHighPass(f, kRate, 0.7) })
            EXPECT_TRUE(std::isfinite(b.b0 + b.b1 + b.b2 + b.a1 + b.a2)) << f;
}

TEST(Biquad, TransposedDirectFormTwoRunsTheDesignedResponse)
{
    const Biquad b = matchedBell(1000.0, kRate, -9.0, 2.0);
    BiquadState s;
    // 16384 samples are enough for this bell's response to decay, so the DFT matches powerAt
    // within 1e-6 dB.
    const auto h = impulseResponse(16384, [&](double x) { return b.process(x, s); });
    for (double w : { 0.05, designOmega(1000.0, kRate), 0.5, 2.0 })
        EXPECT_NEAR(responseDb(h, w), db(b.powerAt(w)), 1e-6);
    // clear must zero both state variables so that a restart carries no energy from before.
    s.clear();
    EXPECT_EQ(s.s1, 0.0);
    EXPECT_EQ(s.s2, 0.0);
}

// ---- crossovers -----------------------------------------------------------------------

TEST(Crossover, FrequencyClampsAtOneHertzAndAtFortyNinePercentOfTheRate)
{
    // Designs a fresh section for a frequency in Hz and returns it by value, so each call is
    // independent.
    auto designed = [](double f) {
        Svf c;
        c.design(f, kRate);
        return c;
    };
    // Within range, g = tan(π f / rate).
    EXPECT_DOUBLE_EQ(designed(0.3 * kRate).g, std::tan(kPi * 0.3));
    // Frequencies above 0.49·rate (23520 Hz at 48 kHz) clamp to it, for 0.6·rate as for 30 kHz. a1
    // shows the other coefficients follow the clamped frequency too.
    EXPECT_EQ(designed(0.6 * kRate).g, designed(0.49 * kRate).g);
    EXPECT_EQ(designed(30000.0).a1, designed(0.49 * kRate).a1);
    // Frequencies below 1 Hz, including negative ones, clamp to 1 Hz.
    EXPECT_EQ(designed(0.2).g, designed(1.0).g);
    EXPECT_EQ(designed(-5.0).a3, designed(1.0).a3);
}

TEST(Crossover, OutputsOfOneSection)
{
    Svf c;
    c.design(1000.0, kRate);
    SvfState s1, s2;
    const auto lp = impulseResponse(8192, [&](double x) { return c.lowPass(x, s1); });
    const auto ap = impulseResponse(8192, [&](double x) { return c.allPass(x, s2); });
    const double w = 2.0 * kPi * 1000.0 / kRate;
    // A Butterworth low-pass is 3.01 dB down at its crossover, so the section's damping must be
    // √2.
    EXPECT_NEAR(responseDb(lp, w), -3.0103, 0.01); // Butterworth: -3 dB at the crossover
    // The all-pass output keeps unit magnitude at every probe, from near DC to near Nyquist.
    for (double probe : { 0.01, w, 1.0, 3.0 })
        EXPECT_NEAR(responseDb(ap, probe), 0.0, 1e-9);
    // lp + k bp + hp rebuilds the input.
    SvfState s3;
    for (double x : { 1.0, -0.5, 0.25, 0.0 })
    {
        // Each sample gives low-pass, band-pass and high-pass together. lp + k·bp + hp must give
        // back the input within rounding.
        const SvfOut o = c.process(x, s3);
        EXPECT_NEAR(o.lp + c.k * o.bp + o.hp, x, 1e-15);
    }
}

TEST(Crossover, LinkwitzRileyBandsSumToAnAllPass)
{
    Svf c;
    c.design(500.0, kRate);
    LrSplit split;
    std::vector<double> low, high, sum;
    for (int n = 0; n < 16384; ++n)
    {
        const TwoBands b = split.process(c, n == 0 ? 1.0 : 0.0);
        low.push_back(b.low);
        high.push_back(b.high);
        sum.push_back(b.low + b.high);
    }
    const double w = 2.0 * kPi * 500.0 / kRate;
    // Each Linkwitz-Riley band is 6.02 dB down at the crossover, half the amplitude, so the bands
    // meet in phase there.
    EXPECT_NEAR(responseDb(low, w), -6.0206, 0.01);
    EXPECT_NEAR(responseDb(high, w), -6.0206, 0.01);
    // 2 kHz is two octaves above 500 Hz, and at 24 dB per octave the low band is near -48 dB.
    EXPECT_NEAR(responseDb(low, 4.0 * w), -48.0, 1.5); // 24 dB per octave, two octaves up
    // The two bands sum to unit magnitude across the band, with only their phase altered.
    for (double probe : { 0.001, 0.3 * w, w, 3.0 * w, 1.0, 2.8 })
        EXPECT_NEAR(responseDb(sum, probe), 0.0, 1e-6);
}

TEST(Crossover, ThreeBandSplitSumsToAnAllPass)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        Svf c1, c2;
        c1.design(120.0, rate);
        c2.design(2500.0, rate);
        ThreeBandSplit split;
        std::vector<double> sum, low, high;
        for (int n = 0; n < 32768; ++n)
        {
            const ThreeBands b = split.process(c1, c2, n == 0 ? 1.0 : 0.0);
            sum.push_back(b.low + b.mid + b.high);
            low.push_back(b.low);
            high.push_back(b.high);
        }
        // The three bands sum flat from 10 Hz up to 0.45 of the rate at both rates, so the split
        // loses no level.
        for (double hz : { 10.0, 60.0, 120.0, 500.0, 2500.0, 8000.0, 0.45 * rate })
            EXPECT_NEAR(responseDb(sum, 2.0 * kPi * hz / rate), 0.0, 1e-6) << hz << " Hz at " << rate;
        // Each outer band is at least 40 dB down at the far crossover.
        EXPECT_LT(responseDb(low, 2.0 * kPi * 2500.0 / rate), -40.0);
        EXPECT_LT(responseDb(high, 2.0 * kPi * 120.0 / rate), -40.0);
        // After clear, a zero input must give an exactly zero mid band, so no state survives.
        split.clear();
        EXPECT_EQ(split.process(c1, c2, 0.0).mid, 0.0);
    }
}

// ---- detector ---------------------------------------------------------------------------

TEST(Detector, SoftKneeShape)
{
    // Each row gives the dB above threshold, the knee width and the expected shaped excess.
    struct Row
    {
        double over, knee, shaped;
    };
    // Below -knee/2 the result is 0 and above +knee/2 it is the input. In between it is (over +
    // knee/2)²/(2·knee), for example over 0 with knee 6 gives 9/12 = 0.75 and over 2 gives 25/12.
    // A zero knee is a hard max(over, 0).
    const Row rows[] { { -4.0, 6.0, 0.0 },  { -3.0, 6.0, 0.0 }, { 0.0, 6.0, 0.75 }, { 2.0, 6.0, 25.0 / 12.0 },
                       { 3.0, 6.0, 3.0 },   { 5.0, 6.0, 5.0 },  { 0.0, 12.0, 1.5 }, { 2.0, 0.0, 2.0 },
                       { -1.0, 0.0, 0.0 } };
    for (const auto& r : rows)
        EXPECT_NEAR(softKnee(r.over, r.knee), r.shaped, 1e-12) << r.over << " over, knee " << r.knee;
}

TEST(Detector, SineReadsItsPeakLevelAndReductionFollowsAttackThenRelease)
{
    Detector d;
    d.k = followerCoeff(kRate, 0.03);
    d.attack = onePoleCoeff(kRate, 0.001);
    d.release = onePoleCoeff(kRate, 0.1);
    double level = 0.0;
    for (int n = 0; n < static_cast<int>(kRate); ++n)
    {
        const double x = 0.5 * std::sin(2.0 * kPi * 1000.0 * n / kRate);
        // The follower takes squared samples and returns a level in dB.
        level = d.followPower(x * x);
    }
    // A 0.5-amplitude sine must read 20·log10(0.5) ≈ -6.02 dB, its peak level, not its RMS level
    // of about -9.03 dB.
    EXPECT_NEAR(level, 20.0 * std::log10(0.5), 0.05);
    // Silence reads a finite -240 dB floor rather than minus infinity.
    EXPECT_NEAR(detectorLevelDb(0.0), -240.0, 1e-9);

    for (int n = 0; n < 48; ++n) // 1 ms at the attack coefficient
        d.followReduction(10.0);
    // 48 samples is 1 ms at 48 kHz, one attack time constant, so 63.2% of the 10 dB target: about
    // 6.32 dB.
    EXPECT_NEAR(d.gr, 10.0 * (1.0 - std::exp(-1.0)), 0.05);
    for (int n = 0; n < 4800; ++n) // 100 ms at the release coefficient
        d.followReduction(0.0);
    // 4800 samples is one release time constant, which leaves e^-1 of the reduction: about 2.33
    // dB.
    EXPECT_NEAR(d.gr, 10.0 * (1.0 - std::exp(-1.0)) * std::exp(-1.0), 0.05);
    // clear zeros both the power estimate and the reduction.
    d.clear();
    EXPECT_EQ(d.power + d.gr, 0.0);
}

// ---- oversampler set-up ------------------------------------------------------------------

TEST(Oversampler, FactorLatencyAndRoundTrip)
{
    struct Row
    {
        double rate;
        int factor;
    };
    // Each rate has an expected factor: 4 for the rates listed up to 50 kHz, and 2 from 88.2 kHz
    // upwards.
    for (const Row r : { Row { 44100.0, 4 }, Row { 48000.0, 4 }, Row { 50000.0, 4 }, Row { 88200.0, 2 },
                         Row { 96000.0, 2 }, Row { 192000.0, 2 } })
    {
        SCOPED_TRACE(r.rate);
        EXPECT_EQ(oversamplingFactor(r.rate), r.factor);
        // A maximum block of 8 samples is set up at the 16-sample minimum that oversamplingBlock
        // gives.
        auto os = makeOversampler(r.rate, 8); // set up for the 16-sample minimum
        EXPECT_EQ(static_cast<int>(os->getOversamplingFactor()), r.factor);
        const int latency = oversamplerLatency(*os);
        EXPECT_GT(latency, 0);
        // The framework's reported latency must be a whole number, equal to the integer the plugin
        // uses for delay compensation.
        EXPECT_FLOAT_EQ(os->getLatencyInSamples(), static_cast<float>(latency)); // integer latency mode

        // A tone goes up and down in 16-sample blocks and comes back delayed by the latency.
        const int total = 4096, block = oversamplingBlock(8);
        EXPECT_EQ(block, 16);
        std::vector<float> l(total), rr(total), in(total);
        for (int n = 0; n < total; ++n)
            in[static_cast<std::size_t>(n)] = l[static_cast<std::size_t>(n)] = rr[static_cast<std::size_t>(n)] =
                static_cast<float>(0.5 * std::sin(2.0 * kPi * 1000.0 * n / r.rate));
        for (int n = 0; n < total; n += block)
        {
            const OversampledBlock up = upsample(*os, l.data() + n, rr.data() + n, block);
            EXPECT_EQ(up.n, block * r.factor);
            downsample(*os, l.data() + n, rr.data() + n, block);
        }
        // Checks start at sample 1024, leaving room for the latency and the filters' start-up.
        // Both channels got the same input, so they must come out identical.
        for (int n = 1024; n < total; ++n)
        {
            ASSERT_NEAR(l[static_cast<std::size_t>(n)], in[static_cast<std::size_t>(n - latency)], 2e-3) << n;
            ASSERT_EQ(l[static_cast<std::size_t>(n)], rr[static_cast<std::size_t>(n)]);
        }
    }
    // Sizes above the minimum are kept as they are.
    EXPECT_EQ(oversamplingBlock(512), 512);
}

// The polyphase runner against the framework's oversampler on the same input: the upsampled blocks and, after a
// non-linear stage applied to both, the downsampled output agree within 1e-6, through uneven block lengths,
// a reset and at every rate class.
TEST(Oversampler, PolyphaseRunnerEqualsTheFrameworks)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE(rate);
        constexpr int kMaxBlock = 512;
        // Both oversamplers are prepared for the same rate and maximum block, and their latencies
        // must agree.
        auto framework = makeOversampler(rate, kMaxBlock);
        PolyphaseOversampler polyphase;
        polyphase.prepare(rate, kMaxBlock);
        EXPECT_EQ(polyphase.latencySamples(), framework->getLatencyInSamples());

        std::uint32_t seed = 99;
        // A linear congruential generator, so both oversamplers get the same repeatable input on
        // every run.
        const auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            // seed >> 8 keeps 24 bits. Dividing by 2^23 gives [0, 2), and subtracting 1 gives
            // noise in [-1, 1).
            return static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
        };
        // The uneven lengths, including 1, 3, 37 and full 512-sample blocks, test that the filter
        // state carries across block boundaries of any size.
        const int lengths[] { 512, 1, 37, 16, 500, 3, 512, 255, 128 };
        double worstUp = 0.0, worstDown = 0.0;
        // A second pass after reset must again match, so reset must return both oversamplers to
        // the same state.
        for (int round = 0; round < 2; ++round)
        {
            for (const int n : lengths)
            {
                std::vector<float> l(static_cast<std::size_t>(n)), r(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i)
                {
                    l[static_cast<std::size_t>(i)] = 0.9f * noise();
                    r[static_cast<std::size_t>(i)] = 0.25f * std::sin(0.05f * static_cast<float>(i)) + 0.1f * noise();
                }
                // The polyphase runner gets its own copies, because each oversampler writes its
                // output back into the buffers it is given.
                std::vector<float> pl = l, pr = r;
                const OversampledBlock a = upsample(*framework, l.data(), r.data(), n);
                const OversampledBlock b = polyphase.up(pl.data(), pr.data(), n);
                ASSERT_EQ(a.n, b.n);
                for (int i = 0; i < a.n; ++i)
                {
                    worstUp = std::max({ worstUp, std::abs(static_cast<double>(a.left[i]) - b.left[i]),
                                         std::abs(static_cast<double>(a.right[i]) - b.right[i]) });
                    // The same non-linear stage on both, so the down path sees content above the base band.
                    a.left[i] = b.left[i] = std::tanh(3.0f * a.left[i]);
                    a.right[i] = b.right[i] = std::tanh(3.0f * a.right[i]);
                }
                downsample(*framework, l.data(), r.data(), n);
                polyphase.down(pl.data(), pr.data(), n);
                for (std::size_t i = 0; i < l.size(); ++i)
                    worstDown = std::max({ worstDown, std::abs(static_cast<double>(l[i]) - pl[i]),
                                           std::abs(static_cast<double>(r[i]) - pr[i]) });
            }
            // Both oversamplers are reset between the two rounds.
            framework->reset();
            polyphase.reset();
        }
        EXPECT_LE(worstUp, 1e-6);
        EXPECT_LE(worstDown, 1e-6);
    }
}

// ---- module interface and meter ring -------------------------------------------------------

namespace
{
// The smallest module: passes audio through and publishes the block's peak.
class PeakModule : public Module
{
public:
    // prepare ignores the rate and block size and only calls reset, which has nothing to clear.
    void prepare(double, int) override { reset(); }
    void reset() override {}
    // Only the left channel is scanned. The peak of its absolute values is published once per
    // block.
    void process(float* left, float*, int n) override
    {
        float peak = 0.0f;
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::abs(left[i]));
        meter.store(peak);
    }
    // Copies the whole object by assignment. The cast assumes other really is a PeakModule.
    void copyStateFrom(const Module& other) override { *this = static_cast<const PeakModule&>(other); }
};
} // namespace

TEST(ModuleInterface, DefaultsOfTheBase)
{
    PeakModule m;
    Module& base = m;
    // The meter starts at 0 before any processing.
    EXPECT_EQ(base.meter.load(), 0.0f);
    base.prepare(48000.0, 512);
    EXPECT_EQ(base.latency(), 0);
    float l[2] { 0.5f, -0.75f }, r[2] {};
    // The base-class call dispatches to PeakModule, which publishes the peak of 0.5 and -0.75:
    // 0.75.
    base.process(l, r, 2);
    EXPECT_EQ(base.meter.load(), 0.75f);
}

TEST(MeterRing, CellLengthsWriterAndReader)
{
    // A cell lasts rate / 100 samples, 10 ms, for example 441 at 44.1 kHz.
    EXPECT_EQ(MeterRing::cellSamples(44100.0), 441);
    EXPECT_EQ(MeterRing::cellSamples(48000.0), 480);
    // Never less than one sample: 50 Hz / 100 = 0.5 still gives 1.
    EXPECT_EQ(MeterRing::cellSamples(50.0), 1);

    MeterRing ring;
    // 405 pushes wrap the ring. The asserts below imply 400 cells: position 5, with value 5 as the
    // oldest and 404 as the newest.
    for (int i = 0; i < 405; ++i)
        ring.push(static_cast<float>(i));
    EXPECT_EQ(ring.pos.load(), 5);
    std::vector<float> out(MeterRing::kSize);
    ring.read(out.data());
    // read returns the cells from the oldest to the newest, starting at the write position.
    EXPECT_EQ(out.front(), 5.0f); // oldest first
    EXPECT_EQ(out.back(), 404.0f);
    ring.clear();
    // clear zeros the values but keeps the write position.
    EXPECT_EQ(ring.pos.load(), 5); // clearing keeps the write position
    ring.read(out.data());
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);

    // One completed cell per 480 samples at 48 kHz, whatever the chunking.
    MeterCell cell;
    // MeterCell counts samples and tick returns true each time a full cell of 480 samples
    // completes.
    cell.length = MeterRing::cellSamples(48000.0);
    int completed = 0;
    // The chunks add up to 1441 samples in sizes unrelated to 480, to show the count carries
    // across chunks.
    for (int chunk : { 100, 512, 37, 311, 480, 1 })
        for (int i = 0; i < chunk; ++i)
            completed += cell.tick() ? 1 : 0;
    // 1441 samples give 3 completed cells (1440 samples) and leave a count of 1, since the count
    // restarts after each completed cell.
    EXPECT_EQ(completed, 1441 / 480);
    EXPECT_EQ(cell.count, 1441 % 480);
}
