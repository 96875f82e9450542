#include "dsp/Saturation.h"
#include "tests/ModuleTestUtil.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

using namespace cv::test;
using cv::dsp::Saturation;

namespace
{
enum
{
    Tape = 0,
    Tube = 1,
    Transformer = 2
};

// What the module must be at mix 0: the split summed again, with the hot band through the 7 Hz DC blocker
// (Tape, Tube) and the 55 Hz bump (Tape). With a sample rate for the oversampler, the hot band also passes a fresh
// oversampler up and down and the clean band is delayed by its latency; without, nothing is delayed.
std::vector<float> mixZeroModel(const std::vector<float>& x, int type, double sampleRate, bool oversampled)
{
    cv::dsp::Svf crossover;
    crossover.design(20.0, sampleRate);
    cv::dsp::LrSplit s;
    std::vector<float> clean(x.size()), hotL(x.size()), hotR;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const cv::dsp::TwoBands b = s.process(crossover, x[i]);
        clean[i] = static_cast<float>(b.low);
        hotL[i] = static_cast<float>(b.high);
    }
    if (oversampled)
    {
        const auto os = cv::dsp::makeOversampler(sampleRate, 512);
        const int latency = cv::dsp::oversamplerLatency(*os);
        hotR = hotL;
        for (std::size_t i = 0; i < x.size(); i += 512)
        {
            const int n = static_cast<int>(std::min<std::size_t>(512, x.size() - i));
            cv::dsp::upsample(*os, hotL.data() + i, hotR.data() + i, n);
            cv::dsp::downsample(*os, hotL.data() + i, hotR.data() + i, n);
        }
        clean.insert(clean.begin(), static_cast<std::size_t>(latency), 0.0f);
    }
    const cv::dsp::Biquad dc = type == Transformer ? cv::dsp::Biquad {}
                                                   : cv::dsp::matchedFirstOrderHighPass(7.0, sampleRate);
    const cv::dsp::Biquad bump = type == Tape ? cv::dsp::matchedBell(55.0, sampleRate, 0.8, 0.9) : cv::dsp::Biquad {};
    cv::dsp::BiquadState dcState, bumpState;
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        y[i] = static_cast<float>(clean[i] + bump.process(dc.process(hotL[i], dcState), bumpState));
    return y;
}

// A steady mixture of sines from 30 Hz to 12 kHz, well inside the oversampler's pass band.
Stereo multiSine(double sampleRate, int n)
{
    Stereo s(n);
    for (double f : { 30.0, 55.0, 200.0, 1000.0, 5000.0, 12000.0 })
    {
        const Stereo one = sine(f, sampleRate, n, 0.1);
        for (std::size_t i = 0; i < s.left.size(); ++i)
            s.left[i] = s.right[i] = s.left[i] + one.left[i];
    }
    return s;
}
} // namespace

TEST(Saturation, LatencyIsTheOversamplersAndMatchesTheImpulse)
{
    for (double rate : kRates)
    {
        Saturation s;
        s.params.type = Transformer;
        s.params.mix = 0.0f;
        const int expected = cv::dsp::oversamplerLatency(*cv::dsp::makeOversampler(rate, 512));
        const std::vector<float> undelayed =
            mixZeroModel(impulse(static_cast<int>(rate * 0.05), 1.0).left, Transformer, rate, false);
        EXPECT_EQ(measuredDelay(s, rate, 1.0, undelayed), expected) << rate;
        EXPECT_EQ(s.latency(), expected);
        EXPECT_GT(expected, 0);
    }
}

// At mix 0 the emphasis is exactly undone: only the split, the DC blocker and the tape bump remain, whatever the
// tone and drive; a type switched between calls has its filters redesigned for the next call.
TEST(Saturation, MixZeroIsTheDelayedInputThroughItsFilters)
{
    for (int type : { Tape, Tube, Transformer })
        for (float tone : { -100.0f, 0.0f, 60.0f })
        {
            Saturation s;
            s.params.type = (type + 1) % 3;
            s.params.tone = tone;
            s.params.mix = 0.0f;
            s.params.drive = 24.0f;
            s.prepare(48000.0, 512);
            Stereo x = multiSine(48000.0, 48000);
            const std::vector<float> expected = mixZeroModel(x.left, type, 48000.0, true);
            for (int i = 0; i < x.size(); i += 512)
            {
                if (i >= 12000)
                    s.params.type = type;
                s.process(x.left.data() + i, x.right.data() + i, std::min(512, x.size() - i));
            }
            double worst = 0.0;
            for (std::size_t i = 24000; i < expected.size(); ++i)
                worst = std::max(worst, static_cast<double>(std::abs(x.left[i] - expected[i])));
            EXPECT_LT(worst, 1e-5) << "type " << type << " tone " << tone;
            EXPECT_EQ(x.left, x.right);
        }
}

// Dividing by the drive keeps small signals at unity gain, however hard they are driven.
TEST(Saturation, SmallSignalsPassAtUnity)
{
    for (int type : { Tape, Tube, Transformer })
        for (float drive : { 0.0f, 24.0f })
        {
            Saturation s;
            s.params.type = type;
            s.params.drive = drive;
            s.prepare(48000.0, 512);
            Stereo x = sine(1000.0, 48000.0, 24000, 0.01);
            run(s, x);
            EXPECT_NEAR(toDb(amplitudeAt(x.left, 12000, 24000, 1000.0, 48000.0) / 0.01), 0.0, 0.05)
                << "type " << type << " drive " << drive;
        }
}

// Relative level in dB of the k-th harmonic of a 1 kHz tone at -6 dBFS driven 12 dB.
double harmonicDb(int type, int k)
{
    Saturation s;
    s.params.type = type;
    s.params.drive = 12.0f;
    s.prepare(48000.0, 512);
    Stereo x = sine(1000.0, 48000.0, 24000, 0.5);
    run(s, x);
    return toDb(amplitudeAt(x.left, 12000, 24000, 1000.0 * k, 48000.0)
                / amplitudeAt(x.left, 12000, 24000, 1000.0, 48000.0));
}

// Tape (biased) and tube add even harmonics, the transformer's symmetric curve only odd ones.
TEST(Saturation, CharactersAddTheirHarmonics)
{
    EXPECT_GT(harmonicDb(Tape, 2), -40.0);
    EXPECT_GT(harmonicDb(Tape, 3), -40.0);
    EXPECT_GT(harmonicDb(Tube, 2), -30.0);
    EXPECT_GT(harmonicDb(Transformer, 3), -30.0);
    EXPECT_LT(harmonicDb(Transformer, 2), -90.0);
}

// level is the peak of the driven samples at the oversampled rate: a sine at a quarter of the sample rate,
// sampled an eighth of a cycle off its peaks, shows its true peak only at 4x (48 kHz), not at 2x (96 kHz).
TEST(Saturation, LevelIsTheOversampledDrivenPeak)
{
    struct Case
    {
        double rate, expectedDb;
    };
    const double driven = toDb(0.5 * 0.5); // amplitude 0.5 at drive 0 dB: C = 0.5
    for (const Case& c : { Case { 48000.0, driven }, Case { 96000.0, driven + toDb(std::cos(kTestPi / 8.0)) } })
    {
        Saturation s;
        s.params.type = Tube;
        s.params.drive = 0.0f;
        s.prepare(c.rate, 512);
        Stereo x(8192);
        for (int i = 0; i < x.size(); ++i)
            x.left[static_cast<std::size_t>(i)] = x.right[static_cast<std::size_t>(i)] =
                static_cast<float>(0.5 * std::sin(kTestPi / 2.0 * i + kTestPi / 8.0));
        run(s, x);
        EXPECT_NEAR(s.level.load(), c.expectedDb, 0.02) << c.rate;
        EXPECT_EQ(s.meter.load(), 0.0f);
    }
}

TEST(Saturation, SilenceReadsTheFloorAndMeterIsTheDrive)
{
    Saturation s;
    s.params.drive = 9.5f;
    s.prepare(48000.0, 512);
    Stereo silence(512);
    run(s, silence);
    EXPECT_EQ(s.level.load(), -240.0f);
    EXPECT_EQ(s.meter.load(), 9.5f);

    Stereo loud = sine(1000.0, 48000.0, 512, 0.5);
    run(s, loud);
    EXPECT_GT(s.level.load(), -20.0f);
    s.params.drive = 3.0f; // an empty call sees no driven sample
    s.process(silence.left.data(), silence.right.data(), 0);
    EXPECT_EQ(s.level.load(), -240.0f);
    EXPECT_EQ(s.meter.load(), 3.0f);
}
