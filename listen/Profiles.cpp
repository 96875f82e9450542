/*
 * Builds a starting chain from genre presets, for when no recording has been measured. kProfiles
 * holds one preset per genre. genericPlan turns the chosen preset into an AllP through the setEq,
 * setBusComp and setSaturation helpers. Intensity scales the bus compression and the saturation
 * drive, and style decides the low-pass and the saturation. The plan's notes are written in the
 * order the modules are set up. solved stays false, which marks the result as the generic fallback
 * rather than the solver's work.
 */
#include "listen/Profiles.h"
#include "listen/Solver.h"

#include "listen/Plan.h"
#include "params/Params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cv
{

// One preset per genre, in the order of kGenreNames: a 31-value curve followed by the chain
// settings that the helpers below read by field.
const Profile kProfiles[kNumGenres] = {
    // House
    { { -2.0f, 2.0f, 5.0f, 7.5f, 9.0f, 9.5f, 8.5f, 7.0f,
        5.5f, 4.0f, 3.0f, 2.5f, 2.0f, 1.5f, 1.0f, 0.6f,
        0.3f, 0.0f, -0.4f, -0.9f, -1.5f, -2.1f, -2.8f, -3.6f,
        -4.5f, -5.5f, -6.8f, -8.3f, -10.0f, -12.5f, -18.0f },
      22.0f, 2, 0.0f, 120.0f, -11.0f, -8.0f, 2.0f, 10.0f, 4, 90.0f, 1.8f,
      1, 1.5f, 0.8f, 0, 5.0f, 20.0f, 300.0f, 8000.0f, 55.0f, 55.0f, 1.5f },
    // Deep House
    { { -2.0f, 2.0f, 5.0f, 7.5f, 9.0f, 9.5f, 8.8f, 7.5f,
        6.0f, 4.6f, 3.6f, 3.0f, 2.4f, 1.8f, 1.2f, 0.8f,
        0.4f, 0.0f, -0.5f, -1.1f, -1.8f, -2.5f, -3.3f, -4.2f,
        -5.2f, -6.3f, -7.6f, -9.1f, -11.0f, -13.8f, -19.0f },
      20.0f, 2, 18000.0f, 110.0f, -9.0f, -7.0f, 2.0f, 10.0f, 1, 80.0f, 1.5f,
      1, 1.0f, 0.5f, 0, 6.0f, 20.0f, 250.0f, 6000.0f, 50.0f, 45.0f, 1.0f },
    // Techno
    { { -1.0f, 3.0f, 6.0f, 8.5f, 10.0f, 10.0f, 9.0f, 7.5f,
        6.0f, 4.5f, 3.2f, 2.4f, 1.6f, 1.0f, 0.5f, 0.2f,
        0.0f, 0.0f, -0.3f, -0.8f, -1.3f, -1.9f, -2.5f, -3.2f,
        -4.0f, -4.9f, -6.0f, -7.4f, -9.2f, -11.8f, -17.0f },
      24.0f, 2, 0.0f, 150.0f, -12.0f, -9.0f, 2.0f, 30.0f, 3, 110.0f, 2.2f,
      1, 2.0f, 1.0f, 2, 5.0f, 100.0f, 300.0f, 9000.0f, 65.0f, 65.0f, 2.0f },
    // Dub Techno
    { { 0.0f, 3.5f, 6.5f, 9.0f, 10.5f, 10.5f, 9.5f, 8.0f,
        6.5f, 5.2f, 4.2f, 3.5f, 2.8f, 2.1f, 1.5f, 1.0f,
        0.5f, 0.0f, -0.6f, -1.3f, -2.1f, -3.0f, -3.9f, -4.9f,
        -6.0f, -7.2f, -8.6f, -10.3f, -12.5f, -15.5f, -21.0f },
      20.0f, 1, 16500.0f, 110.0f, -7.0f, -5.0f, 2.0f, 30.0f, 5, 70.0f, 1.5f,
      2, 1.0f, 0.3f, 0, 8.0f, 20.0f, 200.0f, 5000.0f, 45.0f, 40.0f, 1.0f },
    // Minimal
    { { -3.0f, 1.0f, 4.0f, 7.0f, 8.5f, 9.0f, 8.0f, 6.5f,
        5.0f, 3.5f, 2.5f, 1.8f, 1.2f, 0.8f, 0.4f, 0.2f,
        0.0f, 0.0f, -0.3f, -0.7f, -1.2f, -1.7f, -2.3f, -3.0f,
        -3.8f, -4.7f, -5.8f, -7.2f, -9.0f, -11.5f, -17.0f },
      22.0f, 2, 0.0f, 130.0f, -11.0f, -8.0f, 2.0f, 10.0f, 3, 100.0f, 1.5f,
      1, 1.5f, 0.9f, 2, 3.0f, 120.0f, 300.0f, 9000.0f, 60.0f, 60.0f, 1.5f },
    // Electronica
    { { -5.0f, -1.0f, 2.0f, 4.5f, 6.0f, 6.5f, 6.3f, 5.8f,
        5.0f, 4.2f, 3.5f, 2.9f, 2.3f, 1.7f, 1.2f, 0.8f,
        0.4f, 0.0f, -0.4f, -0.9f, -1.4f, -2.0f, -2.6f, -3.3f,
        -4.1f, -5.0f, -6.1f, -7.4f, -9.1f, -11.6f, -17.0f },
      22.0f, 2, 0.0f, 100.0f, -9.0f, -7.0f, 2.0f, 10.0f, 1, 60.0f, 1.2f,
      2, 0.5f, 0.6f, 1, 4.0f, 20.0f, 250.0f, 10000.0f, 55.0f, 55.0f, 1.0f },
    // IDM
    { { -5.0f, -1.5f, 1.5f, 4.0f, 5.5f, 6.0f, 5.8f, 5.2f,
        4.5f, 3.7f, 3.0f, 2.4f, 1.8f, 1.3f, 0.9f, 0.5f,
        0.2f, 0.0f, -0.2f, -0.5f, -0.9f, -1.3f, -1.8f, -2.4f,
        -3.1f, -3.9f, -4.9f, -6.1f, -7.7f, -10.0f, -15.0f },
      20.0f, 2, 0.0f, 90.0f, -8.0f, -6.0f, 1.5f, 10.0f, 1, 20.0f, 0.8f,
      2, 0.0f, 0.7f, 1, 0.0f, 20.0f, 400.0f, 12000.0f, 70.0f, 75.0f, 0.5f },
    // Ambient
    { { -4.0f, -1.0f, 1.5f, 3.5f, 4.8f, 5.5f, 5.8f, 5.6f,
        5.1f, 4.5f, 3.9f, 3.3f, 2.7f, 2.1f, 1.5f, 1.0f,
        0.5f, 0.0f, -0.5f, -1.1f, -1.8f, -2.5f, -3.3f, -4.2f,
        -5.1f, -6.2f, -7.4f, -8.8f, -10.6f, -13.2f, -18.5f },
      18.0f, 1, 18000.0f, 70.0f, -6.0f, -5.0f, 1.5f, 10.0f, 1, 20.0f, 0.6f,
      2, 0.0f, 0.0f, 0, 4.0f, 20.0f, 200.0f, 8000.0f, 45.0f, 35.0f, 0.0f },
    // Breaks / Electro
    { { -4.0f, 0.0f, 3.0f, 6.0f, 7.5f, 8.0f, 7.5f, 6.5f,
        5.5f, 4.5f, 3.8f, 3.0f, 2.2f, 1.5f, 1.0f, 0.5f,
        0.2f, 0.0f, -0.2f, -0.6f, -1.0f, -1.5f, -2.0f, -2.7f,
        -3.5f, -4.4f, -5.5f, -6.9f, -8.7f, -11.3f, -17.0f },
      24.0f, 2, 0.0f, 120.0f, -11.0f, -9.0f, 3.0f, 10.0f, 3, 80.0f, 2.2f,
      1, 1.5f, 1.0f, 2, 6.0f, 100.0f, 300.0f, 9000.0f, 55.0f, 60.0f, 2.0f },
};

const Profile& profileFor(int genre)
{
    // Goes through clampIndex, so a genre index from settings or saved state still lands on a
    // table entry.
    return kProfiles[clampIndex(genre, kNumGenres)];
}

namespace
{
// The high-pass is always switched on. The low-pass is only set when the preset has a cutoff above
// 0 and the style is Warm or Deep; otherwise the low-pass fields keep what the AllP already holds.
void setEq(const Profile& p, int style, EqP& eq)
{
    eq.hp_on = true;
    eq.hp_f = p.hpHz;
    eq.hp_sl = p.hpSlope;
    if (p.lpHz > 0.0f && (style == kWarm || style == kDeep))
    {
        eq.lp_on = true;
        eq.lp_f = p.lpHz;
        eq.lp_sl = 1; // 12 dB/oct
    }
}

// k scales only the compression target, so threshold and make-up grow with intensity while attack,
// release, sidechain and knee come straight from the preset.
void setBusComp(const Profile& p, float k, float levelNow, BcP& bc)
{
    bc.rat = p.bcRatio;
    bc.att = p.bcAttack;
    bc.relmode = p.bcRelMode;
    bc.sc = p.bcScHz;
    bc.knee = p.bcKnee;
    // The threshold starts 6 dB above the current short-term loudness. At -60 LUFS or below,
    // nothing counts as playing and -10 is used, which is the assumed -16 LUFS plus 6, matching
    // the bus compression note. Example: levelNow -14, k 1 and a target of 4 dB give a base of -8,
    // a threshold of -12 and a make-up of 2.4 dB.
    const double base = levelNow > -60.0f ? (double) levelNow + 6.0 : -10.0;
    bc.thr = roundTo(base - (double) k * p.bcTarget, 0.5);
    bc.mk = roundTo((double) k * p.bcTarget * 0.6, 0.1);
}

// Returns whether the saturation is used (a drive of at least 1 dB).
bool setSaturation(const Profile& p, int genre, int style, float k, SaP& sa)
{
    sa.type = p.saType;
    sa.x = p.saCleanHz;
    sa.drive = roundTo((double) k * p.saDrive, 0.5);
    // Warm and Deep always keep the saturation: the 3 dB floor is above the 1 dB cut-off used by
    // the return.
    if (style == kWarm || style == kDeep)
    {
        if (sa.type == 2) // Transformer becomes Tape
            sa.type = 0;
        sa.drive = std::max(sa.drive, 3.0f);
    }
    else if (style == kClean && genre != kDubTechno)
    {
        sa.drive = 0.0f;
    }
    return sa.drive >= 1.0f;
}
} // namespace

Plan genericPlan(const SolveSettings& settings)
{
    const int genre = clampIndex(settings.genre, kNumGenres);
    const Profile& p = kProfiles[genre];
    // k comes from the intensity index and feeds both the bus compression and the saturation
    // drive.
    const float k = intensityScale(settings.intensity);
    const float level = settings.levelNow;
    const juce::String genreName = nameOf(kGenreNames, genre);

    Plan plan;
    AllP& a = plan.params;
    a.mode = settings.mode;
    plan.headline = "Starting chain for " + genreName + " / " + nameOf(kStyleNames, settings.style);

    // EQ, stereo and bus compression are switched on in every generic plan. Saturation depends on
    // setSaturation's answer, and the clipper on mode.
    a.on[kEq] = true;
    setEq(p, settings.style, a.eq);

    a.on[kStereo] = true;
    a.st.mono = p.monoHz;

    a.on[kBusComp] = true;
    setBusComp(p, k, level, a.bc);

    a.on[kSaturation] = setSaturation(p, genre, settings.style, k, a.sa);

    // The clipper is switched on only when self-mastering a genre whose preset has a clip amount
    // above 0. Its ceiling and softness are then the same fixed values for every genre.
    if (settings.mode == SelfMaster && p.clipAmount > 0.0f)
    {
        a.on[kClipper] = true;
        a.cl.ceil = -1.5f;
        a.cl.soft = 40.0f;
    }

    // The general note comes first, then EQ, bus compression and stereo. Saturation and the
    // clipper get no note even when they are switched on.
    plan.notes.push_back({ -1, "A starting chain for " + genreName
                                   + " that knows nothing about this track yet. Play the main part and press "
                                     "LISTEN to tailor it." });
    plan.notes.push_back({ kEq, "High-pass at " + formatHz(a.eq.hp_f) + " for subsonic clean-up." });
    plan.notes.push_back({ kBusComp, "Bus compression with the genre's attack and release; threshold set from the "
                                     "level playing now ("
                                         + (level > -60.0f ? oneDecimal(level) + " LUFS"
                                                           : juce::String("nothing playing, assumed -16 LUFS"))
                                         + ")." });
    plan.notes.push_back({ kStereo, "Mono below " + formatHz(a.st.mono) + "." });
    return plan;
}

} // namespace cv
