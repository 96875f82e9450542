// Jumps of settings (a state load, a preset, a snapshot recall, automation) play no burst: during and after
// the jump no block peaks more than 6 dB above the larger of the peaks the old and the new settings give,
// held still, for the same music.
#include "tests/Music.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Settings = std::function<void(CorvaneProcessor&)>;

void setNorm(CorvaneProcessor& p, const juce::String& id, float norm)
{
    p.apvts.getParameter(id)->setValueNotifyingHost(norm);
}

void setPlain(CorvaneProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

Settings everyParameterAt(float norm)
{
    return [norm](CorvaneProcessor& p) {
        for (const auto& row : cv::kSpecs)
            setNorm(p, row.id, norm);
    };
}

// Every parameter at its default, the given modules on, Self-master or Hand-off, the input gain in dB.
Settings chain(std::vector<int> on, bool selfMaster, float inputDb)
{
    return [on, selfMaster, inputDb](CorvaneProcessor& p) {
        for (const auto& row : cv::kSpecs)
        {
            auto* param = p.apvts.getParameter(row.id);
            param->setValueNotifyingHost(param->getDefaultValue());
        }
        for (int m : on)
            setNorm(p, juce::String(cv::kModCode[m]) + "_on", 1.0f);
        setNorm(p, "mode", selfMaster ? 1.0f : 0.0f);
        setPlain(p, "in", inputDb);
    };
}

const std::vector<int> kEvery { 0, 1, 2, 3, 4, 5, 6, 7, 8 };

struct Player
{
    CorvaneProcessor p;
    juce::AudioBuffer<float> block { 2, 512 };
    juce::MidiBuffer midi;
    const cv::test::Music& music;
    float amplitude;
    std::size_t pos = 0;

    Player(const cv::test::Music& m, float amp, const Settings& settings) : music(m), amplitude(amp)
    {
        settings(p);
        p.prepareToPlay(m.sampleRate, 512);
    }

    // Plays seconds of the music; the peak of every block.
    std::vector<float> play(double seconds)
    {
        std::vector<float> peaks;
        for (int done = 0, total = (int) (seconds * music.sampleRate); done < total; done += 512, pos += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample(ch, i, amplitude * (ch == 0 ? music.left : music.right)[(pos + (std::size_t) i) % music.left.size()]);
            p.processBlock(block, midi);
            peaks.push_back(std::max(block.getMagnitude(0, 0, 512), block.getMagnitude(1, 0, 512)));
        }
        return peaks;
    }
};

float largest(const std::vector<float>& x)
{
    float m = 0.0f;
    for (float v : x)
        m = std::isfinite(v) ? std::max(m, v) : INFINITY;
    return m;
}

struct Jump
{
    std::string name;
    Settings from, to;
    float amplitude; // of the music
};

// Plays the jump and both static settings over the same music; fails when a block after the jump peaks
// more than 6 dB over the larger static peak.
void expectNoBurst(const Jump& jump, double rate, const cv::test::Music& music)
{
    constexpr double kSettle = 0.4, kAfter = 0.4;
    Player jumping(music, jump.amplitude, jump.from), before(music, jump.amplitude, jump.from),
        after(music, jump.amplitude, jump.to);
    for (auto* player : { &jumping, &before, &after })
        player->play(kSettle);
    jump.to(jumping.p);
    const float bound = 2.0f * std::max(largest(before.play(kAfter)), largest(after.play(kAfter)));
    const float peak = largest(jumping.play(kAfter));
    EXPECT_LE(peak, bound) << jump.name << " at " << rate << " Hz: peak " << peak << " against static "
                           << bound / 2.0f;
}
} // namespace

TEST(Jumps, NoBurstBeyondTheStaticPeaks)
{
    std::vector<Jump> jumps = {
        { "all max to all min, near-silent input", everyParameterAt(1.0f), everyParameterAt(0.0f), 0.001f },
        { "all max to all min", everyParameterAt(1.0f), everyParameterAt(0.0f), 0.5f },
        { "all min to all max, near-silent input", everyParameterAt(0.0f), everyParameterAt(1.0f), 0.001f },
        { "input +24 dB to -24 dB", chain(kEvery, true, 24.0f), chain(kEvery, true, -24.0f), 0.5f },
        { "input -24 dB to +24 dB", chain(kEvery, true, -24.0f), chain(kEvery, true, 24.0f), 0.5f },
        { "Self-master at +24 dB to Hand-off at 0 dB", chain({ 0, 3, 8 }, true, 24.0f), chain({ 0, 3 }, false, 0.0f), 0.5f },
        { "Self-master to Hand-off", chain(kEvery, true, 12.0f), chain(kEvery, false, 12.0f), 0.5f },
    };
    for (int m = 0; m < cv::kNumModules; ++m)
    {
        const std::string name = cv::kModName[m];
        jumps.push_back({ name + " switching on", chain({}, true, 6.0f), chain({ m }, true, 6.0f), 0.5f });
        jumps.push_back({ name + " switching off", chain({ m }, true, 6.0f), chain({}, true, 6.0f), 0.5f });
    }
    for (double rate : { 44100.0, 192000.0 })
    {
        const auto music = cv::test::music(2.0, rate);
        for (const auto& jump : jumps)
            expectNoBurst(jump, rate, music);
    }
}
