#pragma once
// Two-channel 2x or 4x oversampler that runs the framework's half-band equiripple FIR stages in polyphase form.
// The framework designs the filters (the same transition widths and stop bands its own oversampler uses at
// maximum quality) and sets the latency, including the fractional compensation of its integer-latency mode;
// this class only runs them: per stage the half-band's zero taps are skipped, every history is one contiguous
// line in front of the block, and the sums run over several outputs at a time with the taps added in the
// framework's order, so the output is the framework's.
// All buffers are sized in prepare; up and down allocate nothing. Used by one thread at a time.

#include "dsp/Filters.h"

#include <memory>
#include <vector>

namespace cv::dsp
{

class PolyphaseOversampler
{
public:
    PolyphaseOversampler();
    ~PolyphaseOversampler();
    // Takes over other's histories and fractional delay (other prepared the same way); allocates nothing.
    PolyphaseOversampler& operator=(const PolyphaseOversampler& other);

    // Designs the stages for the rate (oversamplingFactor) and sizes everything for blocks of up to
    // oversamplingBlock(maxBlock) base-rate samples; allocates. Ends with reset().
    void prepare(double sampleRate, int maxBlock);
    // Clears every history and the fractional delay.
    void reset();
    // Latency in base-rate samples as the framework reports it (a whole number in integer-latency mode).
    double latencySamples() const { return latency; }
    // Upsamples n <= the prepared block of left and right; the returned block is processed in place.
    OversampledBlock up(const float* left, const float* right, int n);
    // Downsamples the processed block back into n samples of left and right.
    void down(float* left, float* right, int n);

private:
    // One half-band filter: the nonzero side taps (every other one up to the centre) and the centre tap.
    struct HalfBand
    {
        std::vector<float> taps; // taps[j] = h[2 j], j = 0 .. count - 1
        float centre = 0.5f;     // h[reach]
        int reach = 0;           // (length - 1) / 2: the span of the symmetric sums in input samples
        int order = 0;           // length - 1
    };

    // One 2x stage with its histories; `buffer` holds its upsampled block, per channel.
    struct Stage
    {
        HalfBand upFilter, downFilter;
        int maxIn = 0; // largest input block at the stage's lower rate
        std::vector<float> upLine[2];   // reach samples of (2 x input) history, then the block's
        std::vector<float> evenLine[2]; // down: reach samples of even-phase history, then the block's
        std::vector<float> oddLine[2];  // down: the odd phase delayed by reach / 2 + 1 samples
        std::vector<float> buffer[2];   // 2 x maxIn: the stage's output going up, its input coming down
        std::vector<float> sums;        // maxIn scratch values

        void allocate(int maxInput);
        void clear();
        void upsample(const float* const in[2], int n);
        void downsample(float* const out[2], int n);
    };

    struct FractionalDelay;

    std::vector<Stage> stages;
    std::unique_ptr<FractionalDelay> fractional; // null when the framework adds no fractional compensation
    double latency = 0.0;
};

} // namespace cv::dsp
