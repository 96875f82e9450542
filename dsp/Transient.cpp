#include "dsp/Transient.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>

namespace cv::dsp
{

namespace
{
constexpr double kLookAheadSeconds = 0.0015;
constexpr double kSilent = 1e-5;    // band level below which the gain target is 0 dB
constexpr double kMaxBoostDb = 12.0;
constexpr double kMaxCutDb = -18.0;
constexpr double kOnsetScale = 0.8; // dB of gain per dB the fast envelope runs ahead of the slow one
constexpr double kDecayScale = 0.6; // dB of gain per dB the sustain envelope hangs over the fast one
constexpr double kDbPerNeper = 8.6858896380650365530; // 20 / ln(10)

// One-pole follower y = c y + (1 - c) v with the rising coefficient while v is above y.
double followEnvelope(double& y, double v, double rising, double falling)
{
    const double c = v > y ? rising : falling;
    return y = c * y + (1.0 - c) * v;
}

// max(20 log10 a - 20 log10 b, 0) with both floored at 1e-12: how far a stands above b in dB.
double dbAbove(double a, double b)
{
    a = std::max(a, 1e-12);
    b = std::max(b, 1e-12);
    return a > b ? kDbPerNeper * std::log(a / b) : 0.0; // the natural log is the cheaper one
}

// The signed value of larger magnitude, the second on a tie.
double largerMagnitude(double a, double b)
{
    return std::abs(a) > std::abs(b) ? a : b;
}
} // namespace

void Transient::Band::clear()
{
    power = fast = slow = sustain = gainDb = cellGain = 0.0;
    delayL.clear();
    delayR.clear();
}

double Transient::Band::follow(double l, double r, double attack, double sustainAmount, const Times& t)
{
    power += (std::max(l * l, r * r) - power) * detectorK;
    const double v = std::sqrt(2.0 * power) + 1e-9;
    followEnvelope(fast, v, t.fast, t.decay);
    followEnvelope(slow, v, t.slowRise, t.decay);
    followEnvelope(sustain, v, t.fast, t.sustainFall);

    double target = 0.0;
    if (v > kSilent)
    {
        // Skipping a term whose amount is 0 saves its logarithm and changes nothing.
        if (attack != 0.0)
            target += kOnsetScale * (attack / 100.0) * dbAbove(fast, slow);
        if (sustainAmount != 0.0)
            target += kDecayScale * (sustainAmount / 100.0) * dbAbove(sustain, fast);
        target = std::clamp(target, kMaxCutDb, kMaxBoostDb);
    }
    return gainDb += (target - gainDb) * t.gain;
}

void Transient::prepare(double rate, int)
{
    sampleRate = rate;
    lookAhead = static_cast<int>(std::lround(kLookAheadSeconds * rate));
    for (Band* band : { &low, &high })
    {
        band->delayL.prepare(lookAhead);
        band->delayR.prepare(lookAhead);
    }
    low.detectorK = followerCoeff(rate, 0.01);
    high.detectorK = followerCoeff(rate, 0.002);
    times.fast = onePoleCoeff(rate, 0.0005);
    times.slowRise = onePoleCoeff(rate, 0.015);
    times.decay = onePoleCoeff(rate, 0.04);
    times.sustainFall = onePoleCoeff(rate, 0.25);
    times.gain = followerCoeff(rate, 0.0007);
    split.coeff = controlRateCoeff(rate, kFreqSmoothSeconds);
    cell.length = MeterRing::cellSamples(rate);
    reset();
}

void Transient::reset()
{
    splitL.clear();
    splitR.clear();
    low.clear();
    high.clear();
    cell.count = 0;
    ringLow.clear();
    ringHigh.clear();
    split.setTarget(params.x);
    split.snap();
    crossover.design(split.linear(), sampleRate);
}

void Transient::process(float* left, float* right, int n)
{
    split.setTarget(params.x);
    for (int i = 0; i < n; ++i)
    {
        if (i % kControlBlock == 0 && split.stepIfMoving())
            crossover.design(split.linear(), sampleRate);

        const TwoBands l = splitL.process(crossover, left[i]);
        const TwoBands r = splitR.process(crossover, right[i]);
        const double gainLow = dbToGain(low.follow(l.low, r.low, params.la, params.ls, times));
        const double gainHigh = dbToGain(high.follow(l.high, r.high, params.ha, params.hs, times));
        left[i] = static_cast<float>(gainLow * low.delayL.step(l.low) + gainHigh * high.delayL.step(l.high));
        right[i] = static_cast<float>(gainLow * low.delayR.step(r.low) + gainHigh * high.delayR.step(r.high));

        low.cellGain = largerMagnitude(low.cellGain, low.gainDb);
        high.cellGain = largerMagnitude(high.cellGain, high.gainDb);
        if (cell.tick())
        {
            ringLow.push(static_cast<float>(low.cellGain));
            ringHigh.push(static_cast<float>(high.cellGain));
            low.cellGain = high.cellGain = 0.0;
        }
    }
    meter.store(static_cast<float>(largerMagnitude(low.gainDb, high.gainDb)), std::memory_order_relaxed);
}

} // namespace cv::dsp
