#pragma once
// Square root, natural logarithm, exponential, hyperbolic tangent and cube root over short arrays of doubles,
// several values per instruction (256-bit vectors where the CPU has AVX2). The modules fill an array inside their
// recursive loops and convert it in one pass between them.
//
// sqrtArray is exact (the IEEE square root). logArray and expArray are polynomial approximations with a
// relative error below 1e-15 for positive normal inputs (log) and |x| <= 700 (exp); an array that holds any other
// value (zero, negative, subnormal, NaN, infinity, a larger magnitude) goes through std::log or std::exp whole,
// so those values give exactly what the library gives. tanhArray is good to 1e-14 relative for every finite
// input (NaN and infinity go through std::tanh); cbrtArray to 1e-15 relative over [1e-300, 1e300] (anything else
// through std::cbrt). y may be x.

namespace cv::dsp
{

void sqrtArray(const double* x, double* y, int n);
void logArray(const double* x, double* y, int n);
void expArray(const double* x, double* y, int n);
void tanhArray(const double* x, double* y, int n);
void cbrtArray(const double* x, double* y, int n);

} // namespace cv::dsp
