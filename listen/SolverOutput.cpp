// The last stages of the solver: the saturation's character, drive and tone,
// the clipper ceiling (Self-master only) that shaves a genre-dependent amount
// off the loudest peaks while clipping only a small share of the samples, and
// the output gain that puts the whole chain's true peaks on the mode's target.

#include "listen/Solver.h"

#include "dsp/Clipper.h"
#include "params/Params.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cv
{
namespace
{
constexpr int kTape = 0, kTube = 1, kTransformer = 2; // "sa_type" items
constexpr int kBlock = kRenderBlock;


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
constexpr float kFullScale = 0.0f;   // no ceiling above 0 dBFS is tried or used

// What a clipper trial needs of R3, taken once: R3 and the clipper's latency
// tail of zeros as the clipper's oversampled input (see
// dsp::Clipper::oversampledInput), and the number of channel samples a trial
// render counts.
struct ClipperInput
{
    std::vector<float> oversampled;
    double sampleTotal = 0.0;

    // False when stopped.
    bool take(const Ctx& ctx, const ClP& clip)
    {
        dsp::Clipper clipper;
        clipper.params = clip;
        clipper.prepare(ctx.analysis->sampleRate, kBlock);
        const auto n = ctx.replayLeft.size();
        const auto total = n + (size_t) std::max(0, clipper.latency());
        const auto perSample = (size_t) (2 * clipper.oversampling());
        oversampled.resize(total * perSample);
        // The blocks a render feeds: R3, then the zeros that flush the latency, in the same chunks.
        for (size_t start = 0; start < total; start += kBlock)
        {
            if (ctx.stopped())
                return false;
            const auto count = std::min<size_t>(kBlock, total - start);
            const auto audio = std::min(count, n > start ? n - start : 0);
            float left[kBlock], right[kBlock];
            std::copy_n(ctx.replayLeft.data() + start, audio, left);
            std::copy_n(ctx.replayRight.data() + start, audio, right);
            std::fill(left + audio, left + count, 0.0f);
            std::fill(right + audio, right + count, 0.0f);
            clipper.oversampledInput(left, right, (int) count, oversampled.data() + start * perSample);
        }
        sampleTotal = (double) oversampled.size();
        return true;
    }

    // The clipped share of a trial at ceiling ceil: the clipFraction of R3
    // rendered through the clipper alone with the plan's block at that ceiling.
    float shareAt(const ClP& clip, float ceil) const
    {
        ClP trial = clip;
        trial.ceil = ceil;
        const double clipped = dsp::Clipper::clippedAt(trial, oversampled.data(), oversampled.size());
        return sampleTotal > 0.0 ? (float) (clipped / sampleTotal) : 0.0f;
    }
};

// Where the trials of the clipper ended.
struct ClipperCeiling
{
    float ceil = 0.0f;
    float share = 0.0f;      // clipped share at ceil; 0 when it was not tried
    bool drivenHard = false; // even 0 dBFS clips more than 0.3 % of the samples
};

// The ceiling from R3's true peak minus amount, never above 0 dBFS, raised by
// 0.3 dB (up to 0 dBFS) while more than 0.3 % of the samples clip, at most ten
// trials; at 0 dBFS the raising ends. False when stopped.
bool clipperTrials(const Ctx& ctx, const ClipperInput& input, const ClP& clip, float firstCeil, ClipperCeiling& out)
{
    out = {};
    out.ceil = std::min(firstCeil, kFullScale);
    for (int trial = 0; trial < kClipTrials; ++trial)
    {
        if (ctx.stopped())
            return false;
        out.share = input.shareAt(clip, out.ceil);
        if (out.share <= kClipShare)
            return true;
        if (out.ceil >= kFullScale)
        {
            out.drivenHard = true;
            return true;
        }
        out.ceil = std::min(out.ceil + kClipRaise, kFullScale);
    }
    // Ten trials failed: the tenth raise stands untried.
    out.share = 0.0f;
    return true;
}

juce::String shaveNote(double shave, const ClipperCeiling& trials)
{
    juce::String text = "SELF-MASTER: the clipper shaves about " + oneDecimal(shave)
                        + " dB off the loudest drum peaks before your mastering chain.";
    if (trials.drivenHard)
        text += " The mix is driven hard: even at a ceiling of 0 dBFS " + twoDecimals(100.0 * trials.share)
                + " % of the samples clip.";
    return text;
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
    if (ctx.capture != nullptr && ! advanceReplay(ctx, kClipper, false))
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

    // R3 measured and taken as the trials' input, side by side.
    ClipperInput input;
    if (ctx.capture != nullptr)
    {
        bool taken = false;
        bothAtOnce([&] { advanceReplay(ctx, kClipper, true); }, [&] { taken = input.take(ctx, p.cl); });
        if (! taken || ctx.stopped())
            return;
    }

    // The peak the clipper meets: R3's, or without a replay the analysis'.
    const bool replayed = ctx.capture != nullptr && std::isfinite(ctx.replayStats.truePeak);
    const float peak = replayed ? ctx.replayStats.truePeak : ctx.analysis->truePeak;
    ClipperCeiling trials;
    trials.ceil = (float) (peak - amount);
    if (replayed && ! clipperTrials(ctx, input, p.cl, roundTo(peak - amount, 0.1), trials))
        return;
    p.cl.ceil = std::clamp(trials.ceil, -24.0f, kFullScale);
    p.on[kClipper] = true;

    // What the clipper really takes off: the peak it meets down to the peak it
    // leaves, measured on R3 through the clipper at the final ceiling (the
    // replay through the whole chain, which the output stage goes on with);
    // without a replay, down to the ceiling.
    double shave = (double) peak - p.cl.ceil;
    if (replayed)
    {
        if (! advanceReplay(ctx, kNumModules, true))
            return;
        if (std::isfinite(ctx.replayStats.truePeak))
            shave = (double) peak - ctx.replayStats.truePeak;
    }
    ctx.note(kClipper, shaveNote(shave, trials));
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
