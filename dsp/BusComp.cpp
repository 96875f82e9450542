/*
 * Stereo-linked feed-forward compression of each block. Every call first refreshes its
 * coefficients from params and bpm: the detector and slow-stage coefficients are rebuilt only when
 * the mode, attack or release moved, and the side-chain filter only when its frequency moved. Each
 * sample then takes the louder filtered channel's power, follows it, and turns it into a reduction
 * through the knee, the followers and the range. Makeup and mix are applied next, and the
 * reduction feeds grSum, grCount and the 10 ms meter cell. detectorLevels and reduceLevels run the
 * same path split in two.
 */
#include "dsp/BusComp.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>

namespace cv::dsp
{

namespace
{
constexpr double kDetectorSeconds = 0.002;
constexpr double kAutoReleaseMs = 90.0;  // Auto's fast release
constexpr double kSlowRiseSeconds = 0.45; // Auto's slow stage charging
constexpr double kSlowFallSeconds = 1.4;  // and recovering
constexpr double kMinReleaseMs = 5.0;
constexpr double kSideChainQ = 0.7071;
constexpr double kChanged = 1e-9;
} // namespace

double BusComp::noteTempo(double bpm)
{
    // fmin/fmax also turn a tempo that is not a number into 250 bpm.
    return std::fmax(40.0, std::fmin(bpm, 250.0));
}

double BusComp::noteReleaseMs(int mode, double bpm)
{
    // Mode 5 at 120 bpm gives 1.0 × 60000 / 120 = 500 ms, and mode 6 at 40 bpm gives 2 × 60000 /
    // 40 = 3000 ms, right at the upper limit.
    const double ms = kReleaseNotes[std::clamp(mode, 2, 6)] * 60000.0 / noteTempo(bpm);
    return std::clamp(ms, 20.0, 3000.0);
}

void BusComp::prepare(double rate, int /*maxBlock*/)
{
    sampleRate = rate;
    makeup.coeff = mix.coeff = onePoleCoeff(rate, kGainSmoothSeconds);
    cell.length = MeterRing::cellSamples(rate);
    reset();
}

void BusComp::reset()
{
    detector.clear();
    slow.clear();
    sideChainState[0].clear();
    sideChainState[1].clear();
    grSum = 0.0;
    grCount = 0;
    ring.clear();
    cell.count = 0;
    cellReduction = cellPower = 0.0;
    makeup.target = params.mk;
    makeup.snap();
    mix.target = params.mix / 100.0;
    mix.snap();
    // usedMode -1 never equals a mode clamped to 0..6, and sideChainDesigned -1 never equals an on
    // frequency above 20.5 Hz, so the first call after reset always rebuilds both.
    usedAttack = usedRelease = -1.0;
    usedMode = -1;
    sideChainDesigned = -1.0;
}

void BusComp::updateCoefficients()
{
    const int mode = std::clamp(params.relmode, 0, 6);
    // Time uses the rel parameter, Auto a fixed 90 ms fast stage, and modes 2..6 a note length at
    // the host tempo.
    const double releaseMs = mode == kTime ? params.rel : mode == kAuto ? kAutoReleaseMs : noteReleaseMs(mode, bpm);
    if (mode != usedMode || std::abs(params.att - usedAttack) > kChanged || std::abs(releaseMs - usedRelease) > kChanged)
    {
        detector.k = followerCoeff(sampleRate, kDetectorSeconds);
        detector.attack = onePoleCoeff(sampleRate, params.att / 1000.0);
        detector.release = onePoleCoeff(sampleRate, std::max(releaseMs, kMinReleaseMs) / 1000.0);
        slow.attack = onePoleCoeff(sampleRate, kSlowRiseSeconds);
        slow.release = onePoleCoeff(sampleRate, kSlowFallSeconds);
        usedMode = mode;
        usedAttack = params.att;
        usedRelease = releaseMs;
    }
    threshold = params.thr;
    // A ratio of 4 gives slope 0.75, so 8 dB over the threshold asks for 6 dB of reduction; ratios
    // below 1 count as 1, which means no reduction.
    slope = 1.0 - 1.0 / std::max(static_cast<double>(params.rat), 1.0);
    knee = kKnees[std::clamp(params.knee, 0, 2)];
    makeup.target = params.mk;
    mix.target = params.mix / 100.0;
}

void BusComp::updateSideChain()
{
    sideChainOn = params.sc > kSideChainOffHz;
    if (sideChainOn && std::abs(params.sc - sideChainDesigned) > kChanged)
    {
        sideChain = matchedHighPass(params.sc, sampleRate, kSideChainQ);
        sideChainDesigned = params.sc;
    }
}

// The larger squared side-chain sample of the two channels.
inline double BusComp::sideChainPower(double l, double r)
{
    const double dl = sideChainOn ? sideChain.process(l, sideChainState[0]) : l;
    const double dr = sideChainOn ? sideChain.process(r, sideChainState[1]) : r;
    return std::max(dl * dl, dr * dr);
}

// The reduction in force for a detector level, dB: the knee, the attack and release and Auto's slow stage,
// limited to the range.
inline double BusComp::reductionAt(double level, bool autoRelease, double range)
{
    double inForce = detector.followReduction(slope * softKnee(level - threshold, knee));
    if (autoRelease)
        inForce = std::max(inForce, slow.followReduction(inForce));
    return std::min(inForce, range);
}

void BusComp::process(float* left, float* right, int n)
{
    updateCoefficients();
    updateSideChain();
    // This reads usedMode after updateCoefficients, so it is the clamped mode of this call.
    const bool autoRelease = usedMode == kAuto;
    const double range = params.rng;

    // detected starts from the last published value, so an empty call stores the same level back
    // and leaves meter at -0.
    double reduction = 0.0, detected = detectorDb.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        const double p = sideChainPower(l, r);
        detected = detector.followPower(p);
        reduction = reductionAt(detected, autoRelease, range);

        const double m = mix.step();
        // With mix 0.5, makeup 0 and 6 dB of reduction: 0.5 × 0.501 + 0.5 ≈ 0.75, a blend of wet
        // and dry gain.
        const double gain = m * dbToGain(makeup.step() - reduction) + (1.0 - m);
        left[i] = static_cast<float>(l * gain);
        right[i] = static_cast<float>(r * gain);

        grSum += reduction;
        ++grCount;
        endCellSample(reduction, p);
    }
    meter.store(static_cast<float>(-reduction));
    detectorDb.store(static_cast<float>(detected), std::memory_order_relaxed);
}

void BusComp::detectorLevels(const float* left, const float* right, int n, double* levels)
{
    updateCoefficients();
    updateSideChain();
    for (int i = 0; i < n; ++i)
        levels[i] = detector.followPower(sideChainPower(left[i], right[i]));
}

void BusComp::reduceLevels(const double* levels, int n)
{
    updateCoefficients();
    const bool autoRelease = usedMode == kAuto;
    const double range = params.rng;
    for (int i = 0; i < n; ++i)
        grSum += reductionAt(levels[i], autoRelease, range);
    // A negative n runs no loop iterations and adds nothing here either.
    grCount += std::max(n, 0);
}

void BusComp::endCellSample(double reduction, double detectorPower)
{
    cellReduction = std::max(cellReduction, reduction);
    cellPower = std::max(cellPower, detectorPower);
    // Until the cell completes, only the running maxima grow; when it completes, they are
    // published and start again from zero.
    if (! cell.tick())
        return;
    ring.push(static_cast<float>(cellReduction));
    // The 1e-24 floor turns a silent cell into -240 dB instead of taking the logarithm of zero.
    level.store(static_cast<float>(10.0 * std::log10(std::max(cellPower, 1e-24))));
    cellReduction = cellPower = 0.0;
}

} // namespace cv::dsp
