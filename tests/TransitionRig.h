#pragma once
// Plays music through a processor whose settings change at a given moment, next to the two processors that
// hold the old and the new settings still, and measures what the change does to the output: its peak, its
// quietest 5 ms, runs of exact zeros, clicks, and how long until it sounds like the new settings.
#include "tests/Music.h"
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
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

// Writes a set as a host does: every value in one go, between two blocks.
inline void hostWrites(CorvaneProcessor& p, const Norms& n)
{
    for (size_t k = 0; k < kSpecs.size(); ++k)
        p.apvts.getParameter(kSpecs[k].id)->setValueNotifyingHost(n[k]);
}

struct Output
{
    std::vector<float> left, right;
};

struct Play
{
    double rate = 48000.0;
    int block = 512;
    bool offline = false;
    float amplitude = 0.5f;
    double seconds = 1.0;
    double changeAt = 0.3; // s
};

// Plays the music with the settings `from`; at changeAt the change (if any) is made between two blocks.
inline Output play(const Play& how, const Music& music, const Norms& from,
                   const std::function<void(CorvaneProcessor&)>& change = {})
{
    auto p = std::make_unique<CorvaneProcessor>();
    hostWrites(*p, from);
    p->setNonRealtime(how.offline);
    p->prepareToPlay(how.rate, how.block);
    juce::AudioBuffer<float> buffer(2, how.block);
    juce::MidiBuffer midi;
    Output out;
    const auto total = (size_t) (how.seconds * how.rate);
    const auto changeSample = (size_t) (how.changeAt * how.rate);
    bool changed = false;
    for (size_t done = 0; done < total; done += (size_t) how.block)
    {
        if (change && ! changed && done >= changeSample)
        {
            change(*p);
            changed = true;
        }
        for (int i = 0; i < how.block; ++i)
        {
            const size_t k = (done + (size_t) i) % music.left.size();
            buffer.setSample(0, i, how.amplitude * music.left[k]);
            buffer.setSample(1, i, how.amplitude * music.right[k]);
        }
        p->processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + how.block);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + how.block);
    }
    return out;
}

// The change's own sample index in an output (the first block at or after changeAt).
inline size_t changeIndex(const Play& how)
{
    const auto at = (size_t) (how.changeAt * how.rate);
    return (at + (size_t) how.block - 1) / (size_t) how.block * (size_t) how.block;
}

inline float peakOf(const Output& o, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = from; i < to; ++i)
        m = std::isfinite(o.left[i]) && std::isfinite(o.right[i]) ? std::max({ m, std::abs(o.left[i]), std::abs(o.right[i]) })
                                                                  : INFINITY;
    return m;
}

inline double rmsOf(const Output& o, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) o.left[i] * o.left[i] + (double) o.right[i] * o.right[i];
    return std::sqrt(sum / (2.0 * (double) std::max<size_t>(to - from, 1)));
}

inline float largestSecondDifference(const Output& o, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = std::max<size_t>(from, 2); i < to; ++i)
        for (const auto* x : { &o.left, &o.right })
            m = std::max(m, std::abs((*x)[i] - 2.0f * (*x)[i - 1] + (*x)[i - 2]));
    return m;
}

inline size_t longestZeroRun(const Output& o, size_t from, size_t to)
{
    size_t run = 0, longest = 0;
    for (size_t i = from; i < to; ++i)
    {
        run = o.left[i] == 0.0f && o.right[i] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// What a change did, against the old and the new settings held still over the same music.
struct Verdict
{
    float peakOverStatic = 0.0f;   // dB the change's peak rose above the louder static peak
    float deepestDip = -100.0f;    // dB the quietest 5 ms fell below the quieter static output (positive: below)
    bool zerosOfItsOwn = false;    // a run of exact zeros longer than both static outputs have
    float clickOverStatic = 0.0f;  // dB of the largest second difference over the larger static one
    double secondsToNew = 0.0;     // until every later 50 ms is within 1 dB RMS of the new settings
};

inline float dbOf(double ratio) { return (float) (20.0 * std::log10(std::max(ratio, 1e-30))); }

inline Verdict judge(const Play& how, const Output& changing, const Output& before, const Output& after,
                     double window = 0.45)
{
    Verdict v;
    const size_t at = changeIndex(how);
    const size_t end = std::min(changing.left.size(), at + (size_t) (window * how.rate));
    v.peakOverStatic = dbOf(peakOf(changing, at, end) / std::max(peakOf(before, at, end), peakOf(after, at, end)));
    v.clickOverStatic = dbOf(largestSecondDifference(changing, at, end)
                             / std::max(largestSecondDifference(before, at, end), largestSecondDifference(after, at, end)));
    v.zerosOfItsOwn = longestZeroRun(changing, at, end) > std::max(longestZeroRun(before, at, end), longestZeroRun(after, at, end)) + 1;

    const auto five = (size_t) (0.005 * how.rate);
    for (size_t i = at; i + five <= end; i += five)
    {
        const double quieter = std::min(rmsOf(before, i, i + five), rmsOf(after, i, i + five));
        if (quieter > 1e-5)
            v.deepestDip = std::max(v.deepestDip, dbOf(quieter / std::max(rmsOf(changing, i, i + five), 1e-30)));
    }

    const auto fifty = (size_t) (0.050 * how.rate);
    size_t settled = at;
    for (size_t i = at; i + fifty <= changing.left.size(); i += fifty / 5)
    {
        const double a = rmsOf(changing, i, i + fifty), b = rmsOf(after, i, i + fifty);
        if (b > 1e-5 && std::abs(dbOf(a / b)) > 1.0f)
            settled = i + fifty / 5; // from the next window on
    }
    v.secondsToNew = (double) (settled - at) / how.rate;
    return v;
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

} // namespace cv::test
