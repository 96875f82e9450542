#include "dsp/Clipper.h"
#include "tests/ModuleTestUtil.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

using namespace cv::test;
using cv::dsp::Clipper;

namespace
{
// The signal through a fresh oversampler up and down, untouched in between: a clipper that never clips.
Stereo throughOversampler(Stereo s, double sampleRate)
{
    const auto os = cv::dsp::makeOversampler(sampleRate, 512);
    for (int i = 0; i < s.size(); i += 512)
    {
        const int n = std::min(512, s.size() - i);
        cv::dsp::upsample(*os, s.left.data() + i, s.right.data() + i, n);
        cv::dsp::downsample(*os, s.left.data() + i, s.right.data() + i, n);
    }
    return s;
}

// A level held on both channels (negative on the right), reached by a smooth 256-sample rise so the oversampler
// rings nowhere: after the rise every oversampled sample sits at it.
Stereo constant(int n, double level)
{
    Stereo s(n);
    for (int i = 0; i < n; ++i)
    {
        const double rise = i < 256 ? 0.5 - 0.5 * std::cos(kTestPi * i / 256.0) : 1.0;
        s.left[static_cast<std::size_t>(i)] = static_cast<float>(level * rise);
        s.right[static_cast<std::size_t>(i)] = static_cast<float>(-level * rise);
    }
    return s;
}

void setUp(Clipper& c, float ceil, float soft, float drive, double sampleRate = 48000.0)
{
    c.params = { ceil, soft, drive };
    c.prepare(sampleRate, 512);
}
} // namespace

TEST(Clipper, LatencyIsTheOversamplersAndMatchesTheImpulse)
{
    for (double rate : kRates)
    {
        Clipper c;
        c.params = { 0.0f, 0.0f, 0.0f };
        const int expected = cv::dsp::oversamplerLatency(*cv::dsp::makeOversampler(rate, 512));
        EXPECT_EQ(measuredDelay(c, rate, 0.5), expected) << rate;
        EXPECT_EQ(c.latency(), expected);
        EXPECT_GT(expected, 0);
    }
}

TEST(Clipper, BelowTheCeilingOnlyTheOversamplerActs)
{
    Clipper c;
    setUp(c, 0.0f, 0.0f, 0.0f);
    Stereo s = sine(997.0, 48000.0, 9600, std::pow(10.0, -3.0 / 20.0));
    const Stereo expected = throughOversampler(s, 48000.0);
    run(c, s);
    for (std::size_t i = 0; i < s.left.size(); ++i)
        ASSERT_NEAR(s.left[i], expected.left[i], 1e-6) << i;
    EXPECT_EQ(c.clipCount, 0.0);
    EXPECT_EQ(c.meter.load(), 0.0f);
    EXPECT_TRUE(std::signbit(c.meter.load()));
}

// Settled output level and shave of a constant input, for the figures of the hard and soft curves.
TEST(Clipper, CeilingAndSoftnessFigures)
{
    struct Case
    {
        float ceil, soft, drive;
        double in, out, shaveDb;
    };
    const double softAtFull = 0.5 + 0.5 * std::tanh(1.0);
    const Case cases[] = {
        { -6.0f, 0.0f, 0.0f, 1.0, 0.501187, 6.0 },                         // flattened at the ceiling
        { 0.0f, 100.0f, 0.0f, 1.0, softAtFull, toDb(1.0 / softAtFull) },   // the knee from 0.5 up
        { 0.0f, 100.0f, 0.0f, 0.45, 0.45, 0.0 },                           // below the knee: untouched
        { -6.0f, 0.0f, 6.0f, 0.25, 0.25 * std::pow(10.0, 6.0 / 20.0), 0.0 }, // the drive alone, no makeup
    };
    for (const Case& k : cases)
    {
        Clipper c;
        setUp(c, k.ceil, k.soft, k.drive);
        Stereo s = constant(2048, k.in);
        run(c, s);
        // The oversampler's own gain at DC is within 0.002 dB of unity.
        EXPECT_NEAR(s.left.back(), k.out, 3e-4 * k.out) << k.ceil << " " << k.soft << " " << k.in;
        EXPECT_NEAR(s.right.back(), -k.out, 3e-4 * k.out);
        EXPECT_NEAR(c.meter.load(), -k.shaveDb, 2e-3);
        EXPECT_EQ(c.clipCount == 0.0, k.shaveDb == 0.0);
    }
}

// Every oversampled channel sample counts in sampleTotal (4x at 44.1/48 kHz, 2x above); once a level past the
// knee is held, every one counts in clipCount too; reset clears both.
TEST(Clipper, CountsFollowTheOversampledSamples)
{
    const std::pair<double, int> rates[] = { { 44100.0, 4 }, { 48000.0, 4 }, { 96000.0, 2 }, { 192000.0, 2 } };
    for (const auto& [rate, factor] : rates)
    {
        Clipper c;
        setUp(c, -6.0f, 0.0f, 0.0f, rate);
        Stereo s = constant(4800, 1.0);
        const auto half = [&](int from) {
            for (int i = from; i < from + 2400; i += 300)
                c.process(s.left.data() + i, s.right.data() + i, 300);
        };
        half(0);
        const double clippedBefore = c.clipCount, totalBefore = c.sampleTotal;
        EXPECT_LT(clippedBefore, totalBefore) << "the rise stays below the knee at first";
        half(2400);
        EXPECT_EQ(c.sampleTotal, 2.0 * factor * 4800) << rate;
        EXPECT_EQ(c.clipCount - clippedBefore, c.sampleTotal - totalBefore) << rate;
        c.reset();
        EXPECT_EQ(c.clipCount, 0.0);
        EXPECT_EQ(c.sampleTotal, 0.0);
    }
}

// One ring value per 480 input samples at 48 kHz whatever the call sizes, holding the cell's largest shave.
TEST(Clipper, RingGainsOneValuePer10Ms)
{
    Clipper c;
    setUp(c, -6.0f, 0.0f, 0.0f);
    Stereo s = constant(6000, 1.0);
    const int start = c.ring.pos.load();
    int done = 0;
    for (int chunk : { 100, 1, 512, 37, 480, 7, 2000 })
    {
        const int n = std::min(chunk, s.size() - done);
        c.process(s.left.data() + done, s.right.data() + done, n);
        done += n;
        EXPECT_EQ(c.ring.pos.load(), (start + done / 480) % cv::dsp::MeterRing::kSize) << done;
    }
    float values[cv::dsp::MeterRing::kSize];
    c.ring.read(values);
    EXPECT_NEAR(values[cv::dsp::MeterRing::kSize - 1], 6.0, 1e-3);

    float untouched[2] = { 0.9f, -0.9f };
    c.process(untouched, untouched + 1, 0);
    EXPECT_EQ(untouched[0], 0.9f);
    EXPECT_EQ(c.meter.load(), 0.0f);

    const int pos = c.ring.pos.load();
    c.reset();
    c.ring.read(values);
    EXPECT_EQ(c.ring.pos.load(), pos);
    EXPECT_EQ(*std::max_element(values, values + cv::dsp::MeterRing::kSize), 0.0f);
}
