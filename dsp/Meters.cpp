#include "dsp/Meters.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CV_TRUE_PEAK_AVX 1
#include <immintrin.h>
#else
#define CV_TRUE_PEAK_AVX 0
#endif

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
    // Both channels side by side in one register: lane 0 left, lane 1 right. The operations are the Biquad's,
    // in its order, so every lane rounds exactly as the scalar section does.
    using Pair = double __attribute__((vector_size(16)));
    const auto both = [](double c) { return Pair { c, c }; };
    const Pair sb0 = both(shelf.b0), sb1 = both(shelf.b1), sb2 = both(shelf.b2), sa1 = both(shelf.a1),
               sa2 = both(shelf.a2);
    const Pair hb0 = both(highPass.b0), hb1 = both(highPass.b1), hb2 = both(highPass.b2), ha1 = both(highPass.a1),
               ha2 = both(highPass.a2);
    Pair s1 { shelfState[0].s1, shelfState[1].s1 }, s2 { shelfState[0].s2, shelfState[1].s2 };
    Pair h1 { highPassState[0].s1, highPassState[1].s1 }, h2 { highPassState[0].s2, highPassState[1].s2 };
    for (int i = 0; i < n; ++i)
    {
        const Pair x { static_cast<double>(left[i]), static_cast<double>(right[i]) };
        const Pair y = sb0 * x + s1;
        s1 = s2 + sb1 * x - sa1 * y;
        s2 = sb2 * x - sa2 * y;
        const Pair z = hb0 * y + h1;
        h1 = h2 + hb1 * y - ha1 * z;
        h2 = hb2 * y - ha2 * z;
        const Pair squares = z * z;
        blockSum += squares[0] + squares[1];
        if (++blockCount == blockLength)
            endBlock();
    }
    shelfState[0] = { s1[0], s2[0] };
    shelfState[1] = { s1[1], s2[1] };
    highPassState[0] = { h1[0], h2[0] };
    highPassState[1] = { h1[1], h2[1] };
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

double Loudness::range() const { return measuredRange().value_or(0.0); }

std::optional<double> Loudness::measuredRange() const
{
    const Counts c = snapshot(histS);
    const GatedMean ungated = meanAbove(c, kGateAbsolute);
    if (ungated.count <= 9.0)
        return std::nullopt;
    const double loudness = ungated.meanSquare > kSilent ? lufs(ungated.meanSquare) : -120.0;
    const double gate = std::max(loudness - 20.0, kGateAbsolute);
    const GatedMean passed = meanAbove(c, gate);
    if (passed.count <= 9.0)
        return std::nullopt;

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

namespace
{
constexpr int kLine = 64; // samples per pass over one contiguous line of history and input
using TapRows = double[TruePeak::kTaps][TruePeak::kPhases];

// Largest |phase output| of the windows line[i .. i + 15] for i = from .. m - 1; each phase output is the sum
// of tap x sample from the oldest sample to the newest, in that order.
double linePeakPortable(const TapRows& taps, const double* line, int from, int m)
{
    double peak = 0.0;
    for (int i = from; i < m; ++i)
    {
        double acc[TruePeak::kPhases] = {};
        for (int t = 0; t < TruePeak::kTaps; ++t)
            for (int phase = 0; phase < TruePeak::kPhases; ++phase)
                acc[phase] += taps[t][phase] * line[i + t];
        for (double a : acc)
            peak = std::max(peak, std::abs(a)); // a NaN output is passed over
    }
    return peak;
}

#if CV_TRUE_PEAK_AVX
// The same sums for both channels, four windows per channel at a time with the four phases in one register.
// Multiplies and adds stay separate (no fused multiply-add), so every phase output is bit-identical to the
// portable path; the windows left over past a multiple of four go through the portable path.
__attribute__((target("avx"))) double linePeakAvx(const TapRows& taps, const double* lineL, const double* lineR, int m)
{
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    __m256d peak = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= m; i += 4)
    {
        __m256d acc[8];
        for (__m256d& a : acc)
            a = _mm256_setzero_pd();
        for (int t = 0; t < TruePeak::kTaps; ++t)
        {
            const __m256d h = _mm256_load_pd(taps[t]);
            for (int k = 0; k < 4; ++k)
            {
                acc[k] = _mm256_add_pd(acc[k], _mm256_mul_pd(h, _mm256_broadcast_sd(lineL + i + k + t)));
                acc[4 + k] = _mm256_add_pd(acc[4 + k], _mm256_mul_pd(h, _mm256_broadcast_sd(lineR + i + k + t)));
            }
        }
        // max(x, peak) keeps peak where x is NaN, as the portable path does.
        for (const __m256d& a : acc)
            peak = _mm256_max_pd(_mm256_and_pd(a, magnitude), peak);
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, peak);
    double result = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    result = std::max(result, linePeakPortable(taps, lineL, i, m));
    return std::max(result, linePeakPortable(taps, lineR, i, m));
}

bool cpuHasAvx()
{
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}
#endif
} // namespace

void TruePeak::process(const float* left, const float* right, int n)
{
    const float* input[2] = { left, right };
    double peak = 0.0;
    for (int start = 0; start < n; start += kLine)
    {
        const int m = std::min(kLine, n - start);
        // Per channel the 15 newest samples of the history, then the new ones: window i is line[i .. i + 15].
        alignas(32) double line[2][kTaps - 1 + kLine];
        for (int ch = 0; ch < 2; ++ch)
        {
            std::copy(history[ch] + writePos + 1, history[ch] + writePos + kTaps, line[ch]);
            for (int i = 0; i < m; ++i)
                line[ch][kTaps - 1 + i] = input[ch][start + i];
        }
#if CV_TRUE_PEAK_AVX
        if (cpuHasAvx())
            peak = std::max(peak, linePeakAvx(taps, line[0], line[1], m));
        else
#endif
            peak = std::max({ peak, linePeakPortable(taps, line[0], 0, m), linePeakPortable(taps, line[1], 0, m) });
        for (int i = 0; i < m; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                history[ch][writePos] = history[ch][writePos + kTaps] = line[ch][kTaps - 1 + i];
            writePos = (writePos + 1) % kTaps;
        }
    }
    if (peak > hold.load(std::memory_order_relaxed))
        hold.store(static_cast<float>(peak), std::memory_order_relaxed);
}

} // namespace cv::dsp
