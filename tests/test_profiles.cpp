/*
 * Checks the genre profile tables and genericPlan, the starting chain built from genre, style,
 * intensity, mode and the level playing now. kSpots holds hand-read values, one row per genre,
 * that are compared column by column with kProfiles. settingsFor fills only the five inputs
 * genericPlan reads. valuesOf flattens any AllP into an ID→number map, and changedIds diffs it
 * against a fresh AllP, so a test can name exactly which parameters a plan moved.
 */
#include "listen/Plan.h"
#include "listen/Profiles.h"
#include "params/Params.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace
{

using cv::kProfiles;

TEST(Profiles, NameTablesAndBands)
{
    EXPECT_STREQ(cv::kGenreNames[1], "Deep House");
    EXPECT_STREQ(cv::kGenreNames[8], "Breaks / Electro");
    EXPECT_STREQ(cv::kStyleNames[3], "Deep");
    EXPECT_STREQ(cv::kIntensityNames[0], "Gentle");
    EXPECT_FLOAT_EQ(cv::kBandHz[0], 20.0f);
    EXPECT_FLOAT_EQ(cv::kBandHz[2], 31.5f);
    EXPECT_FLOAT_EQ(cv::kBandHz[17], 1000.0f);
    EXPECT_FLOAT_EQ(cv::kBandHz[30], 20000.0f);
    // Band centres must rise strictly from 20 Hz to 20 kHz.
    for (int i = 1; i < cv::kNumBands; ++i)
        EXPECT_GT(cv::kBandHz[i], cv::kBandHz[i - 1]);

    EXPECT_FLOAT_EQ(cv::intensityScale(0), 0.6f);
    EXPECT_FLOAT_EQ(cv::intensityScale(1), 1.0f);
    EXPECT_FLOAT_EQ(cv::intensityScale(2), 1.4f);
    // Indices 0–2 scale by 0.6, 1.0 and 1.4; an unknown index such as 7 falls back to 1.0.
    EXPECT_FLOAT_EQ(cv::intensityScale(7), 1.0f);
}

TEST(Profiles, OneKilohertzIsTheReferenceInEveryGenre)
{
    for (const auto& p : kProfiles)
        EXPECT_EQ(p.band[17], 0.0f);
}

// A few values per genre, read off the genre tables by hand.
struct Spot
{
    int genre;
    // Profile band values at indices 0, 5, 24 and 30, in that order.
    float b20, b63, b5k, b20k;
    float hpHz;
    int hpSlope, relMode, knee, saType;
    float monoHz, bcTarget, saDrive, rsHiHz, rsAmountB, clip;
};

// Rows are ordered by genre index 0 to 8, and columns follow the Spot fields.
const Spot kSpots[] = {
    { 0, -2.0f, 9.5f, -4.5f, -18.0f, 22, 2, 4, 1, 0, 120, 1.8f, 5, 8000, 55, 1.5f },
    { 1, -2.0f, 9.5f, -5.2f, -19.0f, 20, 2, 1, 1, 0, 110, 1.5f, 6, 6000, 45, 1.0f },
    { 2, -1.0f, 10.0f, -4.0f, -17.0f, 24, 2, 3, 1, 2, 150, 2.2f, 5, 9000, 65, 2.0f },
    { 3, 0.0f, 10.5f, -6.0f, -21.0f, 20, 1, 5, 2, 0, 110, 1.5f, 8, 5000, 40, 1.0f },
    { 4, -3.0f, 9.0f, -3.8f, -17.0f, 22, 2, 3, 1, 2, 130, 1.5f, 3, 9000, 60, 1.5f },
    { 5, -5.0f, 6.5f, -4.1f, -17.0f, 22, 2, 1, 2, 1, 100, 1.2f, 4, 10000, 55, 1.0f },
    { 6, -5.0f, 6.0f, -3.1f, -15.0f, 20, 2, 1, 2, 1, 90, 0.8f, 0, 12000, 75, 0.5f },
    { 7, -4.0f, 5.5f, -5.1f, -18.5f, 18, 1, 1, 2, 0, 70, 0.6f, 4, 8000, 35, 0.0f },
    { 8, -4.0f, 8.0f, -3.5f, -17.0f, 24, 2, 3, 1, 2, 120, 2.2f, 6, 9000, 60, 2.0f },
};

TEST(Profiles, SpotValuesPerGenre)
{
    for (const auto& s : kSpots)
    {
        // Labels any failure with the genre's name.
        SCOPED_TRACE(cv::kGenreNames[s.genre]);
        const auto& p = kProfiles[s.genre];
        EXPECT_FLOAT_EQ(p.band[0], s.b20);
        EXPECT_FLOAT_EQ(p.band[5], s.b63);
        EXPECT_FLOAT_EQ(p.band[24], s.b5k);
        EXPECT_FLOAT_EQ(p.band[30], s.b20k);
        EXPECT_FLOAT_EQ(p.hpHz, s.hpHz);
        EXPECT_EQ(p.hpSlope, s.hpSlope);
        EXPECT_EQ(p.bcRelMode, s.relMode);
        EXPECT_EQ(p.bcKnee, s.knee);
        EXPECT_EQ(p.saType, s.saType);
        EXPECT_FLOAT_EQ(p.monoHz, s.monoHz);
        EXPECT_FLOAT_EQ(p.bcTarget, s.bcTarget);
        EXPECT_FLOAT_EQ(p.saDrive, s.saDrive);
        EXPECT_FLOAT_EQ(p.rsHiHz, s.rsHiHz);
        EXPECT_FLOAT_EQ(p.rsAmountB, s.rsAmountB);
        EXPECT_FLOAT_EQ(p.clipAmount, s.clip);
    }
    // A few of the remaining columns.
    EXPECT_FLOAT_EQ(kProfiles[3].lpHz, 16500.0f);
    EXPECT_FLOAT_EQ(kProfiles[8].bcRatio, 3.0f);
    EXPECT_FLOAT_EQ(kProfiles[2].bcAttack, 30.0f);
    EXPECT_FLOAT_EQ(kProfiles[4].saCleanHz, 120.0f);
    EXPECT_FLOAT_EQ(kProfiles[3].sideA, -7.0f);
    EXPECT_FLOAT_EQ(kProfiles[3].sideB, -5.0f);
    EXPECT_FLOAT_EQ(kProfiles[6].rsLoHz, 400.0f);
    EXPECT_FLOAT_EQ(kProfiles[7].trAmount, 0.0f);
    EXPECT_FLOAT_EQ(kProfiles[2].mbAmount, 2.0f);
    EXPECT_FLOAT_EQ(kProfiles[5].bcScHz, 60.0f);
    EXPECT_FLOAT_EQ(kProfiles[1].band[6], 8.8f);
    EXPECT_FLOAT_EQ(kProfiles[7].band[4], 4.8f);
}

TEST(Profiles, GenreIndexIsClamped)
{
    // Out-of-range genres clamp to the first or last profile, and the returned reference points
    // into kProfiles itself.
    EXPECT_EQ(&cv::profileFor(-3), &kProfiles[0]);
    EXPECT_EQ(&cv::profileFor(12), &kProfiles[8]);
    EXPECT_EQ(&cv::profileFor(4), &kProfiles[4]);
}

cv::SolveSettings settingsFor(int genre, int style, int intensity, int mode, float levelNow)
{
    // Fields not set here keep SolveSettings defaults, with no reference, recipes or fit.
    cv::SolveSettings s;
    s.genre = genre;
    s.style = style;
    s.intensity = intensity;
    s.mode = mode;
    s.levelNow = levelNow;
    return s;
}

// Every parameter as a number, by ID.
std::map<std::string, double> valuesOf(const cv::AllP& p)
{
    std::map<std::string, double> m;
    // Casting every value to double lets switches, choices and floats share one map and compare
    // uniformly.
    cv::visitParams(p, [&](const char* id, const auto& v) { m[id] = (double) v; });
    return m;
}

std::set<std::string> changedIds(const cv::AllP& p)
{
    // Both maps come from AllP, so they hold the same IDs and at() always finds a match.
    const auto fresh = valuesOf(cv::AllP {});
    std::set<std::string> changed;
    for (const auto& [id, v] : valuesOf(p))
        if (v != fresh.at(id))
            changed.insert(id);
    return changed;
}

TEST(GenericPlan, HouseCleanNothingPlaying)
{
    const auto plan = cv::genericPlan(settingsFor(cv::kHouse, cv::kClean, 1, cv::HandOff, -100.0f));
    const auto& a = plan.params;

    EXPECT_EQ(plan.headline, "Starting chain for House / Clean");
    // A generic plan uses no capture and solves nothing, so the expected loudness and true peak
    // stay at the -100 placeholder.
    EXPECT_FALSE(plan.solved);
    EXPECT_FALSE(plan.usedCapture);
    EXPECT_FALSE(plan.keepOrder);
    EXPECT_EQ(plan.expectedLufs, -100.0f);
    EXPECT_EQ(plan.expectedTruePeak, -100.0f);

    EXPECT_TRUE(a.on[cv::kEq]);
    EXPECT_TRUE(a.eq.hp_on);
    // Filter, mono and compressor values follow the House spot row: 22 Hz slope 2, mono 120 Hz,
    // release mode 4, knee 1.
    EXPECT_FLOAT_EQ(a.eq.hp_f, 22.0f);
    EXPECT_EQ(a.eq.hp_sl, 2);
    EXPECT_FALSE(a.eq.lp_on);
    EXPECT_TRUE(a.on[cv::kStereo]);
    EXPECT_FLOAT_EQ(a.st.mono, 120.0f);
    EXPECT_TRUE(a.on[cv::kBusComp]);
    EXPECT_FLOAT_EQ(a.bc.rat, 2.0f);
    EXPECT_FLOAT_EQ(a.bc.att, 10.0f);
    EXPECT_EQ(a.bc.relmode, 4);
    EXPECT_FLOAT_EQ(a.bc.sc, 90.0f);
    EXPECT_EQ(a.bc.knee, 1);
    // With nothing playing the plan assumes -16 LUFS. The expected thresholds fit level + 6 dB -
    // bcTarget × intensity scale, rounded to 0.5 dB: -16 + 6 - 1.8 = -11.8 gives -12.
    EXPECT_FLOAT_EQ(a.bc.thr, -12.0f);
    EXPECT_FLOAT_EQ(a.bc.mk, 1.1f);
    EXPECT_FLOAT_EQ(a.sa.drive, 0.0f);
    EXPECT_FALSE(a.on[cv::kSaturation]);
    EXPECT_FALSE(a.on[cv::kClipper]);

    // Everything else keeps the fresh set's values: the four dynamic-EQ bands at 1 kHz.
    for (const auto& band : a.de.band)
        EXPECT_FLOAT_EQ(band.f, 1000.0f);
    // Rows like eq_hp_f, bc_rat and bc_att are absent because the fresh set already holds the
    // values the plan wants.
    const std::set<std::string> expected { "eq_on", "eq_hp_on", "st_on", "bc_on", "bc_thr", "bc_relmode", "bc_mk",
                                           "sa_drive" };
    EXPECT_EQ(changedIds(a), expected);

    // One general note (mod -1) comes first, then one note per module it sets.
    ASSERT_EQ(plan.notes.size(), 4u);
    EXPECT_EQ(plan.notes[0].mod, -1);
    EXPECT_EQ(plan.notes[0].text, "A starting chain for House that knows nothing about this track yet. "
                                  "Play the main part and press LISTEN to tailor it.");
    EXPECT_EQ(plan.notes[1].mod, cv::kEq);
    EXPECT_EQ(plan.notes[1].text, "High-pass at 22.0 Hz for subsonic clean-up.");
    EXPECT_EQ(plan.notes[2].mod, cv::kBusComp);
    EXPECT_EQ(plan.notes[2].text, "Bus compression with the genre's attack and release; threshold set from the "
                                  "level playing now (nothing playing, assumed -16 LUFS).");
    EXPECT_EQ(plan.notes[3].mod, cv::kStereo);
    EXPECT_EQ(plan.notes[3].text, "Mono below 120 Hz.");
}

TEST(GenericPlan, DeepHouseWarmStrongWithLevel)
{
    const auto plan = cv::genericPlan(settingsFor(cv::kDeepHouse, cv::kWarm, 2, cv::HandOff, -20.3f));
    const auto& a = plan.params;

    EXPECT_EQ(plan.headline, "Starting chain for Deep House / Warm");
    EXPECT_TRUE(a.eq.lp_on);
    // The low-pass comes with the Warm style.
    EXPECT_FLOAT_EQ(a.eq.lp_f, 18000.0f);
    EXPECT_EQ(a.eq.lp_sl, 1);
    // -20.3 + 6 - 1.5 × 1.4 = -16.4, to the nearest 0.5 dB gives -16.5.
    EXPECT_FLOAT_EQ(a.bc.thr, -16.5f);
    EXPECT_FLOAT_EQ(a.bc.mk, 1.3f);
    EXPECT_EQ(a.bc.relmode, 1);
    // Deep House drive 6 × 1.4 = 8.4, to the nearest 0.5 gives 8.5.
    EXPECT_FLOAT_EQ(a.sa.drive, 8.5f);
    EXPECT_EQ(a.sa.type, 0);
    EXPECT_TRUE(a.on[cv::kSaturation]);
    ASSERT_EQ(plan.notes.size(), 4u);
    EXPECT_EQ(plan.notes[1].text, "High-pass at 20.0 Hz for subsonic clean-up.");
    EXPECT_TRUE(plan.notes[2].text.endsWith("level playing now (-20.3 LUFS)."));
    EXPECT_EQ(plan.notes[3].text, "Mono below 110 Hz.");
}

TEST(GenericPlan, LevelJustAboveAndAtTheSilenceLine)
{
    auto above = cv::genericPlan(settingsFor(cv::kHouse, cv::kWarm, 1, cv::HandOff, -59.9f));
    // -59.9 still counts as a level, and -55.7 goes to the nearest 0.5 dB.
    EXPECT_FLOAT_EQ(above.params.bc.thr, -55.5f); // -53.9 - 1.8 = -55.7
    EXPECT_TRUE(above.notes[2].text.endsWith("(-59.9 LUFS)."));

    auto at = cv::genericPlan(settingsFor(cv::kHouse, cv::kWarm, 1, cv::HandOff, -60.0f));
    // -60 and below is treated as silence and uses the assumed -16 LUFS.
    EXPECT_FLOAT_EQ(at.params.bc.thr, -12.0f);
    EXPECT_TRUE(at.notes[2].text.endsWith("(nothing playing, assumed -16 LUFS)."));
}

TEST(GenericPlan, SaturationByStyle)
{
    // Techno / Deep: Transformer becomes Tape, drive at least 3 dB.
    auto technoDeep = cv::genericPlan(settingsFor(cv::kTechno, cv::kDeep, 0, cv::HandOff, -100.0f));
    EXPECT_EQ(technoDeep.params.sa.type, 0);
    EXPECT_FLOAT_EQ(technoDeep.params.sa.drive, 3.0f); // 0.6 x 5 = 3
    // Techno's profile type 2 is replaced by type 0 here, and sa.x is set to 100.
    EXPECT_FLOAT_EQ(technoDeep.params.sa.x, 100.0f);
    EXPECT_TRUE(technoDeep.params.on[cv::kSaturation]);
    EXPECT_FALSE(technoDeep.params.eq.lp_on); // Techno has no low-pass

    // Minimal / Warm / Gentle: 0.6 x 3 = 1.8 rounds to 2, raised to 3.
    auto minimalWarm = cv::genericPlan(settingsFor(cv::kMinimal, cv::kWarm, 0, cv::HandOff, -100.0f));
    EXPECT_FLOAT_EQ(minimalWarm.params.sa.drive, 3.0f);
    EXPECT_EQ(minimalWarm.params.sa.type, 0);

    // Punchy keeps the profile's type and drive.
    auto technoPunchy = cv::genericPlan(settingsFor(cv::kTechno, cv::kPunchy, 1, cv::HandOff, -100.0f));
    EXPECT_EQ(technoPunchy.params.sa.type, 2);
    EXPECT_FLOAT_EQ(technoPunchy.params.sa.drive, 5.0f);

    // IDM has no drive: off even in Punchy.
    auto idm = cv::genericPlan(settingsFor(cv::kIdm, cv::kPunchy, 2, cv::HandOff, -100.0f));
    // With IDM's zero profile drive, saturation stays off whatever the style or intensity.
    EXPECT_FALSE(idm.params.on[cv::kSaturation]);

    // Clean: only Dub Techno keeps its drive (8 dB x k).
    for (int g = 0; g < cv::kNumGenres; ++g)
    {
        SCOPED_TRACE(cv::kGenreNames[g]);
        auto plan = cv::genericPlan(settingsFor(g, cv::kClean, 2, cv::HandOff, -100.0f));
        if (g == cv::kDubTechno)
        {
            EXPECT_FLOAT_EQ(plan.params.sa.drive, 11.0f); // 11.2 to the nearest 0.5
            EXPECT_TRUE(plan.params.on[cv::kSaturation]);
        }
        else
        {
            EXPECT_FLOAT_EQ(plan.params.sa.drive, 0.0f);
            EXPECT_FALSE(plan.params.on[cv::kSaturation]);
        }
        EXPECT_FALSE(plan.params.eq.lp_on); // the low-pass belongs to Warm and Deep only
    }
}

TEST(GenericPlan, ClipperOnlyInSelfMasterWithAnAmount)
{
    auto ambient = cv::genericPlan(settingsFor(cv::kAmbient, cv::kWarm, 1, cv::SelfMaster, -100.0f));
    // Ambient's clip amount is 0, so even Self-master leaves the clipper off.
    EXPECT_FALSE(ambient.params.on[cv::kClipper]);
    EXPECT_EQ(ambient.params.mode, cv::SelfMaster);

    auto house = cv::genericPlan(settingsFor(cv::kHouse, cv::kWarm, 1, cv::SelfMaster, -100.0f));
    EXPECT_TRUE(house.params.on[cv::kClipper]);
    // The clipper's ceiling, softness and drive are fixed to these values for House.
    EXPECT_FLOAT_EQ(house.params.cl.ceil, -1.5f);
    EXPECT_FLOAT_EQ(house.params.cl.soft, 40.0f);
    EXPECT_FLOAT_EQ(house.params.cl.drive, 0.0f);

    auto handOff = cv::genericPlan(settingsFor(cv::kHouse, cv::kWarm, 1, cv::HandOff, -100.0f));
    EXPECT_FALSE(handOff.params.on[cv::kClipper]);
    EXPECT_EQ(handOff.params.mode, cv::HandOff);
}

TEST(GenericPlan, ReadsNothingButGenreStyleIntensityModeAndLevel)
{
    auto plain = settingsFor(cv::kTechno, cv::kWarm, 1, cv::HandOff, -14.0f);
    auto loaded = plain;
    // Reference curves, recipes, a fit and a basis name are all loaded; identical output proves
    // genericPlan ignores them.
    loaded.useRef = true;
    for (auto& r : loaded.ref)
        r = 6.0f;
    loaded.recipes = 0xff;
    loaded.fit = true;
    loaded.fitParams.bc.thr = -30.0f;
    loaded.basisName = "Preset X";
    const auto a = cv::genericPlan(plain);
    const auto b = cv::genericPlan(loaded);
    EXPECT_EQ(valuesOf(a.params), valuesOf(b.params));
    ASSERT_EQ(a.notes.size(), b.notes.size());
    for (size_t i = 0; i < a.notes.size(); ++i)
        EXPECT_EQ(a.notes[i].text, b.notes[i].text);
}

TEST(GenericPlan, OutOfRangeIndicesAreClamped)
{
    auto plan = cv::genericPlan(settingsFor(42, 9, -5, cv::HandOff, -100.0f));
    // Genre 42 clamps to Breaks / Electro and style 9 to Deep, and the high-pass follows that
    // genre's 24 Hz.
    EXPECT_EQ(plan.headline, "Starting chain for Breaks / Electro / Deep");
    EXPECT_FLOAT_EQ(plan.params.eq.hp_f, 24.0f);
}

} // namespace
