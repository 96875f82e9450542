#pragma once
// Shared filter designs, smoothers and detectors of every processing module.
// Coefficients and states are double precision; audio stays float outside.
// Everything here is allocation-free except makeOversampler (called from prepare).

#include <cmath>
#include <memory>

namespace juce::dsp
{
template <typename SampleType> class Oversampling;
}

namespace cv::dsp
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.41421356237309504880;

// ---- smoothing -------------------------------------------------------------------

constexpr int kControlBlock = 32;           // samples per control-rate step
constexpr double kFreqSmoothSeconds = 0.03; // frequencies and Q, stepped per control block
constexpr double kGainSmoothSeconds = 0.02; // gains, mixes, widths, balance, stepped per sample
constexpr double kLogSettled = 1e-5;        // a log-domain smoother this close to its target has arrived

// One-pole coefficient c = exp(-1 / (rate x seconds)) for y = target + c (y - target); 0 for a time of 0 or less.
double onePoleCoeff(double rate, double seconds);

// Coefficient of the control-rate one-pole (one step per 32 samples) for a smoothing time.
inline double controlRateCoeff(double sampleRate, double seconds)
{
    return onePoleCoeff(sampleRate / kControlBlock, seconds);
}

// Per-sample (or per-step) one-pole smoother: value moves toward target by y = target + c (y - target).
struct Smoother
{
    double value = 0.0;
    double target = 0.0;
    double coeff = 0.0;

    // Jumps the value to the target.
    void snap() { value = target; }
    // One step toward the target; returns the new value.
    double step() { return value = target + coeff * (value - target); }
};

// Control-rate smoother of a frequency (or Q) in the log domain: value and target hold ln f.
struct LogSmoother
{
    double value = 0.0;  // smoothed ln f
    double target = 0.0; // ln of the wanted frequency
    double coeff = 0.0;  // controlRateCoeff(sampleRate, kFreqSmoothSeconds)

    // Sets the target from a frequency (or Q) in linear units.
    void setTarget(double linear) { target = std::log(linear); }
    // Jumps the smoothed value to the target.
    void snap() { value = target; }
    // One step toward the target (always steps).
    void step() { value = target + coeff * (value - target); }
    // True while the smoothed value is kLogSettled or more away from the target.
    bool moving() const { return std::abs(value - target) >= kLogSettled; }
    // Steps once unless already settled; true when it stepped (the caller redesigns then).
    bool stepIfMoving()
    {
        if (! moving())
            return false;
        step();
        return true;
    }
    // The smoothed value in linear units (exp of the log value).
    double linear() const { return std::exp(value); }
};

// ---- biquads ---------------------------------------------------------------------

// State of one transposed-direct-form-II section for one channel.
struct BiquadState
{
    double s1 = 0.0, s2 = 0.0;

    // Zeroes the state.
    void clear() { s1 = s2 = 0.0; }
};

// Second-order section (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2); first-order sections leave b2 = a2 = 0.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // Runs one sample through the section in transposed direct form II with the given state.
    double process(double x, BiquadState& s) const
    {
        const double y = b0 * x + s.s1;
        s.s1 = s.s2 + b1 * x - a1 * y;
        s.s2 = b2 * x - a2 * y;
        return y;
    }
    // The exact reciprocal section: numerator (1, a1, a2) / b0, denominator (1, b1 / b0, b2 / b0).
    Biquad inverted() const;
    // |H(e^jw)|^2 at w radians per sample, as |N|^2 / max(|D|^2, 1e-300).
    double powerAt(double w) const;
};

// ---- magnitude-matched designs -----------------------------------------------------

// Analog prototype H(s) = (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0), s normalised to the design frequency.
struct AnalogPrototype
{
    double n2 = 0.0, n1 = 0.0, n0 = 1.0;
    double d2 = 1.0, d1 = kSqrt2, d0 = 1.0;

    // |H(j omega)|^2 as |N|^2 / max(|D|^2, 1e-300).
    double powerAt(double omega) const;
};

// Design frequency w = 2 pi f / sampleRate clamped to [1e-7, 0.98 pi].
double designOmega(double f, double sampleRate);

// Magnitude-matched second-order section for a prototype at f: poles by impulse invariance of the prototype's
// denominator (pole frequency sqrt(d0 / d2), damping d1 / (2 sqrt(d0 d2))), numerator matched at DC, Nyquist
// and min(w, 0.85 pi).
Biquad matchedSecondOrder(double f, double sampleRate, const AnalogPrototype& h);

// Matched second-order high-pass (s^2 / (s^2 + s / Q + 1)); its magnitude at f is Q.
Biquad matchedHighPass(double f, double sampleRate, double q);

// Matched second-order low-pass with prototype 1 / (s^2 + s / Q + 1).
Biquad matchedLowPass(double f, double sampleRate, double q);

// First-order matched low-pass (prototype 1 / (s + 1)): unit gain at DC, the analog magnitude at Nyquist.
Biquad matchedFirstOrderLowPass(double f, double sampleRate);

// First-order matched high-pass (prototype s / (s + 1)): zero at DC, the analog magnitude at Nyquist.
Biquad matchedFirstOrderHighPass(double f, double sampleRate);

// Matched bell of gainDb at f with quality q; a cut is the exact reciprocal of the equal boost.
Biquad matchedBell(double f, double sampleRate, double gainDb, double q);

// Matched low shelf of gainDb below f with quality q; a cut is the exact reciprocal of the equal boost.
Biquad matchedLowShelf(double f, double sampleRate, double gainDb, double q);

// Matched high shelf of gainDb above f with quality q; designed as a cut, a boost is the reciprocal of the equal cut.
Biquad matchedHighShelf(double f, double sampleRate, double gainDb, double q);

// ---- crossovers (topology-preserving state-variable filters) ----------------------

// The two integrator states of one state-variable section for one channel.
// The state-variable sections, the Linkwitz-Riley paths and the splits below run on one channel (double) or on
// both channels of a stereo pair side by side (a two-lane vector of doubles), with the same arithmetic per lane.
template <typename T>
struct SvfStateOf
{
    using Value = T;
    T s1 {}, s2 {};

    // Zeroes the state.
    void clear() { s1 = s2 = T {}; }
};
using SvfState = SvfStateOf<double>;

// All four outputs of one state-variable step.
template <typename T>
struct SvfOutOf
{
    T lp, bp, hp, ap;
};
using SvfOut = SvfOutOf<double>;

// Coefficients of a Butterworth state-variable section (k = sqrt 2).
struct Svf
{
    double g = 0.0, k = kSqrt2, a1 = 1.0, a2 = 0.0, a3 = 0.0;

    // Designs for f, taken as 1 Hz below 1 Hz and as 0.49 x sampleRate above that.
    void design(double f, double sampleRate);

    // One sample through the section: low-, band-, high- and all-pass outputs. The sample type is the state's.
    template <typename T>
    SvfOutOf<T> process(typename SvfStateOf<T>::Value x, SvfStateOf<T>& s) const
    {
        const T d = x - s.s2;
        const T bp = a1 * s.s1 + a2 * d;
        const T lp = s.s2 + a2 * s.s1 + a3 * d;
        s.s1 = 2.0 * bp - s.s1;
        s.s2 = 2.0 * lp - s.s2;
        return { lp, bp, x - k * bp - lp, x - 2.0 * k * bp };
    }
    // Low-pass output of one step.
    template <typename T>
    T lowPass(typename SvfStateOf<T>::Value x, SvfStateOf<T>& s) const { return process(x, s).lp; }
    // High-pass output of one step.
    template <typename T>
    T highPass(typename SvfStateOf<T>::Value x, SvfStateOf<T>& s) const { return process(x, s).hp; }
    // All-pass output of one step.
    template <typename T>
    T allPass(typename SvfStateOf<T>::Value x, SvfStateOf<T>& s) const { return process(x, s).ap; }
};

// Two identical sections in cascade, each with its own state: one Linkwitz-Riley 24 dB/oct path.
template <typename T>
struct LrPathOf
{
    SvfStateOf<T> first, second;

    // Zeroes both states.
    void clear()
    {
        first.clear();
        second.clear();
    }
    // LP(LP(x)).
    T lowPass(const Svf& c, T x) { return c.lowPass(c.lowPass(x, first), second); }
    // HP(HP(x)).
    T highPass(const Svf& c, T x) { return c.highPass(c.highPass(x, first), second); }
};
using LrPath = LrPathOf<double>;

// Low and high band of a two-way split.
template <typename T>
struct TwoBandsOf
{
    T low, high;
};
using TwoBands = TwoBandsOf<double>;

// Low, mid and high band of a three-way split.
template <typename T>
struct ThreeBandsOf
{
    T low, mid, high;
};
using ThreeBands = ThreeBandsOf<double>;

// Linkwitz-Riley 24 dB/oct two-way split of one channel: low = LP(LP(x)), high = HP(HP(x)); they sum to an all-pass.
// The first low-pass and high-pass sections see the same input with the same coefficients, so they share one state.
template <typename T>
struct LrSplitOf
{
    SvfStateOf<T> first, secondLow, secondHigh;

    // Zeroes all states.
    void clear()
    {
        first.clear();
        secondLow.clear();
        secondHigh.clear();
    }
    // Splits one sample at the section's frequency.
    TwoBandsOf<T> process(const Svf& c, T x)
    {
        const auto once = c.process(x, first);
        return { c.lowPass(once.lp, secondLow), c.highPass(once.hp, secondHigh) };
    }
};
using LrSplit = LrSplitOf<double>;

// Three-way split of one channel at f1 < f2; the three bands sum to an all-pass.
// low = all-pass at f2 of the LR low-pass at f1; mid = LR low-pass at f2 of the LR high-pass at f1;
// high = LR high-pass at f2 of the LR high-pass at f1.
template <typename T>
struct ThreeBandSplitOf
{
    LrSplitOf<T> at1;         // the split at f1
    LrPathOf<T> low2, high2;  // the split of the upper part at f2
    SvfStateOf<T> allPass2;

    // Zeroes all states.
    void clear()
    {
        at1.clear();
        low2.clear();
        high2.clear();
        allPass2.clear();
    }
    // Splits one sample with the sections at f1 (c1) and f2 (c2).
    ThreeBandsOf<T> process(const Svf& c1, const Svf& c2, T x)
    {
        const auto first = at1.process(c1, x);
        const T low = c2.allPass(first.low, allPass2);
        return { low, low2.lowPass(c2, first.high), high2.highPass(c2, first.high) };
    }
};
using ThreeBandSplit = ThreeBandSplitOf<double>;

// ---- compressor-type detector -----------------------------------------------------

// Power-follower coefficient k = 1 - exp(-1 / (seconds x sampleRate)) for P = P + (x^2 - P) k.
double followerCoeff(double sampleRate, double seconds);

constexpr double kTenOverLn10 = 4.3429448190325182765; // 10 log10(x) = (10 / ln 10) ln x

// What the detector level takes the logarithm of: max(2P, 1e-24) (the 2 makes a sine read its peak).
inline double detectorPower(double power)
{
    const double p = 2.0 * power;
    return p > 1e-24 ? p : 1e-24;
}

// Detector level in dB of a followed power: 10 log10(max(2P, 1e-24)).
inline double detectorLevelDb(double power)
{
    return kTenOverLn10 * std::log(detectorPower(power));
}

// Quadratic soft knee of width K over the threshold: 0 below -K/2, (over + K/2)^2 / (2K) within, over above.
inline double softKnee(double over, double knee)
{
    if (knee > 0.0 && 2.0 * over > -knee && 2.0 * over < knee)
        return (over + 0.5 * knee) * (over + 0.5 * knee) / (2.0 * knee);
    return over > 0.0 ? over : 0.0;
}

// Power follower plus attack/release gain-reduction follower of the compressor-type detectors.
struct Detector
{
    double power = 0.0;   // followed power P
    double gr = 0.0;      // gain reduction in dB (positive)
    double k = 0.0;       // followerCoeff of the detector time
    double attack = 0.0;  // onePoleCoeff(sampleRate, attack seconds)
    double release = 0.0; // onePoleCoeff(sampleRate, release seconds)

    // Zeroes the power and the reduction.
    void clear() { power = gr = 0.0; }
    // Feeds one squared detector sample; returns the followed power.
    double followSquare(double x2) { return power += (x2 - power) * k; }
    // Feeds one squared detector sample; returns the level in dB.
    double followPower(double x2) { return detectorLevelDb(followSquare(x2)); }
    // Moves the reduction toward target: the attack coefficient while it grows, the release while it shrinks.
    double followReduction(double target)
    {
        // Both moves first and the choice after them: the comparison stays out of the recursion's path.
        const double rising = attack * gr + (1.0 - attack) * target;
        const double falling = release * gr + (1.0 - release) * target;
        return gr = target > gr ? rising : falling;
    }
};

// ---- oversampling (saturation and clipper) ------------------------------------------

// Oversampling factor: 4 at sample rates up to 50 kHz, 2 above.
int oversamplingFactor(double sampleRate);

// Largest block the oversampler is set up for and fed with: max(maxBlock, 16).
inline int oversamplingBlock(int maxBlock) { return maxBlock > 16 ? maxBlock : 16; }

// A two-channel half-band equiripple FIR oversampler, maximum quality, integer latency, initialised for
// oversamplingBlock(maxBlock) samples; allocates, so call it from prepare only. A class that holds the
// pointer while seeing only this header declares its destructor and defines it in its .cpp.
std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler(double sampleRate, int maxBlock);

// The oversampler's latency rounded to whole base-rate samples (the module's latency).
int oversamplerLatency(const juce::dsp::Oversampling<float>& os);

// Both channels of an upsampled block, inside the oversampler's own buffer.
struct OversampledBlock
{
    float* left;
    float* right;
    int n; // n x factor samples
};

// Upsamples n <= oversamplingBlock(maxBlock) samples of left and right; process the result in place.
OversampledBlock upsample(juce::dsp::Oversampling<float>& os, const float* left, const float* right, int n);

// Downsamples the oversampler's buffer back into n samples of left and right.
void downsample(juce::dsp::Oversampling<float>& os, float* left, float* right, int n);

} // namespace cv::dsp
