#include "dsp/Multiband.h"
#include "tests/ModuleTestUtil.h"

#include <gtest/gtest.h>

#include <random>

using namespace cv::test;
using cv::dsp::Multiband;

namespace
{
// Every band at ratio 1 with no makeup: the module only splits and sums.
void neutral(cv::MbP& p)
{
    for (cv::MbBand* b : { &p.lo, &p.mi, &p.hi })
    {
        b->rat = 1.0f;
        b->g = 0.0f;
    }
}

Stereo noise(int n, double amp, unsigned seed)
{
    Stereo s(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amp, amp);
    for (int i = 0; i < n; ++i)
    {
        s.left[static_cast<std::size_t>(i)] = static_cast<float>(dist(rng));
        s.right[static_cast<std::size_t>(i)] = static_cast<float>(dist(rng));
    }
    return s;
}

// Steady amplitude of an f Hz sine of amplitude amp after half a second through the module.
double steadyGainDb(Multiband& m, double f, double amp, double sampleRate = 48000.0)
{
    Stereo s = sine(f, sampleRate, static_cast<int>(sampleRate), amp);
    run(m, s);
    const int from = s.size() / 2;
    return toDb(amplitudeAt(s.left, from, s.size(), f, sampleRate) / amp);
}
} // namespace

TEST(Multiband, RatioOneIsAFlatAllPassWithMeterZero)
{
    Multiband m;
    neutral(m.params);
    m.prepare(48000.0, 512);
    Stereo h = impulse(48000, 1.0);
    run(m, h);
    for (double f : { 20.0, 60.0, 120.0, 400.0, 1000.0, 3000.0, 5000.0, 10000.0, 20000.0 })
        EXPECT_NEAR(responseDb(h.left, f, 48000.0), 0.0, 0.001) << f << " Hz";
    EXPECT_EQ(m.meter.load(), 0.0f);
    for (int b = 0; b < Multiband::kBands; ++b)
        EXPECT_EQ(m.grPeak[static_cast<std::size_t>(b)].load(), 0.0f);
}

// The neutral module is exactly the shared three-band split summed, with no delay.
TEST(Multiband, LatencyIsZeroAndMatchesTheImpulse)
{
    for (double rate : kRates)
    {
        Multiband m;
        neutral(m.params);
        cv::dsp::Svf x1, x2;
        x1.design(m.params.x1, rate);
        x2.design(m.params.x2, rate);
        cv::dsp::ThreeBandSplit split;
        std::vector<float> allPass(static_cast<std::size_t>(rate * 0.05));
        for (std::size_t i = 0; i < allPass.size(); ++i)
        {
            const cv::dsp::ThreeBands b = split.process(x1, x2, i == 0 ? 1.0 : 0.0);
            allPass[i] = static_cast<float>(b.low + b.mid + b.high);
        }
        EXPECT_EQ(measuredDelay(m, rate, 1.0, allPass), 0) << rate;
        EXPECT_EQ(m.latency(), 0);
    }
}

// The lower crossover is held an octave below the upper one. With the low band 12 dB down and nothing else,
// the response at the working lower crossover is (1 + 10^(-12/20)) / 2, the Linkwitz-Riley halves being in phase.
TEST(Multiband, LowerCrossoverStaysAnOctaveBelowTheUpper)
{
    struct Case
    {
        float x1, x2;
        double working;
    };
    const Case cases[] = { { 500.0f, 1000.0f, 500.0 }, { 600.0f, 1000.0f, 500.0 },
                           { 300.0f, 1000.0f, 300.0 }, { 120.0f, 5000.0f, 120.0 } };
    const double expected = toDb((1.0 + std::pow(10.0, -12.0 / 20.0)) / 2.0);
    for (const Case& c : cases)
    {
        Multiband m;
        neutral(m.params);
        m.params.x1 = c.x1;
        m.params.x2 = c.x2;
        m.params.lo.g = -12.0f;
        m.prepare(48000.0, 512);
        EXPECT_NEAR(steadyGainDb(m, c.working, 0.5), expected, 0.01) << c.x1 << " / " << c.x2;
    }
}

TEST(Multiband, StaticReductionAndMakeup)
{
    // 0 dBFS in the mid band, threshold -20 dB, ratio 4: 20 dB over, 15 dB of reduction; makeup adds on top.
    for (float makeup : { 0.0f, 6.0f })
    {
        Multiband m;
        m.params.mi = { -20.0f, 4.0f, 10.0f, 150.0f, makeup };
        m.prepare(48000.0, 512);
        EXPECT_NEAR(steadyGainDb(m, 1000.0, 1.0), -15.0 + makeup, 0.2) << makeup;
        EXPECT_NEAR(m.grPeak[1].load(), 15.0, 0.2);
        EXPECT_NEAR(m.meter.load(), -15.0, 0.2);
        EXPECT_NEAR(m.bandLevel[1].load(), 0.0, 0.1);
    }
}

TEST(Multiband, SignalOnlyInTheHighBandLeavesLowAndMidUntouched)
{
    Multiband m;
    m.params.lo.rat = m.params.mi.rat = m.params.hi.rat = 4.0f;
    m.prepare(48000.0, 512);
    Stereo s = sine(15000.0, 48000.0, 24000, 1.0);
    run(m, s);
    EXPECT_EQ(m.grPeak[0].load(), 0.0f);
    EXPECT_EQ(m.grPeak[1].load(), 0.0f);
    EXPECT_GT(m.grPeak[2].load(), 10.0f);
}

// At 48 kHz a period is 1440 samples: with 512-sample calls the meters move on calls 3, 6, 9, ...
TEST(Multiband, MetersMoveOnlyWhenAPeriodCompletes)
{
    Multiband m;
    m.params.mi = { -40.0f, 8.0f, 0.5f, 1000.0f, 0.0f };
    m.prepare(48000.0, 512);
    float last = m.grPeak[1].load();
    float lastLevel = m.bandLevel[1].load();
    for (int call = 1; call <= 12; ++call)
    {
        // A rising 1 kHz tone, so every period's peak differs from the last.
        const double amp = 0.05 * call;
        Stereo s = sine(1000.0, 48000.0, 512, amp);
        m.process(s.left.data(), s.right.data(), 0); // an empty call moves nothing
        m.process(s.left.data(), s.right.data(), 512);
        const bool periodEnd = call % 3 == 0;
        EXPECT_EQ(m.grPeak[1].load() != last, periodEnd) << "call " << call;
        EXPECT_EQ(m.bandLevel[1].load() != lastLevel, periodEnd) << "call " << call;
        if (periodEnd)
        {
            EXPECT_EQ(m.meter.load(), -m.grPeak[1].load());
        }
        last = m.grPeak[1].load();
        lastLevel = m.bandLevel[1].load();
    }
}

TEST(Multiband, SlowAverageMovesOnePercentPerPeriod)
{
    Multiband m;
    m.params.mi = { -20.0f, 4.0f, 10.0f, 150.0f, 0.0f };
    m.prepare(48000.0, 1440);
    Stereo s = sine(1000.0, 48000.0, 48000, 1.0);
    float before = 0.0f;
    for (int i = 0; i + 1440 <= s.size(); i += 1440)
    {
        before = m.grAvg[1].load();
        m.process(s.left.data() + i, s.right.data() + i, 1440);
    }
    // Settled at 15 dB, each period moves the average 1 % of the remaining way.
    EXPECT_NEAR(m.grAvg[1].load() - before, 0.01 * (15.0 - before), 0.01);
    EXPECT_GT(m.grAvg[1].load(), 0.0f);
}

TEST(Multiband, ResetKeepsTheRunningSums)
{
    Multiband m;
    m.params.lo.rat = m.params.mi.rat = m.params.hi.rat = 4.0f;
    m.prepare(48000.0, 512);
    EXPECT_EQ(m.grCount, 0);
    const Stereo input = noise(24000, 0.8, 5);

    Stereo first = input;
    run(m, first);
    const auto sums = m.grSum;
    const auto count = m.grCount;
    const float peak = m.grPeak[1].load(), meter = m.meter.load();
    EXPECT_EQ(count, 24000);
    for (double sum : sums)
        EXPECT_GT(sum, 0.0);

    m.reset();
    EXPECT_EQ(m.grAvg[1].load(), 0.0f);
    EXPECT_EQ(m.grPeak[1].load(), peak);
    EXPECT_EQ(m.meter.load(), meter);

    Stereo second = input;
    run(m, second);
    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(m.grCount, 2 * count);
    for (std::size_t b = 0; b < sums.size(); ++b)
        EXPECT_NEAR(m.grSum[b], 2.0 * sums[b], 1e-9 * sums[b]);
}
