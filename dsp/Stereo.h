#pragma once
// Mid/side width: removes the side below the mono frequency, scales the side's
// width in three bands and sets the left/right balance. No latency; its meter
// is never written (the strip shows the mono-below frequency instead).

#include "dsp/Filters.h"
#include "dsp/Module.h"
#include "params/AllP.h"

namespace cv::dsp
{

class Stereo : public Module
{
public:
    void prepare(double sampleRate, int maxBlock) override;
    void reset() override;
    void process(float* left, float* right, int n) override;
    void copyStateFrom(const Module& other) override { *this = static_cast<const Stereo&>(other); }

    StP params; // copied in by the owner before every process

private:
    void setTargets();
    void designSections();

    double sampleRate = 48000.0;
    // Crossover sections at the mono frequency, x1 and x2, and their smoothed ln frequencies.
    Svf monoSection, lowSection, highSection;
    LogSmoother monoHz, lowHz, highHz;
    LrPath sideHighPass;       // removes the side below the mono frequency
    ThreeBandSplit sideBands;  // width bands of the remaining side
    SvfState midAllPass[3];    // the mid's phase follows the side path
    Smoother width[3], balance;
    int controlCount = 0;
};

} // namespace cv::dsp
