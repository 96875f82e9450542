#pragma once
// params/: the bottom layer (see AllP.h); depends only on the framework.
// The parameter catalogue: one constant row per host parameter, the host
// parameter layout made from it and the text every value reads as.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace cv
{

struct AllP;

// Unit kind of a catalogue row.
enum Unit : int
{
    Db = 0,
    Hz = 1,
    HzOff = 2,          // a frequency whose minimum means off
    Ms = 3,
    Percent = 4,
    SignedPercent = 5,
    Ratio = 6,
    Plain = 7,          // a bare number (Q, shape)
    Choice = 8,
    Toggle = 9
};

enum Mode : int { HandOff = 0, SelfMaster = 1 };

enum ModuleIndex : int
{
    kEq = 0, kDynEq, kResonance, kBusComp, kMultiband, kTransient, kSaturation, kStereo, kClipper,
    kNumModules
};

enum SoloBand : int { SoloOff = 0, SoloSub, SoloLow, SoloMid, SoloHigh, SoloAir };

inline constexpr const char* kModCode[kNumModules] = { "eq", "de", "rs", "bc", "mb", "tr", "sa", "st", "cl" };
inline constexpr const char* kModName[kNumModules] = { "EQ", "DYNAMIC EQ", "RESONANCE", "BUS COMP", "MULTIBAND",
                                                       "TRANSIENT", "SATURATION", "STEREO", "CLIPPER" };
inline constexpr std::array<int, kNumModules> kDefaultOrder { 0, 1, 2, 3, 4, 5, 6, 7, 8 };

struct ParamSpec
{
    const char* id;
    const char* name;
    const char* label;
    float min, max, def;
    int unit;
    int log;
    const char* choices;
    bool automatable;
};

inline constexpr int kNumParams = 129;
extern const std::array<ParamSpec, kNumParams> kSpecs;

// Row of a parameter ID, or -1.
int specIndex(const juce::String& id);
const ParamSpec* findSpec(const juce::String& id);

// A value as a parameter may hold it: one that is not finite becomes the row's
// default, any other is limited to the row's range. Every value written to a
// host parameter or saved goes through it.
float limitedValue(const ParamSpec& row, double v);
// Every member of a set limited so (choice items and switches too).
void limitToRanges(AllP& p);

// The module a parameter belongs to (its ID starts with the module's code and "_"), or -1 for the
// input and output gains and the mode.
int moduleOfParam(const char* id);
// The modules whose own parameters, the switch included, differ between two sets: bit m for module m.
std::uint32_t changedModules(const AllP& a, const AllP& b);

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();
juce::NormalisableRange<float> rangeFor(const ParamSpec& row);

// Number text that never follows the process's number locale (hosts and the
// framework switch the C library's to the user's, which may write a decimal comma).
juce::String fixedText(double v, int decimals); // as printf "%.*f" in the C locale
juce::String generalText(double v);             // as printf "%g" in the C locale

juce::String formatValue(const ParamSpec& row, float value);
juce::String formatHz(float hz);
// The value a typed text stands for (the float rows' text-to-value rule).
float parseValue(const ParamSpec& row, const juce::String& text);

} // namespace cv
