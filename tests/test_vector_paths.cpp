// The vectorised level and gain laws against their plain per-sample forms: the vector maths against the library
// functions, the transient shaper, the dynamic EQ, the bus compressor and the multiband against per-sample versions
// that call std::log, std::exp and std::sqrt inside their recursions, the saturation's block shapers against its
// per-sample shaper, and the EQ's two-lane sections against each channel alone.

#include "dsp/BusComp.h"
#include "dsp/DelayLine.h"
#include "dsp/DynEq.h"
#include "dsp/Eq.h"
#include "dsp/Filters.h"
#include "dsp/Multiband.h"
#include "dsp/Saturation.h"
#include "dsp/Transient.h"
#include "dsp/VectorMath.h"
#include "tests/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace cv::test;
using namespace cv::dsp;

namespace
{
double worstDifference(const Stereo& a, const Stereo& b)
{
    // Largest absolute difference, in double, over both channels. b must be at least as long as a.
    double worst = 0.0;
    for (std::size_t i = 0; i < a.left.size(); ++i)
        worst = std::max({ worst, std::abs(static_cast<double>(a.left[i]) - b.left[i]),
                           std::abs(static_cast<double>(a.right[i]) - b.right[i]) });
    return worst;
}

// Relative error of f against g over n points spread logarithmically or linearly over [from, to].
template <typename F, typename G>
double worstRelativeError(F f, G g, double from, double to, bool logSpaced)
{
    constexpr int n = 20011; // not a multiple of the vector width
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / (n - 1);
        // Log spacing gives from × (to/from)^t for t from 0 to 1. It needs from and to of the same
        // sign, as in every range below (−1e-300 to −0.5 included). For 1e-24..1e24 the points
        // cover 48 decades evenly.
        x[static_cast<std::size_t>(i)] = logSpaced ? from * std::pow(to / from, t) : from + (to - from) * t;
    }
    f(x.data(), y.data(), n);
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double exact = g(x[static_cast<std::size_t>(i)]);
        // The denominator is floored at 1e-300 so that an exact result of 0 gives an absolute
        // error instead of a division by zero.
        const double err = std::abs(y[static_cast<std::size_t>(i)] - exact) / std::max(std::abs(exact), 1e-300);
        worst = std::max(worst, err);
    }
    return worst;
}
} // namespace

TEST(VectorMath, LogAndExpStayWithinTheirBoundAndSqrtIsExact)
{
    const auto lg = [](double v) { return std::log(v); };
    const auto ex = [](double v) { return std::exp(v); };
    EXPECT_LT(worstRelativeError(logArray, lg, 1e-24, 1e24, true), 1e-15);
    // Logarithms of ratios just above 1 (the transient's envelopes) are tiny: their absolute error is what counts.
    {
        std::vector<double> x(1001), y(1001);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = 1.0 + static_cast<double>(i) * 1e-6;
        logArray(x.data(), y.data(), static_cast<int>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], std::log(x[i]), 1e-18) << x[i];
    }
    EXPECT_LT(worstRelativeError(expArray, ex, -700.0, 700.0, false), 1e-15);
    EXPECT_LT(worstRelativeError(expArray, ex, -3.0, 3.0, false), 1e-15);
    // A relative bound of 1e-300 accepts only results equal to std::sqrt.
    EXPECT_LT(worstRelativeError(sqrtArray, [](double v) { return std::sqrt(v); }, 1e-30, 1e30, true), 1e-300);

    // Values outside the polynomial's range are the library's, in place as well.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    double specials[] = { 0.0, -1.0, inf, nan, 1e-310, 1.0, 2.0 };
    // The same array is passed as input and output, so the special cases are also checked in
    // place.
    logArray(specials, specials, 7);
    EXPECT_EQ(specials[0], -inf);
    EXPECT_TRUE(std::isnan(specials[1]));
    EXPECT_EQ(specials[2], inf);
    EXPECT_TRUE(std::isnan(specials[3]));
    // 1e-310 is subnormal, and its logarithm must equal the library's exactly.
    EXPECT_EQ(specials[4], std::log(1e-310));
    EXPECT_EQ(specials[5], 0.0);
    EXPECT_NEAR(specials[6], std::log(2.0), 1e-16);
    // exp(800) overflows a double to infinity. exp(−800) is subnormal and must match the library
    // bit for bit.
    double powers[] = { -inf, inf, nan, 800.0, -800.0, 0.0 };
    expArray(powers, powers, 6);
    EXPECT_EQ(powers[0], 0.0);
    EXPECT_EQ(powers[1], inf);
    EXPECT_TRUE(std::isnan(powers[2]));
    EXPECT_EQ(powers[3], inf);
    EXPECT_EQ(powers[4], std::exp(-800.0));
    EXPECT_EQ(powers[5], 1.0);
}

TEST(VectorMath, TanhAndCbrtStayWithinTheirBound)
{
    const auto th = [](double v) { return std::tanh(v); };
    EXPECT_LT(worstRelativeError(tanhArray, th, -30.0, 30.0, false), 1e-14);
    // Log-spaced tiny positive arguments down to 1e-300, with their negatives on the next line.
    EXPECT_LT(worstRelativeError(tanhArray, th, 1e-300, 0.5, true), 1e-14);   // tiny arguments: tanh x = x
    EXPECT_LT(worstRelativeError(tanhArray, th, -1e-300, -0.5, true), 1e-14);
    EXPECT_LT(worstRelativeError(tanhArray, th, 0.3, 0.4, false), 1e-14);     // around the reduction's first step
    const auto cb = [](double v) { return std::cbrt(v); };
    // Relative error over 600 decades. The next range 1..1e6 covers the transformer's inputs.
    EXPECT_LT(worstRelativeError(cbrtArray, cb, 1e-300, 1e300, true), 1e-15);
    EXPECT_LT(worstRelativeError(cbrtArray, cb, 1.0, 1e6, true), 1e-15); // the transformer's 1 + |u|^3

    // Signed zeros and the values outside the vector range are the library's.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    double signs[] = { 0.0, -0.0, 1e300, -1e300, 1e-310 };
    tanhArray(signs, signs, 5);
    EXPECT_TRUE(signs[0] == 0.0 && ! std::signbit(signs[0]));
    EXPECT_TRUE(signs[1] == 0.0 && std::signbit(signs[1]));
    EXPECT_EQ(signs[2], 1.0);
    EXPECT_EQ(signs[3], -1.0);
    // A subnormal argument comes back unchanged, as tanh x = x at that size.
    EXPECT_EQ(signs[4], 1e-310);
    double tanhSpecials[] = { inf, -inf, nan, 0.5 };
    tanhArray(tanhSpecials, tanhSpecials, 4);
    EXPECT_EQ(tanhSpecials[0], 1.0);
    EXPECT_EQ(tanhSpecials[1], -1.0);
    EXPECT_TRUE(std::isnan(tanhSpecials[2]));
    EXPECT_EQ(tanhSpecials[3], std::tanh(0.5));
    double roots[] = { 0.0, -8.0, inf, nan, 27.0 };
    cbrtArray(roots, roots, 5);
    // cbrt is odd, so −8 gives −2 exactly.
    EXPECT_EQ(roots[0], 0.0);
    EXPECT_EQ(roots[1], -2.0);
    EXPECT_EQ(roots[2], inf);
    EXPECT_TRUE(std::isnan(roots[3]));
    EXPECT_NEAR(roots[4], 3.0, 1e-15);
}

// The three shapers over blocks against the per-sample shaper, over the driven range and beyond (u = C x reaches
// about 8 at full drive and full scale) and at tiny values, where the tape's bias subtracts two close numbers.
TEST(VectorMath, SaturationBlockShapersMatchThePerSampleShaper)
{
    std::vector<double> u;
    // u runs from −40 to 40 in steps of 0.01: 8001 values, well past the about 8 that full drive
    // reaches.
    for (int i = -4000; i <= 4000; ++i)
        u.push_back(i * 0.01);
    // Signed pairs grow from 1e-12 by a factor of 1.7 up to 1e-2, where the tape's bias subtracts
    // two close numbers.
    for (double tiny = 1e-12; tiny < 1e-2; tiny *= 1.7)
        u.insert(u.end(), { tiny, -tiny });
    u.insert(u.end(), { 0.0, 1e3, -1e5, 0.3 }); // 83 values after a multiple of 4: the short tail too
    for (int type = 0; type < 3; ++type)
    {
        SCOPED_TRACE(type);
        std::vector<double> shaped = u;
        Saturation::shapeArray(type, shaped.data(), static_cast<int>(shaped.size()));
        for (std::size_t i = 0; i < u.size(); ++i)
        {
            const double exact = Saturation::shape(type, u[i]);
            // The module divides by C >= 0.5 and rounds to float: an absolute 1e-14 is far below what it keeps.
            ASSERT_NEAR(shaped[i], exact, 1e-14 + 1e-14 * std::abs(exact)) << u[i];
            // Types 1 and 2 must also meet a purely relative 1e-13, which holds even at the
            // tiniest u. Type 0 is held only to the mixed bound above.
            if (type != 0)
                ASSERT_NEAR(shaped[i], exact, 1e-13 * std::abs(exact)) << u[i];
        }
    }
    // A NaN in a block takes the library's path for the whole block and stays NaN.
    double withNan[] = { 0.5, std::numeric_limits<double>::quiet_NaN(), -0.25 };
    // The NaN sits in the middle of a three-value block. Its neighbours must still get exactly the
    // per-sample result.
    Saturation::shapeArray(1, withNan, 3);
    EXPECT_EQ(withNan[0], Saturation::shape(1, 0.5));
    EXPECT_TRUE(std::isnan(withNan[1]));
    EXPECT_EQ(withNan[2], Saturation::shape(1, -0.25));
}

namespace
{
// The transient shaper sample by sample, with fixed settings (the split never moves).
Stereo plainTransient(Stereo s, const cv::TrP& p, double rate)
{
    // One band of the transient shaper. k is the power follower's coefficient, and power is the
    // mean square of the louder channel. fast, slow and sustain are envelopes, gain is in dB, and
    // l and r delay the band's audio.
    struct Band
    {
        double k = 0.0, power = 0.0, fast = 0.0, slow = 0.0, sustain = 0.0, gain = 0.0;
        DelayLine l, r;
    };
    // A 1.5 ms look-ahead is 66 samples at 44.1 kHz (66.15 rounded) and 72 at 48 kHz.
    const int lookAhead = static_cast<int>(std::lround(0.0015 * rate));
    Band bands[2];
    // The low band's power follows over 10 ms and the high band's over 2 ms.
    bands[0].k = followerCoeff(rate, 0.01);
    bands[1].k = followerCoeff(rate, 0.002);
    for (Band& b : bands)
    {
        b.l.prepare(lookAhead);
        b.r.prepare(lookAhead);
    }
    const double fastC = onePoleCoeff(rate, 0.0005), slowC = onePoleCoeff(rate, 0.015),
                 decayC = onePoleCoeff(rate, 0.04), sustainC = onePoleCoeff(rate, 0.25),
                 gainC = followerCoeff(rate, 0.0007);
    // la and ha are the attack amounts of the low and high band, ls and hs their sustain amounts,
    // in percent.
    const double attack[2] = { p.la, p.ha }, hold[2] = { p.ls, p.hs };
    Svf crossover;
    crossover.design(std::exp(std::log(static_cast<double>(p.x))), rate);
    LrSplit splitL, splitR;
    // A one-pole follower: the up coefficient applies while the input is above the envelope and
    // the down one otherwise.
    const auto follow = [](double& y, double v, double up, double down) {
        const double c = v > y ? up : down;
        y = c * y + (1.0 - c) * v;
    };
    // The dB by which a exceeds b, zero when it doesn't. Both are floored at 1e-12 (−240 dB) so
    // that log10 never sees zero.
    const auto dbAbove = [](double a, double b) {
        return std::max(20.0 * std::log10(std::max(a, 1e-12)) - 20.0 * std::log10(std::max(b, 1e-12)), 0.0);
    };
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        const TwoBands l = splitL.process(crossover, s.left[i]), r = splitR.process(crossover, s.right[i]);
        const double inL[2] = { l.low, l.high }, inR[2] = { r.low, r.high };
        double outL = 0.0, outR = 0.0;
        for (int k = 0; k < 2; ++k)
        {
            Band& b = bands[k];
            // The mean square follows the louder of the two channels' squares, so both channels
            // get one gain.
            b.power += (std::max(inL[k] * inL[k], inR[k] * inR[k]) - b.power) * b.k;
            // sqrt(2 × power) turns a mean square into the peak of a sine with that power. The
            // 1e-9 keeps the envelopes above zero.
            const double v = std::sqrt(2.0 * b.power) + 1e-9;
            follow(b.fast, v, fastC, decayC);
            follow(b.slow, v, slowC, decayC);
            follow(b.sustain, v, fastC, sustainC);
            double target = 0.0;
            // Below 1e-5 no shaping is asked for, so the gain eases back toward 0 dB.
            if (v > 1e-5)
                target = std::clamp(0.8 * attack[k] / 100.0 * dbAbove(b.fast, b.slow)
                                        + 0.6 * hold[k] / 100.0 * dbAbove(b.sustain, b.fast),
                                    -18.0, 12.0);
            b.gain += (target - b.gain) * gainC;
            const double g = std::pow(10.0, b.gain / 20.0);
            // The gain comes from the undelayed band but is applied to the band delayed by the
            // look-ahead.
            outL += g * b.l.step(inL[k]);
            outR += g * b.r.step(inR[k]);
        }
        // Rounding to float as the module's output does, so the comparison measures the maths and
        // not the storage.
        s.left[i] = static_cast<float>(outL);
        s.right[i] = static_cast<float>(outR);
    }
    return s;
}
} // namespace

TEST(VectorMath, TransientMatchesItsPlainPerSampleForm)
{
    struct Case
    {
        const char* name;
        cv::TrP params;
    };
    const Case cases[] { { "benchmark settings", { 150.0f, 50.0f, 30.0f, 50.0f, -30.0f } },
                         { "full attack and sustain", { 400.0f, 100.0f, 100.0f, -100.0f, 100.0f } },
                         { "sustain only", { 80.0f, 0.0f, -100.0f, 0.0f, 60.0f } } };
    for (const double rate : { 44100.0, 48000.0 })
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            // Noise as the benchmark feeds it, with drum-like hits on top so that the envelopes move.
            const int n = static_cast<int>(rate);
            Stereo in = noise(n, 0.5f, 1);
            for (int i = 0; i < n; ++i)
            {
                // t restarts every n/4 samples. Each hit is a 90 Hz sine decaying with a 30 ms
                // time constant, the same on both channels.
                const double t = (i % (n / 4)) / rate;
                const auto hit = static_cast<float>(std::exp(-t / 0.03) * std::sin(2.0 * kTestPi * 90.0 * t));
                in.left[static_cast<std::size_t>(i)] = 0.3f * in.left[static_cast<std::size_t>(i)] + 0.6f * hit;
                in.right[static_cast<std::size_t>(i)] = 0.3f * in.right[static_cast<std::size_t>(i)] + 0.6f * hit;
            }
            Transient t;
            t.params = c.params;
            t.prepare(rate, 512);
            Stereo out = in;
            // The module runs in chunks of 500 samples while the plain form runs in one pass.
            // Their results must agree within 1e-5.
            run(t, out.left, out.right, 500);
            EXPECT_LE(worstDifference(out, plainTransient(in, c.params, rate)), 1e-5);
        }
}

namespace
{
// The dynamic EQ sample by sample, with fixed settings, each band over the whole signal in turn.
Stereo plainDynEq(Stereo s, const cv::DeP& p, double rate)
{
    for (const cv::DeBand& band : p.band)
    {
        // Bands that are off are skipped entirely. The bands that are on run one after another
        // over the whole signal.
        if (! band.on)
            continue;
        // The frequency is held at 10 Hz or above and at 0.45 × rate or below: 21600 Hz at 48 kHz.
        const double f = band.f < 10.0f ? 10.0 : std::min(static_cast<double>(band.f), 0.45 * rate);
        Biquad audio, detector;
        bool separate = true;
        // Types 1 and 2 shape the audio with a first-order low- or high-pass and detect through a
        // second-order one with Q 0.7071.
        if (band.type == 1)
        {
            audio = matchedFirstOrderLowPass(f, rate);
            detector = matchedLowPass(f, rate, 0.7071);
        }
        else if (band.type == 2)
        {
            audio = matchedFirstOrderHighPass(f, rate);
            detector = matchedHighPass(f, rate, 0.7071);
        }
        else
        {
            // With these coefficients the section is a band-pass (s/q)/(s² + s/q + 1) with unity
            // gain at f. Its output is also the detector signal.
            audio = matchedSecondOrder(f, rate, { 0.0, 1.0 / band.q, 0.0, 1.0, 1.0 / band.q, 1.0 });
            separate = false;
        }
        // The detector's time is 2.5 cycles of f, held within 1..30 ms. For example, 120 Hz gives
        // 20.8 ms, 8000 Hz would give 0.31 ms and gets 1 ms, and anything below about 83 Hz gets
        // 30 ms.
        const double k = followerCoeff(rate, std::clamp(2.5 / f, 0.001, 0.03));
        const double att = onePoleCoeff(rate, band.att / 1000.0), rel = onePoleCoeff(rate, band.rel / 1000.0);
        BiquadState as[2], ds[2];
        double power = 0.0, g = 0.0;
        for (std::size_t i = 0; i < s.left.size(); ++i)
        {
            const double l = s.left[i], r = s.right[i];
            double x[2] = { l, r };
            int channels = 2;
            // Mid (ms 1) and side (ms 2) are processed as one channel, x[0]. Stereo (ms 0) uses
            // both.
            if (band.ms != 0)
            {
                x[0] = band.ms == 1 ? 0.5 * (l + r) : 0.5 * (l - r);
                channels = 1;
            }
            double y[2] = {}, d2 = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                y[c] = audio.process(x[c], as[c]);
                const double d = separate ? detector.process(x[c], ds[c]) : y[c];
                d2 = std::max(d2, d * d);
            }
            power += (d2 - power) * k;
            // The peak level (2 × power, as in the transient) in dB above the band's threshold,
            // floored at −240 dB.
            const double over = 10.0 * std::log10(std::max(2.0 * power, 1e-24)) - band.thr;
            // A 6 dB soft knee. Nothing below −3, the square (over + 3)² / 12 up to 3, linear
            // above; at 3 both sides give 3, and at 0 the knee gives 0.75.
            const double shaped = over <= -3.0 ? 0.0 : over < 3.0 ? (over + 3.0) * (over + 3.0) / 12.0 : over;
            // Three quarters of the shaped excess, in the direction of rng's sign and capped at
            // rng. For example, rng −6 and over 10 ask for −7.5 and get −6.
            const double target = band.rng < 0.0f ? std::max(-0.75 * shaped, static_cast<double>(band.rng))
                                                  : std::min(0.75 * shaped, static_cast<double>(band.rng));
            // The attack coefficient applies while the gain moves further from 0 dB in rng's
            // direction, the release while it comes back.
            const bool away = band.rng < 0.0f ? target < g : target > g;
            const double c = away ? att : rel;
            g = c * g + (1.0 - c) * target;
            // The band output is added at linear gain minus one, so that dry plus add × band gives
            // the band a peak gain of 10^(g/20).
            const double add = std::pow(10.0, g / 20.0) - 1.0;
            if (band.ms == 0)
            {
                s.left[i] = static_cast<float>(l + add * y[0]);
                s.right[i] = static_cast<float>(r + add * y[1]);
                continue;
            }
            // The other component is kept unchanged, and left and right are rebuilt as M + S and M
            // − S.
            const double m = 0.5 * (l + r), sd = 0.5 * (l - r);
            const double newM = band.ms == 1 ? m + add * y[0] : m, newS = band.ms == 2 ? sd + add * y[0] : sd;
            s.left[i] = static_cast<float>(newM + newS);
            s.right[i] = static_cast<float>(newM - newS);
        }
    }
    return s;
}

cv::DeBand workingBand(int type, float f, int ms, float rng)
{
    cv::DeBand b;
    b.on = true;
    b.type = type;
    b.f = f;
    // A −40 dB threshold puts noise of amplitude 0.5 well over the knee, so every band that is on
    // acts.
    b.thr = -40.0f;
    b.rng = rng;
    b.ms = ms;
    return b;
}
} // namespace

TEST(VectorMath, DynEqMatchesItsPlainPerSampleForm)
{
    struct Case
    {
        const char* name;
        cv::DeP params;
    };
    Case cases[3] { { "four bells", {} }, { "mixed bands", {} }, { "boosts", {} } };
    const float bells[4] = { 120.0f, 500.0f, 2500.0f, 8000.0f };
    for (int b = 0; b < 4; ++b)
        cases[0].params.band[b] = workingBand(0, bells[b], 0, -6.0f);
    cases[1].params.band[0] = workingBand(1, 100.0f, 0, -6.0f);
    cases[1].params.band[1] = workingBand(0, 400.0f, 1, -6.0f);
    cases[1].params.band[2] = workingBand(0, 3000.0f, 2, -6.0f);
    cases[1].params.band[3] = workingBand(2, 9000.0f, 0, -6.0f);
    cases[2].params.band[0] = workingBand(0, 1000.0f, 0, 6.0f);
    cases[2].params.band[1] = workingBand(2, 5000.0f, 2, 3.0f);
    // 96 kHz is included so that the frequency clamp and the 1 ms detector floor meet other rates.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            const Stereo in = noise(static_cast<int>(rate / 2), 0.5f, 2);
            DynEq eq;
            eq.params = c.params;
            eq.prepare(rate, 512);
            Stereo out = in;
            run(eq, out.left, out.right, 512);
            EXPECT_LE(worstDifference(out, plainDynEq(in, c.params, rate)), 1e-5);
        }
}

namespace
{
// The bus compressor sample by sample, with fixed settings (makeup and mix stay where reset puts them).
Stereo plainBusComp(Stereo s, const cv::BcP& p, double rate, double bpm)
{
    // The release mode is clamped into 0..6 before it chooses between time, Auto and the note
    // values.
    const int mode = std::clamp(p.relmode, 0, 6);
    // Time mode uses the rel setting and Auto a fixed 90 ms in the fast detector. Note modes take
    // their time from bpm.
    const double releaseMs = mode == BusComp::kTime ? p.rel : mode == BusComp::kAuto ? 90.0 : BusComp::noteReleaseMs(mode, bpm);
    Detector fast, slow;
    fast.k = followerCoeff(rate, 0.002);
    fast.attack = onePoleCoeff(rate, p.att / 1000.0);
    // Release is never shorter than 5 ms.
    fast.release = onePoleCoeff(rate, std::max(releaseMs, 5.0) / 1000.0);
    // The slow detector (450 ms attack, 1.4 s release) is used only in Auto mode.
    slow.attack = onePoleCoeff(rate, 0.45);
    slow.release = onePoleCoeff(rate, 1.4);
    // At or below kSideChainOffHz the detector hears the signal unfiltered.
    const bool sideChainOn = p.sc > BusComp::kSideChainOffHz;
    const Biquad sideChain = matchedHighPass(p.sc, rate, 0.7071);
    BiquadState states[2];
    // Ratio 4 gives slope 0.75. Ratios below 1 count as 1, which gives slope 0 and no reduction.
    const double slope = 1.0 - 1.0 / std::max(static_cast<double>(p.rat), 1.0);
    const double knee = BusComp::kKnees[std::clamp(p.knee, 0, 2)];
    const double mix = p.mix / 100.0;
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        const double l = s.left[i], r = s.right[i];
        const double dl = sideChainOn ? sideChain.process(l, states[0]) : l;
        const double dr = sideChainOn ? sideChain.process(r, states[1]) : r;
        fast.power += (std::max(dl * dl, dr * dr) - fast.power) * fast.k;
        const double over = 10.0 * std::log10(std::max(2.0 * fast.power, 1e-24)) - p.thr;
        double inForce = fast.followReduction(slope * softKnee(over, knee));
        if (mode == BusComp::kAuto)
            inForce = std::max(inForce, slow.followReduction(inForce));
        const double reduction = std::min(inForce, static_cast<double>(p.rng));
        // mix blends the compressed gain with unity. For example, mix 60%, makeup −2 dB and 4 dB
        // of reduction give 0.6 × 10^(−6/20) + 0.4 ≈ 0.70.
        const double gain = mix * std::pow(10.0, (p.mk - reduction) / 20.0) + (1.0 - mix);
        s.left[i] = static_cast<float>(l * gain);
        s.right[i] = static_cast<float>(r * gain);
    }
    return s;
}

// The multiband sample by sample, with fixed settings (crossovers and makeups stay where reset puts them).
Stereo plainMultiband(Stereo s, const cv::MbP& p, double rate)
{
    const cv::MbBand* settings[3] = { &p.lo, &p.mi, &p.hi };
    // Detector averaging for the low, mid and high band: 15, 5 and 2 ms.
    const double detectorSeconds[3] = { 0.015, 0.005, 0.002 };
    Detector detectors[3];
    for (int b = 0; b < 3; ++b)
    {
        detectors[b].k = followerCoeff(rate, detectorSeconds[b]);
        detectors[b].attack = onePoleCoeff(rate, settings[b]->att / 1000.0);
        detectors[b].release = onePoleCoeff(rate, settings[b]->rel / 1000.0);
    }
    Svf x1, x2;
    x1.design(std::exp(std::log(static_cast<double>(p.x1))), rate);
    x2.design(std::exp(std::log(static_cast<double>(p.x2))), rate);
    ThreeBandSplit splitL, splitR;
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        const ThreeBands l = splitL.process(x1, x2, s.left[i]), r = splitR.process(x1, x2, s.right[i]);
        const double bandL[3] = { l.low, l.mid, l.high }, bandR[3] = { r.low, r.mid, r.high };
        double outL = 0.0, outR = 0.0;
        for (int b = 0; b < 3; ++b)
        {
            Detector& d = detectors[b];
            d.power += (std::max(bandL[b] * bandL[b], bandR[b] * bandR[b]) - d.power) * d.k;
            const double over = 10.0 * std::log10(std::max(2.0 * d.power, 1e-24)) - settings[b]->thr;
            const double slope = 1.0 - 1.0 / std::max(static_cast<double>(settings[b]->rat), 1.0);
            // Every band uses a fixed 6 dB knee. g is added back as the band's makeup.
            const double gr = d.followReduction(slope * softKnee(over, 6.0));
            const double gain = std::pow(10.0, (settings[b]->g - gr) / 20.0);
            outL += bandL[b] * gain;
            outR += bandR[b] * gain;
        }
        s.left[i] = static_cast<float>(outL);
        s.right[i] = static_cast<float>(outR);
    }
    return s;
}

// Noise with drum-like hits on top, so that the detectors move over the threshold and back.
Stereo hitsOverNoise(double rate, unsigned seed)
{
    const int n = static_cast<int>(rate);
    Stereo in = noise(n, 0.5f, seed);
    for (int i = 0; i < n; ++i)
    {
        // Four hits a second, each a 70 Hz sine decaying with 50 ms. The channels mix noise and
        // hit in different amounts, so that detection takes the louder of two different channels.
        const double t = (i % (n / 4)) / rate;
        const auto hit = static_cast<float>(std::exp(-t / 0.05) * std::sin(2.0 * kTestPi * 70.0 * t));
        in.left[static_cast<std::size_t>(i)] = 0.2f * in.left[static_cast<std::size_t>(i)] + 0.7f * hit;
        in.right[static_cast<std::size_t>(i)] = 0.3f * in.right[static_cast<std::size_t>(i)] + 0.6f * hit;
    }
    return in;
}
} // namespace

// Chunks of 500 samples: gain blocks that end inside a call as well as at its end.
TEST(VectorMath, BusCompMatchesItsPlainPerSampleForm)
{
    struct Case
    {
        const char* name;
        cv::BcP params;
    };
    const Case cases[] { { "defaults (Auto, side-chain, medium knee)", {} },
                         { "time release, hard knee, no side-chain", { -30.0f, 4.0f, 1.0f, 80.0f, 0, 0, 20.0f, 24.0f, 3.0f, 100.0f } },
                         { "note release, soft knee, range and mix", { -24.0f, 10.0f, 0.1f, 40.0f, 4, 2, 250.0f, 6.0f, -2.0f, 60.0f } } };
    for (const double rate : { 44100.0, 48000.0 })
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            const Stereo in = hitsOverNoise(rate, 3);
            BusComp comp;
            comp.params = c.params;
            // The tempo that note releases are timed from. The plain form is given the same 128.
            comp.bpm = 128.0;
            comp.prepare(rate, 512);
            Stereo out = in;
            run(comp, out.left, out.right, 500);
            // The bus compressor's tolerance is 1e-6, tighter than the transient's 1e-5.
            EXPECT_LE(worstDifference(out, plainBusComp(in, c.params, rate, 128.0)), 1e-6);
        }
}

TEST(VectorMath, MultibandMatchesItsPlainPerSampleForm)
{
    struct Case
    {
        const char* name;
        cv::MbP params;
    };
    const Case cases[] { { "defaults", {} },
                         { "heavy, made up", { 200.0f, 2500.0f, { -40.0f, 6.0f, 1.0f, 60.0f, 4.0f }, { -35.0f, 3.0f, 0.5f, 40.0f, -3.0f },
                                               { -45.0f, 10.0f, 0.1f, 20.0f, 6.0f } } } };
    for (const double rate : { 44100.0, 48000.0 })
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            const Stereo in = hitsOverNoise(rate, 4);
            Multiband mb;
            mb.params = c.params;
            mb.prepare(rate, 512);
            Stereo out = in;
            run(mb, out.left, out.right, 500);
            EXPECT_LE(worstDifference(out, plainMultiband(in, c.params, rate)), 1e-6);
        }
}

// The EQ runs both working channels of a section in one vector: on the stereo pair each channel comes out bit for
// bit as it does when the same audio runs on both channels; with bells on mid and on side, audio with no side (or
// no mid) comes out with none, so neither lane leaks into the other.
TEST(VectorMath, EqLanesMatchEachChannelAlone)
{
    cv::EqP p;
    p.hp_on = p.lp_on = true;
    p.hp_f = 40.0f;
    p.hp_sl = 3;
    p.lp_f = 15000.0f;
    p.lp_sl = 2;
    p.ls_g = 3.0f;
    p.b_g[0] = -4.0f;
    p.b_g[1] = 2.5f;
    p.b_g[2] = 5.0f;
    p.hs_g = -2.0f;
    // Each call processes with a fresh Eq prepared the same way, so no filter state carries over
    // between runs.
    const auto processed = [&p](const std::vector<float>& l, const std::vector<float>& r) {
        Eq eq;
        eq.params = p;
        eq.prepare(48000.0, 512);
        Stereo s;
        s.left = l;
        s.right = r;
        run(eq, s.left, s.right, 500);
        return s;
    };
    const Stereo in = noise(4800, 0.5f, 5);
    const Stereo both = processed(in.left, in.right);
    // This makes sure the settings really change the audio, so the equalities below compare
    // processed samples.
    EXPECT_NE(both.left, in.left);
    // With both lanes fed the same audio, each channel must match the stereo run exactly. This
    // checks that a lane's output never depends on the other lane.
    EXPECT_EQ(both.left, processed(in.left, in.left).left);
    EXPECT_EQ(both.right, processed(in.right, in.right).right);

    p.b_ms[0] = 1; // bell 1 on mid, bells 2 and 3 on side
    p.b_ms[1] = p.b_ms[2] = 2;
    // Left equal to right has no side, so the side bells must leave the two outputs identical.
    const Stereo noSide = processed(in.left, in.left);
    EXPECT_EQ(noSide.left, noSide.right);
    std::vector<float> inverted = in.left;
    for (float& x : inverted)
        x = -x;
    // Right as the negative of left has no mid, so the mid bell must leave left exactly minus
    // right.
    const Stereo noMid = processed(in.left, inverted);
    for (std::size_t i = 0; i < inverted.size(); ++i)
        ASSERT_EQ(noMid.left[i], -noMid.right[i]) << i;
}
