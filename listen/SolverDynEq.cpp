// The dynamic-EQ and resonance stages of the solver. The dynamic EQ gets up to
// four bands on problems that come and go (booming bass notes, low mids that
// build up, harsh bursts, spiky hats), each with a threshold that lets it act
// only on the loud moments of its region; the resonance suppressor is switched
// on where narrow peaks stand out. Notes on modules 1 and 2.

#include "listen/Solver.h"

#include "dsp/DynEq.h"
#include "params/Params.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace cv
{
namespace
{

enum DeType : int { kBellBand = 0, kLowShelfBand = 1, kHighShelfBand = 2 };

// One candidate band of the dynamic EQ.
struct Cand
{
    float score = 0.0f;
    DeBand band;
    float pct = 0.0f; // the threshold sits at the (100 - pct)th percentile of the band's detector level
    juce::String text; // the note without its "Band n: " prefix
};

constexpr float kHatsHz = 7500.0f;

// Nearest multiple of 0.5, halves away from zero.
double halfDb(double v)
{
    return std::round(2.0 * v) / 2.0;
}

// The deepest cut any band may make, by intensity.
double maxCut(int intensity)
{
    return intensity == 0 ? 3.0 : intensity == 2 ? 7.0 : 5.0;
}

// A candidate band on Stereo with its range; its threshold is found later.
DeBand candidateBand(int type, float f, float q, float att, float rel, float rng)
{
    DeBand b;
    b.on = true;
    b.type = type;
    b.f = f;
    b.q = q;
    b.thr = -30.0f;
    b.att = att;
    b.rel = rel;
    b.rng = rng;
    b.ms = 0; // Stereo
    return b;
}

// A candidate with its score and time share; the caller writes its note.
Cand candidate(double score, const DeBand& band, float pct)
{
    Cand c;
    c.score = (float) score;
    c.band = band;
    c.pct = pct;
    return c;
}

// The range of a bell from its wanted cut c: at least 2 dB, in 0.5 dB steps up to `most`, never beyond C.
float bellRange(double c, double most, double C)
{
    return (float) -std::min(c < 2.0 ? 2.0 : halfDb(std::min(c, most)), C);
}

// ---- candidates ---------------------------------------------------------------------

void addBassNotes(const Ctx& ctx, double C, std::vector<Cand>& out)
{
    const Analysis& a = *ctx.analysis;
    const bool lowEnd = ctx.recipe(kCleanerLowEnd);
    const int peaks = std::clamp((int) a.lowPeakCount, 0, kNumLowPeaks);
    for (int j = 0; j < peaks; ++j)
    {
        const double F = a.lowPeakHz[j], P = a.lowPeakDb[j];
        if (! (F >= 28.0 && F <= 150.0))
            continue;
        const double s = ctx.spread[(size_t) nearestBand(F)];
        const double score = P + 0.3 * std::max(s - 8.0, 0.0) - 2.0;
        if (! (score > (lowEnd ? 0.0 : 0.5)))
            continue;
        const double r = 0.6 * P + 1.0 + (lowEnd ? 1.0 : 0.0);
        const auto range = (float) (r < 2.0 ? -2.0 : -halfDb(std::min(r, C)));
        Cand c = candidate(score, candidateBand(kBellBand, (float) std::round(F), 3.0f, 15.0f, 150.0f, range), 30.0f);
        c.text = "Bass notes near " + formatHz(c.band.f) + " stand " + oneDecimal(P)
                 + " dB above the rest of the low end: dynamic cut up to " + db1(c.band.rng) + " there, only when they play.";
        out.push_back(c);
    }
}

// The band among first..last with the largest value above `over` (strictly larger wins), or -1.
template <typename Value>
int largestAbove(int first, int last, double over, Value value)
{
    int best = -1;
    double bestValue = over;
    for (int i = first; i <= last; ++i)
        if (value(i) > bestValue)
        {
            best = i;
            bestValue = value(i);
        }
    return best;
}

void addLowMids(const Ctx& ctx, double C, std::vector<Cand>& out)
{
    const auto excess = [&](int i) { return (double) ctx.spread[(size_t) i] - ctx.spreadMedian; };
    const int i = largestAbove(9, 14, 3.0, excess); // 160 to 500 Hz
    if (i < 0)
        return;
    const double e = excess(i);
    Cand c = candidate(e, candidateBand(kBellBand, kBandHz[i], 1.4f, 10.0f, 120.0f, bellRange(0.6 * e, 4.0, C)), 15.0f);
    c.text = "Low mids around " + formatHz(c.band.f) + " build up " + oneDecimal(e)
             + " dB more than the rest when the parts stack: dynamic cut up to " + db1(c.band.rng)
             + ". The lasting fix is on the pad or chord track.";
    out.push_back(c);
}

void addHarshBurst(const Ctx& ctx, double C, std::vector<Cand>& out)
{
    const Analysis& a = *ctx.analysis;
    const auto harshness = [&](int i) {
        return (double) ctx.spread[(size_t) i] - ctx.spreadMedian + 0.5 * std::max((double) a.prominenceP90[i] - 5.0, 0.0);
    };
    const int i = largestAbove(20, 25, ctx.recipe(kTameHarshness) ? 2.0 : 3.0, harshness); // 2 to 6.3 kHz
    if (i < 0)
        return;
    const double h = harshness(i);
    Cand c = candidate(h, candidateBand(kBellBand, kBandHz[i], 2.0f, 2.0f, 60.0f, bellRange(0.7 * h, 5.0, C)), 12.0f);
    c.text = "Harsh bursts around " + formatHz(c.band.f) + " (" + oneDecimal(h)
             + " dB spikier than the mix): fast dynamic cut up to " + db1(c.band.rng) + ".";
    out.push_back(c);
}

void addHats(const Ctx& ctx, double C, std::vector<Cand>& out)
{
    const auto excess = [&](int i) { return (double) ctx.spread[(size_t) i] - ctx.spreadMedian; };
    const int i = largestAbove(25, 28, -HUGE_VAL, excess); // 6.3 to 12.5 kHz
    const bool eager = ctx.recipe(kTameHarshness) || ctx.recipe(kVinylPrep);
    if (i < 0 || ! (excess(i) > (eager ? 3.5 : 5.0)))
        return;
    const double e = excess(i);
    const auto range = (float) (C > 3.0 ? -3.0 : -C);
    Cand c = candidate(e - 2.0, candidateBand(kHighShelfBand, kHatsHz, 0.7f, 1.0f, 50.0f, range), 10.0f);
    c.text = "Hats and top-end hits spike " + oneDecimal(e) + " dB above the mix's usual spread: dynamic high shelf up to "
             + db1(c.band.rng) + " above " + twoDecimals(kHatsHz / 1000.0) + " kHz" + ".";
    out.push_back(c);
}

// ---- thresholds ------------------------------------------------------------------------

float limitedThreshold(double db)
{
    return (float) std::clamp(halfDb(db), -60.0, 0.0);
}

// The detector level of the band over the recording, as 10 ms block maxima, in dB; empty when stopped.
std::vector<float> blockLevels(const Ctx& ctx, const DeBand& band)
{
    const Capture& rec = *ctx.capture;
    const double fs = ctx.analysis->sampleRate;
    const double fc = dsp::dynEqDesignHz(band.f, fs);
    const dsp::Biquad filter = dsp::dynEqDetectorSection(band.type, fc, band.q, fs);
    const double k = dsp::followerCoeff(fs, dsp::dynEqDetectorSeconds(fc));
    const int blockSize = std::max(1, (int) (0.01 * fs));
    const auto n = rec.left.size();

    std::vector<float> levels;
    levels.reserve(n / (size_t) blockSize);
    dsp::BiquadState sl, sr;
    double e = 0.0, blockMax = 0.0;
    int inBlock = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double l = rec.left[i], r = rec.right[i];
        double y2;
        if (band.ms == 1 || band.ms == 2)
        {
            const double y = filter.process(band.ms == 1 ? 0.5 * (l + r) : 0.5 * (l - r), sl);
            y2 = y * y;
        }
        else
        {
            const double yl = filter.process(l, sl), yr = filter.process(r, sr);
            y2 = std::max(yl * yl, yr * yr);
        }
        e += k * (y2 - e);
        blockMax = std::max(blockMax, e);
        if (++inBlock == blockSize)
        {
            levels.push_back((float) dsp::detectorLevelDb(blockMax));
            blockMax = 0.0;
            inBlock = 0;
            if (ctx.stopped())
                return {};
        }
    }
    return levels;
}

// Where the band's detector level is exceeded pct % of the time on this recording.
float replayedThreshold(const Ctx& ctx, const Cand& c)
{
    const double q = std::clamp(100.0 - c.pct, 0.0, 100.0) / 100.0;
    return limitedThreshold(finitePercentile(blockLevels(ctx, c.band), q, -100.0f));
}

// The same estimated from the level percentiles of the band nearest the candidate's frequency.
float estimatedThreshold(const Ctx& ctx, const Cand& c)
{
    const Analysis& a = *ctx.analysis;
    const int b = nearestBand(c.band.f);
    const double p50 = a.levelP50[b], p90 = a.levelP90[b];
    return limitedThreshold(p50 + 0.6 * ((100.0 - c.pct) / 50.0) * (p90 - p50));
}

// ---- resonance ---------------------------------------------------------------------------

constexpr double kWiden = 1.26; // a third of an octave beyond the outermost active band

// How narrow peaks stand out over the bands within lo..hi Hz.
struct Prominence
{
    double mean = 0.0;                   // mean excess over 4 dB
    double activeLo = 1e9, activeHi = 0; // outermost bands whose excess is above 0.5 dB; activeHi 0 when none
    double worst = 0.0, worstHz = 0.0;   // the largest prominence and where
};

Prominence prominenceIn(const Analysis& a, double lo, double hi)
{
    Prominence r;
    int count = 0;
    double sum = 0.0;
    for (int i = 0; i < kNumBands; ++i)
    {
        const double f = kBandHz[i], p = a.prominenceP90[i];
        if (f < lo || f > hi)
            continue;
        ++count;
        const double w = std::max(p - 4.0, 0.0);
        sum += w;
        if (w > 0.5)
        {
            r.activeLo = std::min(r.activeLo, f);
            r.activeHi = std::max(r.activeHi, f);
        }
        if (p > r.worst)
        {
            r.worst = p;
            r.worstHz = f;
        }
    }
    r.mean = sum / std::max(count, 1);
    return r;
}

void addResonanceNote(Ctx& ctx, const juce::String& text)
{
    ctx.plan->notes.push_back({ kResonance, text });
}

} // namespace

void solveDynEq(Ctx& ctx)
{
    const SolveSettings& set = *ctx.settings;
    if (ctx.fit() && ! set.fitParams.on[kDynEq])
        return;

    const double C = maxCut(set.intensity);
    std::vector<Cand> cands;
    addBassNotes(ctx, C, cands);
    addLowMids(ctx, C, cands);
    addHarshBurst(ctx, C, cands);
    addHats(ctx, C, cands);
    // Highest score first; an insertion sort moves only past strictly lower
    // scores, so ties keep their creation order (there are a handful at most).
    for (size_t i = 1; i < cands.size(); ++i)
        for (size_t j = i; j > 0 && cands[j].score > cands[j - 1].score; --j)
            std::swap(cands[j], cands[j - 1]);

    AllP& params = ctx.plan->params;
    const int bands = std::min((int) cands.size(), 4);
    for (int b = 0; b < bands; ++b)
    {
        const Cand& c = cands[(size_t) b];
        DeBand& band = params.de.band[b];
        band = c.band;
        band.thr = ctx.capture != nullptr ? replayedThreshold(ctx, c) : estimatedThreshold(ctx, c);
        if (ctx.stopped())
            return;
        ctx.plan->notes.push_back({ kDynEq, "Band " + whole(b + 1) + ": " + c.text });
    }
    if (bands > 0)
        params.on[kDynEq] = true;
    else if (ctx.fit())
        ctx.plan->notes.push_back({ kDynEq, "No boomy notes, build-ups or harsh bursts on this track: left off." });
}

void solveResonance(Ctx& ctx)
{
    const SolveSettings& set = *ctx.settings;
    AllP& params = ctx.plan->params;
    if (ctx.fit())
    {
        if (! set.fitParams.on[kResonance])
            return;
        const RsP& kept = set.fitParams.rs;
        params.rs = kept;
        params.on[kResonance] = true;
        addResonanceNote(ctx, "Kept as it was: depth " + oneDecimal(kept.depth) + " dB between " + formatHz(kept.lo)
                                  + " and " + formatHz(kept.hi) + ".");
        return;
    }

    const Profile& p = *ctx.profile;
    const Prominence r = prominenceIn(*ctx.analysis, p.rsLoHz, p.rsHiHz);
    const bool tame = ctx.recipe(kTameHarshness);
    if (r.mean < (tame ? 0.2 : 0.35) || r.activeHi == 0.0)
        return;

    RsP rs;
    rs.lo = (float) std::max((double) p.rsLoHz, r.activeLo / kWiden);
    rs.hi = (float) std::min(r.activeHi * kWiden, (double) p.rsHiHz);
    if (rs.hi < 2.0f * rs.lo)
        rs.hi = std::min(2.0f * rs.lo, 20000.0f);
    double depth = ctx.k * std::clamp(1.6 * r.mean + 2.0, 2.0, 9.0);
    if (set.style == kClean)
        depth *= 0.8;
    if (tame)
        depth *= 1.25;
    rs.depth = (float) halfDb(depth);
    rs.sharp = p.rsAmountA;
    rs.sel = 50.0f;
    rs.speed = p.rsAmountB;
    rs.ms = 0; // Linked
    params.rs = rs;
    params.on[kResonance] = true;
    addResonanceNote(ctx, "Narrow resonances between " + formatHz(rs.lo) + " and " + formatHz(rs.hi) + " (up to "
                              + oneDecimal(r.worst) + " dB above their surroundings, worst near " + formatHz((float) r.worstHz)
                              + "): depth " + oneDecimal(rs.depth) + " dB, only while they ring.");
}

} // namespace cv
