#include "dsp/Transient.h"
#include "tests/ModuleTestUtil.h"

#include <gtest/gtest.h>

#include <random>

using namespace cv::test;
using cv::dsp::Transient;

namespace
{
// The crossover's two bands summed again (an all-pass), undelayed: the path of a shaper that changes nothing.
std::vector<float> splitSum(const std::vector<float>& x, double split, double sampleRate)
{
    cv::dsp::Svf c;
    c.design(split, sampleRate);
    cv::dsp::LrSplit s;
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const cv::dsp::TwoBands b = s.process(c, x[i]);
        y[i] = static_cast<float>(b.low + b.high);
    }
    return y;
}

std::vector<float> delayed(std::vector<float> x, int samples)
{
    x.insert(x.begin(), static_cast<std::size_t>(samples), 0.0f);
    x.resize(x.size() - static_cast<std::size_t>(samples));
    return x;
}

// Four drum-like hits a quarter second apart: a 0 dBFS 80 Hz plus 3 kHz burst decaying over 30 ms.
Stereo hits(double sampleRate)
{
    const int n = static_cast<int>(sampleRate);
    Stereo s(n);
    const int spacing = n / 4;
    for (int i = 0; i < n; ++i)
    {
        const double t = (i % spacing) / sampleRate;
        const double env = std::exp(-t / 0.03);
        const double x = 0.5 * env * (std::sin(2.0 * kTestPi * 80.0 * t) + std::sin(2.0 * kTestPi * 3000.0 * t));
        s.left[static_cast<std::size_t>(i)] = s.right[static_cast<std::size_t>(i)] = static_cast<float>(x);
    }
    return s;
}

// The extremes of both gain histories after a run.
struct GainRange
{
    float lowest = 0.0f, highest = 0.0f;
};

GainRange ringRange(const Transient& t)
{
    float low[cv::dsp::MeterRing::kSize], high[cv::dsp::MeterRing::kSize];
    t.ringLow.read(low);
    t.ringHigh.read(high);
    GainRange r;
    for (int i = 0; i < cv::dsp::MeterRing::kSize; ++i)
        for (float v : { low[i], high[i] })
        {
            r.lowest = std::min(r.lowest, v);
            r.highest = std::max(r.highest, v);
        }
    return r;
}
} // namespace

TEST(Transient, LatencyIsTheLookAheadAndMatchesTheImpulse)
{
    const std::pair<double, int> cases[] = { { 44100.0, 66 }, { 48000.0, 72 }, { 96000.0, 144 }, { 192000.0, 288 } };
    for (const auto& [rate, latency] : cases)
    {
        Transient t;
        const std::vector<float> undelayed =
            splitSum(impulse(static_cast<int>(rate * 0.05), 1.0).left, t.params.x, rate);
        EXPECT_EQ(measuredDelay(t, rate, 1.0, undelayed), latency) << rate;
        EXPECT_EQ(t.latency(), latency);
        t.params = { 1000.0f, 100.0f, -100.0f, 50.0f, 50.0f };
        EXPECT_EQ(t.latency(), latency) << "parameters never move the latency";
    }
}

TEST(Transient, ZeroAmountsAreTheDelayedAllPass)
{
    Transient t;
    t.params.x = 400.0f;
    t.prepare(48000.0, 512);
    Stereo s = hits(48000.0);
    const std::vector<float> expected = delayed(splitSum(s.left, 400.0, 48000.0), 72);
    run(t, s, 300);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(s.left[i], expected[i], 1e-6) << i;
    EXPECT_EQ(s.left, s.right);
    EXPECT_EQ(t.meter.load(), 0.0f);
    const GainRange r = ringRange(t);
    EXPECT_EQ(r.lowest, 0.0f);
    EXPECT_EQ(r.highest, 0.0f);
}

TEST(Transient, QuietBandsGetNoGain)
{
    Transient t;
    t.params = { 150.0f, 100.0f, 100.0f, -100.0f, -100.0f };
    t.prepare(48000.0, 512);
    Stereo s = hits(48000.0);
    for (auto* ch : { &s.left, &s.right })
        for (float& v : *ch)
            v *= 1e-6f; // peaks near 1e-6, far below the 1e-5 level
    const std::vector<float> expected = delayed(splitSum(s.left, 150.0, 48000.0), 72);
    run(t, s);
    EXPECT_EQ(t.meter.load(), 0.0f);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(s.left[i], expected[i], 1e-12) << i;
}

// Full attack drives both bands to their limits on each hit, never past them, and the hits come out louder or
// softer accordingly; the rings carry the signed gains.
TEST(Transient, AttackIsHeldWithinPlus12AndMinus18)
{
    struct Case
    {
        float amount;
        float limit;
    };
    const Stereo input = hits(48000.0);
    Transient plain;
    plain.prepare(48000.0, 512);
    Stereo reference = input;
    run(plain, reference);
    const double plainPeak = peakAbs(reference.left);

    for (const Case& c : { Case { 100.0f, 12.0f }, Case { -100.0f, -18.0f } })
    {
        Transient t;
        t.params = { 150.0f, c.amount, 0.0f, c.amount, 0.0f };
        t.prepare(48000.0, 512);
        Stereo s = input;
        run(t, s);
        const GainRange r = ringRange(t);
        const double peak = peakAbs(s.left);
        if (c.amount > 0.0f)
        {
            EXPECT_LE(r.highest, c.limit);
            EXPECT_GT(r.highest, c.limit - 0.5f);
            EXPECT_EQ(r.lowest, 0.0f);
            EXPECT_GT(peak, 2.0 * plainPeak);
        }
        else
        {
            EXPECT_GE(r.lowest, c.limit);
            EXPECT_LT(r.lowest, c.limit + 0.5f);
            EXPECT_EQ(r.highest, 0.0f);
            EXPECT_LT(peak, 0.5 * plainPeak);
        }
    }
}

// A raised sustain lifts the tails of the hits (the sustain envelope hangs over the fast one), a lowered one cuts.
TEST(Transient, SustainFollowsTheDecay)
{
    for (float amount : { 100.0f, -100.0f })
    {
        Transient t;
        t.params = { 150.0f, 0.0f, amount, 0.0f, amount };
        t.prepare(48000.0, 512);
        Stereo s = hits(48000.0);
        run(t, s);
        const GainRange r = ringRange(t);
        if (amount > 0.0f)
        {
            EXPECT_GT(r.highest, 3.0f);
            EXPECT_EQ(r.lowest, 0.0f);
        }
        else
        {
            EXPECT_LT(r.lowest, -3.0f);
            EXPECT_EQ(r.highest, 0.0f);
        }
    }
}

// At 48 kHz the rings gain one value per 480 samples whatever the call sizes; reset clears the values, not pos.
TEST(Transient, RingsGainOneValuePer10Ms)
{
    Transient t;
    t.params.la = 100.0f;
    t.prepare(48000.0, 512);
    Stereo s = hits(48000.0);
    const int start = t.ringLow.pos.load();
    int done = 0;
    for (int chunk : { 100, 1, 512, 37, 480, 7 })
    {
        const int n = std::min(chunk, s.size() - done);
        t.process(s.left.data() + done, s.right.data() + done, n);
        done += n;
        EXPECT_EQ(t.ringLow.pos.load(), (start + done / 480) % cv::dsp::MeterRing::kSize) << done;
        EXPECT_EQ(t.ringHigh.pos.load(), t.ringLow.pos.load());
    }

    const float meter = t.meter.load();
    float untouched[2] = { 0.25f, -0.25f };
    t.process(untouched, untouched + 1, 0);
    EXPECT_EQ(untouched[0], 0.25f);
    EXPECT_EQ(t.meter.load(), meter);

    const int pos = t.ringLow.pos.load();
    t.reset();
    EXPECT_EQ(t.ringLow.pos.load(), pos);
    EXPECT_EQ(ringRange(t).highest, 0.0f);
}
