#pragma once
// Fixed integer delay of one channel: a ring of delay + 1 samples with its write position.

#include <algorithm>
#include <vector>

namespace cv::dsp
{

struct DelayLine
{
    std::vector<double> ring { 0.0 };
    int pos = 0;

    // Sizes the ring for a delay of samples (0 passes straight through); allocates, so call it from prepare.
    void prepare(int samples)
    {
        ring.assign(static_cast<std::size_t>(std::max(samples, 0) + 1), 0.0);
        pos = 0;
    }
    // Zeroes the ring and its position.
    void clear()
    {
        std::fill(ring.begin(), ring.end(), 0.0);
        pos = 0;
    }
    // Writes x and returns the sample written delay steps earlier.
    double step(double x)
    {
        ring[static_cast<std::size_t>(pos)] = x;
        if (++pos == static_cast<int>(ring.size()))
            pos = 0;
        return ring[static_cast<std::size_t>(pos)];
    }
};

} // namespace cv::dsp
