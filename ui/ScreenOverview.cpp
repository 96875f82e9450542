// The overview page: balance against the target, loudness and peak readouts, notes and the chain.

#include "ui/Screen.h"

#include "listen/Solver.h"
#include "plugin/PluginProcessor.h"
#include "ui/ScreenPageText.h"
#include "ui/Widgets.h"

#include <cmath>

namespace cv::ui
{

namespace
{

// The vertical range handed to both drawFreqGrid and gainY, so the grid and every trace drawn
// through bandPoint share one dB scale.
constexpr float kOverviewRange = 24.0f;
// Output short-term loudness at or below this counts as not playing: the measured traces are
// skipped and the prompt is drawn in the plot instead.
constexpr float kSilentLufs = -60.0f;
// Bands 7 to 25 inclusive, 19 bands, are the ones averaged into the level offset below. The bands
// outside this span still get drawn but do not pull the offset.
constexpr int kOffsetFirstBand = 7;  // 100 Hz
constexpr int kOffsetLastBand = 25;  // 6.3 kHz

// Half width of the tolerance band around the target, dB.
float tolerance(int band)
{
    // Bands 0 to 3 get ±3.5 dB and bands 14 to 23 the narrowest ±1.5 dB. Any index above 26 falls
    // through to ±3 dB.
    if (band <= 3) return 3.5f;
    if (band <= 8) return 2.5f;
    if (band <= 13) return 2.0f;
    if (band <= 23) return 1.5f;
    if (band <= 26) return 2.0f;
    return 3.0f;
}

} // namespace

void Screen::pageOverview(juce::Graphics& g)
{
    drawFrame(g, "OVERVIEW", headline.toUpperCase());

    // The worker writes the learned reference under the listen lock: copy once per paint.
    cv::SolveSettings target;
    {
        // The lock's scope ends right after the copy, so tonalTarget and all drawing run on the
        // local copy without holding the worker off.
        const std::lock_guard<std::recursive_mutex> lock(processor.listenLock);
        const auto& s = processor.settings;
        target.useRef = s.useRef;
        std::copy(std::begin(s.ref), std::end(s.ref), std::begin(target.ref));
        target.genre = s.genre;
        target.style = s.style;
        target.recipes = s.recipes;
    }
    const juce::String targetName = target.useRef ? juce::String("the learned reference")
                                                  : juce::String(cv::kGenreNames[juce::jlimit(0, cv::kNumGenres - 1, target.genre)]);
    // The target is computed once per band and reused by the offset, the tolerance band and the
    // dashed line, so all three agree.
    float t[cv::kNumBands];
    for (int i = 0; i < cv::kNumBands; ++i)
        t[i] = cv::tonalTarget(target, i);

    // This is the mean of output minus target over the mid bands. Subtracting it from the traces
    // lines the measured shape up with the target, whatever the overall level. For example, output
    // running 4 dB above target in every band from 7 to 25 gives an offset of 4, and the trace
    // lands on the dashed line.
    double offset = 0.0;
    for (int i = kOffsetFirstBand; i <= kOffsetLastBand; ++i)
        offset += outBands[i] - t[i];
    offset /= (kOffsetLastBand - kOffsetFirstBand + 1);

    const float outShort = processor.outLoudness.shortTerm.load();
    const float inShort = processor.inLoudness.shortTerm.load();
    // Only the output decides this, so the input trace is hidden too whenever the output is
    // silent.
    const bool playing = outShort > kSilentLufs;

    // Balance plot: every trace stays inside the grid and out of the legend box.
    const juce::Rectangle<float> legend(plot.getX() + 4.0f, plot.getY() + 4.0f, 338.0f, 20.0f);
    drawFreqGrid(g, true, kOverviewRange);
    {
        // The saved state restores the clip when the block ends, so the legend and readouts below
        // draw unclipped.
        const juce::Graphics::ScopedSaveState clip(g);
        g.reduceClipRegion(plot.toNearestIntEdges());
        // Cutting the legend out of the clip makes traces pass under the legend box instead of
        // through its text.
        g.excludeClipRegion(legend.toNearestIntEdges());
        auto bandPoint = [&](int i, float v) { return juce::Point<float>(freqX(cv::kBandHz[i]), gainY(v, kOverviewRange)); };

        juce::Path tolerancePath, targetLine;
        for (int i = 0; i < cv::kNumBands; ++i)
        {
            // The upper edge of the tolerance band is traced left to right here. The loop at 84
            // adds the lower edge right to left, so the closed path is one polygon that does not
            // cross itself.
            const auto p = bandPoint(i, t[i] + tolerance(i));
            i == 0 ? tolerancePath.startNewSubPath(p) : tolerancePath.lineTo(p);
            const auto q = bandPoint(i, t[i]);
            i == 0 ? targetLine.startNewSubPath(q) : targetLine.lineTo(q);
        }
        for (int i = cv::kNumBands - 1; i >= 0; --i)
            tolerancePath.lineTo(bandPoint(i, t[i] - tolerance(i)));
        tolerancePath.closeSubPath();
        g.setColour(ink::curve.withAlpha((juce::uint8) 0x21));
        g.fillPath(tolerancePath);

        juce::Path dashed;
        const float dashes[] = { 4.0f, 3.0f };
        // createDashedStroke returns the outline of the dashes as a fillable shape, which is why
        // it is filled, not stroked.
        juce::PathStrokeType(1.0f).createDashedStroke(dashed, targetLine, dashes, 2);
        g.setColour(ink::curve.withAlpha((juce::uint8) 0x99));
        g.fillPath(dashed);

        if (playing)
        {
            // Both traces are shifted by the same offset taken from the output, so the gap between
            // input and output stays as measured.
            auto measured = [&](const float* levels) {
                juce::Path p;
                for (int i = 0; i < cv::kNumBands; ++i)
                {
                    const auto q = bandPoint(i, (float) (levels[i] - offset));
                    i == 0 ? p.startNewSubPath(q) : p.lineTo(q);
                }
                return p;
            };
            g.setColour(ink::traceDim);
            g.strokePath(measured(inBands), juce::PathStrokeType(1.2f));
            g.setColour(ink::trace);
            g.strokePath(measured(outBands), juce::PathStrokeType(2.0f));
        }
    }

    // Legend.
    g.setColour(ink::screen.withAlpha((juce::uint8) 0xd9));
    g.fillRect(legend);
    g.setFont(helvetica("Bold", 9.6f));
    const float y0 = plot.getY() + 6.0f;
    auto legendItem = [&](float x, juce::Colour sample, const juce::String& text) {
        g.setColour(sample);
        g.fillRect(x, y0 + 7.0f, 14.0f, 2.0f);
        g.setColour(ink::lcd.withAlpha((juce::uint8) 0xd9));
        g.drawText(text, juce::Rectangle<float>(x + 18.0f, y0, 200.0f, 16.0f), juce::Justification::centredLeft, false);
    };
    legendItem(plot.getX() + 8.0f, ink::trace, "OUTPUT");
    legendItem(plot.getX() + 82.0f, ink::traceDim, "INPUT");
    legendItem(plot.getX() + 146.0f, ink::curve, "TARGET: " + targetName.toUpperCase());

    g.setFont(helvetica("Medium", 9.6f));
    g.setColour(ink::lcdDim);
    g.drawText("dB against 1 kHz, 3 s average",
               juce::Rectangle<float>(plot.getRight() - 200.0f, plot.getBottom() - 16.0f, 194.0f, 12.0f),
               juce::Justification::centredRight, false);
    if (! playing)
    {
        g.setFont(helvetica("Medium", 13.0f));
        g.drawText("Play the track to see its balance.", plot, juce::Justification::centred, false);
    }

    // Readouts.
    OverviewMeters meters;
    meters.inShortTerm = inShort;
    meters.outShortTerm = outShort;
    meters.integrated = processor.outLoudness.integrated();
    // The held linear peak is converted to dB, floored at 1e-12 (-240 dB) so log10 never sees
    // zero. overviewReadouts shows anything at or below -90 dB as "--".
    meters.truePeak = 20.0 * std::log10(std::max((double) processor.outPeak.hold.load(), 1e-12));
    meters.range = processor.outLoudness.measuredRange();
    const auto values = overviewReadouts(meters);
    // This picks both the peak-warning threshold and the target text further down.
    const bool selfMaster = params.mode == cv::SelfMaster;
    const char* const labels[6] = { "IN  LUFS-S", "OUT LUFS-S", "OUT LUFS-I", "TRUE PEAK", "PLR", "LRA" };
    const float w = readout.getWidth();
    // Only column 3, TRUE PEAK, turns to the cut colour, above -2.95 dB in self-master and above
    // -5.95 dB otherwise.
    const bool peakWarning = overviewPeakWarning(meters.truePeak, selfMaster);
    for (int c = 0; c < 6; ++c)
    {
        // The readout strip is split into six equal columns, in the order of labels and of the
        // strings overviewReadouts returns.
        const float x = readout.getX() + w / 6.0f * (float) c;
        g.setColour(ink::lcdDim);
        g.setFont(helvetica("Bold", 9.0f));
        drawTracked(g, labels[c], { x, readout.getY(), w / 6.0f, 12.0f }, juce::Justification::centredLeft, 0.1f);
        g.setColour(c == 3 && peakWarning ? ink::cut : ink::lcd);
        g.setFont(monoFont(17.0f));
        g.drawText(values[(size_t) c], juce::Rectangle<float>(x, readout.getY() + 13.0f, w / 6.0f, 27.0f),
                   juce::Justification::centredLeft, false);
    }

    // Correlation bar: empty, and "--" beside it, until the output has a reading.
    const auto corr = shownCorrelation(juce::jlimit(-1.0f, 1.0f, processor.correlation.load()), outShort);
    const float y1 = readout.getY() + 56.0f;
    const float barWidth = w * 0.62f;
    // At 0.31 of the width, half the bar's 0.62, this is the zero point the fill starts from.
    const float mid = readout.getX() + w * 0.31f;
    g.setColour(ink::lcdDim);
    g.setFont(helvetica("Bold", 9.0f));
    drawTracked(g, "CORRELATION", { readout.getX(), y1 - 14.0f, 120.0f, 12.0f }, juce::Justification::centredLeft, 0.1f);
    g.setColour(ink::grid);
    g.fillRect(readout.getX(), y1, barWidth, 8.0f);
    g.setColour(ink::gridStrong);
    g.fillRect(mid, y1 - 2.0f, 1.0f, 12.0f);
    if (corr)
    {
        // This maps -1..1 onto the bar's left and right ends; a correlation of 0.5 ends three
        // quarters along. A negative value ends left of mid, and the rectangle built from two
        // corners spans whichever way they lie.
        const float end = readout.getX() + barWidth * (*corr + 1.0f) / 2.0f;
        g.setColour(*corr < 0.0f ? ink::cut : ink::good);
        g.fillRect(juce::Rectangle<float>(juce::Point<float>(mid, y1), juce::Point<float>(end, y1 + 8.0f)));
    }
    g.setColour(ink::lcd);
    g.setFont(monoFont(10.0f));
    g.drawText(correlationText(corr), juce::Rectangle<float>(readout.getX() + barWidth + 8.0f, y1 - 3.0f, 50.0f, 14.0f),
               juce::Justification::centredLeft, false);

    // Peak target.
    g.setColour(ink::lcdDim);
    g.setFont(helvetica("Medium", 10.4f));
    // The text names -3 and -6 dBTP, the same targets the warning at 151 tests with 0.05 dB of
    // slack.
    g.drawText(juce::String(selfMaster ? "SELF-MASTER" : "HAND-OFF") + " target " + (selfMaster ? "-3" : "-6") + " dBTP",
               juce::Rectangle<float>(readout.getX(), readout.getY() + 74.0f, w, 14.0f),
               juce::Justification::centredLeft, false);

    // Notes column: the general notes, then the modules in the chain.
    noteRects.clear();
    // Both lists are emptied before any note line is drawn on this paint.
    noteMods.clear();
    float y = notesArea.getY();
    for (const auto& note : notes)
        if (note.mod == -1 && ! noteLine(g, note.text, ink::lcd, -1, y))
            return;

    y += 2.0f;
    g.setColour(ink::lcdDim);
    g.setFont(helvetica("Bold", 10.0f));
    drawTracked(g, "IN THE CHAIN", { notesArea.getX(), y, notesArea.getWidth(), 14.0f }, juce::Justification::centredLeft,
                0.12f);
    y += 18.0f;

    // This reads the raw mode parameter; a missing pointer counts as hand-off, which keeps the
    // clipper out of the list.
    const bool modeSelfMaster = processor.modeRaw != nullptr && processor.modeRaw->load() > 0.5f;
    for (int m = 0; m < cv::kNumModules; ++m)
    {
        // A module is listed only when its on-parameter exists and is above 0.5. The clipper is
        // additionally listed only in self-master.
        const bool on = processor.onRaw[m] != nullptr && processor.onRaw[m]->load() > 0.5f;
        if (! on || (m == cv::kClipper && ! modeSelfMaster))
            continue;
        // Each line shows the module's first note, or "Set by hand." when it has none.
        if (! noteLine(g, juce::String(cv::kModName[m]) + ": " + chainLineText(notes, m),
                       ink::lcd.withAlpha((juce::uint8) 0xd9), m, y))
            return;
    }
}

} // namespace cv::ui
