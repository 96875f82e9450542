#pragma once
// Fixtures for the solver stage tests: a measured mix without warnings, a
// recording of the test groove, a context for running one stage on its own,
// and note lookups.

#include "listen/Render.h"
#include "listen/Solver.h"
#include "params/Params.h"
#include "tests/Music.h"

#include <utility>
#include <vector>

namespace cv::test
{

// A valid 20 s measurement without warnings: -14 LUFS, peaks at -1 dBTP, PLR 13.
inline Analysis measuredMix()
{
    Analysis a;
    a.valid = true;
    a.seconds = 20.0f;
    a.integrated = -14.0f;
    a.truePeak = -1.0f;
    a.samplePeak = -1.5f;
    a.plr = 13.0f;
    return a;
}

// A mix measured at PLR plr whose balance is the tonal target of s (so the EQ
// stage leaves the top alone), with even band spreads and a detector
// distribution rising from -40 to -20 dB.
inline Analysis mixAt(const SolveSettings& s, float plr = 10.0f, float bpm = 124.0f)
{
    Analysis a;
    a.valid = true;
    a.seconds = 20.0f;
    a.bpm = bpm;
    a.integrated = -14.0f;
    a.truePeak = -14.0f + plr;
    a.samplePeak = a.truePeak - 0.5f;
    a.plr = plr;
    a.crestLow = 11.0f;
    a.crestHigh = 14.0f;
    for (int i = 0; i < kNumBands; ++i)
    {
        a.bandDb[i] = tonalTarget(s, i);
        a.levelP50[i] = -30.0f;
        a.levelP90[i] = -24.0f;
        a.levelP98[i] = -21.0f;
    }
    for (int q = 0; q < kNumDetectorSteps; ++q)
        a.detFull[q] = a.det100[q] = -40.0f + (float) q;
    return a;
}

inline SolveSettings settingsFor(int genre, int style, int intensity = 1, int mode = HandOff, int recipes = 0)
{
    SolveSettings s;
    s.genre = genre;
    s.style = style;
    s.intensity = intensity;
    s.mode = mode;
    s.recipes = recipes;
    return s;
}

// The music as LISTEN hands a recording over.
inline Capture captureOf(const Music& m)
{
    Capture c;
    c.left = m.left;
    c.right = m.right;
    c.sampleRate = m.sampleRate;
    c.bpm = (float) m.bpm;
    return c;
}

// A recording with its analysis.
struct Recorded
{
    Capture capture;
    Analysis analysis;
};

// 5 s of the groove, recorded and analysed once.
inline const Recorded& groove()
{
    static const Recorded r = [] {
        Recorded out;
        out.capture = captureOf(music(5.0));
        out.analysis = analyse(out.capture, false);
        return out;
    }();
    return r;
}

// The recording rendered afresh through the plan's modules 0 up to toSlot.
inline RenderStats renderedStats(const Plan& plan, const Capture& c, int toSlot)
{
    std::vector<float> l, r;
    RenderStats stats;
    render(plan.params, c.left.data(), c.right.data(), (int) c.left.size(), c.sampleRate, c.bpm, l, r, stats, 0,
           toSlot);
    return stats;
}

// One stage run on its own: the context the frame would build, with a fresh plan.
struct StageRig
{
    Analysis analysis;
    SolveSettings settings;
    Plan plan;
    Ctx ctx;

    StageRig(const SolveSettings& s, const Analysis& a) : analysis(a), settings(s)
    {
        ctx.analysis = &analysis;
        ctx.settings = &settings;
        ctx.profile = &profileFor(settings.genre);
        ctx.k = intensityScale(settings.intensity);
        ctx.plan = &plan;
        ctx.density = analysis.plr < 8.0f ? 0.6f : analysis.plr > 14.0f ? 1.1f : 1.0f;
        ctx.crestR1 = analysis.crestLow;
        plan.params.mode = settings.mode;
    }
    StageRig(const StageRig&) = delete;
};

// The stages of a solve with a recording run one by one on a rig, as the frame
// runs them (the recording is taken as clean); each(name, run) calls run() for
// every stage, so a caller can time it or look at the context after it.
template <typename Each>
void runStages(StageRig& rig, const Capture& capture, Each&& each)
{
    rig.ctx.capture = &capture;
    for (int i = 0; i < kNumBands; ++i)
        rig.ctx.target[(size_t) i] = tonalTarget(rig.settings, i);
    rig.ctx.spread = bandSpreads(rig.analysis);
    rig.ctx.spreadMedian = medianSpread(rig.ctx.spread);
    each("eq", [&] { solveEq(rig.ctx, rig.ctx.target.data(), rig.ctx.deviation.data()); });
    using Stage = void (*)(Ctx&);
    const std::pair<const char*, Stage> stages[] = {
        { "dyneq", solveDynEq },         { "resonance", solveResonance },   { "stereo", solveStereo },
        { "buscomp", solveBusComp },     { "multiband", solveMultiband },   { "transient", solveTransient },
        { "saturation", solveSaturation }, { "clipper", solveClipper },     { "output", solveOutput }
    };
    for (const auto& [name, stage] : stages)
        each(name, [&, stage = stage] { stage(rig.ctx); });
}

// The texts of the notes on one module, in order.
inline std::vector<juce::String> notesOn(const Plan& plan, int module)
{
    std::vector<juce::String> texts;
    for (const auto& n : plan.notes)
        if (n.mod == module)
            texts.push_back(n.text);
    return texts;
}

} // namespace cv::test
