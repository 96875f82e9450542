#pragma once
// Resonance suppressor: a short-time Fourier transform (square-root Hann, 75 % overlap) that finds bins
// standing out from their neighbourhood and turns them down, with attack and release per bin, on the
// linked pair or on mid and side separately. Latency = transform size (1024 up to 50 kHz, 2048 up to
// 100 kHz, 4096 above); meter and reduction change once per hop (a quarter of the transform).
//
// Owner, before every process call: copy the resonance parameter block into `params` and set `delta`
// (true to hear only what is removed: the input delayed by the latency minus the result).

#include "dsp/DelayLine.h"
#include "dsp/Fft.h"
#include "dsp/Module.h"
#include "params/AllP.h"

#include <array>
#include <complex>
#include <memory>
#include <vector>

namespace cv::dsp
{

class Resonance : public Module
{
public:
    static constexpr int kBands = 64; // sixth-octave bands from 20 Hz: band b spans 20 x 2^(b/6) to 20 x 2^((b+1)/6)

    Resonance();
    ~Resonance() override;

    // Picks the transform size for the rate, makes the transforms, the window and every buffer, all zeroed.
    void prepare(double sampleRate, int maxBlock) override;
    // Zeroes input, output and dry buffers, reduction states, the published reductions and the hop counter.
    void reset() override;
    int latency() const override { return size; }
    // Per sample: in, out and the dry line; a frame of spectral work every hop.
    void process(float* left, float* right, int n) override;
    void copyStateFrom(const Module& other) override { *this = static_cast<const Resonance&>(other); }

    // Cut in dB (0 or more) of each sixth-octave band, from the last frame.
    std::array<Published<float>, kBands> reduction {};
    // Set by the owner before each call: output what is removed instead of the result.
    bool delta = false;

    RsP params;
    double sampleRate = 48000.0;

private:
    // Buffers of one audio channel.
    struct Channel
    {
        std::vector<float> input;    // last N input samples; the newest hop fills the end
        std::vector<float> output;   // overlap-add accumulator; position 0 is the next sample out
        DelayLine dry;               // the input delayed by N (delta listening)
        std::unique_ptr<Fft> fft;    // its spectrum holds bins 0 to N/2 of the current frame

        // Copies the running buffers. Each channel keeps its own transform: its buffers hold only the frame
        // being worked on, filled anew every hop.
        Channel& operator=(const Channel& other)
        {
            input = other.input;
            output = other.output;
            dry = other.dry;
            return *this;
        }
    };

    // What one frame works with, from the parameters.
    struct FrameSettings
    {
        double depthDb;   // largest cut
        double offsetDb;  // how far a bin must stand out over its neighbourhood
        double attack;    // per-frame coefficients of the bin reductions
        double release;
    };

    void processFrame();
    bool tablesStale() const;
    void buildTables();
    FrameSettings frameSettings() const;
    void analyse();
    // One pass over the bins: a alone, or a and b linked (their mean power; the same gains for both).
    void reducePass(std::complex<float>* a, std::complex<float>* b, std::vector<double>& state,
                    const FrameSettings& settings);
    void synthesise();
    void publish();

    int size = 0; // N, also the latency
    int hop = 0;  // N / 4
    int half = 0; // N / 2, the highest bin
    std::vector<float> window; // periodic square-root Hann, analysis and synthesis

    Channel channels[2];
    int hopCount = 0; // sample within the current hop

    // Per bin 0 to N/2.
    std::vector<int> lower, upper;   // neighbourhood
    std::vector<double> weight;      // frequency range weight
    std::vector<int> bandOf;         // sixth-octave band, -1 outside 20 Hz to band 63
    std::vector<double> power, prefix; // prefix has N/2 + 2 entries: prefix[k] = sum of power below bin k
    std::vector<double> reductionState[2]; // dB; Linked uses the first, Mid / Side one each
    std::vector<double> smoothA, smoothB;  // reductions smoothed across frequency
    std::vector<double> gain;              // scratch: each bin's linear gain
    std::array<double, kBands> bandMax {}; // this frame's largest smoothed reduction per band

    bool tablesBuilt = false;
    double tableSharp = 0.0, tableLo = 0.0, tableHi = 0.0;
};

} // namespace cv::dsp
