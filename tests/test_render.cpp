/*
 * Checks `cv::render`, which runs a stereo buffer through the module chain from index `from` up to
 * `to` at `kRate` and returns the output plus loudness and gain-reduction stats. Each test builds
 * parameters, renders through `renderOf`, and compares samples or stats against a second render,
 * the input itself, or meters fed by hand. The click test checks that latency is removed. The
 * range tests check that stats of modules outside the range stay at zero and that an empty range
 * is an exact pass-through. Later tests cover hand-off mode, zero and three samples,
 * repeatability, and splitting the chain in two.
 */
#include "dsp/Meters.h"
#include "listen/Render.h"
#include "params/Params.h"
#include "tests/Music.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Used both for every render and for building the shared groove.
constexpr double kRate = 48000.0;

// Holds what one render call produced: both output channels and the stats it filled.
struct Rendered
{
    std::vector<float> left, right;
    cv::RenderStats stats;
};

// Renders at tempo 124 with fresh output vectors. The default range, 0 to `kNumModules`, runs the
// whole chain, and the sample count is taken from the left channel alone.
Rendered renderOf(const cv::AllP& p, const std::vector<float>& l, const std::vector<float>& r, int from = 0,
                  int to = cv::kNumModules)
{
    Rendered out;
    cv::render(p, l.data(), r.data(), (int) l.size(), kRate, 124.0, out.left, out.right, out.stats, from, to);
    return out;
}

// Every module on with settings that work on the groove: compression, clipping, saturation.
cv::AllP busyChain(int mode)
{
    cv::AllP p;
    p.mode = mode;
    // Turns every module on. The low thresholds, the drive and the -9 dB ceiling below make
    // compression, saturation and clipping all engage on the groove, so their stats read above
    // zero.
    for (bool& on : p.on)
        on = true;
    p.eq.ls_g = 2.0f;
    p.de.band[0].on = true;
    p.de.band[0].f = 60.0f;
    p.bc.thr = -24.0f;
    p.mb.lo.thr = -30.0f;
    p.mb.hi.thr = -40.0f;
    p.tr.la = 20.0f;
    p.sa.drive = 4.0f;
    p.cl.ceil = -9.0f;
    return p;
}

// Built once, on the first call, as three seconds at `kRate`, so every test renders the same input
// without rebuilding it.
const cv::test::Music& groove()
{
    static const auto m = cv::test::music(3.0, kRate);
    return m;
}

// Returns the largest magnitude and writes its index to `at`. The strict comparison keeps the
// earliest of equal peaks, and on an all-zero signal `at` is left as the caller set it.
float peakOf(const std::vector<float>& x, int& at)
{
    float peak = 0.0f;
    for (int i = 0; i < (int) x.size(); ++i)
        if (std::abs(x[(size_t) i]) > peak)
        {
            peak = std::abs(x[(size_t) i]);
            at = i;
        }
    return peak;
}

TEST(Render, AClickComesOutWhereItWentInThroughModulesWithLatency)
{
    // The click sits at sample 9000 of 24000. With latency removed, each case must put the output
    // peak back at 9000, within the case's slack.
    constexpr int n = 24000, k = 9000;
    std::vector<float> l(n, 0.0f), r(n, 0.0f);
    l[k] = r[k] = 0.25f;
    struct Case
    {
        std::vector<int> modules;
        int slack; // the oversampled stages' delay is a fraction of a sample off their whole-sample latency
    };
    const Case cases[] = {
        { { cv::kResonance }, 0 },
        { { cv::kTransient }, 0 },
        { { cv::kResonance, cv::kTransient }, 0 },
        { { cv::kSaturation }, 1 },
        { { cv::kClipper }, 1 },
        { { cv::kResonance, cv::kTransient, cv::kSaturation, cv::kClipper }, 1 },
    };
    for (const auto& c : cases)
    {
        cv::AllP p;
        p.mode = cv::SelfMaster;
        for (int m : c.modules)
            p.on[m] = true;
        p.sa.drive = 0.0f;
        const auto out = renderOf(p, l, r);
        ASSERT_EQ(out.left.size(), (size_t) n);
        ASSERT_EQ(out.right.size(), (size_t) n);
        int atL = -1, atR = -1;
        const float peakL = peakOf(out.left, atL), peakR = peakOf(out.right, atR);
        EXPECT_NEAR(atL, k, c.slack) << c.modules.size() << " modules from " << c.modules[0];
        EXPECT_NEAR(atR, k, c.slack);
        // Cases with no slack must keep nearly all of the 0.25 click on one sample. The
        // oversampled stages smear it across neighbouring samples, so only 0.12 is required there.
        EXPECT_GT(peakL, c.slack == 0 ? 0.24f : 0.12f);
        EXPECT_GT(peakR, c.slack == 0 ? 0.24f : 0.12f);
    }
}

TEST(Render, ARangeAfterTheBusCompressorLeavesItsReductionAtZero)
{
    const auto p = busyChain(cv::SelfMaster);
    const auto& g = groove();
    const auto whole = renderOf(p, g.left, g.right);
    EXPECT_GT(whole.stats.bcGr, 0.5f);
    EXPECT_GT(whole.stats.mbGr[0], 0.1f);
    EXPECT_GT(whole.stats.clipFraction, 0.0f);

    // Both partial ranges leave the bus compressor out, so `bcGr` reads exactly 0. Only the first
    // of them still runs the multiband compressor, and the second leaves out every stat the full
    // chain raised.
    const auto after = renderOf(p, g.left, g.right, 4, 9);
    EXPECT_EQ(after.stats.bcGr, 0.0f);
    EXPECT_GT(after.stats.mbGr[0], 0.1f);

    const auto before = renderOf(p, g.left, g.right, 0, 3);
    EXPECT_EQ(before.stats.bcGr, 0.0f);
    for (float gr : before.stats.mbGr)
        EXPECT_EQ(gr, 0.0f);
    EXPECT_EQ(before.stats.clipFraction, 0.0f);
}

TEST(Render, HandOffNeverRunsTheClipper)
{
    // In hand-off mode the clipper is switched on, yet it reports no clipping and the output
    // matches a render with it off, sample for sample.
    auto p = busyChain(cv::HandOff);
    const auto& g = groove();
    const auto handOff = renderOf(p, g.left, g.right);
    EXPECT_EQ(handOff.stats.clipFraction, 0.0f);

    p.on[cv::kClipper] = false;
    const auto withoutClipper = renderOf(p, g.left, g.right);
    EXPECT_EQ(handOff.left, withoutClipper.left);
    EXPECT_EQ(handOff.right, withoutClipper.right);

    p.on[cv::kClipper] = true;
    p.mode = cv::SelfMaster;
    const auto selfMaster = renderOf(p, g.left, g.right);
    EXPECT_GT(selfMaster.stats.clipFraction, 0.001f);
    // Self-master mode runs the same clipper, so it clips and lowers the true peak below the
    // hand-off render.
    EXPECT_LT(selfMaster.stats.truePeak, handOff.stats.truePeak);
}

TEST(Render, AnAllOffChainOrAnEmptyRangeGivesTheInputBackBitForBit)
{
    const auto& g = groove();
    cv::AllP off;
    off.mode = cv::SelfMaster;
    const auto a = renderOf(off, g.left, g.right);
    EXPECT_EQ(a.left, g.left);
    EXPECT_EQ(a.right, g.right);

    const auto busy = busyChain(cv::SelfMaster);
    // An equal pair, a reversed pair and a range starting at 9 each process nothing. Their stats
    // must then equal the all-off render's.
    for (auto [from, to] : { std::pair { 5, 5 }, std::pair { 9, 3 }, std::pair { 9, 12 } })
    {
        const auto b = renderOf(busy, g.left, g.right, from, to);
        EXPECT_EQ(b.left, g.left);
        EXPECT_EQ(b.right, g.right);
        EXPECT_EQ(b.stats.truePeak, a.stats.truePeak);
        EXPECT_EQ(b.stats.integrated, a.stats.integrated);
    }

    // The measurement skips half a second and matches the meters fed the rest.
    cv::dsp::Loudness loudness;
    // Repeats the render's measurement by hand: the first 24000 samples, half a second at 48 kHz,
    // only warm the meter, and clearing the histograms drops them from the integrated reading.
    loudness.prepare(kRate);
    loudness.process(g.left.data(), g.right.data(), 24000);
    loudness.clearHistograms();
    loudness.process(g.left.data() + 24000, g.right.data() + 24000, (int) g.left.size() - 24000);
    EXPECT_FLOAT_EQ(a.stats.integrated, (float) loudness.integrated());
    EXPECT_GT(a.stats.truePeak, -10.0f);
    EXPECT_LT(a.stats.truePeak, 0.0f);
}

TEST(Render, NoSamplesAndFewerThanFourSamples)
{
    const auto p = busyChain(cv::SelfMaster);
    std::vector<float> outL { 1.0f, 2.0f }, outR { 3.0f };
    cv::RenderStats stats;
    stats.bcGr = 5.0f;
    // With zero samples and null input, the output vectors are cleared even though they held data.
    // The stats are set to the -240 and -100 floors, and the stale `bcGr` of 5 is reset to 0.
    cv::render(p, nullptr, nullptr, 0, kRate, 120.0, outL, outR, stats, 0, 9);
    EXPECT_TRUE(outL.empty());
    EXPECT_TRUE(outR.empty());
    EXPECT_EQ(stats.truePeak, -240.0f);
    EXPECT_EQ(stats.integrated, -100.0f);
    EXPECT_EQ(stats.bcGr, 0.0f);

    // n = 3: no warm-up, all three samples are measured.
    const std::vector<float> l { 0.5f, -0.5f, 0.25f }, r { 0.0f, 0.0f, 0.0f };
    cv::AllP off;
    // Three samples leave nothing for the warm-up to skip, so the true peak must match a fresh
    // meter fed all three.
    const auto three = renderOf(off, l, r);
    EXPECT_EQ(three.left, l);
    cv::dsp::TruePeak tp;
    tp.process(l.data(), r.data(), 3);
    EXPECT_FLOAT_EQ(three.stats.truePeak, (float) (20.0 * std::log10(tp.hold.load())));
    EXPECT_GT(three.stats.truePeak, -240.0f);
}

TEST(Render, TwoRendersInARowAreIdentical)
{
    const auto p = busyChain(cv::SelfMaster);
    const auto& g = groove();
    const auto a = renderOf(p, g.left, g.right);
    const auto b = renderOf(p, g.left, g.right);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.stats.integrated, b.stats.integrated);
    EXPECT_EQ(a.stats.truePeak, b.stats.truePeak);
    EXPECT_EQ(a.stats.bcGr, b.stats.bcGr);
    EXPECT_EQ(a.stats.clipFraction, b.stats.clipFraction);
    for (int band = 0; band < 3; ++band)
        EXPECT_EQ(a.stats.mbGr[band], b.stats.mbGr[band]);

    // Rendering in two pieces composes exactly: fresh modules, latency removed at each step.
    const auto first = renderOf(p, g.left, g.right, 0, 5);
    // The second render takes the first render's output and applies the remaining modules.
    const auto second = renderOf(p, first.left, first.right, 5, 9);
    EXPECT_EQ(second.left, a.left);
    EXPECT_EQ(second.right, a.right);
    EXPECT_EQ(second.stats.truePeak, a.stats.truePeak);
}

} // namespace
