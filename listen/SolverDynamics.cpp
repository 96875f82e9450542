// The dynamics stages of the solver: the bus compressor's character and a
// threshold solved for a target average reduction on this track, the
// multiband's two narrow jobs (kick and bass glued in a low band, spiky top-end
// hits caught in a top band), and the transient shaper that gives back the
// low-end punch the compression costs. With a recording every threshold comes
// from replays through fresh modules; without one it is estimated from the
// analysis.

#include "listen/Solver.h"

#include "dsp/BusComp.h"
#include "dsp/Multiband.h"
#include "params/Params.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <system_error>
#include <thread>

namespace cv
{

// ---- Replays ----------------------------------------------------------------------

bool advanceReplay(Ctx& ctx, int toSlot, bool measure)
{
    if (ctx.capture == nullptr || ctx.stopped())
        return false;

    if (ctx.replayTo == 0)
    {
        const auto n = std::min(ctx.capture->left.size(), ctx.capture->right.size());
        ctx.replayLeft.assign(ctx.capture->left.begin(), ctx.capture->left.begin() + (std::ptrdiff_t) n);
        ctx.replayRight.assign(ctx.capture->right.begin(), ctx.capture->right.begin() + (std::ptrdiff_t) n);
    }
    // What render does, in place on the replay; a range where nothing runs leaves it as it is.
    const double rate = ctx.analysis->sampleRate;
    if (toSlot > ctx.replayTo)
    {
        const AllP& p = ctx.plan->params;
        bool anyRuns = false;
        for (int i = ctx.replayTo; i < toSlot; ++i)
            anyRuns = anyRuns || (p.on[i] && (i != kClipper || p.mode == SelfMaster));
        if (anyRuns)
        {
            ctx.replayStats = {};
            ctx.replayMeasured = false;
            renderInPlace(p, ctx.replayLeft, ctx.replayRight, rate, ctx.analysis->bpm, ctx.replayStats,
                          ctx.replayTo, toSlot, ctx.shouldStop);
        }
        ctx.replayTo = toSlot;
    }
    if (measure && ! ctx.replayMeasured)
    {
        measureRender(ctx.replayLeft.data(), ctx.replayRight.data(), (int) ctx.replayLeft.size(), rate,
                      ctx.replayStats, ctx.shouldStop);
        ctx.replayMeasured = true;
    }
    return ! ctx.stopped();
}

void bothAtOnce(const std::function<void()>& first, const std::function<void()>& second)
{
    std::thread beside;
    try
    {
        beside = std::thread(second);
    }
    catch (const std::system_error&)
    {
        // No thread to be had: one after the other.
    }
    first();
    if (beside.joinable())
        beside.join();
    else
        second();
}

namespace
{
constexpr int kBlock = kRenderBlock;
constexpr int kDeHighShelf = 2;   // "de_1_type" item "High shelf"
constexpr int kKneeSoft = 2;      // "bc_knee" item "Soft"

float meanReduction(double sum, std::int64_t count)
{
    return count > 0 ? (float) (sum / (double) count) : 0.0f;
}

// Feeds a module the n samples of left/right in blocks, each copied into scratch, leaving the input as it is.
void feedCopies(dsp::Module& module, const float* left, const float* right, int n)
{
    float l[kBlock], r[kBlock];
    for (int start = 0; start < n; start += kBlock)
    {
        const int count = std::min(kBlock, n - start);
        std::copy(left + start, left + start + count, l);
        std::copy(right + start, right + start + count, r);
        module.process(l, r, count);
    }
}

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// One threshold bisection: a reduction above the goal at trial t moves lo up to
// t (the threshold must rise), otherwise hi comes down to t; each trial is the
// midpoint. Two trials can run at once: the midpoint and the midpoint that
// follows when the trial comes out as `guess` (where the threshold is expected
// to end) says; when it does, both count. Either way the bounds move exactly as
// they would trial by trial.
struct Bisection
{
    double lo, hi;
    int left;     // trials still to make
    double guess; // expected result, refined from the reductions measured at the bounds
    double goal;
    double loReduction = NAN, hiReduction = NAN;

    double now() const { return 0.5 * (lo + hi); }
    double ahead() const
    {
        const double t = now();
        return t < guess ? 0.5 * (t + hi) : 0.5 * (lo + t);
    }
    // Takes the reduction measured at now(); true when it went the way `guess` expected.
    bool take(double reduction)
    {
        const double t = now();
        const bool rises = reduction > goal;
        const bool expected = rises == (t < guess);
        (rises ? lo : hi) = t;
        (rises ? loReduction : hiReduction) = reduction;
        --left;
        // The goal between the bounds' reductions, on a straight line.
        if (std::isfinite(loReduction) && std::isfinite(hiReduction) && loReduction > hiReduction)
            guess = lo + (hi - lo) * (loReduction - goal) / (loReduction - hiReduction);
        return expected;
    }
    double result() const { return 0.5 * (lo + hi); }
};

// Runs a bisection to its end, two trials at a time (see Bisection); reductionAt
// measures the reduction at a threshold. NaN when stopped or when a trial gave
// no number.
double pairedSearch(const Ctx& ctx, Bisection search, const std::function<double(double)>& reductionAt)
{
    while (search.left > 0)
    {
        if (ctx.stopped())
            return NAN;
        const bool pair = search.left >= 2;
        const double t = search.now(), next = search.ahead();
        double reduction = 0.0, nextReduction = 0.0;
        if (pair)
            bothAtOnce([&] { reduction = reductionAt(t); }, [&] { nextReduction = reductionAt(next); });
        else
            reduction = reductionAt(t);
        if (! std::isfinite(reduction))
            return NAN;
        if (search.take(reduction) && pair)
        {
            if (! std::isfinite(nextReduction))
                return NAN;
            search.take(nextReduction);
        }
    }
    return ctx.stopped() ? NAN : search.result();
}

} // namespace

std::array<float, 3> simulateMbBands(const MbP& params, const float* left, const float* right, int n,
                                     double sampleRate)
{
    dsp::Multiband mb;
    mb.params = params;
    mb.prepare(sampleRate, kBlock);
    feedCopies(mb, left, right, n);
    return { meanReduction(mb.grSum[0], mb.grCount), meanReduction(mb.grSum[1], mb.grCount),
             meanReduction(mb.grSum[2], mb.grCount) };
}

float simulateMb(const MbP& params, int band, const float* left, const float* right, int n, double sampleRate)
{
    return simulateMbBands(params, left, right, n, sampleRate)[(std::size_t) std::clamp(band, 0, 2)];
}

// ---- Bus compressor ---------------------------------------------------------------

namespace
{
// The bus compressor's detector level over the replay, one value per sample
// (see BusComp::detectorLevels); empty when stopped.
std::vector<double> busLevels(const Ctx& ctx, const BcP& bc)
{
    dsp::BusComp comp;
    comp.params = bc;
    comp.bpm = ctx.analysis->bpm;
    comp.prepare(ctx.analysis->sampleRate, kBlock);
    comp.reset();
    const int n = (int) ctx.replayLeft.size();
    std::vector<double> levels((std::size_t) n);
    for (int start = 0; start < n; start += kBlock)
    {
        if (ctx.stopped())
            return {};
        comp.detectorLevels(ctx.replayLeft.data() + start, ctx.replayRight.data() + start, std::min(kBlock, n - start),
                            levels.data() + start);
    }
    return levels;
}

// Mean reduction of a fresh bus compressor with block bc over the replay whose detector levels are given.
float busReduction(const Ctx& ctx, const BcP& bc, const std::vector<double>& levels)
{
    dsp::BusComp comp;
    comp.params = bc;
    comp.bpm = ctx.analysis->bpm;
    comp.prepare(ctx.analysis->sampleRate, kBlock);
    comp.reset();
    comp.reduceLevels(levels.data(), (int) levels.size());
    return meanReduction(comp.grSum, comp.grCount);
}

// Threshold for an average reduction of goal by eleven bisection steps over
// replays of R1 (whose detector levels are given), two trials at a time (see
// Bisection); guess is where it is expected to end. NaN when stopped or when a
// replay gave no number.
float replayedBusThreshold(const Ctx& ctx, const BcP& bc, const std::vector<double>& levels, double goal,
                           double guess)
{
    if (ctx.stopped())
        return NAN;
    const double t = pairedSearch(ctx, { -60.0, 0.0, 11, guess, goal }, [&](double thr) {
        BcP trial = bc;
        trial.thr = (float) thr;
        return (double) busReduction(ctx, trial, levels);
    });
    return std::isfinite(t) ? roundTo(t, 0.1) : NAN;
}

// Threshold estimated from the detector distribution: the static curve's mean
// reduction over the 21 percentiles read at 101 points, solved for 0.8 x goal.
float estimatedBusThreshold(const Analysis& a, const BcP& bc, double goal)
{
    const float* q = bc.sc > 60.0f ? a.det100 : a.detFull;
    const double w = dsp::BusComp::kKnees[std::clamp(bc.knee, 0, 2)];
    const double slope = 1.0 - 1.0 / std::max((double) bc.rat, 1.0);
    const auto reduction = [&](double over) {
        if (w > 0.0 && -w < 2.0 * over && 2.0 * over < w)
            return slope * (over + w / 2.0) * (over + w / 2.0) / (2.0 * w);
        return over > 0.0 ? slope * over : 0.0;
    };

    double lo = -70.0, hi = 0.0;
    for (int step = 0; step < 30; ++step)
    {
        const double t = 0.5 * (lo + hi);
        double sum = 0.0;
        for (int j = 0; j <= 100; ++j)
        {
            const double pos = j / 5.0;
            const int i = std::min((int) pos, 19);
            const double x = q[i] + (q[i + 1] - q[i]) * (pos - i);
            sum += reduction(x - t);
        }
        (sum / 101.0 > 0.8 * goal ? lo : hi) = t;
    }
    return roundTo(0.5 * (lo + hi), 0.1);
}

// "auto", a time, or a note value with its length at the track's tempo.
juce::String releaseText(const BcP& bc, double bpm)
{
    if (bc.relmode == dsp::BusComp::kAuto)
        return "auto";
    if (bc.relmode == dsp::BusComp::kTime)
        return whole(bc.rel) + " ms";
    const int mode = std::clamp(bc.relmode, 2, 6);
    // The tempo printed is the one the note's length was computed at.
    return "1/" + whole(4.0 / kReleaseNotes[mode]) + " note (" + whole(dsp::BusComp::noteReleaseMs(mode, bpm))
           + " ms at " + whole(dsp::BusComp::noteTempo(bpm)) + " BPM)";
}

// A mix of 99.5 % and above counts as full: it gets no compensation and no parallel part.
bool isParallel(const BcP& bc)
{
    return bc.mix < 99.5f;
}

juce::String glueNote(const BcP& bc, double shownReduction, double bpm)
{
    juce::String text = "Glue: " + oneDecimal(bc.rat) + ":1, " + (bc.att < 1.0f ? oneDecimal(bc.att) : plain(bc.att))
                        + " ms attack, release " + releaseText(bc, bpm);
    if (bc.sc > dsp::BusComp::kSideChainOffHz)
        text += ", side-chain HP " + formatHz(bc.sc) + " so the kick does not pump the mix";
    if (isParallel(bc))
        text += ", " + whole(bc.mix) + " %" + " parallel";
    return text + ": about " + oneDecimal(shownReduction) + " dB average reduction.";
}

// The genre's character for the bus, leaned by style and recipes; returns the target before fitting.
double busCharacter(const Ctx& ctx, BcP& bc)
{
    const Profile& pr = *ctx.profile;
    bc.rat = pr.bcRatio;
    bc.att = pr.bcAttack;
    bc.rel = 300.0f;
    bc.relmode = pr.bcRelMode;
    bc.sc = pr.bcScHz;
    bc.knee = pr.bcKnee;
    bc.rng = 12.0f;
    bc.mix = 100.0f;

    double g = ctx.density * ctx.k * pr.bcTarget;
    switch (ctx.settings->style)
    {
        case kClean:
            g *= 0.6;
            bc.knee = kKneeSoft;
            break;
        case kPunchy:
            g *= 1.3;
            bc.rat = std::max(bc.rat, 4.0f);
            bc.att = 30.0f;
            bc.mix = 70.0f;
            break;
        case kDeep:
            g *= 0.9;
            if (bc.relmode >= 2)
                bc.relmode = bc.relmode <= 4 ? bc.relmode + 1 : 6; // the next slower note
            break;
        default:
            break;
    }
    if (ctx.recipe(kKeepDynamics))
        g *= 0.5;
    if (ctx.recipe(kLoudAndDense))
        g *= 1.3;
    if (ctx.recipe(kMorePunch))
    {
        bc.att = std::max(bc.att, 30.0f);
        bc.mix = std::min(bc.mix, 75.0f);
    }
    return g;
}
} // namespace

void solveBusComp(Ctx& ctx)
{
    const Analysis& a = *ctx.analysis;
    const SolveSettings& s = *ctx.settings;
    AllP& p = ctx.plan->params;
    BcP bc = p.bc;
    double g = busCharacter(ctx, bc);

    bool compensate = true;
    if (s.fit)
    {
        const BcP& basis = s.fitParams.bc;
        bc.rat = basis.rat;
        bc.att = basis.att;
        bc.rel = basis.rel;
        bc.relmode = basis.relmode;
        bc.knee = basis.knee;
        bc.sc = basis.sc;
        bc.rng = basis.rng;
        bc.mix = basis.mix;
        const bool basisOn = s.fitParams.on[kBusComp];
        if (s.amKnown && s.amBc > 0.05f)
            g = basisOn ? s.amBc : 0.0;
        else
            g = basisOn ? std::max(g, 0.5) : 0.0;
        compensate = ! s.amKnown;
    }
    // A parallel blend keeps the blended reduction at g; a mix under 1 % (a
    // fitted basis may hold 0) is left alone rather than divided by.
    const bool parallel = isParallel(bc);
    if (compensate && parallel && bc.mix >= 1.0f)
        g /= bc.mix / 100.0;
    ctx.busTarget = (float) g;

    // With a recording: R1, its low crest and, when the bus will work, its
    // detector levels for the threshold search, the last two side by side.
    const bool works = g >= 0.3;
    std::vector<double> levels;
    if (ctx.capture != nullptr)
    {
        if (! advanceReplay(ctx, 3, false))
            return;
        bothAtOnce(
            [&] {
                float crestHigh = 0.0f;
                crests(ctx.replayLeft.data(), ctx.replayRight.data(), (int) ctx.replayLeft.size(), a.sampleRate,
                       ctx.crestR1, crestHigh, ctx.shouldStop);
            },
            [&] {
                if (works)
                    levels = busLevels(ctx, bc);
            });
        if (ctx.stopped())
            return;
        ctx.crestR1 = finiteOr(ctx.crestR1, a.crestLow);
    }

    p.bc = bc;
    if (! works)
    {
        p.on[kBusComp] = false;
        return;
    }

    float thr = NAN;
    if (ctx.capture != nullptr)
    {
        thr = replayedBusThreshold(ctx, bc, levels, g, estimatedBusThreshold(a, bc, g));
        if (ctx.stopped())
            return;
    }
    if (! std::isfinite(thr))
        thr = estimatedBusThreshold(a, bc, g);
    bc.thr = thr;
    bc.mk = s.fit ? s.fitParams.bc.mk : roundTo(g * (parallel ? bc.mix / 100.0 : 1.0) * 0.6, 0.1);
    p.bc = bc;
    p.on[kBusComp] = true;

    ctx.note(kBusComp, glueNote(bc, g * bc.mix / 100.0, a.bpm));
    if (a.plr < 8.0f)
        ctx.note(kBusComp, "The mix is already dense (PLR " + oneDecimal(a.plr)
                               + " dB), so the bus compresses less than usual.");
}

// ---- Multiband ----------------------------------------------------------------------

namespace
{
MbBand& bandOf(MbP& mb, int b)
{
    return b == 0 ? mb.lo : b == 1 ? mb.mi : mb.hi;
}

// A band to solve: its target reduction and, without a recording, its estimate.
struct BandGoal
{
    bool solve = false;
    float target = 0.0f;
    float estimate = 0.0f;
};

// Each band's detector level over the multiband input (the replay as far as
// the multiband) for block mb, fed in the chunks the replays use (see
// Multiband::bandLevels); empty when stopped.
std::array<std::vector<double>, 3> bandLevels(const Ctx& ctx, const MbP& mb)
{
    dsp::Multiband split;
    split.params = mb;
    split.prepare(ctx.analysis->sampleRate, kBlock);
    const int n = (int) ctx.replayLeft.size();
    std::array<std::vector<double>, 3> levels;
    for (auto& band : levels)
        band.resize((size_t) n);
    for (int start = 0; start < n; start += kBlock)
    {
        if (ctx.stopped())
            return {};
        split.bandLevels(ctx.replayLeft.data() + start, ctx.replayRight.data() + start, std::min(kBlock, n - start),
                         { levels[0].data() + start, levels[1].data() + start, levels[2].data() + start });
    }
    return levels;
}

// Mean reduction of band b of a fresh multiband compressor with block mb over
// the multiband input whose band levels are given: simulateMb's figure.
float bandReduction(const Ctx& ctx, const MbP& mb, int b, const std::vector<double>& levels)
{
    dsp::Multiband comp;
    comp.params = mb;
    comp.prepare(ctx.analysis->sampleRate, kBlock);
    comp.reduceBandLevels(b, levels.data(), (int) levels.size());
    return meanReduction(comp.grSum[(size_t) b], (std::int64_t) levels.size());
}

// The thresholds of the bands to solve by the nine-step search over replays of
// the multiband input, two trials at a time (see Bisection), band by band in
// the order low, mid, high, each trial with the block as the earlier bands left
// it; the bands do not affect each other's reduction. A band whose replayed
// reduction is not a number gets a NaN threshold. False when stopped.
bool searchBandThresholds(const Ctx& ctx, MbP& mb, const std::array<BandGoal, 3>& goals)
{
    const auto levels = bandLevels(ctx, mb);
    if (ctx.stopped())
        return false;
    for (int b = 0; b < 3; ++b)
    {
        const auto& goal = goals[(size_t) b];
        if (! goal.solve)
            continue;
        const double t = pairedSearch(ctx, { -60.0, 0.0, 9, goal.estimate, goal.target }, [&](double thr) {
            MbP trial = mb;
            bandOf(trial, b).thr = (float) thr;
            return (double) bandReduction(ctx, trial, b, levels[(size_t) b]);
        });
        if (ctx.stopped())
            return false;
        bandOf(mb, b).thr = std::isfinite(t) ? roundTo(t, 0.5) : NAN;
    }
    return true;
}

// Sets the thresholds of the bands to solve: by replay with a recording, else
// (or where a replay gave no number) from their estimates. False when stopped.
bool solveBandThresholds(Ctx& ctx, MbP& mb, const std::array<BandGoal, 3>& goals)
{
    bool any = false;
    for (const auto& goal : goals)
        any = any || goal.solve;
    if (! any)
        return true;
    const bool replayed = ctx.capture != nullptr;
    if (replayed && ! (advanceReplay(ctx, kMultiband, false) && searchBandThresholds(ctx, mb, goals)))
        return false;
    for (int b = 0; b < 3; ++b)
        if (goals[(size_t) b].solve && (! replayed || ! std::isfinite(bandOf(mb, b).thr)))
            bandOf(mb, b).thr = roundTo(goals[(size_t) b].estimate, 0.5);
    return true;
}

double multibandAmount(const Ctx& ctx)
{
    const bool keep = ctx.recipe(kKeepDynamics);
    double amount = ctx.k * ctx.profile->mbAmount;
    if (ctx.settings->style == kClean)
        amount *= 0.5;
    if (ctx.settings->style == kPunchy)
        amount *= 1.3;
    if (ctx.recipe(kCleanerLowEnd))
        amount = std::max(amount, keep ? 0.5 : 1.0);
    if (keep)
        amount *= 0.5;
    if (ctx.recipe(kLoudAndDense))
        amount *= 1.3;
    return ctx.settings->fit ? 0.0 : amount;
}

// How much more the top (6.3 to 12.5 kHz) spikes than the rest, dB.
double topSpikes(const Ctx& ctx)
{
    double sum = 0.0;
    for (int i = 25; i <= 28; ++i)
        sum += ctx.spread[(size_t) i];
    return sum / 4.0 - ctx.spreadMedian;
}

bool hatsShelfOn(const AllP& p)
{
    for (const auto& band : p.de.band)
        if (band.on && band.type == kDeHighShelf)
            return true;
    return false;
}
} // namespace

void solveMultiband(Ctx& ctx)
{
    const Analysis& a = *ctx.analysis;
    const SolveSettings& s = *ctx.settings;
    AllP& p = ctx.plan->params;

    const double amount = multibandAmount(ctx);
    MbP mb = p.mb;
    mb.x1 = std::clamp(p.st.mono, 90.0f, 160.0f);
    mb.x2 = 6000.0f;
    for (int b = 0; b < 3; ++b)
    {
        bandOf(mb, b).rat = 1.0f;
        bandOf(mb, b).g = 0.0f;
    }

    std::array<BandGoal, 3> goals {};
    const bool low = amount >= 0.4;
    if (low)
    {
        mb.lo.rat = s.style == kPunchy ? 3.0f : 2.5f;
        mb.lo.att = ctx.recipe(kMorePunch) ? 40.0f : 30.0f;
        mb.lo.rel = (float) std::clamp(0.5 * 60000.0 / a.bpm, 80.0, 300.0); // half a beat
        goals[0] = { true, (float) amount, a.levelP90[6] - 3.0f };
    }
    const double spikes = topSpikes(ctx);
    const bool top = ! hatsShelfOn(p) && spikes > 4.0 && ! s.fit && ! ctx.recipe(kKeepDynamics);
    if (top)
    {
        mb.hi.rat = 2.0f;
        mb.hi.att = 1.5f;
        mb.hi.rel = 70.0f;
        goals[2] = { true, 0.6f * ctx.k, a.levelP90[27] - 2.0f };
    }
    const bool basisOn = s.fit && s.fitParams.on[kMultiband];
    if (basisOn)
    {
        mb = s.fitParams.mb;
        for (int b = 0; b < 3; ++b)
            if (bandOf(mb, b).rat > 1.001f)
            {
                const float known = s.amMb[b];
                const float target = s.amKnown && known > 0.05f ? known
                                     : b == 0                    ? std::max(ctx.profile->mbAmount, 1.0f)
                                                                 : 0.6f;
                goals[(size_t) b] = { true, target, a.levelP90[b == 0 ? 6 : 27] - 3.0f };
            }
    }

    if (! solveBandThresholds(ctx, mb, goals))
        return;
    p.mb = mb;
    p.on[kMultiband] = low || top || basisOn;

    if (low)
        ctx.note(kMultiband, "Low band below " + formatHz(mb.x1) + " at " + oneDecimal(mb.lo.rat) + ":1 with a "
                                 + whole(mb.lo.att) + " ms attack and " + whole(mb.lo.rel)
                                 + " ms release: kick and bass move together, about " + oneDecimal(amount) + " dB.");
    if (top)
        ctx.note(kMultiband, "Top band above " + formatHz(mb.x2) + " spikes " + oneDecimal(spikes)
                                 + " dB more than the rest: 2:1, fast, only on the peaks.");
    if (basisOn)
    {
        static const char* const names[3] = { "Low", "Mid", "High" };
        for (int b = 0; b < 3; ++b)
            if (goals[(size_t) b].solve)
                ctx.note(kMultiband, juce::String(names[b]) + " band kept at " + oneDecimal(bandOf(mb, b).rat)
                                         + ":1, threshold solved for about "
                                         + oneDecimal(goals[(size_t) b].target) + " dB.");
    }
}

// ---- Transient shaper -------------------------------------------------------------------

namespace
{
bool isGenre(int genre, std::initializer_list<int> genres)
{
    return std::find(genres.begin(), genres.end(), genre) != genres.end();
}
} // namespace

void solveTransient(Ctx& ctx)
{
    const Analysis& a = *ctx.analysis;
    const SolveSettings& s = *ctx.settings;
    AllP& p = ctx.plan->params;
    if (s.fit)
    {
        p.tr = s.fitParams.tr;
        p.on[kTransient] = s.fitParams.on[kTransient];
        return;
    }

    // The low crest after the compression.
    const bool compressed = p.on[kBusComp] || p.on[kMultiband];
    const float c0 = ctx.crestR1;
    const float estimated = p.on[kBusComp] ? c0 - 0.4f * ctx.busTarget : c0;
    float c1 = estimated;
    if (ctx.capture != nullptr)
    {
        c1 = c0;
        if (compressed)
        {
            if (! advanceReplay(ctx, kTransient, false))
                return;
            float crestHigh = 0.0f;
            crests(ctx.replayLeft.data(), ctx.replayRight.data(), (int) ctx.replayLeft.size(), a.sampleRate, c1,
                   crestHigh, ctx.shouldStop);
            if (ctx.stopped())
                return;
            c1 = finiteOr(c1, estimated);
        }
    }
    const double cost = (double) c0 - c1;

    const int genre = s.genre;
    const bool punchy = s.style == kPunchy, morePunch = ctx.recipe(kMorePunch);
    TrP tr;
    tr.x = 150.0f;
    tr.la = (float) std::round(std::min(std::max(20.0 * cost * ctx.profile->trAmount, 0.0), 70.0) * ctx.k
                               + (punchy ? 15.0 : 0.0) + (morePunch ? 15.0 : 0.0));
    if (morePunch && isGenre(genre, { kHouse, kTechno, kMinimal, kBreaksElectro }))
        tr.ls = std::min(tr.ls, -10.0f);
    if (isGenre(genre, { kTechno, kMinimal }) && punchy)
        tr.ls = -10.0f;
    if (isGenre(genre, { kDubTechno, kAmbient }) && s.style == kDeep)
        tr.hs = 12.0f;
    if (isGenre(genre, { kDeepHouse, kDubTechno, kAmbient }) && a.crestHigh > 20.0f)
        tr.ha = -15.0f;
    if (tr.la < 5.0f)
        tr.la = 0.0f;

    p.tr = tr;
    const auto moves = [](float v) { return std::abs(v) > 1e-9f; };
    p.on[kTransient] = moves(tr.la) || moves(tr.ls) || moves(tr.hs) || moves(tr.ha);
    if (! p.on[kTransient])
        return;

    if (tr.la > 0.0f)
        ctx.note(kTransient, cost > 0.3 ? "Glue cost the low end " + oneDecimal(cost) + " dB of crest: low attack +"
                                              + whole(tr.la) + " % gives the kick its punch back."
                                        : "Low attack +" + whole(tr.la) + " % for a punchier kick.");
    if (tr.ls < 0.0f)
        ctx.note(kTransient, "Low sustain " + whole(tr.ls) + " % tightens kick tails.");
    if (tr.hs > 0.0f)
        ctx.note(kTransient, "High sustain +" + whole(tr.hs) + " % brings out tails and space.");
    if (tr.ha < 0.0f)
        ctx.note(kTransient, "Top-end hits are very spiky (crest " + oneDecimal(a.crestHigh) + " dB): high attack "
                                 + whole(tr.ha) + " % softens them.");
}

} // namespace cv
