#pragma once
// The readout texts and the small curve maths of the screen's overview and nine module pages,
// apart from the drawing so that each can be checked on its own. Message thread only; nothing
// here locks.

#include "dsp/Filters.h"
#include "listen/Note.h"
#include "params/AllP.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace cv::ui
{

// A value with a fixed number of decimals; a negative zero reads as zero.
juce::String fixedText(double v, int decimals);
// A value truncated toward zero to a whole number, after rounding to a thousandth so that a value
// that has been through a host parameter's normalised range keeps its whole number ("-0" never appears).
juce::String truncText(double v);

// ---- overview (page -1) ------------------------------------------------------------------

// Short-term loudness (LUFS) at or below which the output has no reading: its meters show "--".
inline constexpr double kNoReadingLufs = -70.0;

// The output correlation as the screen shows it: nothing while the output has no reading (the
// processor keeps 1 for silence, which would read as a perfectly mono signal).
std::optional<float> shownCorrelation(float correlation, double outShortTerm);
// The correlation with two decimals, "--" for nothing.
juce::String correlationText(std::optional<float> correlation);

// What the overview's six readouts are made from: the meters as they read now.
struct OverviewMeters
{
    double inShortTerm = -100.0, outShortTerm = -100.0; // LUFS
    double integrated = -100.0;                         // LUFS
    double truePeak = -240.0;                           // dBTP
    std::optional<double> range;                        // LU, nothing until measured
};
// The values of IN LUFS-S, OUT LUFS-S, OUT LUFS-I, TRUE PEAK, PLR and LRA, one decimal each;
// "--" for a reading that has nothing measured yet.
std::array<juce::String, 6> overviewReadouts(const OverviewMeters& m);
// True when the true peak is over the mode's peak target: it is then drawn in the warning colour.
bool overviewPeakWarning(double truePeak, bool selfMaster);
// What an "IN THE CHAIN" line says after the module's caption: its first note, else "Set by hand."
// (the notes of every plan explain each module it switched on, so only a user's own switch is left).
// Once the user has changed the module since, the note reads as what LISTEN chose, not as the
// setting in force: "LISTEN's choice: " before it and " Changed by hand since." after it.
juce::String chainLineText(const std::vector<Note>& notes, int module);
// The texts of a module's notes as its page lists them, in order; after a change by hand the first
// starts with "LISTEN's choice: " and the last ends with " Changed by hand since.".
std::vector<juce::String> moduleNoteTexts(const std::vector<Note>& notes, int module);

// ---- EQ (page 0) --------------------------------------------------------------------------

// The readout line of EQ node i: 0 high-pass, 1 low shelf, 2 to 4 bells 1 to 3, 5 high shelf, 6 low-pass.
juce::String eqLine(const EqP& eq, int i);
// True when a shelf or bell with more than 0.01 dB of gain works on the side signal.
bool eqHasSideBands(const EqP& eq);

// ---- dynamic EQ (page 1) ------------------------------------------------------------------

// The readout line of band b (0 to 3).
juce::String dynEqLine(const DeBand& band, int b);
// The level in dB at w radians per sample of a band whose shape is h (DynEq::shapeSection) at a gain:
// 20 log10(max(|1 + (10^(gainDb/20) - 1) H(e^jw)|, 1e-12)).
double dynEqLevelDb(const dsp::Biquad& h, double gainDb, double w);

// ---- resonance (page 2) -------------------------------------------------------------------

// "DELTA: ..." while DELTA listening is on, else the look-ahead of a latency at a rate.
juce::String resonanceSubtitle(bool delta, int latencySamples, double sampleRate);
// "now -m dB  /  depth ... dB  /  lo to hi" for the largest drawn reduction m (0 or more).
juce::String resonanceLine(float largestReduction, const RsP& rs);

// ---- bus compressor (page 3) --------------------------------------------------------------

// "auto release", "release N ms" or "release N ms at T BPM" (a note value at the host tempo).
juce::String busCompRelease(const BcP& bc, double bpm);
// What the RELEASE knob's scribble shows: the knob's own text in Time mode, "auto" in Auto and the
// note value's time at the tempo ("125 ms sync") when synced, so it never shows a time that is not running.
juce::String busCompReleaseScribble(const BcP& bc, double bpm, const juce::String& knobText);
// The static curve's reduction in dB at an input level x dB: knee, ratio and range as the module has them.
double busCompReduction(const BcP& bc, double x);
// The input level (dB) the transfer curve's live dot sits at. While the compressor reduces, the level
// whose static reduction is the reduction in force (the "now" readout): the curve inverted, so the dot's
// drop below the diagonal is what the compressor does after its attack and release, not where its 2 ms
// detector happens to be. With no reduction (less than "now" shows, 0.05 dB) the dot follows the
// detector, kept below where the curve bends.
double busCompDotLevel(const BcP& bc, double reduction, double detectorDb);
// "now ... dB   average ... dB   max ... dB  (last 4 s)" from the meter and the ring's 400 values.
juce::String busCompNowLine(float meter, const float* ring, int count);
// Ratio, attack, release text, side-chain high-pass and mix.
juce::String busCompSettingsLine(const BcP& bc, const juce::String& release);

// ---- multiband (page 4) -------------------------------------------------------------------

// Band names as the page shows them.
inline constexpr const char* kMultibandNames[3] = { "LOW", "MID", "HIGH" };
// The text under a band's name: "1:1" for a ratio of at most 1.001, else "4.0:1  -3.0 dB".
juce::String multibandGainText(float ratio, float reduction);
// The readout line of band b (0 to 2).
juce::String multibandLine(int b, const MbBand& band);
// The band block of band b (0 low, 1 mid, 2 high).
const MbBand& multibandBand(const MbP& mb, int b);

// ---- transient (page 5) -------------------------------------------------------------------

juce::String transientSubtitle(const TrP& tr);
// A signed percentage: "+" above 0.5, the value truncated, " %".
juce::String transientAmount(float v);
juce::String transientLine(const TrP& tr);

// ---- saturation (page 6) ------------------------------------------------------------------

inline constexpr const char* kSaturationTypes[3] = { "TAPE", "TUBE", "TRANSFORMER" };
juce::String saturationSubtitle(const SaP& sa);
juce::String saturationLine(const SaP& sa);
// A harmonic's level against the fundamental as a whole number of dB; "--" below -120 dB, where
// nothing audible is left (a silent input gives -180 dB and less).
juce::String saturationHarmonicText(double db);
// Amplitudes H_1 to H_7 (index 0 unused) of one cycle of a sine of amplitude a through the shaper of a type.
std::array<double, 8> saturationHarmonics(int type, double amplitude);

// ---- stereo (page 7) ----------------------------------------------------------------------

juce::String stereoSubtitle(const StP& st);
juce::String stereoLine(std::optional<float> correlation, const StP& st);

// ---- clipper (page 8) ---------------------------------------------------------------------

juce::String clipperSubtitle(const ClP& cl);

} // namespace cv::ui
