#pragma once
// The chain solver: turns the analysis of a recording (and the recording, when
// one is kept) into a complete plan with a headline and one note per decision.
// Runs on the listen worker on private copies; holds no lock and keeps no state.

#include "listen/Analysis.h"
#include "listen/Plan.h"
#include "listen/Profiles.h"
#include "listen/Render.h"
#include "listen/StopCheck.h"

#include <array>
#include <functional>
#include <vector>

namespace cv
{

// ---- Recipes: eight switches, bit i of SolveSettings::recipes ----------------

inline constexpr int kNumRecipes = 8;

enum Recipe : int
{
    kCleanerLowEnd = 0,
    kStereoClarity,
    kTameHarshness,
    kMorePunch,
    kWarmth,
    kKeepDynamics,
    kLoudAndDense,
    kVinylPrep
};

extern const char* const kRecipeNames[kNumRecipes];
extern const char* const kRecipeInfo[kNumRecipes];

// The recipe set a solve works with: the eight known bits, and of the pair
// "Keep dynamics" / "Loud and dense", which exclude each other, only "Loud and
// dense" when a restored set holds both (setting a recipe clears the other, so
// the later bit wins).
int effectiveRecipes(int recipes);

// ---- Number forms of the notes -----------------------------------------------

juce::String oneDecimal(double v);  // exactly one digit after the point: 3 -> "3.0"
juce::String twoDecimals(double v); // exactly two
juce::String whole(double v);       // nearest integer, a half to the even neighbour
juce::String plain(double v);       // shortest form, at most six significant digits: 0.5 -> "0.5"
juce::String db1(double v);         // a level: "+" above 0.049, one decimal, " dB"

// ---- Tonal target -------------------------------------------------------------

// The balance band i of kBandHz is aimed at, dB: the learned reference with
// useRef, otherwise the genre's band target leaned by the style and by "Warmth".
// Shared by the solver and the overview page.
float tonalTarget(const SolveSettings& settings, int band);

// ---- Measures the stages share ------------------------------------------------

// The value at position q x (n - 1), interpolated linearly, of the finite values
// among `values` in sorted order (q in 0..1); `none` when no value is finite.
float finitePercentile(std::vector<float> values, double q, float none);

// Per band, how far the loudest moments rise above the typical level:
// levelP98 - levelP50, dB.
std::array<float, kNumBands> bandSpreads(const Analysis& analysis);

// The median of the spreads over bands 7 to 26 (100 Hz to 8 kHz); 0 when none
// of them is finite.
float medianSpread(const std::array<float, kNumBands>& spreads);

// ---- The solve -----------------------------------------------------------------

// A plan for the recording behind analysis. capture may be null (or hold no
// samples): the stages then estimate from the analysis. Without a valid
// analysis the generic starting chain is returned. shouldStop is asked at
// least every few milliseconds of work (also from a second thread); once it
// fires, the solve returns promptly with an unfinished plan that the caller
// discards.
Plan solve(const Analysis& analysis, const Capture* capture, const SolveSettings& settings,
           const StopCheck& shouldStop = {});

// ---- What the stages share within one solve ------------------------------------

struct Ctx
{
    const Analysis* analysis = nullptr;
    // The cleaned copy of the recording (cleanedCapture: channels of one length,
    // every sample finite); null when there is nothing to replay.
    const Capture* capture = nullptr;
    const SolveSettings* settings = nullptr; // with the effective recipe set
    const Profile* profile = nullptr;   // the genre's profile, genre clamped to 0..8
    float k = 1.0f;                     // intensity scale: 0.6 Gentle, 1.0 Normal, 1.4 Strong
    Plan* plan = nullptr;               // the plan being built

    std::array<float, kNumBands> target {};    // tonal target on kBandHz, dB
    std::array<float, kNumBands> deviation {}; // smoothed deviation from the target, filled by the EQ stage
    std::array<float, kNumBands> spread {};    // bandSpreads of the analysis, dB
    float spreadMedian = 0.0f;                 // medianSpread of spread, dB

    // Dynamics values shared from the bus compressor on.
    float density = 1.0f;   // 0.6 below a PLR of 8 dB, 1.1 above 14 dB
    float busTarget = 0.0f; // average reduction the bus threshold is solved for, dB
    float crestR1 = 0.0f;   // low crest of R1; the analysis' crestLow until R1 is measured

    // The recording replayed through the plan as far as it is solved: modules
    // 0 up to, not including, replayTo, rendered with fresh modules (Render.h).
    // R1 (replayTo 3) comes from the bus stage; later stages carry it on
    // through the modules they have finished, since fresh modules compose
    // exactly. Empty without a recording.
    std::vector<float> replayLeft, replayRight;
    int replayTo = 0;
    RenderStats replayStats;     // of the last render that advanced it
    bool replayMeasured = false; // replayStats holds the replay's loudness and true peak

    StopCheck shouldStop;

    bool recipe(int bit) const { return (settings->recipes >> bit & 1) != 0; }
    bool fit() const { return settings->fit; }
    bool stopped() const { return stopAsked(shouldStop); }
    // Appends a note on module `module` (a kModCode index, -1 for a general note).
    void note(int module, const juce::String& text) const { plan->notes.push_back({ module, text }); }
};

// The stages in the order the solve runs them. Each writes its module's block
// of ctx.plan->params, its `on` entry and its notes, and sees the plan as the
// earlier stages left it. Long loops check ctx.stopped().
void solveEq(Ctx& ctx, const float* target, float* deviation);
void solveDynEq(Ctx& ctx);
void solveResonance(Ctx& ctx);
void solveStereo(Ctx& ctx);
void solveBusComp(Ctx& ctx);
void solveMultiband(Ctx& ctx);
void solveTransient(Ctx& ctx);
void solveSaturation(Ctx& ctx);
void solveClipper(Ctx& ctx);
void solveOutput(Ctx& ctx); // output gain, expectedLufs and expectedTruePeak

// ---- Replays the stages share ----------------------------------------------------

// Carries the replay on through the plan's modules replayTo up to, not
// including, toSlot, and with `measure` measures it as a render does; false
// when there is no recording or the solve was stopped.
bool advanceReplay(Ctx& ctx, int toSlot, bool measure);

// Runs first on this thread and second on another beside it (one after the
// other when no thread can be started); returns when both are done.
void bothAtOnce(const std::function<void()>& first, const std::function<void()>& second);

// Mean gain reduction, dB, of each band (low, mid, high) of a fresh multiband
// compressor with block `params` over the n samples of left/right: its summed
// reduction over its sample count, 0 when it saw none. The bands work
// independently, so one pass answers for all three.
std::array<float, 3> simulateMbBands(const MbP& params, const float* left, const float* right, int n,
                                     double sampleRate);
// The same for band `band` alone (0 low, 1 mid, 2 high).
float simulateMb(const MbP& params, int band, const float* left, const float* right, int n, double sampleRate);

} // namespace cv
