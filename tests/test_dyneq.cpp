#include "dsp/Decibels.h"
#include "dsp/DynEq.h"
#include "tests/Signals.h"

#include <gtest/gtest.h>

using cv::dsp::dbToGain;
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

// A sine at a peak level in dBFS on both channels.
Stereo tone(double f, double peakDb, double seconds, double rate = kRate)
{
    return sine(f, rate, static_cast<int>(seconds * rate), dbToGain(peakDb));
}

// Peak level in dBFS of the f Hz component over the last `seconds` of x.
double tailDb(const std::vector<float>& x, double f, double seconds = 0.5)
{
    const int n = static_cast<int>(x.size());
    return toDb(amplitudeAt(x, n - static_cast<int>(seconds * kRate), n, f, kRate));
}

struct Rig
{
    DynEq eq;

    explicit Rig(double rate = kRate) { eq.prepare(rate, 512); }
    float gain(int b) const { return eq.bandGain[static_cast<std::size_t>(b)].load(); }
    Stereo processed(Stereo s)
    {
        run(eq, s);
        return s;
    }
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
        const Stereo in = tone(1000.0, -30.0 + c.overDb, 2.0);
        const Stereo out = rig.processed(in);

        EXPECT_NEAR(rig.gain(0), c.expectedDb, 0.1);
        EXPECT_FLOAT_EQ(rig.eq.meter.load(), rig.gain(0));
        // At its centre the band-pass passes the sine whole, so the sine moves by the band gain.
        EXPECT_NEAR(tailDb(out.left, 1000.0) - tailDb(in.left, 1000.0), c.expectedDb, 0.15);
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
            const Stereo in = noise(20000, 0.9f, 1);
            const Stereo out = rig.processed(in);
            EXPECT_EQ(out.left, in.left);
            EXPECT_EQ(out.right, in.right);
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
        const Stereo in = noise(24000, 0.8f, 3);
        const Stereo outA = a.processed(in), outB = b.processed(in);
        EXPECT_LT(maxDelayedError(outA.left, outB.left, 0), 1e-6);
        EXPECT_GT(maxDelayedError(outA.left, in.left, 0), 1e-3); // the band does act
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
    Stereo in = tone(freqs[0], -20.0, 2.0);
    for (int b = 1; b < 4; ++b)
        in = mix(in, tone(freqs[b], -20.0, 2.0));

    for (const Case& c : cases)
    {
        Rig rig;
        for (int b = 0; b < 4; ++b)
            rig.eq.params.band[b] = band(kBell, freqs[b], -60.0f, c.rng[b]);
        rig.processed(in);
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
        const Stereo untouchedIn = mono(noise(24000, 0.8f, 4), ms == kMid);
        const Stereo workedIn = mono(noise(24000, 0.8f, 4), ms == kSide);

        Rig untouched, worked;
        untouched.eq.params.band[2] = band(kBell, 2000.0f, -50.0f, -9.0f, ms);
        worked.eq.params.band[2] = untouched.eq.params.band[2];
        const Stereo out = untouched.processed(untouchedIn);
        EXPECT_EQ(out.left, untouchedIn.left);
        EXPECT_EQ(out.right, untouchedIn.right);

        worked.processed(workedIn);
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
        const Stereo in = tone(c.toneHz, -10.0, 1.0);
        const Stereo out = rig.processed(in);
        if (c.acts)
        {
            EXPECT_NEAR(rig.gain(0), -6.0f, 0.05);
            EXPECT_LT(tailDb(out.left, c.toneHz), -10.0 - 4.0);
        }
        else
        {
            EXPECT_EQ(rig.gain(0), 0.0f);
            EXPECT_EQ(out.left, in.left);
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
    rig.processed(tone(1000.0, -10.0, 1.0));
    ASSERT_NEAR(rig.gain(3), -3.0f, 0.01);

    rig.eq.params.band[3].on = false;
    rig.processed(tone(1000.0, -10.0, 0.12));
    EXPECT_NEAR(rig.gain(3), -3.0 * std::exp(-1.0), 0.03); // one release time constant
    EXPECT_NEAR(rig.eq.meter.load(), rig.gain(3), 1e-6);

    const Stereo loud = tone(1000.0, -10.0, 1.5);
    rig.processed(loud);
    EXPECT_EQ(rig.gain(3), 0.0f);
    EXPECT_EQ(rig.eq.meter.load(), 0.0f);
    EXPECT_EQ(rig.processed(loud).left, loud.left); // an idle band touches nothing

    rig.eq.params.band[3].on = true;
    rig.processed(tone(1000.0, -10.0, 0.001));
    EXPECT_GT(rig.gain(3), -0.5f);
    EXPECT_LT(rig.gain(3), 0.0f);
}

// An empty call leaves the audio alone and still publishes the meter; reset zeroes the band gains but
// keeps the meter.
TEST(DynEq, EmptyCallAndReset)
{
    Rig rig;
    rig.eq.params.band[0] = band(kBell, 1000.0f, -40.0f, -3.0f);
    rig.processed(tone(1000.0, -10.0, 1.0));
    const float settled = rig.gain(0);
    rig.eq.meter.store(99.0f);
    rig.eq.process(nullptr, nullptr, 0);
    EXPECT_EQ(rig.eq.meter.load(), settled);

    rig.eq.reset();
    EXPECT_EQ(rig.gain(0), 0.0f);
    EXPECT_EQ(rig.eq.meter.load(), settled);
}
