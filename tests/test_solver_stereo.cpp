#include "listen/Solver.h"
#include "tests/SolverStage.h"
#include "params/Params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Flat balance; the mids' side level under the mid and the highs' as given; even correlation.
cv::Analysis image(float midsSide = -11.0f, float highsSide = -8.0f, float midsCorr = 0.6f, float highsCorr = 0.6f)
{
    cv::Analysis a = cv::test::measuredMix();
    for (int i = 0; i < cv::kNumBands; ++i)
    {
        const float f = cv::kBandHz[i];
        const bool mids = f >= 250.0f && f < 3000.0f, highs = f >= 3000.0f && f < 16000.0f;
        a.bandDb[i] = -20.0f;
        a.sideDb[i] = mids ? midsSide : highs ? highsSide : -40.0f;
        a.corr[i] = mids ? midsCorr : highs ? highsCorr : 0.9f;
    }
    return a;
}

cv::SolveSettings house(int style = cv::kWarm, int recipes = 0, int intensity = 1)
{
    cv::SolveSettings s;
    s.genre = cv::kHouse; // mono below 120 Hz, usual side -11 dB in the mids, -8 dB in the highs
    s.style = style;
    s.recipes = recipes;
    s.intensity = intensity;
    return s;
}

std::vector<juce::String> stereoNotes(const cv::Plan& plan)
{
    std::vector<juce::String> texts;
    for (const auto& n : plan.notes)
        if (n.mod == cv::kStereo)
            texts.push_back(n.text);
    return texts;
}

const juce::String kHouseMono = "Mono below 120 Hz: the House standard for clubs and vinyl.";
const int kClarity = 1 << cv::kStereoClarity;

} // namespace

TEST(SolverStereo, MonoBelowFromTheProfileAndTheRecipes)
{
    const auto plan = cv::solve(image(), nullptr, house());
    EXPECT_TRUE(plan.params.on[cv::kStereo]);
    const auto& st = plan.params.st;
    EXPECT_EQ(st.mono, 120.0f);
    EXPECT_EQ(st.x1, 250.0f);
    EXPECT_EQ(st.x2, 3000.0f);
    EXPECT_EQ(st.wl, 100.0f);
    EXPECT_EQ(st.wm, 100.0f);
    EXPECT_EQ(st.wh, 100.0f);
    EXPECT_EQ(st.bal, 0.0f);
    EXPECT_EQ(stereoNotes(plan), std::vector<juce::String> { kHouseMono });

    struct Case { int genre, recipes; float mono; };
    const Case cases[] = {
        { cv::kIdm, 0, 90.0f },
        { cv::kIdm, 1 << cv::kCleanerLowEnd, 120.0f },
        { cv::kIdm, kClarity, 120.0f },
        { cv::kIdm, 1 << cv::kVinylPrep, 150.0f },
        { cv::kTechno, 1 << cv::kCleanerLowEnd, 150.0f }, // already above
    };
    for (const auto& c : cases)
    {
        auto s = house();
        s.genre = c.genre;
        s.recipes = c.recipes;
        EXPECT_EQ(cv::solve(image(), nullptr, s).params.st.mono, c.mono) << c.genre << " " << c.recipes;
    }
}

TEST(SolverStereo, SideContentInTheLowEndRaisesTheMonoFrequency)
{
    // 10 dB under the mid at 125 Hz, as loud as the 1 kHz band: mono below 1.12 x 125 = 140 Hz.
    auto a = image();
    a.sideDb[8] = -10.0f;
    const auto plan = cv::solve(a, nullptr, house());
    EXPECT_FLOAT_EQ(plan.params.st.mono, 140.0f);
    ASSERT_FALSE(stereoNotes(plan).empty());
    EXPECT_EQ(stereoNotes(plan)[0], "Side content in the low end (-10.0 dB under the mid at 125 Hz): mono below "
                                    "140 Hz. Check stereo bass sounds and reverb returns on their tracks.");

    // Only at 80 Hz: 89.6 Hz does not pass 120 Hz, so the standard stays with its note.
    auto low = image();
    low.sideDb[6] = -10.0f;
    const auto standard = cv::solve(low, nullptr, house());
    EXPECT_EQ(standard.params.st.mono, 120.0f);
    EXPECT_EQ(stereoNotes(standard)[0], kHouseMono);

    // Too far below the 1 kHz band, or too little side, does not count.
    auto faint = image();
    faint.sideDb[8] = -10.0f;
    faint.bandDb[8] = -26.5f;
    EXPECT_EQ(cv::solve(faint, nullptr, house()).params.st.mono, 120.0f);
    auto narrow = image();
    narrow.sideDb[8] = -15.0f;
    EXPECT_EQ(cv::solve(narrow, nullptr, house()).params.st.mono, 120.0f);

    // The loudest side level is named with the highest band that raised the frequency; bands above 125 Hz are
    // not looked at.
    auto several = image();
    several.sideDb[7] = -6.0f;  // 100 Hz: 112 Hz stays under 120 Hz
    several.sideDb[8] = -12.0f; // 125 Hz: 140 Hz
    several.sideDb[9] = -3.0f;  // 160 Hz: not looked at
    several.sideDb[10] = -3.0f; // 200 Hz: not looked at
    const auto many = cv::solve(several, nullptr, house());
    EXPECT_FLOAT_EQ(many.params.st.mono, 140.0f);
    EXPECT_EQ(stereoNotes(many)[0], "Side content in the low end (-12.0 dB under the mid at 125 Hz): mono below "
                                    "140 Hz. Check stereo bass sounds and reverb returns on their tracks.");

    // "Vinyl prep" starts at 150 Hz, above what the 125 Hz band asks for.
    EXPECT_EQ(cv::solve(a, nullptr, house(cv::kWarm, 1 << cv::kVinylPrep)).params.st.mono, 150.0f);
}

TEST(SolverStereo, WidthsMoveTowardsTheGenresSideLevel)
{
    struct Case { float midsSide; int style, recipes, intensity; float wm; };
    const Case cases[] = {
        { -12.0f, cv::kWarm, 0, 1, 109.0f },        // g = 1.122: 1 + 0.7 x 0.122
        { -12.0f, cv::kWarm, kClarity, 1, 112.0f }, // 1 + 0.122
        { -17.0f, cv::kWarm, kClarity, 1, 135.0f }, // g capped at 1.35
        { -17.0f, cv::kWarm, 0, 1, 118.0f },        // g capped at 1.25: 1 + 0.7 x 0.25 = 1.175
        { -12.0f, cv::kWarm, 0, 2, 112.0f },        // Strong: 1 + 1.4 x 0.7 x 0.122
        { -17.0f, cv::kClean, 0, 1, 100.0f },       // Clean never widens
        { -5.0f, cv::kWarm, 0, 1, 90.0f },          // g < 0.85: 1 - 0.105 = 0.895 -> 89.5 -> 90
        { -5.0f, cv::kWarm, kClarity, 1, 80.0f },   // g < 0.8: 1 - 0.2
        { -5.0f, cv::kWarm, kClarity, 0, 88.0f },   // Gentle: 1 - 0.6 x 0.2
        { -11.0f, cv::kWarm, 0, 1, 100.0f },
        { -11.0f, cv::kDeep, 0, 1, 118.0f },        // Deep: the usual level is 2 dB higher, g = 1.26
        { -9.0f, cv::kDeep, 0, 1, 100.0f },
    };
    for (const auto& c : cases)
    {
        const auto plan = cv::solve(image(c.midsSide, c.style == cv::kDeep ? -6.0f : -8.0f), nullptr,
                                    house(c.style, c.recipes, c.intensity));
        EXPECT_EQ(plan.params.st.wm, c.wm) << c.midsSide << " " << c.style << " " << c.recipes << " " << c.intensity;
        EXPECT_EQ(plan.params.st.wh, 100.0f);
    }

    // Notes: the narrower image is widened, the wider one narrowed; "Stereo clarity" adds its low-mid note.
    EXPECT_EQ(stereoNotes(cv::solve(image(-12.0f), nullptr, house())),
              (std::vector<juce::String> { kHouseMono, "Mids narrower than usual for House (side -12.0 dB under "
                                                       "mid): width 109 %." }));
    EXPECT_EQ(stereoNotes(cv::solve(image(-11.0f, -3.0f), nullptr, house(cv::kWarm, kClarity))),
              (std::vector<juce::String> { kHouseMono, "Highs wider than usual for House (side -3.0 dB under mid): "
                                                       "width 80 %.",
                                           "Side between 120 Hz and 250 Hz at 85 % for a clearer low-mid centre." }));
    EXPECT_EQ(cv::solve(image(), nullptr, house(cv::kWarm, kClarity)).params.st.wl, 85.0f);
}

TEST(SolverStereo, WidthNoteFromThreePercentAway)
{
    // 1 + 0.7 (g - 1) = w, so g = 1 + (w - 1) / 0.7 and the side level sits 20 log10 g further below the usual.
    const auto sideFor = [](double w) { return (float) (-11.0 - 20.0 * std::log10(1.0 + (w - 1.0) / 0.7)); };
    const auto at102 = cv::solve(image(sideFor(1.024)), nullptr, house());
    EXPECT_EQ(at102.params.st.wm, 102.0f);
    EXPECT_EQ(stereoNotes(at102).size(), 1u);
    const auto at103 = cv::solve(image(sideFor(1.034)), nullptr, house());
    EXPECT_EQ(at103.params.st.wm, 103.0f);
    ASSERT_EQ(stereoNotes(at103).size(), 2u);
    EXPECT_TRUE(stereoNotes(at103)[1].startsWith("Mids narrower than usual for House (side -11.4 dB under mid): "
                                                 "width 103 %"));
}

TEST(SolverStereo, WideAndOutOfPhaseImagesAreHeldBack)
{
    // Already very wide (correlation under 0.15): not widened, and no "than usual" note.
    const auto wide = cv::solve(image(-14.0f, -8.0f, 0.1f), nullptr, house());
    EXPECT_EQ(wide.params.st.wm, 100.0f);
    EXPECT_EQ(stereoNotes(wide), (std::vector<juce::String> {
                                     kHouseMono, "Mids are already very wide (correlation 0.10): not widened." }));
    // The Clean style caps it silently.
    EXPECT_EQ(stereoNotes(cv::solve(image(-14.0f, -8.0f, 0.1f), nullptr, house(cv::kClean))),
              std::vector<juce::String> { kHouseMono });

    // Out of phase highs: at most 85 %, the mono-safety note, and no "than usual" note.
    const auto phase = cv::solve(image(-11.0f, -8.0f, 0.6f, -0.2f), nullptr, house());
    EXPECT_EQ(phase.params.st.wh, 85.0f);
    EXPECT_EQ(stereoNotes(phase),
              (std::vector<juce::String> { kHouseMono, "Highs are out of phase on average (correlation -0.20): narrowed "
                                                       "for mono safety. Check wideners and phase on the tracks." }));
    // Out of phase and narrower than usual: first the wide note, then the phase note.
    EXPECT_EQ(stereoNotes(cv::solve(image(-11.0f, -12.0f, 0.6f, -0.2f), nullptr, house())),
              (std::vector<juce::String> { kHouseMono, "Highs are already very wide (correlation -0.20): not widened.",
                                           "Highs are out of phase on average (correlation -0.20): narrowed for mono "
                                           "safety. Check wideners and phase on the tracks." }));

    // "Stereo clarity" holds a widening to 90 % at low correlation; "Vinyl prep" narrows highs under 0.3.
    EXPECT_EQ(cv::solve(image(-12.0f, -8.0f, 0.1f), nullptr, house(cv::kClean, kClarity)).params.st.wm, 90.0f);
    EXPECT_EQ(cv::solve(image(-11.0f, -8.0f, 0.6f, 0.25f), nullptr, house(cv::kWarm, 1 << cv::kVinylPrep))
                  .params.st.wh,
              90.0f);
    EXPECT_EQ(cv::solve(image(-11.0f, -8.0f, 0.25f, 0.6f), nullptr, house(cv::kWarm, 1 << cv::kVinylPrep))
                  .params.st.wm,
              100.0f);
}

TEST(SolverStereo, FitKeepsTheBasisImageAndOnlyRaisesItsMono)
{
    auto fit = house();
    fit.fit = true;
    fit.fitParams.on[cv::kStereo] = false;
    fit.fitParams.st.mono = 100.0f;
    fit.fitParams.st.wm = 130.0f;
    fit.fitParams.st.wh = 70.0f;
    fit.fitParams.st.wl = 90.0f;
    fit.fitParams.st.x1 = 300.0f;
    fit.fitParams.st.bal = 5.0f;

    // Side content at 125 Hz: the basis' mono is raised to 140 Hz, the rest of its image is kept.
    auto a = image(-12.0f);
    a.sideDb[8] = -10.0f;
    const auto plan = cv::solve(a, nullptr, fit);
    const auto& st = plan.params.st;
    EXPECT_FALSE(plan.params.on[cv::kStereo]);
    EXPECT_FLOAT_EQ(st.mono, 140.0f);
    EXPECT_EQ(st.wm, 130.0f);
    EXPECT_EQ(st.wh, 70.0f);
    EXPECT_EQ(st.wl, 90.0f);
    EXPECT_EQ(st.x1, 300.0f);
    EXPECT_EQ(st.bal, 5.0f);
    const auto notes = stereoNotes(plan);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_TRUE(notes[0].startsWith("Side content in the low end"));
    EXPECT_TRUE(notes[1].startsWith("Mids narrower than usual"));
    EXPECT_EQ(notes[2], "Mono raised to 140 Hz for this track's stereo bass; the rest of the image kept.");

    // Without low side content, or with a basis already mono higher up, nothing of the basis changes.
    EXPECT_EQ(cv::solve(image(-12.0f), nullptr, fit).params.st.mono, 100.0f);
    fit.fitParams.st.mono = 139.5f;
    fit.fitParams.on[cv::kStereo] = true;
    const auto close = cv::solve(a, nullptr, fit);
    EXPECT_EQ(close.params.st.mono, 139.5f);
    EXPECT_TRUE(close.params.on[cv::kStereo]);
    EXPECT_EQ(stereoNotes(close).size(), 2u);
}
