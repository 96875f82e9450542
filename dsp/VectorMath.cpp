// Built with -fno-math-errno (see CMakeLists.txt) so that the square-root loop becomes vector square roots;
// nothing else differs: no other fast-math option is used here.
#include "dsp/VectorMath.h"

#include "dsp/Lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The 32-byte vector values never leave this file (the helpers of dsp/Lanes.h are inlined); how they would be
// passed between files compiled for different CPUs does not arise.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace cv::dsp
{

namespace
{
using V4d = double __attribute__((vector_size(32)));
using V4u = std::uint64_t __attribute__((vector_size(32)));

constexpr int kLanes = 4;

inline V4u bitsOf(V4d v)
{
    V4u u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline V4d fromBits(V4u u)
{
    V4d v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

inline V4u splatBits(std::uint64_t b)
{
    return V4u { b, b, b, b };
}

constexpr double kLn2Hi = 6.93147180369123816490e-01; // ln 2 in two parts: the high one has trailing zeros
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kRoundMagic = 6755399441055744.0;      // 1.5 x 2^52: adding it rounds to an integer
constexpr std::uint64_t kRoundMagicBits = 0x4338000000000000ull;

// ln x = k ln 2 + ln m with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh(s), s = f / (2 + f), f = m - 1, as a
// minimax series in s^2 (error below one unit in the last place for positive normal x).
inline V4d logOf(V4d x)
{
    constexpr double c1 = 6.666666666666735130e-01, c2 = 3.999999999940941908e-01, c3 = 2.857142874366239149e-01,
                     c4 = 2.222219843214978396e-01, c5 = 1.818357216161805012e-01, c6 = 1.531383769920937332e-01,
                     c7 = 1.479819860511658591e-01;
    const V4u bits = bitsOf(x);
    // Biased exponent of x / sqrt(1/2): k + 1023.
    const V4u biased = (bits - splatBits(0x3fe6a09e667f3bcdull) + splatBits(0x3ff0000000000000ull)) >> 52;
    const V4d m = fromBits(bits - ((biased - splatBits(1023)) << 52));
    const V4d k = fromBits(biased + splatBits(kRoundMagicBits)) - lanes::splat<V4d>(kRoundMagic + 1023.0);
    const V4d f = m - 1.0;
    const V4d halfSquare = 0.5 * f * f;
    const V4d s = f / (2.0 + f);
    const V4d z = s * s, w = z * z;
    const V4d even = w * (c2 + w * (c4 + w * c6));
    const V4d odd = z * (c1 + w * (c3 + w * (c5 + w * c7)));
    return s * (halfSquare + (odd + even)) + k * kLn2Lo - halfSquare + f + k * kLn2Hi;
}

// x = k ln 2 + r with k = round(x / ln 2) and |r| <= ln 2 / 2; ki is k as a two's-complement integer.
struct Reduced
{
    V4d r;
    V4u ki;
};

inline Reduced reduce(V4d x)
{
    constexpr double kLog2e = 1.44269504088896338700;
    const V4d shifted = x * kLog2e + kRoundMagic;
    const V4d k = shifted - kRoundMagic;
    return { (x - k * kLn2Hi) - k * kLn2Lo, bitsOf(shifted) - splatBits(kRoundMagicBits) };
}

// 2^k as a double.
inline V4d powerOfTwo(V4u ki)
{
    return fromBits((ki + splatBits(1023)) << 52);
}

// The Taylor series of e^r from its r^2 term on, divided by r^2: 1/2 + r/3! + ... + r^11/13!, by Horner's
// scheme from 1/13! down (the truncation is below 3e-17 relative for |r| <= ln 2 / 2).
inline V4d taylorFromSquare(V4d r)
{
    V4d p = lanes::splat<V4d>(1.0 / 6227020800.0);
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    return p * r + 0.5;
}

// e^x = 2^k e^r.
inline V4d expOf(V4d x)
{
    const Reduced x1 = reduce(x);
    const V4d e = (taylorFromSquare(x1.r) * x1.r + 1.0) * x1.r + 1.0;
    return e * powerOfTwo(x1.ki);
}

// e^x - 1 for x in [-40, 0], without the cancellation of e^x - 1 near 0: 2^k (e^r - 1) + (2^k - 1).
inline V4d expm1Of(V4d x)
{
    const Reduced x1 = reduce(x);
    const V4d m = taylorFromSquare(x1.r) * x1.r * x1.r + x1.r; // e^r - 1
    const V4d scale = powerOfTwo(x1.ki);
    return scale * m + (scale - 1.0);
}

// tanh x = -sign(x) m / (2 + m) with m = e^(-2 |x|) - 1; past |x| = 20 tanh is 1 to the last bit of a double.
inline V4d tanhOf(V4d x)
{
    const V4u signBit = splatBits(0x8000000000000000ull);
    const V4u bits = bitsOf(x);
    V4d a = fromBits(bits & ~signBit);
    a = a < 20.0 ? a : lanes::splat<V4d>(20.0);
    const V4d m = expm1Of(-2.0 * a);
    const V4d t = -m / (2.0 + m);
    return fromBits((bitsOf(t) & ~signBit) | (bits & signBit)); // t may be -0
}

// Cube root of a positive x as e^(ln x / 3), made exact to rounding by one Halley step y (y^3 + 2x) / (2 y^3 + x)
// (the exponential is good to about 3e-14 relative over the range; the step triples the digits).
inline V4d cbrtOf(V4d x)
{
    const V4d y = expOf(logOf(x) * (1.0 / 3.0));
    const V4d y3 = y * y * y;
    return y * (y3 + 2.0 * x) / (2.0 * y3 + x);
}

// y = f(x) four values at a time; when any value lies outside [low, high] (or is NaN) the whole array takes
// `exact` instead, which is rare and keeps the special values exactly the library's.
template <typename F, typename Exact>
[[gnu::always_inline]] inline void mapVectors(F f, Exact exact, double low, double high, const double* x, double* y,
                                              int n)
{
    V4u outside {};
    int i = 0;
    for (; i + kLanes <= n; i += kLanes)
    {
        const V4d v = lanes::load<V4d>(x + i);
        outside |= ~(V4u) ((v >= low) & (v <= high));
    }
    bool special = (outside[0] | outside[1] | outside[2] | outside[3]) != 0;
    for (; i < n; ++i)
        special = special || ! (x[i] >= low && x[i] <= high);
    if (special)
    {
        for (i = 0; i < n; ++i)
            y[i] = exact(x[i]);
        return;
    }
    for (i = 0; i + kLanes <= n; i += kLanes)
        lanes::store(y + i, f(lanes::load<V4d>(x + i)));
    if (i < n)
    {
        double in[kLanes] = { 1.0, 1.0, 1.0, 1.0 }, out[kLanes];
        for (int j = i; j < n; ++j)
            in[j - i] = x[j];
        lanes::store(out, f(lanes::load<V4d>(in)));
        for (int j = i; j < n; ++j)
            y[j] = out[j - i];
    }
}

[[gnu::always_inline]] inline void sqrtBody(const double* x, double* y, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] = std::sqrt(x[i]);
}

constexpr double kSmallestNormal = 2.2250738585072014e-308, kLargest = 1.7976931348623157e308;
constexpr double kExpReach = 700.0;

[[gnu::always_inline]] inline void logBody(const double* x, double* y, int n)
{
    mapVectors([](V4d v) { return logOf(v); }, [](double v) { return std::log(v); }, kSmallestNormal, kLargest, x, y,
               n);
}

[[gnu::always_inline]] inline void expBody(const double* x, double* y, int n)
{
    mapVectors([](V4d v) { return expOf(v); }, [](double v) { return std::exp(v); }, -kExpReach, kExpReach, x, y, n);
}

// tanh over all finite values; cube roots of [1e-300, 1e300], where y^3 + 2x cannot overflow.
constexpr double kTanhReach = 1e300, kCbrtLowest = 1e-300, kCbrtHighest = 1e300;

[[gnu::always_inline]] inline void tanhBody(const double* x, double* y, int n)
{
    mapVectors([](V4d v) { return tanhOf(v); }, [](double v) { return std::tanh(v); }, -kTanhReach, kTanhReach, x, y,
               n);
}

[[gnu::always_inline]] inline void cbrtBody(const double* x, double* y, int n)
{
    mapVectors([](V4d v) { return cbrtOf(v); }, [](double v) { return std::cbrt(v); }, kCbrtLowest, kCbrtHighest, x,
               y, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CV_TARGET_AVX2 __attribute__((target("avx2")))
bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
#define CV_TARGET_AVX2
bool hasAvx2()
{
    return false;
}
#endif

// Each function twice: for every CPU and, where the CPU has it, with 256-bit vectors.
CV_TARGET_AVX2 void sqrtAvx2(const double* x, double* y, int n) { sqrtBody(x, y, n); }
CV_TARGET_AVX2 void logAvx2(const double* x, double* y, int n) { logBody(x, y, n); }
CV_TARGET_AVX2 void expAvx2(const double* x, double* y, int n) { expBody(x, y, n); }
CV_TARGET_AVX2 void tanhAvx2(const double* x, double* y, int n) { tanhBody(x, y, n); }
CV_TARGET_AVX2 void cbrtAvx2(const double* x, double* y, int n) { cbrtBody(x, y, n); }
void sqrtPortable(const double* x, double* y, int n) { sqrtBody(x, y, n); }
void logPortable(const double* x, double* y, int n) { logBody(x, y, n); }
void expPortable(const double* x, double* y, int n) { expBody(x, y, n); }
void tanhPortable(const double* x, double* y, int n) { tanhBody(x, y, n); }
void cbrtPortable(const double* x, double* y, int n) { cbrtBody(x, y, n); }

using ArrayFunction = void (*)(const double*, double*, int);

void dispatch(ArrayFunction avx2, ArrayFunction portable, const double* x, double* y, int n)
{
    (hasAvx2() ? avx2 : portable)(x, y, n);
}
} // namespace

void sqrtArray(const double* x, double* y, int n) { dispatch(sqrtAvx2, sqrtPortable, x, y, n); }
void logArray(const double* x, double* y, int n) { dispatch(logAvx2, logPortable, x, y, n); }
void expArray(const double* x, double* y, int n) { dispatch(expAvx2, expPortable, x, y, n); }
void tanhArray(const double* x, double* y, int n) { dispatch(tanhAvx2, tanhPortable, x, y, n); }
void cbrtArray(const double* x, double* y, int n) { dispatch(cbrtAvx2, cbrtPortable, x, y, n); }

} // namespace cv::dsp
