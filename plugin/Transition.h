#pragma once
// Changes of settings the chain cannot make smoothly (a snapshot recall, a preset, a restored state, a plan
// or a fit, or a host moving several switches or large amounts in one block) cross over from the chain as
// it was to a second chain that took the new settings. The second chain starts as a copy of the playing
// one; the modules the change reaches start afresh. The old sound plays on unchanged while the second
// chain runs beside it, silent, until its latency lines hold only new audio and its restarted detectors
// have settled on the music; then a linear crossfade of 20 ms hands over and the chains swap roles. Both
// chains are fed the same input, so the equal-gain fade never rises above the louder of the two. Changes
// that keep coming are followed: the output reaches each one, or a later one, within about 300 ms.
//
// Threads:
// - SettingsBatch: `writers` and `generation` are atomics written by any thread that writes a batch of
//   parameters (message thread, or the host's thread for a restored state) and read by the audio thread.
// - ChangeCheck, Crossover and BypassFade: audio thread only.

#include "params/AllP.h"
#include "params/Params.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace cv
{

// Marks many parameter writes as one batch, so the audio thread takes all of them in one chunk however
// they fall against its chunk boundaries. Writers may overlap (a host restoring on its own thread while
// the message thread recalls a snapshot); the audio thread never waits for them.
class SettingsBatch
{
public:
    // Writer side, around the writes (see Scope).
    void begin() { writers.fetch_add(1); }
    void end()
    {
        generation.fetch_add(1);
        writers.fetch_sub(1);
    }

    struct Scope
    {
        explicit Scope(SettingsBatch& b) : batch(b) { batch.begin(); }
        ~Scope() { batch.end(); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        SettingsBatch& batch;
    };

    // Audio side: false while a batch is being written (take nothing this chunk); else the generation to
    // hand to stillWhole after the values were read.
    bool open(std::uint32_t& gen) const
    {
        if (writers.load() != 0)
            return false;
        gen = generation.load();
        return true;
    }
    // True when no batch started or ended while the values were read since open.
    bool stillWhole(std::uint32_t gen) const
    {
        std::atomic_thread_fence(std::memory_order_acquire);
        return writers.load() == 0 && generation.load() == gen;
    }

private:
    std::atomic<int> writers { 0 };
    std::atomic<std::uint32_t> generation { 0 };
};

// How far one parameter set lies from another.
struct SettingsMove
{
    // Too far at once for the gain smoothers and the module fades to carry without a burst: two or more
    // modules switching (the mode switches the clipper), one switching while the gains move by 6 dB or
    // more, the input gain stepping by 12 dB or more, or all values together by two full ranges or more.
    bool jump = false;
    // Any value differs.
    bool any = false;
    // The input gain stepped by 12 dB or more: the compressors would take seconds to recover from the
    // level they were working on.
    bool inputStep = false;
    // The input gain moved further than automation moves it from one block to the next: every module
    // sees a new level, so none keeps its state in a crossover.
    bool inputMoved = false;
    // The module switched, or (on in either set) its own values moved further than automation moves them
    // from one block to the next.
    std::array<bool, kNumModules> moduleMoved {};
    // Of those: switched on; its own values moved.
    std::array<bool, kNumModules> switchedOn {};
    std::array<bool, kNumModules> valuesMoved {};
};

// Tells, from one chunk's raw parameter values to the next, whether anything moved (one memcmp when
// nothing did), and measures how far one parameter set lies from another.
class ChangeCheck
{
public:
    ChangeCheck();

    // The values taken last (row order of kSpecs).
    void reset(const float* raw);
    // True when a value differs from the last taken ones.
    bool changed(const float* raw) const;
    // From `from` to `to`; only the rows that differ are measured.
    SettingsMove measure(const AllP& from, const AllP& to) const;

private:
    // Where a row's value lives in an AllP, and how a move of it is measured.
    struct Row
    {
        int offset = 0;      // bytes from the start of the AllP
        char type = 'f';     // 'f' float, 'i' int, 'b' bool
        int module = -1;     // module index of its block, -1 for the input, output and mode
        float span = 0.0f;   // 1 / range, or 1 / ln(max / min) for logarithmic rows; 0 for switches
        bool log = false;
        float min = 0.0f, max = 1.0f;
    };
    float valueOf(const Row& row, const AllP& p) const;

    float last[kNumParams] {};
    std::array<Row, kNumParams> rows {};
};

// The two phases after a jump (the new chain warms up unheard, then the output fades from the old chain's
// to the new chain's), counted in samples from the sample where the change was taken, and the whole rule
// for changes that arrive while they run. Sample times are the processor's own count since preparation.
//
// The rule:
// - No crossover runs: a jump starts one, a smooth change goes to the playing chain.
// - Warming up: a smooth change goes to the warming chain. A jump starts the warm-up again from the
//   playing chain with the newest settings, so settings superseded before their fade are never heard. The
//   restarted warm-up aims to end the crossover by its deadline, shortened as far as its floor (the
//   chain's latency and a short settle); it may run past the deadline, but never past 250 ms after the
//   oldest change it stands for (or the deadline, when that is later). A jump that cannot keep to that, or
//   that goes back to the settings playing, waits: changes that keep coming are then still heard.
// - Fading: everything waits, so nothing reaches a chain that is fading in.
// - At the swap: settings that waited cross over again (a jump or a batch) or are handed to the chain now
//   playing.
// The deadline of a crossover is the later of 200 ms after the oldest change it stands for and the end of
// a full crossover to the newest settings counted from that change.
class Crossover
{
public:
    static constexpr double kFadeSeconds = 0.020;
    static constexpr double kRestartWithinSeconds = 0.200; // the deadline, at least
    static constexpr double kHeardWithinSeconds = 0.250;   // the latest a restart may end, at least

    enum class Action
    {
        Hand,    // give the settings to the chain that will be heard next (the playing one, or the warming one)
        Start,   // start a crossover to them
        Restart, // start the running crossover again with them, from the playing chain
        Wait,    // leave them until the running crossover has finished
    };

    // Settings just taken, as the processor measured them.
    struct Offer
    {
        bool batch = false;          // written as one batch (a recall, preset, restored state or plan)
        bool jump = false;           // too far from the chain heard next to be followed smoothly
        bool jumpFromPlaying = false; // too far from the chain playing to be followed smoothly
        bool sameAsPlaying = false;  // exactly the playing chain's settings and order
        int fullWarm = 0;            // samples a crossover from the playing chain to them warms up
        int floorWarm = 0;           // the least it may warm up when shortened
    };

    struct Decision
    {
        Action action = Action::Hand;
        int warmSamples = 0;         // Start and Restart: the warm-up to run
        std::int64_t since = 0;      // Start and Restart: the sample of the oldest change it stands for
    };

    void prepare(double sampleRate);
    // No crossover runs, none waits.
    void stop();
    bool running() const { return warmLeft > 0 || faded < fadeLength; }
    bool warming() const { return warmLeft > 0; }
    bool fading() const { return warmLeft == 0 && faded < fadeLength; }
    // Settings are waiting for the running crossover to finish; the sample of the oldest of them.
    bool waiting() const { return waitingSince >= 0; }
    std::int64_t oldestWaiting() const { return waitingSince; }
    // The sample of the oldest change the running crossover stands for, and its deadline.
    std::int64_t startedSince() const { return startedFor; }
    std::int64_t deadline() const { return endBy; }
    // A new order reaches the chains only while nothing fades in.
    bool takesOrder() const { return ! fading(); }

    // Settings taken at sample `now`. A Start or Restart has already begun when this returns.
    Decision route(const Offer& offer, std::int64_t now);
    // At the swap (sample `now`), for settings that waited, measured against the chain now playing. A Start
    // has already begun when this returns; Hand means nothing runs any more.
    Decision afterSwap(const Offer& offer, std::int64_t now);

    // Of the next n samples, how many run before the roles swap (n when they do not swap in them).
    int samplesUntilSwap(int n) const;
    // n samples: while warming the old output stays as it is; while fading old becomes
    // old + k (new - old), k rising linearly to 1. True when the new chain plays alone from now on.
    bool mix(float* oldL, float* oldR, const float* newL, const float* newR, int n);

private:
    // Starts the warm-up of warmSamples, then the fade; `since` is the sample of the oldest change it stands
    // for. Clears the waiting mark.
    Decision begin(Action action, int warmSamples, std::int64_t since, std::int64_t now, int fullWarm);
    // The warm-up of a restart at `now`: to the deadline, but at least the floor and at most in full; -1
    // when that would end past the latest a restart may end.
    int restartWarm(const Offer& offer, std::int64_t now);
    Decision wait(std::int64_t now);

    int warmLeft = 0;
    int fadeLength = 960;
    int faded = 960;
    int restartWithin = 9600;        // kRestartWithinSeconds in samples
    int heardWithin = 12000;         // kHeardWithinSeconds in samples
    std::int64_t startedFor = 0;     // the oldest change the running crossover stands for
    std::int64_t endBy = 0;          // the running crossover's deadline
    std::int64_t waitingSince = -1;  // -1: nothing waits
};

// The host's bypass switch: the output crossfades over 20 ms (equal gain) between the chain's output and
// the input delayed by the plug-in's latency, so bypassing neither shifts the music nor clicks.
class BypassFade
{
public:
    static constexpr double kFadeSeconds = 0.020;

    void prepare(double sampleRate);
    // out becomes out + k (dry - out), k moving one step per sample toward 1 while bypassed, 0 otherwise.
    void mix(float* left, float* right, const float* dryL, const float* dryR, int n, bool bypassed);

private:
    int length = 960;
    int pos = 0; // 0 the chain's output .. length the delayed input
};

// What a crossover's change reaches, given the move of the settings and the order before and after.
struct Reach
{
    // Start afresh: switched on, or its own values jumped, or the input stepped (every module then sees a
    // level it would take seconds to recover from); one of them switched off leaves the path at once.
    // Every other module keeps its running state and follows its new input with its own time constants,
    // as on one running chain (one only switched off fades out as there).
    std::array<bool, kNumModules> restart {};
    // Sees new input or runs new settings: the input gain, the order up to it, a module before it or
    // itself changed. Its detectors must settle before the new chain is heard.
    std::array<bool, kNumModules> reached {};
};
Reach reachOf(const SettingsMove& move, const std::array<int, kNumModules>& oldOrder,
              const std::array<int, kNumModules>& newOrder);

// How long a new chain runs unheard before it fades in.
struct WarmUp
{
    // The chain's latency, so its lines hold only new audio and its detectors see it, plus the time its
    // reached detectors need to settle on the music: twice the longest attack of the reached, switched-on
    // dynamics, at least 100 ms.
    int full = 0;
    // The least a shortened warm-up may run: the latency plus one such attack, at least 50 ms (a
    // restarted module plays its dry signal for its latency, then fades in over 15 ms).
    int floor = 0;
};
WarmUp warmUpOf(const AllP& p, const std::array<bool, kNumModules>& reached, double sampleRate, int chainLatency);

// The longest attack in ms of the dynamics switched on in p (bus comp, multiband bands, the dynamic EQ's
// switched-on bands, the resonance suppressor), among the modules marked in `among`; 0 when none is on.
double longestAttackMs(const AllP& p, const std::array<bool, kNumModules>& among);
// The same among all modules.
double longestAttackMs(const AllP& p);

} // namespace cv
