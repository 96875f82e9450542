#include "dsp/Stereo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

struct Out
{
    std::vector<float> l, r;
};

// Runs a sine of hz (amplitudes for L and R) through a prepared module for one second.
Out runTone(cv::dsp::Stereo& st, double hz, float ampL, float ampR)
{
    const int n = (int) kRate;
    Out out { std::vector<float>((size_t) n), std::vector<float>((size_t) n) };
    for (int i = 0; i < n; ++i)
    {
        const auto s = (float) std::sin(2.0 * cv::dsp::kPi * hz * i / kRate);
        out.l[(size_t) i] = ampL * s;
        out.r[(size_t) i] = ampR * s;
    }
    for (int done = 0; done < n; done += 512)
        st.process(out.l.data() + done, out.r.data() + done, std::min(512, n - done));
    return out;
}

// Amplitude of the sine in the second half, from its RMS (sample peaks miss high tones' crests).
float peakOfTail(const std::vector<float>& x)
{
    double sum = 0.0;
    for (size_t i = x.size() / 2; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt(2.0 * sum / (double) (x.size() - x.size() / 2));
}

// A module prepared with the given settings.
struct Prepared : cv::dsp::Stereo
{
    explicit Prepared(const cv::StP& p)
    {
        params = p;
        prepare(kRate, 512);
    }
};
} // namespace

TEST(Stereo, NeutralSettingsKeepLevelsAndImage)
{
    cv::StP p;
    p.mono = 20.0f;
    for (double hz : { 100.0, 1000.0, 8000.0 })
    {
        Prepared st(p);
        const auto out = runTone(st, hz, 0.5f, 0.2f);
        EXPECT_NEAR(peakOfTail(out.l), 0.5f, 0.005f) << hz;
        EXPECT_NEAR(peakOfTail(out.r), 0.2f, 0.005f) << hz;
    }
    Prepared st(p);
    runTone(st, 300.0, 0.9f, -0.9f);
    EXPECT_FLOAT_EQ(st.meter.load(), 0.0f);
}

TEST(Stereo, ZeroWidthIsMonoEverywhere)
{
    cv::StP p;
    p.wl = p.wm = p.wh = 0.0f;
    for (double hz : { 50.0, 500.0, 5000.0 })
    {
        Prepared st(p);
        const auto out = runTone(st, hz, 0.5f, -0.1f);
        for (size_t i = 0; i < out.l.size(); i += 101)
            ASSERT_NEAR(out.l[i], out.r[i], 1e-6f) << hz;
    }
}

TEST(Stereo, DoubleWidthDoublesTheSideInItsBand)
{
    cv::StP p;
    p.wm = 200.0f;
    Prepared st(p);
    const auto out = runTone(st, 1000.0, 0.25f, -0.25f); // pure side
    EXPECT_NEAR(peakOfTail(out.l), 0.5f, 0.01f);
    Prepared low(p);
    const auto lowOut = runTone(low, 180.0, 0.25f, -0.25f); // low band, above the mono frequency
    EXPECT_LT(peakOfTail(lowOut.l), 0.3f);
}

TEST(Stereo, SideBelowTheMonoFrequencyIsRemoved)
{
    cv::StP p;
    p.mono = 200.0f;
    Prepared st(p);
    const auto out = runTone(st, 40.0, 0.5f, -0.5f);
    EXPECT_LT(peakOfTail(out.l), 0.01f);
}

TEST(Stereo, BalanceLowersOneSideOnly)
{
    struct Case { float bal, gainL, gainR; };
    for (const auto& c : { Case { 100.0f, 0.0f, 1.0f }, Case { -50.0f, 1.0f, 0.5f } })
    {
        cv::StP p;
        p.mono = 20.0f;
        p.bal = c.bal;
        Prepared st(p);
        const auto out = runTone(st, 1000.0, 0.5f, 0.5f);
        EXPECT_NEAR(peakOfTail(out.l), 0.5f * c.gainL, 0.005f) << c.bal;
        EXPECT_NEAR(peakOfTail(out.r), 0.5f * c.gainR, 0.005f) << c.bal;
    }
}

TEST(Stereo, LowerEdgeStaysBelowTheUpper)
{
    // x1 = x2 = 1000: the low band edge works at 600 Hz, so 1 kHz side is in the mid band.
    cv::StP p;
    p.x1 = 1000.0f;
    p.x2 = 1000.0f;
    p.wl = 0.0f;
    p.wm = 100.0f;
    p.wh = 0.0f;
    Prepared st(p);
    const auto mid = runTone(st, 775.0, 0.25f, -0.25f); // geometric centre of 600..1000
    EXPECT_GT(peakOfTail(mid.l), 0.1f);
    Prepared st2(p);
    const auto low = runTone(st2, 200.0, 0.25f, -0.25f);
    EXPECT_LT(peakOfTail(low.l), 0.05f);
}
