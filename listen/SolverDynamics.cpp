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
                          ctx.replayTo, toSlot);
        }
        ctx.replayTo = toSlot;
    }
    if (measure && ! ctx.replayMeasured)
    {
        measureRender(ctx.replayLeft.data(), ctx.replayRight.data(), (int) ctx.replayLeft.size(), rate,
                      ctx.replayStats);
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
constexpr int kBlock = 512;       // replays run in the chunks the audio path uses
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
// Mean reduction of a fresh bus compressor with block bc over the replay.
float busReduction(const Ctx& ctx, const BcP& bc)
{
    dsp::BusComp comp;
    comp.params = bc;
    comp.bpm = ctx.analysis->bpm;
    comp.prepare(ctx.analysis->sampleRate, kBlock);
    comp.reset();
    feedCopies(comp, ctx.replayLeft.data(), ctx.replayRight.data(), (int) ctx.replayLeft.size());
    return meanReduction(comp.grSum, comp.grCount);
}

// Threshold for an average reduction of goal by eleven bisection steps over
// replays of R1, two trials at a time (see Bisection); guess is where it is
// expected to end. NaN when stopped or when a replay gave no number.
float replayedBusThreshold(const Ctx& ctx, const BcP& bc, double goal, double guess)
{
    const auto reductionAt = [&](double t) {
        BcP trial = bc;
        trial.thr = (float) t;
        return busReduction(ctx, trial);
    };
    Bisection search { -60.0, 0.0, 11, guess, goal };
    while (search.left > 0)
    {
        if (ctx.stopped())
            return NAN;
        const bool pair = search.left >= 2;
        const double t = search.now(), next = search.ahead();
        float reduction = 0.0f, nextReduction = 0.0f;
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
    return roundTo(search.result(), 0.1);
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
    return "1/" + whole(4.0 / kReleaseNotes[mode]) + " note (" + whole(dsp::BusComp::noteReleaseMs(mode, bpm))
           + " ms at " + whole(bpm) + " BPM)";
}

juce::String glueNote(const BcP& bc, double shownReduction, double bpm)
{
    juce::String text = "Glue: " + oneDecimal(bc.rat) + ":1, " + (bc.att < 1.0f ? oneDecimal(bc.att) : plain(bc.att))
                        + " ms attack, release " + releaseText(bc, bpm);
    if (bc.sc > dsp::BusComp::kSideChainOffHz)
        text += ", side-chain HP " + formatHz(bc.sc) + " so the kick does not pump the mix";
    if (bc.mix < 100.0f)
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
    const bool parallel = bc.mix < 99.5f;
    if (compensate && parallel && bc.mix >= 1.0f)
        g /= bc.mix / 100.0;
    ctx.busTarget = (float) g;

    if (ctx.capture != nullptr)
    {
        if (! advanceReplay(ctx, 3, false))
            return;
        float crestHigh = 0.0f;
        crests(ctx.replayLeft.data(), ctx.replayRight.data(), (int) ctx.replayLeft.size(), a.sampleRate,
               ctx.crestR1, crestHigh);
        ctx.crestR1 = finiteOr(ctx.crestR1, a.crestLow);
    }

    p.bc = bc;
    if (g < 0.3)
    {
        p.on[kBusComp] = false;
        return;
    }

    float thr = NAN;
    if (ctx.capture != nullptr)
    {
        thr = replayedBusThreshold(ctx, bc, g, estimatedBusThreshold(a, bc, g));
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

// The thresholds of the bands to solve by the nine-step search over replays of
// the multiband input (the replay as far as the multiband), two passes at a
// time (see Bisection). One pass answers for every band searched, since the
// bands do not affect each other. A band whose replayed reduction is not a
// number gets a NaN threshold. False when stopped.
bool searchBandThresholds(const Ctx& ctx, MbP& mb, const std::array<BandGoal, 3>& goals)
{
    std::array<Bisection, 3> searches {};
    bool failed[3] {};
    for (int b = 0; b < 3; ++b)
        searches[(size_t) b] = { -60.0, 0.0, goals[(size_t) b].solve ? 9 : 0, goals[(size_t) b].estimate,
                                 goals[(size_t) b].target };
    const auto reductionsAt = [&](const std::array<double, 3>& t) {
        MbP trial = mb;
        for (int b = 0; b < 3; ++b)
            if (goals[(size_t) b].solve)
                bandOf(trial, b).thr = (float) t[(size_t) b];
        return simulateMbBands(trial, ctx.replayLeft.data(), ctx.replayRight.data(), (int) ctx.replayLeft.size(),
                               ctx.analysis->sampleRate);
    };
    for (;;)
    {
        if (ctx.stopped())
            return false;
        std::array<double, 3> now {}, next {};
        bool any = false, pair = false;
        for (int b = 0; b < 3; ++b)
        {
            const auto& search = searches[(size_t) b];
            now[(size_t) b] = search.now(); // -30 dB first
            next[(size_t) b] = search.left >= 2 ? search.ahead() : search.now();
            any = any || search.left > 0;
            pair = pair || search.left >= 2;
        }
        if (! any)
            break;
        std::array<float, 3> reductions {}, nextReductions {};
        if (pair)
            bothAtOnce([&] { reductions = reductionsAt(now); }, [&] { nextReductions = reductionsAt(next); });
        else
            reductions = reductionsAt(now);
        for (int b = 0; b < 3; ++b)
        {
            auto& search = searches[(size_t) b];
            if (search.left == 0)
                continue;
            const bool twoLeft = search.left >= 2;
            failed[b] = failed[b] || ! std::isfinite(reductions[(size_t) b]);
            if (search.take(reductions[(size_t) b]) && twoLeft)
            {
                failed[b] = failed[b] || ! std::isfinite(nextReductions[(size_t) b]);
                search.take(nextReductions[(size_t) b]);
            }
        }
    }
    for (int b = 0; b < 3; ++b)
        if (goals[(size_t) b].solve)
            bandOf(mb, b).thr = failed[b] ? NAN : roundTo(searches[(size_t) b].result(), 0.5);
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
                   crestHigh);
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
