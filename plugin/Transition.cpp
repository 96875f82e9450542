/*
 * Measures how far parameter sets lie apart, decides whether each change goes to a chain or into a
 * crossover, applies the crossover and bypass fades sample by sample, and sizes the warm-up.
 * ChangeCheck builds a table of rows once from the AllP layout, and measure walks it to fill a
 * SettingsMove. reachOf turns that move into the modules a crossover reaches and restarts, and
 * warmUpOf turns the reached modules' longest attack into warm-up lengths. Crossover's counters
 * (warmLeft, faded, startedFor, endBy, waitingSince) are changed only by route, afterSwap and mix,
 * and prepare must run first so the sample lengths match the rate.
 */
#include "plugin/Transition.h"

#include "dsp/Resonance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace cv
{

namespace
{
// On its own this step makes measure report a jump, whatever else moved.
constexpr float kInputStepDb = 12.0f;
// A module's own values moved by more than this (in full ranges, summed over its rows) restart it in a
// crossover: further than automation moves them from one block to the next.
constexpr float kCarryRanges = 0.1f;
// An input gain moved by this much or more restarts every module in a crossover.
constexpr float kCarryInputDb = 1.0f;
} // namespace

ChangeCheck::ChangeCheck()
{
    // The default AllP only supplies member addresses for byte offsets; visitParams must visit
    // members in kSpecs row order, since k indexes both rows and kSpecs.
    AllP probe;
    const auto* base = reinterpret_cast<const char*>(&probe);
    int k = 0;
    visitParams(probe, [&](const char* id, auto& member) {
        using T = std::decay_t<decltype(member)>;
        auto& row = rows[(size_t) k];
        const auto& spec = kSpecs[(size_t) k++];
        row.offset = (int) (reinterpret_cast<const char*>(&member) - base);
        row.type = std::is_same_v<T, float> ? 'f' : std::is_same_v<T, int> ? 'i' : 'b';
        row.module = moduleOfParam(id);
        row.min = spec.min;
        row.max = spec.max;
        // Switches count on their own (measure counts the modules switching).
        if (row.type == 'b')
            return;
        // Log scale only when min is positive, so ln(max / min) and ln(b / a) are defined; on a 20
        // Hz to 20 kHz row a doubling counts ln 2 / ln 1000, about 0.1003 ranges, just over
        // kCarryRanges.
        row.log = spec.log != 0 && spec.min > 0.0f;
        row.span = row.log ? (float) (1.0 / std::log((double) spec.max / spec.min)) : 1.0f / (spec.max - spec.min);
    });
}

// Copies kNumParams floats, so raw must hold at least that many; changed compares the same bytes.
void ChangeCheck::reset(const float* raw) { std::memcpy(last, raw, sizeof(last)); }

bool ChangeCheck::changed(const float* raw) const { return std::memcmp(last, raw, sizeof(last)) != 0; }

float ChangeCheck::valueOf(const Row& row, const AllP& p) const
{
    const auto* at = reinterpret_cast<const char*>(&p) + row.offset;
    // Bool rows never reach here: they return early in the constructor, keep span 0 and are
    // skipped by measure.
    return row.type == 'f' ? *reinterpret_cast<const float*>(at) : (float) *reinterpret_cast<const int*>(at);
}

SettingsMove ChangeCheck::measure(const AllP& from, const AllP& to) const
{
    SettingsMove move;
    int switched = 0;
    for (int m = 0; m < kNumModules; ++m)
        if (from.on[m] != to.on[m])
        {
            ++switched;
            move.moduleMoved[(size_t) m] = true;
            move.switchedOn[(size_t) m] = to.on[m];
        }

    float moved = 0.0f;
    float moduleRanges[kNumModules] {};
    for (const auto& row : rows)
    {
        // Bool rows are left out; module switches were already counted from on[] above.
        if (row.span == 0.0f)
            continue;
        // Clamping keeps a stray value from inflating the move, and on log rows keeps both values
        // positive.
        const float a = std::clamp(valueOf(row, from), row.min, row.max);
        const float b = std::clamp(valueOf(row, to), row.min, row.max);
        if (a == b)
            continue;
        const float ranges = (row.log ? std::abs(std::log(b / a)) : std::abs(b - a)) * row.span;
        moved += ranges;
        if (row.module >= 0)
            moduleRanges[row.module] += ranges;
    }
    // A module off in both sets never restarts for values it was not playing.
    for (int m = 0; m < kNumModules; ++m)
        if ((from.on[m] || to.on[m]) && moduleRanges[m] > kCarryRanges)
            move.moduleMoved[(size_t) m] = move.valuesMoved[(size_t) m] = true;

    // Sum of input and output moves in dB: one module switching with the input up 4 and the output
    // down 3 gives 7, a jump.
    const float gainMoved = std::abs(to.in - from.in) + std::abs(to.out - from.out);
    move.inputStep = std::abs(to.in - from.in) >= kInputStepDb;
    move.inputMoved = std::abs(to.in - from.in) >= kCarryInputDb;
    move.any = switched > 0 || moved > 0.0f;
    move.jump = switched >= 2 || (switched == 1 && gainMoved >= 6.0f) || moved >= 2.0f || move.inputStep;
    return move;
}

void Crossover::prepare(double sampleRate)
{
    // At 48 kHz this gives 960, 9600 and 12000 samples, the members' defaults; the floor of 1
    // keeps the fade step finite.
    fadeLength = std::max(1, (int) std::lround(kFadeSeconds * sampleRate));
    restartWithin = (int) std::lround(kRestartWithinSeconds * sampleRate);
    heardWithin = (int) std::lround(kHeardWithinSeconds * sampleRate);
    stop();
}

void Crossover::stop()
{
    warmLeft = 0;
    // warmLeft 0 with faded equal to fadeLength makes running() false.
    faded = fadeLength;
    waitingSince = -1;
}

Crossover::Decision Crossover::route(const Offer& offer, std::int64_t now)
{
    // A batch always crosses over, even when measured as smooth.
    const bool jump = offer.batch || offer.jump;
    if (! running())
        return jump ? begin(Action::Start, offer.fullWarm, now, now, offer.fullWarm) : Decision { Action::Hand };
    if (warming() && ! jump)
        return { Action::Hand };
    if (warming())
    {
        // Back to the settings playing: the warming ones are still heard, so settings that keep alternating
        // are followed; the way back follows as the next crossover.
        const bool newToPlaying = offer.batch ? ! offer.sameAsPlaying : offer.jumpFromPlaying;
        // A jump back to the playing settings gets -1 here and so waits.
        const int warm = newToPlaying ? restartWarm(offer, now) : -1;
        if (warm >= 0)
            return begin(Action::Restart, warm, startedFor, now, offer.fullWarm);
    }
    return wait(now);
}

Crossover::Decision Crossover::afterSwap(const Offer& offer, std::int64_t now)
{
    if (! waiting())
        return { Action::Hand };
    const std::int64_t since = waitingSince;
    if (offer.batch || offer.jump)
        return begin(Action::Start, offer.fullWarm, since, now, offer.fullWarm);
    stop();
    return { Action::Hand };
}

int Crossover::restartWarm(const Offer& offer, std::int64_t now)
{
    // With startedFor 0, endBy 9600, fullWarm 4800, fade 960 and now 3000: aim 9600, room 5640,
    // warm clamped to 4800; limit max(9600, 12000) is 12000, and 3000 + 4800 + 960 = 8760 fits, so
    // 4800 is returned.
    const std::int64_t aim = std::max(endBy, startedFor + (std::int64_t) offer.fullWarm + fadeLength);
    const std::int64_t room = aim - now - fadeLength;
    const int warm = std::max(offer.floorWarm, (int) std::clamp<std::int64_t>(room, 0, offer.fullWarm));
    const std::int64_t limit = std::max(aim, startedFor + heardWithin);
    return now + warm + fadeLength <= limit ? warm : -1;
}

Crossover::Decision Crossover::wait(std::int64_t now)
{
    if (! waiting())
        waitingSince = now;
    return { Action::Wait };
}

Crossover::Decision Crossover::begin(Action action, int warmSamples, std::int64_t since, std::int64_t now,
                                     int fullWarm)
{
    // At least one warm sample keeps warming() true, so the fade never begins in the same call.
    warmLeft = std::max(warmSamples, 1);
    faded = 0;
    startedFor = since;
    const std::int64_t full = since + (std::int64_t) fullWarm + fadeLength;
    // A restart keeps the deadline it had unless a full crossover from since ends later; a start
    // takes the latest of its own end, that full crossover and since plus restartWithin.
    endBy = action == Action::Restart ? std::max(endBy, full)
                                      : std::max({ now + warmLeft + fadeLength, full, since + restartWithin });
    waitingSince = -1;
    return { action, warmLeft, since };
}

int Crossover::samplesUntilSwap(int n) const
{
    if (! running())
        return n;
    // The caller splits its chunk here so that the mix call in which running() turns false ends on
    // the swap.
    return std::min(n, warmLeft + fadeLength - faded);
}

bool Crossover::mix(float* oldL, float* oldR, const float* newL, const float* newR, int n)
{
    // Warm samples leave the old output untouched.
    const int warm = std::min(warmLeft, n);
    warmLeft -= warm; // the new chain's output of these samples is not heard
    const float step = 1.0f / (float) fadeLength;
    for (int i = warm; i < n; ++i)
    {
        // With fadeLength 960 the first faded sample uses 1/960 and the 960th exactly 1; after
        // that k stays 1 and the output is the new chain's.
        const float k = faded < fadeLength ? (float) (faded + 1) * step : 1.0f;
        faded = std::min(faded + 1, fadeLength);
        oldL[i] += k * (newL[i] - oldL[i]);
        oldR[i] += k * (newR[i] - oldR[i]);
    }
    return ! running();
}

void BypassFade::prepare(double sampleRate)
{
    length = std::max(1, (int) std::lround(kFadeSeconds * sampleRate));
    pos = 0;
}

void BypassFade::mix(float* left, float* right, const float* dryL, const float* dryR, int n, bool bypassed)
{
    // Fully on the chain's output and not bypassed: nothing to do.
    if (! bypassed && pos == 0)
        return;
    const float step = 1.0f / (float) length;
    for (int i = 0; i < n; ++i)
    {
        // pos moves before it is used, so the first bypassed sample already takes 1/length of the
        // dry signal.
        pos = bypassed ? std::min(pos + 1, length) : std::max(pos - 1, 0);
        if (pos == length)
        {
            left[i] = dryL[i];
            right[i] = dryR[i];
            continue;
        }
        const float k = (float) pos * step;
        left[i] += k * (dryL[i] - left[i]);
        right[i] += k * (dryR[i] - right[i]);
    }
}

Reach reachOf(const SettingsMove& move, const std::array<int, kNumModules>& oldOrder,
              const std::array<int, kNumModules>& newOrder)
{
    Reach reach;
    // A module keeps its state only while the input gain and every position up to it hold the same
    // module unmoved; from the first changed position on, every later module is reached.
    bool intact = ! move.inputMoved;
    for (int p = 0; p < kNumModules; ++p)
    {
        const int m = newOrder[(size_t) p];
        intact = intact && oldOrder[(size_t) p] == m && ! move.moduleMoved[(size_t) m];
        reach.reached[(size_t) m] = ! intact;
        reach.restart[(size_t) m] = move.switchedOn[(size_t) m] || move.valuesMoved[(size_t) m] || move.inputStep;
    }
    return reach;
}

double longestAttackMs(const AllP& p, const std::array<bool, kNumModules>& among)
{
    // A module counts only when marked in among and switched on in p.
    const auto counts = [&](int m) { return among[(size_t) m] && p.on[m]; };
    double attackMs = 0.0;
    if (counts(kBusComp))
        attackMs = std::max(attackMs, (double) p.bc.att);
    if (counts(kMultiband))
        for (const auto* band : { &p.mb.lo, &p.mb.mi, &p.mb.hi })
            attackMs = std::max(attackMs, (double) band->att);
    if (counts(kDynEq))
        for (const auto& band : p.de.band)
            if (band.on)
                attackMs = std::max(attackMs, (double) band.att);
    if (counts(kResonance))
        attackMs = std::max(attackMs, 1000.0 * dsp::Resonance::attackSeconds(p.rs.speed));
    return attackMs;
}

double longestAttackMs(const AllP& p)
{
    std::array<bool, kNumModules> all;
    all.fill(true);
    return longestAttackMs(p, all);
}

WarmUp warmUpOf(const AllP& p, const std::array<bool, kNumModules>& reached, double sampleRate, int chainLatency)
{
    const double attackSeconds = longestAttackMs(p, reached) / 1000.0;
    const auto samples = [&](double seconds) { return chainLatency + (int) std::ceil(seconds * sampleRate); };
    // At 48 kHz with latency 64 and a longest attack of 80 ms: full = 64 + 7680 = 7744 and floor =
    // 64 + 3840 = 3904; with no attack the 100 ms and 50 ms minimums give 4864 and 2464.
    return { samples(std::max(0.100, 2.0 * attackSeconds)), samples(std::max(0.050, attackSeconds)) };
}

} // namespace cv
