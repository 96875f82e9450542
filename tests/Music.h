#pragma once
// Music-like stereo test audio with real dynamics: four-on-the-floor kick, an
// off-beat bass line, claps, sixteenth hats, a pad, and a breakdown without
// drums. Deterministic for a seed. Shared by the solver tests, the LISTEN
// end-to-end test and the solve benchmark.

#include <cmath>
#include <cstdint>
#include <vector>

namespace cv::test
{

struct Music
{
    std::vector<float> left, right;
    double sampleRate = 48000.0;
    double bpm = 124.0;
};

namespace detail
{
// Small deterministic noise source, uniform in [-1, 1).
struct Noise
{
    std::uint32_t state;
    explicit Noise(std::uint32_t seed) : state(seed * 2654435761u + 1u) {}
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
    }
};
} // namespace detail

// seconds x sampleRate samples of the groove at bpm.
inline Music music(double seconds, double sampleRate = 48000.0, std::uint32_t seed = 1, double bpm = 124.0)
{
    constexpr double pi = 3.14159265358979323846;
    Music m;
    m.sampleRate = sampleRate;
    m.bpm = bpm;
    const auto n = (std::size_t) (seconds * sampleRate);
    m.left.resize(n);
    m.right.resize(n);

    const double beat = 60.0 / bpm, sixteenth = beat / 4.0, bar = 4.0 * beat;
    const double bassNotes[4] = { 55.0, 55.0, 65.4, 49.0 }; // one per bar, repeating
    detail::Noise noise(seed);
    double hatHp = 0.0, hatPrev = 0.0, clapLp = 0.0; // the noise voices' one-pole filter states
    double phaseBass = 0.0;

    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / sampleRate;
        const int barIndex = (int) (t / bar);
        const bool breakdown = barIndex % 6 == 4; // every sixth bar has no drums
        const double inBeat = std::fmod(t, beat);
        const int beatInBar = (int) (std::fmod(t, bar) / beat);
        const double inSixteenth = std::fmod(t, sixteenth);
        const int sixteenthInBeat = (int) (inBeat / sixteenth);

        // Kick: a falling sine with a fast decay; the first beat of a bar a little harder.
        double kick = 0.0;
        if (! breakdown)
        {
            const double f = 48.0 + 110.0 * std::exp(-inBeat * 35.0);
            const double accent = beatInBar == 0 ? 1.0 : 0.85;
            kick = accent * 0.62 * std::exp(-inBeat * 9.0) * std::sin(2.0 * pi * f * inBeat);
        }

        // Bass: the off-beat eighth, a sine and its octave with a short envelope.
        const double inOff = std::fmod(t + beat / 2.0, beat);
        const double bassEnv = inOff < beat / 2.0 ? (1.0 - std::exp(-inOff * 400.0)) * std::exp(-inOff * 6.0) : 0.0;
        phaseBass += 2.0 * pi * bassNotes[barIndex % 4] / sampleRate;
        const double bass = 0.26 * bassEnv * (std::sin(phaseBass) + 0.35 * std::sin(2.0 * phaseBass));

        // Clap on beats 2 and 4: band-limited noise with a quick decay.
        const double white = noise.next();
        clapLp += 0.35 * (white - clapLp);
        double clap = 0.0;
        if (! breakdown && (beatInBar == 1 || beatInBar == 3))
            clap = 0.9 * std::exp(-inBeat * 28.0) * (clapLp - 0.5 * white);

        // Hats on every sixteenth, the off-beat one accented; high-passed noise.
        const double hatWhite = noise.next();
        hatHp = 0.6 * (hatHp + hatWhite - hatPrev);
        hatPrev = hatWhite;
        const double hatLevel = sixteenthInBeat == 2 ? 0.16 : 0.07;
        const double hat = breakdown ? 0.0 : hatLevel * std::exp(-inSixteenth * 90.0) * hatHp;

        // Pad: a slow chord, a little wider and louder in the breakdown.
        const double swell = breakdown ? 1.8 : 1.0;
        const double pad = swell * 0.025
                           * (std::sin(2.0 * pi * 220.0 * t) + std::sin(2.0 * pi * 261.6 * t)
                              + std::sin(2.0 * pi * 329.6 * t))
                           * (0.8 + 0.2 * std::sin(2.0 * pi * 0.25 * t));
        const double padSide = swell * 0.012 * std::sin(2.0 * pi * 330.4 * t + 0.7);

        const double centre = kick + bass + 0.8 * clap + pad;
        m.left[i] = (float) (centre + 0.2 * clap * 0.5 + hat * 0.8 + padSide);
        m.right[i] = (float) (centre - 0.2 * clap * 0.5 + hat * 1.2 - padSide);
    }
    return m;
}

} // namespace cv::test
