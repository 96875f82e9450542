#pragma once
// What a solve is asked for and what it returns.

#include "listen/Note.h"
#include "listen/Profiles.h"
#include "params/AllP.h"

#include <vector>

namespace cv
{

struct SolveSettings
{
    int genre = 0;        // index into kGenreNames
    int style = 1;        // index into kStyleNames
    int intensity = 1;    // index into kIntensityNames
    int mode = 0;         // Mode: 0 Hand-off, 1 Self-master
    bool useRef = false;  // the tonal target is the learned reference
    float ref[kNumBands] {};     // learned reference curve on kBandHz, dB
    float levelNow = -100.0f; // input short-term loudness when a generic chain was asked for, LUFS
    int recipes = 0;      // bit i = recipe i is on

    // Fit request: the basis' parameters and the amounts it was working at.
    bool fit = false;
    AllP fitParams;
    bool amKnown = false;
    float amBc = 0.0f;
    float amMb[3] {};
    float amClip = 0.0f;
    juce::String basisName;
};

struct Plan
{
    AllP params;               // the chain to apply
    std::vector<Note> notes;   // in the order they were written
    juce::String headline;
    float expectedLufs = -100.0f;     // informational
    float expectedTruePeak = -100.0f; // informational
    bool solved = false;       // built by the solver, not the generic fallback
    bool usedCapture = false;  // the recording was replayed
    bool keepOrder = false;    // apply with the order armed at fit time
};

} // namespace cv
