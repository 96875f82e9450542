/*
 * Runs a stereo chunk through nine modules in a chosen order, each inside a slot whose dry line
 * delays the input by that module's latency. The dry signal stands in for a switched-off module
 * and is cross-faded against a module's output while it switches, so the chain's total latency
 * never changes. An order change dips the whole output to silence and swaps at the bottom. The
 * output gain's target is delayed by the total latency so it meets the audio the input gain of the
 * same moment shaped.
 */
#include "plugin/Chain.h"

#include "dsp/Decibels.h"
#include "dsp/Finite.h"

#include <algorithm>
#include <cmath>

namespace cv
{

namespace
{
constexpr double kGainSeconds = 0.020; // input and output gain smoothing, in dB
// A module fades in or out over 1/(0.015·rate) samples, for example 720 samples at 48 kHz.
constexpr double kModuleFadeSeconds = 0.015;
// Each half of the order dip takes 0.006·rate samples, for example 288 down and 288 up at 48 kHz.
constexpr double kOrderDipSeconds = 0.006; // down, and again back up
} // namespace

Chain::Chain()
{
    // Index m here is the module index used by slots, latencies and params.on; order maps
    // positions to these indices.
    modules = { &eq, &dynEq, &resonance, &busComp, &multiband, &transient, &saturation, &stereo, &clipper };
}

void Chain::prepare(double rate, int maxChunk, const AllP& p)
{
    sampleRate = rate;
    params = p;
    totalLatency = 0;
    for (int m = 0; m < kNumModules; ++m)
    {
        modules[(size_t) m]->prepare(rate, maxChunk);
        const int latency = modules[(size_t) m]->latency();
        latencies[(size_t) m] = latency;
        // Every module's latency counts, on or off, because a switched-off slot still delays
        // through its dry lines.
        totalLatency += latency;
        auto& slot = slots[(size_t) m];
        slot.dryL.prepare(latency);
        slot.dryR.prepare(latency);
    }
    // These scratch copies hold maxChunk samples, so no chunk given to runSlot may be longer.
    dryL.assign((size_t) maxChunk, 0.0f);
    dryR.assign((size_t) maxChunk, 0.0f);
    inGain.coeff = outGain.coeff = dsp::onePoleCoeff(rate, kGainSeconds);
    // outTarget delays the output gain's target by totalLatency samples.
    outTarget.prepare(totalLatency);
    clear();
}

void Chain::clear()
{
    // Every slot inactive: a switched-on module is reset when it next comes in.
    for (auto& slot : slots)
        emptySlot(slot, false);
    setOrderNow(order);
    orderGain = 1.0f;
    startGains();
}

void Chain::startFresh()
{
    std::array<bool, kNumModules> every;
    every.fill(true);
    restartModules(every, true);
    setOrderNow(order);
    orderGain = 1.0f;
}

void Chain::emptySlot(Slot& slot, bool on)
{
    slot.dryL.clear();
    slot.dryR.clear();
    slot.active = on;
    slot.mix = on ? 1.0f : 0.0f;
    slot.hold = 0;
}

void Chain::startGains()
{
    inGain.target = params.in;
    inGain.snap();
    outGain.target = params.out;
    outGain.snap();
    // With the ring full of the current target, the delayed target stays steady until params.out
    // changes.
    std::fill(outTarget.ring.begin(), outTarget.ring.end(), outGain.target);
    outWritten = outGain.target;
    outPending = 0;
}

void Chain::copyStateFrom(const Chain& other)
{
    for (int m = 0; m < kNumModules; ++m)
        modules[(size_t) m]->copyStateFrom(*other.modules[(size_t) m]);
    slots = other.slots; // equal sizes: the lines' storage is reused
    params = other.params;
    order = other.order;
    wanted = other.wanted;
    orderGain = other.orderGain;
    orderFading = other.orderFading;
    inGain = other.inGain;
    outGain = other.outGain;
    outTarget = other.outTarget;
    outWritten = other.outWritten;
    outPending = other.outPending;
}

void Chain::restartModules(const std::array<bool, kNumModules>& which, bool gainsToo)
{
    handBlocks(resonance.delta, busComp.bpm); // reset takes the smoothed values from the blocks
    for (int m = 0; m < kNumModules; ++m)
        if (which[(size_t) m])
        {
            modules[(size_t) m]->reset();
            // Switched-on modules come back fully in (mix 1, no hold), and switched-off ones leave
            // the path at once.
            emptySlot(slots[(size_t) m], params.on[m]);
        }
    if (gainsToo)
        startGains();
}

void Chain::setOrderNow(const std::array<int, kNumModules>& newOrder)
{
    order = wanted = newOrder;
    orderFading = false;
}

void Chain::handBlocks(bool delta, double bpm)
{
    eq.params = params.eq;
    dynEq.params = params.de;
    resonance.params = params.rs;
    resonance.delta = delta;
    busComp.params = params.bc;
    busComp.bpm = bpm;
    multiband.params = params.mb;
    transient.params = params.tr;
    saturation.params = params.sa;
    stereo.params = params.st;
    clipper.params = params.cl;
}

namespace
{
constexpr double kSettledDb = 1e-5;

// True (and the value snapped) when a dB smoother has reached its target.
bool settled(dsp::Smoother& db)
{
    // Snapping ends tiny per-sample steps, so later chunks take the single-gain path.
    if (std::abs(db.value - db.target) >= kSettledDb)
        return false;
    db.snap();
    return true;
}

void multiply(float* left, float* right, int n, float g)
{
    for (int i = 0; i < n; ++i)
    {
        left[i] *= g;
        right[i] *= g;
    }
}

float linear(double db) { return (float) dsp::dbToGain(db); }
} // namespace

void Chain::applyInputGain(float* left, float* right, int n)
{
    inGain.target = params.in;
    if (settled(inGain))
        return multiply(left, right, n, linear(inGain.value));
    for (int i = 0; i < n; ++i)
    {
        const float g = linear(inGain.step());
        left[i] *= g;
        right[i] *= g;
    }
}

void Chain::applyOutputGain(float* left, float* right, int n)
{
    const double target = params.out;
    if (target != outWritten)
    {
        outWritten = target;
        // For example, with a total latency of 128, the next 129 samples take the per-sample path
        // so the delayed target can reach the new value.
        outPending = totalLatency + 1; // until the delayed target has caught up
    }
    if (outPending == 0 && settled(outGain))
        return multiply(left, right, n, linear(outGain.value));
    for (int i = 0; i < n; ++i)
    {
        outGain.target = outTarget.step(target);
        const float g = linear(outGain.step());
        left[i] *= g;
        right[i] *= g;
    }
    outPending = std::max(0, outPending - n);
}

void Chain::fadeOrder(float* left, float* right, int n)
{
    if (! orderFading && wanted != order)
        orderFading = true;
    if (! orderFading && orderGain >= 1.0f)
        return;
    // One step per sample, so the gain moves from 1 to 0 over kOrderDipSeconds.
    const auto step = (float) (1.0 / (kOrderDipSeconds * sampleRate));
    for (int i = 0; i < n; ++i)
    {
        orderGain = orderFading ? std::max(orderGain - step, 0.0f) : std::min(orderGain + step, 1.0f);
        left[i] *= orderGain;
        right[i] *= orderGain;
        if (orderFading && orderGain <= 0.0f)
        {
            // Swap at the bottom of the dip; the new order runs from the next chunk.
            order = wanted;
            orderFading = false;
        }
    }
}

void Chain::runModules(float* left, float* right, int n)
{
    // p is a position in the run order; order[p] gives the module that runs there.
    for (int p = 0; p < kNumModules; ++p)
        runSlot(order[(size_t) p], left, right, n);
}

void Chain::runSlot(int m, float* left, float* right, int n)
{
    auto& slot = slots[(size_t) m];
    auto* module = modules[(size_t) m];
    const int latency = latencies[(size_t) m];
    const bool on = params.on[m];
    float* dl = dryL.data();
    float* dr = dryR.data();

    // The dry lines run every chunk so they never go stale.
    if (latency >= 1)
        for (int i = 0; i < n; ++i)
        {
            // dl and dr receive this chunk's input delayed by the module's latency, lining the dry
            // signal up with the module's output.
            dl[i] = (float) slot.dryL.step(left[i]);
            dr[i] = (float) slot.dryR.step(right[i]);
        }

    if (! slot.active)
    {
        if (! on)
        {
            // Out of the path, but its latency stays in it.
            if (latency >= 1)
            {
                std::copy(dl, dl + n, left);
                std::copy(dr, dr + n, right);
            }
            return;
        }
        // The module starts from a reset state as it comes in. For example, with latency 100 its
        // first 164 samples are discarded before the fade begins.
        module->reset();
        slot.active = true;
        slot.hold = latency >= 1 ? latency + 64 : 0;
        // After the hold, the mix fades in from fully dry.
        slot.mix = 0.0f;
    }

    const bool fading = slot.hold > 0 || ! on || slot.mix < 1.0f;
    if (latency == 0 && fading)
    {
        // With no latency, the dry signal is the undelayed input, so it is copied before process
        // overwrites the buffers.
        std::copy(left, left + n, dl);
        std::copy(right, right + n, dr);
    }

    module->process(left, right, n);
    if (! dsp::allSound(left, n) || ! dsp::allSound(right, n))
    {
        // Its state has run away or holds a broken level: start it afresh and play silence for this chunk.
        module->reset();
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
    }

    // hold drops by whole chunks and may go negative. For example, 164 becomes 36 after a
    // 128-sample chunk and then -92, and the fade begins in that second chunk.
    if (slot.hold >= 1)
    {
        // Just switched on: its output is thrown away until the hold runs out.
        slot.hold -= n;
        std::copy(dl, dl + n, left);
        std::copy(dr, dr + n, right);
        return;
    }
    // Fully on and steady: the module's output stands as it is.
    if (! fading)
        return;

    const auto step = (float) (1.0 / (kModuleFadeSeconds * sampleRate));
    const float target = on ? 1.0f : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        slot.mix = on ? std::min(slot.mix + step, target) : std::max(slot.mix - step, target);
        // A linear cross-fade: mix 0 gives the dry signal, mix 1 gives the module's output.
        left[i] = dl[i] + slot.mix * (left[i] - dl[i]);
        right[i] = dr[i] + slot.mix * (right[i] - dr[i]);
    }
    // Once fully faded out, the slot goes inactive, so later chunks pass only the delayed dry
    // copy.
    if (! on && slot.mix <= 0.0f)
        slot.active = false;
}

} // namespace cv
