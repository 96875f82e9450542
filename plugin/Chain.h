#pragma once
// One full chain: the nine modules, the slots that keep each module's latency in the path whether it is on
// or not, the input and output gains around them, the order they run in and the settings they run with.
// The processor holds two: one plays, the other is idle until a change of settings that cannot be made
// smoothly warms it up beside the playing one (see Transition.h).
//
// Threads: prepare runs on the message thread while the audio is stopped; everything else runs on the audio
// thread only. Other threads read only the modules' published atomics (meter, rings, levels) of the chain
// that plays.

#include "dsp/BusComp.h"
#include "dsp/Clipper.h"
#include "dsp/DelayLine.h"
#include "dsp/DynEq.h"
#include "dsp/Eq.h"
#include "dsp/Filters.h"
#include "dsp/Module.h"
#include "dsp/Multiband.h"
#include "dsp/Resonance.h"
#include "dsp/Saturation.h"
#include "dsp/Stereo.h"
#include "dsp/Transient.h"
#include "params/AllP.h"
#include "params/Params.h"

#include <array>
#include <vector>

namespace cv
{

// A module's place in the chain: its delayed dry signal and its fade.
struct Slot
{
    bool active = false; // in the chain: running or fading
    int hold = 0;        // samples of module output still to discard after switching on
    float mix = 0.0f;    // 0 dry .. 1 module output
    dsp::DelayLine dryL, dryR;
};

class Chain
{
public:
    Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // Prepares every module for chunks of at most maxChunk samples and sizes the lines; allocates. The
    // settings become p, every slot inactive (switched-on modules pass through holding and fading in).
    void prepare(double sampleRate, int maxChunk, const AllP& p);
    // Back to the state prepare leaves, with the settings it has, without allocating: every line emptied,
    // every slot inactive (a switched-on module is reset when it comes in), the gains at their targets,
    // no order dip.
    void clear();

    // Starts afresh with the settings it has, as from silence, without allocating: every module reset,
    // every line emptied, switched-on modules fully in with no hold or fade, the gains at their targets,
    // no order dip.
    void startFresh();

    // Takes over the other chain's whole running state (modules, slots and their lines, gains, settings,
    // order and dip), so both give the same output for the same input. Both must have been prepared alike.
    // Never allocates.
    void copyStateFrom(const Chain& other);
    // Starts the marked modules afresh: reset, their lines emptied, switched-on ones fully in with no hold
    // or fade, switched-off ones out of the path at once; the others keep their state. With gainsToo the
    // input and output gains jump to their targets as well. Their output is not to be heard before the
    // chain's lines hold only new audio and the detectors the change reaches have settled.
    void restartModules(const std::array<bool, kNumModules>& which, bool gainsToo);

    // The order the chain is to run in. A different one dips the chain's output to silence over 6 ms,
    // swaps at the bottom of the dip and comes back over 6 ms.
    void wantOrder(const std::array<int, kNumModules>& newOrder) { wanted = newOrder; }
    // Runs in newOrder from now on, with no dip (one under way comes back up).
    void setOrderNow(const std::array<int, kNumModules>& newOrder);

    // Hands each module its own block of params, the resonance suppressor's DELTA and the tempo.
    void handBlocks(bool delta, double bpm);
    // The input gain toward params.in, smoothed in dB per sample (20 ms).
    void applyInputGain(float* left, float* right, int n);
    // The nine slots in order.
    void runModules(float* left, float* right, int n);
    // The order dip, while a new order is wanted or the gain comes back up.
    void fadeOrder(float* left, float* right, int n);
    // The output gain toward params.out, smoothed in dB per sample (20 ms). Its target is delayed by the
    // chain's latency, so it meets the audio that the input gain of the same moment made, and both move in
    // dB: input and output moved together in opposite directions keep the level all the way.
    void applyOutputGain(float* left, float* right, int n);

    // The latency of the whole chain in samples (the sum of the nine, whichever are on).
    int latency() const { return totalLatency; }
    int moduleLatency(int m) const { return latencies[(size_t) m]; }

    dsp::Eq eq;
    dsp::DynEq dynEq;
    dsp::Resonance resonance;
    dsp::BusComp busComp;
    dsp::Multiband multiband;
    dsp::Transient transient;
    dsp::Saturation saturation;
    dsp::Stereo stereo;
    dsp::Clipper clipper;

    // The modules in module-index order (a test may put stand-ins in their place before prepare).
    std::array<dsp::Module*, kNumModules> modules {};
    std::array<Slot, kNumModules> slots;
    AllP params;                                    // the settings the chain runs with
    std::array<int, kNumModules> order = kDefaultOrder; // position to module index

private:
    void runSlot(int module, float* left, float* right, int n);
    void startGains();
    static void emptySlot(Slot& slot, bool on);

    double sampleRate = 48000.0;
    std::array<int, kNumModules> latencies {};
    int totalLatency = 0;
    std::array<int, kNumModules> wanted = kDefaultOrder; // the order asked for; the dip swaps to it
    float orderGain = 1.0f;
    bool orderFading = false;
    dsp::Smoother inGain, outGain;  // dB
    dsp::DelayLine outTarget;       // the output gain's target (dB), delayed by totalLatency
    double outWritten = 0.0;        // the target last written into outTarget
    int outPending = 0;             // samples until outTarget holds only outWritten
    std::vector<float> dryL, dryR; // a slot's dry copy of the chunk
};

} // namespace cv
