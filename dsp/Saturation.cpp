/*
 * Saturates the band above a crossover while the band below passes delayed. process redesigns the
 * emphasis filters when type or tone change and updates the smoother targets. It then works in
 * chunks of stage.block samples. For each chunk, processBlock steps the crossover frequency once
 * and the trim each sample. It writes each channel's delayed clean band back into the audio and
 * puts the pre-emphasised hot band in Channel::hot. It oversamples the hot band, drives, shapes
 * and mixes it at the higher rate, and downsamples it back into hot. Finally it undoes the
 * emphasis, trims it and adds it to the clean band. prepare must run before process.
 */
#include "dsp/Saturation.h"

#include "dsp/Decibels.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace cv::dsp
{

namespace
{
enum Type
{
    Tape = 0,
    Tube = 1,
    Transformer = 2
};

constexpr double kTiltHz = 800.0;
constexpr double kTiltDb = 6.0; // the whole tilt at full tone
constexpr double kTapeShelfHz = 3000.0;
constexpr double kTapeShelfGain = 1.7782794100389228; // +5 dB
constexpr double kTransformerShelfHz = 120.0;
constexpr double kTransformerShelfGain = 1.5848931924611134; // +4 dB
constexpr double kDcBlockHz = 7.0;
constexpr double kTapeBumpHz = 55.0, kTapeBumpDb = 0.8, kTapeBumpQ = 0.9;
constexpr double kTapeBias = 0.12;
constexpr double kTubeEven = 0.18;
constexpr double kLowestSplitHz = 20.0;
constexpr double kDriveSmoothSeconds = 0.03;

// Bilinear prewarp of a first-order section: tan(pi min(0.45 sampleRate, f) / sampleRate).
double prewarp(double f, double sampleRate)
{
    // The 0.45 x rate cap keeps the tangent finite near Nyquist. Example: 800 Hz at 48 kHz gives
    // tan(0.0524) ≈ 0.0524.
    return std::tan(kPi * std::min(0.45 * sampleRate, f) / sampleRate);
}

// First-order bilinear section with gain 1 / e at DC and e at Nyquist.
Biquad tiltSection(double e, double t)
{
    // At z = 1 the gain is (2t / e) / (2t) = 1 / e, and at z = -1 it is 2e / 2 = e, so the tilt
    // pivots around the transition near t.
    return { (t / e + e) / (t + 1.0), (t / e - e) / (t + 1.0), 0.0, (t - 1.0) / (t + 1.0), 0.0 };
}

// First-order bilinear high shelf: unity at DC, gain at Nyquist.
Biquad highShelfSection(double gain, double t)
{
    return { (t + gain) / (t + 1.0), (t - gain) / (t + 1.0), 0.0, (t - 1.0) / (t + 1.0), 0.0 };
}

// First-order bilinear low shelf: gain at DC, unity at Nyquist.
Biquad lowShelfSection(double gain, double t)
{
    return { (gain * t + 1.0) / (t + 1.0), (gain * t - 1.0) / (t + 1.0), 0.0, (t - 1.0) / (t + 1.0), 0.0 };
}

// The colour the type drives harder: tape's +5 dB above 3 kHz, the transformer's +4 dB below 120 Hz, none for tube.
Biquad characterSection(int type, double sampleRate)
{
    if (type == Tape)
        return highShelfSection(kTapeShelfGain, prewarp(kTapeShelfHz, sampleRate));
    if (type == Transformer)
        return lowShelfSection(kTransformerShelfGain, prewarp(kTransformerShelfHz, sampleRate));
    return {};
}

// tanh of the tape's bias, what its shaper subtracts so that shape(0) = 0.
double tapeBiasTanh()
{
    // Computed once, on the first call, and reused by both shape and shapeArray.
    static const double t = std::tanh(kTapeBias);
    return t;
}

} // namespace

double Saturation::shape(int type, double u)
{
    const double biasTanh = tapeBiasTanh();
    switch (type)
    {
    case Tape:
        // Subtracting tanh(bias) gives 0 at u = 0. Dividing by 1 - tanh²(bias), the slope of tanh
        // at the bias, makes the slope there 1. The bias leaves the curve asymmetric.
        return (std::tanh(u + kTapeBias) - biasTanh) / (1.0 - biasTanh * biasTanh);
    case Tube:
    {
        const double s = std::tanh(u);
        // At u = 0 the square term has both value and slope 0, so it keeps the tanh's unit slope.
        return s + kTubeEven * s * s; // the square adds even harmonics
    }
    default:
        // Tends to ±1 for large |u|; at u = 1 it gives 1 / cbrt(2) ≈ 0.794.
        return u / std::cbrt(1.0 + std::abs(u) * std::abs(u) * std::abs(u));
    }
}

void Saturation::shapeArray(int type, double* u, int n)
{
    switch (type)
    {
    case Tape:
    {
        const double biasTanh = tapeBiasTanh();
        for (int i = 0; i < n; ++i)
            u[i] += kTapeBias;
        tanhArray(u, u, n);
        for (int i = 0; i < n; ++i)
            u[i] = (u[i] - biasTanh) / (1.0 - biasTanh * biasTanh);
        return;
    }
    case Tube:
        tanhArray(u, u, n);
        for (int i = 0; i < n; ++i)
            u[i] += kTubeEven * u[i] * u[i];
        return;
    default:
        break;
    }
    // The transformer's u / cbrt(1 + |u|^3), a block of values at a time.
    constexpr int kChunk = 64;
    // A fixed 64-value stack buffer, so a block of any length is shaped without allocating.
    double root[kChunk];
    for (int start = 0; start < n; start += kChunk)
    {
        const int m = std::min(kChunk, n - start);
        double* x = u + start;
        for (int i = 0; i < m; ++i)
            root[i] = 1.0 + std::abs(x[i]) * std::abs(x[i]) * std::abs(x[i]);
        cbrtArray(root, root, m);
        for (int i = 0; i < m; ++i)
            x[i] /= root[i];
    }
}

void Saturation::Channel::clear()
{
    split.clear();
    for (BiquadState* s : { &tilt, &character, &dcBlock, &invCharacter, &invTilt, &tapeBump })
        s->clear();
    clean.clear();
}

double Saturation::Channel::splitSample(const Svf& crossover, const Emphasis& e, double x, int i)
{
    // Only the high band is emphasised, tilt first and then character; the low band goes into the
    // clean delay line.
    const TwoBands b = split.process(crossover, x);
    hot[static_cast<std::size_t>(i)] = static_cast<float>(e.character.process(e.tilt.process(b.high, tilt), character));
    return clean.step(b.low);
}

double Saturation::Channel::unshapeSample(const Emphasis& e, int i)
{
    // The DC block comes first, removing the offset that the asymmetric tape curve and the tube's
    // square term put on the shaped signal.
    double y = e.dcBlock.process(hot[static_cast<std::size_t>(i)], dcBlock);
    y = e.invCharacter.process(y, invCharacter);
    y = e.invTilt.process(y, invTilt);
    return e.tapeBump.process(y, tapeBump);
}

void Saturation::prepare(double rate, int maxBlock)
{
    sampleRate = rate;
    stage.prepare(rate, maxBlock);
    const int factor = stage.factor, block = stage.block;
    // The trim gains are per base-rate sample of a block; the drive, mix and driven buffers are
    // per oversampled sample, so block x factor long.
    trimGains.assign(static_cast<std::size_t>(block), 1.0);
    const auto oversampled = static_cast<std::size_t>(block * factor);
    for (std::vector<double>* v : { &halfDrives, &mixes, &driven[0], &driven[1] })
        v->assign(oversampled, 0.0);
    for (Channel& c : channels)
    {
        c.hot.assign(static_cast<std::size_t>(block), 0.0f);
        // The clean band is delayed by the oversampler's latency so it lines up with the returning
        // hot band.
        c.clean.prepare(stage.latency);
    }
    // drive and mix step once per oversampled sample and trim once per base sample. split steps
    // once per working block, so its coefficient uses the block rate.
    drive.coeff = onePoleCoeff(rate * factor, kDriveSmoothSeconds);
    mix.coeff = onePoleCoeff(rate * factor, kGainSmoothSeconds);
    trim.coeff = onePoleCoeff(rate, kGainSmoothSeconds);
    split.coeff = onePoleCoeff(rate / block, kFreqSmoothSeconds);
    reset();
}

void Saturation::reset()
{
    stage.reset();
    for (Channel& c : channels)
        c.clear();
    drive.target = dbToGain(params.drive);
    mix.target = params.mix / 100.0;
    trim.target = dbToGain(params.trim);
    for (Smoother* s : { &drive, &mix, &trim })
        s->snap();
    // The split never goes below 20 Hz.
    split.setTarget(std::max(static_cast<double>(params.x), kLowestSplitHz));
    split.snap();
    crossover.design(split.linear(), sampleRate);
    // Forces designEmphasis on the next process call, whatever the type and tone are.
    designed = false;
}

void Saturation::designEmphasis()
{
    // e is the square root of the full tilt, so at full tone (6 dB) e ≈ 1.41: -3 dB at DC and +3
    // dB at Nyquist.
    const double e = std::sqrt(dbToGain(params.tone / 100.0 * kTiltDb));
    emphasis.tilt = tiltSection(e, prewarp(kTiltHz, sampleRate));
    emphasis.character = characterSection(params.type, sampleRate);
    emphasis.invCharacter = emphasis.character.inverted();
    emphasis.invTilt = emphasis.tilt.inverted();
    // The transformer gets no DC block, and only tape gets the bump; the other types take
    // default-constructed sections.
    emphasis.dcBlock = params.type == Transformer ? Biquad {} : matchedFirstOrderHighPass(kDcBlockHz, sampleRate);
    emphasis.tapeBump = params.type == Tape ? matchedBell(kTapeBumpHz, sampleRate, kTapeBumpDb, kTapeBumpQ) : Biquad {};
    designed = true;
    designedType = params.type;
    designedTone = params.tone;
}

void Saturation::process(float* left, float* right, int n)
{
    // Redesigns only on the first call, a type change or a tone change beyond 1e-9, so the
    // emphasis filter states carry on unchanged otherwise.
    if (! designed || params.type != designedType || std::abs(params.tone - designedTone) > 1e-9)
        designEmphasis();
    drive.target = dbToGain(params.drive);
    mix.target = params.mix / 100.0;
    trim.target = dbToGain(params.trim);
    split.setTarget(std::max(static_cast<double>(params.x), kLowestSplitHz));

    double peak = 0.0;
    // Example with a block of 256 and n = 1000: chunks of 256, 256, 256 and 232, all sharing one
    // running peak.
    for (int start = 0; start < n; start += stage.block)
        processBlock(left + start, right + start, std::min(stage.block, n - start), peak);

    // The 1e-12 floor makes silence read -240 dB.
    level.store(static_cast<float>(20.0 * std::log10(std::max(peak, 1e-12))), std::memory_order_relaxed);
    meter.store(params.drive, std::memory_order_relaxed);
}

void Saturation::processBlock(float* left, float* right, int n, double& peak)
{
    // The crossover is redesigned at most once per working block, and only while the split
    // frequency is still moving.
    if (split.stepIfMoving())
        crossover.design(split.linear(), sampleRate);
    for (int i = 0; i < n; ++i)
        trimGains[static_cast<std::size_t>(i)] = trim.step();

    // The clean band goes straight back into the audio, delayed; the hot band waits in its block buffer.
    float* audio[2] = { left, right };
    // Both channels are split before upsampling, because up takes the two hot buffers together.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            audio[c][i] = static_cast<float>(channels[c].splitSample(crossover, emphasis, audio[c][i], i));

    // up, shapeOversampled and down must run in this order: down reads the block that
    // shapeOversampled changed in place and writes it back over hot.
    const OversampledBlock up = stage.up(channels[0].hot.data(), channels[1].hot.data(), n);
    shapeOversampled(up.left, up.right, up.n, peak);
    stage.down(channels[0].hot.data(), channels[1].hot.data(), n);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            // The trim applies to the hot band only; the clean band is added unscaled.
            const double hot = channels[c].unshapeSample(emphasis, i) * trimGains[static_cast<std::size_t>(i)];
            audio[c][i] = static_cast<float>(audio[c][i] + hot);
        }
}

// Drive, shape and level-match the oversampled hot band; the mix blends it with its unshaped self. The smoothers
// step sample by sample, the shaper runs over the whole block.
void Saturation::shapeOversampled(float* left, float* right, int n, double& peak)
{
    for (int i = 0; i < n; ++i)
    {
        // With C = G / 2 the shaper sees u = C x, and dividing by C later keeps small signals at
        // unity. At a drive of 6 dB, G ≈ 2 and C ≈ 1.
        halfDrives[static_cast<std::size_t>(i)] = drive.step() / 2.0;
        mixes[static_cast<std::size_t>(i)] = mix.step();
    }
    float* audio[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        double* u = driven[ch].data();
        for (int i = 0; i < n; ++i)
        {
            u[i] = halfDrives[static_cast<std::size_t>(i)] * audio[ch][i];
            // The peak is taken on u before shaping, so the level shows how hard the shaper is
            // driven.
            peak = std::max(peak, std::abs(u[i]));
        }
        shapeArray(params.type, u, n);
        for (int i = 0; i < n; ++i)
        {
            const double x = audio[ch][i], c = halfDrives[static_cast<std::size_t>(i)];
            // x + m (shape / C - x): at m = 0 the hot band passes unshaped, and at m = 1 it is
            // fully shaped.
            audio[ch][i] = static_cast<float>(x + mixes[static_cast<std::size_t>(i)] * (u[i] / c - x));
        }
    }
}

} // namespace cv::dsp
