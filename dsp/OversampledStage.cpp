#include "dsp/OversampledStage.h"

#include <juce_dsp/juce_dsp.h>

namespace cv::dsp
{

OversampledStage::OversampledStage() = default;
OversampledStage::~OversampledStage() = default;

void OversampledStage::prepare(double sampleRate, int maxBlock)
{
    factor = oversamplingFactor(sampleRate);
    block = oversamplingBlock(maxBlock);
    oversampler = makeOversampler(sampleRate, maxBlock);
    latency = oversamplerLatency(*oversampler);
}

void OversampledStage::reset()
{
    if (oversampler != nullptr) // a module reset before its first prepare has nothing to clear
        oversampler->reset();
}

OversampledBlock OversampledStage::up(const float* left, const float* right, int n)
{
    return upsample(*oversampler, left, right, n);
}

void OversampledStage::down(float* left, float* right, int n)
{
    downsample(*oversampler, left, right, n);
}

} // namespace cv::dsp
