#pragma once
// Changes of settings the chain cannot make smoothly (a snapshot recall, a preset, a restored state, a plan
// or a fit, or a host moving several switches or large amounts in one block) cross over from the chain as
// it was to a second chain that took the new settings: the old sound plays on unchanged while the second
// chain runs beside it, silent, until its latency lines hold only new audio and its detectors have settled
// on the music; then a linear crossfade of 20 ms hands over and the chains swap roles. Both chains are fed
// the same input, so the equal-gain fade never rises above the louder of the two.
//
// Threads:
// - SettingsBatch: `writers` and `generation` are atomics written by any thread that writes a batch of
//   parameters (message thread, or the host's thread for a restored state) and read by the audio thread.
// - ChangeCheck and Crossfade: audio thread only.

#include "params/AllP.h"
#include "params/Params.h"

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

// Tells, from one chunk's raw parameter values to the next, whether anything moved and whether the move
// is a jump: too far at once for the gain smoothers and the module fades to carry without a burst. Nothing
// is computed when no value changed, and only the changed rows are measured.
class ChangeCheck
{
public:
    ChangeCheck();

    // The values taken last (row order of kSpecs).
    void reset(const float* raw);
    // True when a value differs from the last taken ones.
    bool changed(const float* raw) const;
    // Whether the move from the last taken values to raw (plain sets from and to) is a jump: two or more
    // modules switching (the mode switches the clipper), one switching while the gains move by 6 dB or more,
    // the input gain stepping by 12 dB or more, or all values together by two full ranges or more. Takes raw
    // as the last values.
    bool isJump(const float* raw, const AllP& from, const AllP& to);

private:
    float last[kNumParams] {};
    float span[kNumParams] {}; // 1 / range, or 1 / ln(max / min) for logarithmic rows; 0 for switches
    bool logRow[kNumParams] {};
};

// The two phases after a jump: the new chain warms up unheard, then the output fades from the old chain's
// to the new chain's.
class Crossfade
{
public:
    static constexpr double kFadeSeconds = 0.020;

    void prepare(double sampleRate);
    // Starts the warm-up of warmSamples (played whole chunks at a time), followed by the fade.
    void start(int warmSamples);
    bool running() const { return warmLeft > 0 || faded < fadeLength; }
    bool warming() const { return warmLeft > 0; }
    // One chunk: while warming the old output stays as it is; while fading old becomes
    // old + k (new - old), k rising linearly from 0 to 1. True when the new chain plays alone from now on.
    bool mix(float* oldL, float* oldR, const float* newL, const float* newR, int n);

private:
    int warmLeft = 0;
    int fadeLength = 960;
    int faded = 960;
};

// Samples the new chain runs unheard before it fades in: its latency lines must hold only new audio
// (the chain's latency plus 64 samples), and its detectors must settle on the music (twice the longest
// attack of the switched-on dynamics, at least 100 ms).
int warmUpSamples(const AllP& p, double sampleRate, int chainLatency);

// The longest attack in ms of the dynamics that are switched on in p (bus comp, multiband bands, the dynamic
// EQ's switched-on bands); 0 when none is on.
double longestAttackMs(const AllP& p);

} // namespace cv
