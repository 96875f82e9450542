#pragma once
// The oversampler that the saturation and the clipper run their non-linear stage in (the framework's half-band
// stages run by PolyphaseOversampler), with the figures their prepare derives from it.

#include "dsp/Filters.h"
#include "dsp/PolyphaseOversampler.h"

namespace cv::dsp
{

class OversampledStage
{
public:
    int factor = 4;  // oversamplingFactor(sampleRate)
    int block = 512; // the largest sub-block it takes: oversamplingBlock(maxBlock)
    int latency = 0; // whole base-rate samples

    // Designs and sizes the oversampler for the rate; allocates, so call it from prepare only.
    void prepare(double sampleRate, int maxBlock);
    // Clears the oversampler's filter states.
    void reset();
    // Upsamples n <= block samples; the returned block is processed in place, then brought down again.
    OversampledBlock up(const float* left, const float* right, int n) { return oversampler.up(left, right, n); }
    // Downsamples the processed block back into n samples of left and right.
    void down(float* left, float* right, int n) { oversampler.down(left, right, n); }

private:
    PolyphaseOversampler oversampler;
};

} // namespace cv::dsp
