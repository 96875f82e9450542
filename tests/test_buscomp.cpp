#include "dsp/BusComp.h"
#include "tests/ModuleTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using cv::BcP;
using cv::dsp::BusComp;
using cv::dsp::MeterRing;
using cv::test::run;
using cv::test::Stereo;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 512;
constexpr float kThreshold = -20.0f;

// Plain settings for a measurable static curve: no side-chain filter, release by time, full mix.
BcP plain()
{
    BcP p;
    p.thr = kThreshold;
    p.sc = 20.0f;
    p.relmode = BusComp::kTime;
    p.rel = 100.0f;
    p.rng = 24.0f;
    return p;
}

struct Prepared
{
    BusComp comp;

    explicit Prepared(const BcP& p)
    {
        comp.params = p;
        comp.prepare(kRate, kMaxBlock);
    }
};

// Feeds n samples of a constant value to both channels in chunks; returns the last output sample.
float feedConstant(BusComp& comp, float value, int n, int chunk = kMaxBlock)
{
    std::vector<float> l(static_cast<std::size_t>(chunk)), r(static_cast<std::size_t>(chunk));
    float last = value;
    for (int done = 0; done < n; done += chunk)
    {
        const int len = std::min(chunk, n - done);
        std::fill(l.begin(), l.end(), value);
        std::fill(r.begin(), r.end(), value);
        comp.process(l.data(), r.data(), len);
        last = l[static_cast<std::size_t>(len - 1)];
    }
    return last;
}

// Constant whose detector level 10 log10(2 x^2) sits `over` dB above the threshold.
float constantOver(double over)
{
    return static_cast<float>(std::sqrt(std::pow(10.0, (kThreshold + over) / 10.0) / 2.0));
}

// Sine of the given peak at 1 kHz (a peak every 48 samples at 48 kHz), both channels.
Stereo sine(double peak, int n)
{
    return cv::test::sine(1000.0, kRate, n, peak);
}

// Release time constant in ms measured from the decay of the reduction over 100 ms, 50 ms into silence.
double measuredReleaseMs(BusComp& comp)
{
    feedConstant(comp, constantOver(12.0), 48000);
    feedConstant(comp, 0.0f, 2400, 48);
    const double first = -comp.meter.load();
    feedConstant(comp, 0.0f, 4800, 48);
    const double second = -comp.meter.load();
    return 100.0 / std::log(first / second);
}
} // namespace

TEST(BusComp, StaticCurveAndKnee)
{
    struct Case
    {
        int knee;
        float ratio;
        double over, reduction;
    };
    const Case cases[] = {
        { 0, 2.0f, 10.0, 5.0 },         // hard knee, 2:1, 10 dB over
        { 0, 4.0f, 8.0, 6.0 },          // hard knee, 4:1
        { 0, 2.0f, -0.5, 0.0 },         // below the threshold
        { 1, 2.0f, -3.0, 0.0 },         // medium knee (6 dB): its lower end
        { 1, 2.0f, 0.0, 0.5 * 0.75 },   // at the threshold: slope x 0.75
        { 1, 2.0f, 3.0, 0.5 * 3.0 },    // its upper end: slope x 3
        { 2, 2.0f, 0.0, 0.5 * 1.5 },    // soft knee (12 dB) at the threshold
        { 9, 2.0f, 0.0, 0.5 * 1.5 },    // knee index beyond the table counts as Soft
        { 0, 0.5f, 10.0, 0.0 },         // ratio below 1 counts as 1
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "knee " << c.knee << " ratio " << c.ratio << " over " << c.over);
        BcP p = plain();
        p.knee = c.knee;
        p.rat = c.ratio;
        Prepared m(p);
        feedConstant(m.comp, constantOver(c.over), 48000);
        EXPECT_NEAR(-m.comp.meter.load(), c.reduction, 1e-4);
    }
}

TEST(BusComp, SineTenDbOverAtTwoToOneReducesAboutFiveDb)
{
    for (float range : { 24.0f, 3.0f })
    {
        BcP p = plain();
        p.knee = 0;
        p.rng = range;
        p.rel = 300.0f;
        Prepared m(p);
        Stereo s = sine(std::pow(10.0, (kThreshold + 10.0) / 20.0), 96000);
        run(m.comp, s);
        EXPECT_NEAR(-m.comp.meter.load(), std::min(5.0f, range), 0.15);
    }
}

TEST(BusComp, RangeMakeupAndMixFormTheGain)
{
    struct Case
    {
        float range, makeup, mix;
    };
    const Case cases[] = { { 4.0f, 0.0f, 100.0f }, { 4.0f, 6.0f, 100.0f }, { 24.0f, 3.0f, 50.0f }, { 2.0f, 0.0f, 25.0f } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " makeup " << c.makeup << " mix " << c.mix);
        BcP p = plain();
        p.knee = 0;
        p.rat = 10.0f; // 9 dB of reduction at 10 dB over
        p.rng = c.range;
        p.mk = c.makeup;
        p.mix = c.mix;
        Prepared m(p);
        const float x = constantOver(10.0);
        const float y = feedConstant(m.comp, x, 48000);
        const double applied = std::min(9.0, static_cast<double>(c.range));
        const double m01 = c.mix / 100.0;
        EXPECT_NEAR(-m.comp.meter.load(), applied, 1e-4);
        EXPECT_NEAR(y / x, m01 * std::pow(10.0, (c.makeup - applied) / 20.0) + 1.0 - m01, 1e-5);
    }
}

TEST(BusComp, MixZeroPassesTheInputWhileReporting)
{
    BcP p = plain();
    p.thr = -40.0f;
    p.rat = 10.0f;
    p.mk = 12.0f;
    p.mix = 0.0f;
    p.relmode = BusComp::kAuto;
    p.sc = 150.0f;
    Prepared m(p);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.8f, 0.8f);
    Stereo s(24000);
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = dist(rng);
        s.right[i] = dist(rng);
    }
    const Stereo in = s;
    run(m.comp, s, 300);
    EXPECT_EQ(s.left, in.left);
    EXPECT_EQ(s.right, in.right);
    EXPECT_LT(m.comp.meter.load(), -10.0f);
    EXPECT_GT(m.comp.grSum, 0.0);
    EXPECT_GT(m.comp.level.load(), -10.0f);
    float history[MeterRing::kSize];
    m.comp.ring.read(history);
    EXPECT_GT(history[MeterRing::kSize - 1], 10.0f);

    // An empty call publishes -0 and touches nothing.
    m.comp.process(s.left.data(), s.right.data(), 0);
    EXPECT_EQ(m.comp.meter.load(), 0.0f);
    EXPECT_TRUE(std::signbit(m.comp.meter.load()));
}

TEST(BusComp, ReleaseByTimeAndByNoteAtTheHostTempo)
{
    struct Case
    {
        int mode;
        double bpm, releaseMs;
    };
    const Case cases[] = {
        { BusComp::kTime, 120.0, 100.0 },
        { 3, 120.0, 125.0 },  // 1/16 at 120 bpm
        { 4, 120.0, 250.0 },  // 1/8 at 120 bpm
        { 3, 30.0, 375.0 },   // the tempo counts as 40
        { 2, 400.0, 30.0 },   // 1/32, the tempo counts as 250
        { 6, 40.0, 3000.0 },  // 1/2 at 40 bpm: the longest
        { 6, NAN, 480.0 },    // a tempo that is not a number counts as 250
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " bpm " << c.bpm);
        BcP p = plain();
        p.relmode = c.mode;
        Prepared m(p);
        m.comp.bpm = c.bpm;
        EXPECT_NEAR(measuredReleaseMs(m.comp), c.releaseMs, c.releaseMs * 0.002);
        if (c.mode >= 2)
        {
            EXPECT_NEAR(BusComp::noteReleaseMs(c.mode, c.bpm), c.releaseMs, 1e-9);
        }
    }
}

TEST(BusComp, AutoReleaseRecoversBurstsFastAndLongReductionSlowly)
{
    struct Case
    {
        int burstSamples;
        double lowest, highest; // reduction left 100 ms after the burst, as a fraction of its end value
    };
    // 20 ms: about e^(-100 / 90); 3 s: the slow stage's e^(-100 / 1400) = 0.93 or a little more, since it
    // falls toward the fast stage rather than toward 0.
    const Case cases[] = { { 960, 0.25, 0.45 }, { 144000, 0.9, 0.99 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.burstSamples);
        BcP p = plain();
        p.relmode = BusComp::kAuto;
        p.att = 0.1f;
        Prepared m(p);
        feedConstant(m.comp, constantOver(12.0), c.burstSamples, 48);
        const double atEnd = -m.comp.meter.load();
        feedConstant(m.comp, 0.0f, 4800, 48);
        const double left = -m.comp.meter.load() / atEnd;
        EXPECT_GT(left, c.lowest);
        EXPECT_LT(left, c.highest);
    }
}

TEST(BusComp, SideChainHighPassOnlyAbove20Point5Hz)
{
    // A constant has no content above DC: the side-chain high-pass hides it from the detector.
    for (float sc : { 20.0f, 20.6f })
    {
        BcP p = plain();
        p.knee = 0;
        p.sc = sc;
        Prepared m(p);
        feedConstant(m.comp, constantOver(10.0), 96000);
        EXPECT_NEAR(-m.comp.meter.load(), sc < 20.5f ? 5.0 : 0.0, 1e-3) << sc;
    }
}

TEST(BusComp, SumsRepeatAfterResetWhileRingPositionAndLevelStay)
{
    BcP p;
    p.thr = -30.0f;
    p.relmode = BusComp::kAuto;
    Prepared m(p);
    const Stereo in = sine(0.5, 30000);
    Stereo s = in;
    run(m.comp, s, 333);
    const double sum = m.comp.grSum;
    EXPECT_EQ(m.comp.grCount, 30000);
    EXPECT_GT(sum / m.comp.grCount, 1.0);
    const int pos = m.comp.ring.pos.load();
    const float level = m.comp.level.load();

    m.comp.reset();
    EXPECT_EQ(m.comp.grSum, 0.0);
    EXPECT_EQ(m.comp.grCount, 0);
    EXPECT_EQ(m.comp.ring.pos.load(), pos);
    EXPECT_EQ(m.comp.level.load(), level);
    float history[MeterRing::kSize];
    m.comp.ring.read(history);
    for (float v : history)
        ASSERT_EQ(v, 0.0f);

    s = in;
    run(m.comp, s, 333);
    EXPECT_EQ(m.comp.grSum, sum);
    EXPECT_EQ(m.comp.grCount, 30000);
}

TEST(BusComp, RingGainsOneValuePer10MsWhateverTheChunks)
{
    BcP p = plain();
    const Stereo in = sine(0.5, 48000 + 100); // one second and a partial cell
    std::vector<float> reference(MeterRing::kSize);
    for (int chunk : { 512, 1, 37, 480 })
    {
        SCOPED_TRACE(chunk);
        Prepared m(p);
        Stereo s = in;
        run(m.comp, s, chunk);
        EXPECT_EQ(m.comp.ring.pos.load(), 100);
        EXPECT_NEAR(m.comp.level.load(), 20.0 * std::log10(0.5), 1e-3); // the peak of the last full cell
        std::vector<float> history(MeterRing::kSize);
        m.comp.ring.read(history.data());
        if (chunk == 512)
            reference = history;
        EXPECT_EQ(history, reference);
        EXPECT_GT(history[MeterRing::kSize - 1], 1.0f);
    }
}
