#include "dsp/Resonance.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using cv::dsp::Resonance;
using namespace cv::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMidSide = 1;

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
    std::vector<float> runMono(std::vector<float> x) { return cv::test::runMono(rs, std::move(x)); }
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
        rig.runMono(sine(1000.0, -6.0, 5000, rate));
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
            const std::vector<float> inL = mix(noise(30000, 0.5f, 5), sine(3000.0, -6.0, 30000, rate));
            const std::vector<float> inR = noise(30000, 0.5f, 6);
            std::vector<float> l = inL, r = inR, dl = inL, dr = inR;
            run(plain.rs, l, r, 333);
            run(delta.rs, dl, dr, 512);

            const int n = plain.rs.latency();
            EXPECT_LT(maxDelayedError(l, inL, n), 1e-5);
            EXPECT_LT(maxDelayedError(r, inR, n), 1e-5);
            for (std::size_t i = 0; i < dl.size(); ++i)
            {
                ASSERT_LT(std::abs(dl[i]), 1e-5f);
                ASSERT_LT(std::abs(dr[i]), 1e-5f);
            }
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
        const std::vector<float> in = c.toneHz > 0.0 ? sine(c.toneHz, -12.0, total, kRate) : noise(total, 0.5f, 7);
        const std::vector<float> out = rig.runMono(in);
        const int n = rig.rs.latency(), from = total - tail;
        const double cut = c.toneHz > 0.0
                               ? toneDb(in, from - n, tail, c.toneHz, kRate) - toneDb(out, from, tail, c.toneHz, kRate)
                               : rmsDb(in, from - n, tail) - rmsDb(out, from, tail);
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
    const std::vector<float> mid = noise(total, 0.3f, 8);
    const std::vector<float> side = sine(5000.0, -10.0, total, kRate);

    // Runs mid +- side (or the mid alone); returns the output's mid and side.
    auto runMidSide = [&](int ms, bool withSide) {
        Rig rig;
        rig.rs.params.depth = 12.0f;
        rig.rs.params.ms = ms;
        std::vector<float> l(mid), r(mid);
        if (withSide)
            for (std::size_t i = 0; i < l.size(); ++i)
            {
                l[i] += side[i];
                r[i] -= side[i];
            }
        run(rig.rs, l, r);
        std::vector<float> m(l.size()), s(l.size());
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            m[i] = 0.5f * (l[i] + r[i]);
            s[i] = 0.5f * (l[i] - r[i]);
        }
        return std::pair { m, s };
    };

    const int n = 1024, tail = static_cast<int>(0.5 * kRate), from = total - tail;
    const auto [midAlone, silentSide] = runMidSide(kMidSide, false);
    const auto [midMs, sideMs] = runMidSide(kMidSide, true);
    const auto [midLinked, sideLinked] = runMidSide(0, true);

    EXPECT_LT(maxDelayedError(midMs, midAlone, 0), 1e-5);
    EXPECT_GT(toneDb(side, from - n, tail, 5000.0, kRate) - toneDb(sideMs, from, tail, 5000.0, kRate), 3.0);
    EXPECT_LT(toneDb(sideLinked, from, tail, 5000.0, kRate), toneDb(side, from - n, tail, 5000.0, kRate) - 3.0);
    EXPECT_GT(maxDelayedError(midLinked, midAlone, 0), 1e-3);
}

// DELTA outputs exactly what is removed: DELTA plus the normal output is the delayed input.
TEST(Resonance, DeltaIsWhatIsRemoved)
{
    const int total = static_cast<int>(kRate);
    const std::vector<float> inL = mix(noise(total, 0.2f, 9), sine(2500.0, -8.0, total, kRate));
    const std::vector<float> inR = mix(noise(total, 0.2f, 10), sine(6000.0, -8.0, total, kRate));
    Rig plain, delta;
    for (Rig* rig : { &plain, &delta })
        rig->rs.params.depth = 10.0f;
    delta.rs.delta = true;
    std::vector<float> l = inL, r = inR, dl = inL, dr = inR;
    run(plain.rs, l, r);
    run(delta.rs, dl, dr, 100);

    const std::vector<float> sumL = mix(l, dl), sumR = mix(r, dr);
    EXPECT_LT(maxDelayedError(sumL, inL, 1024), 1e-5);
    EXPECT_LT(maxDelayedError(sumR, inR, 1024), 1e-5);
    EXPECT_GT(toneDb(dl, total / 2, total / 2, 2500.0, kRate), -20.0); // the resonance is in it
    EXPECT_GT(toneDb(dr, total / 2, total / 2, 6000.0, kRate), -20.0);
}

// Reductions and the meter show each frame's work: they move with the resonance and fall back to 0
// once it stops.
TEST(Resonance, ReductionsFollowTheResonanceFrameByFrame)
{
    Rig rig;
    rig.rs.params.depth = 12.0f;
    const int second = static_cast<int>(kRate);
    rig.runMono(sine(2000.0, -10.0, second, kRate));
    EXPECT_GT(rig.reduction(bandOf(2000.0)), 1.5f);
    EXPECT_EQ(rig.reduction(bandOf(6000.0)), 0.0f);

    rig.runMono(sine(6000.0, -10.0, second, kRate));
    EXPECT_LT(rig.reduction(bandOf(2000.0)), 0.05f);
    EXPECT_GT(rig.reduction(bandOf(6000.0)), 1.5f);
    EXPECT_EQ(rig.rs.meter.load(), -rig.largestReduction());

    rig.runMono(std::vector<float>(static_cast<std::size_t>(2 * second), 0.0f));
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
        rig.runMono(mix(sine(3000.0, -6.0, 10000, kRate), noise(10000, 0.3f, 11)));
        ASSERT_LT(rig.rs.meter.load(), -1.0f);
        const float meter = rig.rs.meter.load();

        if (viaPrepare)
            rig.rs.prepare(kRate, 512);
        else
            rig.rs.reset();
        EXPECT_EQ(rig.largestReduction(), 0.0f);
        EXPECT_EQ(rig.rs.meter.load(), meter);

        const std::vector<float> silence(3000, 0.0f);
        EXPECT_EQ(rig.runMono(silence), silence);
        EXPECT_EQ(rig.largestReduction(), 0.0f);
    }
}
