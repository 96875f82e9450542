#pragma once
// Saturation (module index 6): above a clean-below split the signal is tilted, coloured by its character, driven
// through one of three shapers inside the oversampler, level-matched, mixed with its dry self, un-coloured and
// trimmed; the band below the split passes clean, delayed to match. Latency: the oversampler's.
//
// Owner: call prepare, copy the parameter block into `params` before every process call; nothing else to set.

#include "dsp/DelayLine.h"
#include "dsp/Filters.h"
#include "dsp/Module.h"
#include "dsp/OversampledStage.h"
#include "params/AllP.h"

#include <vector>

namespace cv::dsp
{

class Saturation : public Module
{
public:
    // Peak level in dB of the driven samples that entered the shaper during the last call (-240 on silence).
    Published<float> level { -240.0f };

    SaP params;

    // The shaper of a type (0 tape, 1 tube, 2 transformer) at a driven sample u. Each has slope 1 and value 0
    // at u = 0, so shape(C x) / C keeps small signals at unity.
    static double shape(int type, double u);
    // shape over an array in place, several values per instruction; equal to shape within 1e-13 relative.
    static void shapeArray(int type, double* u, int n);

    void prepare(double sampleRate, int maxBlock) override;
    void reset() override;
    int latency() const override { return stage.latency; }
    void process(float* left, float* right, int n) override;
    void copyStateFrom(const Module& other) override { *this = static_cast<const Saturation&>(other); }

private:
    // The linear sections around the shaper, designed for one type and tone.
    struct Emphasis
    {
        Biquad tilt, character;                          // before the shaper
        Biquad dcBlock, invCharacter, invTilt, tapeBump; // after it, in this order
    };

    // One channel's filter states and clean delay line.
    struct Channel
    {
        LrSplit split;
        BiquadState tilt, character, dcBlock, invCharacter, invTilt, tapeBump;
        DelayLine clean;
        std::vector<float> hot; // the hot band of one working block, then its shaped return

        void clear();
        // Splits x: writes the hot band, pre-emphasised, into hot[i] and returns the delayed clean sample.
        double splitSample(const Svf& crossover, const Emphasis& e, double x, int i);
        // The shaped hot sample i with the emphasis undone.
        double unshapeSample(const Emphasis& e, int i);
    };

    void designEmphasis();
    void processBlock(float* left, float* right, int n, double& peak);
    void shapeOversampled(float* left, float* right, int n, double& peak);

    double sampleRate = 48000.0;
    OversampledStage stage;

    Emphasis emphasis;
    bool designed = false;
    int designedType = 0;
    double designedTone = 0.0;

    Svf crossover;
    LogSmoother split; // ln of the clean-below frequency, one step per working block
    Smoother drive, mix; // at the oversampled rate
    Smoother trim;       // at the base rate
    std::vector<double> trimGains;
    // One oversampled block: per sample the drive C = G / 2 and the mix, per channel the driven samples u, then
    // their shaped values.
    std::vector<double> halfDrives, mixes, driven[2];
    Channel channels[2];
};

} // namespace cv::dsp
