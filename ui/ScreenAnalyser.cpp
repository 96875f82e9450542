// The screen's analyser (spectra, side against mid, third-octave bands) and the EQ curve.

#include "ui/Screen.h"

#include "dsp/Eq.h"
#include "dsp/Tap.h"
#include "listen/Analysis.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <complex>

namespace cv::ui
{

namespace
{

constexpr double kTwelfthOctave = 1.0293022;  // 2^(1/24): half of a 1/12-octave display band
constexpr double kSideBandRatio = 1.26;        // half of the two-thirds-octave side-against-mid band
constexpr float kSideSmoothing = 0.15f;        // per tick
constexpr double kBandAverage = 0.011049628;   // 1 - exp(-1/90): a 90-tick time constant
constexpr int kEqPoints = 240;

} // namespace

// Reads the newest kFftSize samples of both channels, windows their mid and side, transforms both,
// forms per-bin powers, and then feeds them into three displays: the 160-point spectrum, the
// side-against-mid curve, and the third-octave bands.
void Screen::computeSpectra(const cv::dsp::Tap& tap, float* spectrum, bool withSide, float* bands)
{
    tap.read(copyL.data(), copyR.data(), kFftSize);

    float* mid = fftMid.samples();
    float* side = fftSide.samples();
    for (int i = 0; i < kFftSize; ++i)
    {
        // The 0.5 factor makes mid (L+R)/2 and side (L-R)/2, so a signal equal in both channels
        // keeps its level in mid and leaves side empty.
        const float w = 0.5f * window[(size_t) i];
        mid[i] = (copyL[(size_t) i] + copyR[(size_t) i]) * w;
        side[i] = (copyL[(size_t) i] - copyR[(size_t) i]) * w;
    }
    fftMid.forward();
    fftSide.forward();

    for (int k = 0; k < kBins; ++k)
    {
        powerMid[(size_t) k] = std::norm(fftMid.spectrum()[k]);
        powerSide[(size_t) k] = std::norm(fftSide.spectrum()[k]);
        // Because mid and side are scaled by a half, |M|² + |S|² equals (|L|² + |R|²) / 2 per bin,
        // so power is the average of the two channels' powers.
        power[(size_t) k] = powerMid[(size_t) k] + powerSide[(size_t) k];
    }

    const double rate = processor.sampleRate.load();
    // Width of one FFT bin: at 48000 Hz it is 48000 / 8192, about 5.86 Hz.
    const double bin = rate / kFftSize;
    for (int j = 0; j < kSpectrumPoints; ++j)
    {
        const double f = spectrumHz(j);
        // The lower edge stays above the first bin and the upper edge at least one bin above it,
        // so low display points never collapse to an empty band. At 20 Hz and 48 kHz: lo =
        // max(19.43, 5.92) = 19.43 and hi = max(20.59, 25.29) = 25.29 Hz.
        const double lo = std::max(f / kTwelfthOctave, 1.01 * bin);
        const double hi = std::max(f * kTwelfthOctave, lo + bin);
        const float level = cv::bandLevelDb(power.data(), kFftSize, rate, lo, hi);
        // Rises at once, but falls by at most kFallPerTick per call: a held -40 dB against a new
        // -50 dB becomes -40.6 dB.
        spectrum[j] = level > spectrum[j] ? level : std::max(level, spectrum[j] - kFallPerTick);

        if (withSide)
        {
            const double sLo = f / kSideBandRatio, sHi = f * kSideBandRatio;
            const float c = cv::bandLevelDb(powerSide.data(), kFftSize, rate, sLo, sHi)
                            - cv::bandLevelDb(powerMid.data(), kFftSize, rate, sLo, sHi);
            // One-pole smoothing of the clamped difference: each call closes 15% of the gap, so a
            // jump from 0 to -20 dB reads -3 dB after one call.
            sideVsMid[j] += kSideSmoothing * (juce::jlimit(-40.0f, 10.0f, c) - sideVsMid[j]);
        }
    }

    if (bands == nullptr)
        return;
    for (int b = 0; b < cv::kNumBands; ++b)
    {
        double w = std::pow(10.0, cv::bandLevelDb(power.data(), kFftSize, rate, cv::bandLowEdge(b), cv::bandHighEdge(b)) / 10.0);
        // Until bandsPrimed is set, the instant band power is stored directly. Afterwards it is
        // averaged in linear power, not in dB.
        if (bandsPrimed)
        {
            const double a = std::pow(10.0, bands[b] / 10.0);
            w = a + (w - a) * kBandAverage;
        }
        // The 1e-12 power floor keeps the logarithm finite and gives -120 dB for silence.
        bands[b] = (float) (10.0 * std::log10(std::max(w, 1e-12)));
    }
}

void Screen::updateAnalysis()
{
    const bool overview = onOverview();
    // The output spectrum is computed on every page. The side curve is computed only on the stereo
    // page, and the output bands only on the overview.
    computeSpectra(processor.outTap, outSpectrum, page == Page::Stereo, overview ? outBands : nullptr);
    if (overview)
    {
        computeSpectra(processor.inTap, inSpectrum, false, inBands);
        // Set only after the first overview pass, so that pass seeds both band sets with raw
        // levels instead of averaging them against zeros.
        bandsPrimed = true;
    }
    if (page == Page::Stereo)
        processor.outTap.read(scopeL, scopeR, kScopeSize);
}

juce::Path Screen::eqPath(const cv::EqP& eq, int curve) const
{
    const double rate = processor.sampleRate.load();
    cv::dsp::Biquad sections[cv::dsp::Eq::kMaxResponseSections];
    // The curve index picks which band set is designed, main for 0 and side for 1. The sections
    // array is filled and count tells how many of its entries eqPath evaluates.
    const int count = cv::dsp::Eq::designSections(eq, rate, 0.01, curve == 0, curve == 1, sections);

    juce::Path path;
    path.preallocateSpace(3 * kEqPoints + 3);
    for (int i = 0; i < kEqPoints; ++i)
    {
        const double t = (double) i / (kEqPoints - 1);
        // Capping below 0.499 of the rate keeps the angular frequency under pi. At a 32 kHz rate,
        // the top points all sit at 15968 Hz.
        const double f = std::min(20.0 * std::pow(1000.0, t), 0.499 * rate);
        const double db = cv::dsp::Eq::sectionsDb(sections, count, 2.0 * juce::MathConstants<double>::pi * f / rate);
        // x is spaced evenly in t, so the 240 points lie at 20 × 1000^t Hz across the plot's
        // width.
        const juce::Point<float> p(plot.getX() + plot.getWidth() * (float) t, gainY((float) db, kModuleRange));
        if (i == 0)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
    }
    return path;
}

} // namespace cv::ui
