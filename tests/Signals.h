#pragma once
// Test signals and measurements shared by the module tests.

#include "dsp/Module.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace cv::test
{

// n samples of a sine of the given peak level in dBFS.
inline std::vector<float> sine(double freq, double peakDb, int n, double rate, double phase = 0.0)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    const double a = std::pow(10.0, peakDb / 20.0);
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(a * std::sin(2.0 * 3.14159265358979323846 * freq * i / rate + phase));
    return x;
}

// n samples of uniform white noise in [-amplitude, amplitude].
inline std::vector<float> noise(int n, float amplitude, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (auto& v : x)
        v = dist(gen);
    return x;
}

// a + b, sample by sample.
inline std::vector<float> mix(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> out(a);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] += b[i];
    return out;
}

// Runs whole vectors through a module in place, in chunks of at most `chunk` samples.
inline void run(dsp::Module& m, std::vector<float>& left, std::vector<float>& right, int chunk = 512)
{
    const int n = static_cast<int>(left.size());
    for (int i = 0; i < n; i += chunk)
        m.process(left.data() + i, right.data() + i, std::min(chunk, n - i));
}

// Runs a mono signal (the same on both channels) through a module; returns the left output.
inline std::vector<float> runMono(dsp::Module& m, std::vector<float> x)
{
    std::vector<float> r(x);
    run(m, x, r);
    return x;
}

// Level in dBFS (peak) of the component at freq in samples [from, from + count), by correlation.
inline double toneDb(const std::vector<float>& x, int from, int count, double freq, double rate)
{
    double s = 0.0, c = 0.0;
    for (int i = from; i < from + count; ++i)
    {
        const double w = 2.0 * 3.14159265358979323846 * freq * i / rate;
        s += x[static_cast<std::size_t>(i)] * std::sin(w);
        c += x[static_cast<std::size_t>(i)] * std::cos(w);
    }
    return 20.0 * std::log10(std::max(2.0 * std::hypot(s, c) / count, 1e-30));
}

// RMS level in dBFS of samples [from, from + count).
inline double rmsDb(const std::vector<float>& x, int from, int count)
{
    double sum = 0.0;
    for (int i = from; i < from + count; ++i)
        sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
    return 10.0 * std::log10(std::max(sum / count, 1e-30));
}

// Largest |out[i] - in[i - delay]| over the whole output, the input taken as 0 before its start.
inline double maxDelayedError(const std::vector<float>& out, const std::vector<float>& in, int delay)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const double expected = i < static_cast<std::size_t>(delay) ? 0.0 : in[i - static_cast<std::size_t>(delay)];
        worst = std::max(worst, std::abs(out[i] - expected));
    }
    return worst;
}

} // namespace cv::test
