/*
 * Tests the EQ stage of the solver. Each test builds an analysis whose band balance is the tonal
 * target of some settings, plus a shape of bumps, then solves it. The checks cover the five tonal
 * gains, the bell and shelf frequencies, the high-pass and low-pass filters, the notes and how a
 * fit basis is handled. The helpers mixFor, bumps and smoothedBump make the inputs. deviationOf
 * runs solveEq alone to inspect the smoothed, level-free deviation the stage hands on. The last
 * test runs coloured pink noise through the solved EQ and measures how far the balance moved.
 */
#include "dsp/Eq.h"
#include "tests/SolverStage.h"
#include "listen/Solver.h"
#include "params/Params.h"
#include "tests/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

namespace
{

using Bands = std::array<float, cv::kNumBands>;

// Only genre, style and recipes are set; intensity and every other field keep their SolveSettings
// defaults, and tests change intensity on the copy afterwards.
cv::SolveSettings settingsFor(int genre, int style = cv::kClean, int recipes = 0)
{
    cv::SolveSettings s;
    s.genre = genre;
    s.style = style;
    s.recipes = recipes;
    return s;
}

// A measured mix, no warnings, whose balance is the tonal target of s raised by `level`, plus `shape`.
cv::Analysis mixFor(const cv::SolveSettings& s, const Bands& shape = {}, float level = 0.0f)
{
    // Starting from the shared measured mix keeps every other field as that mix has it; only
    // bandDb is rewritten below.
    cv::Analysis a = cv::test::measuredMix();
    // Each band is target plus level plus shape. A nonzero level lifts all bands equally, which
    // the stage's mean removal cancels, so "6 dB louder" still solves to no moves.
    for (int i = 0; i < cv::kNumBands; ++i)
        a.bandDb[i] = cv::tonalTarget(s, i) + level + shape[(size_t) i];
    return a;
}

// A shape of `db` on each of the listed bands.
Bands bumps(std::initializer_list<std::pair<int, float>> list)
{
    // Value-initialised, so unlisted bands carry no shape; if a band is listed twice the later
    // entry overwrites the earlier one.
    Bands b {};
    for (const auto& [band, db] : list)
        b[(size_t) band] = db;
    return b;
}

// One bump at band j (inside 100 Hz to 6.3 kHz) whose smoothed deviation there reads s:
// s = b (1/2 - 1/19) once the mean over the 19 bands is removed.
Bands smoothedBump(int j, double s)
{
    // The smoothing weights a bump b/4, b/2, b/4 over its band and neighbours, so it adds b/19 to
    // the 19-band mean. For example s = 1.8 gives b = 1.8 / 0.4474 = 4.02 dB. This only holds
    // while j and both neighbours lie within the mean's range.
    return bumps({ { j, (float) (s / (0.5 - 1.0 / 19.0)) } });
}

std::vector<juce::String> eqNotes(const cv::Plan& plan)
{
    // Keeps only the EQ module's notes, in the order the plan holds them, so tests can compare
    // whole sequences.
    std::vector<juce::String> texts;
    for (const auto& n : plan.notes)
        if (n.mod == cv::kEq)
            texts.push_back(n.text);
    return texts;
}

cv::Plan solved(const cv::Analysis& a, const cv::SolveSettings& s)
{
    // No capture is passed, so the solve works from the analysis alone.
    return cv::solve(a, nullptr, s);
}

std::array<float, 5> gains(const cv::EqP& eq)
{
    // Packs low shelf, three bells and high shelf in that order, so all tonal gains can be
    // compared or scanned in one go.
    return { eq.ls_g, eq.b_g[0], eq.b_g[1], eq.b_g[2], eq.hs_g };
}

// The deviation array the stage hands on, run on its own with the given target.
Bands deviationOf(const cv::Analysis& a, const cv::SolveSettings& s, const Bands& target)
{
    // The context holds raw pointers to these locals; they stay alive because solveEq runs and
    // returns within this function. The plan is discarded and only the deviation array is
    // returned.
    cv::Plan plan;
    cv::Ctx ctx;
    ctx.analysis = &a;
    ctx.settings = &s;
    ctx.profile = &cv::profileFor(s.genre);
    ctx.plan = &plan;
    Bands deviation {};
    // solveEq reads the given target and fills kNumBands floats of deviation.
    cv::solveEq(ctx, target.data(), deviation.data());
    return deviation;
}

// The default House high-pass note, which is the only EQ note when no tonal move is made.
const juce::String kHighPassHouse = "High-pass at 22.0 Hz (24 dB/oct) clears subsonic energy that only costs headroom.";

} // namespace

TEST(SolverEq, TrackOnTargetGetsNoMovesAndDefaultShapes)
{
    const auto house = settingsFor(cv::kHouse, cv::kWarm);
    cv::SolveSettings gentle = house;
    gentle.intensity = 0;
    struct Case
    {
        const char* name;
        cv::SolveSettings settings;
        cv::Analysis analysis;
    };
    // Each case must solve to zero gains and the default shapes below, whatever its level offset
    // or intensity.
    const Case cases[] = {
        { "exactly on target", house, mixFor(house) },
        { "6 dB louder", house, mixFor(house, {}, 6.0f) },
        { "6 dB quieter, Gentle", gentle, mixFor(gentle, {}, -6.0f) },
        // Inside every dead zone once smoothed: 1.6 dB at 400 Hz, 2.8 dB at 31.5 Hz, -2.9 dB at 16 kHz.
        { "within the tolerances", house, mixFor(house, bumps({ { 13, 3.5f }, { 2, 6.0f }, { 29, -5.5f } }), 2.0f) },
    };
    for (const auto& c : cases)
    {
        // Labels any failure inside the loop with the case name.
        SCOPED_TRACE(c.name);
        const auto plan = solved(c.analysis, c.settings);
        const cv::EqP& eq = plan.params.eq;
        EXPECT_EQ(gains(eq), (std::array<float, 5> {}));
        // Frequencies and Qs the stage leaves when no move picks a band: shelves at 110 Hz and 9
        // kHz, bells at 300, 1200 and 4000 Hz.
        EXPECT_EQ(eq.ls_f, 110.0f);
        EXPECT_EQ(eq.ls_q, 0.6f);
        EXPECT_EQ(eq.b_f[0], 300.0f);
        EXPECT_EQ(eq.b_f[1], 1200.0f);
        EXPECT_EQ(eq.b_f[2], 4000.0f);
        EXPECT_EQ(eq.b_q[0], 1.0f);
        EXPECT_EQ(eq.b_q[1], 0.9f);
        EXPECT_EQ(eq.b_q[2], 1.1f);
        EXPECT_EQ(eq.hs_f, 9000.0f);
        EXPECT_EQ(eq.hs_q, 0.6f);
        EXPECT_EQ(eq.ls_ms + eq.b_ms[0] + eq.b_ms[1] + eq.b_ms[2] + eq.hs_ms, 0);
        EXPECT_TRUE(eq.hp_on);
        EXPECT_EQ(eq.hp_f, 22.0f);
        EXPECT_EQ(eq.hp_sl, 2);
        EXPECT_FALSE(eq.lp_on); // House has no low-pass of its own
        EXPECT_TRUE(plan.params.on[cv::kEq]);
        EXPECT_EQ(eqNotes(plan), std::vector<juce::String> { kHighPassHouse });
    }
}

TEST(SolverEq, DeviationIsLevelFreeAndSmoothedWithEdgesRepeated)
{
    // Zero target: the deviation is the balance itself. 10 dB everywhere, +6 at 250 Hz, +4 at 20 Hz, +8 at 20 kHz.
    const cv::SolveSettings s;
    // mixFor sets the target balance, which is then replaced by a flat 10 dB; deviationOf below is
    // handed a zero target instead.
    cv::Analysis a = mixFor(s);
    for (int i = 0; i < cv::kNumBands; ++i)
        a.bandDb[i] = 10.0f;
    a.bandDb[11] += 6.0f;
    a.bandDb[0] += 4.0f;
    a.bandDb[30] += 8.0f;
    const Bands dev = deviationOf(a, s, Bands {});

    const double m = 6.0 / 19.0; // what the bump adds to the mean over 100 Hz to 6.3 kHz
    // The 250 Hz bump of 6 smooths to 3.0 at its band and 1.5 at 200 and 315 Hz, and leaves 400 Hz
    // untouched. The flat 10 dB vanishes with the mean.
    EXPECT_NEAR(dev[11], 3.0 - m, 1e-5);
    EXPECT_NEAR(dev[10], 1.5 - m, 1e-5);
    EXPECT_NEAR(dev[12], 1.5 - m, 1e-5);
    EXPECT_NEAR(dev[13], -m, 1e-5);
    // At the edges the missing neighbour is replaced by the band itself, so band 0 keeps 0.25 +
    // 0.5 of its bump and band 1 sees the other 0.25.
    EXPECT_NEAR(dev[0], 0.75 * 4.0 - m, 1e-5); // the missing neighbour is the band itself
    EXPECT_NEAR(dev[1], 0.25 * 4.0 - m, 1e-5);
    EXPECT_NEAR(dev[30], 0.75 * 8.0 - m, 1e-5);
    EXPECT_NEAR(dev[29], 0.25 * 8.0 - m, 1e-5);
}

TEST(SolverEq, LowMidBumpGetsABellCutAtItsBand)
{
    const auto house = settingsFor(cv::kHouse, cv::kWarm);
    // +6 dB at 250 Hz, +3 dB at 200 and 315 Hz: smoothed 3.87 dB at 250 Hz, 1.87 dB beyond its 2 dB dead zone.
    const auto moderate = bumps({ { 10, 3.0f }, { 11, 6.0f }, { 12, 3.0f } });
    // Traced: 0.25·3 + 0.5·6 + 0.25·3 = 4.5 at 250 Hz, minus the mean 12/19 = 0.63, gives 3.87,
    // which the note prints as 3.9.
    const auto plan = solved(mixFor(house, moderate), house);
    const cv::EqP& eq = plan.params.eq;
    EXPECT_EQ(eq.b_f[0], 250.0f);
    EXPECT_LT(eq.b_g[0], -0.4f);
    EXPECT_GT(eq.b_g[0], -1.87f); // never more than the excess beyond the dead zone
    EXPECT_EQ(eqNotes(plan), (std::vector<juce::String> {
                                 "Low mids 3.9 dB above the House target around 250 Hz: bell " + cv::db1(eq.b_g[0])
                                     + " at 250 Hz.",
                                 kHighPassHouse }));

    // Twice as much: the cut stops at the intensity's limit.
    const auto strong = bumps({ { 10, 6.0f }, { 11, 12.0f }, { 12, 6.0f } });
    // The doubled shape gives 9 − 1.26 = 7.74 dB at 250 Hz, far past both limits, so each gain
    // equals the intensity's cap exactly.
    const struct { int intensity; float gain; const char* note; } limits[] = {
        { 0, -2.0f, "Low mids 7.7 dB above the House target around 250 Hz: bell -2.0 dB at 250 Hz." },
        { 1, -3.0f, "Low mids 7.7 dB above the House target around 250 Hz: bell -3.0 dB at 250 Hz." },
    };
    for (const auto& c : limits)
    {
        cv::SolveSettings s = house;
        s.intensity = c.intensity;
        const auto p = solved(mixFor(s, strong), s);
        EXPECT_EQ(p.params.eq.b_f[0], 250.0f);
        EXPECT_EQ(p.params.eq.b_g[0], c.gain);
        ASSERT_FALSE(eqNotes(p).empty());
        EXPECT_EQ(eqNotes(p).front(), c.note);
    }
}

TEST(SolverEq, GainsAreLimitedRoundedAndSmallOnesZeroed)
{
    // Far off everywhere: heavy lows, hollow low mids, hot presence, dull top.
    const Bands wild = bumps({ { 3, 9.0f }, { 4, 10.0f }, { 5, 10.0f }, { 6, 10.0f }, { 7, 9.0f }, { 12, -9.0f },
                               { 13, -9.0f }, { 18, 8.0f }, { 19, 8.0f }, { 23, 9.0f }, { 24, 9.0f }, { 27, -10.0f },
                               { 28, -10.0f }, { 29, -10.0f } });
    // Largest absolute tonal gain per intensity, Gentle to Strong.
    const float limits[] = { 2.0f, 3.0f, 4.5f };
    for (int intensity = 0; intensity < 3; ++intensity)
    {
        SCOPED_TRACE(intensity);
        auto s = settingsFor(cv::kTechno);
        s.intensity = intensity;
        const auto g = gains(solved(mixFor(s, wild), s).params.eq);
        bool reachesLimit = false;
        for (float x : g)
        {
            EXPECT_LE(std::abs(x), limits[intensity]) << x;
            // Gains lie on a 0.1 dB grid.
            EXPECT_NEAR(x * 10.0f, std::round(x * 10.0f), 1e-4f) << x;
            // Any gain that would land below 0.4 dB in size is set to zero.
            EXPECT_TRUE(x == 0.0f || std::abs(x) >= 0.4f) << x;
            reachesLimit = reachesLimit || std::abs(x) == limits[intensity];
        }
        // The wild shape is large enough that at least one gain is clamped to the cap rather than
        // merely scaled under it.
        EXPECT_TRUE(reachesLimit);
    }

    // A small excess solves to a fraction of a dB, which is not worth a move.
    const auto s = settingsFor(cv::kHouse);
    // 2.3 dB at 5 kHz is only 0.3 dB past that band's 2 dB dead zone, so its solved gain falls
    // under 0.4 dB and is zeroed.
    EXPECT_EQ(gains(solved(mixFor(s, smoothedBump(24, 2.3)), s).params.eq), (std::array<float, 5> {}));
}

TEST(SolverEq, BellAndShelfFrequenciesFollowTheExcessPerBand)
{
    // Recipes are a bit mask indexed by the recipe constants.
    constexpr int clarity = 1 << cv::kStereoClarity, tame = 1 << cv::kTameHarshness;
    struct Case
    {
        const char* name;
        int recipes;
        Bands shape;
        float bellHz[3];
        float shelfHz;
    };
    // Dead zones read off these cases: 2 dB at 315 Hz (1.6 with Stereo clarity), 1.5 dB at 630 Hz
    // (1.2 with Stereo clarity, unchanged at 800 Hz). Tame harshness narrows 2.5 kHz to 1.05 dB
    // and 5 kHz to 1.4 dB, but only for excess above target, not dips. Defaults are 300/1200/4000
    // Hz bells and a 9 kHz shelf.
    const Case cases[] = {
        { "nothing beyond a dead zone", 0, smoothedBump(12, 1.8), { 300, 1200, 4000 }, 9000 },
        { "400 Hz beyond 2 dB", 0, smoothedBump(13, 2.2), { 400, 1200, 4000 }, 9000 },
        { "315 Hz with Stereo clarity (1.6 dB)", clarity, smoothedBump(12, 1.8), { 315, 1200, 4000 }, 9000 },
        { "630 Hz inside 1.5 dB", 0, smoothedBump(15, 1.35), { 300, 1200, 4000 }, 9000 },
        { "630 Hz with Stereo clarity (1.2 dB)", clarity, smoothedBump(15, 1.35), { 630, 1200, 4000 }, 9000 },
        { "800 Hz keeps 1.5 dB with Stereo clarity", clarity, smoothedBump(16, 1.35), { 300, 1200, 4000 }, 9000 },
        { "2.5 kHz with Tame harshness (1.05 dB)", tame, smoothedBump(21, 1.3), { 300, 2500, 4000 }, 9000 },
        { "3.15 kHz inside 1.5 dB", 0, smoothedBump(22, 1.3), { 300, 1200, 4000 }, 9000 },
        { "3.15 kHz with Tame harshness", tame, smoothedBump(22, 1.3), { 300, 1200, 3150 }, 9000 },
        { "3.15 kHz dip with Tame harshness", tame, smoothedBump(22, -1.3), { 300, 1200, 4000 }, 9000 },
        { "5 kHz inside 2 dB", 0, smoothedBump(24, 1.7), { 300, 1200, 4000 }, 9000 },
        { "5 kHz with Tame harshness (1.4 dB)", tame, smoothedBump(24, 1.7), { 300, 1200, 5000 }, 9000 },
        { "5 kHz dip with Tame harshness", tame, smoothedBump(24, -1.7), { 300, 1200, 4000 }, 9000 },
        { "a tie goes to the first band", 0, bumps({ { 17, 6.0f }, { 20, 6.0f } }), { 300, 1000, 4000 }, 9000 },
        // Above 6.3 kHz nothing enters the mean: the bump's smoothed value is half of it.
        { "12.5 kHz stands out", 0, bumps({ { 28, 10.0f } }), { 300, 1200, 4000 }, 12000 },
        { "16 kHz stands out", 0, bumps({ { 29, 10.0f } }), { 300, 1200, 4000 }, 12000 },
        { "10 kHz stands out", 0, bumps({ { 27, 10.0f } }), { 300, 1200, 4000 }, 9000 },
        { "16 kHz under 8 kHz", 0, bumps({ { 26, 12.0f }, { 29, 10.0f } }), { 300, 1200, 6300 }, 9000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto s = settingsFor(cv::kHouse, cv::kClean, c.recipes);
        const cv::EqP eq = solved(mixFor(s, c.shape), s).params.eq;
        // Only the chosen frequencies are compared here; gains are checked elsewhere.
        EXPECT_EQ(eq.b_f[0], c.bellHz[0]);
        EXPECT_EQ(eq.b_f[1], c.bellHz[1]);
        EXPECT_EQ(eq.b_f[2], c.bellHz[2]);
        EXPECT_EQ(eq.hs_f, c.shelfHz);
    }
}

TEST(SolverEq, CleanerLowEndNarrowsTheLowDeadZones)
{
    // +4 dB across 31.5 Hz to 125 Hz, beyond the plain dead zones, so both solves cut the low
    // shelf.
    const Bands heavyLows = bumps({ { 2, 4.0f }, { 3, 4.0f }, { 4, 4.0f }, { 5, 4.0f }, { 6, 4.0f }, { 7, 4.0f },
                                    { 8, 4.0f } });
    const auto plain = settingsFor(cv::kHouse);
    const auto cleaner = settingsFor(cv::kHouse, cv::kClean, 1 << cv::kCleanerLowEnd);
    const float cut = solved(mixFor(plain, heavyLows), plain).params.eq.ls_g;
    const float cleanerCut = solved(mixFor(cleaner, heavyLows), cleaner).params.eq.ls_g;
    EXPECT_LT(cut, 0.0f);
    // A narrower dead zone leaves more excess, so the cleaner cut must be deeper, i.e. more
    // negative.
    EXPECT_LT(cleanerCut, cut);
}

TEST(SolverEq, NotesForEveryTonalMove)
{
    // Heavy lows, a low-mid bump, a mid dip, hot presence and a dull top, each well beyond its dead zone.
    const Bands shape = bumps({ { 3, 5.0f }, { 4, 6.0f }, { 5, 7.0f }, { 6, 6.0f }, { 11, 9.0f }, { 17, -6.0f },
                                { 23, 7.0f }, { 27, -8.0f }, { 28, -9.0f }, { 29, -9.0f } });
    const double m = (9.0 - 6.0 + 7.0) / 19.0; // the bumps at 250 Hz, 1 kHz and 4 kHz move the mean
    const auto s = settingsFor(cv::kDeepHouse, cv::kClean);
    const auto plan = solved(mixFor(s, shape), s);
    const cv::EqP& eq = plan.params.eq;
    // Every one of the five shapes lies past its dead zone, so no gain may be zero.
    for (float g : gains(eq))
        EXPECT_NE(g, 0.0f);
    EXPECT_EQ(eq.b_f[0], 250.0f);
    EXPECT_EQ(eq.b_f[1], 1000.0f);
    EXPECT_EQ(eq.b_f[2], 4000.0f);
    // The dark top centres on 12.5 kHz, which moves the high shelf from 9 kHz to 12 kHz.
    EXPECT_EQ(eq.hs_f, 12000.0f);

    // Largest smoothed deviations: 63 Hz 0.25*6 + 0.5*7 + 0.25*6 - m, 250 Hz 4.5 - m, 1 kHz -3 - m,
    // 4 kHz 3.5 - m, 12.5 kHz -(0.25*8 + 0.5*9 + 0.25*9) - m.
    char v[5][16];
    // Magnitudes as the notes print them: m = 10/19 = 0.53, so 6.5 − m = 5.97 shows as "6.0" and
    // 8.75 + m = 9.28 as "9.3". The dips use 3 + m and 8.75 + m because the notes give their size
    // with "below" or "darker".
    const double values[5] = { 6.5 - m, 4.5 - m, 3.0 + m, 3.5 - m, 8.75 + m };
    for (int i = 0; i < 5; ++i)
        std::snprintf(v[i], sizeof v[i], "%.1f", values[i]);
    const std::vector<juce::String> expected = {
        "Low end " + juce::String(v[0]) + " dB above the Deep House target around 63 Hz: low shelf " + cv::db1(eq.ls_g)
            + " at 110 Hz.",
        "Low mids " + juce::String(v[1]) + " dB above the Deep House target around 250 Hz: bell " + cv::db1(eq.b_g[0])
            + " at 250 Hz.",
        "Mids " + juce::String(v[2]) + " dB below the Deep House target around 1.00 kHz: bell " + cv::db1(eq.b_g[1])
            + " at 1.00 kHz.",
        "Presence " + juce::String(v[3]) + " dB above the Deep House target around 4.00 kHz: bell "
            + cv::db1(eq.b_g[2]) + " at 4.00 kHz.",
        "Top end darker than the Deep House target by " + juce::String(v[4])
            + " dB around 12.5 kHz: high shelf " + cv::db1(eq.hs_g) + " at 12.0 kHz.",
        "High-pass at 20.0 Hz (24 dB/oct) clears subsonic energy that only costs headroom.",
    };
    EXPECT_EQ(eqNotes(plan), expected);
    EXPECT_EQ(juce::String(v[0]), "6.0");
    EXPECT_EQ(juce::String(v[4]), "9.3");
    EXPECT_LT(eq.ls_g, 0.0f);
    EXPECT_LT(eq.b_g[0], 0.0f);
    EXPECT_GT(eq.b_g[1], 0.0f);
    EXPECT_LT(eq.b_g[2], 0.0f);
    EXPECT_GT(eq.hs_g, 0.0f);

    // With a learned reference the notes name it instead of the genre.
    cv::SolveSettings ref = s;
    // The reference falls 0.4 dB per band from 6 dB at 20 Hz. mixFor builds the balance on
    // tonalTarget(ref), so the same low-mid shape again reads 3.9 dB.
    ref.useRef = true;
    for (int i = 0; i < cv::kNumBands; ++i)
        ref.ref[i] = 6.0f - 0.4f * (float) i;
    const auto refPlan = solved(mixFor(ref, bumps({ { 10, 3.0f }, { 11, 6.0f }, { 12, 3.0f } })), ref);
    // One bell note plus the high-pass note.
    ASSERT_EQ(eqNotes(refPlan).size(), 2u);
    EXPECT_EQ(eqNotes(refPlan)[0], "Low mids 3.9 dB above the reference around 250 Hz: bell "
                                       + cv::db1(refPlan.params.eq.b_g[0]) + " at 250 Hz.");
}

TEST(SolverEq, HighPassByProfileRecipesAndSubsonicEnergy)
{
    constexpr int cleaner = 1 << cv::kCleanerLowEnd, vinyl = 1 << cv::kVinylPrep;
    // Builds the standard high-pass note text for a given frequency and slope.
    const auto normal = [](double hz, int slope) {
        char text[128];
        std::snprintf(text, sizeof text, "High-pass at %.1f Hz (%d dB/oct) clears subsonic energy that only costs "
                                         "headroom.", hz, slope);
        return juce::String(text);
    };
    struct Case
    {
        const char* name;
        int genre, recipes;
        float sub20, sub25; // added to the 20 and 25 Hz bands
        float hz;
        int slope;
        juce::String note;
    };
    const juce::String strongTechno = "Strong energy below 30 Hz (+3.0 dB against 50-63 Hz) only costs headroom: "
                                      "high-pass at 28.0 Hz.";
    // X compares the sub bands with 50–63 Hz. Ambient at −6.0 keeps its normal 18 Hz filter while
    // −5.9 switches to 28 Hz, so that trigger lies just above −6. The strong-sub 28 Hz filter
    // holds even with Vinyl prep, which otherwise raises the cutoff to 25 Hz.
    const Case cases[] = {
        { "House", cv::kHouse, 0, 0, 0, 22, 2, normal(22, 24) },
        { "Dub Techno's 12 dB/oct", cv::kDubTechno, 0, 0, 0, 20, 1, normal(20, 12) },
        { "Cleaner low end steepens", cv::kDubTechno, cleaner, 0, 0, 20, 2, normal(20, 24) },
        { "Vinyl prep steepens and raises", cv::kDubTechno, vinyl, 0, 0, 25, 2, normal(25, 24) },
        { "Techno with Vinyl prep", cv::kTechno, vinyl, 0, 0, 25, 2, normal(25, 24) },
        { "Cleaner low end keeps a steeper slope", cv::kTechno, cleaner, 0, 0, 24, 2, normal(24, 24) },
        // Techno: 25 Hz at 3 dB, 50 and 63 Hz at 10 dB; 10 dB more below 30 Hz makes X = +3.
        { "Techno, strong subs", cv::kTechno, 0, 10, 10, 28, 2, strongTechno },
        { "Techno, strong subs, Vinyl prep", cv::kTechno, vinyl, 10, 10, 28, 2, strongTechno },
        // Ambient: 25 Hz at -1 dB against 63 Hz at 5.5 dB.
        { "Ambient, X at -6 exactly", cv::kAmbient, 0, 0, 0.5f, 18, 1, normal(18, 12) },
        { "Ambient, X at -5.9", cv::kAmbient, 0, 0, 0.6f, 28, 1,
          "Strong energy below 30 Hz (-5.9 dB against 50-63 Hz) only costs headroom: high-pass at 28.0 Hz." },
        { "Ambient, X from 20 Hz", cv::kAmbient, 0, 8, 0, 28, 1,
          "Strong energy below 30 Hz (-1.5 dB against 50-63 Hz) only costs headroom: high-pass at 28.0 Hz." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto s = settingsFor(c.genre, cv::kClean, c.recipes);
        // Only the 20 and 25 Hz bands are shaped.
        const auto plan = solved(mixFor(s, bumps({ { 0, c.sub20 }, { 1, c.sub25 } })), s);
        EXPECT_TRUE(plan.params.eq.hp_on);
        EXPECT_EQ(plan.params.eq.hp_f, c.hz);
        EXPECT_EQ(plan.params.eq.hp_sl, c.slope);
        // The high-pass note is the only EQ note in each case.
        EXPECT_EQ(eqNotes(plan), std::vector<juce::String> { c.note });
    }
}

TEST(SolverEq, LowPassByStyleGenreAndRecipe)
{
    constexpr int warmth = 1 << cv::kWarmth;
    const juce::String style18k = "Gentle low-pass at 18.0 kHz: the rolled-off top of the style.";
    const juce::String air = "Excess air above 16 kHz: gentle low-pass at 18 kHz.";
    struct Case
    {
        const char* name;
        int genre, style, recipes;
        float top; // added to 12.5, 16 and 20 kHz: the smoothed deviation at 16 kHz
        bool on;
        float hz;
        juce::String note;
    };
    // Deep House's style low-pass applies for Warm and Deep and for Punchy with Warmth, but not
    // for Clean. Techno has none of its own and gets one only when the 16 kHz deviation passes a
    // threshold between 5.4 and 5.6 dB.
    const Case cases[] = {
        { "Deep House, Warm", cv::kDeepHouse, cv::kWarm, 0, 0, true, 18000, style18k },
        { "Deep House, Deep", cv::kDeepHouse, cv::kDeep, 0, 0, true, 18000, style18k },
        { "Deep House, Clean", cv::kDeepHouse, cv::kClean, 0, 0, false, 18000, {} },
        { "Deep House, Punchy with Warmth", cv::kDeepHouse, cv::kPunchy, warmth, 0, true, 18000, style18k },
        { "Dub Techno, Deep", cv::kDubTechno, cv::kDeep, 0, 0, true, 16500,
          "Gentle low-pass at 16.5 kHz: the rolled-off top of the style." },
        { "Techno has none of its own", cv::kTechno, cv::kWarm, warmth, 0, false, 18000, {} },
        { "Techno, air 5.4 dB", cv::kTechno, cv::kClean, 0, 5.4f, false, 18000, {} },
        { "Techno, air 5.6 dB", cv::kTechno, cv::kClean, 0, 5.6f, true, 18000, air },
        { "Techno, Warm, air", cv::kTechno, cv::kWarm, 0, 7.0f, true, 18000, air },
        { "the style's low-pass comes first", cv::kDeepHouse, cv::kWarm, 0, 7.0f, true, 18000, style18k },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto s = settingsFor(c.genre, c.style, c.recipes);
        const auto plan = solved(mixFor(s, bumps({ { 28, c.top }, { 29, c.top }, { 30, c.top } })), s);
        const cv::EqP& eq = plan.params.eq;
        EXPECT_EQ(eq.lp_on, c.on);
        // lp_f reads 18 kHz even when the low-pass is off.
        EXPECT_EQ(eq.lp_f, c.hz);
        EXPECT_EQ(eq.lp_sl, 1);
        const auto notes = eqNotes(plan);
        ASSERT_FALSE(notes.empty());
        // When a low-pass is chosen its note is last; otherwise the high-pass note closes the
        // list.
        if (c.on)
            EXPECT_EQ(notes.back(), c.note);
        else
            EXPECT_TRUE(notes.back().startsWith("High-pass at ")) << notes.back();
    }
}

TEST(SolverEq, FitKeepsTheBasisCutsAndSwitchAndSolvesTheRest)
{
    const auto fresh = settingsFor(cv::kDeepHouse, cv::kWarm);
    const auto analysis = mixFor(fresh, bumps({ { 0, 12.0f }, { 1, 12.0f }, { 11, 8.0f }, { 23, -7.0f } }));
    // The plain solve serves as the yardstick for everything fit should recompute.
    const auto freshPlan = solved(analysis, fresh);

    for (bool basisOn : { false, true })
    {
        SCOPED_TRACE(basisOn);
        cv::SolveSettings fit = fresh;
        fit.fit = true;
        fit.basisName = "snapshot C";
        cv::EqP& basis = fit.fitParams.eq;
        // The basis filter values differ from any fresh solve, so keeping them is observable.
        basis.hp_on = false;
        basis.hp_f = 40.0f;
        basis.hp_sl = 3;
        basis.lp_on = true;
        basis.lp_f = 12000.0f;
        basis.lp_sl = 0;
        // The basis tonal gain differs from the fresh solve, so the gain comparison against
        // freshPlan below shows it was dropped.
        basis.ls_g = 5.0f; // the basis' own tonal moves are not kept
        fit.fitParams.on[cv::kEq] = basisOn;

        const auto plan = solved(analysis, fit);
        const cv::EqP& eq = plan.params.eq;
        // The EQ switch follows the basis in both passes.
        EXPECT_EQ(plan.params.on[cv::kEq], basisOn);
        EXPECT_FALSE(eq.hp_on);
        EXPECT_EQ(eq.hp_f, 40.0f);
        EXPECT_EQ(eq.hp_sl, 3);
        EXPECT_TRUE(eq.lp_on);
        EXPECT_EQ(eq.lp_f, 12000.0f);
        EXPECT_EQ(eq.lp_sl, 0);

        const cv::EqP& solvedEq = freshPlan.params.eq;
        // Tonal gains, frequencies and Qs are recomputed exactly as in a fresh solve.
        EXPECT_EQ(gains(eq), gains(solvedEq));
        EXPECT_EQ(eq.ls_f, solvedEq.ls_f);
        EXPECT_EQ(eq.hs_f, solvedEq.hs_f);
        for (int b = 0; b < 3; ++b)
        {
            EXPECT_EQ(eq.b_f[b], solvedEq.b_f[b]);
            EXPECT_EQ(eq.b_q[b], solvedEq.b_q[b]);
        }
        // The notes stay as written, the high-pass and low-pass ones included.
        EXPECT_EQ(eqNotes(plan), eqNotes(freshPlan));
    }
    // Deep House Warm solves to several tonal notes, and its last note is the style low-pass one.
    EXPECT_GE(eqNotes(freshPlan).size(), 4u);
    EXPECT_TRUE(eqNotes(freshPlan).back().startsWith("Gentle low-pass at "));
}

namespace
{
// Mean absolute deviation of a balance from the target over 31.5 Hz to 16 kHz, the level (the mean over
// 100 Hz to 6.3 kHz) taken out as the solver does.
double balanceError(const cv::Analysis& a, const cv::SolveSettings& s)
{
    // d holds each band's distance from the target.
    double d[cv::kNumBands], mean = 0.0;
    for (int i = 0; i < cv::kNumBands; ++i)
        d[i] = (double) a.bandDb[i] - cv::tonalTarget(s, i);
    // Mean over bands 7 to 25, the 19 bands from 100 Hz to 6.3 kHz.
    for (int i = 7; i <= 25; ++i)
        mean += d[i] / 19.0;
    double sum = 0.0;
    // Sum over bands 2 to 29, the 28 bands from 31.5 Hz to 16 kHz, hence the division by 28.
    for (int i = 2; i <= 29; ++i)
        sum += std::abs(d[i] - mean);
    return sum / 28.0;
}

// The recording through a fresh EQ holding p.
cv::Capture throughEq(const cv::Capture& c, const cv::EqP& p)
{
    // A new Eq per call, so no filter state carries over between passes. Parameters are assigned
    // before prepare, at the capture's rate with 512-sample blocks.
    cv::dsp::Eq eq;
    eq.params = p;
    eq.prepare(c.sampleRate, 512);
    // Processing works on a copy, so the input capture is left unchanged.
    cv::Capture out = c;
    cv::test::run(eq, out.left, out.right);
    return out;
}
} // namespace

TEST(SolverEq, SolvedEqMovesAColouredNoiseTowardsTheTarget)
{
    constexpr double rate = 48000.0;
    const int n = (int) (10.0 * rate);
    cv::Capture pink;
    pink.sampleRate = rate;
    // Each channel's generator gets its own seed, so left and right are not the same sequence.
    cv::test::Pink pl(7), pr(8);
    for (int i = 0; i < n; ++i)
    {
        pink.left.push_back(pl.next());
        pink.right.push_back(pr.next());
    }
    // Pink noise with a +4 dB bump at 250 Hz and a -3 dB dip at 4 kHz.
    cv::EqP colour;
    // Colour is added with two bells of Q 1; the other gains keep their EqP defaults.
    colour.b_g[0] = 4.0f;
    colour.b_f[0] = 250.0f;
    colour.b_q[0] = 1.0f;
    colour.b_g[1] = -3.0f;
    colour.b_f[1] = 4000.0f;
    colour.b_q[1] = 1.0f;
    const cv::Capture recording = throughEq(pink, colour);

    const cv::SolveSettings s; // House / Warm / Normal
    const cv::Analysis before = cv::analyse(recording, false);
    ASSERT_TRUE(before.valid);
    // Solving from the analysis alone, as a measured mix would be solved.
    const cv::Plan plan = cv::solve(before, nullptr, s);
    // The solved EQ is applied to the coloured recording, which is then analysed again for
    // comparison.
    const cv::Analysis after = cv::analyse(throughEq(recording, plan.params.eq), false);
    ASSERT_TRUE(after.valid);

    const double errBefore = balanceError(before, s), errAfter = balanceError(after, s);
    // Stores both errors as test properties in the gtest report.
    RecordProperty("mean_abs_deviation_before_db", std::to_string(errBefore));
    RecordProperty("mean_abs_deviation_after_db", std::to_string(errAfter));
    std::printf("balance off the House target, 31.5 Hz to 16 kHz: %.2f dB before, %.2f dB after\n", errBefore,
                errAfter);
    // The balance must improve by more than 0.3 dB, not merely stay the same.
    EXPECT_LT(errAfter, errBefore - 0.3);
}
