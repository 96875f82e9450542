#pragma once
// A processor driven through processBlock, with stand-in modules where a test needs them.
#include "plugin/PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace cv::testing
{
constexpr double kRate = 48000.0;

// A stand-in module: output = gain x input delayed by its latency; counts its calls.
class StandIn : public cv::dsp::Module
{
public:
    StandIn(int latencySamples, float gainValue) : delaySamples(latencySamples), gain(gainValue) {}
    void prepare(double, int) override
    {
        delayL.prepare(delaySamples);
        delayR.prepare(delaySamples);
    }
    void reset() override
    {
        ++resets;
        delayL.clear();
        delayR.clear();
    }
    int latency() const override { return delaySamples; }
    void process(float* l, float* r, int n) override
    {
        ++calls;
        for (int i = 0; i < n; ++i)
        {
            l[i] = gain * (float) delayL.step(l[i]);
            r[i] = gain * (float) delayR.step(r[i]);
        }
    }
    // Takes over the delay lines; the call counters stay this stand-in's own.
    void copyStateFrom(const cv::dsp::Module& other) override
    {
        const auto& from = static_cast<const StandIn&>(other);
        delayL = from.delayL;
        delayR = from.delayR;
    }
    int calls = 0, resets = 0;

private:
    int delaySamples;
    float gain;
    cv::dsp::DelayLine delayL, delayR;
};

struct Rig
{
    CorvaneProcessor p;
    juce::MidiBuffer midi;
    double rate = kRate;
    long phase = 0;

    // Pass-through stand-ins take the place of every real module unless a test gives its own.
    std::vector<std::unique_ptr<StandIn>> neutral;

    explicit Rig(std::initializer_list<std::pair<int, cv::dsp::Module*>> standIns = {}, double sampleRate = kRate)
        : rate(sampleRate)
    {
        // Each chain gets its own stand-ins; a module a test gives goes into the chain that plays first.
        for (auto& chain : p.chains)
            for (int i = 0; i < cv::kNumModules; ++i)
            {
                neutral.push_back(std::make_unique<StandIn>(0, 1.0f));
                chain.modules[(size_t) i] = neutral.back().get();
            }
        for (auto [index, module] : standIns)
            p.chain().modules[(size_t) index] = module;
        p.prepareToPlay(rate, 512);
    }
    void set(const char* id, float value) { p.apvts.getRawParameterValue(id)->store(value); }

    // Runs n samples of a constant through the processor; returns the left output.
    std::vector<float> run(int n, float value, int block = 512)
    {
        std::vector<float> out;
        for (int done = 0; done < n; done += block)
        {
            const int len = std::min(block, n - done);
            juce::AudioBuffer<float> b(2, len);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(b.getWritePointer(ch), value, len);
            p.processBlock(b, midi);
            out.insert(out.end(), b.getReadPointer(0), b.getReadPointer(0) + len);
        }
        return out;
    }

    // Runs a sine of hz with the given left and right amplitudes for n samples; returns both outputs.
    std::pair<std::vector<float>, std::vector<float>> tone(double hz, float left, float right, int n)
    {
        std::pair<std::vector<float>, std::vector<float>> out;
        for (int done = 0; done < n; done += 512)
        {
            const int len = std::min(512, n - done);
            juce::AudioBuffer<float> b(2, len);
            for (int i = 0; i < len; ++i)
            {
                const auto s = (float) std::sin(2.0 * juce::MathConstants<double>::pi * hz * (double) (phase++) / rate);
                b.setSample(0, i, left * s);
                b.setSample(1, i, right * s);
            }
            p.processBlock(b, midi);
            out.first.insert(out.first.end(), b.getReadPointer(0), b.getReadPointer(0) + len);
            out.second.insert(out.second.end(), b.getReadPointer(1), b.getReadPointer(1) + len);
        }
        return out;
    }

    // Runs a 1 kHz sine of the given amplitude on both channels; returns the left output.
    std::vector<float> sine(int n, float amplitude) { return tone(1000.0, amplitude, amplitude, n).first; }
};

// Largest magnitude of the last count samples.
inline float tailPeak(const std::vector<float>& x, size_t count)
{
    float peak = 0.0f;
    for (size_t i = x.size() - std::min(count, x.size()); i < x.size(); ++i)
        peak = std::max(peak, std::abs(x[i]));
    return peak;
}

// Runs audio() on an audio thread while this thread plays the message thread (the
// processor's timer), until the LISTEN state is Idle again after the audio. With pressAgain
// the recording is ended after the audio, as the key pressed again would. False on timeout.
template <typename Audio>
bool runListen(CorvaneProcessor& p, Audio audio, bool pressAgain, double timeoutSeconds)
{
    std::atomic<bool> audioDone { false };
    std::thread audioThread([&] {
        audio();
        audioDone = true;
    });
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;
    bool idle = false;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (audioDone && pressAgain)
            p.captureFull.store(true);
        p.timerCallback();
        if (audioDone && p.listenState.load() == CorvaneProcessor::Idle)
        {
            idle = true;
            break;
        }
        juce::Thread::sleep(5);
    }
    audioThread.join();
    return idle;
}

} // namespace cv::testing
