// The EQ stage of the solver: a low shelf, three bells and a high shelf fitted
// together to bring the track's long-term balance towards the tonal target,
// a subsonic high-pass and, where the style or the track asks for it, a gentle
// low-pass. Every decision gets a note on module 0.

#include "listen/Solver.h"

#include "dsp/Eq.h"
#include "params/Params.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cv
{
namespace
{

using Bands = std::array<double, kNumBands>;

constexpr int kElements = 5; // low shelf, bell 1, bell 2, bell 3, high shelf
constexpr double kShelfQ = 0.6;
constexpr float kLowShelfHz = 110.0f;
constexpr double kRidge = 0.35; // cost of a gain in the fit, per dB squared

struct Bell
{
    const char* name;
    float q;
    int first, last;     // search bands; their centres are also the range the note looks in
    float defaultHz;     // when nothing stands out in the search bands
    float noteFallbackHz; // the note range's lower edge, named when S is flat there
};

constexpr Bell kBells[3] = {
    { "Low mids", 1.0f, 9, 15, 300.0f, 160.0f },   // 160 to 630 Hz
    { "Mids", 0.9f, 16, 21, 1200.0f, 700.0f },     // 800 Hz to 2.5 kHz
    { "Presence", 1.1f, 22, 25, 4000.0f, 2800.0f } // 3.15 to 6.3 kHz
};

// Index of the largest |v| over bands first..last (the first on a tie), or -1 when all are 0.
int largestAbs(const Bands& v, int first, int last)
{
    int best = -1;
    double bestAbs = 0.0;
    for (int i = first; i <= last; ++i)
        if (std::abs(v[(size_t) i]) > bestAbs)
        {
            best = i;
            bestAbs = std::abs(v[(size_t) i]);
        }
    return best;
}

// The dead zone of band i for a smoothed deviation s; negative for the bands left out of the fit.
double tolerance(const Ctx& ctx, int i, double s)
{
    const bool lowEnd = ctx.recipe(kCleanerLowEnd), clarity = ctx.recipe(kStereoClarity);
    const bool harshExcess = ctx.recipe(kTameHarshness) && s > 0.0;
    if (i <= 1 || i == 30)
        return -1.0;
    if (i <= 3)
        return lowEnd ? 2.45 : 3.5;
    if (i <= 8)
        return lowEnd ? 1.75 : 2.5;
    if (i <= 13)
        return clarity ? 1.6 : 2.0;
    if (i <= 20)
        return clarity && i <= 15 ? 1.2 : 1.5;
    if (i <= 23)
        return harshExcess ? 1.05 : 1.5;
    if (i <= 26)
        return harshExcess ? 1.4 : 2.0;
    return 3.0;
}

// Deviation from the target with the mean over 100 Hz to 6.3 kHz removed, then smoothed over neighbours.
Bands smoothedDeviation(const Analysis& a, const float* target)
{
    Bands d {};
    for (int i = 0; i < kNumBands; ++i)
        d[(size_t) i] = (double) a.bandDb[i] - target[i];
    double sum = 0.0;
    for (int i = 7; i <= 25; ++i)
        sum += d[(size_t) i];
    const double mean = sum / 19.0;

    Bands s {};
    for (int i = 0; i < kNumBands; ++i)
    {
        const double below = d[(size_t) std::max(i - 1, 0)] - mean;
        const double above = d[(size_t) std::min(i + 1, kNumBands - 1)] - mean;
        s[(size_t) i] = 0.25 * below + 0.5 * (d[(size_t) i] - mean) + 0.25 * above;
    }
    return s;
}

// What is left of the deviation outside the dead zone.
Bands excess(const Ctx& ctx, const Bands& s)
{
    Bands e {};
    for (int i = 0; i < kNumBands; ++i)
    {
        const double v = s[(size_t) i], t = tolerance(ctx, i, v);
        if (t >= 0.0)
            e[(size_t) i] = v > t ? v - t : v < -t ? v + t : 0.0;
    }
    return e;
}

// Frequencies and Qs of the five elements, chosen where the excess stands out; all gains 0, no cuts.
EqP shapes(const Bands& e)
{
    EqP eq;
    eq.ls_f = kLowShelfHz;
    eq.ls_q = (float) kShelfQ;
    for (int b = 0; b < 3; ++b)
    {
        const int peak = largestAbs(e, kBells[b].first, kBells[b].last);
        eq.b_f[b] = peak < 0 ? kBells[b].defaultHz : kBandHz[peak];
        eq.b_q[b] = kBells[b].q;
    }
    const double at8k = std::abs(e[26]), at10k = std::abs(e[27]), at12k = std::abs(e[28]), at16k = std::abs(e[29]);
    const bool high = (at12k > at8k && at12k > at10k) || (at16k > at8k && at16k > at10k && at16k > at12k);
    eq.hs_f = high ? 12000.0f : 9000.0f;
    eq.hs_q = (float) kShelfQ;
    return eq;
}

float& gainOf(EqP& eq, int element)
{
    if (element == 0)
        return eq.ls_g;
    if (element == kElements - 1)
        return eq.hs_g;
    return eq.b_g[element - 1];
}

// Solves a x = b in place by Gauss-Jordan elimination with partial pivoting. A column whose pivot is
// smaller than 1e-12 is left uneliminated and its unknown taken as 0.
template <int N>
std::array<double, N> solveLinear(std::array<std::array<double, N>, N> a, std::array<double, N> b)
{
    constexpr double kTinyPivot = 1e-12;
    for (int c = 0; c < N; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < N; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        if (std::abs(a[c][c]) < kTinyPivot)
            continue;
        for (int r = 0; r < N; ++r)
        {
            if (r == c)
                continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < N; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    std::array<double, N> x {};
    for (int c = 0; c < N; ++c)
        x[c] = std::abs(a[c][c]) < kTinyPivot ? 0.0 : b[c] / a[c][c];
    return x;
}

// The five gains that cancel the excess best, each gain costing kRidge per dB squared.
std::array<double, kElements> fitGains(const EqP& shape, const Bands& e)
{
    std::array<Bands, kElements> r {};
    for (int el = 0; el < kElements; ++el)
    {
        EqP unit = shape;
        gainOf(unit, el) = 1.0f;
        for (int i = 0; i < kNumBands; ++i)
            r[el][(size_t) i] = dsp::Eq::responseDb(unit, kBandHz[i]);
    }

    std::array<std::array<double, kElements>, kElements> m {};
    std::array<double, kElements> rhs {};
    for (int a = 0; a < kElements; ++a)
    {
        for (int b = 0; b < kElements; ++b)
            for (int i = 0; i < kNumBands; ++i)
                m[a][b] += r[a][(size_t) i] * r[b][(size_t) i];
        m[a][a] += kRidge;
        for (int i = 0; i < kNumBands; ++i)
            rhs[a] -= r[a][(size_t) i] * e[(size_t) i];
    }
    return solveLinear<kElements>(m, rhs);
}

// A solved gain as the plan holds it: within the intensity's limit, in 0.1 dB steps, 0 below 0.4 dB.
float limitedGain(double x, double limit)
{
    const double clamped = std::clamp(x, -limit, limit);
    if (std::abs(clamped) < 0.4)
        return 0.0f;
    return (float) (std::round(clamped * 10.0) / 10.0);
}

double gainLimit(int intensity)
{
    return intensity == 0 ? 2.0 : intensity == 2 ? 4.5 : 3.0;
}

// A deviation's size as a level text without its sign.
juce::String amount(double v)
{
    return db1(std::abs(v)).trimCharactersAtStart("+");
}

// Where the smoothed deviation is largest among bands first..last, with its value; fallbackHz and 0 when flat.
struct Spot
{
    float hz;
    double v;
};

Spot largestDeviation(const Bands& s, int first, int last, float fallbackHz)
{
    const int i = largestAbs(s, first, last);
    return i < 0 ? Spot { fallbackHz, 0.0 } : Spot { kBandHz[i], s[(size_t) i] };
}

void addNote(Ctx& ctx, const juce::String& text)
{
    ctx.plan->notes.push_back({ kEq, text });
}

void addToneNotes(Ctx& ctx, const EqP& eq, const Bands& s)
{
    const juce::String target =
        ctx.settings->useRef ? juce::String("the reference")
                             : juce::String("the ") + nameOf(kGenreNames, ctx.settings->genre) + " target";
    const auto side = [](double v) { return v > 0.0 ? " above " : " below "; };

    if (eq.ls_g != 0.0f)
    {
        const Spot p = largestDeviation(s, 3, 9, 35.0f);
        addNote(ctx, "Low end " + amount(p.v) + side(p.v) + target + " around " + formatHz(p.hz) + ": low shelf "
                         + db1(eq.ls_g) + " at " + formatHz(eq.ls_f) + ".");
    }
    for (int b = 0; b < 3; ++b)
    {
        if (eq.b_g[b] == 0.0f)
            continue;
        const Bell& bell = kBells[b];
        const Spot p = largestDeviation(s, bell.first, bell.last, bell.noteFallbackHz);
        addNote(ctx, juce::String(bell.name) + " " + amount(p.v) + side(p.v) + target + " around " + formatHz(p.hz)
                         + ": bell " + db1(eq.b_g[b]) + " at " + formatHz(eq.b_f[b]) + ".");
    }
    if (eq.hs_g != 0.0f)
    {
        const Spot p = largestDeviation(s, 26, 29, 7000.0f);
        addNote(ctx, juce::String("Top end ") + (p.v > 0.0 ? "brighter" : "darker") + " than " + target + " by "
                         + amount(p.v) + " around " + formatHz(p.hz) + ": high shelf " + db1(eq.hs_g) + " at "
                         + formatHz(eq.hs_f) + ".");
    }
}

// The subsonic high-pass: the genre's, steeper and higher with the low-end recipes, at least 28 Hz when the
// two lowest bands come close to 50 and 63 Hz.
void setHighPass(Ctx& ctx, EqP& eq)
{
    const Analysis& a = *ctx.analysis;
    const bool vinyl = ctx.recipe(kVinylPrep);
    eq.hp_on = true;
    eq.hp_f = ctx.profile->hpHz;
    eq.hp_sl = ctx.profile->hpSlope;
    if (vinyl || ctx.recipe(kCleanerLowEnd))
        eq.hp_sl = std::max(eq.hp_sl, 2); // 24 dB/oct
    if (vinyl)
        eq.hp_f = std::max(eq.hp_f, 25.0f);

    const double sub = (double) std::max(a.bandDb[0], a.bandDb[1]) - std::max(a.bandDb[4], a.bandDb[5]);
    if (sub > -6.0)
    {
        eq.hp_f = std::max(eq.hp_f, 28.0f);
        addNote(ctx, "Strong energy below 30 Hz (" + db1(sub) + " against 50-63 Hz) only costs headroom: high-pass at "
                         + formatHz(eq.hp_f) + ".");
    }
    else
    {
        addNote(ctx, "High-pass at " + formatHz(eq.hp_f) + " (" + formatValue(*findSpec("eq_hp_sl"), (float) eq.hp_sl)
                         + ") clears subsonic energy that only costs headroom.");
    }
}

// The style's gentle low-pass, or one at 18 kHz when the air stands out beyond its dead zone.
void setLowPass(Ctx& ctx, EqP& eq, const Bands& s)
{
    const SolveSettings& set = *ctx.settings;
    const bool darkStyle = set.style == kWarm || set.style == kDeep || ctx.recipe(kWarmth);
    if (ctx.profile->lpHz > 0.0f && darkStyle)
    {
        eq.lp_on = true;
        eq.lp_f = ctx.profile->lpHz;
        eq.lp_sl = 1; // 12 dB/oct
        addNote(ctx, "Gentle low-pass at " + formatHz(eq.lp_f) + ": the rolled-off top of the style.");
    }
    else if (s[29] - 3.0 > 2.5)
    {
        eq.lp_on = true;
        eq.lp_f = 18000.0f;
        eq.lp_sl = 1;
        addNote(ctx, "Excess air above 16 kHz: gentle low-pass at 18 kHz.");
    }
}

} // namespace

void solveEq(Ctx& ctx, const float* target, float* deviation)
{
    const Bands s = smoothedDeviation(*ctx.analysis, target);
    for (int i = 0; i < kNumBands; ++i)
        deviation[i] = (float) s[(size_t) i];

    const Bands e = excess(ctx, s);
    EqP eq = shapes(e);
    const auto x = fitGains(eq, e);
    const double limit = gainLimit(ctx.settings->intensity);
    for (int el = 0; el < kElements; ++el)
        gainOf(eq, el) = limitedGain(x[(size_t) el], limit);

    addToneNotes(ctx, eq, s);
    setHighPass(ctx, eq);
    setLowPass(ctx, eq, s);

    AllP& params = ctx.plan->params;
    params.eq = eq;
    params.on[kEq] = true;

    // A fit keeps the basis' cuts and switch; the tonal moves and every note stay.
    if (ctx.fit())
    {
        const AllP& basis = ctx.settings->fitParams;
        params.eq.hp_on = basis.eq.hp_on;
        params.eq.hp_f = basis.eq.hp_f;
        params.eq.hp_sl = basis.eq.hp_sl;
        params.eq.lp_on = basis.eq.lp_on;
        params.eq.lp_f = basis.eq.lp_f;
        params.eq.lp_sl = basis.eq.lp_sl;
        params.on[kEq] = basis.on[kEq];
    }
}

} // namespace cv
