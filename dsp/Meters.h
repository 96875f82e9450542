#pragma once
// Loudness (ITU-R BS.1770 with EBU gating and loudness range) and 4x true-peak meters of a stereo signal.
// Fed on one thread; other threads load the atomics, read integrated() and range(), clear the
// histograms and reset the true-peak hold at any time, all without locks.

#include "dsp/Filters.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace cv::dsp
{

// Momentary and short-term loudness as the signal goes; integrated loudness and loudness range from histograms.
class Loudness
{
public:
    static constexpr int kRingBlocks = 30; // 100 ms blocks: 3 s short-term window
    static constexpr int kBins = 900;      // 0.1 LU bins from -80 LUFS; the last collects 9.9 LUFS and up

    std::atomic<float> momentary { -100.0f }; // LUFS over the last 400 ms; -100 until measured or when silent
    std::atomic<float> shortTerm { -100.0f }; // LUFS over the last 3 s (fewer blocks before that); -100 likewise

    // Designs the K-weighting for the rate, sets 100 ms blocks and clears states, ring, histograms and readings.
    void prepare(double sampleRate);
    // Feeds n samples of both channels (read only).
    void process(const float* left, const float* right, int n);
    // Gated integrated loudness in LUFS from the momentary histogram; -100 when nothing passes the gates.
    double integrated() const;
    // Loudness range in LU from the short-term histogram; 0 when too few values pass the gates.
    double range() const;
    // The same range, or nothing while too few values pass the gates to measure one.
    std::optional<double> measuredRange() const;
    // Sets every counter of both histograms to 0; safe from any thread while process runs.
    void clearHistograms();

    std::array<std::atomic<std::uint32_t>, kBins> histM {}; // counts of momentary values above -70 LUFS
    std::array<std::atomic<std::uint32_t>, kBins> histS {}; // counts of short-term values above -70 LUFS

private:
    void endBlock();

    Biquad shelf, highPass;
    BiquadState shelfState[2], highPassState[2];
    int blockLength = 4800;
    int blockCount = 0;
    double blockSum = 0.0;
    std::array<double, kRingBlocks> ring {};
    int ringNext = 0;
    int ringFilled = 0;
};

// Largest magnitude of the signal oversampled four times, held until a reader stores 0.
class TruePeak
{
public:
    static constexpr int kPhases = 4;
    static constexpr int kTaps = 16; // per phase

    std::atomic<float> hold { 0.0f }; // linear peak since the last reset; dBTP = 20 log10(max(hold, 1e-12))

    // Builds the interpolator and zeroes histories, position and hold.
    TruePeak();
    // Raises hold to the largest oversampled magnitude of the n samples when that is larger.
    void process(const float* left, const float* right, int n);
    // Zeroes the interpolator's histories, its position and hold (a new preparation).
    void reset();

    // Tap j of a phase, tap 0 on the newest sample (for tests and inspection).
    double tap(int phase, int j) const { return taps[kTaps - 1 - j][phase]; }

private:
    // The taps of all four phases side by side, in reverse order of age: row r meets the sample that is
    // 15 - r samples old, so the dot products run forward over oldest..newest with the four phases side by side.
    alignas(32) double taps[kTaps][kPhases] {};
    // Per channel the last 16 samples written twice (at p and p + 16): history[p + 1 .. p + 16] is oldest..newest.
    alignas(32) double history[2][2 * kTaps] {};
    int writePos = 0;
};

} // namespace cv::dsp
