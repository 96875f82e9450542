#pragma once
// Clipper (module index 8): a drive gain into a ceiling with an adjustable soft knee below it, worked inside the
// oversampler; no makeup. Latency: the oversampler's.
//
// Owner: call prepare, copy the parameter block into `params` before every process call. The module itself knows
// nothing of the mode: the owner keeps it switched off in Hand-off. `clipCount` and `sampleTotal` are plain values
// for whoever runs the module; the clipped share since the last reset is clipCount / sampleTotal.

#include "dsp/Filters.h"
#include "dsp/Module.h"
#include "dsp/OversampledStage.h"
#include "params/AllP.h"

#include <algorithm>
#include <cstddef>

namespace cv::dsp
{

class Clipper : public Module
{
public:
    // The largest amount shaved off in each 10 ms, in dB (0 when nothing was touched).
    MeterRing ring;
    // Oversampled channel samples whose driven magnitude passed the knee start since the last reset.
    double clipCount = 0.0;
    // Oversampled channel samples processed since the last reset (2 per oversampled frame).
    double sampleTotal = 0.0;

    ClP params;

    void prepare(double sampleRate, int maxBlock) override;
    void reset() override;
    int latency() const override { return stage.latency; }
    void process(float* left, float* right, int n) override;
    void copyStateFrom(const Module& other) override { *this = static_cast<const Clipper&>(other); }

    // For a ceiling search that replays one recording many times: what is clipped depends on the ceiling only
    // through the knee, so the oversampled input can be taken once. oversampledInput writes the oversampled
    // input of one call of n samples (stage factor x n frames, left and right by turns) as process() would
    // meet it; clippedAt counts the values of such input that the block `clip` would take past its knee, the
    // clipCount a fresh module with that block would reach over the same samples.
    void oversampledInput(const float* left, const float* right, int n, float* out);
    static double clippedAt(const ClP& clip, const float* oversampled, std::size_t count);
    int oversampling() const { return stage.factor; }

private:
    // Where the soft knee starts for a linear ceiling and a softness of 0..1.
    static double kneeOf(double ceiling, double softness) { return ceiling * (1.0 - 0.5 * std::clamp(softness, 0.0, 1.0)); }
    void setTargets();
    void clipOversampled(float* left, float* right, int n, double& callShave);
    // Up to kFrames oversampled frames: the smoothers step and the samples past the knee are found first, the
    // knee's tanh runs over all of them at once, then the outputs, counts and shave maxima go in order.
    static constexpr int kFrames = 64;
    void clipFrames(float* left, float* right, int n, double& callShave);
    // Counts one sample of driven magnitude a that came out at y past the knee and raises the shave maxima.
    void countClip(double a, double y, double& callShave);

    OversampledStage stage;

    Smoother ceiling, softness, drive; // linear, fraction, linear; at the oversampled rate
    MeterCell cell;
    int framesInSample = 0; // oversampled frames counted toward the next base-rate sample
    double cellShave = 1.0; // largest |in| / |out| of the running cell
    static double shaveDb(double ratio) { return 20.0 * std::log10(ratio); }
};

} // namespace cv::dsp
