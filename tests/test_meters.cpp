#include "dsp/Meters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

using cv::dsp::Loudness;
using cv::dsp::TruePeak;

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct Segment
{
    double dbfs;    // sine peak level; below -200 means silence
    double seconds;
};

// A 1 kHz sine (same on both channels) whose level steps through the segments; phase runs on across steps.
std::vector<float> toneSequence(const std::vector<Segment>& segments, double rate, double hz = 1000.0)
{
    std::vector<float> out;
    std::size_t t = 0;
    for (const auto& s : segments)
    {
        const auto n = static_cast<std::size_t>(std::lround(s.seconds * rate));
        const double a = s.dbfs < -200.0 ? 0.0 : std::pow(10.0, s.dbfs / 20.0);
        for (std::size_t i = 0; i < n; ++i, ++t)
            out.push_back(static_cast<float>(a * std::sin(2.0 * kPi * hz * static_cast<double>(t) / rate)));
    }
    return out;
}

// Feeds the loudness meter in 512-sample chunks; calls watch after every chunk.
template <typename Watch>
void feed(Loudness& m, const std::vector<float>& left, const std::vector<float>& right, Watch&& watch)
{
    for (std::size_t i = 0; i < left.size(); i += 512)
    {
        const int n = static_cast<int>(std::min<std::size_t>(512, left.size() - i));
        m.process(left.data() + i, right.data() + i, n);
        watch();
    }
}

void feed(Loudness& m, const std::vector<float>& both)
{
    feed(m, both, both, [] {});
}

double dbtp(const TruePeak& p)
{
    return 20.0 * std::log10(std::max(static_cast<double>(p.hold.load()), 1e-12));
}

class LoudnessAtRate : public ::testing::TestWithParam<double>
{
protected:
    double rate() const { return GetParam(); }
    Loudness meter;
    void SetUp() override { meter.prepare(rate()); }
};
} // namespace

// ---- basic behaviour ------------------------------------------------------------------

TEST_P(LoudnessAtRate, SilenceReadsNothing)
{
    feed(meter, std::vector<float>(static_cast<std::size_t>(5 * rate()), 0.0f));
    EXPECT_EQ(meter.momentary.load(), -100.0f);
    EXPECT_EQ(meter.shortTerm.load(), -100.0f);
    EXPECT_EQ(meter.integrated(), -100.0);
    EXPECT_EQ(meter.range(), 0.0);
}

TEST_P(LoudnessAtRate, MomentaryAppearsAfterFourBlocksAndShortTermUsesFilledBlocks)
{
    const auto tone = toneSequence({ { -20.0, 1.0 } }, rate());
    const std::size_t at350 = static_cast<std::size_t>(0.35 * rate());
    const std::size_t at400 = static_cast<std::size_t>(std::lround(0.4 * rate()));
    meter.process(tone.data(), tone.data(), static_cast<int>(at350));
    EXPECT_EQ(meter.momentary.load(), -100.0f);
    EXPECT_EQ(meter.shortTerm.load(), -100.0f);
    meter.process(tone.data() + at350, tone.data() + at350, static_cast<int>(at400 - at350));
    EXPECT_NEAR(meter.momentary.load(), -20.0, 0.1);
    // Well before 3 s the short-term value is the mean of the blocks filled so far.
    EXPECT_NEAR(meter.shortTerm.load(), -20.0, 0.1);
}

TEST_P(LoudnessAtRate, OneChannelReadsThreeDecibelsLower)
{
    const auto tone = toneSequence({ { -20.0, 1.0 } }, rate());
    const std::vector<float> silence(tone.size(), 0.0f);
    feed(meter, tone, silence, [] {});
    EXPECT_NEAR(meter.momentary.load(), -23.01, 0.1);
}

// The K-weighting designed for any rate follows the published 48 kHz filters of the standard.
TEST_P(LoudnessAtRate, KWeightingMatchesThePublished48kFilters)
{
    const double shelfB[3] = { 1.53512485958697, -2.69169618940638, 1.19839281085285 };
    const double shelfA[2] = { -1.69065929318241, 0.73248077421585 };
    const double hpA[2] = { -1.99004745483398, 0.99007225036621 };
    const cv::dsp::Biquad s { shelfB[0], shelfB[1], shelfB[2], shelfA[0], shelfA[1] };
    const cv::dsp::Biquad h { 1.0, -2.0, 1.0, hpA[0], hpA[1] };
    for (double hz : { 60.0, 200.0, 1000.0, 3000.0, 8000.0 })
    {
        SCOPED_TRACE(hz);
        meter.prepare(rate());
        feed(meter, toneSequence({ { -20.0, 0.6 } }, rate(), hz));
        const double w = 2.0 * kPi * hz / 48000.0;
        const double expected = -0.691 + 10.0 * std::log10(0.01 * s.powerAt(w) * h.powerAt(w));
        EXPECT_NEAR(meter.momentary.load(), expected, 0.05);
    }
}

TEST_P(LoudnessAtRate, HistogramLimits)
{
    // -75 LUFS is below the absolute gate: nothing counted.
    feed(meter, toneSequence({ { -75.0, 4.0 } }, rate()));
    EXPECT_NEAR(meter.momentary.load(), -75.0, 0.1);
    for (int i = 0; i < Loudness::kBins; ++i)
        ASSERT_EQ(meter.histM[static_cast<std::size_t>(i)].load() + meter.histS[static_cast<std::size_t>(i)].load(), 0u);
    EXPECT_EQ(meter.integrated(), -100.0);

    // +12 LUFS lands in the top bin of both histograms.
    meter.prepare(rate());
    feed(meter, toneSequence({ { 12.0, 4.0 } }, rate()));
    EXPECT_GT(meter.histM[Loudness::kBins - 1].load(), 0u);
    EXPECT_GT(meter.histS[Loudness::kBins - 1].load(), 0u);
}

TEST_P(LoudnessAtRate, ClearingHistogramsRestartsIntegrationOnly)
{
    feed(meter, toneSequence({ { -30.0, 10.0 } }, rate()));
    meter.clearHistograms();
    EXPECT_EQ(meter.integrated(), -100.0);
    EXPECT_NEAR(meter.momentary.load(), -30.0, 0.1); // readings are not disturbed
    feed(meter, toneSequence({ { -20.0, 10.0 } }, rate()));
    // Blocks that straddle the step still pass the -10 LU relative gate, hence the wider tolerance.
    EXPECT_NEAR(meter.integrated(), -20.0, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Rates, LoudnessAtRate, ::testing::Values(48000.0, 44100.0, 96000.0));

TEST(Loudness, RangeNeedsTenShortTermValues)
{
    Loudness m;
    m.prepare(48000.0);
    m.histS[500].store(5); // -29.95 LUFS
    m.histS[600].store(4); // -19.95 LUFS
    EXPECT_EQ(m.range(), 0.0);
    m.histS[600].store(5);
    EXPECT_NEAR(m.range(), 10.0, 1e-9);
}

TEST(Loudness, ClearWhileProcessingFromAnotherThread)
{
    Loudness m;
    m.prepare(48000.0);
    const auto tone = toneSequence({ { -20.0, 20.0 } }, 48000.0);
    std::atomic<bool> done { false };
    std::thread reader([&] {
        while (! done.load())
        {
            m.clearHistograms();
            const double i = m.integrated();
            EXPECT_TRUE(i == -100.0 || std::abs(i + 20.0) < 0.2);
        }
    });
    feed(m, tone);
    done.store(true);
    reader.join();
    m.clearHistograms();
    feed(m, toneSequence({ { -20.0, 2.0 } }, 48000.0));
    EXPECT_NEAR(m.integrated(), -20.0, 0.1);
}

// ---- EBU Tech 3341 (loudness) cases that a stereo meter can run -----------------------

namespace
{
struct IntegratedCase
{
    const char* name;
    std::vector<Segment> segments;
    double expected;
};
} // namespace

TEST_P(LoudnessAtRate, Tech3341IntegratedCases)
{
    const std::vector<IntegratedCase> cases {
        { "case 1", { { -23.0, 20.0 } }, -23.0 },
        { "case 2", { { -33.0, 20.0 } }, -33.0 },
        { "case 3", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0 },
        { "case 4", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } }, -23.0 },
        { "case 5", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        meter.prepare(rate());
        feed(meter, toneSequence(c.segments, rate()));
        EXPECT_NEAR(meter.integrated(), c.expected, 0.1);
    }
}

TEST_P(LoudnessAtRate, Tech3341SteadyToneMomentaryAndShortTerm)
{
    for (double level : { -23.0, -33.0 }) // cases 1 and 2
    {
        meter.prepare(rate());
        const auto tone = toneSequence({ { level, 20.0 } }, rate());
        std::size_t fed = 0;
        feed(meter, tone, tone, [&] {
            fed += 512;
            if (fed > static_cast<std::size_t>(0.5 * rate()))
            {
                ASSERT_NEAR(meter.momentary.load(), level, 0.1);
            }
            if (fed > static_cast<std::size_t>(3.1 * rate()))
            {
                ASSERT_NEAR(meter.shortTerm.load(), level, 0.1);
            }
        });
    }
}

// Case 9: -20 dBFS for 1.34 s and -30 dBFS for 1.66 s, five times: every 3 s window reads -23.
TEST_P(LoudnessAtRate, Tech3341Case9ShortTermOfAlternatingTone)
{
    std::vector<Segment> s;
    for (int i = 0; i < 5; ++i)
        s.insert(s.end(), { { -20.0, 1.34 }, { -30.0, 1.66 } });
    const auto tone = toneSequence(s, rate());
    std::size_t fed = 0;
    feed(meter, tone, tone, [&] {
        fed += 512;
        if (fed > static_cast<std::size_t>(3.2 * rate()))
        {
            ASSERT_NEAR(meter.shortTerm.load(), -23.0, 0.1);
        }
    });
}

// Case 12: -20 dBFS for 0.18 s and -30 dBFS for 0.22 s, repeated: every 400 ms window reads -23.
TEST_P(LoudnessAtRate, Tech3341Case12MomentaryOfAlternatingTone)
{
    std::vector<Segment> s;
    for (int i = 0; i < 25; ++i)
        s.insert(s.end(), { { -20.0, 0.18 }, { -30.0, 0.22 } });
    const auto tone = toneSequence(s, rate());
    std::size_t fed = 0;
    feed(meter, tone, tone, [&] {
        fed += 512;
        if (fed > static_cast<std::size_t>(0.5 * rate()))
        {
            ASSERT_NEAR(meter.momentary.load(), -23.0, 0.1);
        }
    });
}

namespace
{
// Largest momentary and short-term readings over a -23 LUFS burst of the given length after some silence.
std::pair<double, double> burstMaxima(double rate, double silence, double burst)
{
    Loudness m;
    m.prepare(rate);
    const auto tone = toneSequence({ { -300.0, silence }, { -23.0, burst }, { -300.0, 4.0 } }, rate);
    double maxM = -100.0, maxS = -100.0;
    for (std::size_t i = 0; i < tone.size(); ++i) // sample by sample: every block end is seen
    {
        m.process(tone.data() + i, tone.data() + i, 1);
        maxM = std::max(maxM, static_cast<double>(m.momentary.load()));
        maxS = std::max(maxS, static_cast<double>(m.shortTerm.load()));
    }
    return { maxM, maxS };
}
} // namespace

// Cases 10 and 13: bursts of 3 s (short-term) and 0.4 s (momentary) after silences of various lengths,
// whose maximum must read -23. The meter updates both values once per 100 ms block, so a window can only
// start on a block boundary: a 3 s burst off the grid loses at most 0.05 s (0.07 LU, inside the tolerance),
// but a 0.4 s burst loses up to 0.05 s of 0.4 s (0.58 LU). Case 13 therefore passes only for bursts that
// start on a block boundary; off the grid the shortfall stays within that bound.
TEST_P(LoudnessAtRate, Tech3341Cases10And13BurstMaxima)
{
    for (double silence : { 1.0, 1.03, 1.05, 1.08, 1.37 })
    {
        SCOPED_TRACE(silence);
        const double shortTermMax = burstMaxima(rate(), silence, 3.0).second;
        EXPECT_NEAR(shortTermMax, -23.0, 0.1);
        const double offGrid = std::abs(silence * 10.0 - std::round(silence * 10.0)) / 10.0; // s
        const double momentaryMax = burstMaxima(rate(), silence, 0.4).first;
        if (offGrid < 1e-9)
        {
            EXPECT_NEAR(momentaryMax, -23.0, 0.1);
        }
        else
        {
            EXPECT_LE(momentaryMax, -23.0 + 0.1);
            EXPECT_GE(momentaryMax, -23.0 + 10.0 * std::log10((0.4 - offGrid) / 0.4) - 0.1);
        }
    }
}

// ---- EBU Tech 3342 (loudness range) cases that a stereo meter can run -------------------

TEST_P(LoudnessAtRate, Tech3342RangeCases)
{
    const std::vector<IntegratedCase> cases {
        { "case 1", { { -20.0, 20.0 }, { -30.0, 20.0 } }, 10.0 },
        { "case 2", { { -20.0, 20.0 }, { -15.0, 20.0 } }, 5.0 },
        { "case 3", { { -40.0, 20.0 }, { -20.0, 20.0 } }, 20.0 },
        { "case 4", { { -50.0, 20.0 }, { -35.0, 20.0 }, { -20.0, 20.0 }, { -35.0, 20.0 }, { -50.0, 20.0 } }, 15.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        meter.prepare(rate());
        feed(meter, toneSequence(c.segments, rate()));
        EXPECT_NEAR(meter.range(), c.expected, 1.0);
    }
}

// ---- true peak ------------------------------------------------------------------------

TEST(TruePeak, EveryPhaseHasUnitDcGainAndDcReadsExactly)
{
    TruePeak p;
    for (int phase = 0; phase < TruePeak::kPhases; ++phase)
    {
        double sum = 0.0;
        for (int j = 0; j < TruePeak::kTaps; ++j)
            sum += p.tap(phase, j);
        EXPECT_NEAR(sum, 1.0, 1e-15);
    }
    // The step from the zeroed history into the DC rings (about 0.57); once the 16-sample history holds
    // only DC every phase reads it exactly.
    const std::vector<float> dc(256, 0.5f);
    p.process(dc.data(), dc.data(), TruePeak::kTaps);
    EXPECT_GT(p.hold.load(), 0.5f);
    p.hold.store(0.0f);
    p.process(dc.data(), dc.data(), 256);
    EXPECT_EQ(p.hold.load(), 0.5f);
}

TEST(TruePeak, ImpulseMeetsTapZeroFirst)
{
    TruePeak p;
    const float one = 1.0f, zero = 0.0f;
    p.process(&one, &zero, 1);
    double first = 0.0;
    for (int phase = 0; phase < TruePeak::kPhases; ++phase)
        first = std::max(first, std::abs(p.tap(phase, 0)));
    EXPECT_FLOAT_EQ(p.hold.load(), static_cast<float>(first));
}

TEST(TruePeak, HoldResetStaysZeroOnSilence)
{
    TruePeak p;
    const auto tone = toneSequence({ { -6.0, 0.1 } }, 48000.0);
    p.process(tone.data(), tone.data(), static_cast<int>(tone.size()));
    EXPECT_GT(p.hold.load(), 0.4f);
    p.hold.store(0.0f);
    const std::vector<float> silence(512, 0.0f);
    // The history still rings out the tone for 16 samples; after that only silence is seen.
    p.process(silence.data(), silence.data(), 16);
    p.hold.store(0.0f);
    p.process(silence.data(), silence.data(), 512);
    EXPECT_EQ(p.hold.load(), 0.0f);
}

namespace
{
// A sine at a quarter of the rate with peak level dbfs and a start phase in degrees, faded in and out
// over 50 ms with raised cosines so that the fades add no overshoot.
std::vector<float> quarterRateTone(double rate, double dbfs, double phaseDeg, double seconds = 1.0)
{
    const auto n = static_cast<std::size_t>(seconds * rate);
    const auto fade = static_cast<std::size_t>(0.05 * rate);
    const double a = std::pow(10.0, dbfs / 20.0), ph = phaseDeg * kPi / 180.0;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t edge = std::min(i, n - 1 - i);
        const double g = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(kPi * static_cast<double>(edge) / fade);
        out[i] = static_cast<float>(g * a * std::sin(0.5 * kPi * static_cast<double>(i) + ph));
    }
    return out;
}
} // namespace

// Tech 3341 cases 15 to 19: quarter-rate tones whose true peak is -6 dBTP at four phases and +3 dBTP at 45
// degrees; tolerance +0.2 / -0.4 dB. The meter does not depend on the rate; the fades follow it.
TEST(TruePeak, Tech3341QuarterRateToneCases)
{
    struct Case
    {
        const char* name;
        double dbtp, phase;
    };
    const Case cases[] { { "case 15", -6.0, 0.0 },
                         { "case 16", -6.0, 45.0 },
                         { "case 17", -6.0, 60.0 },
                         { "case 18", -6.0, 67.5 },
                         { "case 19", 3.0, 45.0 } };
    for (double rate : { 48000.0, 44100.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            TruePeak p;
            const auto tone = quarterRateTone(rate, c.dbtp, c.phase);
            for (std::size_t i = 0; i < tone.size(); i += 480)
                p.process(tone.data() + i, tone.data() + i, static_cast<int>(std::min<std::size_t>(480, tone.size() - i)));
            EXPECT_LE(dbtp(p), c.dbtp + 0.2);
            EXPECT_GE(dbtp(p), c.dbtp - 0.4);
        }
}

TEST(TruePeak, InterSamplePeakReadsAboveSamplePeak)
{
    // Full-scale quarter-rate sine sampled halfway between its peaks: samples at 0.707, true peak 1.
    const auto tone = quarterRateTone(48000.0, 0.0, 45.0);
    TruePeak p;
    p.process(tone.data(), tone.data(), static_cast<int>(tone.size()));
    const float samplePeak = *std::max_element(tone.begin(), tone.end());
    EXPECT_LT(samplePeak, 0.71f);
    EXPECT_GT(p.hold.load(), samplePeak);
    EXPECT_NEAR(dbtp(p), 0.0, 0.4);
}

TEST(TruePeak, ChannelsAreIndependentAndHoldOnlyRises)
{
    TruePeak p;
    const auto loud = quarterRateTone(48000.0, -6.0, 45.0, 0.2);
    const auto quiet = quarterRateTone(48000.0, -20.0, 45.0, 0.2);
    const std::vector<float> silence(loud.size(), 0.0f);
    p.process(silence.data(), loud.data(), static_cast<int>(loud.size()));
    EXPECT_NEAR(dbtp(p), -6.0, 0.4);
    p.process(quiet.data(), quiet.data(), static_cast<int>(quiet.size()));
    EXPECT_NEAR(dbtp(p), -6.0, 0.4);
}

namespace
{
// The meter one sample at a time as its plain definition reads: per channel the four phase sums over the 16
// newest samples, tap 15 - t on the sample t places from the oldest, added from the oldest to the newest.
struct PlainTruePeak
{
    explicit PlainTruePeak(const TruePeak& m)
    {
        for (int phase = 0; phase < TruePeak::kPhases; ++phase)
            for (int j = 0; j < TruePeak::kTaps; ++j)
                taps[j][phase] = m.tap(phase, j);
    }
    double process(const float* left, const float* right, int n)
    {
        double peak = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const float x[2] = { left[i], right[i] };
            for (int ch = 0; ch < 2; ++ch)
            {
                std::copy(history[ch] + 1, history[ch] + TruePeak::kTaps, history[ch]);
                history[ch][TruePeak::kTaps - 1] = x[ch];
                for (int phase = 0; phase < TruePeak::kPhases; ++phase)
                {
                    double acc = 0.0;
                    for (int t = 0; t < TruePeak::kTaps; ++t)
                        acc += taps[TruePeak::kTaps - 1 - t][phase] * history[ch][t];
                    peak = std::max(peak, std::abs(acc));
                }
            }
        }
        return peak;
    }
    double taps[TruePeak::kTaps][TruePeak::kPhases] {};
    double history[2][TruePeak::kTaps] {};
};
} // namespace

// Every call's reading is bit-identical to the plain per-sample sums, whatever the call lengths (short calls,
// calls that are no multiple of the meter's inner steps, long ones), and a NaN or infinity in the input is
// handled as the plain sums handle it.
TEST(TruePeak, ReadingsAreBitIdenticalToThePlainSums)
{
    std::vector<float> left, right;
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(state >> 8) / 8388608.0 - 1.0);
    };
    for (int i = 0; i < 20000; ++i)
    {
        left.push_back(next() * 0.9f);
        right.push_back(i % 97 < 10 ? 0.0f : next() * 0.3f);
    }
    left[9001] = std::numeric_limits<float>::quiet_NaN();
    right[15002] = std::numeric_limits<float>::infinity();

    TruePeak meter;
    PlainTruePeak plain(meter);
    const int lengths[] { 1, 3, 4, 5, 15, 16, 17, 63, 64, 65, 127, 512, 1000, 0, 2, 7, 4096 };
    std::size_t pos = 0, call = 0;
    while (pos < left.size())
    {
        const int n = static_cast<int>(std::min(static_cast<std::size_t>(lengths[call++ % std::size(lengths)]), left.size() - pos));
        meter.hold.store(0.0f);
        meter.process(left.data() + pos, right.data() + pos, n);
        const float expected = static_cast<float>(plain.process(left.data() + pos, right.data() + pos, n));
        ASSERT_EQ(meter.hold.load(), expected) << "call " << call << " at sample " << pos;
        pos += static_cast<std::size_t>(n);
    }
}

// The meter's readings equal those of the plain per-channel K-weighting (two scalar sections per channel,
// the sum of squares per sample) to the last bit.
TEST_P(LoudnessAtRate, ReadingsEqualThePlainPerChannelFilters)
{
    const double fs = rate();
    cv::dsp::Biquad shelf, highPass;
    {
        const double K = std::tan(kPi * 1681.974450955533 / fs);
        const double Q = 0.7071752369554196, Vh = 1.5848647011308556, Vb = 1.2587209302325617;
        const double d = 1.0 + K / Q + K * K;
        shelf = { (Vh + Vb * K / Q + K * K) / d, 2.0 * (K * K - Vh) / d, (Vh - Vb * K / Q + K * K) / d,
                  2.0 * (K * K - 1.0) / d, (1.0 - K / Q + K * K) / d };
    }
    {
        const double K = std::tan(kPi * 38.13547087602444 / fs);
        const double Q = 0.5003270373238773;
        const double d = 1.0 + K / Q + K * K;
        highPass = { 1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / d, (1.0 - K / Q + K * K) / d };
    }
    cv::dsp::BiquadState states[2][2];
    const int blockLength = static_cast<int>(std::lround(0.1 * fs));
    double blockSum = 0.0;
    int blockCount = 0;
    std::vector<double> blocks;

    std::uint32_t seed = 5;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
    };
    const int n = static_cast<int>(2.5 * fs);
    std::vector<float> left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        left[static_cast<std::size_t>(i)] = 0.5f * noise();
        right[static_cast<std::size_t>(i)] = 0.1f * noise() + 0.3f * std::sin(0.01f * static_cast<float>(i));
    }
    for (int start = 0; start < n; start += 333)
    {
        const int m = std::min(333, n - start);
        meter.process(left.data() + start, right.data() + start, m);
        for (int i = start; i < start + m; ++i)
        {
            const float x[2] = { left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)] };
            double z[2];
            for (int ch = 0; ch < 2; ++ch)
                z[ch] = highPass.process(shelf.process(x[ch], states[ch][0]), states[ch][1]);
            blockSum += z[0] * z[0] + z[1] * z[1];
            if (++blockCount == blockLength)
            {
                blocks.push_back(blockSum / blockLength);
                blockSum = 0.0;
                blockCount = 0;
            }
        }
        if (blocks.size() < 4)
            continue;
        const std::size_t b = blocks.size();
        const double newest4 = (blocks[b - 1] + blocks[b - 2] + blocks[b - 3] + blocks[b - 4]) / 4.0;
        ASSERT_EQ(meter.momentary.load(), static_cast<float>(-0.691 + 10.0 * std::log10(newest4))) << start;
    }
}
