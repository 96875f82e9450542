#include "dsp/Eq.h"
#include "tests/ModuleTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using cv::EqP;
using cv::dsp::Eq;
using cv::test::run;
using cv::test::Stereo;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 512;

// Independent uniform noise on both channels.
Stereo noise(int n, unsigned seed)
{
    Stereo s(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = dist(rng);
        s.right[i] = dist(rng);
    }
    return s;
}

// A prepared EQ holding the given parameters.
struct Prepared
{
    Eq eq;

    explicit Prepared(const EqP& p)
    {
        eq.params = p;
        eq.prepare(kRate, kMaxBlock);
    }
};

// The block with one band (0 low shelf, 1..3 bells, 4 high shelf) set to gain on channel ms.
EqP oneBand(int band, float gain, int ms = 0)
{
    EqP p;
    if (band == 0)
    {
        p.ls_g = gain;
        p.ls_ms = ms;
    }
    else if (band == 4)
    {
        p.hs_g = gain;
        p.hs_ms = ms;
    }
    else
    {
        p.b_g[band - 1] = gain;
        p.b_ms[band - 1] = ms;
    }
    return p;
}
} // namespace

TEST(Eq, FlatPathIsBitExactWithMeterZero)
{
    EqP p;
    p.hp_f = 300.0f; // switched off: the frequency must not matter
    p.lp_f = 2500.0f;
    p.b_ms[1] = 2;
    Prepared m(p);
    const Stereo in = noise(9000, 1);
    Stereo out = in;
    run(m.eq, out, 77);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
    EXPECT_EQ(m.eq.meter.load(), 0.0f);
    m.eq.process(out.left.data(), out.right.data(), 0);
    EXPECT_EQ(m.eq.meter.load(), 0.0f);
}

TEST(Eq, CutIsTheExactMirrorOfTheEqualBoost)
{
    for (int band = 0; band < Eq::kBands; ++band)
    {
        SCOPED_TRACE(band);
        const EqP boost = oneBand(band, 6.0f), cut = oneBand(band, -6.0f);
        for (double f = 20.0; f < 24000.0; f *= 1.3)
            EXPECT_NEAR(Eq::responseDb(boost, f) + Eq::responseDb(cut, f), 0.0, 1e-9) << f;

        // Live: the boost followed by the cut gives the input back.
        Prepared a(boost), b(cut);
        const Stereo in = noise(4800, 2);
        Stereo out = in;
        run(a.eq, out);
        run(b.eq, out);
        for (std::size_t i = 0; i < in.left.size(); ++i)
        {
            ASSERT_NEAR(out.left[i], in.left[i], 2e-6);
            ASSERT_NEAR(out.right[i], in.right[i], 2e-6);
        }
    }
}

TEST(Eq, BellGainSweepsThroughZeroAndBypassesOnceBackAtZero)
{
    Prepared m(oneBand(2, 6.0f));
    Stereo s = noise(32 * 1500, 3);
    m.eq.process(s.left.data(), s.right.data(), 32);
    EXPECT_FLOAT_EQ(m.eq.meter.load(), 6.0f);

    // +6 -> -6 dB: one control block per call so the meter shows every smoothed step.
    m.eq.params.b_g[1] = -6.0f;
    float lowest = 6.0f;
    int lowestAt = 0;
    for (int k = 1; k <= 300; ++k) // 200 ms
    {
        m.eq.process(s.left.data() + 32 * k, s.right.data() + 32 * k, 32);
        if (m.eq.meter.load() < lowest)
        {
            lowest = m.eq.meter.load();
            lowestAt = k;
        }
    }
    EXPECT_LT(lowest, 0.25f);
    EXPECT_NEAR(lowestAt * 32 / kRate, 0.030 * std::log(2.0), 0.002); // -6 + 12 e^(-t / 30 ms) crosses 0
    EXPECT_NEAR(m.eq.meter.load(), 6.0f, 0.02f);

    // Back to 0 dB: once the gain has decayed below 1e-4 dB the band is bypassed exactly.
    m.eq.params.b_g[1] = 0.0f;
    Stereo settle = noise(48000, 4);
    run(m.eq, settle);
    const Stereo in = noise(2048, 5);
    Stereo out = in;
    run(m.eq, out);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
    EXPECT_EQ(m.eq.meter.load(), 0.0f);
}

TEST(Eq, MidAndSideBandsLeaveTheOtherSignalUntouched)
{
    struct Case
    {
        int band, ms;
        bool antiPhase; // L = -R (pure side) instead of L = R (pure mid)
        bool untouched;
    };
    const Case cases[] = {
        { 2, 2, false, true },  // bell on Side, mono signal
        { 0, 2, false, true },  // low shelf on Side, mono signal
        { 1, 1, true, true },   // bell on Mid, anti-phase signal
        { 4, 1, true, true },   // high shelf on Mid, anti-phase signal
        { 2, 1, false, false }, // bell on Mid, mono signal: processed
        { 2, 2, true, false },  // bell on Side, anti-phase signal: processed
        { 2, 0, false, false }, // Stereo bell, mono signal: processed
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "band " << c.band << " ms " << c.ms << " antiPhase " << c.antiPhase);
        Prepared m(oneBand(c.band, 6.0f, c.ms));
        Stereo in = noise(4096, 6);
        for (std::size_t i = 0; i < in.left.size(); ++i)
            in.right[i] = c.antiPhase ? -in.left[i] : in.left[i];
        Stereo out = in;
        run(m.eq, out);
        EXPECT_EQ(out.left == in.left && out.right == in.right, c.untouched);
    }
}

TEST(Eq, HighPassFadesInAtItsSetFrequencyWithoutSweep)
{
    EqP p;
    p.hp_f = 10.0f;
    Prepared m(p);
    Stereo quiet(4096);
    run(m.eq, quiet); // the cut's frequency settles at 10 Hz while off

    EqP on = p;
    on.hp_on = true;
    on.hp_f = 400.0f;
    on.hp_sl = 3;
    m.eq.params = on;
    Prepared reference(on); // snaps straight to the full high-pass at 400 Hz

    Stereo impulse = cv::test::impulse(4800, 1.0), h = impulse;
    run(m.eq, impulse);
    run(reference.eq, h);

    // Control block k holds y = x + a_k (hp400(x) - x), a_k the 20 ms on-amount after k + 1 steps.
    const double c = std::exp(-1.0 / (kRate / 32.0 * 0.020));
    for (std::size_t i = 0; i < 4800; ++i)
    {
        const double a = 1.0 - std::pow(c, static_cast<double>(i / 32 + 1));
        const double x = i == 0 ? 1.0 : 0.0;
        ASSERT_NEAR(impulse.left[i], x + a * (h.left[i] - x), 1e-6) << i;
        ASSERT_EQ(impulse.right[i], impulse.left[i]) << i;
    }
}

TEST(Eq, HighPassFadesOutThenCostsNothing)
{
    EqP p;
    p.hp_on = true;
    p.hp_f = 400.0f;
    Prepared m(p);
    Stereo warm = noise(4800, 7);
    run(m.eq, warm);

    m.eq.params.hp_on = false;
    const Stereo in = noise(48000, 8);
    Stereo out = in;
    run(m.eq, out);
    // 10 ms after the switch the cut is still partly in; after 250 ms the input passes exactly.
    EXPECT_NE(out.left[480], in.left[480]);
    for (std::size_t i = 12000; i < in.left.size(); ++i)
    {
        ASSERT_EQ(out.left[i], in.left[i]) << i;
        ASSERT_EQ(out.right[i], in.right[i]) << i;
    }
}

TEST(Eq, SlopeChangeClearsTheHighPassStates)
{
    EqP p;
    p.hp_on = true;
    p.hp_f = 120.0f;
    p.hp_sl = 2;
    Prepared running(p);
    Stereo history = noise(5120, 9);
    run(running.eq, history);

    p.hp_sl = 3;
    running.eq.params = p;
    Prepared fresh(p);
    const Stereo in = noise(1024, 10);
    Stereo a = in, b = in;
    run(running.eq, a);
    run(fresh.eq, b);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(Eq, ResponseDbCapsTheFrequencyAndLeavesSideBandsOut)
{
    EqP p;
    p.hp_on = p.lp_on = true;
    p.lp_f = 12000.0f;
    p.hs_g = 4.0f;
    p.b_g[2] = -3.0f;
    p.b_f[2] = 16000.0f;
    EXPECT_EQ(Eq::responseDb(p, 30000.0), Eq::responseDb(p, 23952.0));
    EXPECT_NE(Eq::responseDb(p, 23000.0), Eq::responseDb(p, 23952.0));

    const EqP side = oneBand(2, 6.0f, 2), mid = oneBand(2, 6.0f, 1), stereo = oneBand(2, 6.0f, 0);
    for (double f : { 30.0, 1000.0, 15000.0 })
    {
        EXPECT_EQ(Eq::responseDb(side, f), 0.0);
        EXPECT_EQ(Eq::responseDb(mid, f), Eq::responseDb(stereo, f));
    }
    EXPECT_NEAR(Eq::responseDb(stereo, 1000.0), 6.0, 1e-6);
    // Designed at 48 kHz whatever rate is passed.
    EXPECT_EQ(Eq::responseDb(p, 17000.0, 44100.0), Eq::responseDb(p, 17000.0));
}

TEST(Eq, ResponseDbAgreesWithTheLiveEqAt48k)
{
    EqP p;
    p.hp_on = true;
    p.hp_f = 30.0f;
    p.hp_sl = 3;
    p.lp_on = true;
    p.lp_f = 16000.0f;
    p.lp_sl = 2;
    p.ls_g = -3.0f;
    p.ls_f = 120.0f;
    p.b_g[0] = 4.0f;
    p.b_ms[0] = 1; // Mid: seen by a mono signal
    p.b_g[1] = -5.0f;
    p.b_q[1] = 2.5f;
    p.b_g[2] = 9.0f;
    p.b_ms[2] = 2; // Side: not seen by a mono signal, left out of responseDb
    p.hs_g = 2.0f;
    Prepared m(p);
    Stereo h = cv::test::impulse(1 << 16, 1.0);
    run(m.eq, h);
    for (double f = 20.0; f <= 20000.0; f *= 1.25)
        EXPECT_NEAR(cv::test::responseDb(h.left, f, kRate), Eq::responseDb(p, f), 0.05) << f;
}

TEST(Eq, MeterSettlesAtTheLargestBandGain)
{
    EqP p;
    p.hp_on = true; // cuts do not count
    Prepared m(p);
    Stereo s = noise(48000, 11);
    run(m.eq, s);
    EXPECT_EQ(m.eq.meter.load(), 0.0f);

    m.eq.params.ls_g = -4.0f;
    m.eq.params.b_g[0] = 2.5f;
    run(m.eq, s); // 1 s: settled from 0 dB
    EXPECT_NEAR(m.eq.meter.load(), 4.0f, 1e-4f);
}
