/*
 * Runs the three-band compressor. Each sample is split by two crossovers into low, mid and high.
 * Each band's louder-channel power goes through its detector and a soft-knee gain computer, and
 * the bands are summed again with makeup minus reduction applied. process reads the parameters
 * first, steps the crossovers every kControlBlock samples and gathers per-band period figures,
 * which endPeriod publishes and clears. bandLevels and reduceBandLevels divide the same work for
 * replays: the first records detector levels, the second runs the gain computer over them and adds
 * only to grSum.
 */
#include "dsp/Multiband.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>

namespace cv::dsp
{

namespace
{
constexpr double kDetectorSeconds[Multiband::kBands] = { 0.015, 0.005, 0.002 }; // low, mid, high
constexpr double kKneeDb = 6.0;
constexpr double kPeriodSeconds = 0.03;
constexpr double kAvgShare = 0.01; // grAvg moves 1 % toward each period's mean

// Index 0 gives lo, 1 gives mi, and any other index gives hi.
const MbBand& bandParams(const MbP& p, int b)
{
    return b == 0 ? p.lo : (b == 1 ? p.mi : p.hi);
}
} // namespace

void Multiband::prepare(double rate, int)
{
    sampleRate = rate;
    // At 48 kHz this is int(0.03 x 48000) = 1440 samples per meter period.
    periodLength = static_cast<int>(kPeriodSeconds * rate);
    f1.coeff = f2.coeff = controlRateCoeff(rate, kFreqSmoothSeconds);
    for (auto& band : bands)
        band.makeup.coeff = onePoleCoeff(rate, kGainSmoothSeconds);
    reset();
}

void Multiband::reset()
{
    splitL.clear();
    splitR.clear();
    for (int b = 0; b < kBands; ++b)
    {
        Band& band = bands[static_cast<std::size_t>(b)];
        band.detector.clear();
        band.periodMaxGr = band.periodMaxPower = band.periodSumGr = 0.0;
        band.makeup.target = bandParams(params, b).g;
        // Snapping puts the makeup straight at its target, so reset leaves no gain ramp behind.
        band.makeup.snap();
        // The -1 times differ from any real attack or release, so the next takeParameters remakes
        // the detector's coefficients.
        band.madeAtt = band.madeRel = -1.0;
        grAvg[static_cast<std::size_t>(b)].store(0.0f, std::memory_order_relaxed);
    }
    periodCount = 0;
    f1.setTarget(params.x1);
    f2.setTarget(params.x2);
    f1.snap();
    f2.snap();
    // Designed after the snaps so the filters match the snapped frequencies rather than stale
    // ones.
    designCrossovers();
}

void Multiband::takeParameters()
{
    for (int b = 0; b < kBands; ++b)
    {
        const MbBand& p = bandParams(params, b);
        Band& band = bands[static_cast<std::size_t>(b)];
        // The coefficients are remade only when a time moved by more than 1e-9 ms; otherwise the
        // existing ones stay.
        if (std::abs(p.att - band.madeAtt) > 1e-9 || std::abs(p.rel - band.madeRel) > 1e-9)
        {
            band.detector.k = followerCoeff(sampleRate, kDetectorSeconds[b]);
            band.detector.attack = onePoleCoeff(sampleRate, p.att / 1000.0);
            band.detector.release = onePoleCoeff(sampleRate, p.rel / 1000.0);
            band.madeAtt = p.att;
            band.madeRel = p.rel;
        }
        band.thr = p.thr;
        // A ratio of 4 gives 1 - 1/4 = 0.75 dB of reduction per dB over threshold. Ratios below 1
        // are clamped to 1, giving slope 0 and no reduction.
        band.slope = 1.0 - 1.0 / std::max(static_cast<double>(p.rat), 1.0);
        band.makeup.target = p.g;
    }
    // The lower crossover never comes closer than an octave below the upper one.
    f1.setTarget(std::min(static_cast<double>(params.x1), params.x2 / 2.0));
    f2.setTarget(params.x2);
}

void Multiband::designCrossovers()
{
    x1.design(f1.linear(), sampleRate);
    x2.design(f2.linear(), sampleRate);
}

// Both crossovers step together while either is still moving.
void Multiband::stepCrossovers()
{
    // Once both have reached their targets, the filters are not redesigned.
    if (! f1.moving() && ! f2.moving())
        return;
    f1.step();
    f2.step();
    designCrossovers();
}

inline void Multiband::splitSample(int i, float left, float right, double (&bandL)[kBands], double (&bandR)[kBands])
{
    // The count restarts with each call, so steps fall on indices 0, kControlBlock, ... of every
    // call. bandLevels therefore sees the same steps as process only for the same chunking.
    if (i % kControlBlock == 0)
        stepCrossovers();
    const ThreeBands l = splitL.process(x1, x2, left);
    const ThreeBands r = splitR.process(x1, x2, right);
    bandL[0] = l.low;
    bandL[1] = l.mid;
    bandL[2] = l.high;
    bandR[0] = r.low;
    bandR[1] = r.mid;
    bandR[2] = r.high;
}

inline double Multiband::bandReduction(Band& band, double level)
{
    // The overshoot past threshold goes through a 6 dB soft knee and is scaled by slope. The
    // detector's followReduction then turns that target into the reduction applied.
    return band.detector.followReduction(band.slope * softKnee(level - band.thr, kKneeDb));
}

void Multiband::process(float* left, float* right, int n)
{
    takeParameters();
    for (int i = 0; i < n; ++i)
    {
        double bandL[kBands], bandR[kBands];
        splitSample(i, left[i], right[i], bandL, bandR);

        double outL = 0.0, outR = 0.0;
        for (int b = 0; b < kBands; ++b)
        {
            Band& band = bands[static_cast<std::size_t>(b)];
            // Stereo link: the louder channel's power drives one gain for both channels.
            const double power = std::max(bandL[b] * bandL[b], bandR[b] * bandR[b]);
            const double gr = bandReduction(band, band.detector.followPower(power));
            // For example, makeup 3 dB and reduction 5 dB give -2 dB, a gain of about 0.794.
            const double gain = dbToGain(band.makeup.step() - gr);
            outL += bandL[b] * gain;
            outR += bandR[b] * gain;

            band.periodMaxGr = std::max(band.periodMaxGr, gr);
            band.periodMaxPower = std::max(band.periodMaxPower, power);
            band.periodSumGr += gr;
            grSum[static_cast<std::size_t>(b)] += gr;
        }
        left[i] = static_cast<float>(outL);
        right[i] = static_cast<float>(outR);
    }

    // A negative n counts as 0.
    grCount += std::max(n, 0);
    periodCount += std::max(n, 0);
    // A call longer than a period still ends just one.
    if (periodCount >= periodLength)
        endPeriod();
}

void Multiband::bandLevels(const float* left, const float* right, int n, const std::array<double*, kBands>& levels)
{
    takeParameters();
    for (int i = 0; i < n; ++i)
    {
        double bandL[kBands], bandR[kBands];
        splitSample(i, left[i], right[i], bandL, bandR);
        for (int b = 0; b < kBands; ++b)
        {
            const double power = std::max(bandL[b] * bandL[b], bandR[b] * bandR[b]);
            levels[static_cast<std::size_t>(b)][i] = bands[static_cast<std::size_t>(b)].detector.followPower(power);
        }
    }
}

void Multiband::reduceBandLevels(int b, const double* levels, int n)
{
    takeParameters();
    Band& band = bands[static_cast<std::size_t>(b)];
    double sum = grSum[static_cast<std::size_t>(b)];
    for (int i = 0; i < n; ++i)
        sum += bandReduction(band, levels[i]);
    grSum[static_cast<std::size_t>(b)] = sum;
}

void Multiband::endPeriod()
{
    double largest = 0.0;
    for (int b = 0; b < kBands; ++b)
    {
        Band& band = bands[static_cast<std::size_t>(b)];
        const auto i = static_cast<std::size_t>(b);
        grPeak[i].store(static_cast<float>(band.periodMaxGr), std::memory_order_relaxed);
        bandLevel[i].store(static_cast<float>(10.0 * std::log10(std::max(band.periodMaxPower, 1e-24))),
                           std::memory_order_relaxed);
        // The max with 1 guards against a zero count.
        const double mean = band.periodSumGr / std::max(periodCount, 1);
        const double avg = grAvg[i].load(std::memory_order_relaxed);
        // For example, an average of 2 dB and a period mean of 4 dB move the average to 2.02 dB.
        grAvg[i].store(static_cast<float>(avg + kAvgShare * (mean - avg)), std::memory_order_relaxed);
        largest = std::max(largest, band.periodMaxGr);
        band.periodMaxGr = band.periodMaxPower = band.periodSumGr = 0.0;
    }
    // The status shows the largest band reduction negated, so 6 dB of reduction reads -6.
    meter.store(static_cast<float>(-largest), std::memory_order_relaxed);
    periodCount = 0;
}

} // namespace cv::dsp
