#pragma once
// Music-like test audio and a LISTEN played through a processor with its message thread.
#include "plugin/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace cv::testing
{
// Music-like stereo test audio: a decaying kick every 500 ms, a bass line, a chord and noise.
inline void fillMusic(juce::AudioBuffer<float>& b, long start, double rate, juce::Random& random)
{
    const double pi = juce::MathConstants<double>::pi;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const double t = (double) (start + i) / rate;
        const double beat = std::fmod(t, 0.5);
        const double kick = std::exp(-beat * 18.0) * std::sin(2.0 * pi * (50.0 + 60.0 * std::exp(-beat * 30.0)) * beat);
        const double bass = 0.25 * std::sin(2.0 * pi * 55.0 * t);
        const double chord = 0.08 * (std::sin(2.0 * pi * 440.0 * t) + std::sin(2.0 * pi * 554.4 * t)
                                     + std::sin(2.0 * pi * 659.3 * t));
        const double noise = 0.03 * (random.nextDouble() * 2.0 - 1.0);
        const double side = 0.02 * (random.nextDouble() * 2.0 - 1.0);
        b.setSample(0, i, (float) (0.5 * kick + bass + chord + noise + side));
        b.setSample(1, i, (float) (0.5 * kick + bass + chord + noise - side));
    }
}

// Starts a capture the way the LISTEN key does: counters cleared, then the state set.
inline void startRecording(CorvaneProcessor& p, bool reference = false)
{
    p.captureIsReference.store(reference);
    p.captured.store(0);
    p.captureFull.store(false);
    p.listenState.store(CorvaneProcessor::Capturing);
}

// Feeds seconds of music through processBlock on an audio thread while this
// thread plays the message thread, until the LISTEN state is Idle again. With
// pressAgain the recording is ended after the music, as the key pressed again would.
inline bool listenToMusic(CorvaneProcessor& p, double seconds, bool pressAgain = false, double timeoutSeconds = 60.0,
                          const std::function<void()>& onTick = {})
{
    std::atomic<bool> audioDone { false };
    std::thread audio([&] {
        juce::AudioBuffer<float> b(2, 512);
        juce::MidiBuffer midi;
        juce::Random random(5);
        const long total = (long) (seconds * 48000.0);
        for (long done = 0; done < total; done += 512)
        {
            fillMusic(b, done, 48000.0, random);
            p.processBlock(b, midi);
        }
        audioDone = true;
    });
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
    bool idle = false;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (audioDone && pressAgain)
            p.captureFull.store(true);
        p.timerCallback();
        if (onTick)
            onTick();
        if (audioDone && p.listenState.load() == CorvaneProcessor::Idle)
        {
            idle = true;
            break;
        }
        juce::Thread::sleep(5);
    }
    audio.join();
    return idle;
}
} // namespace cv::testing
