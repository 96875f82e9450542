/*
 * Tests the monitoring stage of the processor: band solo, mono, side and small-speaker voicing,
 * the loud preview gain with its -1 dBFS ceiling, the snapshot match gain, and the offline bypass
 * of all of these. Each test builds a fresh Rig, stores the processor's atomic controls directly,
 * then runs a tone or a constant signal and checks the peak near the end of the output. Constant
 * inputs are run past getLatencySamples() so the value read has crossed the chain's delay.
 */
#include "tests/ProcessorRig.h"

#include <gtest/gtest.h>

using namespace cv::testing;

namespace
{
// Gain in dB of a tone through the monitoring path, measured on the last 100 ms.
float toneGainDb(Rig& rig, double hz, float amplitude = 0.1f)
{
    // One second of tone at the same amplitude on both channels; only the left output is measured.
    const auto out = rig.tone(hz, amplitude, amplitude, (int) rig.rate).first;
    // Dividing by the amplitude turns the peak into a gain, so a tail peak of 0.05 for 0.1 reads
    // -6.02 dB. The -200 floor makes silence read -200 dB instead of minus infinity.
    return juce::Decibels::gainToDecibels(tailPeak(out, (size_t) (rig.rate / 10)) / amplitude, -200.0f);
}
} // namespace

TEST(Monitoring, BandSoloEdgesAt44k)
{
    struct Case { int band; double hz; bool passes; };
    const Case cases[] = {
        { cv::SoloSub, 30.0, true },     { cv::SoloSub, 300.0, false },  { cv::SoloSub, 10.0, true },
        { cv::SoloLow, 120.0, true },    { cv::SoloLow, 20.0, false },   { cv::SoloLow, 1000.0, false },
        { cv::SoloMid, 700.0, true },    { cv::SoloMid, 6000.0, false },
        { cv::SoloHigh, 3500.0, true },  { cv::SoloHigh, 500.0, false },
        { cv::SoloAir, 10000.0, true },  { cv::SoloAir, 19500.0, true }, { cv::SoloAir, 1000.0, false },
    };
    for (const auto& c : cases)
    {
        // A new rig for each case, so filter state from the previous band cannot leak into the
        // next reading.
        Rig rig({}, 44100.0);
        rig.p.soloBand.store(c.band);
        const float db = toneGainDb(rig, c.hz);
        // Passing needs more than -2.5 dB and rejecting less than -20 dB, so a tone that falls
        // between the two fails either way.
        if (c.passes)
            EXPECT_GT(db, -2.5f) << "band " << c.band << " at " << c.hz;
        else
            EXPECT_LT(db, -20.0f) << "band " << c.band << " at " << c.hz;
    }
}

TEST(Monitoring, ChangingTheSoloBandClearsItsFilters)
{
    Rig rig;
    rig.p.soloBand.store(cv::SoloLow);
    rig.run(4800, 0.5f);
    // Non-zero state shows the low band's filters really ran before the change.
    EXPECT_NE(rig.p.soloHpState[0].first.s2, 0.0);
    rig.p.soloBand.store(cv::SoloOff); // a change to Off clears too
    const auto off = rig.run(512, 0.25f);
    EXPECT_FLOAT_EQ(off.back(), 0.25f);
    for (const auto& s : { rig.p.soloHpState[0], rig.p.soloHpState[1], rig.p.soloLpState[0], rig.p.soloLpState[1] })
    {
        EXPECT_EQ(s.first.s1, 0.0);
        EXPECT_EQ(s.second.s2, 0.0);
    }
}

TEST(Monitoring, SideMonoAndSmallSpeaker)
{
    {
        Rig rig;
        rig.p.monoOn.store(true);
        // Mono sums an antiphase pair, so both outputs cancel to silence.
        const auto [l, r] = rig.tone(1000.0, 0.5f, -0.5f, 4800);
        EXPECT_FLOAT_EQ(tailPeak(l, 4800), 0.0f);
        EXPECT_FLOAT_EQ(tailPeak(r, 4800), 0.0f);
    }
    {
        Rig rig;
        rig.p.sideOn.store(true);
        // Side of an in-phase pair is zero; the antiphase pair of 0.5 below gives a side of 0.5.
        const auto [l, r] = rig.tone(1000.0, 0.5f, 0.5f, 4800);
        EXPECT_FLOAT_EQ(tailPeak(l, 4800), 0.0f);
        const auto [sl, sr] = rig.tone(1000.0, 0.5f, -0.5f, 4800);
        EXPECT_NEAR(tailPeak(sl, 2400), 0.5f, 1e-3f);
        EXPECT_EQ(sl, sr);
    }
    {
        // Side through the speaker voicing: band-limited, the same on both channels.
        Rig rig;
        rig.p.sideOn.store(true);
        rig.p.smallOn.store(true);
        const auto [l, r] = rig.tone(60.0, 0.5f, -0.5f, 48000);
        // Under the speaker voicing 60 Hz drops below 20% of its input, while 1200 Hz comes out
        // above it.
        EXPECT_LT(tailPeak(l, 4800), 0.5f * 0.2f);
        EXPECT_EQ(l, r);
        const auto [ml, mr] = rig.tone(1200.0, 0.5f, -0.5f, 48000);
        EXPECT_GT(tailPeak(ml, 4800), 0.5f);
    }
}

TEST(Monitoring, LoudPreviewRaisesTowardMinus9Lufs)
{
    struct Case { float shortTerm, gainDb; };
    // The expected gain is -9 minus the short-term reading within 0 to 18 dB (-15 gives 6). -5 is
    // held at 0, -40 at 18, and the silence reading -100 expects 11.
    for (const auto& c : { Case { -15.0f, 6.0f }, Case { -5.0f, 0.0f }, Case { -40.0f, 18.0f }, Case { -100.0f, 11.0f } })
    {
        Rig rig;
        rig.p.loudOn.store(true);
        rig.p.outLoudness.shortTerm.store(c.shortTerm);
        rig.run(64, 0.0f);
        // The meter measures the silence again at the next block; the target was taken from the stored value.
        EXPECT_NEAR(juce::Decibels::gainToDecibels(rig.p.loudGain.target), c.gainDb, 1e-4) << c.shortTerm;
    }
}

TEST(Monitoring, LoudPreviewNeverPassesMinus1dBFS)
{
    Rig rig;
    rig.p.loudOn.store(true);
    const auto [l, r] = rig.tone(500.0, 0.95f, -0.99f, 96000);
    // 0.8912509 is -1 dBFS as a linear gain.
    EXPECT_LE(tailPeak(l, l.size()), 0.8912509f);
    EXPECT_LE(tailPeak(r, r.size()), 0.8912509f);
    // The limited signal still reaches near the ceiling rather than being muted.
    EXPECT_GT(tailPeak(l, 4800), 0.8f);

    // Off again: unity at once, and the untouched path after the limiter has run out its chunk.
    rig.p.loudOn.store(false);
    rig.run(512, 0.0f);
    const auto [ql, qr] = rig.tone(500.0, 0.1f, 0.1f, 4800);
    EXPECT_NEAR(tailPeak(ql, 2400), 0.1f, 1e-4f);
}

TEST(Monitoring, SnapshotMatchGain)
{
    Rig rig;
    const auto untouched = rig.run(rig.p.getLatencySamples() + 512, 0.3f);
    EXPECT_FLOAT_EQ(untouched.back(), 0.3f);
    rig.p.snapMatchDb.store(-6.0f);
    const auto out = rig.run(96000, 0.3f);
    // -6 dB scales 0.3 to about 0.1504.
    EXPECT_NEAR(out.back(), 0.3f * std::pow(10.0f, -6.0f / 20.0f), 1e-4f);
}

TEST(Monitoring, NothingIsAppliedOffline)
{
    Rig rig;
    // Every monitoring control is switched on below, yet the offline output must equal the input.
    rig.p.setNonRealtime(true);
    rig.p.sideOn.store(true);
    rig.p.loudOn.store(true);
    rig.p.soloBand.store(cv::SoloAir);
    rig.p.snapMatchDb.store(-12.0f);
    const auto out = rig.run(rig.p.getLatencySamples() + 4800, 0.4f);
    EXPECT_FLOAT_EQ(out.back(), 0.4f);
}

TEST(Monitoring, CeilingHoldsWithASnapshotMatchGainOf18dB)
{
    Rig rig;
    rig.p.snapMatchDb.store(18.0f);
    rig.p.loudOn.store(true);
    const auto [l, r] = rig.tone(300.0, 0.5f, 0.5f, 96000);
    EXPECT_LE(tailPeak(l, l.size()), 0.8912509f);
    EXPECT_LE(tailPeak(r, r.size()), 0.8912509f);
    // LOUD off: the match gain alone, after everything else, as before.
    rig.p.loudOn.store(false);
    rig.p.snapMatchDb.store(6.0f);
    const auto [ql, qr] = rig.tone(300.0, 0.1f, 0.1f, 96000);
    EXPECT_NEAR(tailPeak(ql, 4800), 0.1f * std::pow(10.0f, 6.0f / 20.0f), 2e-3f);
}

TEST(Monitoring, LoudPreviewStartsWithoutStaleAudio)
{
    Rig rig;
    rig.p.loudOn.store(true);
    rig.run(4800, 0.5f);
    rig.p.loudOn.store(false);
    rig.run(4800, 0.5f); // the limiter runs out one chunk (its rings fill with signal), then idles
    rig.run(rig.p.getLatencySamples() + 1024, 0.0f); // the chain's delay lines empty too
    rig.p.loudOn.store(true);
    const auto out = rig.run(512, 0.0f);
    // Every sample must be zero: no audio stored before LOUD was switched off may come out when it
    // returns.
    for (float v : out)
        ASSERT_FLOAT_EQ(v, 0.0f);
}
