#pragma once
// Dynamic EQ: four bands (bell, low shelf or high shelf) that cut or boost only while the level in
// their own band is over a threshold, each on the stereo pair, the mid or the side signal. No latency.
//
// Owner, before every process call: copy the dynamic-EQ parameter block into `params`.

#include "dsp/Filters.h"
#include "dsp/Module.h"
#include "params/AllP.h"

#include <array>

namespace cv::dsp
{

// What a band listens to, shared with the solver that sets its threshold. A band's sections are designed at
// dynEqDesignHz (its frequency, 10 Hz at least and at most 0.45 x sampleRate); its detector section is a
// band-pass at the band's Q for a bell (type 0), a Q 0.7071 low-pass for a low shelf (1) and a Q 0.7071 high-pass
// for a high shelf (2); the power follower listens for dynEqDetectorSeconds (two and a half periods, 1 to 30 ms).
double dynEqDesignHz(double f, double sampleRate);
Biquad dynEqDetectorSection(int type, double designHz, double q, double sampleRate);
double dynEqDetectorSeconds(double designHz);

class DynEq : public Module
{
public:
    static constexpr int kBands = 4;

    // Stores the rate and resets.
    void prepare(double sampleRate, int maxBlock) override;
    // Clears every band (filters, power, gain, active flag), forces redesigns, zeroes bandGain; meter stays.
    void reset() override;
    // Runs the four bands one after another over the block, then publishes bandGain and meter.
    void process(float* left, float* right, int n) override;
    void copyStateFrom(const Module& other) override { *this = static_cast<const DynEq&>(other); }

    // The band's audio section at a rate, what the band adds to its input scaled by its gain change g - 1:
    // a bell's band-pass with the band's Q, a low shelf's first-order low-pass, a high shelf's first-order
    // high-pass, each at dynEqDesignHz of the band's frequency. The response of a band at a gain G is
    // therefore 1 + (10^(G/20) - 1) H.
    static Biquad shapeSection(const DeBand& p, double sampleRate);

    // Current gain of each band in dB (0 for an idle band).
    std::array<Published<float>, kBands> bandGain {};

    DeP params;
    double sampleRate = 48000.0;

private:
    struct Band
    {
        Biquad audio;               // the filtered signal the band adds to its input
        Biquad detector;            // what the band listens to, when separate from the audio section
        bool separate = false;      // false for a bell, whose band-pass serves both
        BiquadState audioState[2];  // per channel (Mid / Side use the first)
        BiquadState detectorState[2];
        bool active = false;
        Detector follower;          // power P and the gain in the direction of the range (see runBand)
        double gainDb = 0.0;        // g, signed
        double designF = -1.0, designQ = -1.0;
        int designType = -1;

        // Fresh start: zero states, power and gain.
        void clear();
    };

    // Redesigns the band's sections and detector speed when frequency, Q or type changed.
    void designIfChanged(Band& band, const DeBand& p);
    // One band over the whole block, in place.
    void runBand(Band& band, const DeBand& p, float* left, float* right, int n);
    // A band's work goes in steps of a few samples: filter, follow the level and gain, apply.
    struct Step;
    // Runs one step's samples through the band's sections (ms: channel mode).
    static void filterStep(Band& band, int ms, const float* left, const float* right, int n, Step& step);
    // Adds the filtered signals scaled by the gain changes, in place.
    static void applyStep(int ms, float* left, float* right, int n, const Step& step);

    std::array<Band, kBands> bands;
};

} // namespace cv::dsp
