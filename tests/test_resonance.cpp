#include "dsp/Decibels.h"
#include "dsp/Resonance.h"
#include "tests/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using cv::dsp::dbToGain;
using cv::dsp::Resonance;
using namespace cv::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMidSide = 1;

// A sine at a peak level in dBFS on both channels.
Stereo tone(double f, double peakDb, int n, double rate = kRate)
{
    return sine(f, rate, n, dbToGain(peakDb));
}

// Peak level in dBFS of the f Hz component of x[from, from + count).
double toneDb(const std::vector<float>& x, int from, int count, double f)
{
    return toDb(amplitudeAt(x, from, from + count, f, kRate));
}

// Sixth-octave band of a frequency.
int bandOf(double f)
{
    return static_cast<int>(std::floor(6.0 * std::log2(f / 20.0)));
}

struct Rig
{
    Resonance rs;

    explicit Rig(double rate = kRate) { rs.prepare(rate, 512); }
    float reduction(int band) const { return rs.reduction[static_cast<std::size_t>(band)].load(); }
    float largestReduction() const
    {
        float m = 0.0f;
        for (const auto& r : rs.reduction)
            m = std::max(m, r.load());
        return m;
    }
    Stereo processed(Stereo s)
    {
        run(rs, s);
        return s;
    }
};
} // namespace

// The latency is the transform size, chosen by rate, whatever the parameters.
TEST(Resonance, LatencyFollowsTheRate)
{
    const std::pair<double, int> cases[] = {
        { 44100.0, 1024 }, { 48000.0, 1024 }, { 88200.0, 2048 }, { 96000.0, 2048 }, { 192000.0, 4096 },
    };
    for (auto [rate, latency] : cases)
    {
        Rig rig(rate);
        EXPECT_EQ(rig.rs.latency(), latency) << rate;
        rig.rs.params.depth = 12.0f;
        rig.rs.params.ms = kMidSide;
        rig.processed(tone(1000.0, -6.0, 5000, rate));
        EXPECT_EQ(rig.rs.latency(), latency) << rate;
    }
}

// Depth 0: the output is the input delayed by exactly the latency, nothing is reported, and DELTA is
// near silence.
TEST(Resonance, DepthZeroIsAPureDelay)
{
    for (double rate : { 44100.0, 96000.0, 192000.0 })
        for (int ms : { 0, kMidSide })
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, ms " << ms);
            Rig plain(rate), delta(rate);
            for (Rig* rig : { &plain, &delta })
            {
                rig->rs.params.depth = 0.0f;
                rig->rs.params.ms = ms;
            }
            delta.rs.delta = true;
            const Stereo in = mix(noise(30000, 0.5f, 5), tone(3000.0, -6.0, 30000, rate));
            Stereo out = in, heard = in;
            run(plain.rs, out, 333);
            run(delta.rs, heard, 512);

            const int n = plain.rs.latency();
            EXPECT_LT(maxDelayedError(out.left, in.left, n), 1e-5);
            EXPECT_LT(maxDelayedError(out.right, in.right, n), 1e-5);
            EXPECT_LT(peakAbs(heard.left), 1e-5);
            EXPECT_LT(peakAbs(heard.right), 1e-5);
            EXPECT_EQ(plain.largestReduction(), 0.0f);
            EXPECT_EQ(plain.rs.meter.load(), 0.0f);
        }
}

// How much different material is pulled down (level of the output tail against the delayed input).
// A steady sine inside the range: its bins stand out, but the two passes of smoothing across frequency
// spread each bin's cut over five bins, so the sine's own bins keep only part of the depth (at most about
// 5/8 of it when its main lobe is cut by the full depth); the cut grows with the depth and never passes it.
// White noise is pulled down a little; a sine more than a third of an octave below the range not at all.
TEST(Resonance, PullsDownSinesInsideTheRangeOnly)
{
    struct Case
    {
        const char* name;
        double toneHz; // 0: white noise
        float depth, lo;
        double atLeastDb, atMostDb;
    } cases[] = {
        { "8 kHz, depth 4", 8000.0, 4.0f, 200.0f, 2.0, 4.0 },
        { "8 kHz, depth 12", 8000.0, 12.0f, 200.0f, 5.5, 12.0 },
        { "3 kHz, depth 12", 3000.0, 12.0f, 200.0f, 2.5, 12.0 },
        { "700 Hz, depth 12", 700.0, 12.0f, 200.0f, 0.8, 12.0 },
        { "white noise", 0.0, 12.0f, 200.0f, 0.0, 1.0 },
        { "below the range", 500.0, 12.0f, 1000.0f, 0.0, 0.001 },
    };
    const int total = static_cast<int>(2.0 * kRate), tail = static_cast<int>(0.5 * kRate);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.rs.params.depth = c.depth;
        rig.rs.params.lo = c.lo;
        const Stereo in = c.toneHz > 0.0 ? tone(c.toneHz, -12.0, total) : mono(noise(total, 0.5f, 7));
        const Stereo out = rig.processed(in);
        const int n = rig.rs.latency(), from = total - tail;
        const double cut = c.toneHz > 0.0
                               ? toneDb(in.left, from - n, tail, c.toneHz) - toneDb(out.left, from, tail, c.toneHz)
                               : rmsDb(in.left, from - n, total - n) - rmsDb(out.left, from, total);
        EXPECT_GE(cut, c.atLeastDb);
        EXPECT_LE(cut, c.atMostDb);

        if (c.toneHz > 0.0)
        {
            // The sine's band shows the largest reduction (0 when untouched), and the meter its negative.
            EXPECT_EQ(rig.reduction(bandOf(c.toneHz)), rig.largestReduction());
            EXPECT_EQ(rig.largestReduction() > 0.0f, c.atLeastDb > 0.0);
        }
        EXPECT_EQ(rig.rs.meter.load(), -rig.largestReduction());
    }
}

// In Mid / Side mode a resonance only in the side signal is reduced and the mid signal comes out as it
// would without it; Linked mode lets the same side resonance cut into the mid signal too.
TEST(Resonance, MidSideWorksOnTheSideResonanceAlone)
{
    const int total = static_cast<int>(1.5 * kRate);
    const std::vector<float> mid = noise(total, 0.3f, 8).left;
    const std::vector<float> side = tone(5000.0, -10.0, total).left;

    // Runs mid +- side (or the mid alone); returns the output's mid and side.
    auto runMidSide = [&](int ms, bool withSide) {
        Rig rig;
        rig.rs.params.depth = 12.0f;
        rig.rs.params.ms = ms;
        Stereo s(total);
        for (int i = 0; i < total; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            s.left[k] = mid[k] + (withSide ? side[k] : 0.0f);
            s.right[k] = mid[k] - (withSide ? side[k] : 0.0f);
        }
        run(rig.rs, s);
        for (int i = 0; i < total; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            const float l = s.left[k], r = s.right[k];
            s.left[k] = 0.5f * (l + r);
            s.right[k] = 0.5f * (l - r);
        }
        return std::pair { s.left, s.right };
    };

    const int n = 1024, tail = static_cast<int>(0.5 * kRate), from = total - tail;
    const auto [midAlone, silentSide] = runMidSide(kMidSide, false);
    const auto [midMs, sideMs] = runMidSide(kMidSide, true);
    const auto [midLinked, sideLinked] = runMidSide(0, true);

    EXPECT_LT(maxDelayedError(midMs, midAlone, 0), 1e-5);
    EXPECT_GT(toneDb(side, from - n, tail, 5000.0) - toneDb(sideMs, from, tail, 5000.0), 3.0);
    EXPECT_GT(toneDb(side, from - n, tail, 5000.0) - toneDb(sideLinked, from, tail, 5000.0), 3.0);
    EXPECT_GT(maxDelayedError(midLinked, midAlone, 0), 1e-3);
}

// DELTA outputs exactly what is removed: DELTA plus the normal output is the delayed input.
TEST(Resonance, DeltaIsWhatIsRemoved)
{
    const int total = static_cast<int>(kRate);
    Stereo in = mix(noise(total, 0.2f, 9), tone(2500.0, -8.0, total));
    in.right = mix(in, tone(6000.0, -8.0, total)).right; // a resonance of its own on the right
    Rig plain, delta;
    for (Rig* rig : { &plain, &delta })
        rig->rs.params.depth = 10.0f;
    delta.rs.delta = true;
    Stereo out = in, heard = in;
    run(plain.rs, out);
    run(delta.rs, heard, 100);

    const Stereo sum = mix(out, heard);
    EXPECT_LT(maxDelayedError(sum.left, in.left, 1024), 1e-5);
    EXPECT_LT(maxDelayedError(sum.right, in.right, 1024), 1e-5);
    EXPECT_GT(toneDb(heard.left, total / 2, total / 2, 2500.0), -20.0); // the resonance is in it
    EXPECT_GT(toneDb(heard.right, total / 2, total / 2, 6000.0), -20.0);
}

// Reductions and the meter show each frame's work: they move with the resonance and fall back to 0
// once it stops.
TEST(Resonance, ReductionsFollowTheResonanceFrameByFrame)
{
    Rig rig;
    rig.rs.params.depth = 12.0f;
    const int second = static_cast<int>(kRate);
    rig.processed(tone(2000.0, -10.0, second));
    EXPECT_GT(rig.reduction(bandOf(2000.0)), 1.5f);
    EXPECT_EQ(rig.reduction(bandOf(6000.0)), 0.0f);

    rig.processed(tone(6000.0, -10.0, second));
    EXPECT_LT(rig.reduction(bandOf(2000.0)), 0.05f);
    EXPECT_GT(rig.reduction(bandOf(6000.0)), 1.5f);
    EXPECT_EQ(rig.rs.meter.load(), -rig.largestReduction());

    rig.processed(Stereo(2 * second));
    EXPECT_LT(rig.largestReduction(), 0.01f);
    EXPECT_GT(rig.rs.meter.load(), -0.01f);
}

// Reset and a new preparation both leave every buffer zeroed: silence in gives exact silence out, and
// no reduction is reported. Reset keeps the meter.
TEST(Resonance, ResetAndPrepareStartFromSilence)
{
    for (bool viaPrepare : { false, true })
    {
        SCOPED_TRACE(viaPrepare ? "prepare" : "reset");
        Rig rig;
        rig.rs.params.depth = 12.0f;
        rig.rs.delta = true;
        rig.processed(mix(tone(3000.0, -6.0, 10000), noise(10000, 0.3f, 11)));
        ASSERT_LT(rig.rs.meter.load(), -1.0f);
        const float meter = rig.rs.meter.load();

        if (viaPrepare)
            rig.rs.prepare(kRate, 512);
        else
            rig.rs.reset();
        EXPECT_EQ(rig.largestReduction(), 0.0f);
        EXPECT_EQ(rig.rs.meter.load(), meter);

        EXPECT_EQ(peakAbs(rig.processed(Stereo(3000)).left), 0.0);
        EXPECT_EQ(rig.largestReduction(), 0.0f);
    }
}
