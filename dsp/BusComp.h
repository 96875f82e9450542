#pragma once
// Chain module 3: stereo-linked feed-forward bus compressor with a selectable knee, a side-chain high-pass,
// release by time, by program (Auto) or by note value at the host tempo, a reduction limit (range), makeup
// and a dry/wet mix. No latency.

#include "dsp/Filters.h"
#include "dsp/Module.h"
#include "params/AllP.h"

#include <cstdint>

namespace cv
{
// Beats of the seven release modes "Time|Auto|1/32|1/16|1/8|1/4|1/2" (Time and Auto take none).
inline constexpr double kReleaseNotes[7] = { 0.0, 0.0, 0.125, 0.25, 0.5, 1.0, 2.0 };
} // namespace cv

namespace cv::dsp
{

// Owner's duty before each process call: copy the bus-compressor block of the live parameter set into
// `params` and the host tempo into `bpm` (leave it at 120 when the host gives none).
// `meter` holds minus the applied reduction in dB of the call's last sample (-0 for an empty call).
class BusComp : public Module
{
public:
    static constexpr int kTime = 0, kAuto = 1;                  // release modes; 2..6 are note values
    static constexpr double kKnees[3] = { 0.0, 6.0, 12.0 };     // knee width in dB: Hard, Medium, Soft
    static constexpr double kSideChainOffHz = 20.5;             // side-chain high-pass only above this

    MeterRing ring;                       // applied reduction in dB (positive), largest per 10 ms
    Published<float> level { -100.0f };   // dB peak of the detector input over the last complete 10 ms cell
    // dB level the gain computer worked on at the call's last sample: the followed detector power, so the
    // static curve's reduction at it is what the reduction follower settles on.
    Published<float> detectorDb { -100.0f };
    double grSum = 0.0;                   // applied reduction in dB summed over every sample since reset
    std::int64_t grCount = 0;             // samples summed into grSum
    BcP params;
    double bpm = 120.0; // host tempo, set by the owner before each call

    // The tempo note releases are timed at: bpm clamped to 40..250 (250 for a tempo that is not a number).
    static double noteTempo(double bpm);
    // Release of a note mode (clamped to 2..6) in ms at noteTempo(bpm), kept within 20..3000 ms.
    static double noteReleaseMs(int mode, double bpm);

    void prepare(double sampleRate, int maxBlock) override;
    void reset() override;
    void process(float* left, float* right, int n) override;
    void copyStateFrom(const Module& other) override { *this = static_cast<const BusComp&>(other); }

    // process() in two halves, for a threshold search that replays one recording many times. The detector
    // level (dB) depends only on the input, the side-chain filter and the rate, so it can be taken once:
    // detectorLevels writes the level of each of the n samples as process() would meet it, and
    // reduceLevels runs the rest of the gain computer over such levels, adding to grSum and grCount exactly
    // what process() would over the same samples; it leaves the audio and the meters alone.
    void detectorLevels(const float* left, const float* right, int n, double* levels);
    void reduceLevels(const double* levels, int n);

private:
    void updateCoefficients();
    void updateSideChain();
    double sideChainPower(double l, double r);
    double reductionAt(double level, bool autoRelease, double range);
    // The applied reduction and the detector level, both in dB, at a block's last sample.
    struct BlockEnd
    {
        double reduction, levelDb;
    };
    // One block of 1 to kGainBlock samples.
    BlockEnd processGainBlock(float* left, float* right, int n);
    void endCellSample(double reduction, double detectorPower);

    static constexpr int kGainBlock = 64; // samples whose gain maths goes through the vector functions together

    double sampleRate = 48000.0;

    Detector detector; // power follower and fast reduction follower
    Detector slow;     // Auto's slow stage: only its reduction follower (rise 0.45 s, fall 1.4 s) is used
    Biquad sideChain;
    BiquadState sideChainState[2];
    bool sideChainOn = false;
    double sideChainDesigned = -1.0;

    Smoother makeup; // dB
    Smoother mix;    // fraction 0..1

    double threshold = 0.0, slope = 0.0, knee = 0.0;
    double usedAttack = -1.0, usedRelease = -1.0; // ms the coefficients were made for; -1 after reset
    int usedMode = -1;

    MeterCell cell;
    double cellReduction = 0.0, cellPower = 0.0; // the running cell's largest reduction and detector power
};

} // namespace cv::dsp
