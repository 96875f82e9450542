#pragma once
// Three-band compressor (module index 4): a Linkwitz-Riley three-way split, one stereo-linked compressor per band
// with its own makeup, the bands summed again. No latency.
//
// Owner: call prepare, copy the parameter block into `params` before every process call; nothing else to set.
// Meters move only at the end of each 30 ms period. `grSum` and `grCount` are plain values for whoever runs the
// module (the solver's replays, the offline render): they count from construction and reset() keeps them, so a
// replay wants a fresh object.

#include "dsp/Filters.h"
#include "dsp/Lanes.h"
#include "dsp/Module.h"
#include "params/AllP.h"

#include <array>
#include <cstdint>

namespace cv::dsp
{

class Multiband : public Module
{
public:
    static constexpr int kBands = 3; // low, mid, high

    // Per band, the largest gain reduction in dB of the last completed meter period.
    std::array<Published<float>, kBands> grPeak {};
    // Per band, the peak band level in dB of that period: 10 log10(max(largest max(L^2, R^2), 1e-24)).
    std::array<Published<float>, kBands> bandLevel {};
    // Per band, a slow average of gain reduction: 1 % of the way toward each period's mean reduction.
    std::array<Published<float>, kBands> grAvg {};
    // Per band, the sum of the applied reduction in dB of every sample processed since construction.
    std::array<double, kBands> grSum {};
    // Samples processed since construction.
    std::int64_t grCount = 0;

    MbP params;

    void prepare(double sampleRate, int maxBlock) override;
    void reset() override;
    void process(float* left, float* right, int n) override;
    void copyStateFrom(const Module& other) override { *this = static_cast<const Multiband&>(other); }

    // process() in two halves, for threshold searches that replay one recording many times. A band's detector
    // level (dB) depends only on the input, the crossovers and the rate: bandLevels writes, for each of the n
    // samples of one call, each band's level as process() would meet it (levels[b][i]); reduceBandLevels runs
    // band b's gain computer over such levels, adding to grSum[b] exactly what process() would over the same
    // samples. Neither touches grCount, the audio or the meters.
    void bandLevels(const float* left, const float* right, int n, const std::array<double*, kBands>& levels);
    void reduceBandLevels(int band, const double* levels, int n);

private:
    // One band's compressor: detector, thresholds and makeup in force.
    struct Band
    {
        Detector detector;
        double thr = 0.0, slope = 0.0;
        Smoother makeup;            // dB, 20 ms per sample
        double madeAtt = -1.0, madeRel = -1.0; // times the coefficients were made for; -1 after reset
        // The running meter period.
        double periodMaxGr = 0.0, periodMaxPower = 0.0, periodSumGr = 0.0;
    };

    void takeParameters();
    // Steps the crossovers where process() does and splits one stereo sample into the bands' signals.
    void splitSample(int i, float left, float right, double (&bandL)[kBands], double (&bandR)[kBands]);
    static double bandReduction(Band& band, double level);
    void stepCrossovers();
    void designCrossovers();
    // One control block (at most kControlBlock samples) through the split and the three compressors.
    void processControlBlock(float* left, float* right, int n);
    void endPeriod();

    double sampleRate = 48000.0;
    int periodLength = 1440; // int(0.03 x sampleRate)
    int periodCount = 0;

    std::array<Band, kBands> bands;
    LogSmoother f1, f2; // ln of the lower and upper crossover
    Svf x1, x2;
    ThreeBandSplitOf<lanes::Pair> split; // both channels side by side
};

} // namespace cv::dsp
