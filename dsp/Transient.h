#pragma once
// Transient shaper (module index 5): a Linkwitz-Riley two-way split whose bands each get an envelope-driven gain
// that raises or lowers attack and sustain, applied 1.5 ms ahead (the latency).
//
// Owner: call prepare, copy the parameter block into `params` before every process call; nothing else to set.

#include "dsp/DelayLine.h"
#include "dsp/Filters.h"
#include "dsp/Module.h"
#include "params/AllP.h"

namespace cv::dsp
{

class Transient : public Module
{
public:
    // Smoothed band gains in dB, signed, one value per 10 ms (the cell's gain of largest magnitude).
    MeterRing ringLow, ringHigh;

    TrP params;

    void prepare(double sampleRate, int maxBlock) override;
    void reset() override;
    int latency() const override { return lookAhead; }
    void process(float* left, float* right, int n) override;
    void copyStateFrom(const Module& other) override { *this = static_cast<const Transient&>(other); }

private:
    // Envelope coefficients shared by both bands, exp(-1 / (sampleRate x T)).
    struct Times
    {
        double fast = 0.0, slowRise = 0.0, decay = 0.0, sustainFall = 0.0; // 0.5, 15, 40, 250 ms
        double gain = 0.0; // 1 - exp(-1 / (sampleRate x 0.7 ms))
    };

    // What one control block (32 samples) keeps per sample between its passes; per sample the low band's value,
    // then the high band's.
    struct Block
    {
        static constexpr int kSize = kControlBlock;
        double low[2][kSize], high[2][kSize]; // the bands of each channel
        double level[kSize][2];               // the bands' levels v
        double onset[kSize][2];               // fast / slow, then its logarithm
        double decay[kSize][2];               // sustain / fast, then its logarithm
        double gain[kSize][2];                // the gains in dB, then linear
    };

    // One band's detector, envelopes, smoothed gain, look-ahead lines and running ring cell.
    struct Band
    {
        double detectorK = 0.0;
        double power = 0.0, fast = 0.0, slow = 0.0, sustain = 0.0;
        double gainDb = 0.0;
        DelayLine delayL, delayR;
        double cellGain = 0.0; // the cell's gain of largest magnitude

        void clear();
    };

    // One control block: split, follow both bands, apply the delayed bands with their gains.
    void processBlock(float* left, float* right, int m);
    // Follows both bands over the block side by side; leaves each sample's smoothed gains in dB in b.gain.
    void followBands(Block& b, int m);

    double sampleRate = 48000.0;
    int lookAhead = 72;
    Times times;
    Band low, high;
    MeterCell cell;
    LogSmoother split;
    Svf crossover;
    LrSplit splitL, splitR;
};

} // namespace cv::dsp
