#pragma once
// Level conversions of the modules' gain laws.

#include <cmath>

namespace cv::dsp
{

constexpr double kLn10Over20 = 0.11512925464970228420; // ln(10) / 20: 10^(dB / 20) = exp(dB x kLn10Over20)

// Linear gain of a level in dB, 10^(dB / 20), as one exponential (cheap enough per sample).
inline double dbToGain(double db)
{
    return std::exp(db * kLn10Over20);
}

} // namespace cv::dsp
