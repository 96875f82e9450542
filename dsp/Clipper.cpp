#include "dsp/Clipper.h"

#include "dsp/Decibels.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace cv::dsp
{

void Clipper::prepare(double rate, int maxBlock)
{
    stage.prepare(rate, maxBlock);
    for (Smoother* s : { &ceiling, &softness, &drive })
        s->coeff = onePoleCoeff(rate * stage.factor, kGainSmoothSeconds);
    cell.length = MeterRing::cellSamples(rate);
    reset();
}

void Clipper::setTargets()
{
    ceiling.target = dbToGain(params.ceil);
    softness.target = params.soft / 100.0;
    drive.target = dbToGain(params.drive);
}

void Clipper::reset()
{
    stage.reset();
    setTargets();
    for (Smoother* s : { &ceiling, &softness, &drive })
        s->snap();
    cell.count = 0;
    framesInSample = 0;
    cellShave = 1.0;
    clipCount = sampleTotal = 0.0;
    ring.clear();
}

void Clipper::process(float* left, float* right, int n)
{
    setTargets();
    double callShave = 1.0;
    for (int start = 0; start < n; start += stage.block)
    {
        const int m = std::min(stage.block, n - start);
        const OversampledBlock up = stage.up(left + start, right + start, m);
        clipOversampled(up.left, up.right, up.n, callShave);
        stage.down(left + start, right + start, m);
    }
    meter.store(static_cast<float>(-shaveDb(callShave)), std::memory_order_relaxed);
}

void Clipper::oversampledInput(const float* left, const float* right, int n, float* out)
{
    for (int start = 0; start < n; start += stage.block)
    {
        const int m = std::min(stage.block, n - start);
        const OversampledBlock up = stage.up(left + start, right + start, m);
        for (int i = 0; i < up.n; ++i)
        {
            *out++ = up.left[i];
            *out++ = up.right[i];
        }
    }
}

double Clipper::clippedAt(const ClP& clip, const float* oversampled, std::size_t count)
{
    // The smoothers of a fresh module sit at their targets, so every frame meets the same knee and drive.
    const double knee = kneeOf(dbToGain(clip.ceil), clip.soft / 100.0);
    const double d = dbToGain(clip.drive);
    double clipped = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        if (! (std::abs(d * oversampled[i]) <= knee)) // the test clipFrames makes, NaN included
            clipped += 1.0;
    return clipped;
}

void Clipper::clipOversampled(float* left, float* right, int n, double& callShave)
{
    for (int start = 0; start < n; start += kFrames)
        clipFrames(left + start, right + start, std::min(kFrames, n - start), callShave);
}

void Clipper::clipFrames(float* left, float* right, int n, double& callShave)
{
    double knees[kFrames], widths[kFrames], driven[2][kFrames];
    double bends[2 * kFrames]; // (a - knee) / width of each sample on the soft knee, then its tanh
    float* audio[2] = { left, right };
    int bent = 0;
    for (int i = 0; i < n; ++i)
    {
        const double c = ceiling.step();
        const double s = softness.step();
        const double d = drive.step();
        // At 100 % softness the knee spans the top half of the range below the ceiling.
        const double knee = kneeOf(c, s);
        const double width = c - knee;
        knees[i] = knee;
        widths[i] = width;
        for (int ch = 0; ch < 2; ++ch)
        {
            const double u = d * audio[ch][i], a = std::abs(u);
            driven[ch][i] = u;
            if (! (a <= knee) && ! (width < 1e-9)) // the same tests as below, NaN included
                bends[bent++] = (a - knee) / width;
        }
    }
    tanhArray(bends, bends, bent);

    const double* bend = bends;
    for (int i = 0; i < n; ++i)
    {
        const double knee = knees[i], width = widths[i];
        for (int ch = 0; ch < 2; ++ch)
        {
            const double u = driven[ch][i], a = std::abs(u);
            if (a <= knee)
            {
                audio[ch][i] = static_cast<float>(u);
                continue;
            }
            // Hard clipping without a knee, else a tanh that approaches the ceiling and never reaches it.
            const double y = width < 1e-9 ? knee + width : knee + width * *bend++;
            countClip(a, y, callShave);
            audio[ch][i] = static_cast<float>(std::copysign(y, u));
        }
        sampleTotal += 2.0;

        if (++framesInSample < stage.factor)
            continue;
        framesInSample = 0;
        if (cell.tick())
        {
            ring.push(static_cast<float>(shaveDb(cellShave)));
            cellShave = 1.0;
        }
    }
}

// The shave maxima are kept as ratios |in| / |out|; their logarithm is taken once per call and per cell.
void Clipper::countClip(double a, double y, double& callShave)
{
    clipCount += 1.0;
    const double shave = std::max(a / std::max(y, 1e-9), 1e-12);
    callShave = std::max(callShave, shave);
    cellShave = std::max(cellShave, shave);
}

} // namespace cv::dsp
