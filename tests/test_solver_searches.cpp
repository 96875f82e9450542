// The solver's threshold and ceiling searches against the one-at-a-time
// searches they stand for, replayed here trial by trial through fresh modules
// on the same recordings; and the clipper's ceiling and note on hot and normal
// mixes.

#include "dsp/BusComp.h"
#include "tests/SolverStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace cv::test;

namespace
{

struct Replay
{
    std::vector<float> left, right;
};

// The recording through the plan's modules fromSlot up to toSlot, with its statistics.
Replay rendered(const cv::AllP& p, const Replay& in, double rate, double bpm, int fromSlot, int toSlot,
                cv::RenderStats& stats)
{
    Replay out;
    cv::render(p, in.left.data(), in.right.data(), (int) in.left.size(), rate, bpm, out.left, out.right, stats,
               fromSlot, toSlot);
    return out;
}

// The bisection written out: a reduction above the goal at the midpoint t
// raises lo to t, else hi comes down to t.
template <typename ReductionAt>
double bisect(int steps, double goal, ReductionAt reductionAt)
{
    double lo = -60.0, hi = 0.0;
    for (int step = 0; step < steps; ++step)
    {
        const double t = 0.5 * (lo + hi);
        (reductionAt(t) > goal ? lo : hi) = t;
    }
    return 0.5 * (lo + hi);
}

float busThresholdOneByOne(const cv::BcP& bc, double goal, const Replay& r1, double rate, double bpm)
{
    return cv::roundTo(bisect(11, goal, [&](double t) {
                           cv::dsp::BusComp comp;
                           comp.params = bc;
                           comp.params.thr = (float) t;
                           comp.bpm = bpm;
                           comp.prepare(rate, cv::kRenderBlock);
                           comp.reset();
                           auto l = r1.left, r = r1.right;
                           for (size_t start = 0; start < l.size(); start += cv::kRenderBlock)
                               comp.process(l.data() + start, r.data() + start,
                                            (int) std::min<size_t>(cv::kRenderBlock, l.size() - start));
                           return comp.grCount > 0 ? (float) (comp.grSum / (double) comp.grCount) : 0.0f;
                       }),
                       0.1);
}

float bandThresholdOneByOne(const cv::MbP& mb, int band, double goal, const Replay& in, double rate)
{
    return cv::roundTo(bisect(9, goal, [&](double t) {
                           cv::MbP trial = mb;
                           (band == 0 ? trial.lo : band == 1 ? trial.mi : trial.hi).thr = (float) t;
                           return cv::simulateMb(trial, band, in.left.data(), in.right.data(), (int) in.left.size(),
                                                 rate);
                       }),
                       0.5);
}

// The clipper's trials one at a time: from R3's true peak minus the amount,
// never above 0 dBFS, raised by 0.3 dB while more than 0.3 % of the samples clip.
float clipperCeilingOneByOne(const cv::AllP& plan, double amount, const Replay& r3, float r3Peak, double rate,
                             double bpm)
{
    cv::AllP p = plan;
    p.on[cv::kClipper] = true;
    float ceil = std::min(cv::roundTo(r3Peak - amount, 0.1), 0.0f);
    for (int trial = 0; trial < 10; ++trial)
    {
        p.cl.ceil = ceil;
        cv::RenderStats stats;
        rendered(p, r3, rate, bpm, cv::kClipper, cv::kNumModules, stats);
        EXPECT_LE(ceil, 0.0f);
        if (stats.clipFraction <= 0.003f || ceil >= 0.0f)
            return ceil;
        ceil = std::min(ceil + 0.3f, 0.0f);
    }
    return ceil;
}

struct SearchCase
{
    const char* name;
    cv::SolveSettings settings;
    float gainDb = 0.0f;    // the groove made louder by this much
    bool spikyTop = false;  // the analysis says the top spikes: the top band is solved
    double lowScale = 1.0;  // the style's factor on the low band's amount
};

// The test groove with its level raised by some dB.
cv::Capture grooveHotterBy(float gainDb)
{
    cv::Capture capture = groove().capture;
    const float gain = std::pow(10.0f, gainDb / 20.0f);
    for (auto* channel : { &capture.left, &capture.right })
        for (auto& x : *channel)
            x *= gain;
    return capture;
}

TEST(SolverSearches, PairedSearchesGiveTheOneAtATimeResults)
{
    std::vector<SearchCase> cases = {
        { "House, Warm", settingsFor(cv::kHouse, cv::kWarm) },
        { "Breaks, Strong, spiky top, self-master", settingsFor(cv::kBreaksElectro, cv::kWarm, 2, cv::SelfMaster), 0.0f,
          true },
        { "Techno, Punchy, hot", settingsFor(cv::kTechno, cv::kPunchy, 1, cv::SelfMaster), 9.0f, true, 1.3 },
    };
    auto fit = settingsFor(cv::kHouse, cv::kWarm, 1, cv::SelfMaster);
    fit.fit = true;
    fit.fitParams.on[cv::kBusComp] = fit.fitParams.on[cv::kMultiband] = fit.fitParams.on[cv::kClipper] = true;
    fit.fitParams.bc.mix = 80.0f;
    fit.fitParams.mb.lo.rat = fit.fitParams.mb.mi.rat = fit.fitParams.mb.hi.rat = 2.0f;
    fit.amKnown = true;
    fit.amBc = 1.2f;
    fit.amMb[0] = 1.5f;
    fit.amMb[1] = 0.7f;
    fit.amMb[2] = 0.9f;
    fit.amClip = 1.4f;
    cases.push_back({ "fit with every band", fit });

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const cv::Capture capture = grooveHotterBy(c.gainDb);
        const auto analysis = cv::analyse(capture, false);
        StageRig rig(c.settings, analysis);
        runStages(rig, capture, [&](const char* stage, const auto& run) {
            // The multiband hears of a spiky top (the dynamic EQ does not, so it sets no hats shelf).
            if (c.spikyTop && std::string(stage) == "multiband")
                for (int i = 25; i <= 28; ++i)
                    rig.ctx.spread[(size_t) i] += 20.0f;
            run();
        });
        const cv::AllP& p = rig.plan.params;
        const double rate = capture.sampleRate, bpm = analysis.bpm;

        cv::RenderStats stats;
        const Replay r1 = rendered(p, { capture.left, capture.right }, rate, bpm, 0, cv::kBusComp, stats);
        ASSERT_TRUE(p.on[cv::kBusComp]);
        EXPECT_EQ(p.bc.thr, busThresholdOneByOne(p.bc, rig.ctx.busTarget, r1, rate, bpm));

        ASSERT_TRUE(p.on[cv::kMultiband]);
        const Replay mbIn = rendered(p, r1, rate, bpm, cv::kBusComp, cv::kMultiband, stats);
        // Products of floats as the stages form them.
        const float k = rig.ctx.k;
        std::array<double, 3> targets { (double) (k * rig.ctx.profile->mbAmount) * c.lowScale, -1.0,
                                        c.spikyTop ? (double) (0.6f * k) : -1.0 };
        if (c.settings.fit)
            targets = { c.settings.amMb[0], c.settings.amMb[1], c.settings.amMb[2] };
        else
        {
            EXPECT_GT(p.mb.lo.rat, 1.0f); // the low band was set
            EXPECT_EQ(p.mb.hi.rat > 1.0f, c.spikyTop);
        }
        // One band after the other, each with the block as the earlier ones left it.
        cv::MbP mb = p.mb;
        mb.lo.thr = mb.mi.thr = mb.hi.thr = cv::MbP {}.lo.thr;
        for (int b = 0; b < 3; ++b)
        {
            if (targets[(size_t) b] < 0.0)
                continue;
            auto& band = b == 0 ? mb.lo : b == 1 ? mb.mi : mb.hi;
            band.thr = bandThresholdOneByOne(mb, b, (float) targets[(size_t) b], mbIn, rate);
            EXPECT_EQ((b == 0 ? p.mb.lo : b == 1 ? p.mb.mi : p.mb.hi).thr, band.thr) << "band " << b;
        }

        if (c.settings.mode == cv::SelfMaster)
        {
            ASSERT_TRUE(p.on[cv::kClipper]);
            const Replay r3 = rendered(p, r1, rate, bpm, cv::kBusComp, cv::kClipper, stats);
            const double amount = c.settings.fit ? c.settings.amClip : (double) (k * rig.ctx.profile->clipAmount);
            EXPECT_EQ(p.cl.ceil, clipperCeilingOneByOne(p, amount, r3, stats.truePeak, rate, bpm));
        }
    }
}

// What the clipper note says it shaves, dB.
double shaveInNote(const cv::Plan& plan)
{
    const auto notes = notesOn(plan, cv::kClipper);
    EXPECT_EQ(notes.size(), 1u);
    return notes.empty() ? 0.0 : notes[0].fromFirstOccurrenceOf("shaves about ", false, false).getDoubleValue();
}

TEST(SolverClipper, CeilingAndNoteOnHotAndNormalMixes)
{
    struct Case
    {
        const char* name;
        float gainDb;
        bool drivenHard;
    };
    const Case cases[] = { { "normal", 0.0f, false }, { "12 dB hotter", 12.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const cv::Capture capture = grooveHotterBy(c.gainDb);
        const auto analysis = cv::analyse(capture, false);
        const auto s = settingsFor(cv::kBreaksElectro, cv::kWarm, 1, cv::SelfMaster);
        const auto plan = cv::solve(analysis, &capture, s);
        ASSERT_TRUE(plan.params.on[cv::kClipper]);
        EXPECT_LE(plan.params.cl.ceil, 0.0f);

        // The note's figure is what switching the clipper off gives back at the output's true peak.
        auto off = plan;
        off.params.on[cv::kClipper] = false;
        const auto with = renderedStats(plan, capture, cv::kNumModules);
        const auto without = renderedStats(off, capture, cv::kNumModules);
        EXPECT_NEAR(shaveInNote(plan), without.truePeak - with.truePeak, 0.5);

        // At most 0.3 % of the samples clip, unless even 0 dBFS clips more; the note then says so.
        const auto note = notesOn(plan, cv::kClipper)[0];
        EXPECT_EQ(note.contains("driven hard"), c.drivenHard) << note;
        if (c.drivenHard)
        {
            EXPECT_EQ(plan.params.cl.ceil, 0.0f);
            EXPECT_GT(with.clipFraction, 0.003f);
            EXPECT_TRUE(note.contains(cv::twoDecimals(100.0 * with.clipFraction) + " % of the samples clip"))
                << note << " " << with.clipFraction;
        }
        else
            EXPECT_LE(with.clipFraction, 0.003f);
    }
}

} // namespace
