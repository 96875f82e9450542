/*
 * Builds a chain plan from an analysis and an optional recording, and holds the measures and note
 * formats the stages share. solve works out the effective recipe set, cleans a copy of the
 * recording and fills a Ctx with pointers to the analysis, settings, genre profile and plan, plus
 * the intensity scale, density factor and band spreads. It then writes the headline, the opening
 * notes and the tonal target per band, and runStages calls the EQ stage and then nine more in a
 * fixed order. Each stage reads what earlier ones wrote. Ctx points at locals of solve, so it is
 * valid only during that call.
 */
#include "listen/Solver.h"

#include "params/Params.h"

#include <algorithm>
#include <cmath>

namespace cv
{

const char* const kRecipeNames[kNumRecipes] = {
    "Cleaner low end", "Stereo clarity", "Tame harshness", "More punch",
    "Warmth",          "Keep dynamics",  "Loud and dense", "Vinyl prep"
};

const char* const kRecipeInfo[kNumRecipes] = {
    "Mono bass, a steep subsonic high-pass, dynamic cuts on boomy bass notes, kick and bass glued, saturation kept "
    "off the sub.",
    "Mono bass, less side in the low mids, widths moved further towards the genre, narrowed where the correlation "
    "is low.",
    "Harsh bursts and spiky hats caught more readily, resonance control on, saturation tilted down.",
    "Slower bus-comp attack with a parallel blend, more low-band attack, more clipping in SELF-MASTER.",
    "Tape driven harder with a softer top, the genre's gentle low-pass, the tonal target leaned darker.",
    "Half the bus compression, low-band glue and clipping, less saturation.",
    "More bus compression, glue and clipping (SELF-MASTER), more saturation.",
    "Mono bass from 150 Hz, a steep subsonic high-pass, hats and top-end hits de-essed, no clipper, wide highs "
    "narrowed."
};

int effectiveRecipes(int recipes)
{
    // Worked example: 0x160 is masked to 0x60, which holds both Keep dynamics (0x20) and Loud and
    // dense (0x40), so the result is 0x40.
    int set = recipes & ((1 << kNumRecipes) - 1);
    const int pair = 1 << kKeepDynamics | 1 << kLoudAndDense;
    if ((set & pair) == pair)
        set &= ~(1 << kKeepDynamics);
    return set;
}

// ---- Number forms -----------------------------------------------------------

juce::String oneDecimal(double v) { return fixedText(v, 1); }
juce::String twoDecimals(double v) { return fixedText(v, 2); }
juce::String plain(double v) { return generalText(v); }

juce::String whole(double v)
{
    // nearbyint rounds a half to the even neighbour; adding 0 turns -0 into 0.
    return fixedText(std::nearbyint(v) + 0.0, 0);
}

juce::String db1(double v)
{
    // The level rule of every dB readout: the catalogue's dB text.
    static const ParamSpec kLevel { "", "", "", -1000.0f, 1000.0f, 0.0f, Db, 0, "", false };
    return formatValue(kLevel, (float) v);
}

// ---- Tonal target --------------------------------------------------------------

float tonalTarget(const SolveSettings& s, int band)
{
    const int i = clampIndex(band, kNumBands);
    // A learned reference overrides the genre target, the style lean and Warmth.
    if (s.useRef)
        return s.ref[i];

    // l is the band's distance from 1 kHz in octaves. At 20 kHz, l = 4.32, so Warm adds (4.32 - 2)
    // x -0.6 = -1.39 dB; at 5 kHz (l = 2.32) it adds only -0.19 dB. The else-if chain applies at
    // most one style lean per band.
    const double l = std::log2((double) kBandHz[i] / 1000.0);
    double t = profileFor(s.genre).band[i];
    if (s.style == kWarm && i >= 24)
        t += (l - 2.0) * -0.6;
    else if (s.style == kPunchy && i >= 19 && i <= 24)
        t += 0.6;
    else if (s.style == kDeep && i <= 5)
        t += 1.0;
    else if (s.style == kDeep && i >= 22)
        t += (l - 1.58) * -0.5;
    // Warmth stacks on the style lean: with Warm style at 20 kHz it adds a further 4.32 x ...
    // (4.32 - 2) x -0.4 = -0.93 dB, for -2.32 dB in all.
    if ((s.recipes >> kWarmth & 1) && i >= 24)
        t += (l - 2.0) * -0.4;
    return (float) t;
}

// ---- Shared measures --------------------------------------------------------------

float finitePercentile(std::vector<float> values, double q, float none)
{
    // The vector is taken by value, so removing the non-finite values does not change the caller's
    // data.
    values.erase(std::remove_if(values.begin(), values.end(), [](float v) { return ! std::isfinite(v); }),
                 values.end());
    if (values.empty())
        return none;
    std::sort(values.begin(), values.end());
    // Worked example: with 5 values and q = 0.9, pos = 3.6, so the result is values[3] + 0.6 x
    // (values[4] - values[3]).
    const double pos = std::clamp(q, 0.0, 1.0) * (double) (values.size() - 1);
    const auto i = (std::size_t) pos;
    // This covers q = 1 and a single value, where there is no upper neighbour to interpolate with.
    if (i + 1 >= values.size())
        return values.back();
    return (float) (values[i] + (pos - (double) i) * ((double) values[i + 1] - values[i]));
}

std::array<float, kNumBands> bandSpreads(const Analysis& a)
{
    std::array<float, kNumBands> s {};
    for (int i = 0; i < kNumBands; ++i)
        s[(size_t) i] = a.levelP98[i] - a.levelP50[i];
    return s;
}

float medianSpread(const std::array<float, kNumBands>& spreads)
{
    // The range runs from element 7 up to, not including, element 27: the 20 bands 7..26.
    return finitePercentile({ spreads.begin() + 7, spreads.begin() + 27 }, 0.5, 0.0f);
}

// ---- Stages -------------------------------------------------------------------
// The EQ stage lives in SolverEq.cpp, the dynamic EQ and resonance in
// SolverDynEq.cpp, the stereo stage in SolverStereo.cpp, the bus compressor,
// multiband and transient stages in SolverDynamics.cpp, the saturation,
// clipper and output stages in SolverOutput.cpp.

// ---- The frame ------------------------------------------------------------------

namespace
{
void addNote(Plan& plan, const juce::String& text)
{
    plan.notes.push_back({ -1, text });
}

juce::String headlineFor(const SolveSettings& s)
{
    return juce::String("Tailored for ") + nameOf(kGenreNames, s.genre) + " / " + nameOf(kStyleNames, s.style)
           + " / " + nameOf(kIntensityNames, s.intensity);
}

juce::String recipesNote(int recipes)
{
    juce::StringArray names;
    for (int i = 0; i < kNumRecipes; ++i)
        if (recipes >> i & 1)
            names.add(juce::String(kRecipeNames[i]).toLowerCase());
    return "Recipes: " + names.joinIntoString(", ") + ".";
}

// The notes every solve starts with, in their fixed order.
void addGeneralNotes(const Analysis& a, const SolveSettings& s, Plan& plan)
{
    // The order of the notes is fixed: the summary, then fit or recipes, then the clipping
    // warning, then the loudness warning.
    addNote(plan, "Heard " + oneDecimal(a.seconds) + " s at " + whole(a.bpm) + " BPM: " + oneDecimal(a.integrated)
                      + " LUFS integrated, peaks " + oneDecimal(a.truePeak) + " dBTP, PLR " + oneDecimal(a.plr)
                      + " dB.");

    // In fit mode the fit note replaces the recipes note, even when recipes are set.
    if (s.fit)
        addNote(plan, "Fitted " + s.basisName
                          + " to this track: its modules, order and character are kept; EQ corrections, thresholds "
                            "and output are solved here"
                          + (s.amKnown ? ", aiming for the amounts it was working at." : "."));
    else if (s.recipes != 0)
        addNote(plan, recipesNote(s.recipes));

    if (a.samplePeak > -0.05f)
        addNote(plan, "The mix already reaches 0 dBFS before this plugin. If a track or the master fader clips, "
                      "lower it there: INPUT can only turn down what has already clipped.");

    if (a.integrated > -9.0f)
        addNote(plan, "Very loud for a pre-master (" + oneDecimal(a.integrated)
                          + " LUFS). Mastering has little room left; consider bringing the mix down 4-6 dB.");
}

float densityFactor(float plr)
{
    // Worked example: a PLR of 6 gives 0.6, 10 gives 1.0 and 20 gives 1.1; exactly 8 or 14 stays
    // at 1.0.
    return plr < 8.0f ? 0.6f : plr > 14.0f ? 1.1f : 1.0f;
}

// Runs the stages in their fixed order; false when the solve was stopped.
bool runStages(Ctx& ctx)
{
    // The EQ stage runs before any stop check and fills ctx.deviation for later stages.
    solveEq(ctx, ctx.target.data(), ctx.deviation.data());
    void (*const rest[])(Ctx&) = { solveDynEq,     solveResonance, solveStereo,     solveBusComp, solveMultiband,
                                   solveTransient, solveSaturation, solveClipper,   solveOutput };
    for (auto* stage : rest)
    {
        // Stop is checked before each remaining stage. A stop during the last stage still returns
        // false through the final check.
        if (ctx.stopped())
            return false;
        stage(ctx);
    }
    return ! ctx.stopped();
}
} // namespace

Plan solve(const Analysis& analysis, const Capture* capture, const SolveSettings& settingsIn,
           const StopCheck& shouldStop)
{
    // Without a valid analysis the raw settings are used; the recipe set is not reduced.
    if (! analysis.valid)
        return genericPlan(settingsIn);

    SolveSettings settings = settingsIn;
    settings.recipes = effectiveRecipes(settings.recipes);

    // Every stage replays the same cleaned copy: a stray NaN or infinity in the
    // recording must not poison a filter state or a sorted list of levels.
    Capture cleaned;
    // A null or empty recording leaves cleaned empty, and so ctx.capture null.
    if (capture != nullptr && ! capture->left.empty())
        cleaned = cleanedCapture(*capture);

    Plan plan;
    Ctx ctx;
    ctx.analysis = &analysis;
    // This also catches a cleaning that returned no samples.
    ctx.capture = cleaned.left.empty() ? nullptr : &cleaned;
    ctx.settings = &settings;
    ctx.profile = &profileFor(settings.genre);
    ctx.k = intensityScale(settings.intensity);
    ctx.plan = &plan;
    ctx.density = densityFactor(analysis.plr);
    // The analysis' crestLow stands in until a stage measures R1.
    ctx.crestR1 = analysis.crestLow;
    ctx.spread = bandSpreads(analysis);
    ctx.spreadMedian = medianSpread(ctx.spread);
    ctx.shouldStop = shouldStop;

    plan.params.mode = settings.mode;
    plan.solved = true;
    plan.keepOrder = settings.fit;
    plan.usedCapture = ctx.capture != nullptr;
    plan.headline = headlineFor(settings);

    addGeneralNotes(analysis, settings, plan);
    for (int i = 0; i < kNumBands; ++i)
        ctx.target[(size_t) i] = tonalTarget(settings, i);

    // A stopped solve returns its unfinished plan without the closing note.
    if (! runStages(ctx))
        return plan;

    // This closing note is added only when there was no recording to replay.
    if (ctx.capture == nullptr)
        addNote(plan, "Settings estimated from the saved analysis. Press LISTEN again for exact thresholds.");
    return plan;
}

} // namespace cv
