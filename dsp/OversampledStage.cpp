#include "dsp/OversampledStage.h"

#include <cmath>

namespace cv::dsp
{

void OversampledStage::prepare(double sampleRate, int maxBlock)
{
    factor = oversamplingFactor(sampleRate);
    block = oversamplingBlock(maxBlock);
    oversampler.prepare(sampleRate, maxBlock);
    latency = static_cast<int>(std::lround(oversampler.latencySamples()));
}

void OversampledStage::reset()
{
    oversampler.reset(); // before the first prepare there is nothing to clear
}

} // namespace cv::dsp
