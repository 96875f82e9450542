#pragma once

#include "dsp/DelayLine.h"
#include "dsp/Filters.h"
#include "dsp/Finite.h"
#include "dsp/Meters.h"
#include "dsp/Tap.h"
#include "listen/Analysis.h"
#include "listen/Note.h"
#include "listen/Plan.h"
#include "params/AllP.h"
#include "params/Params.h"
#include "plugin/Chain.h"
#include "plugin/Transition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

// Threads and what guards each shared field:
// - audio thread: processBlock and everything under it, never locking. It shares
//   only atomics with the others: the parameter values, the monitoring switches,
//   requestedOrder, listenState, captured, captureCapacity, captureFull, the meters,
//   the taps' counts, matchDb, snapMatchDb, activeSnap, hostBpm, sampleRate,
//   sampleCount, correlation, playing and the settings batch's counters. The
//   capture buffers are handed over through captureFull (written before it is
//   set, read only after it is seen).
// - worker thread "Corvane listen": the analysis and solver passes. It holds
//   listenLock only while copying in and out.
// - message thread: the timer, the editor and every public operation; the host
//   may call getStateInformation and setStateInformation from another thread.
// listenLock (recursive) guards: pendingCapture, lastCapture, analysis, settings,
//   hasReference, fitSettings, basis, result, resultEpoch, headline, notes, snaps
//   and presetName. Every reader and writer takes it, the editor included, since
//   the worker and the host's state calls may run off the message thread. It is
//   held only for copies, never while solving or writing parameters to the host.
// Atomics: hasAnalysis, hasCapture, fitArmed, the worker's request and busy flags,
//   planEpoch and notesVersion. workerMutex guards only the wake-up of workerCv.
// Message thread only: fitOrder, meterResetAt, snapStartSample, lastTickSample.
// Audio thread only: live, takenBatch, takenOrder, orderSeen, waitingBatch, started, resetBefore,
//   processed, bypassed, the chains' running state (the other threads read only the
//   published atomics of the modules of chain()), changes, crossover, bypass, the
//   compare, the monitoring filters and the limiter. restartRequested is an atomic
//   set by reset() on whatever thread the host calls it, taken by the audio thread.
class CorvaneProcessor : public juce::AudioProcessor,
                         public juce::Timer,
                         public juce::Thread
{
public:
    // The loud preview's look-ahead limiter.
    struct Limiter
    {
        std::vector<float> delayL, delayR; // look-ahead rings
        std::vector<float> gains;          // ring of required gains
        int lookahead = 96;
        int pos = 0;
        double gain = 1.0;
        double attack = 0.0;
        double release = 0.0;

        bool running = false; // ran in the previous chunk

        void prepare(double sampleRate);
        // Empties the look-ahead rings so a start from idle plays no stale audio.
        void clear() noexcept;
        // One stereo sample in place: delayed by lookahead + 1, never past -1 dBFS.
        void step(float& left, float& right, double inputGain) noexcept;
    };

    // The named settings a fit starts from (a recalled snapshot, a loaded preset or restored state).
    struct Basis
    {
        bool valid = false;
        cv::AllP params;
        std::array<int, cv::kNumModules> order = cv::kDefaultOrder;
        bool amKnown = false;
        float amBc = 0.0f;
        float amMb[3] {};
        float amClip = 0.0f;
        juce::String name;
        std::uint64_t hash = 0;
    };

    // One snapshot slot, A to D.
    struct SnapSlot
    {
        bool used = false;
        juce::ValueTree tree;
        juce::String label;
        float level = 0.0f;     // output minus input short-term loudness while it played, dB
        bool levelKnown = false;
    };

    // One binding of a plain member to its host parameter's raw value.
    struct Field
    {
        std::atomic<float>* src = nullptr;
        float* f = nullptr;
        int* i = nullptr;
        bool* b = nullptr;
    };

    enum ListenState : int { Idle = 0, Capturing = 1, Analysing = 2, Building = 3 };

    // Chain order packed into one word: position p in bits 4p..4p+3, bit 63 set.
    static std::uint64_t packOrder(const std::array<int, cv::kNumModules>& order);
    // Unpacks a word; false unless it holds nine distinct module indices.
    static bool unpackOrder(std::uint64_t word, std::array<int, cv::kNumModules>& order);
    static bool isPermutation(const std::array<int, cv::kNumModules>& order);

    CorvaneProcessor();
    ~CorvaneProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override { return "Corvane"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // Bypassed: the input delayed by the latency, crossfaded in and out over 20 ms; the chain runs on,
    // unheard, so it is warm when the bypass ends.
    void processBlockBypassed(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    // The audio path starts afresh at the next block, as after prepareToPlay (the settings stay).
    void reset() override;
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

    // Requests a chain order (position to module index); anything but a permutation of 0..8 is refused.
    void setOrder(const std::array<int, cv::kNumModules>& newOrder);

    // LISTEN and fitting, on the message thread.
    void requestSolve();
    void applyPlan(const cv::Plan& plan);
    void armFit();
    void setRecipe(int index, bool on);
    void fitToLastListen();
    juce::String basisName() const;
    // The module amounts (bus comp, multiband bands, clipper) measured now.
    void measureAmounts(cv::SolveSettings& into) const;

    // The 66 ms timer tick (public so a test can play the message thread).
    void timerCallback() override;

    // Snapshots: the whole chain as a "SNAP" tree, stored in four slots.
    juce::ValueTree makeSnapTree() const;
    void applySnapTree(const juce::ValueTree& tree, const juce::String& name);
    void storeSnap(int slot);
    void recallSnap(int slot);
    void clearSnap(int slot);
    // Clears both loudness meters' histograms and both true-peak holds.
    void resetMeters();

    // Preset files: one "CORVANE_PRESET" XML file per preset, holding a "SNAP" tree.
    static juce::File presetFolder();
    // The file of the preset name in the folder, or an invalid File when name is empty,
    // "." or "..", or holds a path separator.
    static juce::File presetFile(const juce::String& name);
    // The presets in the folder, in natural order: the names of the regular files ending in
    // ".corvane" (links only when they resolve inside the folder), each a valid UTF-8 plain
    // name. Deletes the save's temporaries left there for more than an hour. Any thread.
    static juce::StringArray listPresets();
    // Applies the preset file name + ".corvane" as the basis "preset 'name'"; a name that
    // is not a plain file name, or a file that is not a readable preset, changes nothing.
    bool loadPreset(const juce::String& name);
    static constexpr size_t kMaxPresetBytes = 4 << 20;

    // True when long work on the worker thread should stop at once (the
    // processor is being destroyed).
    bool workerShouldStop() const { return threadShouldExit(); }

    juce::AudioProcessorValueTreeState apvts;

    // The chain that plays; its modules' published values are what the panel shows.
    cv::Chain& chain() { return chains[(size_t) playing.load(std::memory_order_acquire)]; }
    const cv::Chain& chain() const { return chains[(size_t) playing.load(std::memory_order_acquire)]; }
    // The chain order in force (position to module index).
    const std::array<int, cv::kNumModules>& order() const { return chain().order; }

    // Writers of many parameters at once (a recall, a preset, a plan or fit, a restored state) hold a
    // scope of it around their writes, so the audio path takes them in one chunk and crosses over once.
    cv::SettingsBatch batch;

    std::atomic<bool> resonanceDelta { false };
    cv::dsp::Loudness inLoudness, outLoudness;
    cv::dsp::TruePeak inPeak, outPeak;
    std::atomic<float> correlation { 1.0f };
    double corrAlpha = 0.0, avgLR = 0.0, avgLL = 0.0, avgRR = 0.0;
    cv::dsp::Tap inTap, outTap;
    std::atomic<float> matchDb { 0.0f };
    std::atomic<bool> compareOn { false }, monoOn { false }, sideOn { false }, smallOn { false }, loudOn { false };
    std::atomic<int> soloBand { 0 };
    std::atomic<float> snapMatchDb { 0.0f };

    std::array<SnapSlot, 4> snaps;
    std::atomic<int> activeSnap { -1 };
    std::uint64_t snapStartSample = 0;
    std::uint64_t lastTickSample = 0;
    std::atomic<std::uint64_t> sampleCount { 0 };
    Basis basis;
    std::atomic<bool> fitArmed { false };
    cv::SolveSettings fitSettings;
    std::array<int, cv::kNumModules> fitOrder {};
    juce::String presetName; // file name of the preset last loaded or saved; message thread

    // Two chains: chains[playing] plays, the other warms up and fades in after a jump of settings.
    std::array<cv::Chain, 2> chains;
    std::atomic<int> playing { 0 };

    std::vector<Field> fields;
    cv::AllP live;
    std::atomic<float>* onRaw[cv::kNumModules] {};
    std::atomic<float>* modeRaw = nullptr;

    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<double> hostBpm { 120.0 };
    int blockSize = 512;
    juce::AudioBuffer<float> scratch;
    int totalLatency = 0;
    std::atomic<std::uint64_t> requestedOrder { 0x8000000876543210ull };
    std::uint32_t takenBatch = 0;   // the batch generation the settings taken include
    std::uint64_t takenOrder = 0;   // requestedOrder as this chunk read it
    std::uint64_t orderSeen = 0;    // the order word last handed to the chains
    bool waitingBatch = false;      // settings waiting for the crossover came in a batch
    bool started = false;           // audio has run since prepareToPlay or reset
    bool resetBefore = false;       // the start of playback follows a reset, not prepareToPlay
    std::int64_t processed = 0;     // samples processed since prepareToPlay: the crossover's clock
    bool bypassed = false;          // the host's bypass, for the block being processed
    std::atomic<bool> restartRequested { false };
    cv::ChangeCheck changes;        // holds the raw values taken last
    cv::Crossover crossover;
    cv::BypassFade bypass;
    cv::dsp::Smoother matchGain, compareMix;
    cv::dsp::DelayLine compareDryL, compareDryR;
    int lastSolo = -1;
    cv::dsp::Svf soloHp, soloLp;
    cv::dsp::LrPath soloHpState[2], soloLpState[2];
    std::array<cv::dsp::Biquad, 3> speaker {};
    std::array<cv::dsp::BiquadState, 3> speakerState {};
    cv::dsp::Smoother loudGain, snapGain;
    Limiter limiter;

    std::atomic<int> listenState { Idle };
    std::atomic<bool> captureIsReference { false };
    std::vector<float> captureL, captureR;
    std::atomic<int> captured { 0 };
    std::atomic<int> captureCapacity { 0 };
    std::atomic<bool> captureFull { false };

    mutable std::recursive_mutex listenLock;
    cv::Capture lastCapture, pendingCapture;
    cv::Analysis analysis;
    std::atomic<bool> hasAnalysis { false }, hasCapture { false };
    cv::SolveSettings settings;
    bool hasReference = false;
    std::mutex workerMutex;
    std::condition_variable workerCv;
    std::atomic<bool> workerWake { false }, analyseRequested { false }, solveRequested { false },
        planReady { false }, workerBusy { false };

    juce::String headline { "Corvane" };
    std::vector<cv::Note> notes;
    std::atomic<int> notesVersion { 0 };
    cv::Plan result;
    // Bumped by every restore and snapshot or preset recall: a plan solved from
    // inputs copied before the bump is discarded, never applied over the restore.
    std::atomic<std::uint32_t> planEpoch { 0 };
    std::uint32_t resultEpoch = 0; // planEpoch when result was solved

    std::uint32_t meterResetAt = 0;

    static constexpr int kChunk = 512;

protected:
    // One chunk of at most kChunk samples, in place.
    virtual void processChunk(float* left, float* right, int n, bool offline);

private:
    // Takes this chunk's parameter values into live, unless a batch is being written.
    // Returns what the chain must do with them.
    enum class Take { Nothing, Changed, Batch };
    Take takeParameters();
    void storeLive(const float* values);
    void processBlockAs(juce::AudioBuffer<float>& buffer, bool bypassedBlock);
    // Sends the settings just taken where the crossover's rule says: to the chain heard next, into a
    // crossover, or waiting for the running crossover to end.
    void followSettings(Take take);
    // At the swap: the settings that waited for it, if any.
    void followWaiting();
    // A crossover from the playing chain to live and the requested order: how far the settings move, the
    // order, what the change reaches and restarts, and what the rule needs to know of it.
    struct CrossoverPlan
    {
        cv::SettingsMove move;
        std::array<int, cv::kNumModules> order {};
        cv::Reach reach;
        cv::Crossover::Offer offer; // batch and jump filled in by the caller
    };
    CrossoverPlan planCrossover() const;
    // Starts the other chain from a copy of the playing one, on live and the plan's order, with the
    // modules the plan restarts started afresh.
    void startCrossover(const CrossoverPlan& plan);
    std::array<int, cv::kNumModules> requestedOrderOr(const std::array<int, cv::kNumModules>& fallback) const;
    // A new order word (not from a batch) to the chains that may dip for it.
    void handOrder();
    // Both chains over a chunk while a crossover runs, split where the roles swap.
    void runChains(float* left, float* right, int n, bool offline);
    cv::Chain& playingChain() { return chains[(size_t) playing.load(std::memory_order_relaxed)]; }
    const cv::Chain& playingChain() const { return chains[(size_t) playing.load(std::memory_order_relaxed)]; }
    cv::Chain& otherChain() { return chains[(size_t) (1 - playing.load(std::memory_order_relaxed))]; }
    // One chain's part of a chunk: gains, the modules in order and, for the playing chain, the LISTEN
    // recording and the order fade.
    void runChain(cv::Chain& c, float* left, float* right, int n, bool offline, bool heard);
    void recordForListen(const float* left, const float* right, int n);
    void measureCorrelation(const float* left, const float* right, int n);
    void updateMatchLevel();
    void playCompare(float* left, float* right, int n, bool offline);
    void runMonitoring(float* left, float* right, int n);
    void soloBandFilter(float* left, float* right, int n);
    void sideMonoSpeaker(float* left, float* right, int n);
    bool loudPreviewRuns() const;
    void loudPreview(float* left, float* right, int n);
    void snapshotMatch(float* left, float* right, int n);


    void run() override;
    void bindFields();
    void wakeWorker();
    void handOverRecording();
    // The worker's passes; epoch is planEpoch as it was before the request was taken.
    void analysisPass(std::uint32_t epoch);
    void solvePass(std::uint32_t epoch);
    void measureModuleAmounts(cv::SolveSettings& into) const;
    void matchSnapshotLoudness();
    void restoreState(const void* data, int sizeInBytes);
    // Drops a plan not yet applied and makes a solve in flight discard its result.
    void discardPendingPlans();
    // listenState from one state to another only if it is still in the first.
    bool advanceListenState(int from, int to);
    void restoreSnapSlot(const juce::ValueTree& child);
    void restoreBasis(const juce::ValueTree& child);
    juce::String orderText() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneProcessor)
};
