#pragma once
// Signals and measurements shared by the module tests.

#include "dsp/Module.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

namespace cv::test
{

constexpr double kTestPi = 3.14159265358979323846;
constexpr double kRates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

// A stereo signal held as two float vectors.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo(int n = 0) : left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n)) {}
    int size() const { return static_cast<int>(left.size()); }
};

// The same sine of f Hz at amplitude amp on both channels.
inline Stereo sine(double f, double sampleRate, int n, double amp)
{
    Stereo s(n);
    for (int i = 0; i < n; ++i)
        s.left[static_cast<std::size_t>(i)] = s.right[static_cast<std::size_t>(i)] =
            static_cast<float>(amp * std::sin(2.0 * kTestPi * f * i / sampleRate));
    return s;
}

// A unit-free impulse of height amp at sample 0 on both channels.
inline Stereo impulse(int n, double amp)
{
    Stereo s(n);
    s.left[0] = s.right[0] = static_cast<float>(amp);
    return s;
}

// Runs the module over the signal in place, in calls of at most chunk samples.
inline void run(dsp::Module& m, Stereo& s, int chunk = 512)
{
    for (int i = 0; i < s.size(); i += chunk)
        m.process(s.left.data() + i, s.right.data() + i, std::min(chunk, s.size() - i));
}

// Amplitude of the f Hz component of x[from, to), Hann-windowed (steady sines over many periods).
inline double amplitudeAt(const std::vector<float>& x, int from, int to, double f, double sampleRate)
{
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kTestPi * (i - from) / (to - from));
        sum += w * static_cast<double>(x[static_cast<std::size_t>(i)])
               * std::polar(1.0, -2.0 * kTestPi * f * i / sampleRate);
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

// Magnitude in dB at f Hz of a whole impulse response h (divided by the impulse height amp).
inline double responseDb(const std::vector<float>& h, double f, double sampleRate, double amp = 1.0)
{
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i)
        sum += static_cast<double>(h[i]) * std::polar(1.0, -2.0 * kTestPi * f * static_cast<double>(i) / sampleRate);
    return 20.0 * std::log10(std::abs(sum) / amp);
}

inline double toDb(double linear) { return 20.0 * std::log10(linear); }

// The largest magnitude in x.
inline double peakAbs(const std::vector<float>& x)
{
    double peak = 0.0;
    for (float v : x)
        peak = std::max(peak, static_cast<double>(std::abs(v)));
    return peak;
}

// The lag (0 to maxLag) at which y matches x best: the largest cross-correlation sum of y[i] x[i - lag].
inline int bestLag(const std::vector<float>& y, const std::vector<float>& x, int maxLag)
{
    int best = 0;
    double bestSum = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (std::size_t i = static_cast<std::size_t>(lag); i < y.size(); ++i)
            sum += static_cast<double>(y[i]) * x[i - static_cast<std::size_t>(lag)];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// The delay a module really has: prepares it at the rate (with the parameters it holds), sends an impulse of
// height amp through it and finds the lag at which its response matches the undelayed response of its linear
// path (the impulse itself unless given; the crossovers' all-pass for the split modules).
inline int measuredDelay(dsp::Module& m, double sampleRate, double amp, std::vector<float> undelayed = {})
{
    m.prepare(sampleRate, 512);
    Stereo s = impulse(static_cast<int>(sampleRate * 0.05), amp);
    if (undelayed.empty())
        undelayed = s.left;
    undelayed.resize(s.left.size());
    run(m, s);
    return bestLag(s.left, undelayed, 1000);
}

} // namespace cv::test
