#include "listen/Solver.h"
#include "tests/SolverStage.h"
#include "params/Params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// A measured mix with even spreads (8 dB everywhere), no bass peaks and no narrow resonances.
cv::Analysis flatMix()
{
    cv::Analysis a = cv::test::measuredMix();
    for (int i = 0; i < cv::kNumBands; ++i)
    {
        a.bandDb[i] = -20.0f;
        a.sideDb[i] = -20.0f;
        a.corr[i] = 0.6f;
        a.levelP50[i] = -30.0f;
        a.levelP90[i] = -25.0f;
        a.levelP98[i] = -22.0f;
        a.prominenceP90[i] = 2.0f;
    }
    return a;
}

void setSpread(cv::Analysis& a, int band, float spread)
{
    a.levelP98[band] = a.levelP50[band] + spread;
}

void addBassPeak(cv::Analysis& a, float hz, float db)
{
    a.lowPeakHz[a.lowPeakCount] = hz;
    a.lowPeakDb[a.lowPeakCount] = db;
    ++a.lowPeakCount;
}

cv::SolveSettings settings(int intensity = 1, int recipes = 0, int style = cv::kWarm)
{
    cv::SolveSettings s;
    s.intensity = intensity;
    s.recipes = recipes;
    s.style = style;
    return s;
}

std::vector<juce::String> notesOf(const cv::Plan& plan, int mod)
{
    std::vector<juce::String> texts;
    for (const auto& n : plan.notes)
        if (n.mod == mod)
            texts.push_back(n.text);
    return texts;
}

// A stereo recording at 48 kHz: a sine of amplitude `loud` during the first loudShare of every period and of
// amplitude `quiet` for the rest.
cv::Capture sineRecording(double hz, double seconds, double period = 1.0, double loudShare = 1.0, float loud = 0.1f,
                          float quiet = 0.1f)
{
    cv::Capture c;
    const int n = (int) (seconds * 48000.0);
    c.left.resize((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / 48000.0;
        const float amp = std::fmod(t, period) < period * loudShare ? loud : quiet;
        c.left[(size_t) i] = amp * (float) std::sin(2.0 * 3.14159265358979 * hz * t);
    }
    c.right = c.left;
    return c;
}

const juce::String kNothingFound = "No boomy notes, build-ups or harsh bursts on this track: left off.";

} // namespace

TEST(SolverDynEq, FlatTrackGetsNoBandAndNoNoteOutsideFit)
{
    const auto plan = cv::solve(flatMix(), nullptr, settings());
    EXPECT_FALSE(plan.params.on[cv::kDynEq]);
    EXPECT_TRUE(notesOf(plan, cv::kDynEq).empty());
    for (const auto& b : plan.params.de.band)
    {
        EXPECT_FALSE(b.on);
        EXPECT_EQ(b.f, 1000.0f);
    }

    // Fitting a basis that had it on says so; a basis that had it off is left alone without a word.
    auto fit = settings();
    fit.fit = true;
    fit.fitParams.on[cv::kDynEq] = true;
    EXPECT_EQ(notesOf(cv::solve(flatMix(), nullptr, fit), cv::kDynEq), std::vector<juce::String> { kNothingFound });
    fit.fitParams.on[cv::kDynEq] = false;
    auto boomy = flatMix();
    addBassPeak(boomy, 80.0f, 9.0f);
    const auto off = cv::solve(boomy, nullptr, fit);
    EXPECT_FALSE(off.params.on[cv::kDynEq]);
    EXPECT_TRUE(notesOf(off, cv::kDynEq).empty());
    EXPECT_FALSE(off.params.de.band[0].on);
}

TEST(SolverDynEq, FourStrongestCandidatesBecomeBandsTiesInCreationOrder)
{
    // Scores: bass 50 Hz 4, bass 80 Hz 7, bass 125 Hz 2, low mids 5, harsh burst 6, hats 9 - 2 = 7.
    auto a = flatMix();
    addBassPeak(a, 50.0f, 6.0f);
    addBassPeak(a, 80.0f, 9.0f);
    addBassPeak(a, 125.0f, 4.0f);
    setSpread(a, 12, 13.0f); // 315 Hz, 5 dB over the median spread of 8
    setSpread(a, 22, 14.0f); // 3.15 kHz, 6 dB over
    setSpread(a, 27, 17.0f); // 10 kHz, 9 dB over
    const auto plan = cv::solve(a, nullptr, settings());

    EXPECT_TRUE(plan.params.on[cv::kDynEq]);
    EXPECT_EQ(notesOf(plan, cv::kDynEq),
              (std::vector<juce::String> {
                  "Band 1: Bass notes near 80 Hz stand 9.0 dB above the rest of the low end: dynamic cut up to -5.0 dB "
                  "there, only when they play.",
                  "Band 2: Hats and top-end hits spike 9.0 dB above the mix's usual spread: dynamic high shelf up to "
                  "-3.0 dB above 7.50 kHz.",
                  "Band 3: Harsh bursts around 3.15 kHz (6.0 dB spikier than the mix): fast dynamic cut up to -4.0 dB.",
                  "Band 4: Low mids around 315 Hz build up 5.0 dB more than the rest when the parts stack: dynamic cut "
                  "up to -3.0 dB. The lasting fix is on the pad or chord track." }));

    struct Expected { int type; float f, q, rng, att, rel; };
    const Expected expected[4] = { { 0, 80.0f, 3.0f, -5.0f, 15.0f, 150.0f },
                                   { 2, 7500.0f, 0.7f, -3.0f, 1.0f, 50.0f },
                                   { 0, 3150.0f, 2.0f, -4.0f, 2.0f, 60.0f },
                                   { 0, 315.0f, 1.4f, -3.0f, 10.0f, 120.0f } };
    for (int b = 0; b < 4; ++b)
    {
        const auto& band = plan.params.de.band[b];
        EXPECT_TRUE(band.on) << b;
        EXPECT_EQ(band.type, expected[b].type) << b;
        EXPECT_FLOAT_EQ(band.f, expected[b].f) << b;
        EXPECT_FLOAT_EQ(band.q, expected[b].q) << b;
        EXPECT_FLOAT_EQ(band.rng, expected[b].rng) << b;
        EXPECT_FLOAT_EQ(band.att, expected[b].att) << b;
        EXPECT_FLOAT_EQ(band.rel, expected[b].rel) << b;
        EXPECT_EQ(band.ms, 0) << b;
    }

    // A bass note and the low mids of equal score keep their creation order.
    auto tie = flatMix();
    addBassPeak(tie, 63.0f, 7.0f); // score 5, like the low mids
    setSpread(tie, 12, 13.0f);
    const auto tied = cv::solve(tie, nullptr, settings());
    EXPECT_EQ(tied.params.de.band[0].f, 63.0f);
    EXPECT_EQ(tied.params.de.band[1].f, 315.0f);
    EXPECT_FALSE(tied.params.de.band[2].on);
    EXPECT_EQ(tied.params.de.band[2].f, 1000.0f);
}

TEST(SolverDynEq, BassNotesScoreAndRangeByProminenceSpreadAndIntensity)
{
    struct Case { float hz, prominence, spread; int intensity, recipes; bool made; float f, rng; };
    const int lowEnd = 1 << cv::kCleanerLowEnd;
    const Case cases[] = {
        { 61.7f, 1.5f, 18.0f, 1, 0, true, 62.0f, -2.0f },  // score 2.5, r 1.9: the 2 dB floor
        { 61.7f, 10.0f, 8.0f, 1, 0, true, 62.0f, -5.0f },  // r 7 limited to C = 5
        { 61.7f, 10.0f, 8.0f, 0, 0, true, 62.0f, -3.0f },  // Gentle: C = 3
        { 61.7f, 10.0f, 8.0f, 2, 0, true, 62.0f, -7.0f },  // Strong: C = 7
        { 90.0f, 4.0f, 8.0f, 1, 0, true, 90.0f, -3.5f },   // r 3.4 to the nearest 0.5
        { 90.0f, 2.4f, 8.0f, 1, 0, false, 0.0f, 0.0f },    // score 0.4: not above 0.5
        { 90.0f, 2.4f, 8.0f, 1, lowEnd, true, 90.0f, -3.5f }, // above 0 with the recipe; r 3.44 + 1
        { 27.9f, 12.0f, 8.0f, 1, 0, false, 0.0f, 0.0f },   // below 28 Hz
        { 150.4f, 12.0f, 8.0f, 1, 0, false, 0.0f, 0.0f },  // above 150 Hz
        { 150.0f, 12.0f, 8.0f, 1, 0, true, 150.0f, -5.0f },
    };
    for (const auto& c : cases)
    {
        auto a = flatMix();
        addBassPeak(a, c.hz, c.prominence);
        setSpread(a, cv::nearestBand(c.hz), c.spread);
        const auto plan = cv::solve(a, nullptr, settings(c.intensity, c.recipes));
        const auto& band = plan.params.de.band[0];
        EXPECT_EQ(band.on, c.made) << c.hz << " " << c.prominence;
        if (! c.made)
            continue;
        EXPECT_EQ(band.f, c.f) << c.hz;
        EXPECT_EQ(band.rng, c.rng) << c.hz << " " << c.prominence;
    }

    // At every intensity the hats shelf cuts 3 dB at most, and no bell more than the intensity allows.
    for (int intensity = 0; intensity < 3; ++intensity)
    {
        auto a = flatMix();
        setSpread(a, 13, 30.0f);
        setSpread(a, 23, 30.0f);
        setSpread(a, 28, 30.0f);
        const auto plan = cv::solve(a, nullptr, settings(intensity));
        const float C = intensity == 0 ? 3.0f : intensity == 2 ? 7.0f : 5.0f;
        for (const auto& band : plan.params.de.band)
        {
            if (! band.on)
                continue;
            if (band.type == 2)
            {
                EXPECT_EQ(band.rng, -3.0f) << intensity;
            }
            else
            {
                EXPECT_GE(band.rng, -C) << intensity;
            }
        }
    }
}

TEST(SolverDynEq, RecipesLowerTheHarshAndHatThresholds)
{
    struct Case { int band; float over; int recipes; bool made; };
    const int tame = 1 << cv::kTameHarshness, vinyl = 1 << cv::kVinylPrep;
    const Case cases[] = {
        { 21, 3.0f, 0, false }, { 21, 3.1f, 0, true }, { 21, 2.1f, tame, true }, { 21, 2.1f, vinyl, false },
        { 26, 5.0f, 0, false }, { 26, 5.1f, 0, true }, { 26, 3.6f, tame, true }, { 26, 3.6f, vinyl, true },
        { 26, 3.5f, vinyl, false },
    };
    for (const auto& c : cases)
    {
        auto a = flatMix();
        setSpread(a, c.band, 8.0f + c.over);
        const auto plan = cv::solve(a, nullptr, settings(1, c.recipes));
        EXPECT_EQ(plan.params.de.band[0].on, c.made) << c.band << " " << c.over << " " << c.recipes;
    }

    // A narrow resonance adds half its prominence over 5 dB to the harshness of its band.
    auto a = flatMix();
    setSpread(a, 24, 10.5f);
    a.prominenceP90[24] = 6.2f; // h = 2.5 + 0.6 = 3.1
    const auto plan = cv::solve(a, nullptr, settings());
    EXPECT_TRUE(plan.params.de.band[0].on);
    EXPECT_EQ(plan.params.de.band[0].f, 5000.0f);
}

TEST(SolverDynEq, ThresholdsWithoutARecordingFromTheLevelPercentiles)
{
    auto a = flatMix();
    addBassPeak(a, 78.0f, 9.0f); // nearest band 80 Hz
    a.levelP50[6] = -30.0f;
    a.levelP90[6] = -20.0f;
    setSpread(a, 6, 8.0f);
    setSpread(a, 27, 17.0f); // hats, pct 10, nearest band to 7.5 kHz is 8 kHz
    a.levelP50[26] = -40.0f;
    a.levelP90[26] = -35.0f;
    setSpread(a, 26, 8.0f);
    const auto plan = cv::solve(a, nullptr, settings());
    EXPECT_EQ(plan.params.de.band[0].f, 78.0f);
    EXPECT_EQ(plan.params.de.band[0].thr, -21.5f); // -30 + 0.6 x 1.4 x 10 = -21.6
    EXPECT_EQ(plan.params.de.band[1].type, 2);
    EXPECT_EQ(plan.params.de.band[1].thr, -34.5f); // -40 + 0.6 x 1.8 x 5 = -34.6

    // Limited to -60 .. 0 dB.
    a.levelP50[6] = -80.0f;
    a.levelP90[6] = -75.0f;
    a.levelP50[26] = 5.0f;
    a.levelP90[26] = 9.0f;
    const auto limited = cv::solve(a, nullptr, settings());
    EXPECT_EQ(limited.params.de.band[0].thr, -60.0f);
    EXPECT_EQ(limited.params.de.band[1].thr, 0.0f);
}

TEST(SolverDynEq, ThresholdsFromTheRecordingFollowTheBandsLoudMoments)
{
    auto a = flatMix();
    addBassPeak(a, 80.0f, 9.0f); // a bell at 80 Hz, Q 3, threshold at the 70th percentile

    // A steady sine of amplitude 0.1 through the matched detector reads its peak level, -20 dB.
    const auto steady = sineRecording(80.0, 2.0);
    EXPECT_EQ(cv::solve(a, &steady, settings()).params.de.band[0].thr, -20.0f);

    // Loud 45 % of the time: the 70th percentile lies in the loud part; loud 15 %: in the quiet part.
    const auto often = sineRecording(80.0, 8.0, 2.0, 0.45, 0.1f, 0.01f);
    EXPECT_NEAR(cv::solve(a, &often, settings()).params.de.band[0].thr, -20.0f, 0.5f);
    const auto seldom = sineRecording(80.0, 8.0, 2.0, 0.15, 0.1f, 0.01f);
    EXPECT_NEAR(cv::solve(a, &seldom, settings()).params.de.band[0].thr, -40.0f, 0.5f);

    // The same loud sine far from the band's frequency hardly reaches its detector.
    const auto elsewhere = sineRecording(1000.0, 2.0);
    EXPECT_LT(cv::solve(a, &elsewhere, settings()).params.de.band[0].thr, -45.0f);

    // Under one 10 ms block there is no level at all: -60 dB.
    const auto tiny = sineRecording(80.0, 0.0099, 1.0, 1.0, 0.5f, 0.5f);
    const auto shortPlan = cv::solve(a, &tiny, settings());
    EXPECT_TRUE(shortPlan.usedCapture);
    EXPECT_EQ(shortPlan.params.de.band[0].thr, -60.0f);
}

TEST(SolverDynEq, NonFiniteSamplesLeaveAFinitePlan)
{
    auto a = flatMix();
    addBassPeak(a, 80.0f, 9.0f);
    setSpread(a, 22, 14.0f);
    auto rec = sineRecording(80.0, 2.0);
    const auto clean = cv::solve(a, &rec, settings());
    for (size_t i = 48000; i < 48000 + 4800; ++i)
    {
        rec.left[i] = std::numeric_limits<float>::quiet_NaN();
        rec.right[i] = i % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    const auto plan = cv::solve(a, &rec, settings());
    for (int b = 0; b < 2; ++b)
    {
        EXPECT_TRUE(plan.params.de.band[b].on);
        EXPECT_TRUE(std::isfinite(plan.params.de.band[b].thr)) << b;
        EXPECT_GE(plan.params.de.band[b].thr, -60.0f);
    }
    // The burst is silence to the solver: 100 ms of 2 s barely moves the 70th percentile.
    EXPECT_NEAR(plan.params.de.band[0].thr, clean.params.de.band[0].thr, 0.5f);
    cv::visitParams(plan.params, [](const char* id, const auto& v) { EXPECT_TRUE(std::isfinite((double) v)) << id; });
}

TEST(SolverDynEq, ReplayAsksTheStopCheck)
{
    auto a = flatMix();
    addBassPeak(a, 80.0f, 9.0f);
    const auto rec = sineRecording(80.0, 2.0);
    int asked = 0;
    cv::solve(a, &rec, settings(), [&] { return ++asked < 0; });
    EXPECT_GE(asked, 200); // 200 blocks of 10 ms

    // Stopped within the replay: no band note is written.
    asked = 0;
    const auto stopped = cv::solve(a, &rec, settings(), [&] { return ++asked > 20; });
    EXPECT_TRUE(notesOf(stopped, cv::kDynEq).empty());
    EXPECT_LT(asked, 40);
}

// ---- resonance -------------------------------------------------------------------------

TEST(SolverResonance, MeanExcessDecidesAndSetsTheDepth)
{
    // House's range is 300 Hz to 8 kHz: fifteen bands, 315 Hz to 8 kHz. A single active band at 2 kHz whose
    // excess over 4 dB is 30 gives a mean excess of 2.
    auto a = flatMix();
    a.prominenceP90[20] = 34.0f;
    const auto plan = cv::solve(a, nullptr, settings(1, 0, cv::kClean));
    ASSERT_TRUE(plan.params.on[cv::kResonance]);
    const auto& rs = plan.params.rs;
    EXPECT_EQ(rs.depth, 4.0f); // 0.8 x (1.6 x 2 + 2) = 4.16
    EXPECT_NEAR(rs.lo, 2000.0f / 1.26f, 0.01f);
    EXPECT_NEAR(rs.hi, 2.0f * 2000.0f / 1.26f, 0.01f); // 2520 Hz widened to twice lo
    EXPECT_EQ(rs.sharp, 55.0f);
    EXPECT_EQ(rs.sel, 50.0f);
    EXPECT_EQ(rs.speed, 55.0f);
    EXPECT_EQ(rs.ms, 0);
    EXPECT_EQ(notesOf(plan, cv::kResonance),
              std::vector<juce::String> { "Narrow resonances between 1.59 kHz and 3.17 kHz (up to 34.0 dB above their "
                                          "surroundings, worst near 2.00 kHz): depth 4.0 dB, only while they ring." });

    // Prominences at or below 4 dB leave it off; so does a mean excess under 0.35 dB.
    auto quiet = flatMix();
    for (auto& p : quiet.prominenceP90)
        p = 4.0f;
    EXPECT_FALSE(cv::solve(quiet, nullptr, settings()).params.on[cv::kResonance]);
    EXPECT_TRUE(notesOf(cv::solve(quiet, nullptr, settings()), cv::kResonance).empty());
    auto slight = flatMix();
    slight.prominenceP90[20] = 4.0f + 0.3f * 15.0f; // mean 0.3
    EXPECT_FALSE(cv::solve(slight, nullptr, settings()).params.on[cv::kResonance]);

    // "Tame harshness" accepts it from 0.2 and digs 1.25 times deeper.
    const auto tamed = cv::solve(slight, nullptr, settings(1, 1 << cv::kTameHarshness, cv::kWarm));
    ASSERT_TRUE(tamed.params.on[cv::kResonance]);
    EXPECT_EQ(tamed.params.rs.depth, 3.0f); // 1.25 x (1.6 x 0.3 + 2) = 3.1

    // Outside the profile's range nothing counts.
    auto outside = flatMix();
    outside.prominenceP90[28] = 40.0f; // 12.5 kHz
    outside.prominenceP90[10] = 40.0f; // 200 Hz
    EXPECT_FALSE(cv::solve(outside, nullptr, settings()).params.on[cv::kResonance]);
}

TEST(SolverResonance, DepthByIntensityAndRangeWithinTheProfile)
{
    auto a = flatMix();
    for (int i = 13; i <= 26; ++i) // 400 Hz to 8 kHz active: excess 4 each
        a.prominenceP90[i] = 8.0f;
    a.prominenceP90[19] = 9.0f;
    // mean = (13 x 4 + 5) / 15 = 3.8; 1.6 x 3.8 + 2 = 8.08; x 0.6 = 4.85, x 1.4 = 11.31
    const float depths[3] = { 5.0f, 8.0f, 11.5f };
    for (int intensity = 0; intensity < 3; ++intensity)
    {
        const auto plan = cv::solve(a, nullptr, settings(intensity));
        EXPECT_EQ(plan.params.rs.depth, depths[intensity]) << intensity;
        EXPECT_NEAR(plan.params.rs.lo, 400.0f / 1.26f, 0.01f);
        EXPECT_EQ(plan.params.rs.hi, 8000.0f); // 8 kHz x 1.26 held at the profile's edge
    }
    // The depth's own limits: 2 to 9 before the intensity.
    for (auto& p : a.prominenceP90)
        p = 30.0f;
    EXPECT_EQ(cv::solve(a, nullptr, settings(1)).params.rs.depth, 9.0f);
    EXPECT_EQ(cv::solve(a, nullptr, settings(1)).params.rs.lo, 300.0f);
}

TEST(SolverResonance, FitKeepsTheBasisOrLeavesItOff)
{
    auto a = flatMix();
    a.prominenceP90[20] = 34.0f;
    auto fit = settings();
    fit.fit = true;
    fit.fitParams.rs.depth = 6.5f;
    fit.fitParams.rs.lo = 500.0f;
    fit.fitParams.rs.hi = 9000.0f;
    fit.fitParams.rs.ms = 2;
    fit.fitParams.on[cv::kResonance] = true;
    const auto kept = cv::solve(a, nullptr, fit);
    EXPECT_TRUE(kept.params.on[cv::kResonance]);
    EXPECT_EQ(kept.params.rs.depth, 6.5f);
    EXPECT_EQ(kept.params.rs.ms, 2);
    EXPECT_EQ(notesOf(kept, cv::kResonance),
              std::vector<juce::String> { "Kept as it was: depth 6.5 dB between 500 Hz and 9.00 kHz." });

    fit.fitParams.on[cv::kResonance] = false;
    const auto off = cv::solve(a, nullptr, fit);
    EXPECT_FALSE(off.params.on[cv::kResonance]);
    EXPECT_EQ(off.params.rs.depth, cv::RsP {}.depth);
    EXPECT_TRUE(notesOf(off, cv::kResonance).empty());
}
