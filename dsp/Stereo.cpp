/*
 * Adjusts stereo width in three bands and balance. Each sample becomes mid (l + r) / 2 and side (l
 * - r) / 2. The side is high-passed at the mono frequency and split at the low and high
 * crossovers, and each band is scaled by its width. The mid passes through the all-pass of each of
 * the same three sections, in the same order, so the two paths keep their phase relation. The
 * crossover smoothers step once every kControlBlock samples and redesign their sections, while
 * width and balance step every sample.
 */
#include "dsp/Stereo.h"

#include <algorithm>

namespace cv::dsp
{

void Stereo::prepare(double rate, int)
{
    sampleRate = rate;
    // The crossover smoothers step once per control block, so they get a control-rate coefficient;
    // width and balance step each sample and use the per-sample one.
    const double freqCoeff = controlRateCoeff(rate, kFreqSmoothSeconds);
    for (auto* f : { &monoHz, &lowHz, &highHz })
        f->coeff = freqCoeff;
    const double gainCoeff = onePoleCoeff(rate, kGainSmoothSeconds);
    for (auto& w : width)
        w.coeff = gainCoeff;
    balance.coeff = gainCoeff;
    reset();
}

void Stereo::setTargets()
{
    monoHz.setTarget(std::max((double) params.mono, 20.0));
    // Example: with x2 at 1000 Hz, the low crossover is held at 600 Hz or below.
    lowHz.setTarget(std::min((double) params.x1, 0.6 * params.x2)); // lower edge stays a factor 1/0.6 below
    highHz.setTarget(params.x2);
    width[0].target = params.wl / 100.0;
    width[1].target = params.wm / 100.0;
    width[2].target = params.wh / 100.0;
    balance.target = params.bal / 100.0;
}

void Stereo::designSections()
{
    monoSection.design(monoHz.linear(), sampleRate);
    lowSection.design(lowHz.linear(), sampleRate);
    highSection.design(highHz.linear(), sampleRate);
}

void Stereo::reset()
{
    sideHighPass.clear();
    sideBands.clear();
    for (auto& s : midAllPass)
        s.clear();
    setTargets();
    for (auto* f : { &monoHz, &lowHz, &highHz })
        f->snap();
    // Snaps the frequencies and then designs the sections, so the filters start at the current
    // targets with no glide.
    designSections();
    for (auto& w : width)
        w.snap();
    balance.snap();
    controlCount = 0;
}

void Stereo::process(float* left, float* right, int n)
{
    setTargets();
    for (int i = 0; i < n; ++i)
    {
        // The sections are redesigned only on the first sample of each control block, and only for
        // frequencies still moving.
        if (controlCount == 0)
        {
            if (monoHz.stepIfMoving())
                monoSection.design(monoHz.linear(), sampleRate);
            if (lowHz.stepIfMoving())
                lowSection.design(lowHz.linear(), sampleRate);
            if (highHz.stepIfMoving())
                highSection.design(highHz.linear(), sampleRate);
        }
        controlCount = (controlCount + 1) % kControlBlock;

        const double wl = width[0].step(), wm = width[1].step(), wh = width[2].step();
        const double b = balance.step();

        const double l = left[i], r = right[i];
        const double side = sideHighPass.highPass(monoSection, 0.5 * (l - r));
        const auto bands = sideBands.process(lowSection, highSection, side);
        const double s = wl * bands.low + wm * bands.mid + wh * bands.high;

        double m = 0.5 * (l + r);
        m = monoSection.allPass(m, midAllPass[0]);
        m = lowSection.allPass(m, midAllPass[1]);
        m = highSection.allPass(m, midAllPass[2]);

        // With b = 0.5, left is halved and right stays at unity; with b = -1, right drops to 0.
        // Neither side is ever boosted.
        left[i] = (float) ((m + s) * std::min(1.0 - b, 1.0));
        right[i] = (float) ((m - s) * std::min(1.0 + b, 1.0));
    }
}

} // namespace cv::dsp
