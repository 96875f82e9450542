#include "dsp/DynEq.h"

#include "Signals.h"

#include <gtest/gtest.h>

using cv::dsp::DynEq;
using namespace cv::test;

namespace
{
constexpr double kRate = 48000.0;

enum
{
    kBell = 0,
    kLowShelf = 1,
    kHighShelf = 2
};
enum
{
    kStereo = 0,
    kMid = 1,
    kSide = 2
};

cv::DeBand band(int type, float f, float thr, float rng, int ms = kStereo)
{
    cv::DeBand b;
    b.on = true;
    b.type = type;
    b.f = f;
    b.thr = thr;
    b.rng = rng;
    b.ms = ms;
    return b;
}

struct Rig
{
    DynEq eq;

    explicit Rig(double rate = kRate) { eq.prepare(rate, 512); }
    float gain(int b) const { return eq.bandGain[static_cast<std::size_t>(b)].load(); }
    std::vector<float> runMono(std::vector<float> x) { return cv::test::runMono(eq, std::move(x)); }
};
} // namespace

// A bell listening to a steady sine at its centre settles where the 6 dB knee, the 0.75 slope and the range put it.
TEST(DynEq, SettlesAtTheLawOfItsLevelOverThreshold)
{
    struct Case
    {
        const char* name;
        float rng;
        double overDb;
        double expectedDb;
    } cases[] = {
        { "cut limited by range", -3.0f, 10.0, -3.0 },
        { "cut inside the knee", -3.0f, 2.0, -0.75 * 25.0 / 12.0 },
        { "cut above the knee", -12.0f, 6.0, -4.5 },
        { "boost limited by range", 3.0f, 10.0, 3.0 },
        { "below the knee", -3.0f, -4.0, 0.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.eq.params.band[0] = band(kBell, 1000.0f, -30.0f, c.rng);
        const int n = static_cast<int>(2.0 * kRate);
        const std::vector<float> in = sine(1000.0, -30.0 + c.overDb, n, kRate);
        const std::vector<float> out = rig.runMono(in);

        EXPECT_NEAR(rig.gain(0), c.expectedDb, 0.1);
        EXPECT_FLOAT_EQ(rig.eq.meter.load(), rig.gain(0));
        // At its centre the band-pass passes the sine whole, so the sine moves by the band gain.
        const int tail = static_cast<int>(0.5 * kRate);
        EXPECT_NEAR(toneDb(out, n - tail, tail, 1000.0, kRate) - toneDb(in, n - tail, tail, 1000.0, kRate),
                    c.expectedDb, 0.15);
    }
}

// A range of 0 changes nothing at any level, for every type and channel mode: the output is the input.
TEST(DynEq, RangeZeroLeavesTheSignalExactly)
{
    for (int type : { kBell, kLowShelf, kHighShelf })
        for (int ms : { kStereo, kMid, kSide })
        {
            SCOPED_TRACE(testing::Message() << "type " << type << " ms " << ms);
            Rig rig;
            rig.eq.params.band[1] = band(type, 800.0f, -60.0f, 0.0f, ms);
            std::vector<float> l = noise(20000, 0.9f, 1), r = noise(20000, 0.9f, 2);
            const std::vector<float> inL = l, inR = r;
            run(rig.eq, l, r);
            EXPECT_EQ(l, inL);
            EXPECT_EQ(r, inR);
            EXPECT_EQ(rig.gain(1), 0.0f);
        }
}

// Frequencies below 10 Hz work as 10 Hz, those above 0.45 x the rate as 0.45 x the rate.
TEST(DynEq, BandFrequencyIsClamped)
{
    struct Case
    {
        double rate;
        float f, equivalent;
        int type;
    } cases[] = {
        { 48000.0, 5.0f, 10.0f, kLowShelf },
        { 48000.0, 1.0f, 10.0f, kBell },
        { 44100.0, 20000.0f, 19845.0f, kHighShelf },
        { 48000.0, 23000.0f, 21600.0f, kBell },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.f << " Hz at " << c.rate);
        Rig a(c.rate), b(c.rate);
        a.eq.params.band[0] = band(c.type, c.f, -50.0f, -9.0f);
        b.eq.params.band[0] = band(c.type, c.equivalent, -50.0f, -9.0f);
        const std::vector<float> in = noise(24000, 0.8f, 3);
        const std::vector<float> outA = a.runMono(in), outB = b.runMono(in);
        double diff = 0.0, worked = 0.0;
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            diff = std::max(diff, std::abs(static_cast<double>(outA[i]) - outB[i]));
            worked = std::max(worked, std::abs(static_cast<double>(outA[i]) - in[i]));
        }
        EXPECT_LT(diff, 1e-6);
        EXPECT_GT(worked, 1e-3); // the band does act
    }
}

// The meter shows the band gain of largest magnitude with its sign; the lowest band wins a tie.
TEST(DynEq, MeterTakesTheStrongestBandFirstOnTies)
{
    const float freqs[4] = { 100.0f, 1000.0f, 4000.0f, 10000.0f };
    struct Case
    {
        float rng[4];
        float meter;
    } cases[] = {
        { { -2.0f, 3.0f, 0.0f, -3.0f }, 3.0f },
        { { 0.0f, -3.0f, 3.0f, 0.0f }, -3.0f },
        { { -1.0f, -6.0f, 5.0f, 6.0f }, -6.0f },
        { { 0.0f, 0.0f, 0.0f, 0.0f }, 0.0f },
    };
    const int n = static_cast<int>(2.0 * kRate);
    std::vector<float> in(static_cast<std::size_t>(n), 0.0f);
    for (float f : freqs)
        in = mix(in, sine(f, -20.0, n, kRate));

    for (const Case& c : cases)
    {
        Rig rig;
        for (int b = 0; b < 4; ++b)
            rig.eq.params.band[b] = band(kBell, freqs[b], -60.0f, c.rng[b]);
        rig.runMono(in);
        for (int b = 0; b < 4; ++b)
            EXPECT_FLOAT_EQ(rig.gain(b), c.rng[b]) << "band " << b;
        EXPECT_EQ(rig.eq.meter.load(), c.meter);
    }
}

// A Side band leaves mono material untouched and a Mid band material with L = -R, sample for sample;
// the same bands do work on the other kind of material.
TEST(DynEq, MidAndSideBandsLeaveTheOtherSignalAlone)
{
    for (int ms : { kMid, kSide })
    {
        SCOPED_TRACE(ms == kMid ? "mid" : "side");
        const std::vector<float> x = noise(24000, 0.8f, 4);
        std::vector<float> minusX(x);
        for (auto& v : minusX)
            v = -v;

        Rig untouched, worked;
        untouched.eq.params.band[2] = band(kBell, 2000.0f, -50.0f, -9.0f, ms);
        worked.eq.params.band[2] = untouched.eq.params.band[2];
        std::vector<float> l = x, r = ms == kSide ? x : minusX;
        run(untouched.eq, l, r);
        EXPECT_EQ(l, x);
        EXPECT_EQ(r, ms == kSide ? x : minusX);

        std::vector<float> l2 = x, r2 = ms == kSide ? minusX : x;
        run(worked.eq, l2, r2);
        EXPECT_LT(worked.gain(2), -1.0f);
    }
}

// A shelf listens through its own second-order filter: a low shelf hears a low sine and not a high one,
// a high shelf the other way round.
TEST(DynEq, ShelvesListenOnlyToTheirOwnSide)
{
    struct Case
    {
        int type;
        float f;
        double toneHz;
        bool acts;
    } cases[] = {
        { kLowShelf, 200.0f, 50.0, true },
        { kLowShelf, 200.0f, 5000.0, false },
        { kHighShelf, 5000.0f, 15000.0, true },
        { kHighShelf, 5000.0f, 200.0, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " tone " << c.toneHz);
        Rig rig;
        rig.eq.params.band[0] = band(c.type, c.f, -40.0f, -6.0f);
        const int n = static_cast<int>(kRate);
        const std::vector<float> in = sine(c.toneHz, -10.0, n, kRate);
        const std::vector<float> out = rig.runMono(in);
        if (c.acts)
        {
            EXPECT_NEAR(rig.gain(0), -6.0f, 0.05);
            EXPECT_LT(toneDb(out, n / 2, n / 2, c.toneHz, kRate), -10.0 - 4.0);
        }
        else
        {
            EXPECT_EQ(rig.gain(0), 0.0f);
            EXPECT_EQ(out, in);
        }
    }
}

// Switched off, a band fades back through its release, then goes idle and reads 0; switched on again it
// starts from zero gain.
TEST(DynEq, SwitchedOffBandReleasesThenGoesIdle)
{
    Rig rig;
    rig.eq.params.band[3] = band(kBell, 1000.0f, -40.0f, -3.0f);
    rig.eq.params.band[3].rel = 120.0f;
    rig.runMono(sine(1000.0, -10.0, static_cast<int>(kRate), kRate));
    ASSERT_NEAR(rig.gain(3), -3.0f, 0.01);

    rig.eq.params.band[3].on = false;
    rig.runMono(sine(1000.0, -10.0, static_cast<int>(0.12 * kRate), kRate));
    EXPECT_NEAR(rig.gain(3), -3.0 * std::exp(-1.0), 0.03); // one release time constant
    EXPECT_NEAR(rig.eq.meter.load(), rig.gain(3), 1e-6);

    const std::vector<float> loud = sine(1000.0, -10.0, static_cast<int>(1.5 * kRate), kRate);
    rig.runMono(loud);
    EXPECT_EQ(rig.gain(3), 0.0f);
    EXPECT_EQ(rig.eq.meter.load(), 0.0f);
    EXPECT_EQ(rig.runMono(loud), loud); // an idle band costs nothing and touches nothing

    rig.eq.params.band[3].on = true;
    rig.runMono(sine(1000.0, -10.0, 48, kRate));
    EXPECT_GT(rig.gain(3), -0.5f);
    EXPECT_LT(rig.gain(3), 0.0f);
}

// An empty call leaves the meter published; reset zeroes the band gains but keeps the meter.
TEST(DynEq, EmptyCallAndReset)
{
    Rig rig;
    rig.eq.params.band[0] = band(kBell, 1000.0f, -40.0f, -3.0f);
    rig.runMono(sine(1000.0, -10.0, static_cast<int>(kRate), kRate));
    const float settled = rig.gain(0);
    rig.eq.meter.store(99.0f);
    rig.eq.process(nullptr, nullptr, 0);
    EXPECT_EQ(rig.eq.meter.load(), settled);

    rig.eq.reset();
    EXPECT_EQ(rig.gain(0), 0.0f);
    EXPECT_EQ(rig.eq.meter.load(), settled);
}
