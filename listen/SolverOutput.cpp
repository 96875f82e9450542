// The last stages of the solver: the saturation's character, drive and tone,
// the clipper ceiling (Self-master only) that shaves a genre-dependent amount
// off the loudest peaks while clipping only a small share of the samples, and
// the output gain that puts the whole chain's true peaks on the mode's target.

#include "listen/Solver.h"

#include "params/Params.h"

#include <algorithm>
#include <cmath>

namespace cv
{
namespace
{
constexpr int kTape = 0, kTube = 1, kTransformer = 2; // "sa_type" items


// The saturation block for a fresh solve, drive already rounded.
SaP saturationFor(const Ctx& ctx)
{
    const Profile& pr = *ctx.profile;
    const SolveSettings& s = *ctx.settings;
    SaP sa;
    sa.type = pr.saType;
    double drive = pr.saDrive;
    sa.x = pr.saCleanHz;
    sa.mix = 100.0f;
    sa.trim = 0.0f;
    sa.tone = 0.0f;

    switch (s.style)
    {
        case kClean:
            drive = s.genre == kDubTechno ? 4.0 : 0.0;
            break;
        case kWarm:
            if (sa.type == kTransformer)
                sa.type = kTape;
            drive = std::max(1.4 * drive, 3.0);
            break;
        case kPunchy:
            sa.type = kTransformer;
            drive = 1.1 * std::max(drive, 3.0);
            sa.x = std::max(sa.x, 100.0f);
            break;
        case kDeep:
            sa.type = kTape;
            sa.tone = -20.0f;
            drive = std::max(drive, 3.0);
            break;
        default:
            break;
    }
    if ((s.style == kClean || s.style == kWarm) && sa.type == kTube)
        sa.mix = 70.0f;
    drive = roundTo(ctx.k * ctx.density * drive, 0.5);

    // Tone by how dull or bright 5 kHz to 12.5 kHz is against the target.
    double top = 0.0;
    for (int i = 24; i <= 28; ++i)
        top += ctx.deviation[(size_t) i];
    top /= 5.0;
    if (top < -3.0)
        sa.tone = 25.0f;
    else if (top > 3.0)
        sa.tone = -25.0f;

    if (ctx.recipe(kWarmth))
    {
        if (sa.type == kTransformer)
            sa.type = kTape;
        drive = std::max(1.4 * drive, 3.0);
        sa.tone = std::min(sa.tone, -20.0f);
    }
    if (ctx.recipe(kTameHarshness))
        sa.tone = std::min(sa.tone, -25.0f);
    if (ctx.recipe(kCleanerLowEnd))
        sa.x = std::max(sa.x, 100.0f);
    if (ctx.recipe(kLoudAndDense))
        drive *= 1.2;
    if (ctx.recipe(kKeepDynamics))
        drive *= 0.7;
    sa.drive = roundTo(drive, 0.5);
    return sa;
}
} // namespace

void solveSaturation(Ctx& ctx)
{
    static const char* const tn[3] = { "Tape", "Tube", "Transformer" };
    const SolveSettings& s = *ctx.settings;
    AllP& p = ctx.plan->params;
    if (s.fit)
    {
        p.sa = s.fitParams.sa;
        p.on[kSaturation] = s.fitParams.on[kSaturation];
        if (! p.on[kSaturation])
            p.sa.drive = 0.0f;
        return;
    }

    const SaP sa = saturationFor(ctx);
    p.sa = sa;
    p.on[kSaturation] = sa.drive >= 1.0f;
    if (! p.on[kSaturation])
        return;

    juce::String text = juce::String(tn[std::clamp(sa.type, 0, 2)]) + " at " + oneDecimal(sa.drive)
                        + " dB drive for density";
    if (sa.mix < 100.0f)
        text += " (" + whole(sa.mix) + " %" + " parallel)";
    if (sa.x > 20.5f)
        text += ", clean below " + formatHz(sa.x) + " so the sub stays tight";
    if (sa.tone > 0.0f)
        text += ", tone tilted up because the top is dull";
    else if (sa.tone < 0.0f)
        text += ", tone tilted down to keep the top soft";
    text += ".";
    if (ctx.analysis->plr < 8.0f)
        text += " Less drive than usual: the mix is already dense.";
    ctx.note(kSaturation, text);
}

// ---- Clipper ------------------------------------------------------------------------

namespace
{
constexpr double kClipShare = 0.003; // at most 0.3 % of the samples may clip
constexpr int kClipTrials = 10;
constexpr float kClipRaise = 0.3f;   // dB per failing trial

// One clipper trial: R3 rendered through the clipper alone with the plan's
// block at ceiling ceil. Only its clipped share is needed, so it is measured
// (as a render would) only when it is kept as the replay.
struct ClipTrial
{
    float ceil = 0.0f;
    std::vector<float> left, right;
    RenderStats stats;

    void run(const Ctx& ctx, const AllP& plan)
    {
        AllP p = plan;
        p.on[kClipper] = true;
        p.cl.ceil = ceil;
        left = ctx.replayLeft;
        right = ctx.replayRight;
        renderInPlace(p, left, right, ctx.analysis->sampleRate, ctx.analysis->bpm, stats, kClipper, kClipper + 1);
    }
    bool passes() const { return stats.clipFraction <= kClipShare; }
};

// The ceiling from R3's true peak minus amount, raised by 0.3 dB while more
// than 0.3 % of the samples clip, at most ten trials. Trials run in pairs (the
// next ceiling is tried while the current one renders), which gives the same
// result as trying them one after the other. The passing trial, or the tenth,
// is left in `last`. False when stopped.
bool clipperTrials(const Ctx& ctx, const AllP& plan, float firstCeil, float& ceil, ClipTrial& last)
{
    static_assert(kClipTrials % 2 == 0, "trials run in pairs");
    ceil = firstCeil;
    for (int trial = 0; trial < kClipTrials; trial += 2)
    {
        if (ctx.stopped())
            return false;
        ClipTrial now, next;
        now.ceil = ceil;
        next.ceil = ceil + kClipRaise;
        bothAtOnce([&] { now.run(ctx, plan); }, [&] { next.run(ctx, plan); });
        if (now.passes())
        {
            last = std::move(now);
            return true;
        }
        ceil = next.ceil;
        if (next.passes())
        {
            last = std::move(next);
            return true;
        }
        ceil += kClipRaise;
        last = std::move(next);
    }
    return true;
}
} // namespace

void solveClipper(Ctx& ctx)
{
    const SolveSettings& s = *ctx.settings;
    const Profile& pr = *ctx.profile;
    AllP& p = ctx.plan->params;
    p.cl.soft = 40.0f;
    p.cl.drive = 0.0f;
    p.on[kClipper] = false;

    // R3: the replay through modules 3 to 7.
    if (ctx.capture != nullptr && ! advanceReplay(ctx, kClipper, true))
        return;

    double amount = ctx.k * pr.clipAmount;
    if (ctx.recipe(kMorePunch))
        amount *= 1.2;
    if (ctx.recipe(kLoudAndDense))
        amount *= 1.4;
    if (ctx.recipe(kKeepDynamics))
        amount *= 0.5;
    if (ctx.recipe(kVinylPrep))
        amount = 0.0;

    if (s.fit)
    {
        p.cl.soft = s.fitParams.cl.soft;
        p.cl.drive = s.fitParams.cl.drive;
        if (! s.fitParams.on[kClipper])
            return;
        amount = s.amKnown && s.amClip > 0.05f ? s.amClip : std::max(pr.clipAmount, 1.0f);
    }
    if (s.mode != SelfMaster || amount <= 0.0)
        return;

    float ceil = (float) (ctx.analysis->truePeak - amount);
    ClipTrial last;
    if (ctx.capture != nullptr && std::isfinite(ctx.replayStats.truePeak))
    {
        float tried = 0.0f;
        if (! clipperTrials(ctx, p, roundTo(ctx.replayStats.truePeak - amount, 0.1), tried, last))
            return;
        if (std::isfinite(tried))
            ceil = tried;
    }
    p.cl.ceil = std::clamp(ceil, -24.0f, 0.0f);
    p.on[kClipper] = true;

    // The trial at the final ceiling is R4 already: the replay through the clipper.
    if (ctx.capture != nullptr && ! last.left.empty() && last.ceil == p.cl.ceil)
    {
        measureRender(last.left.data(), last.right.data(), (int) last.left.size(), ctx.analysis->sampleRate,
                      last.stats);
        ctx.replayLeft = std::move(last.left);
        ctx.replayRight = std::move(last.right);
        ctx.replayStats = last.stats;
        ctx.replayMeasured = true;
        ctx.replayTo = kNumModules;
    }

    ctx.note(kClipper, "SELF-MASTER: the clipper shaves about " + oneDecimal(amount)
                           + " dB off the loudest drum peaks before your mastering chain.");
}

// ---- Output -----------------------------------------------------------------------------

void solveOutput(Ctx& ctx)
{
    const Analysis& a = *ctx.analysis;
    AllP& p = ctx.plan->params;
    const bool selfMaster = ctx.settings->mode == SelfMaster;
    const float target = selfMaster ? -3.0f : -6.0f;

    // R4: the replay through the whole chain; without one (or without a number) the analysis.
    const bool replayed = advanceReplay(ctx, kNumModules, true) && std::isfinite(ctx.replayStats.truePeak)
                          && std::isfinite(ctx.replayStats.integrated);
    if (ctx.stopped())
        return;
    const float peak = replayed ? ctx.replayStats.truePeak : a.truePeak;
    const float loudness = replayed ? ctx.replayStats.integrated : a.integrated;

    const double needed = (double) target - peak;
    p.out = needed < -18.0 ? -18.0f : roundTo(std::min(needed, 18.0), 0.1);
    ctx.plan->expectedLufs = loudness + p.out;
    // Without a recording the peaks are taken to land on the target, unless the
    // gain ran into its limit and cannot get them there.
    const bool limited = needed < -18.0 || needed > 18.0;
    ctx.plan->expectedTruePeak = replayed || limited ? peak + p.out : target;

    const juce::String sits = " so peaks sit at " + oneDecimal(ctx.plan->expectedTruePeak) + " dBTP ("
                              + oneDecimal(ctx.plan->expectedLufs) + " LUFS)";
    if (selfMaster)
        ctx.note(-1, "SELF-MASTER: output " + db1(p.out) + sits + ", with room for your limiter.");
    else
        ctx.note(-1, "HAND-OFF: output " + db1(p.out) + sits + ". No limiting: leave that to mastering.");
}

} // namespace cv
