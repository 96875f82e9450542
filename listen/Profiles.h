#pragma once
// What the solver knows about a genre: the third-octave bands everything is
// measured on, the genre, style and intensity names, one constant profile per
// genre, and the generic starting chain built from a profile alone.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace cv
{

inline constexpr int kNumBands = 31;

// Third-octave centres, Hz. Index 17 is 1 kHz; 14..20 (500 Hz to 2 kHz) is the
// span a learned reference is normalised on.
inline constexpr float kBandHz[kNumBands] = {
    20.0f,   25.0f,   31.5f,   40.0f,   50.0f,   63.0f,   80.0f,   100.0f,  125.0f,  160.0f,  200.0f,
    250.0f,  315.0f,  400.0f,  500.0f,  630.0f,  800.0f,  1000.0f, 1250.0f, 1600.0f, 2000.0f, 2500.0f,
    3150.0f, 4000.0f, 5000.0f, 6300.0f, 8000.0f, 10000.0f, 12500.0f, 16000.0f, 20000.0f
};

inline constexpr int kNumGenres = 9;
inline constexpr int kNumStyles = 4;
inline constexpr int kNumIntensities = 3;

enum Genre : int { kHouse = 0, kDeepHouse, kTechno, kDubTechno, kMinimal, kElectronica, kIdm, kAmbient, kBreaksElectro };
enum Style : int { kClean = 0, kWarm, kPunchy, kDeep };

inline constexpr const char* kGenreNames[kNumGenres] = { "House",       "Deep House", "Techno",
                                                         "Dub Techno",  "Minimal",    "Electronica",
                                                         "IDM",         "Ambient",    "Breaks / Electro" };
inline constexpr const char* kStyleNames[kNumStyles] = { "Clean", "Warm", "Punchy", "Deep" };
inline constexpr const char* kIntensityNames[kNumIntensities] = { "Gentle", "Normal", "Strong" };

// Scale of the solver's moves: 0.6 Gentle, 1.4 Strong, 1.0 otherwise.
inline float intensityScale(int intensity)
{
    return intensity == 0 ? 0.6f : intensity == 2 ? 1.4f : 1.0f;
}

// One genre: 31 band targets (dB relative to the 1 kHz band) and 22 chain
// values, 53 four-byte values in all. The comment on each chain value gives its
// column; the integer columns hold a choice index of the parameter named.
struct Profile
{
    float band[kNumBands];
    float hpHz;          //  0 EQ high-pass frequency ("eq_hp_f")
    std::int32_t hpSlope; // 1 EQ high-pass slope index ("eq_hp_sl")
    float lpHz;          //  2 EQ low-pass for the Warm and Deep styles, 0 = none
    float monoHz;        //  3 stereo mono-below ("st_mono")
    float sideA;         //  4 usual side level under the mid, first value, dB
    float sideB;         //  5 usual side level under the mid, second value, dB
    float bcRatio;       //  6 "bc_rat"
    float bcAttack;      //  7 "bc_att", ms
    std::int32_t bcRelMode; // 8 "bc_relmode" index
    float bcScHz;        //  9 "bc_sc"
    float bcTarget;      // 10 bus compressor target average gain reduction, dB
    std::int32_t bcKnee; // 11 "bc_knee" index
    float mbAmount;      // 12 multiband amount
    float trAmount;      // 13 transient amount
    std::int32_t saType; // 14 "sa_type" index
    float saDrive;       // 15 "sa_drive" before the intensity scale, dB
    float saCleanHz;     // 16 "sa_x"
    float rsLoHz;        // 17 resonance range, lower edge
    float rsHiHz;        // 18 resonance range, upper edge
    float rsAmountA;     // 19 resonance amount, first value
    float rsAmountB;     // 20 resonance amount, second value
    float clipAmount;    // 21 clipper amount, dB; above 0 the clipper is used in Self-master
};

static_assert(sizeof(Profile) == 53 * 4, "a profile is 53 four-byte values");

extern const Profile kProfiles[kNumGenres];

inline int clampIndex(int index, int size)
{
    return index < 0 ? 0 : index >= size ? size - 1 : index;
}

// Nearest multiple of step, halves away from zero.
inline float roundTo(double value, double step)
{
    return (float) (std::round(value / step) * step);
}

// The profile of a genre index, clamped into 0..8.
const Profile& profileFor(int genre);

// The name of an index into one of the name tables, clamped into the table.
template <std::size_t N>
const char* nameOf(const char* const (&table)[N], int index)
{
    return table[(std::size_t) clampIndex(index, (int) N)];
}

struct SolveSettings;
struct Plan;

// A starting chain from the genre's profile alone, for when nothing has been
// listened to yet. Reads genre, style, intensity, mode and levelNow.
Plan genericPlan(const SolveSettings& settings);

} // namespace cv
