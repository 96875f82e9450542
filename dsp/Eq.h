#pragma once
// Chain module 0: high-pass and low-pass cuts with selectable slope, a low shelf, three bells and a high shelf,
// each shelf and bell on the stereo pair, the mid or the side signal. No latency.

#include "dsp/Filters.h"
#include "dsp/Module.h"
#include "params/AllP.h"

namespace cv::dsp
{

// Owner's duty before each process call: copy the EQ block of the live parameter set into `params`.
// `meter` holds the largest absolute smoothed gain in dB of the five shelf and bell bands.
class Eq : public Module
{
public:
    static constexpr int kBands = 5;       // low shelf, bell 1, bell 2, bell 3, high shelf (processing order)
    static constexpr int kMaxSections = 4; // sections of the steepest cut (48 dB/oct)

    EqP params;

    void prepare(double sampleRate, int maxBlock) override;
    void reset() override;
    void process(float* left, float* right, int n) override;
    void copyStateFrom(const Module& other) override { *this = static_cast<const Eq&>(other); }

    // Magnitude in dB of a whole block at f Hz, designed at 48 kHz whatever the host rate (f capped at 23952 Hz).
    // Uses the targets as they stand: no smoothing, no activity threshold, no fade. Bands on Side are left out,
    // so the result is what the mid signal sees. The rate and the last argument do not affect the result.
    static double responseDb(const EqP& p, double f, double sampleRate = 48000.0, int unused = 0);

    // Room for every section of a whole block: five shelves and bells and two cuts of the steepest slope.
    static constexpr int kMaxResponseSections = kBands + 2 * kMaxSections;
    // The designs of a block at a rate, from its targets: the shelves and bells whose |gain| exceeds minGainDb
    // and whose channel is Stereo, or Mid with withMid, or Side with withSide (in processing order), then the
    // sections of each cut that is on. Fills out and returns the count.
    static int designSections(const EqP& p, double sampleRate, double minGainDb, bool withMid, bool withSide,
                              Biquad* out);
    // Summed magnitude in dB of sections at w radians per sample, each section's power floored at 1e-30.
    static double sectionsDb(const Biquad* sections, int count, double w);

    // One cut (high-pass or low-pass) with its fade-in amount and its cascade.
    struct Cut
    {
        LogSmoother freq;       // ln f, 30 ms at the control rate
        Smoother amount;        // on-amount 0..1, 20 ms at the control rate
        int slope = -1;         // slope index the sections were designed for; -1 after reset
        int sections = 0;       // sections in use: 1, 1, 2, 4 for the four slopes
        Biquad section[kMaxSections];
        BiquadState state[kMaxSections][2]; // per section, per working buffer
        double designedLnF = -1e9;
        bool active = false;

        // Zeroes every state.
        void clear();
    };

private:
    // One shelf or bell with its smoothed design values.
    struct Band
    {
        LogSmoother freq, q; // ln f and ln Q, 30 ms at the control rate
        Smoother gain;       // dB, 30 ms at the control rate
        Biquad coeffs;
        BiquadState state[2]; // per working buffer
        int channel = 0;      // 0 Stereo, 1 Mid, 2 Side
        bool active = false;
        double designedLnF = -1e9, designedGain = -1e9, designedLnQ = -1e9;

        // Zeroes both states.
        void clear();
    };

    void takeTargets();
    void snapToTargets();
    void runControlBlock(float* left, float* right, int n);
    void updateCut(Cut& cut, bool highPass, int slope);
    void updateBand(int index);

    double sampleRate = 48000.0;
    Band bands[kBands];
    Cut cuts[2]; // high-pass, low-pass
    bool hasRun = false;
};

} // namespace cv::dsp
