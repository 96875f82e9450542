#pragma once
// Non-finite samples (NaN, inf) in audio: found and cleared without branches per sample.

#include <cstdint>
#include <cstring>

namespace cv::dsp
{

// True for a float whose exponent bits are all set (NaN or an infinity).
inline bool isNonFinite(float v) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u;
}

// True when all n samples are finite.
inline bool allFinite(const float* x, int n) noexcept
{
    bool bad = false;
    for (int i = 0; i < n; ++i)
        bad |= isNonFinite(x[i]);
    return ! bad;
}

// Replaces every non-finite sample by 0.
inline void zeroNonFinite(float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = isNonFinite(x[i]) ? 0.0f : x[i];
}

} // namespace cv::dsp
