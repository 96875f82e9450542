/*
 * Tests for the solver's saturation, clipper and output stages and for the whole solve. Most cases
 * call cv::solve with settings from settingsFor and either a synthetic analysis from mixAt (no
 * capture) or the groove recording. Other cases drive one stage directly on a StageRig's context.
 * Each case checks plan.params and the notes filed per module through notesOn. Cases with a
 * recording re-render the plan with renderedStats to confirm the chosen ceiling and output level
 * against real sample statistics.
 */
#include "tests/SolverStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

using namespace cv::test;

namespace
{

// ---- saturation -----------------------------------------------------------------------

TEST(SolverSaturation, StyleRows)
{
    // One row per expected saturation outcome: plr is passed to mixAt, recipes is a bitmask built
    // by shifting 1 by each recipe index, and a null note means the module stays off with no notes
    // at all.
    struct Case
    {
        int genre, style;
        float plr;
        int recipes;
        bool on;
        int type;
        float drive, mix, x, tone;
        const char* note;
    };
    // The expected drives sit on 0.5 dB steps, as the inline products show: 4 x 1.1 = 4.4 is
    // expected as 4.5, 7 x 0.7 = 4.9 as 5.0, and 8.4 as 8.5.
    const Case cases[] = {
        { cv::kHouse, cv::kWarm, 10.0f, 0, true, 0, 7.0f, 100.0f, 20.0f, 0.0f,
          "Tape at 7.0 dB drive for density." },
        { cv::kElectronica, cv::kClean, 10.0f, 0, false, 1, 0.0f, 70.0f, 20.0f, 0.0f, nullptr },
        { cv::kElectronica, cv::kWarm, 10.0f, 0, true, 1, 5.5f, 70.0f, 20.0f, 0.0f,
          "Tube at 5.5 dB drive for density (70 % parallel)." },
        { cv::kTechno, cv::kPunchy, 10.0f, 0, true, 2, 5.5f, 100.0f, 100.0f, 0.0f,
          "Transformer at 5.5 dB drive for density, clean below 100 Hz so the sub stays tight." },
        { cv::kHouse, cv::kWarm, 7.0f, 0, true, 0, 4.0f, 100.0f, 20.0f, 0.0f,
          "Tape at 4.0 dB drive for density. Less drive than usual: the mix is already dense." },
        { cv::kHouse, cv::kDeep, 10.0f, 0, true, 0, 5.0f, 100.0f, 20.0f, -20.0f,
          "Tape at 5.0 dB drive for density, tone tilted down to keep the top soft." },
        { cv::kDubTechno, cv::kClean, 16.0f, 0, true, 0, 4.5f, 100.0f, 20.0f, 0.0f, // 4 x 1.1 = 4.4
          "Tape at 4.5 dB drive for density." },
        { cv::kTechno, cv::kPunchy, 10.0f, 1 << cv::kWarmth, true, 0, 7.5f, 100.0f, 100.0f, -20.0f,
          "Tape at 7.5 dB drive for density, clean below 100 Hz so the sub stays tight, tone tilted down to keep "
          "the top soft." },
        { cv::kHouse, cv::kWarm, 10.0f, 1 << cv::kKeepDynamics | 1 << cv::kCleanerLowEnd | 1 << cv::kTameHarshness,
          true, 0, 5.0f, 100.0f, 100.0f, -25.0f, // 7 x 0.7 = 4.9
          "Tape at 5.0 dB drive for density, clean below 100 Hz so the sub stays tight, tone tilted down to keep "
          "the top soft." },
        { cv::kHouse, cv::kWarm, 10.0f, 1 << cv::kLoudAndDense, true, 0, 8.5f, 100.0f, 20.0f, 0.0f, // 8.4
          "Tape at 8.5 dB drive for density." },
    };
    for (const auto& c : cases)
    {
        // A null char* cannot be traced, so off rows are labelled "off".
        SCOPED_TRACE(c.note == nullptr ? "off" : c.note);
        const auto s = settingsFor(c.genre, c.style, 1, cv::HandOff, c.recipes);
        // A null capture makes the solve work from the analysis alone, with no rendering.
        const auto plan = cv::solve(mixAt(s, c.plr), nullptr, s);
        const auto& sa = plan.params.sa;
        EXPECT_EQ(plan.params.on[cv::kSaturation], c.on);
        EXPECT_EQ(sa.type, c.type);
        EXPECT_EQ(sa.drive, c.drive);
        EXPECT_EQ(sa.mix, c.mix);
        EXPECT_EQ(sa.x, c.x);
        EXPECT_EQ(sa.tone, c.tone);
        // Trim is expected to be 0 in every row, whatever the genre, style or recipes.
        EXPECT_EQ(sa.trim, 0.0f);
        const auto notes = notesOn(plan, cv::kSaturation);
        if (c.note == nullptr)
            EXPECT_TRUE(notes.empty());
        else
            EXPECT_EQ(notes, std::vector<juce::String> { c.note });
    }
}

TEST(SolverSaturation, ToneFollowsTheTopOfTheTrack)
{
    struct Case
    {
        int style;
        float topDeviation, tone;
    };
    const Case cases[] = {
        { cv::kWarm, -3.5f, 25.0f },  { cv::kWarm, 3.5f, -25.0f }, { cv::kWarm, -2.9f, 0.0f },
        { cv::kDeep, -3.5f, 25.0f },  { cv::kDeep, 2.0f, -20.0f },
    };
    for (const auto& c : cases)
    {
        const auto s = settingsFor(cv::kHouse, c.style);
        StageRig rig(s, mixAt(s));
        // Bins 24 to 28 get +0.5, 0, 0, 0 and -0.5 around topDeviation, so their mean is exactly
        // topDeviation while the bins themselves differ. A mean of -2.9 leaves the tone at 0, and
        // -3.5 tilts it up to 25.
        for (int i = 24; i <= 28; ++i)
            rig.ctx.deviation[(size_t) i] = c.topDeviation + (i == 24 ? 0.5f : i == 28 ? -0.5f : 0.0f);
        // Only the saturation stage runs, on the rig's prepared context, so no other stage can
        // change the deviation bins first.
        cv::solveSaturation(rig.ctx);
        EXPECT_EQ(rig.plan.params.sa.tone, c.tone) << c.style << " " << c.topDeviation;
        // Only upward tilts are expected to end the note with the dull-top reason.
        if (c.tone > 0.0f)
            EXPECT_TRUE(notesOn(rig.plan, cv::kSaturation)[0].endsWith(", tone tilted up because the top is dull."));
    }
}

TEST(SolverSaturation, FitKeepsTheBasisSaturation)
{
    auto s = settingsFor(cv::kTechno, cv::kPunchy);
    s.fit = true;
    s.fitParams.sa.type = 1;
    s.fitParams.sa.drive = 9.0f;
    s.fitParams.sa.mix = 55.0f;
    s.fitParams.on[cv::kSaturation] = true;
    // In fit mode the basis drive and mix pass through unchanged and no saturation note is added.
    auto plan = cv::solve(mixAt(s), nullptr, s);
    EXPECT_TRUE(plan.params.on[cv::kSaturation]);
    EXPECT_EQ(plan.params.sa.drive, 9.0f);
    EXPECT_EQ(plan.params.sa.mix, 55.0f);
    EXPECT_TRUE(notesOn(plan, cv::kSaturation).empty());

    // With the basis saturation off, the module is off and drive reads 0, but the basis mix of 55
    // is still carried over.
    s.fitParams.on[cv::kSaturation] = false;
    plan = cv::solve(mixAt(s), nullptr, s);
    EXPECT_FALSE(plan.params.on[cv::kSaturation]);
    EXPECT_EQ(plan.params.sa.drive, 0.0f);
    EXPECT_EQ(plan.params.sa.mix, 55.0f);
}

// ---- clipper ----------------------------------------------------------------------------

const juce::String kShave = "SELF-MASTER: the clipper shaves about ";
const juce::String kShaveEnd = " dB off the loudest drum peaks before your mastering chain.";

TEST(SolverClipper, OnlyInSelfMasterAndNotForVinyl)
{
    // Every genre in HandOff mode is expected to get no clipper and no clipper note.
    for (int genre = 0; genre < cv::kNumGenres; ++genre)
    {
        const auto s = settingsFor(genre, cv::kWarm, 2, cv::HandOff);
        const auto plan = cv::solve(mixAt(s), nullptr, s);
        EXPECT_FALSE(plan.params.on[cv::kClipper]) << genre;
        EXPECT_TRUE(notesOn(plan, cv::kClipper).empty()) << genre;
    }
    // SelfMaster alone is not enough: the vinyl-prep recipe also keeps the clipper off.
    const auto vinyl = settingsFor(cv::kBreaksElectro, cv::kWarm, 2, cv::SelfMaster, 1 << cv::kVinylPrep);
    const auto plan = cv::solve(mixAt(vinyl), nullptr, vinyl);
    EXPECT_FALSE(plan.params.on[cv::kClipper]);
    EXPECT_TRUE(notesOn(plan, cv::kClipper).empty());
    // Ambient's amount is 0: no clipper either.
    const auto ambient = settingsFor(cv::kAmbient, cv::kWarm, 1, cv::SelfMaster);
    EXPECT_FALSE(cv::solve(mixAt(ambient), nullptr, ambient).params.on[cv::kClipper]);
}

TEST(SolverClipper, WithoutARecordingTheCeilingIsThePeakMinusTheAmount)
{
    struct Case
    {
        int recipes;
        double amount;
    };
    // Amount per recipe: 2.0 dB with none, 2.4 with more punch, 2.8 with loud and dense, 1.0 with
    // keep dynamics.
    const Case cases[] = { { 0, 2.0 }, { 1 << cv::kMorePunch, 2.4 }, { 1 << cv::kLoudAndDense, 2.8 },
                           { 1 << cv::kKeepDynamics, 1.0 } };
    for (const auto& c : cases)
    {
        const auto s = settingsFor(cv::kBreaksElectro, cv::kWarm, 1, cv::SelfMaster, c.recipes);
        const auto a = mixAt(s, 12.0f); // true peak -2 dBTP
        const auto plan = cv::solve(a, nullptr, s);
        const auto& cl = plan.params.cl;
        EXPECT_TRUE(plan.params.on[cv::kClipper]);
        // With a -2 dBTP peak and no recipe, the ceiling is -2.0 - 2.0 = -4.0.
        EXPECT_FLOAT_EQ(cl.ceil, (float) (-2.0 - c.amount));
        EXPECT_EQ(cl.soft, 40.0f);
        EXPECT_EQ(cl.drive, 0.0f);
        EXPECT_EQ(notesOn(plan, cv::kClipper), std::vector<juce::String> { kShave + cv::oneDecimal(c.amount) + kShaveEnd });
    }
    // The ceiling stays within -24 .. 0 dB.
    const auto s = settingsFor(cv::kBreaksElectro, cv::kWarm, 1, cv::SelfMaster);
    auto a = mixAt(s);
    // A +5 dBTP peak would give a ceiling above 0, so it is clamped to 0. A -40 peak is held at
    // the -24 floor.
    a.truePeak = 5.0f;
    EXPECT_EQ(cv::solve(a, nullptr, s).params.cl.ceil, 0.0f);
    a.truePeak = -40.0f;
    EXPECT_EQ(cv::solve(a, nullptr, s).params.cl.ceil, -24.0f);
}

TEST(SolverClipper, FitUsesTheBasisAmount)
{
    auto s = settingsFor(cv::kHouse, cv::kWarm, 1, cv::SelfMaster);
    s.fit = true;
    s.fitParams.cl.soft = 70.0f;
    s.fitParams.cl.drive = 1.5f;
    s.fitParams.on[cv::kClipper] = true;
    // A known basis amount of 1.3 dB with the -2 dBTP peak gives the -3.3 ceiling. Soft and drive
    // come straight from the basis.
    s.amKnown = true;
    s.amClip = 1.3f;
    const auto a = mixAt(s, 12.0f);
    auto plan = cv::solve(a, nullptr, s);
    EXPECT_TRUE(plan.params.on[cv::kClipper]);
    EXPECT_EQ(plan.params.cl.soft, 70.0f);
    EXPECT_EQ(plan.params.cl.drive, 1.5f);
    EXPECT_FLOAT_EQ(plan.params.cl.ceil, -3.3f);
    EXPECT_EQ(notesOn(plan, cv::kClipper), std::vector<juce::String> { kShave + "1.3" + kShaveEnd });

    s.amKnown = false; // the genre's amount, at least 1 dB
    EXPECT_EQ(notesOn(cv::solve(a, nullptr, s), cv::kClipper), std::vector<juce::String> { kShave + "1.5" + kShaveEnd });

    s.fitParams.on[cv::kClipper] = false;
    plan = cv::solve(a, nullptr, s);
    EXPECT_FALSE(plan.params.on[cv::kClipper]);
    EXPECT_TRUE(notesOn(plan, cv::kClipper).empty());
}

TEST(SolverClipper, TrialsRaiseTheCeilingWhileMoreThanPointThreePercentClip)
{
    const auto& c = groove().capture;
    const auto s = settingsFor(cv::kBreaksElectro, cv::kWarm, 1, cv::SelfMaster);
    const auto plan = cv::solve(groove().analysis, &c, s);
    ASSERT_TRUE(plan.params.on[cv::kClipper]);
    // The starting ceiling is the true peak at the clipper slot minus the 2.0 dB amount, rounded
    // to 0.1. Every trial then raises it by 0.3, so for example a start of -4.1 with a final -3.5
    // means two raises.
    const float first = cv::roundTo(renderedStats(plan, c, cv::kClipper).truePeak - 2.0, 0.1);
    const float ceil = plan.params.cl.ceil;
    const int raises = (int) std::lround((ceil - first) / 0.3f);
    EXPECT_GE(raises, 0);
    EXPECT_LE(raises, 10);
    EXPECT_NEAR(ceil, first + 0.3f * (float) raises, 1e-4f);

    // The final ceiling clips at most 0.3 % of the samples; the one below it more.
    auto at = plan;
    // The final ceiling must keep the full chain at or under 0.3 % clipped samples. If it was
    // raised, one step lower must exceed that, which shows each raise was needed.
    EXPECT_LE(renderedStats(at, c, cv::kNumModules).clipFraction, 0.003f);
    if (raises > 0)
    {
        at.params.cl.ceil = ceil - 0.3f;
        EXPECT_GT(renderedStats(at, c, cv::kNumModules).clipFraction, 0.003f);
    }
}

TEST(SolverClipper, TenRaisesAtMost)
{
    // A steady sine spends a third of its time within 1.3 dB of its peak: every trial in reach clips too much.
    Music sine;
    // Six seconds of a 100 Hz sine at amplitude 0.3, sampled at 48 kHz.
    const int n = 6 * 48000;
    sine.left.resize((size_t) n);
    for (int i = 0; i < n; ++i)
        sine.left[(size_t) i] = (float) (0.3 * std::sin(2.0 * 3.14159265358979 * 100.0 * i / 48000.0));
    sine.right = sine.left;
    const auto c = captureOf(sine);
    const auto a = cv::analyse(c, false);
    const auto s = settingsFor(cv::kBreaksElectro, cv::kWarm, 1, cv::SelfMaster);
    const auto plan = cv::solve(a, &c, s);
    ASSERT_TRUE(plan.params.on[cv::kClipper]);
    float expected = cv::roundTo(renderedStats(plan, c, cv::kClipper).truePeak - 2.0, 0.1);
    // Adding 0.3f ten times reproduces the float sum of ten single raises, which adding 3.0 at
    // once need not match under EXPECT_EQ.
    for (int raise = 0; raise < 10; ++raise)
        expected += 0.3f;
    EXPECT_EQ(plan.params.cl.ceil, std::clamp(expected, -24.0f, 0.0f));
    auto tenth = plan;
    // Even the ninth raise still clips too much, so the solver stopped at its ten-raise limit
    // rather than at the 0.3 % goal.
    tenth.params.cl.ceil -= 0.3f;
    EXPECT_GT(renderedStats(tenth, c, cv::kNumModules).clipFraction, 0.003f);
}

// ---- output ---------------------------------------------------------------------------------

TEST(SolverOutput, WithoutARecordingThePeaksLandOnTheTarget)
{
    struct Case
    {
        int mode;
        float truePeak, out, expectedPeak;
        const char* note;
    };
    // The output level is the target minus the true peak, rounded to 0.1 dB and held within +-18
    // dB. The target is -6 dBTP for HandOff and -3 for SelfMaster. For example, -1.0 in HandOff
    // gives -5.0, and -30 would need +24, so it stops at +18 and the peaks reach only -12.
    const Case cases[] = {
        { cv::HandOff, -1.0f, -5.0f, -6.0f,
          "HAND-OFF: output -5.0 dB so peaks sit at -6.0 dBTP (-19.0 LUFS). No limiting: leave that to mastering." },
        { cv::SelfMaster, -1.04f, -2.0f, -3.0f,
          "SELF-MASTER: output -2.0 dB so peaks sit at -3.0 dBTP (-16.0 LUFS), with room for your limiter." },
        { cv::HandOff, -7.0f, 1.0f, -6.0f,
          "HAND-OFF: output +1.0 dB so peaks sit at -6.0 dBTP (-13.0 LUFS). No limiting: leave that to mastering." },
        // Needs +24 dB: the output stops at +18 and the peaks at -12 dBTP.
        { cv::HandOff, -30.0f, 18.0f, -12.0f,
          "HAND-OFF: output +18.0 dB so peaks sit at -12.0 dBTP (4.0 LUFS). No limiting: leave that to mastering." },
        // Needs exactly -18 dB.
        { cv::SelfMaster, 15.0f, -18.0f, -3.0f,
          "SELF-MASTER: output -18.0 dB so peaks sit at -3.0 dBTP (-32.0 LUFS), with room for your limiter." },
        { cv::SelfMaster, 20.0f, -18.0f, 2.0f,
          "SELF-MASTER: output -18.0 dB so peaks sit at 2.0 dBTP (-32.0 LUFS), with room for your limiter." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        auto s = settingsFor(cv::kAmbient, cv::kClean, 1, c.mode);
        auto a = mixAt(s);
        a.truePeak = c.truePeak;
        // The sample peak is the same in every row, so any change in the output level comes from
        // the true peak alone.
        a.samplePeak = -1.5f;
        const auto plan = cv::solve(a, nullptr, s);
        EXPECT_FLOAT_EQ(plan.params.out, c.out);
        EXPECT_EQ(plan.expectedTruePeak, c.expectedPeak);
        EXPECT_EQ(plan.expectedLufs, a.integrated + plan.params.out);
        EXPECT_EQ(plan.params.in, 0.0f);
        // Passing -1 selects the general notes. The output note is expected second to last.
        const auto general = notesOn(plan, -1);
        ASSERT_GE(general.size(), 2u);
        EXPECT_EQ(general[general.size() - 2], c.note); // the closing note about the saved analysis follows
    }
}

TEST(SolverOutput, WithARecordingTheWholeChainLandsOnTheTarget)
{
    const auto& c = groove().capture;
    for (int mode : { cv::HandOff, cv::SelfMaster })
    {
        const auto s = settingsFor(cv::kHouse, cv::kWarm, 1, mode);
        const auto plan = cv::solve(groove().analysis, &c, s);
        const auto r4 = renderedStats(plan, c, cv::kNumModules);
        const float target = mode == cv::SelfMaster ? -3.0f : -6.0f;
        // With a capture, the level is measured after the whole rendered chain. Rounding to 0.1
        // moves the peak at most 0.05 dB off target, which is why the tolerance is 0.051.
        EXPECT_NEAR(plan.params.out, cv::roundTo(target - r4.truePeak, 0.1), 1e-4f);
        EXPECT_FLOAT_EQ(plan.expectedTruePeak, r4.truePeak + plan.params.out);
        EXPECT_FLOAT_EQ(plan.expectedLufs, r4.integrated + plan.params.out);
        EXPECT_NEAR(plan.expectedTruePeak, target, 0.051f);
        EXPECT_EQ(plan.params.in, 0.0f);
        EXPECT_TRUE(plan.usedCapture);
        ASSERT_FALSE(plan.notes.empty());
        // The last note is expected to be the general output note.
        EXPECT_EQ(plan.notes.back().mod, -1);
        EXPECT_TRUE(plan.notes.back().text.startsWith(mode == cv::SelfMaster ? "SELF-MASTER: output "
                                                                              : "HAND-OFF: output "));
    }
}

// ---- the whole solve ----------------------------------------------------------------------

TEST(SolverReplay, NonFiniteSamplesAreSilencedBeforeAnyStage)
{
    const auto& clean = groove().capture;
    cv::Capture poisoned = clean, zeroed = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    // Thirty spots 7001 samples apart, starting at 1000, with the right channel 7 samples later,
    // cycle through NaN, +inf and -inf. The zeroed copy has zeros at the same spots, so identical
    // plans mean the non-finite samples were treated as silence.
    for (int k = 0; k < 30; ++k)
    {
        const auto i = (size_t) (1000 + k * 7001); // within the 5 s recording
        poisoned.left[i] = bad[k % 3];
        poisoned.right[i + 7] = bad[(k + 1) % 3];
        zeroed.left[i] = 0.0f;
        zeroed.right[i + 7] = 0.0f;
    }
    const auto s = settingsFor(cv::kHouse, cv::kWarm, 1, cv::SelfMaster);
    const auto plan = cv::solve(groove().analysis, &poisoned, s);
    const auto reference = cv::solve(groove().analysis, &zeroed, s);

    bool finite = true;
    // visitParams calls the lambda on each parameter, so one non-finite value fails the check.
    cv::visitParams(plan.params, [&](const char*, const auto& v) { finite = finite && std::isfinite((double) v); });
    EXPECT_TRUE(finite);
    EXPECT_TRUE(std::isfinite(plan.expectedLufs));
    EXPECT_TRUE(std::isfinite(plan.expectedTruePeak));
    EXPECT_EQ(plan.params.out, reference.params.out);
    // Comparing the hashes checks every parameter at once, beyond the output level.
    EXPECT_EQ(cv::hashParams(plan.params), cv::hashParams(reference.params));
    ASSERT_EQ(plan.notes.size(), reference.notes.size());
    for (size_t i = 0; i < plan.notes.size(); ++i)
        EXPECT_EQ(plan.notes[i].text, reference.notes[i].text);
}

TEST(SolverReplay, AStopBetweenRendersEndsTheSolveUnfinished)
{
    const auto& c = groove().capture;
    const auto s = settingsFor(cv::kHouse, cv::kWarm, 1, cv::SelfMaster);
    // Asked from the trials' second thread too.
    std::atomic<int> asked { 0 };
    // The counter starts at 0 and only increases, so the callback never returns true. It just
    // counts how often the solve asks whether to stop. It is atomic because the trials call it
    // from a second thread.
    cv::solve(groove().analysis, &c, s, [&] { return ++asked < 0; });
    EXPECT_GE(asked.load(), 1000); // within the replays and between the trials

    for (int stopAfter : { 3, 12, 30, 300, 900 })
    {
        std::atomic<int> count { 0 };
        // Once the count passes stopAfter, the callback asks for a stop. At most 12 further calls
        // may follow, and no output note may appear, showing that the solve ended before its
        // output stage.
        const auto plan = cv::solve(groove().analysis, &c, s, [&] { return ++count > stopAfter; });
        EXPECT_LE(count.load() - stopAfter, 12) << "kept going after the stop";
        for (const auto& n : plan.notes)
            EXPECT_FALSE(n.text.startsWith("SELF-MASTER: output")) << stopAfter;
    }
}

} // namespace
