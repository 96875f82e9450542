#pragma once
// Unaligned loads, stores and broadcasts of the compiler's vector types (GCC vector extensions) for the
// files that run their inner loops in them. They are inlined where used: no vector value crosses a file.

#include <cstring>

namespace cv::dsp::lanes
{

// Two doubles side by side: the two channels of a stereo pair in one 128-bit register.
using Pair = double __attribute__((vector_size(16)));

template <typename V, typename T>
inline V load(const T* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V, typename T>
inline void store(T* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// Every lane set to x.
template <typename V, typename T>
inline V splat(T x)
{
    return V {} + x;
}

} // namespace cv::dsp::lanes
