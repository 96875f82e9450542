#pragma once
// A recording handed to the analysis, the measurement record it yields (also
// saved with the host's project, so its byte layout is fixed), and the band
// level measure shared with the screen's analyser.

#include "listen/Profiles.h"
#include "listen/StopCheck.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <functional>
#include <vector>

namespace cv
{

inline constexpr float kDefaultBpm = 120.0f;

// The host tempo a recording is analysed at and a saved record is read back
// with: a tempo from 1 to 1000 BPM is known and kept; any other (0, negative,
// not a number) is unknown and reads as kDefaultBpm.
float knownTempo(float bpm);

// Recorded audio: both channels of equal length, the rate and the host tempo.
struct Capture
{
    std::vector<float> left, right;
    double sampleRate = 48000.0;
    float bpm = kDefaultBpm;
};

// The first n samples of a channel (fewer when it is shorter), each non-finite
// sample silenced and the rest limited to +-1e6 (+120 dBFS), so that every
// power computed from them stays finite.
std::vector<float> cleanedSamples(const std::vector<float>& channel, std::size_t n);

// A recording safe to measure and replay: both channels cut to the shorter one
// and cleaned as above; rate and tempo as they were.
Capture cleanedCapture(const Capture& capture);

inline constexpr int kNumLowPeaks = 3;
inline constexpr int kNumDetectorSteps = 21; // percentiles 0, 5, ..., 100 %

// The measurement record: 1120 bytes, little-endian, persisted byte for byte.
struct Analysis
{
    std::int32_t version = 3;
    bool valid = false;      // long enough and measured
    bool reference = false;  // taken for LEARN REF
    std::uint8_t reserved[2] {};
    double sampleRate = 48000.0;
    float seconds = 0.0f;
    float bpm = kDefaultBpm;
    float integrated = -100.0f;   // LUFS
    float lra = 0.0f;             // LU
    float truePeak = -100.0f;     // dBTP
    float samplePeak = -100.0f;   // dBFS
    float plr = 0.0f;             // truePeak - integrated, dB
    float maxMomentary = -100.0f; // LUFS
    float bandDb[kNumBands] {};   // long-term band level, 0 dB = a full-scale sine
    float sideDb[kNumBands] {};   // side minus mid per band, dB
    float corr[kNumBands] {};     // left/right correlation per band
    float levelP50[kNumBands] {}; // short-frame band level percentiles of the loud frames, dB
    float levelP90[kNumBands] {};
    float levelP98[kNumBands] {};
    float prominenceP90[kNumBands] {}; // narrow-peak prominence, 90th percentile, dB
    float lowPeakHz[kNumLowPeaks] {};  // strongest bass peaks, 28 to 150 Hz
    float lowPeakDb[kNumLowPeaks] {};  // their prominence, dB
    std::int32_t lowPeakCount = 0;     // 0..3
    float crestLow = 0.0f;             // below 150 Hz, dB
    float crestHigh = 0.0f;            // above 150 Hz, dB
    float detFull[kNumDetectorSteps] {}; // fast detector percentiles, full band, dB
    float det100[kNumDetectorSteps] {};  // the same after a 100 Hz high-pass, dB
};

inline constexpr std::size_t kAnalysisBytes = 1120;

static_assert(std::is_standard_layout_v<Analysis> && std::is_trivially_copyable_v<Analysis>);
static_assert(sizeof(bool) == 1 && sizeof(float) == 4 && sizeof(double) == 8);
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the saved record is little-endian");
#endif
static_assert(sizeof(Analysis) == kAnalysisBytes);
static_assert(offsetof(Analysis, version) == 0 && offsetof(Analysis, valid) == 4 && offsetof(Analysis, reference) == 5);
static_assert(offsetof(Analysis, reserved) == 6 && offsetof(Analysis, sampleRate) == 8);
static_assert(offsetof(Analysis, seconds) == 16 && offsetof(Analysis, bpm) == 20);
static_assert(offsetof(Analysis, integrated) == 24 && offsetof(Analysis, lra) == 28);
static_assert(offsetof(Analysis, truePeak) == 32 && offsetof(Analysis, samplePeak) == 36);
static_assert(offsetof(Analysis, plr) == 40 && offsetof(Analysis, maxMomentary) == 44);
static_assert(offsetof(Analysis, bandDb) == 48 && offsetof(Analysis, sideDb) == 172);
static_assert(offsetof(Analysis, corr) == 296 && offsetof(Analysis, levelP50) == 420);
static_assert(offsetof(Analysis, levelP90) == 544 && offsetof(Analysis, levelP98) == 668);
static_assert(offsetof(Analysis, prominenceP90) == 792 && offsetof(Analysis, lowPeakHz) == 916);
static_assert(offsetof(Analysis, lowPeakDb) == 928 && offsetof(Analysis, lowPeakCount) == 940);
static_assert(offsetof(Analysis, crestLow) == 944 && offsetof(Analysis, crestHigh) == 948);
static_assert(offsetof(Analysis, detFull) == 952 && offsetof(Analysis, det100) == 1036);

// A record limited to what a real recording can give: flags left as they are,
// reserved bytes 0, the peak count 0..3, levels -240..+40 dB, level differences
// (side to mid, prominence, peak-to-loudness) within +-280 dB, the loudness range
// 0..280 LU, crests -10..+100 dB, correlations -1..1, bass peaks 0..1000 Hz,
// 0..3600 s; a value that is not finite or beyond 1e6 in magnitude, a rate
// outside 8 to 768 kHz and a tempo that knownTempo does not know take their
// defaults. The host state saves records
// through it, so what it writes reads back the same.
Analysis analysisWithinRanges(const Analysis& record);

// A saved record read back: the default record unless the block is exactly
// 1120 bytes of version 3; then the block with its flags read as 0/1 and
// limited by analysisWithinRanges.
Analysis analysisFromBytes(const void* data, std::size_t size);

// Measures a recording. Too little signal (under 3 s) gives an invalid record.
// shouldStop, when given, is asked between the long stages; when it answers
// true the analysis ends at once and returns an invalid record.
Analysis analyse(const Capture& capture, bool reference, const StopCheck& shouldStop = {});

// Crest factors (dB, a sine reads 0) below and above a 150 Hz split of a
// stereo signal, as the median over its loud 50 ms windows. stop is asked
// after every window; once it fires the figures are unfinished.
void crests(const float* left, const float* right, int n, double sampleRate, float& crestLow, float& crestHigh,
            const StopCheck& stop = {});

// Bins [lo, hi) of a band in a power spectrum of fftSize / 2 + 1 bins.
struct BinSpan
{
    int lo = 1, hi = 1;
    bool empty() const { return lo >= hi; }
};

// The bins from ceil(loHz x fftSize / rate), at least 1, up to but not
// including ceil(hiHz x fftSize / rate), at most fftSize / 2 + 1.
BinSpan bandBins(int fftSize, double sampleRate, double loHz, double hiHz);

// The kBandHz index nearest to hz in log frequency (the lower one on a tie; 0 for hz <= 0).
int nearestBand(double hz);

// Edges of third-octave band i of kBandHz (2^-1/6 and 2^1/6 of its centre).
inline float bandLowEdge(int i) { return kBandHz[i] * 0.8909f; }
inline float bandHighEdge(int i) { return kBandHz[i] * 1.1225f; }

// Level in dB of one band of a Hann-windowed power spectrum of fftSize / 2 + 1
// bins: a windowed sine of amplitude A reads 20 log10(A); an empty band -240.
float bandLevelDb(const float* power, int fftSize, double sampleRate, double loHz, double hiHz);

} // namespace cv
