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

// Pink noise (Kellet's filter, flat per octave from about 10 Hz at 44.1 kHz), independent per channel.
struct Pink
{
    std::mt19937 rng;
    std::uniform_real_distribution<double> white { -1.0, 1.0 };
    double b[7] {};

    explicit Pink(unsigned seed) : rng(seed) {}
    float next()
    {
        const double w = white(rng);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
        return (float) (pink * 0.05);
    }
};

} // namespace cv::test
