/*
 * Runs a short-time spectral suppressor on a stereo pair. process writes each sample into the
 * channel's input buffer and reads the finished output sample for the same position. Every hop
 * samples it calls processFrame, which works through these steps in order: it rebuilds the bin
 * tables if sharpness or the range changed, windows and transforms both channels, and cuts the
 * spectra with reducePass. The cut is made once on the linked pair, or once each on the mid and
 * side spectra. synthesise then overlap-adds the result and shifts the buffers, and publish stores
 * the per-band cuts. prepare must run first, and reductionState carries the smoothed cuts from
 * frame to frame.
 */
#include "dsp/Resonance.h"

#include "dsp/Decibels.h"
#include "dsp/Filters.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace cv::dsp
{

namespace
{
constexpr int kMidSide = 1;
constexpr double kMaxDepthDb = 24.0;
constexpr double kSilentBin = 1e-7; // bins below this fraction of the loudest weighted bin are left alone

int transformOrder(double sampleRate)
{
    return sampleRate <= 50000.0 ? 10 : sampleRate <= 100000.0 ? 11 : 12;
}

// Sixth-octave band of a frequency, -1 below 20 Hz or from band 64 up.
int bandIndex(double f)
{
    if (f < 20.0)
        return -1;
    // Worked example: 40 Hz gives floor(6 x log2(2)) = 6, so band 6. Frequencies from about 32.5
    // kHz (20 x 2^(64/6)) return -1.
    const int b = static_cast<int>(std::floor(6.0 * std::log2(f / 20.0)));
    return b < Resonance::kBands ? b : -1;
}

// Two passes of the 0.25, 0.5, 0.25 kernel over bins 0 to last; the ends take the nearest valid bin.
void smoothAcross(const std::vector<double>& in, std::vector<double>& out, int last)
{
    // One kernel pass per call, reading from in and writing to out, so the two vectors must
    // differ; reducePass calls it twice. At k = 0 the result is 0.75 in[0] + 0.25 in[1], because
    // below clamps to 0.
    for (int k = 0; k <= last; ++k)
    {
        const int below = std::max(k - 1, 0), above = std::min(k + 1, last);
        out[static_cast<std::size_t>(k)] = 0.25 * in[static_cast<std::size_t>(below)] + 0.5 * in[static_cast<std::size_t>(k)]
                                           + 0.25 * in[static_cast<std::size_t>(above)];
    }
}

// Done in double because these powers feed prefix sums over up to 2049 bins.
double binPower(std::complex<float> x)
{
    const double re = x.real(), im = x.imag();
    return re * re + im * im;
}
} // namespace

Resonance::Resonance() = default;
Resonance::~Resonance() = default;

void Resonance::prepare(double rate, int)
{
    sampleRate = rate;
    const int order = transformOrder(rate);
    // At 48 kHz: size 1024, hop 256, half 512.
    size = 1 << order;
    hop = size / 4;
    half = size / 2;

    window.resize(static_cast<std::size_t>(size));
    // The square root is applied at both analysis and synthesis, so each frame is weighted by a
    // full periodic Hann. Hann windows spaced a quarter transform apart sum to a constant 2.
    for (int j = 0; j < size; ++j)
        window[static_cast<std::size_t>(j)] = static_cast<float>(std::sqrt(0.5 - 0.5 * std::cos(2.0 * kPi * j / size)));

    const auto n = static_cast<std::size_t>(size), bins = static_cast<std::size_t>(half + 1);
    for (Channel& c : channels)
    {
        c.input.assign(n, 0.0f);
        c.output.assign(n, 0.0f);
        c.dry.prepare(size);
        c.fft = std::make_unique<Fft>(order);
    }
    lower.assign(bins, 0);
    upper.assign(bins, 0);
    weight.assign(bins, 0.0);
    power.assign(bins, 0.0);
    prefix.assign(bins + 1, 0.0);
    for (auto& state : reductionState)
        state.assign(bins, 0.0);
    smoothA.assign(bins, 0.0);
    smoothB.assign(bins, 0.0);
    gain.assign(bins, 0.0);

    bandOf.assign(bins, -1);
    // Bin 0 (DC) keeps band -1. Bin k lies at k x rate / size, e.g. bin 10 at 48 kHz is 468.75 Hz.
    for (int k = 1; k <= half; ++k)
        bandOf[static_cast<std::size_t>(k)] = bandIndex(k * rate / size);

    for (auto& r : reduction)
        r.store(0.0f, std::memory_order_relaxed);
    hopCount = 0;
    tablesBuilt = false;
}

void Resonance::reset()
{
    for (Channel& c : channels)
    {
        std::fill(c.input.begin(), c.input.end(), 0.0f);
        std::fill(c.output.begin(), c.output.end(), 0.0f);
        c.dry.clear();
    }
    for (auto& state : reductionState)
        std::fill(state.begin(), state.end(), 0.0);
    for (auto& r : reduction)
        r.store(0.0f, std::memory_order_relaxed);
    hopCount = 0;
}

void Resonance::process(float* left, float* right, int n)
{
    // Before prepare there is no transform, and the audio is left as it came in.
    if (channels[0].fft == nullptr) // not prepared
        return;

    float* io[2] = { left, right };
    // The newest hop of input fills the last hop slots of the input buffer, while output slots 0
    // to hop - 1 hold finished sums. A sample therefore leaves size samples after it arrived, and
    // the dry line's delay matches this.
    const int writeAt = size - hop;
    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            Channel& ch = channels[c];
            const float x = io[c][i];
            ch.input[static_cast<std::size_t>(writeAt + hopCount)] = x;
            const auto dry = static_cast<float>(ch.dry.step(x));
            const float wet = ch.output[static_cast<std::size_t>(hopCount)];
            // Delta mode: the delayed input minus the processed output, which is what the
            // suppressor removed.
            io[c][i] = delta ? dry - wet : wet;
        }

        // The frame runs right after the hop's last sample is written, so the input buffer is full
        // and the next hop's output slots are ready before they are read.
        if (++hopCount == hop)
        {
            processFrame();
            hopCount = 0;
        }
    }
}

bool Resonance::tablesStale() const
{
    // The 1e-9 tolerance means the tables are rebuilt only when sharpness, lo or hi really change,
    // not on every frame.
    return ! tablesBuilt || std::abs(params.sharp - tableSharp) > 1e-9 || std::abs(params.lo - tableLo) > 1e-9
           || std::abs(params.hi - tableHi) > 1e-9;
}

void Resonance::buildTables()
{
    tableSharp = params.sharp;
    tableLo = params.lo;
    tableHi = params.hi;
    tablesBuilt = true;

    // Neighbourhood ratio: half an octave each way at 0 % sharpness, 2^0.075 at 100 %.
    const double r = std::pow(2.0, 0.5 * (1.0 - 0.85 * std::min(tableSharp / 100.0, 1.0)));
    // Keeps the low edge below the high one. For example, lo 5000 with hi 4000 becomes 3600.
    const double lo = std::min(tableLo, 0.9 * tableHi);
    for (int k = 1; k <= half; ++k)
    {
        const auto i = static_cast<std::size_t>(k);
        // lower is at most k - 1 and upper at least k + 1, so each neighbourhood spans at least
        // three bins; the clamp to 1..half keeps DC out. Example at 0 % sharpness (r = 2^0.5) and
        // k = 100: lower = floor(70.7) = 70 and upper = ceil(141.4) = 142.
        lower[i] = std::clamp(std::min(static_cast<int>(std::floor(k / r)), k - 1), 1, half);
        upper[i] = std::clamp(std::max(static_cast<int>(std::ceil(k * r)), k + 1), 1, half);
        // 1 inside lo to hi, falling to 0 over a third of an octave outside.
        const double f = k * sampleRate / size;
        // Each factor reaches 0 a third of an octave outside its edge. At f = lo x 2^(-1/6), the
        // low factor is 1 - 0.5 = 0.5.
        weight[i] = std::clamp(1.0 + 3.0 * std::log2(f / lo), 0.0, 1.0)
                    * std::clamp(1.0 + 3.0 * std::log2(tableHi / f), 0.0, 1.0);
    }
    // With zero weight, DC never counts toward the loudest bin and is never cut.
    weight[0] = 0.0;
}

double Resonance::attackSeconds(double speed)
{
    // 60 ms at 0 % speed, 3 ms at 100 %.
    return 0.06 * std::pow(0.05, std::clamp(speed / 100.0, 0.0, 1.0));
}

Resonance::FrameSettings Resonance::frameSettings() const
{
    const double v = std::clamp(params.speed / 100.0, 0.0, 1.0);
    const double frameRate = sampleRate / hop;
    // The sel parameter maps 0 to 100 % onto an offset of 1 to 9 dB.
    return { std::clamp(static_cast<double>(params.depth), 0.0, kMaxDepthDb),
             1.0 + 8.0 * std::clamp(params.sel / 100.0, 0.0, 1.0),
             onePoleCoeff(frameRate, attackSeconds(params.speed)),
             onePoleCoeff(frameRate, 0.6 * std::pow(0.0667, v)) }; // 600 ms at 0 %, 40 ms at 100 %
}

void Resonance::analyse()
{
    for (Channel& ch : channels)
    {
        // The window is applied as the samples are copied into the transform's own buffer, so the
        // input history itself stays unwindowed.
        float* x = ch.fft->samples();
        for (std::size_t j = 0; j < window.size(); ++j)
            x[j] = ch.input[j] * window[j];
        ch.fft->forward();
    }
}

void Resonance::reducePass(std::complex<float>* a, std::complex<float>* b, std::vector<double>& state,
                           const FrameSettings& s)
{
    double loudest = 0.0;
    prefix[0] = 0.0;
    for (int k = 0; k <= half; ++k)
    {
        const auto i = static_cast<std::size_t>(k);
        // Linked mode averages the two channels' powers, so one set of gains serves both.
        power[i] = b == nullptr ? binPower(a[k]) : 0.5 * (binPower(a[k]) + binPower(b[k]));
        // prefix[k + 1] holds the sum of power over bins 0..k. A neighbourhood's mean over lo..up
        // inclusive is therefore (prefix[up + 1] - prefix[lo]) / (up - lo + 1), and it includes
        // the bin itself.
        prefix[i + 1] = prefix[i] + power[i];
        if (weight[i] > 0.0)
            loudest = std::max(loudest, power[i]);
    }

    // Each bin's reduction moves toward how far it stands out (over the offset, up to the depth).
    const double floorPower = kSilentBin * loudest;
    const double standOut = std::pow(10.0, s.offsetDb / 10.0);
    state[0] = 0.0;
    for (int k = 1; k <= half; ++k)
    {
        const auto i = static_cast<std::size_t>(k);
        double target = 0.0;
        if (weight[i] > 0.0 && power[i] > floorPower)
        {
            const int lo = lower[i], up = upper[i];
            const double mean = (prefix[static_cast<std::size_t>(up + 1)] - prefix[static_cast<std::size_t>(lo)]) / (up - lo + 1);
            // Example: a bin ten times its neighbourhood mean stands 10 dB out. With a 3 dB offset
            // its target is min(7, depth) dB, scaled by the bin's weight.
            if (mean > 0.0 && power[i] > mean * standOut)
                target = std::min(10.0 * std::log10(power[i] / mean) - s.offsetDb, s.depthDb) * weight[i];
        }
        // Attack applies while the target is above the state, release otherwise. c is the share of
        // the old distance to the target that is kept each frame.
        const double c = target > state[i] ? s.attack : s.release;
        state[i] = target + (state[i] - target) * c;
    }

    smoothAcross(state, smoothA, half);
    smoothAcross(smoothA, smoothB, half);

    // The bins' gains 10^(-cut / 20) in one vector pass.
    for (int k = 0; k <= half; ++k)
        gain[static_cast<std::size_t>(k)] = -smoothB[static_cast<std::size_t>(k)] * kLn10Over20;
    expArray(gain.data(), gain.data(), half + 1);
    for (int k = 1; k <= half; ++k)
    {
        const double cut = smoothB[static_cast<std::size_t>(k)];
        // Bins without a positive cut keep their spectrum untouched and add nothing to the band
        // maxima.
        if (cut <= 0.0)
            continue;
        const auto g = static_cast<float>(gain[static_cast<std::size_t>(k)]);
        a[k] *= g;
        if (b != nullptr)
            b[k] *= g;
        const int band = bandOf[static_cast<std::size_t>(k)];
        if (band >= 0)
            bandMax[static_cast<std::size_t>(band)] = std::max(bandMax[static_cast<std::size_t>(band)], cut);
    }
}

void Resonance::synthesise()
{
    // Each accumulator moves on by one hop before this frame is added; so does each input buffer. The scale
    // holds the 1 / N the unscaled inverse transform leaves out.
    const float scale = 2.0f * static_cast<float>(hop) / static_cast<float>(size) / static_cast<float>(size);
    for (Channel& ch : channels)
    {
        ch.fft->inverse();
        const float* y = ch.fft->samples();
        // Drops the hop just read out and zeroes the freed tail before this frame is added.
        std::copy(ch.output.begin() + hop, ch.output.end(), ch.output.begin());
        std::fill(ch.output.end() - hop, ch.output.end(), 0.0f);
        for (std::size_t j = 0; j < window.size(); ++j)
            ch.output[j] += y[j] * window[j] * scale;
        // Moves the history forward by one hop, so the next hop's samples land at size - hop
        // onward.
        std::copy(ch.input.begin() + hop, ch.input.end(), ch.input.begin());
    }
}

void Resonance::processFrame()
{
    if (tablesStale())
        buildTables();
    const FrameSettings settings = frameSettings();
    std::complex<float>* l = channels[0].fft->spectrum();
    std::complex<float>* r = channels[1].fft->spectrum();

    analyse();
    bandMax.fill(0.0); // every frame shows only what this frame removes

    // Mid = (l + r) / 2 and side = (l - r) / 2, and l = m + s, r = m - s undoes this exactly.
    // Because the transform is linear, doing this per bin equals doing it in time.
    if (params.ms == kMidSide)
    {
        for (int k = 0; k <= half; ++k)
        {
            const std::complex<float> m = 0.5f * (l[k] + r[k]), s = 0.5f * (l[k] - r[k]);
            l[k] = m;
            r[k] = s;
        }
        // Mid and side each keep their own reduction state, so each gets its own attack and
        // release history.
        reducePass(l, nullptr, reductionState[0], settings);
        reducePass(r, nullptr, reductionState[1], settings);
        for (int k = 0; k <= half; ++k)
        {
            const std::complex<float> m = l[k], s = r[k];
            l[k] = m + s;
            r[k] = m - s;
        }
    }
    else
    {
        // Linked mode uses only reductionState[0]; the second state stays as it is.
        reducePass(l, r, reductionState[0], settings);
    }

    synthesise();
    publish();
}

void Resonance::publish()
{
    double largest = 0.0;
    for (int b = 0; b < kBands; ++b)
    {
        const double v = bandMax[static_cast<std::size_t>(b)];
        reduction[static_cast<std::size_t>(b)].store(static_cast<float>(v), std::memory_order_relaxed);
        largest = std::max(largest, v);
    }
    // The meter shows the largest band cut as a negative dB value.
    meter.store(static_cast<float>(-largest), std::memory_order_relaxed);
}

} // namespace cv::dsp
