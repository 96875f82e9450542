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
using Pair = double __attribute__((vector_size(16)));

// Runs one section over one lane of the working buffer.
void runSection(const Biquad& c, BiquadState& state, Pair* x, int lane, int n)
{
    BiquadState s = state;
    for (int i = 0; i < n; ++i)
        x[i][lane] = c.process(x[i][lane], s);
    state = s;
}

// Runs one section over both lanes at once, each with its own state: the same arithmetic as two runSection calls.
void runSectionPair(const Biquad& c, BiquadState* state, Pair* x, int n)
{
    const Pair b0 = lanes::splat<Pair>(c.b0), b1 = lanes::splat<Pair>(c.b1), b2 = lanes::splat<Pair>(c.b2);
    const Pair a1 = lanes::splat<Pair>(c.a1), a2 = lanes::splat<Pair>(c.a2);
    Pair s1 { state[0].s1, state[1].s1 }, s2 { state[0].s2, state[1].s2 };
    for (int i = 0; i < n; ++i)
    {
        const Pair in = x[i];
        const Pair y = b0 * in + s1;
        s1 = s2 + b1 * in - a1 * y;
        s2 = b2 * in - a2 * y;
        x[i] = y;
    }
    state[0] = { s1[0], s2[0] };
    state[1] = { s1[1], s2[1] };
}

// A cut's cascade on both lanes, blended with the input by its on-amount while that is below 1.
void runCut(Eq::Cut& cut, Pair* x, int n)
{
    const double amount = cut.amount.value;
    Pair dry[kControlBlock];
    if (amount < 1.0)
        std::copy(x, x + n, dry);
    for (int s = 0; s < cut.sections; ++s)
        runSectionPair(cut.section[s], cut.state[s], x, n);
    if (amount < 1.0)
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

    for (auto& c : cuts)
        if (c.active)
            runCut(c, x, n);

    for (auto& b : bands)
    {
        if (! b.active)
            continue;
        if (b.channel == kStereo)
            runSectionPair(b.coeffs, b.state, x, n);
        else if (b.channel == kSide)
            runSection(b.coeffs, b.state[1], x, 1, n);
        else
            runSection(b.coeffs, b.state[0], x, 0, n);
    }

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
