#pragma once
// Broken samples in audio: NaN, inf, and finite values far beyond any real signal. Found and cleared
// without branches per sample.

#include <cstdint>
#include <cstring>

namespace cv::dsp
{

// Magnitude above which a sample counts as broken (+160 dBFS): far beyond real audio (a healthy chain with
// its largest gains peaks near +40 dBFS on full-scale noise), while a filter that took in a sample of 1e30
// would keep a state of that size for seconds (a -12 dB bell at 20 Hz decays by about 100 dB per second).
inline constexpr float kBrokenLevel = 1e8f;
inline constexpr std::uint32_t kBrokenLevelBits = 0x4cbebc20u; // the bit pattern of kBrokenLevel

namespace detail
{
inline std::uint32_t magnitudeBits(float v) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits & 0x7fffffffu;
}
} // namespace detail

// True for NaN, an infinity, or a magnitude above kBrokenLevel: the sign-less bit patterns of floats
// order like their magnitudes, with the infinities and NaNs above every finite value.
inline bool isBroken(float v) noexcept
{
    return detail::magnitudeBits(v) > kBrokenLevelBits;
}

// True when none of the n samples is broken. The magnitude patterns are compared as signed integers (they
// are below 2^31), which baseline SSE2 does four at a time.
inline bool allSound(const float* x, int n) noexcept
{
    constexpr auto limit = static_cast<std::int32_t>(kBrokenLevelBits);
    std::int32_t over = 0;
    for (int i = 0; i < n; ++i)
        over |= static_cast<std::int32_t>(detail::magnitudeBits(x[i])) > limit ? -1 : 0;
    return over == 0;
}

// Replaces every broken sample by 0.
inline void zeroBroken(float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = isBroken(x[i]) ? 0.0f : x[i];
}

} // namespace cv::dsp
