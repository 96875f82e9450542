#include "dsp/Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

namespace cv::dsp
{

namespace
{
// FFTW's planner and its plan destruction share global state: one lock for both, process-wide.
// The library is shared with the host and every other plug-in in the process that uses it, and
// this lock keeps out only our own calls: before the first plan FFTW is told to guard its planner
// itself (its threads library's planner lock, taken by every user's planning in the process).
std::mutex& plannerLock()
{
    static std::once_flag guarded;
    std::call_once(guarded, fftwf_make_planner_thread_safe);
    static std::mutex lock;
    return lock;
}
} // namespace

Fft::Fft(int order) : n(1 << order)
{
    const std::lock_guard<std::mutex> hold(plannerLock());
    real = fftwf_alloc_real(static_cast<std::size_t>(n));
    complex = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(static_cast<std::size_t>(bins())));
    auto* planned = reinterpret_cast<fftwf_complex*>(complex);
    forwardPlan = fftwf_plan_dft_r2c_1d(n, real, planned, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d(n, planned, real, FFTW_ESTIMATE);
    std::fill(real, real + n, 0.0f); // fresh buffers start zeroed
    std::fill(complex, complex + bins(), std::complex<float> {});
}

Fft::~Fft()
{
    const std::lock_guard<std::mutex> hold(plannerLock());
    fftwf_destroy_plan(forwardPlan);
    fftwf_destroy_plan(inversePlan);
    fftwf_free(real);
    fftwf_free(complex);
}

void Fft::forward()
{
    fftwf_execute(forwardPlan);
}

void Fft::inverse()
{
    fftwf_execute(inversePlan);
}

} // namespace cv::dsp
