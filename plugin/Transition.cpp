#include "plugin/Transition.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cv
{

namespace
{
constexpr float kInputStepDb = 12.0f;
} // namespace

ChangeCheck::ChangeCheck()
{
    for (int k = 0; k < kNumParams; ++k)
    {
        const auto& row = kSpecs[(size_t) k];
        // Switches count on their own (isJump counts the modules switching).
        if (row.unit == Toggle)
            continue;
        logRow[k] = row.log != 0 && row.min > 0.0f;
        span[k] = logRow[k] ? (float) (1.0 / std::log((double) row.max / row.min)) : 1.0f / (row.max - row.min);
    }
}

void ChangeCheck::reset(const float* raw) { std::memcpy(last, raw, sizeof(last)); }

bool ChangeCheck::changed(const float* raw) const { return std::memcmp(last, raw, sizeof(last)) != 0; }

bool ChangeCheck::isJump(const float* raw, const AllP& from, const AllP& to)
{
    int switched = 0;
    for (int m = 0; m < kNumModules; ++m)
        switched += from.on[m] != to.on[m] ? 1 : 0;
    const float gainMoved = std::abs(to.in - from.in) + std::abs(to.out - from.out);

    float moved = 0.0f;
    for (int k = 0; k < kNumParams; ++k)
    {
        if (raw[k] == last[k] || span[k] == 0.0f)
            continue;
        const auto& row = kSpecs[(size_t) k];
        const float a = std::clamp(last[k], row.min, row.max), b = std::clamp(raw[k], row.min, row.max);
        moved += (logRow[k] ? std::abs(std::log(b / a)) : std::abs(b - a)) * span[k];
    }
    reset(raw);
    // A large step of the input gain is a jump too: the compressors would take seconds to recover from the
    // level they were working on.
    const bool inputStep = std::abs(to.in - from.in) >= kInputStepDb;
    return switched >= 2 || (switched == 1 && gainMoved >= 6.0f) || moved >= 2.0f || inputStep;
}

void Crossfade::prepare(double sampleRate)
{
    fadeLength = std::max(1, (int) std::lround(kFadeSeconds * sampleRate));
    warmLeft = 0;
    faded = fadeLength;
}

void Crossfade::start(int warmSamples)
{
    warmLeft = std::max(warmSamples, 1);
    faded = 0;
}

bool Crossfade::mix(float* oldL, float* oldR, const float* newL, const float* newR, int n)
{
    if (warmLeft > 0)
    {
        warmLeft -= n; // whole chunks: the new chain's output of this chunk is not heard
        return false;
    }
    const float step = 1.0f / (float) fadeLength;
    for (int i = 0; i < n; ++i)
    {
        const float k = faded < fadeLength ? (float) (faded + 1) * step : 1.0f;
        faded = std::min(faded + 1, fadeLength);
        oldL[i] += k * (newL[i] - oldL[i]);
        oldR[i] += k * (newR[i] - oldR[i]);
    }
    return faded >= fadeLength;
}

double longestAttackMs(const AllP& p)
{
    double attackMs = 0.0;
    if (p.on[kBusComp])
        attackMs = std::max(attackMs, (double) p.bc.att);
    if (p.on[kMultiband])
        for (const auto* band : { &p.mb.lo, &p.mb.mi, &p.mb.hi })
            attackMs = std::max(attackMs, (double) band->att);
    if (p.on[kDynEq])
        for (const auto& band : p.de.band)
            if (band.on)
                attackMs = std::max(attackMs, (double) band.att);
    return attackMs;
}

int warmUpSamples(const AllP& p, double sampleRate, int chainLatency)
{
    const double settleSeconds = std::max(0.100, 2.0 * longestAttackMs(p) / 1000.0);
    return std::max(chainLatency + 64, (int) std::ceil(settleSeconds * sampleRate));
}

} // namespace cv
