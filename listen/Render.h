#pragma once
// Offline render: plays a recorded stereo signal through part of a chain of
// freshly built modules, away from the audio thread, and measures the result.
// The solver uses it to hear what a candidate parameter set does to the track.
// It never touches the processor's live modules.

#include "listen/StopCheck.h"
#include "params/AllP.h"

#include <vector>

namespace cv
{

// The chunk every replayed module is prepared for and fed in, as on the audio path.
inline constexpr int kRenderBlock = 512;

// What one render measured.
struct RenderStats
{
    float integrated = -100.0f; // LUFS after the warm-up
    float truePeak = -240.0f;   // dBTP after the warm-up: 20 log10 of the held peak, floored at 1e-12
    float bcGr = 0.0f;          // bus compressor's mean reduction over the whole render, dB; 0 when it did not run
    float mbGr[3] {};           // multiband's mean reduction of the low, mid and high band, dB
    float clipFraction = 0.0f;  // clipper's clipped share of the (oversampled) samples it saw
};

// Renders n samples of left/right through the modules fromSlot up to, not
// including, toSlot that are switched on in params, in module-index order (the
// user's chain order plays no part), each module built and prepared fresh for
// sampleRate; bpm is the bus compressor's tempo. The clipper runs only when
// params.mode is Self-master. in and out gains are not applied. Every module's
// latency is removed (its tail flushed by zeros), so outLeft/outRight receive
// exactly n samples aligned with the input. Never fails: an empty range gives
// the input back unchanged and measures it.
void render(const AllP& params, const float* left, const float* right, int n, double sampleRate, double bpm,
            std::vector<float>& outLeft, std::vector<float>& outRight, RenderStats& stats, int fromSlot,
            int toSlot);

// The modules part of render: runs the range over the n = left.size() samples
// of left/right in place (the clipper only in Self-master) and fills the
// module statistics of stats (bcGr, mbGr, clipFraction), leaving the
// loudness and true peak alone. For replays whose measurement is not wanted.
// stop is asked between blocks; once it fires the samples and statistics are
// unfinished.
void renderInPlace(const AllP& params, std::vector<float>& left, std::vector<float>& right, double sampleRate,
                   double bpm, RenderStats& stats, int fromSlot, int toSlot, const StopCheck& stop = {});

// The measurement of a render: loudness and true peak over the samples after a
// warm-up of min(n / 4, half a second), whose filters keep their state; fills
// integrated and truePeak of stats and leaves the rest. stop is asked between
// blocks; once it fires the figures are unfinished.
void measureRender(const float* left, const float* right, int n, double sampleRate, RenderStats& stats,
                   const StopCheck& stop = {});

} // namespace cv
