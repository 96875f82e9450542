// LISTEN end to end through the processor, then the same audio played again
// through the applied plan: what the solver promised is what comes out.

#include "dsp/Meters.h"
#include "plugin/PluginProcessor.h"
#include "tests/Music.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

struct Played
{
    std::vector<float> left, right;
};

// Plays left/right (then `tail` zeros) through processBlock in host blocks,
// ticking the processor's timer about every 64 ms as the message thread would.
Played play(CorvaneProcessor& p, const std::vector<float>& left, const std::vector<float>& right, int tail = 0)
{
    const int n = (int) left.size();
    Played out;
    out.left.reserve((size_t) (n + tail));
    out.right.reserve((size_t) (n + tail));
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    for (int start = 0, blocks = 0; start < n + tail; start += kBlock, ++blocks)
    {
        const int count = std::min(kBlock, n + tail - start);
        buffer.setSize(2, count, false, false, true);
        for (int i = 0; i < count; ++i)
        {
            const int at = start + i;
            buffer.setSample(0, i, at < n ? left[(size_t) at] : 0.0f);
            buffer.setSample(1, i, at < n ? right[(size_t) at] : 0.0f);
        }
        p.processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + count);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + count);
        if (blocks % 6 == 5)
            p.timerCallback();
    }
    return out;
}

// Ticks the timer until the LISTEN state is back at Idle.
bool waitForIdle(CorvaneProcessor& p, double timeoutSeconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        p.timerCallback();
        if (p.listenState.load() == CorvaneProcessor::Idle && ! p.workerBusy.load() && ! p.planReady.load())
            return true;
        juce::Thread::sleep(5);
    }
    return false;
}

// The figure after ": about " in the glue note, or NaN without one.
double noteReduction(const std::vector<cv::Note>& notes)
{
    for (const auto& n : notes)
        if (n.mod == cv::kBusComp && n.text.startsWith("Glue: "))
            return n.text.fromLastOccurrenceOf(": about ", false, false).getDoubleValue();
    return NAN;
}

struct Outcome
{
    cv::Plan plan;
    std::vector<cv::Note> notes;
    double truePeak = 0.0, integrated = 0.0, samplePeak = 0.0;
    double busReduction = 0.0; // the live bus compressor's mean reduction over the replay, dB
    double clipperSamples = 0.0;
};

// LISTEN to 20 s of the groove in a mode and a style, then the groove again through the applied plan.
Outcome listenAndReplay(int mode, int genre, int style)
{
    const auto music = cv::test::music(21.0, kRate, 7);
    CorvaneProcessor p;
    p.prepareToPlay(kRate, kBlock);
    p.apvts.getRawParameterValue("mode")->store((float) mode);
    {
        std::lock_guard<std::recursive_mutex> lock(p.listenLock);
        p.settings.mode = mode;
        p.settings.genre = genre;
        p.settings.style = style;
    }

    // LISTEN: the key pressed, the music played until the recording is full.
    p.captured.store(0);
    p.captureFull.store(false);
    p.listenState.store(CorvaneProcessor::Capturing);
    play(p, music.left, music.right);
    Outcome outcome;
    if (! waitForIdle(p, 60.0))
        return outcome;
    {
        std::lock_guard<std::recursive_mutex> lock(p.listenLock);
        outcome.plan = p.result;
        outcome.notes = p.notes;
    }

    // The modules fade in over silence, then the same 20 s play again.
    play(p, std::vector<float>((size_t) (3.0 * kRate)), std::vector<float>((size_t) (3.0 * kRate)));
    const double grSum = p.chain().busComp.grSum;
    const auto grCount = p.chain().busComp.grCount;
    const std::vector<float> left(music.left.begin(), music.left.begin() + (std::ptrdiff_t) (20.0 * kRate));
    const std::vector<float> right(music.right.begin(), music.right.begin() + (std::ptrdiff_t) (20.0 * kRate));
    const int latency = p.getLatencySamples();
    const auto out = play(p, left, right, latency);
    if (p.chain().busComp.grCount > grCount)
        outcome.busReduction = (p.chain().busComp.grSum - grSum) / (double) (p.chain().busComp.grCount - grCount);
    outcome.clipperSamples = p.chain().clipper.sampleTotal;

    // Measured over the whole replay, its start included.
    const float* l = out.left.data() + latency;
    const float* r = out.right.data() + latency;
    const int n = (int) left.size();
    cv::dsp::Loudness loudness;
    loudness.prepare(kRate);
    loudness.process(l, r, n);
    cv::dsp::TruePeak truePeak;
    truePeak.process(l, r, n);
    outcome.integrated = loudness.integrated();
    outcome.truePeak = 20.0 * std::log10(std::max((double) truePeak.hold.load(), 1e-12));
    for (int i = 0; i < n; ++i)
        outcome.samplePeak = std::max(outcome.samplePeak, (double) std::max(std::abs(l[i]), std::abs(r[i])));
    return outcome;
}

void expectPromiseKept(const Outcome& o, double target)
{
    ASSERT_TRUE(o.plan.solved);
    EXPECT_TRUE(o.plan.usedCapture);
    EXPECT_NEAR(o.plan.expectedTruePeak, target, 0.051);
    EXPECT_NEAR(o.truePeak, target, 0.5);
    EXPECT_NEAR(o.integrated, o.plan.expectedLufs, 1.0);
    ASSERT_TRUE(o.plan.params.on[cv::kBusComp]);
    const double noted = noteReduction(o.notes);
    ASSERT_TRUE(std::isfinite(noted));
    EXPECT_NEAR(o.busReduction * o.plan.params.bc.mix / 100.0, noted, 0.5);
}

TEST(ListenReplay, HandOffPeaksLandAtMinusSixWithoutClipping)
{
    const auto o = listenAndReplay(cv::HandOff, cv::kHouse, cv::kWarm);
    expectPromiseKept(o, -6.0);
    EXPECT_FALSE(o.plan.params.on[cv::kClipper]);
    EXPECT_EQ(o.clipperSamples, 0.0); // the clipper never ran
    EXPECT_LT(o.samplePeak, std::pow(10.0, -5.5 / 20.0));
}

TEST(ListenReplay, SelfMasterPeaksLandAtMinusThree)
{
    const auto o = listenAndReplay(cv::SelfMaster, cv::kBreaksElectro, cv::kPunchy);
    expectPromiseKept(o, -3.0);
    EXPECT_TRUE(o.plan.params.on[cv::kClipper]);
    EXPECT_EQ(o.plan.params.bc.mix, 70.0f);
}

} // namespace
