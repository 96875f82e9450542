#include "dsp/Eq.h"

#include "dsp/Lanes.h"

#include <algorithm>
#include <cmath>

namespace cv::dsp
{

namespace
{
constexpr int kStereo = 0, kMid = 1, kSide = 2;
constexpr double kBandGainFloor = 1e-4;   // dB: a band with target and smoothed gain this small is bypassed
constexpr double kCutSilent = 1e-4;       // on-amount below which a switched-off cut is bypassed
constexpr double kBandGainMoved = 1e-4;   // dB of gain change that calls for a new band design
constexpr double kBandLogMoved = 1e-6;    // ln f or ln Q change that calls for a new band design
constexpr double kCutLogMoved = 1e-5;     // ln f change that calls for a new cut design
constexpr double kCutFadeSeconds = 0.02;  // on-amount of a cut
constexpr double kResponseRate = 48000.0; // responseDb always designs at this rate
constexpr double kResponseTopHz = 23952.0;

// Butterworth cascades of the four slopes: 6 dB/oct is one first-order section, the rest second-order ones.
struct Slope
{
    int sections;
    double q[Eq::kMaxSections];
};
constexpr Slope kSlopes[4] = {
    { 1, {} },
    { 1, { 0.70710678 } },
    { 2, { 0.5411961, 1.30656296 } },
    { 4, { 0.50979558, 0.60134489, 0.89997622, 2.56291545 } },
};

// One band's settings as the parameter block holds them.
struct BandSetting
{
    double gain, f, q;
    int channel;
};

BandSetting bandSetting(const EqP& p, int index)
{
    switch (index)
    {
        case 0: return { p.ls_g, p.ls_f, p.ls_q, std::clamp(p.ls_ms, 0, 2) };
        case 4: return { p.hs_g, p.hs_f, p.hs_q, std::clamp(p.hs_ms, 0, 2) };
        default:
        {
            const int b = index - 1;
            return { p.b_g[b], p.b_f[b], p.b_q[b], std::clamp(p.b_ms[b], 0, 2) };
        }
    }
}

// Section of band index (0 low shelf, 1..3 bells, 4 high shelf).
Biquad designBand(int index, double f, double gainDb, double q, double sampleRate)
{
    if (index == 0)
        return matchedLowShelf(f, sampleRate, gainDb, q);
    if (index == Eq::kBands - 1)
        return matchedHighShelf(f, sampleRate, gainDb, q);
    return matchedBell(f, sampleRate, gainDb, q);
}

// Fills the sections of a cut and returns how many are in use.
int designCut(bool highPass, int slope, double f, double sampleRate, Biquad* sections)
{
    const Slope& s = kSlopes[slope];
    if (slope == 0)
        sections[0] = highPass ? matchedFirstOrderHighPass(f, sampleRate) : matchedFirstOrderLowPass(f, sampleRate);
    else
        for (int i = 0; i < s.sections; ++i)
            sections[i] = highPass ? matchedHighPass(f, sampleRate, s.q[i]) : matchedLowPass(f, sampleRate, s.q[i]);
    return s.sections;
}

// The two working channels of a sample side by side: lane 0 holds L (or M), lane 1 R (or S).
using lanes::Pair;

// Runs one section over one lane of the working buffer.
void runSection(const Biquad& c, BiquadState& state, Pair* x, int lane, int n)
{
    BiquadState s = state;
    for (int i = 0; i < n; ++i)
        x[i][lane] = c.process(x[i][lane], s);
    state = s;
}

// Sections that all work on both lanes, in processing order, each with its two states (one per lane).
struct Cascade
{
    const Biquad* section[Eq::kMaxResponseSections];
    BiquadState* state[Eq::kMaxResponseSections];
    int count = 0;

    void add(const Biquad& c, BiquadState* s)
    {
        section[count] = &c;
        state[count] = s;
        ++count;
    }
};

// Runs a cascade over both lanes, every section in turn on each sample: the sections' recursions overlap in the
// processor, where one section at a time over the whole buffer would wait on each sample. Each section and lane
// computes exactly what Biquad::process computes.
void runCascade(const Cascade& cascade, Pair* x, int n)
{
    constexpr int kMax = Eq::kMaxResponseSections;
    Pair b0[kMax], b1[kMax], b2[kMax], a1[kMax], a2[kMax], s1[kMax], s2[kMax];
    const int count = cascade.count;
    for (int k = 0; k < count; ++k)
    {
        const Biquad& c = *cascade.section[k];
        b0[k] = lanes::splat<Pair>(c.b0);
        b1[k] = lanes::splat<Pair>(c.b1);
        b2[k] = lanes::splat<Pair>(c.b2);
        a1[k] = lanes::splat<Pair>(c.a1);
        a2[k] = lanes::splat<Pair>(c.a2);
        const BiquadState* st = cascade.state[k];
        s1[k] = Pair { st[0].s1, st[1].s1 };
        s2[k] = Pair { st[0].s2, st[1].s2 };
    }
    for (int i = 0; i < n; ++i)
    {
        Pair v = x[i];
        for (int k = 0; k < count; ++k)
        {
            const Pair y = b0[k] * v + s1[k];
            s1[k] = s2[k] + b1[k] * v - a1[k] * y;
            s2[k] = b2[k] * v - a2[k] * y;
            v = y;
        }
        x[i] = v;
    }
    for (int k = 0; k < count; ++k)
    {
        BiquadState* st = cascade.state[k];
        st[0] = { s1[k][0], s2[k][0] };
        st[1] = { s1[k][1], s2[k][1] };
    }
}

// A cut's sections on both lanes, blended with the input by its on-amount (below 1 while it fades).
void runFadingCut(Eq::Cut& cut, Pair* x, int n)
{
    const double amount = cut.amount.value;
    Pair dry[kControlBlock];
    std::copy(x, x + n, dry);
    Cascade cascade;
    for (int s = 0; s < cut.sections; ++s)
        cascade.add(cut.section[s], cut.state[s]);
    runCascade(cascade, x, n);
    for (int i = 0; i < n; ++i)
        x[i] = dry[i] + amount * (x[i] - dry[i]);
}

// 10 log10 of a section's power ratio at w, floored at 1e-30.
double sectionDb(const Biquad& c, double w)
{
    return 10.0 * std::log10(std::max(c.powerAt(w), 1e-30));
}
} // namespace

void Eq::Cut::clear()
{
    for (auto& perSection : state)
        for (auto& s : perSection)
            s.clear();
}

void Eq::Band::clear()
{
    state[0].clear();
    state[1].clear();
}

void Eq::prepare(double rate, int /*maxBlock*/)
{
    sampleRate = rate;
    const double smooth = controlRateCoeff(rate, kFreqSmoothSeconds);
    for (auto& b : bands)
        b.freq.coeff = b.gain.coeff = b.q.coeff = smooth;
    for (auto& c : cuts)
    {
        c.freq.coeff = smooth;
        c.amount.coeff = controlRateCoeff(rate, kCutFadeSeconds);
    }
    reset();
}

void Eq::reset()
{
    for (auto& b : bands)
    {
        b.clear();
        b.active = false;
        b.designedLnF = b.designedGain = b.designedLnQ = -1e9;
    }
    for (auto& c : cuts)
    {
        c.clear();
        c.active = false;
        c.slope = -1;
        c.designedLnF = -1e9;
    }
    hasRun = false;
}

void Eq::takeTargets()
{
    for (int i = 0; i < kBands; ++i)
    {
        const BandSetting s = bandSetting(params, i);
        bands[i].gain.target = s.gain;
        bands[i].freq.setTarget(s.f);
        bands[i].q.setTarget(s.q);
        bands[i].channel = s.channel;
    }
    cuts[0].amount.target = params.hp_on ? 1.0 : 0.0;
    cuts[0].freq.setTarget(params.hp_f);
    cuts[1].amount.target = params.lp_on ? 1.0 : 0.0;
    cuts[1].freq.setTarget(params.lp_f);
}

void Eq::snapToTargets()
{
    for (auto& b : bands)
    {
        b.freq.snap();
        b.q.snap();
        b.gain.snap();
    }
    for (auto& c : cuts)
    {
        c.freq.snap();
        c.amount.snap();
    }
}

void Eq::process(float* left, float* right, int n)
{
    takeTargets();
    if (! hasRun)
    {
        snapToTargets();
        hasRun = true;
    }
    for (int start = 0; start < n; start += kControlBlock)
        runControlBlock(left + start, right + start, std::min(kControlBlock, n - start));

    double largest = 0.0;
    for (const auto& b : bands)
        largest = std::max(largest, std::abs(b.gain.value));
    meter.store(static_cast<float>(largest));
}

void Eq::runControlBlock(float* left, float* right, int n)
{
    updateCut(cuts[0], true, std::clamp(params.hp_sl, 0, 3));
    updateCut(cuts[1], false, std::clamp(params.lp_sl, 0, 3));
    bool anyActive = cuts[0].active || cuts[1].active;
    bool midSide = false;
    for (int i = 0; i < kBands; ++i)
    {
        updateBand(i);
        anyActive = anyActive || bands[i].active;
        midSide = midSide || (bands[i].active && bands[i].channel != kStereo);
    }
    if (! anyActive)
        return; // everything bypassed: the audio passes untouched

    // Working buffer: L and R, or M and S while a band works on mid or side.
    Pair x[kControlBlock];
    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        x[i] = midSide ? Pair { 0.5 * (l + r), 0.5 * (l - r) } : Pair { l, r };
    }

    // Sections on both lanes gather into one cascade; a fading cut or a band on one lane runs on its own, after
    // what has gathered before it.
    Cascade pending;
    const auto runPending = [&] {
        runCascade(pending, x, n);
        pending.count = 0;
    };
    for (auto& c : cuts)
    {
        if (! c.active)
            continue;
        if (c.amount.value < 1.0)
        {
            runPending();
            runFadingCut(c, x, n);
        }
        else
            for (int s = 0; s < c.sections; ++s)
                pending.add(c.section[s], c.state[s]);
    }
    for (auto& b : bands)
    {
        if (! b.active)
            continue;
        if (b.channel == kStereo)
        {
            pending.add(b.coeffs, b.state);
            continue;
        }
        runPending();
        if (b.channel == kSide)
            runSection(b.coeffs, b.state[1], x, 1, n);
        else
            runSection(b.coeffs, b.state[0], x, 0, n);
    }
    runPending();

    for (int i = 0; i < n; ++i)
    {
        left[i] = static_cast<float>(midSide ? x[i][0] + x[i][1] : x[i][0]);
        right[i] = static_cast<float>(midSide ? x[i][0] - x[i][1] : x[i][1]);
    }
}

void Eq::updateCut(Cut& cut, bool highPass, int slope)
{
    cut.amount.step();
    cut.freq.step();
    if (cut.amount.target == 0.0 && cut.amount.value < kCutSilent)
    {
        if (cut.active)
            cut.clear();
        cut.active = false;
        cut.amount.value = 0.0;
        return;
    }

    bool design = true;
    if (! cut.active)
    {
        // Switching on fades the cut in at its set frequency: no sweep from wherever ln f was.
        cut.active = true;
        cut.clear();
        cut.freq.snap();
    }
    else if (slope != cut.slope)
        cut.clear();
    else
        design = std::abs(cut.freq.value - cut.designedLnF) > kCutLogMoved;

    if (! design)
        return;
    cut.sections = designCut(highPass, slope, cut.freq.linear(), sampleRate, cut.section);
    cut.slope = slope;
    cut.designedLnF = cut.freq.value;
}

void Eq::updateBand(int index)
{
    Band& b = bands[index];
    b.freq.step();
    b.gain.step();
    b.q.step();
    if (std::abs(b.gain.target) <= kBandGainFloor && std::abs(b.gain.value) <= kBandGainFloor)
    {
        if (b.active)
            b.clear();
        b.active = false;
        b.gain.value = 0.0;
        return;
    }
    if (! b.active)
    {
        b.active = true;
        b.clear();
    }
    if (std::abs(b.gain.value - b.designedGain) > kBandGainMoved || std::abs(b.freq.value - b.designedLnF) > kBandLogMoved
        || std::abs(b.q.value - b.designedLnQ) > kBandLogMoved)
    {
        b.coeffs = designBand(index, b.freq.linear(), b.gain.value, b.q.linear(), sampleRate);
        b.designedGain = b.gain.value;
        b.designedLnF = b.freq.value;
        b.designedLnQ = b.q.value;
    }
}

int Eq::designSections(const EqP& p, double sampleRate, double minGainDb, bool withMid, bool withSide, Biquad* out)
{
    int count = 0;
    for (int i = 0; i < kBands; ++i)
    {
        const BandSetting s = bandSetting(p, i);
        const bool channelWanted = s.channel == kStereo || (s.channel == kMid && withMid) || (s.channel == kSide && withSide);
        if (std::abs(s.gain) > minGainDb && channelWanted)
            out[count++] = designBand(i, s.f, s.gain, s.q, sampleRate);
    }

    const bool on[2] = { p.hp_on, p.lp_on };
    const float freq[2] = { p.hp_f, p.lp_f };
    const int slope[2] = { std::clamp(p.hp_sl, 0, 3), std::clamp(p.lp_sl, 0, 3) };
    for (int c = 0; c < 2; ++c)
        if (on[c])
            count += designCut(c == 0, slope[c], freq[c], sampleRate, out + count);
    return count;
}

double Eq::sectionsDb(const Biquad* sections, int count, double w)
{
    double db = 0.0;
    for (int s = 0; s < count; ++s)
        db += sectionDb(sections[s], w);
    return db;
}

double Eq::responseDb(const EqP& p, double f, double /*sampleRate*/, int /*unused*/)
{
    Biquad sections[kMaxResponseSections];
    const int count = designSections(p, kResponseRate, 0.0, true, false, sections);
    return sectionsDb(sections, count, 2.0 * kPi * std::min(f, kResponseTopHz) / kResponseRate);
}

} // namespace cv::dsp
