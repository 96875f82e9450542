/*
 * Tests the solver that turns a mix analysis, and optionally a recording, into a plan: parameter
 * values, a headline, notes tagged by module, and flags for how the plan was built. Each test
 * builds an analysis, usually a mix that triggers no warning, calls cv::solve or one of its
 * helpers, and checks the plan against fixed texts and numbers. expectSamePlan compares two plans
 * field by field, with parameters flattened through the parameter visitor. The tests cover number
 * formatting, recipe bits, the generic fallback, the order of the general notes, tonal targets,
 * percentile and spread statistics, recording cleanup and the stop check.
 */
#include "listen/Solver.h"
#include "params/Params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace
{

// Closing general note of a plan solved without a usable recording; a recording with samples on
// both channels removes it, and a stopped solve never reaches it.
const juce::String kEstimated = "Settings estimated from the saved analysis. Press LISTEN again for exact thresholds.";
// Clip warning: a sample peak of -0.04 dBFS raises it, while -0.05 dBFS does not.
const juce::String kClipWarning = "The mix already reaches 0 dBFS before this plugin. If a track or the master fader "
                                  "clips, lower it there: INPUT can only turn down what has already clipped.";

// A measured mix that triggers no warning.
cv::Analysis quietMix()
{
    // Each value is chosen for how kHeard prints it: 19.96 s becomes "20.0", -14.24 becomes
    // "-14.2", true peak -1.32 becomes "-1.3", PLR 12.92 becomes "12.9". The sample peak is not
    // printed, and -1.5 stays below the clip warning.
    cv::Analysis a;
    a.valid = true;
    a.seconds = 19.96f;
    a.bpm = 124.5f; // a half: whole rounds it to the even 124
    a.integrated = -14.24f;
    a.truePeak = -1.32f;
    a.samplePeak = -1.5f;
    a.plr = 12.92f;
    a.crestLow = 11.0f;
    return a;
}

const juce::String kHeard = "Heard 20.0 s at 124 BPM: -14.2 LUFS integrated, peaks -1.3 dBTP, PLR 12.9 dB.";

// The frame's own notes (module -1), in order; the stages' notes, the output
// stage's general note among them, are left out.
std::vector<juce::String> generalTexts(const cv::Plan& plan)
{
    // Output-stage notes also carry module -1, so the HAND-OFF and SELF-MASTER prefixes are what
    // keeps them out of this list.
    std::vector<juce::String> texts;
    for (const auto& n : plan.notes)
        if (n.mod == -1 && ! n.text.startsWith("HAND-OFF: output ") && ! n.text.startsWith("SELF-MASTER: output "))
            texts.push_back(n.text);
    return texts;
}

// Every parameter is cast to double under its id, so float, int and bool values share one map, and
// comparing two maps catches both a changed value and a changed set of ids.
std::map<std::string, double> valuesOf(const cv::AllP& p)
{
    std::map<std::string, double> m;
    cv::visitParams(p, [&](const char* id, const auto& v) { m[id] = (double) v; });
    return m;
}

void expectSamePlan(const cv::Plan& a, const cv::Plan& b)
{
    // Parameters first; the ASSERT on note counts stops the test before the loop could index past
    // the shorter list.
    EXPECT_EQ(valuesOf(a.params), valuesOf(b.params));
    EXPECT_EQ(a.headline, b.headline);
    ASSERT_EQ(a.notes.size(), b.notes.size());
    for (size_t i = 0; i < a.notes.size(); ++i)
    {
        EXPECT_EQ(a.notes[i].mod, b.notes[i].mod);
        EXPECT_EQ(a.notes[i].text, b.notes[i].text);
    }
    EXPECT_EQ(a.solved, b.solved);
    EXPECT_EQ(a.usedCapture, b.usedCapture);
    EXPECT_EQ(a.keepOrder, b.keepOrder);
    // Expected level and true peak are compared exactly, so two solves of the same input must be
    // bit-identical.
    EXPECT_EQ(a.expectedLufs, b.expectedLufs);
    EXPECT_EQ(a.expectedTruePeak, b.expectedTruePeak);
}

TEST(SolverNumbers, NoteNumberForms)
{
    // oneDecimal and twoDecimals round to a fixed number of places and keep the sign of a negative
    // result.
    EXPECT_EQ(cv::oneDecimal(3.0), "3.0");
    EXPECT_EQ(cv::oneDecimal(-14.24), "-14.2");
    EXPECT_EQ(cv::twoDecimals(0.5), "0.50");
    EXPECT_EQ(cv::twoDecimals(-0.123), "-0.12");
    // whole rounds halves to even (2.5 to "2", 3.5 to "4") and prints no minus sign on a result of
    // zero, as -0.4 shows.
    EXPECT_EQ(cv::whole(2.5), "2");
    EXPECT_EQ(cv::whole(3.5), "4");
    EXPECT_EQ(cv::whole(117.19), "117");
    EXPECT_EQ(cv::whole(-0.4), "0");
    EXPECT_EQ(cv::whole(-10.0), "-10");
    // plain prints at most six significant digits and drops trailing zeros, so 1234567 switches to
    // exponent form; a float 1.1 still prints "1.1".
    EXPECT_EQ(cv::plain(10.0), "10");
    EXPECT_EQ(cv::plain(0.5), "0.5");
    EXPECT_EQ(cv::plain(1.1f), "1.1");
    EXPECT_EQ(cv::plain(1234567.0), "1.23457e+06");

    // db1 adds "+" only when the rounded value is above zero: 0.06 becomes "+0.1 dB", while 0.04
    // and -0.04 both round to "0.0 dB".
    EXPECT_EQ(cv::db1(3.0), "+3.0 dB");
    EXPECT_EQ(cv::db1(-2.54), "-2.5 dB");
    EXPECT_EQ(cv::db1(0.0), "0.0 dB");
    EXPECT_EQ(cv::db1(0.04), "0.0 dB");
    EXPECT_EQ(cv::db1(-0.04), "0.0 dB"); // never "-0.0"
    EXPECT_EQ(cv::db1(0.06), "+0.1 dB");
}

TEST(SolverRecipes, NamesAndTexts)
{
    // Index i in the name table is recipe bit i, the same order the recipes note uses.
    const char* const names[] = { "Cleaner low end", "Stereo clarity", "Tame harshness", "More punch",
                                   "Warmth",          "Keep dynamics",  "Loud and dense", "Vinyl prep" };
    for (int i = 0; i < cv::kNumRecipes; ++i)
        EXPECT_STREQ(cv::kRecipeNames[i], names[i]);
    EXPECT_STREQ(cv::kRecipeInfo[0], "Mono bass, a steep subsonic high-pass, dynamic cuts on boomy bass notes, kick "
                                     "and bass glued, saturation kept off the sub.");
    EXPECT_STREQ(cv::kRecipeInfo[5], "Half the bus compression, low-band glue and clipping, less saturation.");
    EXPECT_STREQ(cv::kRecipeInfo[7], "Mono bass from 150 Hz, a steep subsonic high-pass, hats and top-end hits "
                                     "de-essed, no clipper, wide highs narrowed.");
}

TEST(SolverRecipes, KeepDynamicsAndLoudAndDenseTogetherLeaveLoudAndDense)
{
    // effectiveRecipes keeps only the low eight bits, so -1 and 0xff give the same result, 0x100
    // is dropped, and Keep dynamics is cleared whenever Loud and dense is also set.
    constexpr int keep = 1 << cv::kKeepDynamics, loud = 1 << cv::kLoudAndDense;
    EXPECT_EQ(cv::effectiveRecipes(0), 0);
    EXPECT_EQ(cv::effectiveRecipes(keep), keep);
    EXPECT_EQ(cv::effectiveRecipes(loud), loud);
    EXPECT_EQ(cv::effectiveRecipes(keep | loud), loud);
    EXPECT_EQ(cv::effectiveRecipes(0xff), 0xff & ~keep);
    EXPECT_EQ(cv::effectiveRecipes(0x100 | keep), keep); // unknown bits dropped
    EXPECT_EQ(cv::effectiveRecipes(-1), 0xff & ~keep);

    // The restored pair solves exactly like "Loud and dense" alone, and its note names only that.
    cv::SolveSettings both, loudOnly;
    // More punch is added so the recipes note lists two names and shows that Keep dynamics is left
    // out of it.
    both.recipes = keep | loud | 1 << cv::kMorePunch;
    loudOnly.recipes = loud | 1 << cv::kMorePunch;
    const auto a = cv::solve(quietMix(), nullptr, both);
    expectSamePlan(a, cv::solve(quietMix(), nullptr, loudOnly));
    ASSERT_GE(a.notes.size(), 2u);
    EXPECT_EQ(a.notes[1].text, "Recipes: more punch, loud and dense.");
}

TEST(Solver, WithoutValidAnalysisReturnsTheStartingChain)
{
    cv::SolveSettings s;
    // A default Analysis is not valid, so the default settings give the House / Warm starting
    // chain, marked as not solved.
    const auto plan = cv::solve(cv::Analysis {}, nullptr, s);
    EXPECT_EQ(plan.headline, "Starting chain for House / Warm");
    EXPECT_FALSE(plan.solved);
    expectSamePlan(plan, cv::genericPlan(s));

    // Whatever else is asked for, the fallback is the generic plan of the same settings.
    s.genre = cv::kTechno;
    s.style = cv::kPunchy;
    s.mode = cv::SelfMaster;
    s.fit = true;
    s.recipes = 0x60;
    s.levelNow = -12.0f;
    cv::Capture c;
    c.left.assign(4800, 0.1f);
    c.right = c.left;
    expectSamePlan(cv::solve(cv::Analysis {}, &c, s), cv::genericPlan(s));
}

TEST(Solver, HeadlineNamesGenreStyleAndIntensity)
{
    struct Case { int genre, style, intensity; bool fit; const char* headline; };
    // Genre, style and intensity are indices whose names appear in the headline; a fit does not
    // add the basis name to it.
    const Case cases[] = {
        { 0, 1, 1, false, "Tailored for House / Warm / Normal" },
        { 8, 0, 2, false, "Tailored for Breaks / Electro / Clean / Strong" },
        { 3, 3, 0, true, "Tailored for Dub Techno / Deep / Gentle" },
        { 6, 2, 1, true, "Tailored for IDM / Punchy / Normal" },
    };
    for (const auto& c : cases)
    {
        cv::SolveSettings s;
        s.genre = c.genre;
        s.style = c.style;
        s.intensity = c.intensity;
        s.fit = c.fit;
        s.basisName = "snapshot A";
        EXPECT_EQ(cv::solve(quietMix(), nullptr, s).headline, c.headline);
    }
}

TEST(Solver, PlanRecordsModeAndHowItWasBuilt)
{
    cv::SolveSettings s;
    s.mode = cv::SelfMaster;
    auto plan = cv::solve(quietMix(), nullptr, s);
    EXPECT_TRUE(plan.solved);
    EXPECT_FALSE(plan.usedCapture);
    EXPECT_FALSE(plan.keepOrder);
    EXPECT_EQ(plan.params.mode, cv::SelfMaster);
    // The quiet mix leaves the input gain at 0 dB.
    EXPECT_EQ(plan.params.in, 0.0f);

    cv::Capture c;
    // One second of silence on both channels still counts as a recording: usedCapture turns on and
    // the estimated closing note goes away.
    c.left.assign(48000, 0.0f);
    c.right = c.left;
    plan = cv::solve(quietMix(), &c, s);
    EXPECT_TRUE(plan.usedCapture);
    EXPECT_EQ(generalTexts(plan), std::vector<juce::String> { kHeard });
}

TEST(Solver, RecordingWithoutSamplesCountsAsNone)
{
    cv::Capture empty;
    // A null recording and one with no samples give the same plan: no capture used, and the
    // closing note marks the settings as estimated.
    for (const cv::Capture* c : { (const cv::Capture*) nullptr, (const cv::Capture*) &empty })
    {
        const auto plan = cv::solve(quietMix(), c, cv::SolveSettings {});
        EXPECT_FALSE(plan.usedCapture);
        EXPECT_EQ(generalTexts(plan), (std::vector<juce::String> { kHeard, kEstimated }));
    }
}

TEST(Solver, GeneralNotesInTheirOrder)
{
    auto loudClipping = quietMix();
    // Just over the clip and loudness limits; true peak 0.46 prints as "0.5" and PLR 8.46 as
    // "8.5".
    loudClipping.samplePeak = -0.04f;
    loudClipping.integrated = -8.0f;
    loudClipping.truePeak = 0.46f;
    loudClipping.plr = 8.46f;
    const juce::String heardLoud = "Heard 20.0 s at 124 BPM: -8.0 LUFS integrated, peaks 0.5 dBTP, PLR 8.5 dB.";
    const juce::String tooLoud = "Very loud for a pre-master (-8.0 LUFS). Mastering has little room left; consider "
                                 "bringing the mix down 4-6 dB.";

    cv::SolveSettings recipes;
    recipes.recipes = 1 << cv::kMorePunch | 1 << cv::kVinylPrep;
    const juce::String recipesNote = "Recipes: more punch, vinyl prep.";

    cv::SolveSettings fit = recipes;
    fit.fit = true;
    fit.basisName = "snapshot B";
    const juce::String fitBare = "Fitted snapshot B to this track: its modules, order and character are kept; EQ "
                                 "corrections, thresholds and output are solved here.";
    cv::SolveSettings fitKnown = fit;
    fitKnown.amKnown = true;
    const juce::String fitKnownNote = "Fitted snapshot B to this track: its modules, order and character are kept; "
                                      "EQ corrections, thresholds and output are solved here, aiming for the "
                                      "amounts it was working at.";

    struct Case
    {
        const char* name;
        cv::Analysis analysis;
        cv::SolveSettings settings;
        std::vector<juce::String> notes;
    };
    // General notes run: Heard line, then the recipes or fit note, then the clip warning, then the
    // too-loud warning, then the closing note. A fit takes the place of the recipes note even when
    // recipes are set, and known amounts lengthen the fit note.
    const Case cases[] = {
        { "plain", quietMix(), {}, { kHeard, kEstimated } },
        { "recipes", quietMix(), recipes, { kHeard, recipesNote, kEstimated } },
        { "both warnings", loudClipping, {}, { heardLoud, kClipWarning, tooLoud, kEstimated } },
        { "recipes and warnings", loudClipping, recipes, { heardLoud, recipesNote, kClipWarning, tooLoud, kEstimated } },
        { "fit, amounts unknown", quietMix(), fit, { kHeard, fitBare, kEstimated } },
        { "fit, amounts known", loudClipping, fitKnown, { heardLoud, fitKnownNote, kClipWarning, tooLoud, kEstimated } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(generalTexts(cv::solve(c.analysis, nullptr, c.settings)), c.notes);
    }
}

TEST(Solver, WarningThresholdsAreStrict)
{
    auto a = quietMix();
    // Exactly -0.05 dBFS sample peak and -9.0 LUFS integrated raise no warning.
    a.samplePeak = -0.05f;
    a.integrated = -9.0f;
    EXPECT_EQ(generalTexts(cv::solve(a, nullptr, {})).size(), 2u); // "Heard" and the closing note only
}

TEST(Solver, RecipesNoteListsNamesInBitOrder)
{
    struct Case { int recipes; const char* note; };
    // Names come out in bit order however the mask is built; 0xff leaves out "keep dynamics"
    // because Loud and dense is also set.
    const Case cases[] = {
        { 1 << cv::kMorePunch | 1 << cv::kCleanerLowEnd, "Recipes: cleaner low end, more punch." },
        { 1 << cv::kWarmth, "Recipes: warmth." },
        { 0xff, "Recipes: cleaner low end, stereo clarity, tame harshness, more punch, warmth, loud and dense, "
                "vinyl prep." },
    };
    for (const auto& c : cases)
    {
        cv::SolveSettings s;
        s.recipes = c.recipes;
        const auto plan = cv::solve(quietMix(), nullptr, s);
        ASSERT_GE(plan.notes.size(), 2u);
        EXPECT_EQ(plan.notes[1].mod, -1);
        EXPECT_EQ(plan.notes[1].text, c.note);
    }
}

TEST(Solver, FitKeepsOrderAndHeadline)
{
    cv::SolveSettings s;
    s.fit = true;
    s.basisName = "the current settings";
    s.recipes = 1 << cv::kWarmth;
    // With a fit, keepOrder is set, the Warmth recipe leaves no recipes note, and the headline is
    // the same as for an unfitted solve.
    const auto plan = cv::solve(quietMix(), nullptr, s);
    EXPECT_TRUE(plan.keepOrder);
    EXPECT_TRUE(plan.solved);
    EXPECT_EQ(plan.headline, "Tailored for House / Warm / Normal");
    for (const auto& n : plan.notes)
        EXPECT_FALSE(n.text.startsWith("Recipes")) << n.text;
}

TEST(SolverTarget, StyleAndWarmthTilts)
{
    const auto& house = cv::kProfiles[cv::kHouse].band;
    // Difference between the solved target and the House profile band (the default genre), so only
    // the style and recipe tilts remain. Band 30 is 20 kHz, 24 is 5 kHz and 0 is 20 Hz.
    const auto tilt = [&](int style, int recipes, int band) {
        cv::SolveSettings s;
        s.style = style;
        s.recipes = recipes;
        return cv::tonalTarget(s, band) - house[band];
    };
    constexpr int warmth = 1 << cv::kWarmth;
    constexpr float tol = 0.005f;

    // Warm: 20 kHz (l = 4.32) leans -1.39 dB, 5 kHz -0.19 dB, nothing below 5 kHz.
    EXPECT_NEAR(tilt(cv::kWarm, 0, 30), -1.39f, tol);
    EXPECT_NEAR(tilt(cv::kWarm, 0, 24), -0.19f, tol);
    EXPECT_EQ(tilt(cv::kWarm, 0, 23), 0.0f);
    // Punchy: +0.6 dB from 1.6 kHz to 5 kHz only.
    for (int b = 19; b <= 24; ++b)
        EXPECT_NEAR(tilt(cv::kPunchy, 0, b), 0.6f, 1e-6f);
    EXPECT_EQ(tilt(cv::kPunchy, 0, 18), 0.0f);
    EXPECT_EQ(tilt(cv::kPunchy, 0, 25), 0.0f);
    // Deep: +1 dB from 20 Hz to 63 Hz, and from 3.15 kHz (l - 1.58) x -0.5.
    EXPECT_NEAR(tilt(cv::kDeep, 0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(tilt(cv::kDeep, 0, 5), 1.0f, 1e-6f);
    EXPECT_EQ(tilt(cv::kDeep, 0, 6), 0.0f);
    EXPECT_EQ(tilt(cv::kDeep, 0, 21), 0.0f);
    // 3.15 kHz has l = 1.655, so (1.655 - 1.58) x -0.5 = -0.0377.
    EXPECT_NEAR(tilt(cv::kDeep, 0, 22), -0.0377f, tol);
    EXPECT_NEAR(tilt(cv::kDeep, 0, 30), -1.37f, tol);
    // Clean and unknown styles: no tilt anywhere.
    for (int b = 0; b < cv::kNumBands; ++b)
    {
        EXPECT_EQ(tilt(cv::kClean, 0, b), 0.0f);
        EXPECT_EQ(tilt(7, 0, b), 0.0f);
    }
    // Warmth: (l - 2) x -0.4 from 5 kHz, on top of the style's tilt.
    EXPECT_NEAR(tilt(cv::kClean, warmth, 30), -0.929f, tol);
    EXPECT_NEAR(tilt(cv::kClean, warmth, 24), -0.129f, tol);
    EXPECT_EQ(tilt(cv::kClean, warmth, 23), 0.0f);
    EXPECT_NEAR(tilt(cv::kWarm, warmth, 30), -2.32f, tol);
    EXPECT_NEAR(tilt(cv::kPunchy, warmth, 24), 0.6f - 0.129f, tol);
}

TEST(SolverTarget, GenreAndReference)
{
    cv::SolveSettings s;
    s.style = cv::kClean;
    s.genre = cv::kDubTechno;
    EXPECT_EQ(cv::tonalTarget(s, 4), cv::kProfiles[cv::kDubTechno].band[4]);
    s.genre = 42; // the profile lookup clamps
    // An out-of-range genre clamps to the last profile.
    EXPECT_EQ(cv::tonalTarget(s, 4), cv::kProfiles[cv::kBreaksElectro].band[4]);

    // With a learned reference, style and Warmth change nothing.
    s.useRef = true;
    s.style = cv::kDeep;
    s.recipes = 1 << cv::kWarmth;
    for (int b = 0; b < cv::kNumBands; ++b)
        s.ref[b] = 0.5f * (float) b - 7.0f;
    // With useRef set, each band's target is the reference value exactly, with no style or Warmth
    // tilt added.
    for (int b = 0; b < cv::kNumBands; ++b)
        EXPECT_EQ(cv::tonalTarget(s, b), s.ref[b]);
}

TEST(SolverShared, PercentileOfTheFiniteValuesOnly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Linear interpolation over the sorted values: four values at 0.5 sit at position 1.5, halfway
    // between 2 and 3; two values {0, 10} at 0.7 give 7.
    EXPECT_FLOAT_EQ(cv::finitePercentile({ 3.0f, 1.0f, 2.0f, 4.0f }, 0.5, -100.0f), 2.5f);
    EXPECT_FLOAT_EQ(cv::finitePercentile({ 3.0f, 1.0f, 2.0f, 4.0f }, 0.0, -100.0f), 1.0f);
    EXPECT_FLOAT_EQ(cv::finitePercentile({ 3.0f, 1.0f, 2.0f, 4.0f }, 1.0, -100.0f), 4.0f);
    EXPECT_FLOAT_EQ(cv::finitePercentile({ 0.0f, 10.0f }, 0.7, -100.0f), 7.0f);
    EXPECT_FLOAT_EQ(cv::finitePercentile({ 5.0f }, 0.3, -100.0f), 5.0f);
    // NaN and infinities are left out before sorting, wherever they stand.
    EXPECT_FLOAT_EQ(cv::finitePercentile({ nan, 3.0f, inf, 1.0f, -inf, 2.0f, nan, 4.0f }, 0.5, -100.0f), 2.5f);
    // With no finite value left, the third argument is returned.
    EXPECT_FLOAT_EQ(cv::finitePercentile({ nan, inf, -inf }, 0.5, -100.0f), -100.0f);
    EXPECT_FLOAT_EQ(cv::finitePercentile({}, 0.5, -60.0f), -60.0f);
}

TEST(SolverShared, SpreadsAndTheirMedianOverBandsSevenToTwentySix)
{
    cv::Analysis a = quietMix();
    for (int i = 0; i < cv::kNumBands; ++i)
    {
        a.levelP50[i] = -40.0f + (float) i;
        // Each band's spread is its P98 minus its P50, here i % 7.
        a.levelP98[i] = a.levelP50[i] + (float) (i % 7); // spreads 0..6 repeating
    }
    const auto s = cv::bandSpreads(a);
    for (int i = 0; i < cv::kNumBands; ++i)
        EXPECT_FLOAT_EQ(s[(size_t) i], (float) (i % 7)) << i;

    // Bands 7..26 hold 0,1,..,6,0,..,6,0..5: sorted, the 10th and 11th values are 3 and 3.
    EXPECT_FLOAT_EQ(cv::medianSpread(s), 3.0f);

    // Twenty values, interpolated halfway between the middle two; bands outside 7..26 do not count.
    std::array<float, cv::kNumBands> t {};
    t.fill(100.0f);
    for (int i = 7; i <= 26; ++i)
        t[(size_t) i] = (float) (i - 7); // 0..19
    // Twenty values 0..19 have a median halfway between 9 and 10; the 100s outside bands 7..26
    // have no effect.
    EXPECT_FLOAT_EQ(cv::medianSpread(t), 9.5f);
    t[7] = std::numeric_limits<float>::quiet_NaN(); // 1..19 remain
    EXPECT_FLOAT_EQ(cv::medianSpread(t), 10.0f);
    t.fill(std::numeric_limits<float>::infinity());
    // No finite spread: the median falls back to 0.
    EXPECT_FLOAT_EQ(cv::medianSpread(t), 0.0f);
}

TEST(SolverShared, RecordingIsCleanedBeforeItIsReplayed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    cv::Capture c;
    c.left = { 0.5f, nan, inf, -inf, 2.0e7f, -0.25f };
    c.right = { 0.1f, 0.2f, nan, 0.4f };
    c.sampleRate = 44100.0;
    c.bpm = 128.0f;
    const auto clean = cv::cleanedCapture(c);
    // Both channels are cut to the shorter length (4), so 2.0e7 at index 4 is gone; NaN and
    // infinities become 0.
    EXPECT_EQ(clean.left, (std::vector<float> { 0.5f, 0.0f, 0.0f, 0.0f }));
    EXPECT_EQ(clean.right, (std::vector<float> { 0.1f, 0.2f, 0.0f, 0.4f }));
    EXPECT_EQ(clean.sampleRate, 44100.0);
    EXPECT_EQ(clean.bpm, 128.0f);
    // Still finite but beyond 1e6 in magnitude, so these samples are clamped symmetrically.
    c.left.resize(8, 3.0e6f);
    c.right.resize(8, -3.0e6f);
    EXPECT_EQ(cv::cleanedCapture(c).left.back(), 1.0e6f); // limited to +120 dBFS
    EXPECT_EQ(cv::cleanedCapture(c).right.back(), -1.0e6f);

    // A recording with samples on one channel only leaves nothing to replay.
    cv::Capture oneSided;
    oneSided.left.assign(4800, 0.1f);
    // Cut to the shorter channel, a left-only recording has no samples, so solve treats it as no
    // recording.
    EXPECT_FALSE(cv::solve(quietMix(), &oneSided, {}).usedCapture);
}

TEST(Solver, StopCheckEndsTheSolve)
{
    int asked = 0;
    // A check that returns true stops the solve; the Heard note is still in the plan.
    const auto plan = cv::solve(quietMix(), nullptr, {}, [&] { return ++asked > 0; });
    EXPECT_GT(asked, 0);
    // Stopped before the stages finished: no closing note.
    EXPECT_EQ(generalTexts(plan), std::vector<juce::String> { kHeard });

    // A check that never fires changes nothing.
    asked = 0;
    expectSamePlan(cv::solve(quietMix(), nullptr, {}, [&] { return ++asked < 0; }),
                   cv::solve(quietMix(), nullptr, {}));
    // At least nine checks are made during a full solve that is never stopped.
    EXPECT_GE(asked, 9); // asked at least between every two stages
}

} // namespace
