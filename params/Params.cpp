/*
 * Defines the parameter catalogue and the functions that read it. kSpecs holds one row per host
 * parameter, the lookups find a row by ID, and the limiting functions clamp single values or whole
 * sets to their rows. Value text is written and read independently of the C library's locale,
 * through std::to_chars and a hand-written number scanner. makeLayout turns each row into a
 * choice, switch or float host parameter. The float parameters carry formatValue and parseValue as
 * their text callbacks.
 */
#include "params/Params.h"
#include "params/AllP.h"

#include <charconv>

#include <cmath>
#include <cstring>

namespace cv
{

// Rows must stay in visitParams order, because limitToRanges and changedModules pair the k-th
// member with row k by counting. Each row holds id, name, label, min, max, default, unit (a Unit
// value), a log flag (1 gives rangeFor's logarithmic mapping), choice items and the automatable
// flag. Choice rows span 0 to one less than their item count.
const std::array<ParamSpec, kNumParams> kSpecs { {
    { "in", "Input", "INPUT", -24.0f, 24.0f, 0.0f, 0, 0, "", true },
    { "out", "Output", "OUTPUT", -24.0f, 24.0f, 0.0f, 0, 0, "", true },
    { "mode", "Mode", "MODE", 0.0f, 1.0f, 0.0f, 8, 0, "Hand-off|Self-master", false },
    { "eq_on", "EQ On", "EQ", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "de_on", "Dynamic EQ On", "DYNAMIC EQ", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "rs_on", "Resonance On", "RESONANCE", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "bc_on", "Bus Comp On", "BUS COMP", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "mb_on", "Multiband On", "MULTIBAND", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "tr_on", "Transient On", "TRANSIENT", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "sa_on", "Saturation On", "SATURATION", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "st_on", "Stereo On", "STEREO", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "cl_on", "Clipper On", "CLIPPER", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "eq_hp_on", "EQ HP On", "HP", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "eq_hp_f", "EQ HP Freq", "FREQ", 10.0f, 400.0f, 22.0f, 1, 1, "", true },
    { "eq_hp_sl", "EQ HP Slope", "SLOPE", 0.0f, 3.0f, 2.0f, 8, 0, "6 dB/oct|12 dB/oct|24 dB/oct|48 dB/oct", true },
    { "eq_ls_g", "EQ Low Gain", "LOW", -12.0f, 12.0f, 0.0f, 0, 0, "", true },
    { "eq_ls_f", "EQ Low Freq", "FREQ", 20.0f, 600.0f, 100.0f, 1, 1, "", true },
    { "eq_ls_q", "EQ Low Q", "SHAPE", 0.3f, 1.5f, 0.6f, 7, 1, "", true },
    { "eq_ls_ms", "EQ Low Channel", "CHANNEL", 0.0f, 2.0f, 0.0f, 8, 0, "Stereo|Mid|Side", true },
    { "eq_b1_g", "EQ B1 Gain", "BELL 1", -12.0f, 12.0f, 0.0f, 0, 0, "", true },
    { "eq_b1_f", "EQ B1 Freq", "FREQ", 20.0f, 20000.0f, 250.0f, 1, 1, "", true },
    { "eq_b1_q", "EQ B1 Q", "Q", 0.2f, 8.0f, 0.8f, 7, 1, "", true },
    { "eq_b1_ms", "EQ B1 Channel", "CHANNEL", 0.0f, 2.0f, 0.0f, 8, 0, "Stereo|Mid|Side", true },
    { "eq_b2_g", "EQ B2 Gain", "BELL 2", -12.0f, 12.0f, 0.0f, 0, 0, "", true },
    { "eq_b2_f", "EQ B2 Freq", "FREQ", 20.0f, 20000.0f, 1000.0f, 1, 1, "", true },
    { "eq_b2_q", "EQ B2 Q", "Q", 0.2f, 8.0f, 0.8f, 7, 1, "", true },
    { "eq_b2_ms", "EQ B2 Channel", "CHANNEL", 0.0f, 2.0f, 0.0f, 8, 0, "Stereo|Mid|Side", true },
    { "eq_b3_g", "EQ B3 Gain", "BELL 3", -12.0f, 12.0f, 0.0f, 0, 0, "", true },
    { "eq_b3_f", "EQ B3 Freq", "FREQ", 20.0f, 20000.0f, 3500.0f, 1, 1, "", true },
    { "eq_b3_q", "EQ B3 Q", "Q", 0.2f, 8.0f, 0.8f, 7, 1, "", true },
    { "eq_b3_ms", "EQ B3 Channel", "CHANNEL", 0.0f, 2.0f, 0.0f, 8, 0, "Stereo|Mid|Side", true },
    { "eq_hs_g", "EQ High Gain", "HIGH", -12.0f, 12.0f, 0.0f, 0, 0, "", true },
    { "eq_hs_f", "EQ High Freq", "FREQ", 1000.0f, 20000.0f, 9000.0f, 1, 1, "", true },
    { "eq_hs_q", "EQ High Q", "SHAPE", 0.3f, 1.5f, 0.6f, 7, 1, "", true },
    { "eq_hs_ms", "EQ High Channel", "CHANNEL", 0.0f, 2.0f, 0.0f, 8, 0, "Stereo|Mid|Side", true },
    { "eq_lp_on", "EQ LP On", "LP", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "eq_lp_f", "EQ LP Freq", "FREQ", 2000.0f, 22000.0f, 18000.0f, 1, 1, "", true },
    { "eq_lp_sl", "EQ LP Slope", "SLOPE", 0.0f, 3.0f, 1.0f, 8, 0, "6 dB/oct|12 dB/oct|24 dB/oct|48 dB/oct", true },
    { "de_1_on", "DynEQ 1 On", "BAND 1", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "de_1_type", "DynEQ 1 Type", "TYPE", 0.0f, 2.0f, 0.0f, 8, 0, "Bell|Low shelf|High shelf", true },
    { "de_1_f", "DynEQ 1 Freq", "FREQ", 20.0f, 20000.0f, 60.0f, 1, 1, "", true },
    { "de_1_q", "DynEQ 1 Q", "Q", 0.3f, 8.0f, 1.5f, 7, 1, "", true },
    { "de_1_thr", "DynEQ 1 Threshold", "THRESH", -60.0f, 0.0f, -30.0f, 0, 0, "", true },
    { "de_1_rng", "DynEQ 1 Range", "RANGE", -18.0f, 12.0f, -3.0f, 0, 0, "", true },
    { "de_1_att", "DynEQ 1 Attack", "ATTACK", 0.5f, 100.0f, 10.0f, 3, 1, "", true },
    { "de_1_rel", "DynEQ 1 Release", "RELEASE", 10.0f, 1000.0f, 120.0f, 3, 1, "", true },
    { "de_1_ms", "DynEQ 1 Channel", "CHANNEL", 0.0f, 2.0f, 0.0f, 8, 0, "Stereo|Mid|Side", true },
    { "de_2_on", "DynEQ 2 On", "BAND 2", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "de_2_type", "DynEQ 2 Type", "TYPE", 0.0f, 2.0f, 0.0f, 8, 0, "Bell|Low shelf|High shelf", true },
    { "de_2_f", "DynEQ 2 Freq", "FREQ", 20.0f, 20000.0f, 300.0f, 1, 1, "", true },
    { "de_2_q", "DynEQ 2 Q", "Q", 0.3f, 8.0f, 1.5f, 7, 1, "", true },
    { "de_2_thr", "DynEQ 2 Threshold", "THRESH", -60.0f, 0.0f, -30.0f, 0, 0, "", true },
    { "de_2_rng", "DynEQ 2 Range", "RANGE", -18.0f, 12.0f, -3.0f, 0, 0, "", true },
    { "de_2_att", "DynEQ 2 Attack", "ATTACK", 0.5f, 100.0f, 10.0f, 3, 1, "", true },
    { "de_2_rel", "DynEQ 2 Release", "RELEASE", 10.0f, 1000.0f, 120.0f, 3, 1, "", true },
    { "de_2_ms", "DynEQ 2 Channel", "CHANNEL", 0.0f, 2.0f, 0.0f, 8, 0, "Stereo|Mid|Side", true },
    { "de_3_on", "DynEQ 3 On", "BAND 3", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "de_3_type", "DynEQ 3 Type", "TYPE", 0.0f, 2.0f, 0.0f, 8, 0, "Bell|Low shelf|High shelf", true },
    { "de_3_f", "DynEQ 3 Freq", "FREQ", 20.0f, 20000.0f, 3000.0f, 1, 1, "", true },
    { "de_3_q", "DynEQ 3 Q", "Q", 0.3f, 8.0f, 1.5f, 7, 1, "", true },
    { "de_3_thr", "DynEQ 3 Threshold", "THRESH", -60.0f, 0.0f, -30.0f, 0, 0, "", true },
    { "de_3_rng", "DynEQ 3 Range", "RANGE", -18.0f, 12.0f, -3.0f, 0, 0, "", true },
    { "de_3_att", "DynEQ 3 Attack", "ATTACK", 0.5f, 100.0f, 10.0f, 3, 1, "", true },
    { "de_3_rel", "DynEQ 3 Release", "RELEASE", 10.0f, 1000.0f, 120.0f, 3, 1, "", true },
    { "de_3_ms", "DynEQ 3 Channel", "CHANNEL", 0.0f, 2.0f, 0.0f, 8, 0, "Stereo|Mid|Side", true },
    { "de_4_on", "DynEQ 4 On", "BAND 4", 0.0f, 1.0f, 0.0f, 9, 0, "", true },
    { "de_4_type", "DynEQ 4 Type", "TYPE", 0.0f, 2.0f, 0.0f, 8, 0, "Bell|Low shelf|High shelf", true },
    { "de_4_f", "DynEQ 4 Freq", "FREQ", 20.0f, 20000.0f, 9000.0f, 1, 1, "", true },
    { "de_4_q", "DynEQ 4 Q", "Q", 0.3f, 8.0f, 1.5f, 7, 1, "", true },
    { "de_4_thr", "DynEQ 4 Threshold", "THRESH", -60.0f, 0.0f, -30.0f, 0, 0, "", true },
    { "de_4_rng", "DynEQ 4 Range", "RANGE", -18.0f, 12.0f, -3.0f, 0, 0, "", true },
    { "de_4_att", "DynEQ 4 Attack", "ATTACK", 0.5f, 100.0f, 10.0f, 3, 1, "", true },
    { "de_4_rel", "DynEQ 4 Release", "RELEASE", 10.0f, 1000.0f, 120.0f, 3, 1, "", true },
    { "de_4_ms", "DynEQ 4 Channel", "CHANNEL", 0.0f, 2.0f, 0.0f, 8, 0, "Stereo|Mid|Side", true },
    { "rs_depth", "Resonance Depth", "DEPTH", 0.0f, 12.0f, 4.0f, 0, 0, "", true },
    { "rs_sharp", "Resonance Sharpness", "SHARPNESS", 0.0f, 100.0f, 50.0f, 4, 0, "", true },
    { "rs_sel", "Resonance Selectivity", "SELECTIVE", 0.0f, 100.0f, 50.0f, 4, 0, "", true },
    { "rs_speed", "Resonance Speed", "SPEED", 0.0f, 100.0f, 50.0f, 4, 0, "", true },
    { "rs_lo", "Resonance Low", "LOW", 20.0f, 8000.0f, 200.0f, 1, 1, "", true },
    { "rs_hi", "Resonance High", "HIGH", 1000.0f, 20000.0f, 12000.0f, 1, 1, "", true },
    { "rs_ms", "Resonance Channel", "CHANNEL", 0.0f, 1.0f, 0.0f, 8, 0, "Linked|Mid / Side", true },
    { "bc_thr", "Comp Threshold", "THRESH", -40.0f, 0.0f, -18.0f, 0, 0, "", true },
    { "bc_rat", "Comp Ratio", "RATIO", 1.2f, 10.0f, 2.0f, 6, 1, "", true },
    { "bc_att", "Comp Attack", "ATTACK", 0.1f, 30.0f, 10.0f, 3, 1, "", true },
    { "bc_rel", "Comp Release", "RELEASE", 40.0f, 1500.0f, 300.0f, 3, 1, "", true },
    { "bc_relmode", "Comp Release Mode", "RELEASE MODE", 0.0f, 6.0f, 1.0f, 8, 0, "Time|Auto|1/32|1/16|1/8|1/4|1/2", true },
    { "bc_knee", "Comp Knee", "KNEE", 0.0f, 2.0f, 1.0f, 8, 0, "Hard|Medium|Soft", true },
    { "bc_sc", "Comp SC HP", "SC HP", 20.0f, 400.0f, 90.0f, 2, 1, "", true },
    { "bc_rng", "Comp Range", "RANGE", 1.0f, 24.0f, 12.0f, 0, 0, "", true },
    { "bc_mk", "Comp Makeup", "MAKEUP", -6.0f, 18.0f, 0.0f, 0, 0, "", true },
    { "bc_mix", "Comp Mix", "MIX", 0.0f, 100.0f, 100.0f, 4, 0, "", true },
    { "mb_x1", "MB Low X", "LOW X", 40.0f, 500.0f, 120.0f, 1, 1, "", true },
    { "mb_x2", "MB High X", "HIGH X", 1000.0f, 12000.0f, 5000.0f, 1, 1, "", true },
    { "mb_lo_thr", "MB Low Threshold", "THRESH", -50.0f, 0.0f, -20.0f, 0, 0, "", true },
    { "mb_lo_rat", "MB Low Ratio", "RATIO", 1.0f, 8.0f, 2.0f, 6, 1, "", true },
    { "mb_lo_att", "MB Low Attack", "ATTACK", 0.5f, 100.0f, 25.0f, 3, 1, "", true },
    { "mb_lo_rel", "MB Low Release", "RELEASE", 20.0f, 1000.0f, 200.0f, 3, 1, "", true },
    { "mb_lo_g", "MB Low Gain", "GAIN", -12.0f, 12.0f, 0.0f, 0, 0, "", true },
    { "mb_mi_thr", "MB Mid Threshold", "THRESH", -50.0f, 0.0f, -20.0f, 0, 0, "", true },
    { "mb_mi_rat", "MB Mid Ratio", "RATIO", 1.0f, 8.0f, 2.0f, 6, 1, "", true },
    { "mb_mi_att", "MB Mid Attack", "ATTACK", 0.5f, 100.0f, 10.0f, 3, 1, "", true },
    { "mb_mi_rel", "MB Mid Release", "RELEASE", 20.0f, 1000.0f, 150.0f, 3, 1, "", true },
    { "mb_mi_g", "MB Mid Gain", "GAIN", -12.0f, 12.0f, 0.0f, 0, 0, "", true },
    { "mb_hi_thr", "MB High Threshold", "THRESH", -50.0f, 0.0f, -20.0f, 0, 0, "", true },
    { "mb_hi_rat", "MB High Ratio", "RATIO", 1.0f, 8.0f, 2.0f, 6, 1, "", true },
    { "mb_hi_att", "MB High Attack", "ATTACK", 0.5f, 100.0f, 2.0f, 3, 1, "", true },
    { "mb_hi_rel", "MB High Release", "RELEASE", 20.0f, 1000.0f, 80.0f, 3, 1, "", true },
    { "mb_hi_g", "MB High Gain", "GAIN", -12.0f, 12.0f, 0.0f, 0, 0, "", true },
    { "tr_x", "Transient Split", "SPLIT", 60.0f, 1000.0f, 150.0f, 1, 1, "", true },
    { "tr_la", "Transient Low Attack", "LOW ATTACK", -100.0f, 100.0f, 0.0f, 5, 0, "", true },
    { "tr_ls", "Transient Low Sustain", "LOW SUSTAIN", -100.0f, 100.0f, 0.0f, 5, 0, "", true },
    { "tr_ha", "Transient High Attack", "HIGH ATTACK", -100.0f, 100.0f, 0.0f, 5, 0, "", true },
    { "tr_hs", "Transient High Sustain", "HIGH SUSTAIN", -100.0f, 100.0f, 0.0f, 5, 0, "", true },
    { "sa_type", "Saturation Type", "TYPE", 0.0f, 2.0f, 0.0f, 8, 0, "Tape|Tube|Transformer", true },
    { "sa_drive", "Saturation Drive", "DRIVE", 0.0f, 24.0f, 6.0f, 0, 0, "", true },
    { "sa_tone", "Saturation Tone", "TONE", -100.0f, 100.0f, 0.0f, 5, 0, "", true },
    { "sa_x", "Saturation Clean Below", "CLEAN BELOW", 20.0f, 400.0f, 20.0f, 2, 1, "", true },
    { "sa_mix", "Saturation Mix", "MIX", 0.0f, 100.0f, 100.0f, 4, 0, "", true },
    { "sa_trim", "Saturation Trim", "TRIM", -12.0f, 12.0f, 0.0f, 0, 0, "", true },
    { "st_mono", "Stereo Mono Below", "MONO BELOW", 20.0f, 400.0f, 120.0f, 2, 1, "", true },
    { "st_x1", "Stereo Low X", "LOW X", 80.0f, 1000.0f, 250.0f, 1, 1, "", true },
    { "st_x2", "Stereo High X", "HIGH X", 1000.0f, 10000.0f, 3000.0f, 1, 1, "", true },
    { "st_wl", "Stereo Low Width", "LOW WIDTH", 0.0f, 200.0f, 100.0f, 4, 0, "", true },
    { "st_wm", "Stereo Mid Width", "MID WIDTH", 0.0f, 200.0f, 100.0f, 4, 0, "", true },
    { "st_wh", "Stereo High Width", "HIGH WIDTH", 0.0f, 200.0f, 100.0f, 4, 0, "", true },
    { "st_bal", "Stereo Balance", "BALANCE", -100.0f, 100.0f, 0.0f, 5, 0, "", true },
    { "cl_ceil", "Clipper Ceiling", "CEILING", -24.0f, 0.0f, -1.0f, 0, 0, "", true },
    { "cl_soft", "Clipper Softness", "SOFTNESS", 0.0f, 100.0f, 50.0f, 4, 0, "", true },
    { "cl_drive", "Clipper Drive", "DRIVE", 0.0f, 12.0f, 0.0f, 0, 0, "", true },
} };

// Searches all 129 rows in turn for an exact, case-sensitive ID match. A miss returns -1, which
// findSpec turns into nullptr.
int specIndex(const juce::String& id)
{
    for (int i = 0; i < kNumParams; ++i)
        if (id == kSpecs[(size_t) i].id)
            return i;
    return -1;
}

const ParamSpec* findSpec(const juce::String& id)
{
    const int i = specIndex(id);
    return i < 0 ? nullptr : &kSpecs[(size_t) i];
}

// The value is clamped in double before narrowing, so a huge finite input such as 1e300 becomes
// the row's max instead of overflowing the float. NaN and infinities take the default: NaN on
// cl_ceil gives -1.
float limitedValue(const ParamSpec& row, double v)
{
    return std::isfinite(v) ? (float) juce::jlimit((double) row.min, (double) row.max, v) : row.def;
}

void limitToRanges(AllP& p)
{
    size_t k = 0; // visitParams goes in row order
    visitParams(p, [&k](const char*, auto& member) {
        const auto& row = kSpecs[k++];
        using T = std::decay_t<decltype(member)>;
        // Floats go through limitedValue, so NaN becomes the row default. Ints, which are choice
        // indices, clamp to the row's whole range, so a bc_knee of 5 becomes 2. Bools can hold
        // only two values and pass unchanged.
        if constexpr (std::is_same_v<T, float>)
            member = limitedValue(row, member);
        else if constexpr (std::is_same_v<T, int>)
            member = juce::jlimit((int) row.min, (int) row.max, member);
    });
}

// The code must be followed by an underscore, so "in" and "mode" give -1 while "eq_on" maps to
// module 0. The underscore check also stops a code from matching an ID that merely begins with the
// same letters. id must be a non-null, terminated string.
int moduleOfParam(const char* id)
{
    for (int m = 0; m < kNumModules; ++m)
    {
        const auto n = std::strlen(kModCode[m]);
        if (std::strncmp(id, kModCode[m], n) == 0 && id[n] == '_')
            return m;
    }
    return -1;
}

// First copies a's members into an array in row order, then walks b and compares each member with
// the copy at the same index. Changes to in, out or mode set no bit. For example, if only
// mb_lo_thr changes, bit 4 (kMultiband) is set, giving 0x10.
std::uint32_t changedModules(const AllP& a, const AllP& b)
{
    std::array<float, kNumParams> before {};
    size_t k = 0; // visitParams goes in row order
    visitParams(a, [&](const char*, const auto& member) { before[k++] = (float) member; });
    std::uint32_t changed = 0;
    k = 0;
    visitParams(b, [&](const char* id, const auto& member) {
        if ((float) member != before[k++])
            if (const int m = moduleOfParam(id); m >= 0)
                changed |= 1u << m;
    });
    return changed;
}

namespace
{
// std::to_chars ignores the locale, so the decimal point is always '.'. If the text does not fit,
// the error code is set and an empty string comes back.
juce::String charsOf(double v, std::chars_format format, int precision)
{
    char buf[512]; // room for every double in fixed form with a few decimals
    const auto result = std::to_chars(buf, buf + sizeof buf, v, format, precision);
    return result.ec == std::errc() ? juce::String(buf, (size_t) (result.ptr - buf)) : juce::String();
}
} // namespace

juce::String fixedText(double v, int decimals)
{
    return charsOf(v, std::chars_format::fixed, decimals);
}

juce::String generalText(double v)
{
    return charsOf(v, std::chars_format::general, 6);
}

namespace
{

// Nearest integer, exact halves to the even neighbour.
long long roundEven(double v)
{
    // nearbyint follows the current floating-point rounding mode, which is round-to-nearest-even
    // unless changed, so 2.5 gives 2 and 3.5 gives 4.
    return (long long) std::nearbyint(v);
}

juce::String whole(double v)
{
    return juce::String(roundEven(v));
}

juce::String oneDecimalBelowTen(double v)
{
    return v < 9.95 ? fixedText(v, 1) : whole(v);
}

// Splits the row's items on '|' at each call, and an empty item list gives an empty string. The
// value rounds to the nearest index and is then clamped, so bc_relmode 3.4 reads "1/16" and 9
// reads "1/2".
juce::String choiceItem(const ParamSpec& row, double v)
{
    juce::StringArray items;
    items.addTokens(row.choices, "|", "");
    if (items.isEmpty())
        return {};
    const auto index = juce::jlimit(0LL, (long long) items.size() - 1, roundEven(v));
    return items[(int) index];
}

// The leading decimal number of a text: an optional sign, digits and one point.
double leadingNumber(const juce::String& text)
{
    const auto s = text.toStdString();
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // Tries each position in turn as the start of a number. A sign counts only when a digit, or a
    // point and a digit, follow it, so "abc -1.5k" gives -1.5, "x - 3" gives 3 and ".5" gives 0.5.
    // There is no exponent, and ',' ends the number, so "1,5" gives 1.
    for (size_t i = 0; i < s.size(); ++i)
    {
        size_t j = i;
        bool negative = false;
        if (s[j] == '+' || s[j] == '-')
        {
            negative = s[j] == '-';
            ++j;
        }
        const bool startsNumber = j < s.size()
                                  && (isDigit(s[j]) || (s[j] == '.' && j + 1 < s.size() && isDigit(s[j + 1])));
        if (! startsNumber)
            continue;
        double value = 0.0;
        while (j < s.size() && isDigit(s[j]))
            value = value * 10.0 + (s[j++] - '0');
        if (j < s.size() && s[j] == '.')
        {
            double scale = 0.1;
            for (++j; j < s.size() && isDigit(s[j]); ++j, scale *= 0.1)
                value += (s[j] - '0') * scale;
        }
        return negative ? -value : value;
    }
    // Text with no number at all gives 0, which parseValue then clamps into the row's range.
    return 0.0;
}
} // namespace

// The form is chosen by thresholds on the unrounded value. From 9995 Hz up, one kHz decimal is
// shown (12000 gives "12.0 kHz"). From 999.5 Hz up, two are shown (1000 gives "1.00 kHz"). Below
// 30 Hz, one Hz decimal is shown ("22.0 Hz"); otherwise whole hertz ("120 Hz").
juce::String formatHz(float hzIn)
{
    const double hz = hzIn;
    if (hz >= 9995.0)
        return fixedText(hz / 1000.0, 1) + " kHz";
    if (hz >= 999.5)
        return fixedText(hz / 1000.0, 2) + " kHz";
    if (hz < 30.0)
        return fixedText(hz, 1) + " Hz";
    return whole(hz) + " Hz";
}

juce::String formatValue(const ParamSpec& row, float value)
{
    const double v = value;
    switch (row.unit)
    {
        case Db:
        {
            // Values within 0.05 of zero print as 0.0, so -0.03 reads "0.0 dB" rather than "-0.0
            // dB". Positive values get a plus, so 3 reads "+3.0 dB".
            const double shown = std::abs(v) < 0.05 ? 0.0 : v;
            return (v > 0.049 ? "+" : "") + fixedText(shown, 1) + " dB";
        }
        case Hz:
            return formatHz(value);
        case HzOff:
            // Every row with this unit has a minimum of 20, so its minimum reads as Off. sa_x
            // alone reads "Full band" there.
            if (v <= 20.5)
                return juce::String(row.id) == "sa_x" ? "Full band" : "Off";
            return formatHz(value);
        case Ms:
            return oneDecimalBelowTen(v) + " ms";
        case Percent:
            return whole(v) + " %";
        case SignedPercent:
            // The plus needs v above 0.5, so it never sits on a zero: 0.5 rounds to the even 0 and
            // reads "0 %", while 0.6 reads "+1 %".
            return (v > 0.5 ? "+" : "") + whole(v) + " %";
        case Ratio:
            return oneDecimalBelowTen(v) + " : 1";
        case Plain:
            return fixedText(v, 2);
        case Choice:
            return choiceItem(row, v);
        case Toggle:
            return v > 0.5 ? "On" : "Off";
        default:
            return fixedText(v, 2);
    }
}

// "off" or "full" anywhere in the text gives the row minimum, which formatValue reads back as Off
// or Full band. For frequency rows any 'k' multiplies by 1000, so "2.5k" and "2.5 kHz" both give
// 2500. The result is clamped, so "abc" on eq_hp_f gives 10.
float parseValue(const ParamSpec& row, const juce::String& text)
{
    const bool isFrequency = row.unit == Hz || row.unit == HzOff;
    if (row.unit == HzOff && (text.containsIgnoreCase("off") || text.containsIgnoreCase("full")))
        return row.min;
    double v = leadingNumber(text);
    if (isFrequency && text.containsIgnoreCase("k"))
        v *= 1000.0;
    return (float) juce::jlimit((double) row.min, (double) row.max, v);
}

// Log rows map 0..1 geometrically: x = 0.5 on a 20..20000 row gives 20 * 1000^0.5, about 632 Hz.
// The inverse takes log(v/start)/log(end/start). Every log row has a positive minimum, which both
// maps need, and the third lambda leaves values unsnapped.
juce::NormalisableRange<float> rangeFor(const ParamSpec& row)
{
    if (row.log != 1)
        return { row.min, row.max };

    const float lo = row.min, hi = row.max;
    return { lo, hi,
             [](float start, float end, float x) {
                 return start * std::pow(end / start, juce::jlimit(0.0f, 1.0f, x));
             },
             [](float start, float end, float v) {
                 const float clamped = juce::jlimit(start, end, v);
                 return std::log(clamped / start) / std::log(end / start);
             },
             [](float, float, float v) { return v; } };
}

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : kSpecs)
    {
        const juce::ParameterID id { row.id, 1 };
        // Choice rows build their items from the same '|' string that choiceItem splits, with the
        // default used as an index. Toggle rows start on when the default exceeds 0.5. Only float
        // rows get the catalogue's own text functions.
        if (row.unit == Choice)
        {
            juce::StringArray items;
            items.addTokens(row.choices, "|", "");
            layout.add(std::make_unique<juce::AudioParameterChoice>(
                id, row.name, items, (int) row.def,
                juce::AudioParameterChoiceAttributes().withAutomatable(row.automatable)));
        }
        else if (row.unit == Toggle)
        {
            layout.add(std::make_unique<juce::AudioParameterBool>(
                id, row.name, row.def > 0.5f,
                juce::AudioParameterBoolAttributes().withAutomatable(row.automatable)));
        }
        else
        {
            // The lambdas keep a pointer into kSpecs, a namespace-scope constant, so the pointer
            // stays valid for as long as the program runs.
            const ParamSpec* spec = &row;
            layout.add(std::make_unique<juce::AudioParameterFloat>(
                id, row.name, rangeFor(row), row.def,
                juce::AudioParameterFloatAttributes()
                    .withAutomatable(row.automatable)
                    .withStringFromValueFunction([spec](float v, int) { return formatValue(*spec, v); })
                    .withValueFromStringFunction([spec](const juce::String& t) { return parseValue(*spec, t); })));
        }
    }
    return layout;
}

} // namespace cv
