/*
 * Tests the dynamics stages of the solver: bus compressor, multiband compressor and transient
 * shaper. Most tests solve a whole plan without a recording, so thresholds come from the analysis
 * statistics, and then check the stage's parameters and notes. Others call one stage directly on a
 * StageRig context, so the test must fill in any context values that earlier stages would set,
 * such as band spreads or the bus target. The replay tests solve with a recorded groove or
 * synthetic bass and render the plan to check that the measured gain reduction or crest loss
 * matches what the solver aimed for.
 */
#include "tests/SolverStage.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cv::test;

namespace
{

// Fixed start of the House / Warm bus note; a 1/8 note at 124 BPM is 60000 / 124 / 2 = 241.9 ms,
// printed as 242.
const juce::String kHouseGlue = "Glue: 2.0:1, 10 ms attack, release 1/8 note (242 ms at 124 BPM), side-chain HP 90 Hz "
                                "so the kick does not pump the mix: about ";

cv::Plan solveWithout(const cv::SolveSettings& s, const cv::Analysis& a)
{
    // No recording is passed, so the solve works from the analysis alone.
    return cv::solve(a, nullptr, s);
}

// ---- bus compressor -------------------------------------------------------------------

TEST(SolverBus, HouseWarmNormalAtPlr10)
{
    const auto s = settingsFor(cv::kHouse, cv::kWarm);
    auto a = mixAt(s, 10.0f);
    for (int q = 0; q < cv::kNumDetectorSteps; ++q)
    {
        // detFull is set 20 dB lower so the result shows the threshold was solved from det100.
        a.det100[q] = -30.0f; // the side-chain high-pass (90 Hz) reads this one
        a.detFull[q] = -50.0f;
    }
    const auto plan = solveWithout(s, a);
    const auto& bc = plan.params.bc;
    EXPECT_TRUE(plan.params.on[cv::kBusComp]);
    EXPECT_EQ(bc.rat, 2.0f);
    EXPECT_EQ(bc.att, 10.0f);
    EXPECT_EQ(bc.rel, 300.0f);
    EXPECT_EQ(bc.relmode, 4); // "1/8"
    EXPECT_EQ(bc.sc, 90.0f);
    EXPECT_EQ(bc.knee, 1);
    EXPECT_EQ(bc.rng, 12.0f);
    EXPECT_EQ(bc.mix, 100.0f);
    // Make-up gain is 0.6 x the target reduction, to 0.1 dB: 0.6 x 1.8 = 1.08, so 1.1.
    EXPECT_FLOAT_EQ(bc.mk, 1.1f);
    // A steady detector at -30 dB, ratio 2, 6 dB knee: 0.5 (o + 3)^2 / 12 = 0.8 x 1.8 at o = 2.88 dB.
    EXPECT_FLOAT_EQ(bc.thr, -32.9f);
    EXPECT_EQ(notesOn(plan, cv::kBusComp), std::vector<juce::String> { kHouseGlue + "1.8 dB average reduction." });
}

TEST(SolverBus, DenseMixCompressesLessAndSaysSo)
{
    const auto s = settingsFor(cv::kHouse, cv::kWarm);
    // PLR 7 scales the 1.8 dB target by 0.6 to 1.08 dB ("1.1" in the note) and adds the dense-mix
    // note.
    const auto plan = solveWithout(s, mixAt(s, 7.0f));
    EXPECT_EQ(notesOn(plan, cv::kBusComp),
              (std::vector<juce::String> { kHouseGlue + "1.1 dB average reduction.",
                                           "The mix is already dense (PLR 7.0 dB), so the bus compresses less than "
                                           "usual." }));
    EXPECT_FLOAT_EQ(plan.params.bc.mk, 0.6f); // 1.08 x 0.6
}

TEST(SolverBus, AmbientGentleCleanStaysOffWithoutANote)
{
    const auto s = settingsFor(cv::kAmbient, cv::kClean, 0);
    // For this genre, style and intensity the bus stays off and adds no note, at low, middle and
    // high PLR.
    for (float plr : { 5.0f, 10.0f, 16.0f })
    {
        const auto plan = solveWithout(s, mixAt(s, plr));
        EXPECT_FALSE(plan.params.on[cv::kBusComp]) << plr;
        EXPECT_TRUE(notesOn(plan, cv::kBusComp).empty()) << plr;
    }
}

TEST(SolverBus, PunchyBlendsSeventyPercentAndSolvesForTheWetReduction)
{
    const auto s = settingsFor(cv::kHouse, cv::kPunchy);
    auto a = mixAt(s, 10.0f);
    // Every detector step is set, so the threshold search reads -30 dB whichever detector it uses.
    for (float& d : a.det100)
        d = -30.0f;
    const auto plan = solveWithout(s, a);
    const auto& bc = plan.params.bc;
    EXPECT_EQ(bc.rat, 4.0f);
    EXPECT_EQ(bc.att, 30.0f);
    EXPECT_EQ(bc.mix, 70.0f);
    // G = 2.34 dB, searched for 2.34 / 0.7: 0.75 o = 0.8 x 3.343 at o = 3.566 dB over the -30 dB detector.
    EXPECT_FLOAT_EQ(bc.thr, -33.6f);
    EXPECT_FLOAT_EQ(bc.mk, 1.4f);
    EXPECT_EQ(notesOn(plan, cv::kBusComp),
              std::vector<juce::String> { "Glue: 4.0:1, 30 ms attack, release 1/8 note (242 ms at 124 BPM), "
                                          "side-chain HP 90 Hz so the kick does not pump the mix, 70 % parallel: "
                                          "about 2.3 dB average reduction." });
}

TEST(SolverBus, ReleaseTexts)
{
    struct Case
    {
        int genre, style;
        float bpm;
        const char* release;
    };
    // Tempo is clamped to 40..250 BPM before the note length is computed: a 1/16 note at 250 BPM
    // is 60000 / 250 / 4 = 60 ms, and at 40 BPM it is 375 ms.
    const Case cases[] = {
        { cv::kBreaksElectro, cv::kWarm, 128.0f, "release 1/16 note (117 ms at 128 BPM)" },
        // The tempo printed is the one the length was computed at.
        { cv::kBreaksElectro, cv::kWarm, 300.0f, "release 1/16 note (60 ms at 250 BPM)" },
        { cv::kBreaksElectro, cv::kWarm, 30.0f, "release 1/16 note (375 ms at 40 BPM)" },
        { cv::kBreaksElectro, cv::kDeep, 128.0f, "release 1/8 note (234 ms at 128 BPM)" }, // Deep: one note slower
        { cv::kDubTechno, cv::kDeep, 120.0f, "release 1/2 note (1000 ms at 120 BPM)" },     // 1/4 becomes 1/2
        { cv::kDeepHouse, cv::kWarm, 120.0f, "release auto" },
    };
    for (const auto& c : cases)
    {
        const auto s = settingsFor(c.genre, c.style);
        const auto notes = notesOn(solveWithout(s, mixAt(s, 10.0f, c.bpm)), cv::kBusComp);
        ASSERT_FALSE(notes.empty());
        // The release clause sits between commas in the first note, so the match ignores the rest
        // of the text.
        EXPECT_TRUE(notes[0].contains(juce::String(", ") + c.release + ",")) << notes[0];
    }
}

// A fit of a basis with the given bus compressor.
cv::SolveSettings fitOf(const cv::BcP& bc, bool on)
{
    // House / Warm settings marked as a fit, with the given bus compressor and its on switch as
    // the basis.
    auto s = settingsFor(cv::kHouse, cv::kWarm);
    s.fit = true;
    s.basisName = "snapshot A";
    s.fitParams.bc = bc;
    s.fitParams.on[cv::kBusComp] = on;
    return s;
}

TEST(SolverBus, FitKeepsTheBasisCharacter)
{
    cv::BcP basis;
    basis.rat = 3.0f;
    basis.att = 0.5f;
    basis.rel = 250.0f;
    basis.relmode = 0; // "Time"
    basis.knee = 0;
    basis.sc = 20.0f; // side-chain filter off
    basis.rng = 6.0f;
    basis.mk = 2.5f;
    auto s = fitOf(basis, true);
    const auto plan = solveWithout(s, mixAt(s, 10.0f));
    const auto& bc = plan.params.bc;
    EXPECT_TRUE(plan.params.on[cv::kBusComp]);
    EXPECT_EQ(bc.rat, 3.0f);
    EXPECT_EQ(bc.knee, 0);
    EXPECT_EQ(bc.rng, 6.0f);
    EXPECT_EQ(bc.mk, 2.5f);
    // Ratio, knee, range and make-up come from the basis. The note prints a time-mode release in
    // ms and has no side-chain clause when the filter sits at 20 Hz.
    EXPECT_EQ(notesOn(plan, cv::kBusComp),
              std::vector<juce::String> { "Glue: 3.0:1, 0.5 ms attack, release 250 ms: about 1.8 dB average "
                                          "reduction." });

    // A known working amount: solved for it; below the 0.3 dB floor the bus stays off.
    s.amKnown = true;
    s.amBc = 0.9f;
    EXPECT_TRUE(notesOn(solveWithout(s, mixAt(s)), cv::kBusComp)[0].endsWith("about 0.9 dB average reduction."));
    s.amBc = 0.2f;
    auto off = solveWithout(s, mixAt(s));
    EXPECT_FALSE(off.params.on[cv::kBusComp]);
    EXPECT_TRUE(notesOn(off, cv::kBusComp).empty());

    // A basis with the bus compressor off keeps it off.
    s = fitOf(basis, false);
    off = solveWithout(s, mixAt(s));
    EXPECT_FALSE(off.params.on[cv::kBusComp]);
    EXPECT_TRUE(notesOn(off, cv::kBusComp).empty());
}

TEST(SolverBus, AFittedMixOfZeroIsNotDividedBy)
{
    cv::BcP basis;
    basis.mix = 0.0f;
    // A wet mix of 0 must not make the solved threshold NaN or infinite, nor push it to the -70 dB
    // lower bound.
    const auto s = fitOf(basis, true);
    const auto plan = solveWithout(s, mixAt(s, 10.0f));
    EXPECT_TRUE(std::isfinite(plan.params.bc.thr));
    EXPECT_GT(plan.params.bc.thr, -70.0f);
    const auto notes = notesOn(plan, cv::kBusComp);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].endsWith(", 0 % parallel: about 0.0 dB average reduction.")) << notes[0];
    for (const auto& n : plan.notes)
        EXPECT_FALSE(n.text.containsIgnoreCase("nan") || n.text.containsIgnoreCase("inf")) << n.text;

    // A mix of 99.5 % or more counts as full: no compensation, and the note names no parallel blend.
    for (float mix : { 99.5f, 99.99f })
    {
        cv::BcP nearlyFull = basis;
        nearlyFull.mix = mix;
        const auto n = fitOf(nearlyFull, true);
        const auto nearly = solveWithout(n, mixAt(n, 10.0f));
        const auto full = solveWithout(fitOf(cv::BcP {}, true), mixAt(n, 10.0f));
        EXPECT_EQ(nearly.params.bc.thr, full.params.bc.thr) << mix;
        const auto text = notesOn(nearly, cv::kBusComp)[0];
        EXPECT_FALSE(text.contains("parallel")) << text;
    }
    cv::BcP under = basis;
    under.mix = 99.4f;
    const auto u = fitOf(under, true);
    // 99.4 % is still a parallel blend and prints as "99 %".
    EXPECT_TRUE(notesOn(solveWithout(u, mixAt(u, 10.0f)), cv::kBusComp)[0].contains(", 99 % parallel: ")) ;

    // Just above 1 % the blend is compensated again.
    cv::BcP thin = basis;
    thin.mix = 1.0f;
    const auto t = fitOf(thin, true);
    // A 1 % blend divides the target by 0.01 again, so the threshold falls below the uncompensated
    // 0 % case.
    EXPECT_LT(solveWithout(t, mixAt(t, 10.0f)).params.bc.thr, plan.params.bc.thr);
}

TEST(SolverBus, SilentDetectorEndsAtTheLowerBound)
{
    const auto s = settingsFor(cv::kHouse, cv::kWarm);
    auto a = mixAt(s);
    for (int q = 0; q < cv::kNumDetectorSteps; ++q)
        a.detFull[q] = a.det100[q] = -100.0f;
    const auto plan = solveWithout(s, a);
    EXPECT_TRUE(plan.params.on[cv::kBusComp]);
    EXPECT_FLOAT_EQ(plan.params.bc.thr, -70.0f);
}

TEST(SolverBus, ReplayedThresholdReachesTheTargetReduction)
{
    const auto& g = groove();
    const auto s = settingsFor(cv::kHouse, cv::kWarm);
    const auto plan = cv::solve(g.analysis, &g.capture, s);
    ASSERT_TRUE(plan.params.on[cv::kBusComp]);
    const auto notes = notesOn(plan, cv::kBusComp);
    ASSERT_FALSE(notes.empty());
    // Density factor from PLR: 0.6 below 8 dB, 1.1 above 14 dB, 1.0 between, applied to the 1.8 dB
    // House / Warm target.
    const float density = g.analysis.plr < 8.0f ? 0.6f : g.analysis.plr > 14.0f ? 1.1f : 1.0f;
    const float target = density * 1.8f;
    EXPECT_TRUE(notes[0].endsWith("about " + cv::oneDecimal(target) + " dB average reduction.")) << notes[0];
    // Rendered through the plan, the bus compressor reduces by about the target.
    EXPECT_NEAR(renderedStats(plan, groove().capture, 4).bcGr, target, 0.15f);
    // A threshold solved from the replay is still rounded to 0.1 dB.
    EXPECT_FLOAT_EQ(plan.params.bc.thr, std::round(plan.params.bc.thr * 10.0f) / 10.0f);
}

// ---- multiband -------------------------------------------------------------------------

TEST(SolverMultiband, LowBandGluesKickAndBass)
{
    struct Case
    {
        int style, recipes;
        float bpm;
        float ratio, attack, release, amount;
    };
    const Case cases[] = {
        { cv::kWarm, 0, 124.0f, 2.5f, 30.0f, 241.9355f, 2.1f },               // 1.4 x 1.5
        { cv::kPunchy, 0, 120.0f, 3.0f, 30.0f, 250.0f, 2.73f },               // x 1.3
        { cv::kWarm, 1 << cv::kMorePunch, 90.0f, 2.5f, 40.0f, 300.0f, 2.1f }, // 333 ms limited
        { cv::kPunchy, 1 << cv::kLoudAndDense, 250.0f, 3.0f, 30.0f, 120.0f, 3.549f },
    };
    for (const auto& c : cases)
    {
        const auto s = settingsFor(cv::kBreaksElectro, c.style, 2, cv::HandOff, c.recipes);
        auto a = mixAt(s, 10.0f, c.bpm);
        // Band 6 P90 drives the low-band threshold: -17.2 - 3 = -20.2, snapped to -20.0.
        a.levelP90[6] = -17.2f;
        const auto plan = solveWithout(s, a);
        const auto& mb = plan.params.mb;
        EXPECT_TRUE(plan.params.on[cv::kMultiband]);
        EXPECT_EQ(mb.lo.rat, c.ratio);
        EXPECT_EQ(mb.lo.att, c.attack);
        EXPECT_FLOAT_EQ(mb.lo.rel, c.release);
        EXPECT_EQ(mb.lo.thr, -20.0f); // -17.2 - 3 to the nearest 0.5 dB
        EXPECT_EQ(mb.mi.rat, 1.0f);
        EXPECT_EQ(mb.hi.rat, 1.0f);
        EXPECT_EQ(mb.x2, 6000.0f);
        // The low crossover follows the stereo stage's mono frequency, held to 90..160 Hz.
        EXPECT_EQ(mb.x1, std::clamp(plan.params.st.mono, 90.0f, 160.0f));
        EXPECT_EQ(notesOn(plan, cv::kMultiband),
                  std::vector<juce::String> { "Low band below " + cv::formatHz(mb.x1) + " at "
                                              + cv::oneDecimal(c.ratio) + ":1 with a " + cv::whole(c.attack)
                                              + " ms attack and " + cv::whole(c.release)
                                              + " ms release: kick and bass move together, about "
                                              + cv::oneDecimal(c.amount) + " dB." });
    }
}

TEST(SolverMultiband, AmountRules)
{
    struct Case
    {
        int genre, style, intensity, recipes;
        bool low;
    };
    const Case cases[] = {
        { cv::kIdm, cv::kWarm, 1, 0, false },                                          // amount 0
        { cv::kIdm, cv::kWarm, 1, 1 << cv::kCleanerLowEnd, true },                     // at least 1
        { cv::kIdm, cv::kWarm, 1, 1 << cv::kCleanerLowEnd | 1 << cv::kKeepDynamics, false }, // 0.5 x 0.5
        { cv::kElectronica, cv::kClean, 1, 0, false },                                 // 0.25
        { cv::kElectronica, cv::kWarm, 0, 0, false },                                  // 0.3
        { cv::kElectronica, cv::kWarm, 1, 0, true },                                   // 0.5
    };
    for (const auto& c : cases)
    {
        const auto s = settingsFor(c.genre, c.style, c.intensity, cv::HandOff, c.recipes);
        const auto plan = solveWithout(s, mixAt(s));
        EXPECT_EQ(plan.params.on[cv::kMultiband], c.low) << c.genre << " " << c.recipes;
        EXPECT_EQ(plan.params.mb.lo.rat, c.low ? 2.5f : 1.0f);
    }
}

// The top band's case: the highs spike 6 dB more than the median band.
cv::Analysis spikyTop(const cv::SolveSettings& s)
{
    auto a = mixAt(s);
    for (int i = 25; i <= 28; ++i)
        a.levelP98[i] = a.levelP50[i] + 15.0f; // spread 15 against 9 elsewhere
    a.levelP90[27] = -26.3f;
    return a;
}

TEST(SolverMultiband, TopBandCatchesSpikyHighs)
{
    auto s = settingsFor(cv::kIdm, cv::kWarm); // no low band
    cv::test::StageRig rig(s, spikyTop(s));
    // solveMultiband reads the spreads from the context, and a rig that calls the stage directly
    // has not computed them.
    rig.ctx.spread = cv::bandSpreads(rig.analysis);
    rig.ctx.spreadMedian = cv::medianSpread(rig.ctx.spread);
    cv::solveMultiband(rig.ctx);
    const auto& mb = rig.plan.params.mb;
    EXPECT_TRUE(rig.plan.params.on[cv::kMultiband]);
    EXPECT_EQ(mb.hi.rat, 2.0f);
    EXPECT_EQ(mb.hi.att, 1.5f);
    EXPECT_EQ(mb.hi.rel, 70.0f);
    // The top-band threshold comes from band 27 P90.
    EXPECT_EQ(mb.hi.thr, -28.5f); // -26.3 - 2 to the nearest 0.5 dB
    EXPECT_EQ(mb.lo.rat, 1.0f);
    EXPECT_EQ(notesOn(rig.plan, cv::kMultiband),
              std::vector<juce::String> { "Top band above 6.00 kHz spikes 6.0 dB more than the rest: 2:1, fast, "
                                          "only on the peaks." });

    // A dynamic-EQ high shelf on the hats, "Keep dynamics" or a fit leave the top band out.
    for (int variant = 0; variant < 3; ++variant)
    {
        auto v = s;
        if (variant == 1)
            v.recipes = 1 << cv::kKeepDynamics;
        if (variant == 2)
            v.fit = true;
        cv::test::StageRig other(v, spikyTop(v));
        // The spreads are copied from the first rig so that each variant differs only in the
        // setting under test.
        other.ctx.spread = rig.ctx.spread;
        other.ctx.spreadMedian = rig.ctx.spreadMedian;
        if (variant == 0)
        {
            other.plan.params.de.band[3].on = true;
            other.plan.params.de.band[3].type = 2; // "High shelf"
        }
        cv::solveMultiband(other.ctx);
        EXPECT_FALSE(other.plan.params.on[cv::kMultiband]) << variant;
        EXPECT_EQ(other.plan.params.mb.hi.rat, 1.0f) << variant;
        EXPECT_TRUE(notesOn(other.plan, cv::kMultiband).empty()) << variant;
    }
}

TEST(SolverMultiband, FitSolvesTheBasisBands)
{
    auto s = settingsFor(cv::kHouse, cv::kWarm);
    s.fit = true;
    s.fitParams.on[cv::kMultiband] = true;
    s.fitParams.mb.x1 = 140.0f;
    s.fitParams.mb.lo.rat = 2.0f;
    s.fitParams.mb.mi.rat = 1.0f;
    s.fitParams.mb.mi.thr = -12.0f;
    s.fitParams.mb.hi.rat = 3.0f;
    s.amKnown = true;
    s.amMb[0] = 1.2f;
    // An amount this small is not aimed for; the high band is solved for 0.6 dB instead.
    s.amMb[2] = 0.02f; // too small to aim for: 0.6 dB instead
    auto a = mixAt(s);
    a.levelP90[6] = -20.0f;
    a.levelP90[27] = -31.2f;
    const auto plan = solveWithout(s, a);
    const auto& mb = plan.params.mb;
    EXPECT_TRUE(plan.params.on[cv::kMultiband]);
    EXPECT_EQ(mb.x1, 140.0f);
    EXPECT_EQ(mb.lo.thr, -23.0f);
    // A band at ratio 1 keeps the basis threshold and gets no note.
    EXPECT_EQ(mb.mi.thr, -12.0f); // ratio 1: kept, no note
    // Band 27 P90 -31.2 gives -34.2 for 0.6 dB, snapped to -34.0.
    EXPECT_EQ(mb.hi.thr, -34.0f); // -34.2 to the nearest 0.5 dB
    EXPECT_EQ(notesOn(plan, cv::kMultiband),
              (std::vector<juce::String> { "Low band kept at 2.0:1, threshold solved for about 1.2 dB.",
                                           "High band kept at 3.0:1, threshold solved for about 0.6 dB." }));

    // Unknown amounts: the genre's amount for the low band, at least 1 dB.
    s.amKnown = false;
    // Without known amounts the low band aims for the House amount of 1.5 dB, with 1 dB as the
    // floor.
    EXPECT_EQ(notesOn(solveWithout(s, a), cv::kMultiband)[0],
              "Low band kept at 2.0:1, threshold solved for about 1.5 dB.");

    // A basis with the multiband off keeps it off.
    s.fitParams.on[cv::kMultiband] = false;
    const auto off = solveWithout(s, a);
    EXPECT_FALSE(off.params.on[cv::kMultiband]);
    EXPECT_TRUE(notesOn(off, cv::kMultiband).empty());
}

TEST(SolverMultiband, ReplayedLowBandReachesItsAmount)
{
    const auto& g = groove();
    const auto s = settingsFor(cv::kBreaksElectro, cv::kWarm, 2);
    const auto plan = cv::solve(g.analysis, &g.capture, s);
    ASSERT_TRUE(plan.params.on[cv::kMultiband]);
    // A threshold solved from the replay still sits on the 0.5 dB grid.
    EXPECT_EQ(plan.params.mb.lo.thr * 2.0f, std::round(plan.params.mb.lo.thr * 2.0f));
    EXPECT_NEAR(renderedStats(plan, groove().capture, 5).mbGr[0], 2.1f, 0.4f);
}

TEST(SolverMultiband, SimulateMbReadsOneBandOfAPass)
{
    const auto& c = groove().capture;
    cv::MbP mb;
    mb.lo.thr = -30.0f;
    mb.hi.thr = -45.0f;
    const int n = (int) c.left.size();
    // simulateMbBands gives every band's reduction from one pass; simulateMb must return the same
    // value for the one band it is asked for.
    const auto all = cv::simulateMbBands(mb, c.left.data(), c.right.data(), n, c.sampleRate);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(cv::simulateMb(mb, b, c.left.data(), c.right.data(), n, c.sampleRate), all[(size_t) b]);
    EXPECT_GT(all[0], 0.5f);
    // A band's reduction does not depend on the others' settings.
    cv::MbP other = mb;
    other.lo.thr = -10.0f;
    other.mi.rat = 4.0f;
    // Changing only the low and mid bands leaves the top band's result exactly as it was.
    EXPECT_EQ(cv::simulateMb(other, 2, c.left.data(), c.right.data(), n, c.sampleRate), all[2]);
    // Zero samples give zero reduction.
    EXPECT_EQ(cv::simulateMb(mb, 0, c.left.data(), c.right.data(), 0, c.sampleRate), 0.0f);
}

// ---- transient shaper --------------------------------------------------------------------

TEST(SolverTransient, GlueCostGivesTheKickItsPunchBack)
{
    // Without a recording: the cost is 0.4 x the bus target.
    const auto s = settingsFor(cv::kTechno, cv::kPunchy);
    const auto plan = solveWithout(s, mixAt(s));
    // Without a recording, the crest the glue costs is taken as 0.4 x the bus target: 2.2 x 1.3 /
    // 0.7 = 4.086, so cost 1.634 and attack round(20 x 1.634 + 15) = 48 %.
    const double target = 2.2 * 1.3 / 0.7; // Punchy, searched for the 70 % blend
    const double cost = 0.4 * target;
    const int attack = (int) std::round(20.0 * cost + 15.0);
    EXPECT_TRUE(plan.params.on[cv::kTransient]);
    EXPECT_EQ(plan.params.tr.la, (float) attack);
    EXPECT_EQ(plan.params.tr.ls, -10.0f);
    EXPECT_EQ(plan.params.tr.x, 150.0f);
    EXPECT_EQ(notesOn(plan, cv::kTransient),
              (std::vector<juce::String> { "Glue cost the low end " + cv::oneDecimal(cost)
                                               + " dB of crest: low attack +" + juce::String(attack)
                                               + " % gives the kick its punch back.",
                                           "Low sustain -10 % tightens kick tails." }));
}

TEST(SolverTransient, SmallCostOnlyPunches)
{
    // Techno, Punchy, Normal, a glue cost of 0.2 dB: 20 x 0.2 + 15 = 19 %.
    const auto s = settingsFor(cv::kTechno, cv::kPunchy);
    cv::test::StageRig rig(s, mixAt(s));
    // The rig runs no bus stage, so the bus is switched on and its target set by hand; 0.4 x 0.5 =
    // 0.2 dB of cost.
    rig.plan.params.on[cv::kBusComp] = true;
    rig.ctx.busTarget = 0.5f;
    cv::solveTransient(rig.ctx);
    EXPECT_EQ(rig.plan.params.tr.la, 19.0f);
    // A small cost gets the plain punch note rather than the glue-cost note.
    EXPECT_EQ(notesOn(rig.plan, cv::kTransient),
              (std::vector<juce::String> { "Low attack +19 % for a punchier kick.",
                                           "Low sustain -10 % tightens kick tails." }));
}

TEST(SolverTransient, GenreAndStyleMoves)
{
    struct Case
    {
        int genre, style, recipes;
        float crestHigh;
        float ls, hs, ha;
    };
    // High crest 20.5 dB and up softens high attacks, 14 dB does not. More punch tightens the low
    // sustain on House but not on Deep House, and Ambient / Deep raises the high sustain.
    const Case cases[] = {
        { cv::kAmbient, cv::kDeep, 0, 14.0f, 0.0f, 12.0f, 0.0f },
        { cv::kAmbient, cv::kDeep, 0, 21.0f, 0.0f, 12.0f, -15.0f },
        { cv::kDeepHouse, cv::kClean, 0, 20.5f, 0.0f, 0.0f, -15.0f },
        { cv::kHouse, cv::kClean, 1 << cv::kMorePunch, 14.0f, -10.0f, 0.0f, 0.0f },
        { cv::kDeepHouse, cv::kClean, 1 << cv::kMorePunch, 14.0f, 0.0f, 0.0f, 0.0f },
        { cv::kMinimal, cv::kPunchy, 0, 14.0f, -10.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto s = settingsFor(c.genre, c.style, 1, cv::HandOff, c.recipes);
        auto a = mixAt(s);
        a.crestHigh = c.crestHigh;
        cv::test::StageRig rig(s, a);
        // No bus or multiband is on in the rig, so there is no glue cost and the low attack comes
        // only from genre and style.
        cv::solveTransient(rig.ctx); // nothing compressed: no glue cost
        const auto& tr = rig.plan.params.tr;
        EXPECT_EQ(tr.ls, c.ls);
        EXPECT_EQ(tr.hs, c.hs);
        EXPECT_EQ(tr.ha, c.ha);
        const auto notes = notesOn(rig.plan, cv::kTransient);
        std::vector<juce::String> expected;
        // Notes come in the fixed order low attack, low sustain, high sustain, high attack, and
        // the stage is on only when at least one note is written.
        if (tr.la > 0.0f)
            expected.push_back("Low attack +" + cv::whole(tr.la) + " % for a punchier kick.");
        if (c.ls < 0.0f)
            expected.push_back("Low sustain -10 % tightens kick tails.");
        if (c.hs > 0.0f)
            expected.push_back("High sustain +12 % brings out tails and space.");
        if (c.ha < 0.0f)
            expected.push_back("Top-end hits are very spiky (crest " + cv::oneDecimal(c.crestHigh)
                               + " dB): high attack -15 % softens them.");
        EXPECT_EQ(notes, expected);
        EXPECT_EQ(rig.plan.params.on[cv::kTransient], ! expected.empty());
    }

    // Nothing to do: off without a note.
    const auto s = settingsFor(cv::kIdm, cv::kWarm);
    cv::test::StageRig rig(s, mixAt(s));
    cv::solveTransient(rig.ctx);
    EXPECT_FALSE(rig.plan.params.on[cv::kTransient]);
    EXPECT_EQ(rig.plan.params.tr.la, 0.0f);
    EXPECT_TRUE(rig.plan.notes.empty());
}

TEST(SolverTransient, FitKeepsTheBasisShaper)
{
    auto s = settingsFor(cv::kTechno, cv::kPunchy);
    s.fit = true;
    s.fitParams.tr.la = 33.0f;
    s.fitParams.tr.hs = -5.0f;
    s.fitParams.on[cv::kTransient] = true;
    const auto plan = solveWithout(s, mixAt(s));
    // In a fit the basis shaper is kept as it is: no low sustain move for Techno / Punchy and no
    // notes.
    EXPECT_EQ(plan.params.tr.la, 33.0f);
    EXPECT_EQ(plan.params.tr.hs, -5.0f);
    EXPECT_EQ(plan.params.tr.ls, 0.0f);
    EXPECT_TRUE(plan.params.on[cv::kTransient]);
    EXPECT_TRUE(notesOn(plan, cv::kTransient).empty());
}

// Swelling bass notes, 100 Hz: each rises from silence over 300 ms and stops,
// twice a second. The glue flattens the rise, so it costs the low end crest.
cv::Capture swellingBass()
{
    // Six seconds at 48 kHz in half-second cycles: the envelope climbs from 0 to 1 over the first
    // 60 % (300 ms), then stays silent until the next cycle. Peak amplitude is 0.5.
    Music m;
    const int n = 6 * 48000;
    m.left.resize((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / 48000.0, phase = std::fmod(t, 0.5) / 0.5;
        const double envelope = phase < 0.6 ? phase / 0.6 : 0.0;
        m.left[(size_t) i] = (float) (0.5 * envelope * std::sin(2.0 * 3.14159265358979 * 100.0 * t));
    }
    m.right = m.left;
    return captureOf(m);
}

TEST(SolverTransient, ReplayedCrestsMeasureTheGlueCost)
{
    const auto c = swellingBass();
    const auto a = cv::analyse(c, false);
    const auto s = settingsFor(cv::kTechno, cv::kWarm, 2);
    const auto plan = cv::solve(a, &c, s);
    // The crest lost between R1 and R1 through the bus compressor and multiband.
    std::vector<float> r1l, r1r, r2l, r2r;
    cv::RenderStats stats;
    // Renders the plan in two passes, the stage range 0..3 and then 3..5 on that output, so the
    // crest loss comes only from the second range.
    cv::render(plan.params, c.left.data(), c.right.data(), (int) c.left.size(), c.sampleRate, c.bpm, r1l, r1r, stats,
               0, 3);
    cv::render(plan.params, r1l.data(), r1r.data(), (int) r1l.size(), c.sampleRate, c.bpm, r2l, r2r, stats, 3, 5);
    float c0 = 0, c1 = 0, high = 0;
    cv::crests(r1l.data(), r1r.data(), (int) r1l.size(), c.sampleRate, c0, high);
    cv::crests(r2l.data(), r2r.data(), (int) r2l.size(), c.sampleRate, c1, high);
    // Low-band crest lost in the second pass; the test needs more than 0.3 dB of it to mean
    // anything.
    const double cost = (double) c0 - c1;
    ASSERT_GT(cost, 0.3);
    // With a recording the attack is 20 x cost x the genre's transient amount, clamped to 0..70 %
    // and scaled by intensity, with no 15 % offset.
    const double attack = std::round(std::min(std::max(20.0 * cost * cv::profileFor(cv::kTechno).trAmount, 0.0), 70.0)
                                     * cv::intensityScale(2));
    EXPECT_EQ(plan.params.tr.la, (float) attack);
    EXPECT_EQ(notesOn(plan, cv::kTransient)[0],
              "Glue cost the low end " + cv::oneDecimal(cost) + " dB of crest: low attack +" + cv::whole(attack)
                  + " % gives the kick its punch back.");
}

} // namespace
