/*
 * Measures a stereo capture: loudness and peaks, a long-term mid/side spectrum that gives per-band
 * balance, side level and correlation plus bass resonances, short-frame band-level percentiles and
 * prominences, crest factors below and above 150 Hz, and distributions of a 2 ms level detector.
 * analyse runs these stages in order on cleaned copies of the samples, filling a working record
 * `measured`; when the stop check fires between stages it returns the untouched record `a`
 * instead, so unfinished figures never escape. valid is set only on the path that reaches the last
 * stage. Records read back as bytes pass through analysisWithinRanges, which clamps each field to
 * what a recording can give.
 */
#include "listen/Analysis.h"

#include "dsp/Fft.h"
#include "dsp/Filters.h"
#include "dsp/Meters.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

namespace cv
{

namespace
{
// Result for an empty percentile list, a band with no gated frames and a detector with no windows.
constexpr float kFloorDb = -100.0f;
constexpr double kMinRate = 8000.0, kMaxRate = 768000.0; // rates the measurement is defined for
constexpr float kSampleLimit = 1.0e6f;                     // +120 dBFS; keeps every power finite
// Caps the sample count at 2^30 so that counts and indices stay within int.
constexpr int kMaxSamples = 1 << 30;

// What a real recording can give, for records read back from outside.
constexpr float kLowestDb = -240.0f, kHighestDb = 40.0f; // levels: the measure's floor to +40 dB
constexpr float kMaxRangeDb = 280.0f;                    // a difference of two levels
constexpr float kLowestCrestDb = -10.0f, kHighestCrestDb = 100.0f; // peak over RMS: a square reads -3
constexpr float kMaxSeconds = 3600.0f;
constexpr float kMinBpm = 1.0f, kMaxBpm = 1000.0f;
constexpr float kMaxLowPeakHz = 1000.0f;
constexpr float kLargest = 1.0e6f; // beyond it a value is damage, not a measure

// 10 log10 of a power, floored at 1e-24.
float dB(double power)
{
    // The floor reads -240 dB, the same value as kLowestDb and bandLevelDb's empty span.
    return (float) (10.0 * std::log10(std::max(power, 1e-24)));
}

// Interpolated percentile p (0..1) of a sorted list, the position taken in single precision.
float percentile(const std::vector<float>& sorted, float p)
{
    // Example: m = 5, p = 0.9 gives q = 3.6, i = 3, and the result is sorted[3] + 0.6 (sorted[4] -
    // sorted[3]); p = 1 gives i = 4, which fails i + 1 < m and returns the last value.
    const auto m = sorted.size();
    if (m == 0)
        return kFloorDb;
    const float q = (float) (m - 1) * p;
    const auto i = (std::size_t) std::floor(q);
    if (i + 1 < m)
        return sorted[i] + (q - (float) i) * (sorted[i + 1] - sorted[i]);
    return sorted.back();
}

// Takes its argument by value, so the caller's list stays in its order; a moved-in list is sorted
// in place.
std::vector<float> sortedCopy(std::vector<float> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Periodic Hann window of length n.
std::vector<float> hann(int n)
{
    // Dividing by n rather than n - 1 makes w[0] = 0 and the window one period of a cosine; its
    // mean square is 0.375, the figure bandLevelDb divides by.
    std::vector<float> w((std::size_t) n);
    for (int i = 0; i < n; ++i)
        w[(std::size_t) i] = (float) (0.5 - 0.5 * std::cos(2.0 * dsp::kPi * i / n));
    return w;
}

// FFT order of the long-term pass (8192, 16384 above 60 kHz) and of the short frames (half that).
int longOrder(double fs)
{
    // Keeps bins about 6 Hz wide: 48 kHz / 8192 = 5.86 Hz and 96 kHz / 16384 = 5.86 Hz.
    return fs > 60000.0 ? 14 : 13;
}

// Forward transform of one windowed real frame; its bins 0..size/2 are in fft.spectrum() on return.
void transform(dsp::Fft& fft, const float* frame, const std::vector<float>& window)
{
    // frame must hold at least window.size() samples.
    float* x = fft.samples();
    for (std::size_t i = 0; i < window.size(); ++i)
        x[i] = frame[i] * window[i];
    fft.forward();
}

// ---- loudness and peaks ------------------------------------------------------------

// The work below asks stop between its blocks or frames and, once it fires,
// ends with unfinished figures that analyse discards.

void measureLoudness(const float* l, const float* r, int n, double fs, Analysis& a, const StopCheck& stop)
{
    constexpr int kBlock = 4096;
    constexpr int kTruePeakStart = 32; // the oversampling filters' start-up does not count

    // The true-peak meter first runs over up to 32 samples so its filters settle, then its hold is
    // cleared; the loop then feeds it only from sample 32 on, so block 0 contributes samples
    // 32..4095.
    dsp::Loudness loudness;
    loudness.prepare(fs);
    dsp::TruePeak truePeak;
    truePeak.process(l, r, std::min(n, kTruePeakStart));
    truePeak.hold.store(0.0f);

    // Momentary loudness is read once per 4096-sample block, about every 85 ms at 48 kHz, so this
    // is the largest of those readings.
    float maxMomentary = kFloorDb;
    float samplePeak = 0.0f;
    for (int start = 0; start < n && ! stopAsked(stop); start += kBlock)
    {
        const int end = std::min(n, start + kBlock);
        loudness.process(l + start, r + start, end - start);
        const int tpStart = std::max(start, kTruePeakStart);
        if (tpStart < end)
            truePeak.process(l + tpStart, r + tpStart, end - tpStart);
        maxMomentary = std::max(maxMomentary, loudness.momentary.load());
        for (int i = start; i < end; ++i)
            samplePeak = std::max(samplePeak, std::max(std::abs(l[i]), std::abs(r[i])));
    }

    a.integrated = (float) loudness.integrated();
    a.lra = (float) loudness.range();
    a.truePeak = (float) (20.0 * std::log10(std::max((double) truePeak.hold.load(), 1e-12)));
    a.samplePeak = (float) (20.0 * std::log10(std::max((double) samplePeak, 1e-12)));
    // Peak-to-loudness ratio in dB: true peak minus integrated loudness.
    a.plr = a.truePeak - a.integrated;
    a.maxMomentary = maxMomentary;
}

// ---- long-term spectrum ------------------------------------------------------------

// Per-bin sums over the loud frames of the long-term pass.
struct LongTerm
{
    int fftSize = 0;
    std::vector<float> mid, side, midPlusSide; // mean powers per bin
    // lr is the real part of the cross-spectrum; bandBalance divides it by sqrt(ll rr) to get a
    // correlation.
    std::vector<double> ll, rr, lr;            // summed |FL|^2, |FR|^2, Re(FL conj FR)
};

// False when no frame fits.
bool longTermSpectrum(const float* l, const float* r, int n, double fs, LongTerm& lt, const StopCheck& stop)
{
    const int order = longOrder(fs);
    // Frames overlap by half (hop = size / 2); a tail shorter than one frame is not measured.
    const int size = 1 << order, hop = size / 2, bins = size / 2 + 1;
    lt.fftSize = size;

    std::vector<int> starts;
    std::vector<double> energy;
    for (int s = 0; s + size <= n; s += hop)
    {
        double e = 0.0;
        for (int i = s; i < s + size; ++i)
            e += (double) l[i] * l[i] + (double) r[i] * r[i];
        starts.push_back(s);
        energy.push_back(e);
    }
    if (starts.empty())
        return false;
    // 0.001 in energy is -30 dB; quieter frames are skipped. The loudest frame always passes, even
    // when all are silent (0 < 0 fails), so used is at least 1 when the loop runs to its end.
    const double gate = 0.001 * *std::max_element(energy.begin(), energy.end()); // within 30 dB of the loudest

    dsp::Fft fftL(order), fftR(order);
    const auto window = hann(size);
    const std::complex<float>* fl = fftL.spectrum();
    const std::complex<float>* fr = fftR.spectrum();
    std::vector<double> mid((std::size_t) bins), side((std::size_t) bins);
    lt.ll.assign((std::size_t) bins, 0.0);
    lt.rr.assign((std::size_t) bins, 0.0);
    lt.lr.assign((std::size_t) bins, 0.0);
    int used = 0;
    for (std::size_t f = 0; f < starts.size() && ! stopAsked(stop); ++f)
    {
        if (energy[f] < gate)
            continue;
        ++used;
        transform(fftL, l + starts[f], window);
        transform(fftR, r + starts[f], window);
        for (std::size_t k = 0; k < (std::size_t) bins; ++k)
        {
            const double lre = fl[k].real(), lim = fl[k].imag(), rre = fr[k].real(), rim = fr[k].imag();
            // The transform is linear, so mid and side spectra come from the channel spectra as
            // (FL + FR) / 2 and (FL - FR) / 2 without extra transforms.
            const double mre = 0.5 * (lre + rre), mim = 0.5 * (lim + rim);
            const double sre = 0.5 * (lre - rre), sim = 0.5 * (lim - rim);
            mid[k] += mre * mre + mim * mim;
            side[k] += sre * sre + sim * sim;
            lt.ll[k] += lre * lre + lim * lim;
            lt.rr[k] += rre * rre + rim * rim;
            // Re(FL conj FR) = Re FL Re FR + Im FL Im FR.
            lt.lr[k] += lre * rre + lim * rim;
        }
    }

    lt.mid.resize((std::size_t) bins);
    lt.side.resize((std::size_t) bins);
    lt.midPlusSide.resize((std::size_t) bins);
    for (std::size_t k = 0; k < (std::size_t) bins; ++k)
    {
        // Sums become means over the used frames, so the level does not grow with the length of
        // the capture.
        lt.mid[k] = (float) (mid[k] / used);
        lt.side[k] = (float) (side[k] / used);
        lt.midPlusSide[k] = lt.mid[k] + lt.side[k];
    }
    return true;
}

void bandBalance(const LongTerm& lt, double fs, Analysis& a)
{
    const int size = lt.fftSize;
    for (int b = 0; b < kNumBands; ++b)
    {
        // Per band: level of mid plus side, side level relative to mid, and the channel
        // correlation over the same bins bandLevelDb uses.
        const double lo = bandLowEdge(b), hi = bandHighEdge(b);
        a.bandDb[b] = bandLevelDb(lt.midPlusSide.data(), size, fs, lo, hi);
        a.sideDb[b] = bandLevelDb(lt.side.data(), size, fs, lo, hi) - bandLevelDb(lt.mid.data(), size, fs, lo, hi);

        const BinSpan span = bandBins(size, fs, lo, hi);
        double ll = 0.0, rr = 0.0, lr = 0.0;
        for (int k = span.lo; k < span.hi; ++k)
        {
            ll += lt.ll[(std::size_t) k];
            rr += lt.rr[(std::size_t) k];
            lr += lt.lr[(std::size_t) k];
        }
        // L = R gives lr = ll = rr and a correlation of 1, R = -L gives -1; an empty band or a
        // silent channel reads 1.
        a.corr[b] = span.empty() || ll == 0.0 || rr == 0.0
                        ? 1.0f
                        : (float) std::clamp(lr / std::sqrt(rr * ll), -1.0, 1.0);
    }
}

// ---- bass peaks --------------------------------------------------------------------

struct Peak
{
    // In bassPeaks db holds the peak's prominence in dB, not its level.
    double hz, db;
};

// Strongest narrow peaks of the mean mid power between 28 and 150 Hz, at least 1/6 octave apart.
void bassPeaks(const std::vector<float>& p, int fftSize, double fs, Analysis& a)
{
    const int half = fftSize / 2;
    const double binHz = fs / fftSize;
    const auto level = [&](int k) { return 10.0 * std::log10((double) p[(std::size_t) k] + 1e-20); };

    std::vector<Peak> candidates;
    // Example at 48 kHz with 8192 bins: binHz = 5.86, first = max(2, 4) = 4, last = min(4095, 25)
    // = 25. first >= 2 and last <= half - 1 keep k - 1 off DC and k + 1 within the Nyquist bin.
    const int first = std::max(2, (int) (28.0 / binHz));
    const int last = std::min(half - 1, (int) (150.0 / binHz));
    for (int k = first; k < last; ++k)
    {
        const auto at = [&](int j) { return p[(std::size_t) j]; };
        // A local maximum: strictly above the bin below, at least the bin above, so a flat top
        // takes its lowest bin.
        if (! (at(k) > at(k - 1) && at(k) >= at(k + 1)))
            continue;
        // The surround spans about a quarter octave each side (1.19 is close to 2^(1/4)) and
        // includes the peak itself. Example k = 20: lo = 16, hi = 24, the mean of 9 bins.
        const int lo = std::max(1, (int) (k / 1.19));
        const int hi = std::min((int) (k * 1.19) + 1, half);
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j)
            sum += at(j);
        const double surround = sum / (hi - lo + 1) + 1e-20;
        const double prominence = level(k) - 10.0 * std::log10(surround);
        // Peaks under 3 dB of prominence are dropped.
        if (prominence < 3.0)
            continue;

        // Parabola through the dB levels of the neighbours refines the frequency.
        const double below = level(k - 1), centre = level(k), above = level(k + 1);
        // Vertex of the parabola through three dB levels, limited to half a bin; a flat curvature
        // gives no offset.
        const double d = below - 2.0 * centre + above;
        const double offset = std::abs(d) <= 1e-9 ? 0.0 : std::clamp(0.5 * (below - above) / d, -0.5, 0.5);
        candidates.push_back({ binHz * (k + offset), prominence });
    }

    // Strongest first, then greedy: a candidate within 1/6 octave (a frequency ratio under
    // 2^(1/6), about 1.12) of a peak already taken is skipped, so a weaker neighbour never
    // displaces a stronger one.
    std::sort(candidates.begin(), candidates.end(), [](const Peak& x, const Peak& y) { return x.db > y.db; });
    int taken = 0;
    for (const auto& c : candidates)
    {
        if (taken == kNumLowPeaks)
            break;
        const bool nearTaken = std::any_of(a.lowPeakHz, a.lowPeakHz + taken, [&](float hz) {
            return std::abs(std::log2(c.hz / hz)) < 1.0 / 6.0;
        });
        if (nearTaken)
            continue;
        a.lowPeakHz[taken] = (float) c.hz;
        a.lowPeakDb[taken] = (float) c.db;
        ++taken;
    }
    a.lowPeakCount = taken;
}

// ---- short frames ------------------------------------------------------------------


// Band levels and narrow-peak prominences of every short frame.
struct ShortFrames
{
    std::vector<float> level;                              // per frame, for gating
    std::vector<std::array<float, kNumBands>> band, prominence; // per frame and band
};

ShortFrames shortFrames(const float* l, const float* r, int n, double fs, const StopCheck& stop)
{
    // Frames half the long-term length with a hop of a quarter frame (75 % overlap): 4096 samples
    // and a 1024 hop at 48 kHz.
    const int order = longOrder(fs) - 1;
    const int size = 1 << order, hop = size / 4, half = size / 2;
    dsp::Fft fftMid(order), fftSide(order);
    const auto window = hann(size);
    const std::complex<float>* ms = fftMid.spectrum();
    const std::complex<float>* ss = fftSide.spectrum();

    // Prominence is looked for from 150 Hz to 12 kHz; each bin there belongs to its nearest band.
    const int firstBin = (int) (150.0 * size / fs);
    const int endBin = std::min(half, (int) (12000.0 * size / fs));
    std::vector<int> bandOfBin((std::size_t) std::max(endBin, 0));
    for (int j = firstBin; j < endBin; ++j)
        bandOfBin[(std::size_t) j] = nearestBand(fs * j / size);
    const double sixthOctave = std::pow(2.0, 1.0 / 6.0);

    std::vector<float> mid((std::size_t) size), side((std::size_t) size);
    std::vector<float> pw((std::size_t) (half + 1));
    // cumulative[0] stays 0 from construction; half + 2 entries allow index hi + 1 with hi <=
    // half.
    std::vector<double> cumulative((std::size_t) (half + 2)); // cumulative[k] = sum of pw[0..k-1]

    ShortFrames out;
    for (int s = 0; s + size <= n && ! stopAsked(stop); s += hop)
    {
        for (int i = 0; i < size; ++i)
        {
            // Per bin, mid power plus side power equals (|L|^2 + |R|^2) / 2, the mean channel
            // power.
            mid[(std::size_t) i] = (l[s + i] + r[s + i]) * 0.5f;
            side[(std::size_t) i] = (l[s + i] - r[s + i]) * 0.5f;
        }
        transform(fftMid, mid.data(), window);
        transform(fftSide, side.data(), window);
        float pmax = 0.0f;
        for (int k = 0; k <= half; ++k)
        {
            const float mre = ms[k].real(), mim = ms[k].imag(), sre = ss[k].real(), sim = ss[k].imag();
            const float power = mre * mre + mim * mim + sre * sre + sim * sim;
            pw[(std::size_t) k] = power;
            cumulative[(std::size_t) k + 1] = cumulative[(std::size_t) k] + power;
            pmax = std::max(pmax, power);
        }
        out.level.push_back(dB(cumulative[(std::size_t) half + 1] + 1e-20));

        std::array<float, kNumBands> band {}, prominence {};
        for (int b = 0; b < kNumBands; ++b)
            band[(std::size_t) b] = bandLevelDb(pw.data(), size, fs, bandLowEdge(b), bandHighEdge(b));
        for (int j = firstBin; j < endBin; ++j)
        {
            const float power = pw[(std::size_t) j];
            // Bins more than 60 dB below the frame's strongest bin are not searched for peaks.
            if (power < pmax * 1e-6f)
                continue;
            const int lo = std::max(1, (int) (j / sixthOctave));
            const int hi = std::min((int) (j * sixthOctave) + 1, half);
            // Mean power of bins lo..hi, taken from the running sums in constant time per bin.
            const double surround = (cumulative[(std::size_t) hi + 1] - cumulative[(std::size_t) lo]) / (hi - lo + 1);
            // prominence starts at 0 for every band, so a band's value is never negative and stays
            // 0 when none of its bins qualify.
            auto& p = prominence[(std::size_t) bandOfBin[(std::size_t) j]];
            p = std::max(p, dB(power) - dB(surround));
        }
        out.band.push_back(band);
        out.prominence.push_back(prominence);
    }
    return out;
}

// Percentiles of the frames within 25 dB of the loud ones.
void bandSpreads(const ShortFrames& frames, Analysis& a)
{
    // Frames quieter than 25 dB below the 95th percentile of frame levels are left out of every
    // band.
    const float gate = frames.level.empty() ? -125.0f : percentile(sortedCopy(frames.level), 0.95f) - 25.0f;
    for (int b = 0; b < kNumBands; ++b)
    {
        std::vector<float> levels, prominences;
        for (std::size_t f = 0; f < frames.level.size(); ++f)
        {
            if (frames.level[f] < gate)
                continue;
            levels.push_back(frames.band[f][(std::size_t) b]);
            prominences.push_back(frames.prominence[f][(std::size_t) b]);
        }
        if (levels.empty())
        {
            a.levelP50[b] = a.levelP90[b] = a.levelP98[b] = a.prominenceP90[b] = kFloorDb;
            continue;
        }
        std::sort(levels.begin(), levels.end());
        a.levelP50[b] = percentile(levels, 0.5f);
        a.levelP90[b] = percentile(levels, 0.9f);
        a.levelP98[b] = percentile(levels, 0.98f);
        // Prominences are sorted on their own, so their percentile does not follow the level
        // order.
        a.prominenceP90[b] = percentile(sortedCopy(std::move(prominences)), 0.9f);
    }
}

// ---- detector distributions --------------------------------------------------------

// Percentiles 0, 5, ..., 100 % of a 2 ms detector's 10 ms maxima, after an optional high-pass (0 = none).
std::array<float, kNumDetectorSteps> detectorDist(const float* l, const float* r, int n, double fs, double highPassHz,
                                                  const StopCheck& stop)
{
    // Without a filter the section stays the identity (b0 = 1), which passes samples exactly.
    const dsp::Biquad hp = highPassHz > 0.0 ? dsp::matchedHighPass(highPassHz, fs, 0.7071) : dsp::Biquad {};
    // One-pole power follower with a 2 ms time on the louder channel's square; its maximum over
    // each 10 ms stretch (480 samples at 48 kHz) is one value.
    dsp::BiquadState stateL, stateR;
    const double k = dsp::followerCoeff(fs, 0.002);
    const int stretch = std::max(1, (int) (0.01 * fs));

    std::vector<float> values;
    double v = 0.0, stretchMax = 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        const double x = hp.process(l[i], stateL);
        const double y = hp.process(r[i], stateR);
        v += k * (std::max(x * x, y * y) - v);
        stretchMax = std::max(stretchMax, v);
        if (++count == stretch)
        {
            // Twice the mean square, so a full-scale sine reads 0 dB.
            values.push_back(dB(2.0 * stretchMax));
            stretchMax = 0.0;
            count = 0;
            // The stop check runs only at stretch ends; a partial final stretch is never recorded.
            if (stopAsked(stop))
                break;
        }
    }

    std::array<float, kNumDetectorSteps> result;
    result.fill(kFloorDb);
    if (values.empty())
        return result;
    std::sort(values.begin(), values.end());
    const auto last = values.size() - 1;
    for (std::size_t q = 0; q < result.size(); ++q)
        result[q] = values[(last * q + 10) / 20]; // index round(last x 0.05 q), halves up
    return result;
}

} // namespace

std::vector<float> cleanedSamples(const std::vector<float>& channel, std::size_t n)
{
    // Keeps the first n samples (at most the channel's size); NaN and infinities become 0, other
    // values are clamped to +-1e6.
    n = std::min(n, channel.size());
    std::vector<float> out(channel.begin(), channel.begin() + (std::ptrdiff_t) n);
    for (auto& x : out)
        x = std::isfinite(x) ? std::clamp(x, -kSampleLimit, kSampleLimit) : 0.0f;
    return out;
}

float knownTempo(float bpm)
{
    return bpm >= kMinBpm && bpm <= kMaxBpm ? bpm : kDefaultBpm; // false for NaN
}

Capture cleanedCapture(const Capture& capture)
{
    // Both channels are cut to the shorter length; rate and tempo are copied unchecked.
    const auto n = std::min(capture.left.size(), capture.right.size());
    Capture out;
    out.left = cleanedSamples(capture.left, n);
    out.right = cleanedSamples(capture.right, n);
    out.sampleRate = capture.sampleRate;
    out.bpm = capture.bpm;
    return out;
}

int nearestBand(double hz)
{
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int b = 0; b < kNumBands; ++b)
    {
        // Distance is |ln(hz / band centre)|, so bands compare by octave distance; ties keep the
        // lower band. For hz <= 0 or NaN every distance is 0 and band 0 is returned.
        const double distance = hz > 0.0 ? std::abs(std::log(hz / kBandHz[b])) : 0.0;
        if (distance < bestDistance)
        {
            best = b;
            bestDistance = distance;
        }
    }
    return best;
}

BinSpan bandBins(int fftSize, double sampleRate, double loHz, double hiHz)
{
    // Edges are bin indices ceil(hz x size / rate) in [1, size/2 + 1], and a span is [lo, hi): DC
    // is never included. Example at 48 kHz, size 8192, 100 to 200 Hz: edges 18 and 35, bins
    // 18..34.
    const int lastEdge = fftSize / 2 + 1;
    const auto edge = [&](double hz) {
        const double bin = std::ceil(hz * fftSize / sampleRate);
        return bin >= 1.0 ? (int) std::min(bin, (double) lastEdge) : 1; // NaN lands on 1 too
    };
    return { edge(loHz), edge(hiHz) };
}

float bandLevelDb(const float* power, int fftSize, double sampleRate, double loHz, double hiHz)
{
    const BinSpan span = bandBins(fftSize, sampleRate, loHz, hiHz);
    if (span.empty())
        return -240.0f;
    double sum = 0.0;
    for (int k = span.lo; k < span.hi; ++k)
        sum += power[k];
    // Scaled so a sine of amplitude A reads A^2: one side of the spectrum holds N^2 x 0.375 x A^2
    // / 4 by Parseval with the Hann window's mean square 0.375. A full-scale sine reads 0 dB, like
    // the detector's 2 x mean square.
    return dB(4.0 * sum / (0.375 * (double) fftSize * fftSize));
}

void crests(const float* left, const float* right, int n, double sampleRate, float& crestLow, float& crestHigh,
            const StopCheck& stop)
{
    dsp::Svf split;
    split.design(150.0, sampleRate);
    dsp::LrSplit splitL, splitR;
    // 50 ms windows (2400 samples at 48 kHz), at least 64 samples.
    int window = (int) (0.05 * sampleRate);
    if (window < 65)
        window = 64;

    struct Side
    {
        std::vector<float> crest;
        std::vector<double> meanSquare;
        double peak = 0.0, sum = 0.0;

        void add(double l, double r)
        {
            peak = std::max(peak, std::max(std::abs(l), std::abs(r)));
            sum += l * l + r * r;
        }
        void endWindow(int length)
        {
            // Mean square over both channels; windows at or below 1e-10 (-100 dB) are dropped.
            const double ms = sum / (2.0 * length);
            if (ms > 1e-10)
            {
                // Peak in dB minus twice the mean square in dB: a sine reads 0, a square wave of
                // amplitude 1 reads -3 dB.
                crest.push_back((float) (20.0 * std::log10(std::max(peak, 1e-12))) - dB(2.0 * ms));
                meanSquare.push_back(ms);
            }
            peak = sum = 0.0;
        }
        // Median crest of the windows within 30 dB of the loudest.
        float factor() const
        {
            if (crest.empty())
                return 0.0f;
            const double loudest = *std::max_element(meanSquare.begin(), meanSquare.end());
            std::vector<float> loud;
            // Only windows within 30 dB of the loudest count toward the median.
            for (std::size_t w = 0; w < crest.size(); ++w)
                if (meanSquare[w] > 0.001 * loudest)
                    loud.push_back(crest[w]);
            return loud.empty() ? kFloorDb : percentile(sortedCopy(std::move(loud)), 0.5f);
        }
    } low, high;

    // The split filters keep their state across windows; a tail shorter than one window is not
    // measured.
    for (int start = 0; start + window <= n && ! stopAsked(stop); start += window)
    {
        for (int i = start; i < start + window; ++i)
        {
            const auto l = splitL.process(split, left[i]);
            const auto r = splitR.process(split, right[i]);
            low.add(l.low, r.low);
            high.add(l.high, r.high);
        }
        low.endWindow(window);
        high.endWindow(window);
    }
    crestLow = low.factor();
    crestHigh = high.factor();
}

Analysis analysisWithinRanges(const Analysis& record)
{
    const Analysis defaults;
    Analysis a = record;
    // Reserved fields are cleared so that two records with equal measures compare equal byte for
    // byte.
    a.reserved[0] = a.reserved[1] = 0;
    a.lowPeakCount = std::clamp(a.lowPeakCount, 0, kNumLowPeaks);
    if (! (std::isfinite(a.sampleRate) && a.sampleRate >= kMinRate && a.sampleRate <= kMaxRate))
        a.sampleRate = defaults.sampleRate;

    // A value that is not finite or beyond a million takes its default (no measure comes near that);
    // any other is limited to what a recording can give.
    const auto limit = [](float& v, float lo, float hi, float fallback) {
        // Example: integrated 50 becomes 40, 5e6 or NaN takes the default; limitAll uses 0 as its
        // fallback.
        v = std::abs(v) <= kLargest ? std::clamp(v, lo, hi) : fallback; // false for NaN too
    };
    const auto limitAll = [&limit](float* values, int count, float lo, float hi) {
        for (int i = 0; i < count; ++i)
            limit(values[i], lo, hi, 0.0f);
    };
    limit(a.seconds, 0.0f, kMaxSeconds, defaults.seconds);
    a.bpm = knownTempo(a.bpm);
    limit(a.integrated, kLowestDb, kHighestDb, defaults.integrated);
    limit(a.lra, 0.0f, kMaxRangeDb, defaults.lra);
    limit(a.truePeak, kLowestDb, kHighestDb, defaults.truePeak);
    limit(a.samplePeak, kLowestDb, kHighestDb, defaults.samplePeak);
    limit(a.plr, -kMaxRangeDb, kMaxRangeDb, defaults.plr);
    limit(a.maxMomentary, kLowestDb, kHighestDb, defaults.maxMomentary);
    limit(a.crestLow, kLowestCrestDb, kHighestCrestDb, defaults.crestLow);
    limit(a.crestHigh, kLowestCrestDb, kHighestCrestDb, defaults.crestHigh);
    for (float* levels : { a.bandDb, a.levelP50, a.levelP90, a.levelP98 })
        limitAll(levels, kNumBands, kLowestDb, kHighestDb);
    limitAll(a.sideDb, kNumBands, -kMaxRangeDb, kMaxRangeDb);
    limitAll(a.corr, kNumBands, -1.0f, 1.0f);
    limitAll(a.prominenceP90, kNumBands, -kMaxRangeDb, kMaxRangeDb);
    limitAll(a.lowPeakHz, kNumLowPeaks, 0.0f, kMaxLowPeakHz);
    limitAll(a.lowPeakDb, kNumLowPeaks, -kMaxRangeDb, kMaxRangeDb);
    limitAll(a.detFull, kNumDetectorSteps, kLowestDb, kHighestDb);
    limitAll(a.det100, kNumDetectorSteps, kLowestDb, kHighestDb);
    return a;
}

Analysis analysisFromBytes(const void* data, std::size_t size)
{
    Analysis a;
    // A null pointer, a wrong size or a version field other than 3 gives a default record.
    if (data == nullptr || size != kAnalysisBytes)
        return a;
    std::int32_t version = 0;
    std::memcpy(&version, data, sizeof version);
    if (version != 3)
        return a;

    const auto* bytes = static_cast<const unsigned char*>(data);
    // The raw bytes are copied whole, then bools and every measure are put back within range.
    std::memcpy(&a, data, kAnalysisBytes);
    // The flags are rewritten from their bytes before anything reads them: only 0 and 1 are bools.
    a.valid = bytes[offsetof(Analysis, valid)] != 0;
    a.reference = bytes[offsetof(Analysis, reference)] != 0;
    return analysisWithinRanges(a);
}

Analysis analyse(const Capture& capture, bool reference, const StopCheck& shouldStop)
{
    const auto stopped = [&shouldStop] { return stopAsked(shouldStop); };
    Analysis a;
    a.reference = reference;
    const double fs = capture.sampleRate;
    // Only rates in [8 kHz, 768 kHz] are measured; others leave sampleRate and seconds at their
    // defaults.
    const bool rateUsable = std::isfinite(fs) && fs >= kMinRate && fs <= kMaxRate;
    const int n = (int) std::min({ capture.left.size(), capture.right.size(), (std::size_t) kMaxSamples });
    if (rateUsable)
    {
        a.sampleRate = fs;
        a.seconds = (float) (n / fs);
    }
    a.bpm = knownTempo(capture.bpm);
    // Under three seconds, or at an unusable rate, the record carries only rate, length, tempo and
    // the reference flag, with valid false.
    if (! rateUsable || n < (int) (3.0 * fs))
        return a;

    const auto left = cleanedSamples(capture.left, (std::size_t) n), right = cleanedSamples(capture.right, (std::size_t) n);
    const float* l = left.data();
    const float* r = right.data();

    // Stages write into a copy, so every stop exit can return a without partial measures.
    Analysis measured = a;
    measureLoudness(l, r, n, fs, measured, shouldStop);
    LongTerm longTerm;
    if (stopped())
        return a;
    // When no long-term frame fits, the record keeps loudness and peaks but stays not valid.
    if (! longTermSpectrum(l, r, n, fs, longTerm, shouldStop))
        return measured;
    bandBalance(longTerm, fs, measured);
    bassPeaks(longTerm.mid, longTerm.fftSize, fs, measured);
    if (stopped())
        return a;
    bandSpreads(shortFrames(l, r, n, fs, shouldStop), measured);
    if (stopped())
        return a;
    crests(l, r, n, fs, measured.crestLow, measured.crestHigh, shouldStop);
    const auto full = detectorDist(l, r, n, fs, 0.0, shouldStop);
    if (stopped())
        return a;
    const auto highPassed = detectorDist(l, r, n, fs, 100.0, shouldStop);
    std::copy(full.begin(), full.end(), measured.detFull);
    std::copy(highPassed.begin(), highPassed.end(), measured.det100);
    measured.valid = true;
    return measured;
}

} // namespace cv
