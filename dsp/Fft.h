#pragma once
// Real transforms of one power-of-two size through FFTW (single precision): the forward transform of n real
// samples into bins 0 to n/2 and its inverse. Both plans are made at construction with FFTW_ESTIMATE, so a
// transform never depends on timing and the same input always gives the same bins; construction and
// destruction take one process-wide lock (FFTW's planner is not thread-safe), the transforms take none.
// Before the first plan FFTW's own planner lock is switched on, for the host and other plug-ins that
// plan with the same shared library.
//
// Each user owns its Fft object and its two buffers: write samples(), call forward(), read spectrum(); or write
// spectrum(), call inverse(), read samples(). Neither direction scales: inverse(forward(x)) is n x x. Objects
// are made where allocating is allowed (prepare, construction, the worker); forward and inverse never allocate.

#include <complex>

struct fftwf_plan_s;

namespace cv::dsp
{

class Fft
{
public:
    // Transform size 2^order.
    explicit Fft(int order);
    ~Fft();
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    int size() const { return n; }
    int bins() const { return n / 2 + 1; }

    // n real samples: the input of forward, the output of inverse.
    float* samples() { return real; }
    const float* samples() const { return real; }
    // Bins 0 to n/2: the output of forward, the input of inverse (which overwrites them).
    std::complex<float>* spectrum() { return complex; }
    const std::complex<float>* spectrum() const { return complex; }

    // samples -> spectrum, X[k] = sum of x[j] e^(-2 pi i j k / n).
    void forward();
    // spectrum -> samples, x[j] = sum over all n bins of X[k] e^(2 pi i j k / n), the upper half implied by
    // conjugate symmetry; the spectrum is left undefined.
    void inverse();

private:
    int n = 0;
    float* real = nullptr;
    std::complex<float>* complex = nullptr;
    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* inversePlan = nullptr;
};

} // namespace cv::dsp
