/*
 * Filter design helpers shared by the modules: smoothing coefficients, biquad evaluation and
 * inversion, magnitude-matched digital designs, the crossover state-variable coefficients and JUCE
 * oversampling wrappers. Second-order designs take impulse-invariant poles from an analog
 * prototype and fit the numerator so the digital power equals the analog power at DC, at Nyquist
 * and at one point between. Bells and shelves are designed only as boosts (or, for the high shelf,
 * as a cut) and turned into the opposite gain with Biquad::inverted, so a cut and a boost of equal
 * size mirror each other in dB.
 */
#include "dsp/Filters.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace cv::dsp
{

double onePoleCoeff(double rate, double seconds)
{
    // A zero or negative time gives 0. Example: rate 1000, 0.03 s gives exp(-1/30), about 0.967.
    return seconds > 0.0 ? std::exp(-1.0 / (rate * seconds)) : 0.0;
}

double followerCoeff(double sampleRate, double seconds)
{
    // Without a guard, zero seconds gives exp(-inf) = 0 and so a coefficient of 1. Example: 48
    // kHz, 10 ms gives about 0.00208.
    return 1.0 - std::exp(-1.0 / (seconds * sampleRate));
}

// ---- biquads ---------------------------------------------------------------------

Biquad Biquad::inverted() const
{
    // 1/H normalised so the new leading denominator term is 1; needs b0 non-zero, and the old
    // zeros become the new poles.
    return { 1.0 / b0, a1 / b0, a2 / b0, b1 / b0, b2 / b0 };
}

namespace
{
// |c0 + c1 z^-1 + c2 z^-2|^2 on the unit circle at w.
double polyPowerAt(double c0, double c1, double c2, double w)
{
    // Power of c0 + c1 e^-jw + c2 e^-2jw; the sign of the imaginary part drops out when squared.
    const double re = c0 + c1 * std::cos(w) + c2 * std::cos(2.0 * w);
    const double im = c1 * std::sin(w) + c2 * std::sin(2.0 * w);
    return re * re + im * im;
}
} // namespace

double Biquad::powerAt(double w) const
{
    // The floor keeps a denominator zero on the unit circle from dividing by zero.
    return polyPowerAt(b0, b1, b2, w) / std::max(polyPowerAt(1.0, a1, a2, w), 1e-300);
}

// ---- magnitude-matched designs -----------------------------------------------------

double AnalogPrototype::powerAt(double omega) const
{
    // Prototype evaluated at s = j omega, omega measured relative to the design frequency.
    const double o2 = omega * omega;
    const double nr = n0 - n2 * o2, ni = n1 * omega;
    const double dr = d0 - d2 * o2, di = d1 * omega;
    return (nr * nr + ni * ni) / std::max(dr * dr + di * di, 1e-300);
}

double designOmega(double f, double sampleRate)
{
    // Example: 30 kHz at 48 kHz would be 3.93 rad, so it is clamped to 0.98 pi.
    return std::clamp(2.0 * kPi * f / sampleRate, 1e-7, 0.98 * kPi);
}

namespace
{
// Denominator of a section from the analog poles s^2 + 2 zeta wp s + wp^2 by impulse invariance (wp relative to w).
void matchedPoles(double w, double wp, double zeta, Biquad& c)
{
    // Poles e^(-zeta x +- j x sqrt(1 - zeta^2)); x is capped below Nyquist, and above zeta 1 cosh
    // gives two real poles.
    const double x = std::min(w * wp, 0.97 * kPi);
    const double ringing = zeta <= 1.0 ? std::cos(x * std::sqrt(1.0 - zeta * zeta))
                                       : std::cosh(x * std::sqrt(zeta * zeta - 1.0));
    c.a1 = -2.0 * std::exp(-zeta * x) * ringing;
    c.a2 = std::exp(-2.0 * zeta * x);
}

// The squared denominator's three terms: at DC, at Nyquist, and the cross term.
struct DenominatorPower
{
    double a0, a1, a2;

    // |A(e^jw)|^2 from the weights p0 = cos^2(w/2), p1 = sin^2(w/2), p2 = 4 p0 p1.
    double at(double p0, double p1, double p2) const { return a0 * p0 + a1 * p1 + a2 * p2; }
};

DenominatorPower denominatorPower(const Biquad& c)
{
    // Same weights as the numerator's: the squared sums at z = 1 and z = -1, plus -4 times the
    // product of the outer coefficients.
    return { (1.0 + c.a1 + c.a2) * (1.0 + c.a1 + c.a2), (1.0 - c.a1 + c.a2) * (1.0 - c.a1 + c.a2), -4.0 * c.a2 };
}
} // namespace

Biquad matchedSecondOrder(double f, double sampleRate, const AnalogPrototype& h)
{
    const double w = designOmega(f, sampleRate);
    Biquad c;
    const double wp = std::sqrt(h.d0 / h.d2);
    matchedPoles(w, wp, h.d1 / (2.0 * h.d2 * wp), c);

    const DenominatorPower den = denominatorPower(c);
    const double wm = std::min(w, 0.85 * kPi);
    const double sm = std::sin(0.5 * wm);
    const double p1 = sm * sm, p0 = 1.0 - p1, p2 = 4.0 * p0 * p1;

    const double B0 = std::max(den.a0 * h.powerAt(0.0), 0.0);
    const double B1 = std::max(den.a1 * h.powerAt(kPi / w), 0.0);
    // Solves for the cross term so the digital power equals the prototype's at wm, which is capped
    // at 0.85 pi so p2 stays away from zero.
    const double B2 = (h.powerAt(wm / w) * den.at(p0, p1, p2) - B0 * p0 - B1 * p1) / p2;

    const double r0 = std::sqrt(B0), r1 = std::sqrt(B1);
    const double W = 0.5 * (r0 + r1);
    // With r0 = b0 + b1 + b2, r1 = b0 - b1 + b2 and B2 = -4 b0 b2, b0 is the larger root of b0^2 -
    // W b0 - B2/4 = 0.
    c.b0 = 0.5 * (W + std::sqrt(std::max(W * W + B2, 0.0)));
    c.b1 = 0.5 * (r0 - r1);
    c.b2 = c.b0 <= 1e-30 ? 0.0 : -B2 / (4.0 * c.b0);
    return c;
}

Biquad matchedHighPass(double f, double sampleRate, double q)
{
    const double w = designOmega(f, sampleRate);
    Biquad c;
    matchedPoles(w, 1.0, 1.0 / (2.0 * q), c);
    const double s = std::sin(0.5 * w);
    const double p1 = s * s, p0 = 1.0 - p1, p2 = 4.0 * p0 * p1;
    // The numerator b0 (1 - z^-1)^2 has power 16 b0^2 p1^2 at w; b0 makes it q times the
    // denominator's magnitude, the analog high-pass gain at its corner.
    c.b0 = q * std::sqrt(std::max(denominatorPower(c).at(p0, p1, p2), 0.0)) / (4.0 * p1);
    c.b1 = -2.0 * c.b0;
    c.b2 = c.b0;
    return c;
}

Biquad matchedLowPass(double f, double sampleRate, double q)
{
    return matchedSecondOrder(f, sampleRate, { 0.0, 0.0, 1.0, 1.0, 1.0 / q, 1.0 });
}

Biquad matchedFirstOrderLowPass(double f, double sampleRate)
{
    const double w = designOmega(f, sampleRate);
    const double p = std::exp(-w), e = kPi / w, h = std::sqrt(e * e + 1.0);
    // Pole at e^-w; the numerator gives gain 1 at DC and 1/h at Nyquist, the analog low-pass's
    // gain at pi/w.
    return { 0.5 * ((1.0 + p) / h + 1.0 - p), 0.5 * (1.0 - p - (1.0 + p) / h), 0.0, -p, 0.0 };
}

Biquad matchedFirstOrderHighPass(double f, double sampleRate)
{
    const double w = designOmega(f, sampleRate);
    const double p = std::exp(-w), e = kPi / w, h = std::sqrt(e * e + 1.0);
    // Zero at DC; the Nyquist gain 2 b0/(1 + p) equals e/h, the analog high-pass's gain there.
    const double b0 = 0.5 * (1.0 + p) * (e / h);
    return { b0, -b0, 0.0, -p, 0.0 };
}

Biquad matchedBell(double f, double sampleRate, double gainDb, double q)
{
    // A is the square root of the linear gain. Example: -6 dB designs a +6 dB boost (A about 1.41)
    // and inverts it.
    const double A = std::pow(10.0, std::abs(gainDb) / 40.0);
    const Biquad boost = matchedSecondOrder(f, sampleRate, { 1.0, A / q, 1.0, 1.0, 1.0 / (A * q), 1.0 });
    return gainDb >= 0.0 ? boost : boost.inverted();
}

Biquad matchedLowShelf(double f, double sampleRate, double gainDb, double q)
{
    const double A = std::pow(10.0, std::abs(gainDb) / 40.0), r = std::sqrt(A) / q;
    const Biquad boost = matchedSecondOrder(f, sampleRate, { A, A * r, A * A, A, r, 1.0 });
    return gainDb >= 0.0 ? boost : boost.inverted();
}

Biquad matchedHighShelf(double f, double sampleRate, double gainDb, double q)
{
    const double A = std::pow(10.0, -std::abs(gainDb) / 40.0), r = std::sqrt(A) / q;
    const Biquad cut = matchedSecondOrder(f, sampleRate, { A * A, A * r, A, 1.0, r, A });
    return gainDb <= 0.0 ? cut : cut.inverted();
}

// ---- crossovers -----------------------------------------------------------------------

void Svf::design(double f, double sampleRate)
{
    // The frequency is kept between 1 Hz and 0.49 of the rate; tan prewarps it, and k = sqrt 2
    // gives Q 0.7071.
    const double fc = std::min(std::max(f, 1.0), 0.49 * sampleRate);
    g = std::tan(kPi * fc / sampleRate);
    k = kSqrt2;
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
}

// ---- oversampling -----------------------------------------------------------------------

int oversamplingFactor(double sampleRate)
{
    // Example: 44.1 kHz gives 4, 96 kHz gives 2.
    return sampleRate <= 50000.0 ? 4 : 2;
}

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler(double sampleRate, int maxBlock)
{
    using Os = juce::dsp::Oversampling<float>;
    // Each stage doubles the rate, so 4x takes two half-band stages.
    const std::size_t stages = oversamplingFactor(sampleRate) == 4 ? 2 : 1;
    auto os = std::make_unique<Os>(2, stages, Os::filterHalfBandFIREquiripple, true, true);
    os->initProcessing(static_cast<std::size_t>(oversamplingBlock(maxBlock)));
    return os;
}

int oversamplerLatency(const juce::dsp::Oversampling<float>& os)
{
    return static_cast<int>(std::lround(os.getLatencyInSamples()));
}

OversampledBlock upsample(juce::dsp::Oversampling<float>& os, const float* left, const float* right, int n)
{
    const float* channels[2] = { left, right };
    const juce::dsp::AudioBlock<const float> in(channels, 2, static_cast<std::size_t>(n));
    // The returned pointers refer to the oversampler's own buffer and hold factor x n samples.
    auto up = os.processSamplesUp(in);
    return { up.getChannelPointer(0), up.getChannelPointer(1), static_cast<int>(up.getNumSamples()) };
}

void downsample(juce::dsp::Oversampling<float>& os, float* left, float* right, int n)
{
    float* channels[2] = { left, right };
    juce::dsp::AudioBlock<float> out(channels, 2, static_cast<std::size_t>(n));
    os.processSamplesDown(out);
}

} // namespace cv::dsp
