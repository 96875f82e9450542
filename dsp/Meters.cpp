#include "dsp/Meters.h"

#include <algorithm>
#include <cmath>

namespace cv::dsp
{

namespace
{
constexpr double kGateAbsolute = -70.0; // LUFS
constexpr double kSilent = 1e-20;       // mean square counted as silence

// LUFS of a K-weighted mean square (channel weights 1).
double lufs(double meanSquare)
{
    return -0.691 + 10.0 * std::log10(meanSquare);
}

// Centre level of histogram bin i.
double binCentre(int i)
{
    return -80.0 + 0.1 * i + 0.05;
}

// Mean square that a loudness value stands for.
double binPower(double level)
{
    return std::pow(10.0, (level + 0.691) / 10.0);
}

using Histogram = std::array<std::atomic<std::uint32_t>, Loudness::kBins>;
using Counts = std::array<std::uint32_t, Loudness::kBins>;

// One consistent copy of the counters, so that both gating passes see the same counts.
Counts snapshot(const Histogram& h)
{
    Counts c {};
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = h[i].load(std::memory_order_relaxed);
    return c;
}

// Counts a loudness value into its bin when it is above the absolute gate.
void count(Histogram& h, double level)
{
    if (level <= kGateAbsolute)
        return;
    const int bin = std::clamp(static_cast<int>(std::floor((level + 80.0) * 10.0)), 0, Loudness::kBins - 1);
    h[static_cast<std::size_t>(bin)].fetch_add(1, std::memory_order_relaxed);
}

struct GatedMean
{
    double count = 0.0;
    double meanSquare = 0.0;
};

// Count and count-weighted mean power of the bins whose centre lies above a gate.
GatedMean meanAbove(const Counts& c, double gate)
{
    GatedMean m;
    double sum = 0.0;
    for (int i = 0; i < Loudness::kBins; ++i)
    {
        const double li = binCentre(i);
        if (li > gate && c[static_cast<std::size_t>(i)] > 0)
        {
            m.count += c[static_cast<std::size_t>(i)];
            sum += c[static_cast<std::size_t>(i)] * binPower(li);
        }
    }
    if (m.count > 0.0)
        m.meanSquare = sum / m.count;
    return m;
}
} // namespace

// ---- loudness ---------------------------------------------------------------------

void Loudness::prepare(double sampleRate)
{
    // K-weighting stage 1: high shelf of about +4 dB above 1.7 kHz.
    {
        const double K = std::tan(kPi * 1681.974450955533 / sampleRate);
        const double Q = 0.7071752369554196, Vh = 1.5848647011308556, Vb = 1.2587209302325617;
        const double d = 1.0 + K / Q + K * K;
        shelf = { (Vh + Vb * K / Q + K * K) / d, 2.0 * (K * K - Vh) / d, (Vh - Vb * K / Q + K * K) / d,
                  2.0 * (K * K - 1.0) / d, (1.0 - K / Q + K * K) / d };
    }
    // Stage 2: high-pass at 38 Hz, numerator (1, -2, 1) left unnormalised.
    {
        const double K = std::tan(kPi * 38.13547087602444 / sampleRate);
        const double Q = 0.5003270373238773;
        const double d = 1.0 + K / Q + K * K;
        highPass = { 1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / d, (1.0 - K / Q + K * K) / d };
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        shelfState[ch].clear();
        highPassState[ch].clear();
    }
    blockLength = std::max(1, static_cast<int>(std::lround(0.1 * sampleRate)));
    blockCount = 0;
    blockSum = 0.0;
    ring.fill(0.0);
    ringNext = 0;
    ringFilled = 0;
    clearHistograms();
    momentary.store(-100.0f, std::memory_order_relaxed);
    shortTerm.store(-100.0f, std::memory_order_relaxed);
}

void Loudness::process(const float* left, const float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const double zl = highPass.process(shelf.process(left[i], shelfState[0]), highPassState[0]);
        const double zr = highPass.process(shelf.process(right[i], shelfState[1]), highPassState[1]);
        blockSum += zl * zl + zr * zr;
        if (++blockCount == blockLength)
            endBlock();
    }
}

void Loudness::endBlock()
{
    ring[static_cast<std::size_t>(ringNext)] = blockSum / blockLength;
    ringNext = (ringNext + 1) % kRingBlocks;
    ringFilled = std::min(ringFilled + 1, kRingBlocks);
    blockSum = 0.0;
    blockCount = 0;
    if (ringFilled < 4)
        return;

    double newest4 = 0.0;
    for (int j = 1; j <= 4; ++j)
        newest4 += ring[static_cast<std::size_t>((ringNext - j + kRingBlocks) % kRingBlocks)];
    newest4 /= 4.0;
    if (newest4 > kSilent)
    {
        const double m = lufs(newest4);
        momentary.store(static_cast<float>(m), std::memory_order_relaxed);
        count(histM, m);
    }
    else
        momentary.store(-100.0f, std::memory_order_relaxed);

    // Before the ring is full the filled entries sit at 0 .. ringFilled - 1.
    double all = 0.0;
    for (int j = 0; j < ringFilled; ++j)
        all += ring[static_cast<std::size_t>(j)];
    all /= ringFilled;
    if (all > kSilent)
    {
        const double s = lufs(all);
        shortTerm.store(static_cast<float>(s), std::memory_order_relaxed);
        if (ringFilled == kRingBlocks)
            count(histS, s);
    }
    else
        shortTerm.store(-100.0f, std::memory_order_relaxed);
}

double Loudness::integrated() const
{
    const Counts c = snapshot(histM);
    const GatedMean ungated = meanAbove(c, kGateAbsolute);
    if (ungated.count <= 0.0)
        return -100.0;
    const double loudness = ungated.meanSquare > kSilent ? lufs(ungated.meanSquare) : -110.0;
    const GatedMean gated = meanAbove(c, std::max(loudness - 10.0, kGateAbsolute));
    if (gated.count <= 0.0 || gated.meanSquare <= kSilent)
        return -100.0;
    return lufs(gated.meanSquare);
}

double Loudness::range() const
{
    const Counts c = snapshot(histS);
    const GatedMean ungated = meanAbove(c, kGateAbsolute);
    if (ungated.count <= 9.0)
        return 0.0;
    const double loudness = ungated.meanSquare > kSilent ? lufs(ungated.meanSquare) : -120.0;
    const double gate = std::max(loudness - 20.0, kGateAbsolute);
    const GatedMean passed = meanAbove(c, gate);
    if (passed.count <= 9.0)
        return 0.0;

    const double lowCount = std::ceil(0.1 * passed.count), highCount = std::ceil(0.95 * passed.count);
    double low = 0.0, high = 9.95, running = 0.0;
    bool lowFound = false;
    for (int i = 0; i < kBins; ++i)
    {
        if (binCentre(i) <= gate)
            continue;
        running += c[static_cast<std::size_t>(i)];
        if (! lowFound && running >= lowCount)
        {
            low = binCentre(i);
            lowFound = true;
        }
        if (running >= highCount)
        {
            high = binCentre(i);
            break;
        }
    }
    return high - low;
}

void Loudness::clearHistograms()
{
    for (auto& h : histM)
        h.store(0, std::memory_order_relaxed);
    for (auto& h : histS)
        h.store(0, std::memory_order_relaxed);
}

// ---- true peak ------------------------------------------------------------------------

namespace
{
// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 30; ++k)
    {
        term *= (0.5 * x / k) * (0.5 * x / k);
        sum += term;
    }
    return sum;
}
} // namespace

TruePeak::TruePeak()
{
    constexpr int kLength = kPhases * kTaps;
    constexpr double kI0Of8 = 427.56411572180474;
    double h[kLength];
    for (int n = 0; n < kLength; ++n)
    {
        const double t = (n - 31.5) / 4.0;
        const double sinc = std::abs(t) < 1e-12 ? 1.0 : std::sin(kPi * t) / (kPi * t);
        const double r = 2.0 * n / (kLength - 1) - 1.0;
        h[n] = sinc * besselI0(8.0 * std::sqrt(std::max(0.0, 1.0 - r * r))) / kI0Of8;
    }
    for (int phase = 0; phase < kPhases; ++phase)
    {
        double sum = 0.0;
        for (int j = 0; j < kTaps; ++j)
            sum += h[kPhases * j + phase];
        for (int j = 0; j < kTaps; ++j)
            taps[kTaps - 1 - j][phase] = h[kPhases * j + phase] / sum;
    }
}

void TruePeak::reset()
{
    for (auto& channel : history)
        std::fill(std::begin(channel), std::end(channel), 0.0);
    writePos = 0;
    hold.store(0.0f);
}

double TruePeak::stereoPeak(double x, double y)
{
    double* l = history[0];
    double* r = history[1];
    l[writePos] = l[writePos + kTaps] = x;
    r[writePos] = r[writePos + kTaps] = y;
    const double* windowL = l + writePos + 1; // oldest .. newest
    const double* windowR = r + writePos + 1;
    // Both channels in one pass: two independent chains of additions per phase.
    double accL[kPhases] = {}, accR[kPhases] = {};
    for (int t = 0; t < kTaps; ++t)
        for (int phase = 0; phase < kPhases; ++phase)
        {
            accL[phase] += taps[t][phase] * windowL[t];
            accR[phase] += taps[t][phase] * windowR[t];
        }
    double peak = 0.0;
    for (int phase = 0; phase < kPhases; ++phase)
        peak = std::max(peak, std::max(std::abs(accL[phase]), std::abs(accR[phase])));
    return peak;
}

void TruePeak::process(const float* left, const float* right, int n)
{
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        peak = std::max(peak, stereoPeak(left[i], right[i]));
        writePos = (writePos + 1) % kTaps;
    }
    if (peak > hold.load(std::memory_order_relaxed))
        hold.store(static_cast<float>(peak), std::memory_order_relaxed);
}

} // namespace cv::dsp
