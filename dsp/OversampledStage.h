#pragma once
// The oversampler that the saturation and the clipper run their non-linear stage in (set up by the shared
// makeOversampler), with the figures their prepare derives from it.

#include "dsp/Filters.h"

#include <memory>

namespace cv::dsp
{

class OversampledStage
{
public:
    int factor = 4;  // oversamplingFactor(sampleRate)
    int block = 512; // the largest sub-block it takes: oversamplingBlock(maxBlock)
    int latency = 0; // whole base-rate samples

    OversampledStage();
    ~OversampledStage();

    // Builds and initialises a new oversampler for the rate; allocates, so call it from prepare only.
    void prepare(double sampleRate, int maxBlock);
    // Clears the oversampler's filter states.
    void reset();
    // Upsamples n <= block samples; the returned block is processed in place, then brought down again.
    OversampledBlock up(const float* left, const float* right, int n);
    // Downsamples the processed block back into n samples of left and right.
    void down(float* left, float* right, int n);

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
};

} // namespace cv::dsp
