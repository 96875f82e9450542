#include "dsp/Transient.h"

#include "dsp/Decibels.h"
#include "dsp/VectorMath.h"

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

// a / b with both floored at 1e-12 when a stands above b, else 1: its logarithm times 20 / ln 10 is
// max(20 log10 a - 20 log10 b, 0), how far a stands above b in dB.
double ratioAbove(double a, double b)
{
    a = std::max(a, 1e-12);
    b = std::max(b, 1e-12);
    return a > b ? a / b : 1.0;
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

void Transient::Band::follow(const double* l, const double* r, int m, double attack, double sustainAmount,
                             const Times& t, Block& b, double* gain)
{
    // The recursions run sample by sample; the square roots and logarithms between them go over the whole block.
    for (int i = 0; i < m; ++i)
    {
        power += (std::max(l[i] * l[i], r[i] * r[i]) - power) * detectorK;
        b.level[i] = 2.0 * power;
    }
    sqrtArray(b.level, b.level, m);
    for (int i = 0; i < m; ++i)
    {
        const double v = b.level[i] += 1e-9;
        followEnvelope(fast, v, t.fast, t.decay);
        followEnvelope(slow, v, t.slowRise, t.decay);
        followEnvelope(sustain, v, t.fast, t.sustainFall);
        b.onset[i] = ratioAbove(fast, slow);
        b.decay[i] = ratioAbove(sustain, fast);
    }
    // A term whose amount is 0 is skipped: it saves the logarithms and changes nothing.
    if (attack != 0.0)
        logArray(b.onset, b.onset, m);
    if (sustainAmount != 0.0)
        logArray(b.decay, b.decay, m);
    for (int i = 0; i < m; ++i)
    {
        double target = 0.0;
        if (b.level[i] > kSilent)
        {
            if (attack != 0.0)
                target += kOnsetScale * (attack / 100.0) * (kDbPerNeper * b.onset[i]);
            if (sustainAmount != 0.0)
                target += kDecayScale * (sustainAmount / 100.0) * (kDbPerNeper * b.decay[i]);
            target = std::clamp(target, kMaxCutDb, kMaxBoostDb);
        }
        gain[i] = gainDb += (target - gainDb) * t.gain;
    }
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
    for (int start = 0; start < n; start += kControlBlock)
    {
        if (split.stepIfMoving())
            crossover.design(split.linear(), sampleRate);
        processBlock(left + start, right + start, std::min(kControlBlock, n - start));
    }
    meter.store(static_cast<float>(largerMagnitude(low.gainDb, high.gainDb)), std::memory_order_relaxed);
}

void Transient::processBlock(float* left, float* right, int m)
{
    Block b;
    for (int i = 0; i < m; ++i)
    {
        const TwoBands l = splitL.process(crossover, left[i]);
        const TwoBands r = splitR.process(crossover, right[i]);
        b.low[0][i] = l.low;
        b.low[1][i] = r.low;
        b.high[0][i] = l.high;
        b.high[1][i] = r.high;
    }
    low.follow(b.low[0], b.low[1], m, params.la, params.ls, times, b, b.gain[0]);
    high.follow(b.high[0], b.high[1], m, params.ha, params.hs, times, b, b.gain[1]);

    // The ring cells take the gains in dB before they become linear.
    for (int i = 0; i < m; ++i)
    {
        low.cellGain = largerMagnitude(low.cellGain, b.gain[0][i]);
        high.cellGain = largerMagnitude(high.cellGain, b.gain[1][i]);
        if (cell.tick())
        {
            ringLow.push(static_cast<float>(low.cellGain));
            ringHigh.push(static_cast<float>(high.cellGain));
            low.cellGain = high.cellGain = 0.0;
        }
        b.gain[0][i] *= kLn10Over20;
        b.gain[1][i] *= kLn10Over20;
    }
    expArray(b.gain[0], b.gain[0], m);
    expArray(b.gain[1], b.gain[1], m);
    for (int i = 0; i < m; ++i)
    {
        const double gainLow = b.gain[0][i], gainHigh = b.gain[1][i];
        left[i] = static_cast<float>(gainLow * low.delayL.step(b.low[0][i]) + gainHigh * high.delayL.step(b.high[0][i]));
        right[i] = static_cast<float>(gainLow * low.delayR.step(b.low[1][i]) + gainHigh * high.delayR.step(b.high[1][i]));
    }
}

} // namespace cv::dsp
