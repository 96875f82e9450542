#pragma once
// Music-like stereo test audio for the screen's pictures and benchmarks: at 120 BPM a kick on
// every beat, a snare on two and four, closed hi-hats on the eighths, a bass line, a sustained
// chord with a little width and a lead line around 1 to 2 kHz. Mostly mid, a little side.
// Deterministic: the same seed gives the same samples.

#include <cmath>
#include <random>

namespace cv::test
{

class Music
{
public:
    explicit Music(double sampleRate, unsigned seed = 17) : rate(sampleRate), rng(seed) {}

    // The next stereo sample pair.
    void next(float& left, float& right)
    {
        const double t = static_cast<double>(count++) / rate;
        const double beat = t * 2.0; // 120 BPM
        const double inBeat = beat - std::floor(beat);
        const int beatIndex = static_cast<int>(beat);
        const double eighth = beat * 2.0 - std::floor(beat * 2.0);

        // Kick: a falling sine with a fast decay.
        const double kickT = inBeat / 2.0;
        kickPhase += 2.0 * kPi * (48.0 + 90.0 * std::exp(-kickT * 35.0)) / rate;
        const double kick = 0.55 * std::exp(-kickT * 14.0) * std::sin(kickPhase);

        // Snare on beats 2 and 4: a short noise burst with a 190 Hz body.
        const double white = noise(rng);
        double snare = 0.0;
        if (beatIndex % 2 == 1)
        {
            const double st = kickT;
            snareTone = 0.2 * std::exp(-st * 30.0) * std::sin(2.0 * kPi * 190.0 * st);
            snare = snareTone + 0.22 * std::exp(-st * 22.0) * bandNoise(white);
        }

        // Closed hat on the eighths: high-passed noise, very short.
        hatState = 0.35 * hatState + white;
        const double hat = 0.07 * std::exp(-eighth * 0.25 * 60.0) * (white - hatState * 0.6);

        // Bass: a rounded saw on a four-bar figure.
        static constexpr double kBassNotes[8] = { 55.0, 55.0, 65.41, 73.42, 55.0, 82.41, 73.42, 65.41 };
        const double bassHz = kBassNotes[(beatIndex / 2) % 8];
        bassPhase += bassHz / rate;
        bassPhase -= std::floor(bassPhase);
        const double saw = 2.0 * bassPhase - 1.0;
        bassLp += 0.08 * (saw - bassLp);
        const double bass = 0.28 * bassLp * (0.7 + 0.3 * std::exp(-inBeat * 4.0));

        // Chord: three tones with two harmonics each, slightly detuned between the channels.
        static constexpr double kChord[3] = { 220.0, 277.18, 329.63 };
        double chordL = 0.0, chordR = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            const double f = kChord[k];
            chordL += std::sin(2.0 * kPi * f * t) + 0.3 * std::sin(4.0 * kPi * f * t);
            chordR += std::sin(2.0 * kPi * f * 1.003 * t) + 0.3 * std::sin(4.0 * kPi * f * 1.003 * t);
        }

        // Lead: a melody in the 1 to 2 kHz range with a little vibrato.
        static constexpr double kLead[8] = { 880.0, 1046.5, 1174.7, 1318.5, 1174.7, 1046.5, 987.8, 1567.98 };
        const double leadHz = kLead[beatIndex % 8] * (1.0 + 0.004 * std::sin(2.0 * kPi * 5.5 * t));
        leadPhase += 2.0 * kPi * leadHz / rate;
        const double lead = 0.06 * (0.5 + 0.5 * std::exp(-inBeat * 3.0))
                            * (std::sin(leadPhase) + 0.25 * std::sin(2.0 * leadPhase));

        const double mid = kick + snare + bass + 0.035 * (chordL + chordR) * 0.5 + lead + hat * 0.5;
        const double side = 0.035 * (chordL - chordR) * 0.5 + hat * 0.5 * 0.3 + 0.002 * noise(rng);
        left = static_cast<float>(mid + side);
        right = static_cast<float>(mid - side);
    }

    // Fills n samples of both channels.
    void fill(float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
            next(left[i], right[i]);
    }

private:
    static constexpr double kPi = 3.14159265358979323846;

    // Noise through a gentle band-pass around 2 kHz.
    double bandNoise(double white)
    {
        bpLow += 0.25 * (white - bpLow);
        bpHigh += 0.02 * (bpLow - bpHigh);
        return bpLow - bpHigh;
    }

    double rate;
    long long count = 0;
    std::mt19937 rng;
    std::uniform_real_distribution<double> noise { -1.0, 1.0 };
    double kickPhase = 0.0, bassPhase = 0.0, bassLp = 0.0, leadPhase = 0.0;
    double snareTone = 0.0, hatState = 0.0, bpLow = 0.0, bpHigh = 0.0;
};

} // namespace cv::test
