#include "dsp/DynEq.h"

#include "dsp/Decibels.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace cv::dsp
{

namespace
{
enum BandType
{
    kBell = 0,
    kLowShelf = 1,
    kHighShelf = 2
};

enum Channels
{
    kStereo = 0,
    kMid = 1,
    kSide = 2
};

constexpr double kKneeDb = 6.0;           // soft knee around the threshold
constexpr double kGainPerDbOver = 0.75;   // dB of gain change per dB over the threshold
constexpr double kShelfDetectorQ = 0.7071;
constexpr double kIdleDb = 0.01;          // a switched-off band this close to 0 dB stops working

// Band-pass prototype (s / Q) / (s^2 + s / Q + 1): unit gain at its frequency.
AnalogPrototype bandPass(double q)
{
    return { 0.0, 1.0 / q, 0.0, 1.0, 1.0 / q, 1.0 };
}

// The mid (ms 1) or side (ms 2) signal of one sample.
double midOrSide(int ms, float l, float r)
{
    return ms == kMid ? 0.5 * (l + static_cast<double>(r)) : 0.5 * (l - static_cast<double>(r));
}

} // namespace

double dynEqDesignHz(double f, double sampleRate)
{
    return f < 10.0 ? 10.0 : std::min(f, 0.45 * sampleRate);
}

Biquad dynEqDetectorSection(int type, double designHz, double q, double sampleRate)
{
    switch (type)
    {
    case kLowShelf:
        return matchedLowPass(designHz, sampleRate, kShelfDetectorQ);
    case kHighShelf:
        return matchedHighPass(designHz, sampleRate, kShelfDetectorQ);
    default:
        return matchedSecondOrder(designHz, sampleRate, bandPass(q));
    }
}

double dynEqDetectorSeconds(double designHz)
{
    return std::clamp(2.5 / designHz, 0.001, 0.03);
}

Biquad DynEq::shapeSection(const DeBand& p, double sampleRate)
{
    const double fd = dynEqDesignHz(p.f, sampleRate);
    switch (p.type)
    {
    case kLowShelf:
        return matchedFirstOrderLowPass(fd, sampleRate);
    case kHighShelf:
        return matchedFirstOrderHighPass(fd, sampleRate);
    default:
        return dynEqDetectorSection(kBell, fd, p.q, sampleRate);
    }
}

void DynEq::Band::clear()
{
    for (int c = 0; c < 2; ++c)
    {
        audioState[c].clear();
        detectorState[c].clear();
    }
    follower.clear();
    gainDb = 0.0;
}

void DynEq::prepare(double rate, int)
{
    sampleRate = rate;
    reset();
}

void DynEq::reset()
{
    for (int b = 0; b < kBands; ++b)
    {
        Band& band = bands[static_cast<std::size_t>(b)];
        band.clear();
        band.active = false;
        band.designF = band.designQ = -1.0;
        band.designType = -1;
        bandGain[static_cast<std::size_t>(b)].store(0.0f, std::memory_order_relaxed);
    }
}

void DynEq::designIfChanged(Band& band, const DeBand& p)
{
    const double f = p.f, q = p.q;
    if (std::abs(f - band.designF) <= 1e-9 && std::abs(q - band.designQ) <= 1e-9 && p.type == band.designType)
        return;

    const double fd = dynEqDesignHz(f, sampleRate);
    band.detector = dynEqDetectorSection(p.type, fd, q, sampleRate);
    switch (p.type)
    {
    case kLowShelf:
        band.audio = matchedFirstOrderLowPass(fd, sampleRate);
        band.separate = true;
        break;
    case kHighShelf:
        band.audio = matchedFirstOrderHighPass(fd, sampleRate);
        band.separate = true;
        break;
    default:
        band.audio = band.detector; // a bell's band-pass is also what it listens to
        band.separate = false;
        break;
    }
    band.follower.k = followerCoeff(sampleRate, dynEqDetectorSeconds(fd));
    band.designF = f;
    band.designQ = q;
    band.designType = p.type;
}

// The filtered signals of one step. Steps are short so that the per-sample level and gain laws run in
// loops of their own, with little to keep around the library calls.
struct DynEq::Step
{
    static constexpr int kSize = 64;

    double y[2][kSize]; // per channel (Mid / Side use the first)
    double work[kSize]; // the squared detector value, then the factor of y to add
};

void DynEq::filterStep(Band& band, int ms, const float* left, const float* right, int n, Step& f)
{
    // Local copies of the sections and their states stay in registers through the loop; the band's own could
    // alias the step's buffers and would go back to memory after every sample, inside the recursions.
    const Biquad audio = band.audio, detector = band.detector;
    BiquadState audioState[2] = { band.audioState[0], band.audioState[1] };
    BiquadState detectorState[2] = { band.detectorState[0], band.detectorState[1] };
    if (ms == kStereo)
    {
        for (int i = 0; i < n; ++i)
        {
            const double l = left[i], r = right[i];
            const double yl = audio.process(l, audioState[0]);
            const double yr = audio.process(r, audioState[1]);
            double dl = yl, dr = yr;
            if (band.separate)
            {
                dl = detector.process(l, detectorState[0]);
                dr = detector.process(r, detectorState[1]);
            }
            f.y[0][i] = yl;
            f.y[1][i] = yr;
            f.work[i] = std::max(dl * dl, dr * dr);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const double x = midOrSide(ms, left[i], right[i]);
            const double y = audio.process(x, audioState[0]);
            const double d = band.separate ? detector.process(x, detectorState[0]) : y;
            f.y[0][i] = y;
            f.work[i] = d * d;
        }
    }
    for (int c = 0; c < 2; ++c)
    {
        band.audioState[c] = audioState[c];
        band.detectorState[c] = detectorState[c];
    }
}

void DynEq::applyStep(int ms, float* left, float* right, int n, const Step& f)
{
    if (ms == kStereo)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = static_cast<float>(left[i] + f.work[i] * f.y[0][i]);
            right[i] = static_cast<float>(right[i] + f.work[i] * f.y[1][i]);
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const double m = midOrSide(kMid, left[i], right[i]), s = midOrSide(kSide, left[i], right[i]);
        const double worked = (ms == kMid ? m : s) + f.work[i] * f.y[0][i];
        const double newM = ms == kMid ? worked : m, newS = ms == kMid ? s : worked;
        left[i] = static_cast<float>(newM + newS);
        right[i] = static_cast<float>(newM - newS);
    }
}

void DynEq::runBand(Band& band, const DeBand& p, float* left, float* right, int n)
{
    // The follower's reduction is the gain measured in the direction of the range (positive = toward rng),
    // so its attack runs while the band moves away from 0 toward the range and its release otherwise.
    const double direction = p.rng < 0.0f ? -1.0 : 1.0;
    const double limit = std::abs(static_cast<double>(p.rng));
    const double thr = p.thr;
    // A local copy stays in registers; the band's own could alias the step's buffers (see filterStep).
    Detector follower = band.follower;
    follower.attack = onePoleCoeff(sampleRate, p.att / 1000.0);
    follower.release = onePoleCoeff(sampleRate, p.rel / 1000.0);
    follower.gr = direction * band.gainDb;

    Step f;
    for (int start = 0; start < n; start += Step::kSize)
    {
        const int m = std::min(Step::kSize, n - start);
        filterStep(band, p.ms, left + start, right + start, m, f);
        // The recursions run sample by sample; the logarithms and exponentials between them go over the step.
        // P + (x - P) k as P (1 - k) + x k: one multiply and one add on the recursion's path instead of three steps.
        const double keep = 1.0 - follower.k;
        for (int i = 0; i < m; ++i)
        {
            follower.power = follower.power * keep + f.work[i] * follower.k;
            f.work[i] = detectorPower(follower.power);
        }
        logArray(f.work, f.work, m);
        for (int i = 0; i < m; ++i)
        {
            const double level = kTenOverLn10 * f.work[i];
            const double target = p.on ? std::min(kGainPerDbOver * softKnee(level - thr, kKneeDb), limit) : 0.0;
            f.work[i] = direction * follower.followReduction(target) * kLn10Over20;
        }
        expArray(f.work, f.work, m);
        for (int i = 0; i < m; ++i)
            f.work[i] -= 1.0;
        applyStep(p.ms, left + start, right + start, m, f);
    }

    band.follower = follower;
    band.gainDb = direction * follower.gr;
}

void DynEq::process(float* left, float* right, int n)
{
    for (int b = 0; b < kBands; ++b)
    {
        Band& band = bands[static_cast<std::size_t>(b)];
        const DeBand& p = params.band[b];
        auto& published = bandGain[static_cast<std::size_t>(b)];

        if (p.on && ! band.active)
        {
            band.clear();
            band.active = true;
        }
        if (! band.active)
        {
            published.store(0.0f, std::memory_order_relaxed);
            continue;
        }

        designIfChanged(band, p);
        runBand(band, p, left, right, n);

        // A switched-off band that has faded out through its release goes idle.
        if (! p.on && std::abs(band.gainDb) < kIdleDb)
            band.active = false;
        published.store(band.active ? static_cast<float>(band.gainDb) : 0.0f, std::memory_order_relaxed);
    }

    // The band gain of largest magnitude, signed; the lowest band wins a tie.
    float strongest = 0.0f;
    for (const auto& g : bandGain)
    {
        const float v = g.load(std::memory_order_relaxed);
        if (std::abs(v) > std::abs(strongest))
            strongest = v;
    }
    meter.store(strongest, std::memory_order_relaxed);
}

} // namespace cv::dsp
