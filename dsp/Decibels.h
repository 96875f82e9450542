#pragma once
// Level conversions of the modules' gain laws.

#include <cmath>

namespace cv::dsp
{

// Linear gain of a level in dB, 10^(dB / 20), as one exponential (cheap enough per sample).
inline double dbToGain(double db)
{
    constexpr double kLn10Over20 = 0.11512925464970228420; // ln(10) / 20
    return std::exp(db * kLn10Over20);
}

} // namespace cv::dsp
