#include "dsp/Transient.h"

#include "dsp/Decibels.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Both bands side by side: lane 0 the low band, lane 1 the high band.
using Pair = double __attribute__((vector_size(16)));

Pair both(double low, double high)
{
    return Pair { low, high };
}

// One-pole follower y = c y + (1 - c) v with the rising coefficient while v is above y.
void followEnvelope(Pair& y, Pair v, Pair rising, Pair falling)
{
    const Pair c = v > y ? rising : falling;
    y = c * y + (1.0 - c) * v;
}

// a / b with both floored at 1e-12 when a stands above b, else 1: its logarithm times 20 / ln 10 is
// max(20 log10 a - 20 log10 b, 0), how far a stands above b in dB.
Pair ratioAbove(Pair a, Pair b)
{
    const Pair floor = both(1e-12, 1e-12);
    a = a < floor ? floor : a;
    b = b < floor ? floor : b;
    return a > b ? a / b : both(1.0, 1.0);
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
    followBands(b, m);

    // The ring cells take the gains in dB before they become linear.
    for (int i = 0; i < m; ++i)
    {
        low.cellGain = largerMagnitude(low.cellGain, b.gain[i][0]);
        high.cellGain = largerMagnitude(high.cellGain, b.gain[i][1]);
        if (cell.tick())
        {
            ringLow.push(static_cast<float>(low.cellGain));
            ringHigh.push(static_cast<float>(high.cellGain));
            low.cellGain = high.cellGain = 0.0;
        }
        b.gain[i][0] *= kLn10Over20;
        b.gain[i][1] *= kLn10Over20;
    }
    expArray(b.gain[0], b.gain[0], 2 * m);
    for (int i = 0; i < m; ++i)
    {
        const double gainLow = b.gain[i][0], gainHigh = b.gain[i][1];
        left[i] = static_cast<float>(gainLow * low.delayL.step(b.low[0][i]) + gainHigh * high.delayL.step(b.high[0][i]));
        right[i] = static_cast<float>(gainLow * low.delayR.step(b.low[1][i]) + gainHigh * high.delayR.step(b.high[1][i]));
    }
}

void Transient::followBands(Block& b, int m)
{
    // The recursions run sample by sample with both bands in one register (no branches); the square roots,
    // logarithms and exponentials between them go over the whole block.
    const Pair k = both(low.detectorK, high.detectorK);
    Pair power = both(low.power, high.power);
    for (int i = 0; i < m; ++i)
    {
        const Pair l = both(b.low[0][i], b.high[0][i]), r = both(b.low[1][i], b.high[1][i]);
        const Pair l2 = l * l, r2 = r * r;
        power += ((l2 < r2 ? r2 : l2) - power) * k; // std::max(l2, r2)
        const Pair level = 2.0 * power;
        std::memcpy(b.level[i], &level, sizeof level);
    }
    sqrtArray(b.level[0], b.level[0], 2 * m);

    const Pair fastC = both(times.fast, times.fast), slowC = both(times.slowRise, times.slowRise),
               decayC = both(times.decay, times.decay), sustainC = both(times.sustainFall, times.sustainFall);
    Pair fast = both(low.fast, high.fast), slow = both(low.slow, high.slow), sustain = both(low.sustain, high.sustain);
    for (int i = 0; i < m; ++i)
    {
        Pair v;
        std::memcpy(&v, b.level[i], sizeof v);
        v += 1e-9;
        std::memcpy(b.level[i], &v, sizeof v);
        followEnvelope(fast, v, fastC, decayC);
        followEnvelope(slow, v, slowC, decayC);
        followEnvelope(sustain, v, fastC, sustainC);
        const Pair onset = ratioAbove(fast, slow), decay = ratioAbove(sustain, fast);
        std::memcpy(b.onset[i], &onset, sizeof onset);
        std::memcpy(b.decay[i], &decay, sizeof decay);
    }

    // A term whose amounts are 0 in both bands is skipped: it saves the logarithms and changes nothing (a band
    // with amount 0 adds 0 x its term).
    const Pair attack = both(params.la, params.ha) / 100.0, hold = both(params.ls, params.hs) / 100.0;
    if (params.la != 0.0f || params.ha != 0.0f)
        logArray(b.onset[0], b.onset[0], 2 * m);
    if (params.ls != 0.0f || params.hs != 0.0f)
        logArray(b.decay[0], b.decay[0], 2 * m);
    const Pair onsetScale = kOnsetScale * attack, decayScale = kDecayScale * hold;
    const Pair lowest = both(kMaxCutDb, kMaxCutDb), highest = both(kMaxBoostDb, kMaxBoostDb);
    const Pair silent = both(kSilent, kSilent), gainC = both(times.gain, times.gain), zero = both(0.0, 0.0);
    const bool onsets = params.la != 0.0f || params.ha != 0.0f, decays = params.ls != 0.0f || params.hs != 0.0f;
    Pair gain = both(low.gainDb, high.gainDb);
    for (int i = 0; i < m; ++i)
    {
        Pair v, onset, decay;
        std::memcpy(&v, b.level[i], sizeof v);
        std::memcpy(&onset, b.onset[i], sizeof onset);
        std::memcpy(&decay, b.decay[i], sizeof decay);
        Pair target = zero;
        if (onsets)
            target += onsetScale * (kDbPerNeper * onset);
        if (decays)
            target += decayScale * (kDbPerNeper * decay);
        target = target < lowest ? lowest : target;
        target = target > highest ? highest : target;
        target = v > silent ? target : zero;
        gain += (target - gain) * gainC;
        std::memcpy(b.gain[i], &gain, sizeof gain);
    }

    low.power = power[0];
    high.power = power[1];
    low.fast = fast[0];
    high.fast = fast[1];
    low.slow = slow[0];
    high.slow = slow[1];
    low.sustain = sustain[0];
    high.sustain = sustain[1];
    low.gainDb = gain[0];
    high.gainDb = gain[1];
}

} // namespace cv::dsp
