#pragma once

#include "listen/Note.h"
#include "plugin/AllP.h"
#include "plugin/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

class CorvaneProcessor : public juce::AudioProcessor,
                         public juce::Timer,
                         public juce::Thread
{
public:
    // An integer delay line; a delay of 0 passes its input straight through.
    struct Delay
    {
        std::vector<float> buf { 0.0f };
        int size = 1;
        int pos = 0;
        int delay = 0;

        void prepare(int samples);
        float step(float x) noexcept
        {
            if (delay == 0)
                return x;
            buf[(size_t) pos] = x;
            int read = pos - delay;
            if (read < 0)
                read += size;
            const float y = buf[(size_t) read];
            if (++pos == size)
                pos = 0;
            return y;
        }
    };

    // A one-pole smoothed value.
    struct Smoother
    {
        double cur = 0.0, target = 0.0, coef = 0.0;

        void setTime(double sampleRate, double seconds) { coef = std::exp(-1.0 / (sampleRate * seconds)); }
        void snapTo(double v) { cur = target = v; }
        double step() noexcept { return cur = target + (cur - target) * coef; }
    };

    // One binding of a plain member to its host parameter's raw value.
    struct Field
    {
        std::atomic<float>* src = nullptr;
        float* f = nullptr;
        int* i = nullptr;
        bool* b = nullptr;
    };

    CorvaneProcessor();
    ~CorvaneProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override { return "Corvane"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Corvane"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Plain parameter set <-> host parameters.
    void readParams(cv::AllP& out) const;
    void writeParams(const cv::AllP& p);

    // True when long work on the worker thread should stop at once (the
    // processor is being destroyed).
    bool workerShouldStop() const { return threadShouldExit(); }

    juce::AudioProcessorValueTreeState apvts;

    std::atomic<std::uint64_t> sampleCount { 0 };

    std::vector<Field> fields;
    cv::AllP live;
    std::atomic<float>* onRaw[cv::kNumModules] {};
    std::atomic<float>* modeRaw = nullptr;

    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<double> hostBpm { 120.0 };
    int blockSize = 512;
    juce::AudioBuffer<float> scratch;

    std::recursive_mutex listenLock;
    std::mutex workerMutex;
    std::condition_variable workerCv;
    std::atomic<bool> workerWake { false }, analyseRequested { false }, solveRequested { false },
        planReady { false }, workerBusy { false };

    juce::String headline { "Corvane" };
    std::vector<cv::Note> notes;
    std::atomic<int> notesVersion { 0 };

    static constexpr int kChunk = 512;

protected:
    // One chunk of at most kChunk samples, in place.
    virtual void processChunk(float* left, float* right, int n, bool offline);

private:
    void timerCallback() override;
    void run() override;
    void bindFields();
    void wakeWorker();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneProcessor)
};
