#pragma once
// Noise, mixing and delay checks for the module tests, beside the shared test signals.

#include "tests/ModuleTestUtil.h"

#include <random>

namespace cv::test
{

// Uniform white noise in [-amplitude, amplitude]; the channels carry different noise.
inline Stereo noise(int n, float amplitude, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    Stereo s(n);
    for (int i = 0; i < n; ++i)
    {
        s.left[static_cast<std::size_t>(i)] = dist(gen);
        s.right[static_cast<std::size_t>(i)] = dist(gen);
    }
    return s;
}

// Runs two channel vectors through a module in place, in calls of at most chunk samples.
inline void run(dsp::Module& m, std::vector<float>& left, std::vector<float>& right, int chunk = 512)
{
    const int n = static_cast<int>(left.size());
    for (int i = 0; i < n; i += chunk)
        m.process(left.data() + i, right.data() + i, std::min(chunk, n - i));
}

// a + b, sample by sample on both channels.
inline Stereo mix(Stereo a, const Stereo& b)
{
    for (std::size_t i = 0; i < a.left.size(); ++i)
    {
        a.left[i] += b.left[i];
        a.right[i] += b.right[i];
    }
    return a;
}

// The signal with both channels equal to its left channel (mono), or with right = -left (pure side).
inline Stereo mono(Stereo s, bool side = false)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
        s.right[i] = side ? -s.left[i] : s.left[i];
    return s;
}

// RMS level in dBFS of x[from, to).
inline double rmsDb(const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
    return 10.0 * std::log10(std::max(sum / (to - from), 1e-30));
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
