/*
 * Builds the text the screen's readouts and module pages show from parameter structs and meter
 * values. It also holds a few numeric helpers for their plots: the bus compressor's static curve
 * and its inverse, the dynamic EQ band response, and a saturation harmonic spectrum. Numbers go
 * through fixedText, which drops the sign from a rounded zero, or truncText, which gives whole
 * numbers after rounding to a thousandth. The overview helpers turn levels at or below a
 * no-reading threshold into "--". Every function works only on its arguments and local constants.
 */
#include "ui/ScreenPageText.h"

#include "dsp/BusComp.h"
#include "dsp/Saturation.h"
#include "params/Params.h"
#include "ui/Screen.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace cv::ui
{

juce::String fixedText(double v, int decimals)
{
    juce::String s(v, decimals);
    // "-0.0": a small negative value rounded to zero reads as zero.
    if (s.startsWithChar('-') && s.substring(1).containsOnly("0."))
        s = s.substring(1);
    return s;
}

juce::String truncText(double v)
{
    // To a thousandth first: a host parameter set to -40 comes back as -39.99997 and reads -40.
    return juce::String(static_cast<int>(std::round(v * 1000.0) / 1000.0));
}

// ---- overview ---------------------------------------------------------------------------------

namespace
{
// "--" at or below the threshold, else the value with one decimal.
juce::String levelOrDashes(double value, double threshold)
{
    return value <= threshold ? juce::String("--") : juce::String(value, 1);
}
} // namespace

std::optional<float> shownCorrelation(float correlation, double outShortTerm)
{
    // The gate is the output's short-term loudness, not the correlation, so a silent output shows
    // "--" whatever correlation was last measured.
    if (outShortTerm <= kNoReadingLufs)
        return std::nullopt;
    return correlation;
}

juce::String correlationText(std::optional<float> correlation)
{
    return correlation ? fixedText(*correlation, 2) : juce::String("--");
}

std::array<juce::String, 6> overviewReadouts(const OverviewMeters& m)
{
    // PLR is true peak minus integrated loudness and needs both readings: peak -1.0 and integrated
    // -9.0 give "8.0". LRA appears only when measuredRange produced a value.
    const bool noIntegrated = m.integrated <= kNoReadingLufs, noPeak = m.truePeak <= -90.0;
    return { levelOrDashes(m.inShortTerm, kNoReadingLufs),
             levelOrDashes(m.outShortTerm, kNoReadingLufs),
             levelOrDashes(m.integrated, kNoReadingLufs),
             levelOrDashes(m.truePeak, -90.0),
             noIntegrated || noPeak ? juce::String("--") : juce::String(m.truePeak - m.integrated, 1),
             m.range ? juce::String(*m.range, 1) : juce::String("--") };
}

// The thresholds sit 0.05 dB below -3 and -6 dBTP, so -2.96 in self-master does not warn while
// -2.94 does.
bool overviewPeakWarning(double truePeak, bool selfMaster) { return truePeak > (selfMaster ? -2.95 : -5.95); }

namespace
{
constexpr const char* kListensChoice = "LISTEN's choice: ";
constexpr const char* kChangedSince = " Changed by hand since.";

bool changedByHand(const std::vector<Note>& notes, int module)
{
    return std::any_of(notes.begin(), notes.end(),
                       [module](const Note& n) { return n.mod == module && n.changedByHand; });
}
} // namespace

std::vector<juce::String> moduleNoteTexts(const std::vector<Note>& notes, int module)
{
    std::vector<juce::String> texts;
    for (const auto& note : notes)
        if (note.mod == module)
            texts.push_back(note.text);
    // With one note, the prefix and suffix land on the same string. A module without notes gets no
    // marker even if flagged.
    if (! texts.empty() && changedByHand(notes, module))
    {
        texts.front() = kListensChoice + texts.front();
        texts.back() += kChangedSince;
    }
    return texts;
}

juce::String chainLineText(const std::vector<Note>& notes, int module)
{
    for (const auto& note : notes)
        if (note.mod == module)
            return changedByHand(notes, module) ? kListensChoice + note.text + kChangedSince : note.text;
    return "Set by hand.";
}

// ---- EQ ---------------------------------------------------------------------------------------

namespace
{
// The cut slopes of "eq_hp_sl" and "eq_lp_sl" in dB per octave.
juce::String slopeText(int slope)
{
    static constexpr int kSlopes[4] = { 6, 12, 24, 48 };
    // The slope index is clamped, so values below 0 read 6 dB/oct and above 3 read 48 dB/oct.
    return juce::String(kSlopes[std::clamp(slope, 0, 3)]) + " dB/oct";
}

juce::String cutText(bool on, float f, int slope)
{
    return on ? formatHz(f) + "  " + slopeText(slope) : juce::String("off");
}
} // namespace

juce::String eqLine(const EqP& eq, int i)
{
    // The rows run HP, LS, bells 1 to 3 at rows 2 to 4, HS, LP. The default clamps the bell index,
    // so i = 3 shows bell "2", and any unlisted row shows bell 1 or 3.
    switch (i)
    {
    case 0:
        return "HP  " + cutText(eq.hp_on, eq.hp_f, eq.hp_sl);
    case 1:
        return "LS  " + formatHz(eq.ls_f) + "  " + dbText(eq.ls_g);
    case 5:
        return "HS  " + formatHz(eq.hs_f) + "  " + dbText(eq.hs_g);
    case 6:
        return "LP  " + cutText(eq.lp_on, eq.lp_f, eq.lp_sl);
    default:
    {
        const int k = std::clamp(i - 2, 0, 2);
        return juce::String(k + 1) + "   " + formatHz(eq.b_f[k]) + "  " + dbText(eq.b_g[k]) + "  Q "
               + fixedText(eq.b_q[k], 2);
    }
    }
}

bool eqHasSideBands(const EqP& eq)
{
    constexpr int kSide = 2;
    // A shelf or bell counts only when its gain exceeds 0.01 dB and its channel setting is 2. The
    // HP and LP cuts are not checked.
    const auto sideBand = [](float gain, int ms) { return std::abs(gain) > 0.01f && ms == kSide; };
    if (sideBand(eq.ls_g, eq.ls_ms) || sideBand(eq.hs_g, eq.hs_ms))
        return true;
    for (int k = 0; k < 3; ++k)
        if (sideBand(eq.b_g[k], eq.b_ms[k]))
            return true;
    return false;
}

// ---- dynamic EQ -------------------------------------------------------------------------------

juce::String dynEqLine(const DeBand& band, int b)
{
    static const char* const types[3] = { "bell", "low shelf", "high shelf" };
    static const char* const chans[3] = { "", " mid", " side" };
    juce::String s = juce::String(b + 1) + "  ";
    if (! band.on)
        return s + "off";
    // The type and channel indices are clamped. Channel 0 adds no text.
    return s + formatHz(band.f) + "  " + types[std::clamp(band.type, 0, 2)] + chans[std::clamp(band.ms, 0, 2)]
           + "  thr " + fixedText(band.thr, 1) + "  range " + dbText(band.rng);
}

// The biquad's response H at w radians per sample is mixed in as 1 + (g - 1)·H. Where H is 1 the
// level is gainDb, so -6 dB gives 20·log10(0.501) = -6. Where H is 0 it is 0 dB. The 1e-12 floor
// keeps log10 finite.
double dynEqLevelDb(const dsp::Biquad& h, double gainDb, double w)
{
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    const std::complex<double> response = (h.b0 + h.b1 * z1 + h.b2 * z2) / (1.0 + h.a1 * z1 + h.a2 * z2);
    const double change = std::pow(10.0, gainDb / 20.0) - 1.0;
    return 20.0 * std::log10(std::max(std::abs(1.0 + change * response), 1e-12));
}

// ---- resonance --------------------------------------------------------------------------------

juce::String resonanceSubtitle(bool delta, int latencySamples, double sampleRate)
{
    if (delta)
        return "DELTA: playing only what is removed";
    // Latency becomes milliseconds, so 2048 samples at 48000 Hz reads "42.7". The rate is floored
    // at 1 so a zero rate cannot divide by zero.
    return "spectral, " + fixedText(latencySamples * 1000.0 / std::max(sampleRate, 1.0), 1) + " ms look-ahead";
}

juce::String resonanceLine(float largestReduction, const RsP& rs)
{
    return "now " + fixedText(-largestReduction, 1) + " dB  /  depth " + fixedText(rs.depth, 1) + " dB  /  "
           + formatHz(rs.lo) + " to " + formatHz(rs.hi);
}

// ---- bus compressor ---------------------------------------------------------------------------

juce::String busCompRelease(const BcP& bc, double bpm)
{
    // Any mode other than auto and time falls through to the tempo-synced text.
    if (bc.relmode == dsp::BusComp::kAuto)
        return "auto release";
    if (bc.relmode == dsp::BusComp::kTime)
        return "release " + juce::String(juce::roundToInt(bc.rel)) + " ms";
    // The tempo the time is worked out at: the host's, within the module's 40 to 250 BPM.
    return "release " + juce::String(juce::roundToInt(dsp::BusComp::noteReleaseMs(bc.relmode, bpm))) + " ms at "
           + juce::String(dsp::BusComp::noteTempo(bpm)) + " BPM";
}

juce::String busCompReleaseScribble(const BcP& bc, double bpm, const juce::String& knobText)
{
    // In time mode the knob's own text is reused, so the scribble matches the knob.
    if (bc.relmode == dsp::BusComp::kTime)
        return knobText;
    if (bc.relmode == dsp::BusComp::kAuto)
        return "auto";
    return juce::String(juce::roundToInt(dsp::BusComp::noteReleaseMs(bc.relmode, bpm))) + " ms sync";
}

namespace
{
constexpr double kNoReductionDb = 0.05; // what the "now" readout shows as 0.0

// Ratio 4 gives a slope of 0.75. A ratio at or below 1 gives 0, which busCompDotLevel tests before
// dividing by it.
double busCompSlope(const BcP& bc) { return 1.0 - 1.0 / std::max(static_cast<double>(bc.rat), 1.0); }
double busCompKnee(const BcP& bc) { return dsp::BusComp::kKnees[std::clamp(bc.knee, 0, 2)]; }

// The input level whose static reduction, before the range, is a reduction above 0 dB: the knee's
// quadratic, or the straight line above the knee, solved for the input.
double busCompInputFor(const BcP& bc, double reduction)
{
    const double knee = busCompKnee(bc);
    // This needs a slope above 0. busCompDotLevel is the only caller shown and returns early
    // otherwise.
    const double over = reduction / busCompSlope(bc); // the softKnee value that reduces so much
    if (knee > 0.0 && over < 0.5 * knee)
        return bc.thr + std::sqrt(2.0 * knee * over) - 0.5 * knee;
    return bc.thr + over;
}
} // namespace

double busCompReduction(const BcP& bc, double x)
{
    // The static reduction is the slope times softKnee of the level above threshold, capped at the
    // range. A slope of 0.75 on a softKnee value of 8 gives 6 dB unless the range is smaller.
    return std::min(busCompSlope(bc) * dsp::softKnee(x - bc.thr, busCompKnee(bc)), static_cast<double>(bc.rng));
}

// The dot goes at the input whose static reduction equals the metered reduction, so it agrees with
// the meter rather than sitting at the detector level.
double busCompDotLevel(const BcP& bc, double reduction, double detectorDb)
{
    if (busCompSlope(bc) <= 0.0)
        return detectorDb; // ratio 1: the curve is the diagonal
    if (reduction < kNoReductionDb)
        return std::min(detectorDb, bc.thr - 0.5 * busCompKnee(bc)); // where the curve leaves the diagonal
    // At the range the curve is flat: every level from where it gets there on reduces by the range.
    if (reduction >= bc.rng)
        return std::max(busCompInputFor(bc, bc.rng), detectorDb);
    return busCompInputFor(bc, reduction);
}

juce::String busCompNowLine(float meter, const float* ring, int count)
{
    double sum = 0.0, largest = 0.0;
    for (int i = 0; i < count; ++i)
    {
        sum += ring[i];
        // The largest value is seeded from the first entry, so an all-negative ring reports its
        // true maximum. With count 0, both the mean and the max read 0.0.
        largest = i == 0 ? ring[i] : std::max(largest, static_cast<double>(ring[i]));
    }
    const double mean = count > 0 ? sum / count : 0.0;
    return "now " + fixedText(-meter, 1) + " dB   average " + fixedText(mean, 1) + " dB   max "
           + fixedText(largest, 1) + " dB  (last 4 s)";
}

juce::String busCompSettingsLine(const BcP& bc, const juce::String& release)
{
    const juce::String sc = bc.sc > dsp::BusComp::kSideChainOffHz ? formatHz(bc.sc) : juce::String("off");
    return fixedText(bc.rat, 1) + ":1   attack " + fixedText(bc.att, 1) + " ms   " + release + "   SC HP " + sc
           + "   mix " + truncText(bc.mix) + " %";
}

// ---- multiband --------------------------------------------------------------------------------

juce::String multibandGainText(float ratio, float reduction)
{
    // Ratios up to 1.001 read "1:1" with no reduction figure.
    if (ratio <= 1.001f)
        return "1:1";
    return fixedText(ratio, 1) + ":1  " + fixedText(-reduction, 1) + " dB";
}

const MbBand& multibandBand(const MbP& mb, int b)
{
    // Any b at or below 0 selects the low band, 1 the mid, and anything above 1 the high band.
    return b <= 0 ? mb.lo : b == 1 ? mb.mi : mb.hi;
}

juce::String multibandLine(int b, const MbBand& band)
{
    // The name is padded to five characters so the following columns line up across bands.
    return juce::String(kMultibandNames[std::clamp(b, 0, 2)]).paddedRight(' ', 5) + " thr " + fixedText(band.thr, 1)
           + "  " + fixedText(band.rat, 1) + ":1  att " + fixedText(band.att, 1) + " ms  rel " + truncText(band.rel)
           + " ms  gain " + dbText(band.g);
}

// ---- transient --------------------------------------------------------------------------------

juce::String transientSubtitle(const TrP& tr)
{
    return "split at " + formatHz(tr.x) + ", 1.5 ms look-ahead";
}

juce::String transientAmount(float v)
{
    // Only values above 0.5 get a plus; negatives carry truncText's minus, so 25 reads "+25 %" and
    // -10 reads "-10 %".
    return (v > 0.5f ? "+" : "") + truncText(v) + " %";
}

juce::String transientLine(const TrP& tr)
{
    return "low attack " + transientAmount(tr.la) + "   low sustain " + transientAmount(tr.ls) + "   high attack "
           + transientAmount(tr.ha) + "   high sustain " + transientAmount(tr.hs);
}

// ---- saturation -------------------------------------------------------------------------------

juce::String saturationSubtitle(const SaP& sa)
{
    return juce::String(kSaturationTypes[std::clamp(sa.type, 0, 2)]) + ", 4x oversampled, level-matched";
}

juce::String saturationLine(const SaP& sa)
{
    // A split frequency above 20.5 Hz counts as set; at or below it the whole band is processed.
    const juce::String band = sa.x > 20.5f ? "clean below " + formatHz(sa.x) : juce::String("full band");
    return "drive " + dbText(sa.drive) + "   tone " + truncText(sa.tone) + " %   " + band + "   mix "
           + truncText(sa.mix) + " %";
}

juce::String saturationHarmonicText(double db)
{
    // Levels below -120 dB read "--"; others are rounded to whole dB.
    return db < -120.0 ? juce::String("--") : juce::String(static_cast<int>(std::round(db)));
}

// One sine cycle at the given amplitude is sampled at 256 points and passed through the shaper.
// Harmonics 1 to 7 are then measured by correlating with sine and cosine at each. h[0] is never
// written and stays 0. If the shaper returned its input unchanged, h[1] would equal the amplitude
// and the rest 0.
std::array<double, 8> saturationHarmonics(int type, double amplitude)
{
    constexpr int kN = 256;
    double cycle[kN];
    for (int n = 0; n < kN; ++n)
        cycle[n] = dsp::Saturation::shape(type, amplitude * std::sin(2.0 * dsp::kPi * n / kN));

    std::array<double, 8> h {};
    for (int k = 1; k <= 7; ++k)
    {
        double a = 0.0, b = 0.0;
        for (int n = 0; n < kN; ++n)
        {
            const double phase = 2.0 * dsp::kPi * k * n / kN;
            a += cycle[n] * std::sin(phase);
            b += cycle[n] * std::cos(phase);
        }
        // Dividing the sums by N/2 (128) turns them into peak amplitudes of each harmonic.
        a /= kN / 2;
        b /= kN / 2;
        h[static_cast<std::size_t>(k)] = std::sqrt(a * a + b * b);
    }
    return h;
}

// ---- stereo -----------------------------------------------------------------------------------

juce::String stereoSubtitle(const StP& st)
{
    // As with the saturation split, a frequency at or below 20.5 Hz reads "off".
    return "mono below " + (st.mono > 20.5f ? formatHz(st.mono) : juce::String("off"));
}

juce::String stereoLine(std::optional<float> correlation, const StP& st)
{
    return "correlation " + correlationText(correlation) + "   width low " + truncText(st.wl) + " %  mid "
           + truncText(st.wm) + " %  high " + truncText(st.wh) + " %";
}

// ---- clipper ----------------------------------------------------------------------------------

juce::String clipperSubtitle(const ClP& cl)
{
    return "4x oversampled soft clip, ceiling " + fixedText(cl.ceil, 1) + " dBFS";
}

} // namespace cv::ui
