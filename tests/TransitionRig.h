#pragma once
// Plays music through a processor whose settings change at given moments, next to the processors that hold
// each settings still, and measures what the changes do to the output (tests/OutputMeasures.h).
#include "tests/Music.h"
#include "tests/OutputMeasures.h"
#include "plugin/PluginProcessor.h"
#include "dsp/BusComp.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace cv::test
{

// A full parameter set as normalised host values, row order.
using Norms = std::vector<float>;

inline Norms defaults()
{
    Norms n;
    CorvaneProcessor p;
    for (const auto& row : kSpecs)
        n.push_back(p.apvts.getParameter(row.id)->getDefaultValue());
    return n;
}

inline Norms everyAt(float norm) { return Norms(kSpecs.size(), norm); }

inline Norms randomSet(juce::Random& random)
{
    Norms n;
    for (size_t k = 0; k < kSpecs.size(); ++k)
        n.push_back(random.nextFloat());
    return n;
}

inline void setPlainIn(Norms& n, const char* id, float plain)
{
    CorvaneProcessor p;
    const int k = specIndex(id);
    n[(size_t) k] = p.apvts.getParameter(id)->convertTo0to1(plain);
}

// Defaults, the listed modules on, Self-master or Hand-off, the input gain in dB.
inline Norms chainOf(std::vector<int> on, bool selfMaster, float inputDb)
{
    auto n = defaults();
    for (int m : on)
        n[(size_t) specIndex(juce::String(kModCode[m]) + "_on")] = 1.0f;
    n[(size_t) specIndex("mode")] = selfMaster ? 1.0f : 0.0f;
    setPlainIn(n, "in", inputDb);
    return n;
}

// The set with the listed switches on.
inline Norms switchedOn(Norms n, const std::vector<const char*>& ids)
{
    for (const char* id : ids)
        n[(size_t) specIndex(id)] = 1.0f;
    return n;
}

// Every band of the multiband as one compressor: threshold in dB, ratio, attack and release in ms.
inline void setEveryBand(Norms& n, float thresholdDb, float ratio, float attackMs, float releaseMs)
{
    for (const char* band : { "lo", "mi", "hi" })
    {
        const juce::String b(band);
        setPlainIn(n, ("mb_" + b + "_thr").toRawUTF8(), thresholdDb);
        setPlainIn(n, ("mb_" + b + "_rat").toRawUTF8(), ratio);
        setPlainIn(n, ("mb_" + b + "_att").toRawUTF8(), attackMs);
        setPlainIn(n, ("mb_" + b + "_rel").toRawUTF8(), releaseMs);
    }
}

// The default order with `first` moved to the front (position to module index).
inline std::array<int, kNumModules> withFirst(int first)
{
    std::array<int, kNumModules> order {};
    order[0] = first;
    size_t p = 1;
    for (int m : kDefaultOrder)
        if (m != first)
            order[p++] = m;
    return order;
}

// A 12 dB bell at 120 Hz and a clipper at -14 dB, in Self-master: which of the two comes first is heard (in
// the default order the clipper tames the bell).
inline Norms bellAndClipper()
{
    auto n = chainOf({ kEq, kClipper }, true, 0.0f);
    setPlainIn(n, "eq_b2_g", 12.0f);
    setPlainIn(n, "eq_b2_f", 120.0f);
    setPlainIn(n, "eq_b2_q", 0.5f);
    setPlainIn(n, "cl_ceil", -14.0f);
    return n;
}

// Writes a set as a host does: every value in one go, between two blocks.
inline void hostWrites(CorvaneProcessor& p, const Norms& n)
{
    for (size_t k = 0; k < kSpecs.size(); ++k)
        p.apvts.getParameter(kSpecs[k].id)->setValueNotifyingHost(n[k]);
}

struct Play
{
    double rate = 48000.0;
    int block = 512;
    bool offline = false;
    float amplitude = 0.5f;
    double seconds = 1.0;
    double changeAt = 0.3; // s
    // Changes at a sample inside a host block cut that block there, as a host splits a block at an automation
    // point; otherwise each waits for the next block boundary.
    bool splitAtChanges = false;
    // Host blocks that start inside one of these [from, to) sample ranges go through processBlockBypassed, as
    // a host calls it while its bypass switch is on.
    std::vector<std::pair<size_t, size_t>> bypassed;
};

// A rate and host block size, real time or offline, for `seconds`.
inline Play playAt(double rate, int block, bool offline = false, double seconds = 1.0)
{
    Play how;
    how.rate = rate;
    how.block = block;
    how.offline = offline;
    how.seconds = seconds;
    return how;
}

// Something a host or user does to the processor between two blocks, at a sample of the render.
struct Event
{
    size_t at = 0;
    std::function<void(CorvaneProcessor&)> change;
};

// A host writing a whole set at `at`.
inline Event writesAt(size_t at, const Norms& n)
{
    return { at, [n](CorvaneProcessor& p) { hostWrites(p, n); } };
}

// Automation moving one parameter by `plain` (in its own unit) from where it is, at `at`.
inline Event movesAt(size_t at, const char* id, float plain)
{
    return { at, [id, plain](CorvaneProcessor& p) {
                auto* param = p.apvts.getParameter(id);
                param->setValueNotifyingHost(param->convertTo0to1(p.apvts.getRawParameterValue(id)->load() + plain));
            } };
}

// A host switching one module on or off at `at` (the row's id, "rs_on").
inline Event switchesAt(size_t at, const char* id, bool on)
{
    return { at, [id, on](CorvaneProcessor& p) { p.apvts.getParameter(id)->setValueNotifyingHost(on ? 1.0f : 0.0f); } };
}

// A new chain order requested at `at` (position to module index), as the panel requests one.
inline Event ordersAt(size_t at, const std::array<int, kNumModules>& order)
{
    return { at, [order](CorvaneProcessor& p) { p.setOrder(order); } };
}

// The latency the processor reports at a rate.
inline int latencyAt(double rate)
{
    CorvaneProcessor p;
    p.prepareToPlay(rate, 512);
    return p.getLatencySamples();
}

// Plays the music with the settings `from` (written before prepareToPlay); each event is made before the
// first block at or after its sample (events at 0 come after prepareToPlay, before the first block).
inline Output play(const Play& how, const Music& music, const Norms& from, std::vector<Event> events)
{
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    auto p = std::make_unique<CorvaneProcessor>();
    hostWrites(*p, from);
    p->setNonRealtime(how.offline);
    p->prepareToPlay(how.rate, how.block);
    juce::AudioBuffer<float> buffer(2, how.block);
    juce::MidiBuffer midi;
    Output out;
    const auto total = (size_t) (how.seconds * how.rate);
    size_t next = 0;
    for (size_t done = 0; done < total;)
    {
        for (; next < events.size() && events[next].at <= done; ++next)
            events[next].change(*p);
        int n = how.block;
        if (how.splitAtChanges && next < events.size() && events[next].at < done + (size_t) n)
            n = (int) (events[next].at - done);
        buffer.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const size_t k = (done + (size_t) i) % music.left.size();
            buffer.setSample(0, i, how.amplitude * music.left[k]);
            buffer.setSample(1, i, how.amplitude * music.right[k]);
        }
        const bool bypassedBlock = std::any_of(how.bypassed.begin(), how.bypassed.end(), [done](const auto& range) {
            return range.first <= done && done < range.second;
        });
        if (bypassedBlock)
            p->processBlockBypassed(buffer, midi);
        else
            p->processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + n);
        done += (size_t) n;
    }
    return out;
}

// The input as a render plays it, delayed by `latency` samples: what the bypass plays.
inline Output delayedInput(const Play& how, const Music& music, size_t latency)
{
    const auto total = (size_t) (how.seconds * how.rate);
    Output out { std::vector<float>(total), std::vector<float>(total) };
    for (size_t i = latency; i < total; ++i)
    {
        const size_t k = (i - latency) % music.left.size();
        out.left[i] = how.amplitude * music.left[k];
        out.right[i] = how.amplitude * music.right[k];
    }
    return out;
}

// The change's own sample index in an output (the first block at or after changeAt).
inline size_t changeIndex(const Play& how)
{
    const auto at = (size_t) (how.changeAt * how.rate);
    return (at + (size_t) how.block - 1) / (size_t) how.block * (size_t) how.block;
}

// Plays the music with the settings `from`; at changeAt the change (if any) is made between two blocks.
inline Output play(const Play& how, const Music& music, const Norms& from,
                   const std::function<void(CorvaneProcessor&)>& change = {})
{
    std::vector<Event> events;
    if (change)
        events.push_back({ changeIndex(how), change });
    return play(how, music, from, events);
}

// What a change did, against the old and the new settings held still over the same music.
inline Verdict judge(const Play& how, const Output& changing, const Output& before, const Output& after,
                     double window = 0.45)
{
    const size_t at = changeIndex(how);
    return judgeAgainst(changing, { &before, &after }, after, at, at + (size_t) (window * how.rate), at, how.rate);
}

// The longest attack the switched-on dynamics of a set use, in seconds.
inline double longestAttack(const Norms& n)
{
    CorvaneProcessor p;
    hostWrites(p, n);
    AllP a;
    p.readParams(a);
    return longestAttackMs(a) / 1000.0;
}

// The crossover's fade in samples.
inline size_t fadeSamples(double rate) { return (size_t) std::lround(Crossover::kFadeSeconds * rate); }

// How long a crossover from scratch to a set runs before its fade: the latency, and twice the longest attack
// of its dynamics (at least 100 ms) for them to settle.
inline size_t fullWarmUp(const Norms& n, double rate)
{
    return (size_t) latencyAt(rate) + (size_t) std::ceil(std::max(0.1, 2.0 * longestAttack(n)) * rate);
}

// The longest release-type time the switched-on modules of a set use, in seconds: how long the slowest of
// their detectors takes to let go. The bus comp's Auto release recovers through its slow stage, which falls
// over 1.4 s (its fast stage over 90 ms); a note release is timed at the tempo the processor assumes while
// no host gives one (120 bpm). The multiband bands and the dynamic EQ's switched-on bands release at their
// own times; the resonance suppressor's bins release over 600 ms at 0 % speed down to 40 ms at 100 %; the
// transient shaper's sustain envelope falls over 250 ms.
inline double longestRelease(const Norms& n)
{
    CorvaneProcessor p;
    hostWrites(p, n);
    AllP a;
    p.readParams(a);
    double ms = 0.0;
    if (a.on[kBusComp])
    {
        const int mode = std::clamp(a.bc.relmode, 0, 6);
        ms = std::max(ms, mode == dsp::BusComp::kTime   ? (double) a.bc.rel
                          : mode == dsp::BusComp::kAuto ? 1400.0
                                                        : dsp::BusComp::noteReleaseMs(mode, 120.0));
    }
    if (a.on[kMultiband])
        for (const auto* band : { &a.mb.lo, &a.mb.mi, &a.mb.hi })
            ms = std::max(ms, (double) band->rel);
    if (a.on[kDynEq])
        for (const auto& band : a.de.band)
            if (band.on)
                ms = std::max(ms, (double) band.rel);
    if (a.on[kResonance])
        ms = std::max(ms, 600.0 * std::pow(0.0667, std::clamp(a.rs.speed / 100.0, 0.0, 1.0)));
    if (a.on[kTransient])
        ms = std::max(ms, 250.0);
    return ms / 1000.0;
}

// How soon after a change its settings must sound like themselves held still, in seconds: 300 ms, or longer
// when their dynamics need it (three attacks to settle, or the slowest release and 100 ms to let go of the
// level they met).
inline double newSoundLimit(const Norms& n)
{
    return std::max({ 0.3, 3.0 * longestAttack(n), longestRelease(n) + 0.1 });
}

// A host writing only some rows of a set (row indices) at `at`, as a host delivers part of a change in one
// block and the rest in a later one.
inline Event writesRowsAt(size_t at, const Norms& n, std::vector<int> rows)
{
    return { at, [n, rows](CorvaneProcessor& p) {
                for (int k : rows)
                    p.apvts.getParameter(kSpecs[(size_t) k].id)->setValueNotifyingHost(n[(size_t) k]);
            } };
}

// The state a processor holding the set (in the order given) saves.
inline juce::MemoryBlock stateOf(const Norms& n, const std::array<int, kNumModules>& order = kDefaultOrder)
{
    CorvaneProcessor source;
    hostWrites(source, n);
    source.setOrder(order);
    juce::MemoryBlock state;
    source.getStateInformation(state);
    return state;
}

// A host restoring a saved state at `at`.
inline Event loadsAt(size_t at, const juce::MemoryBlock& state)
{
    return { at, [state](CorvaneProcessor& p) { p.setStateInformation(state.getData(), (int) state.getSize()); } };
}

} // namespace cv::test
