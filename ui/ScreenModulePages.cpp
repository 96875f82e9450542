// The module pages of the EQ, the dynamic EQ, the resonance suppressor and the bus compressor
// (pages 0 to 3). The other five are in ScreenModulePages2.cpp.

#include "ui/Screen.h"

#include "plugin/PluginProcessor.h"
#include "ui/ScreenPageKit.h"
#include "ui/ScreenPageText.h"
#include "ui/Widgets.h"

#include <algorithm>
#include <cmath>

namespace cv::ui
{

// ---- EQ ---------------------------------------------------------------------------------------

void Screen::pageEq(juce::Graphics& g)
{
    // Layer order: frame, gain grid, the dim output spectrum, then the side curve, with the main
    // curve on top.
    drawFrame(g, "EQ", "magnitude-matched, zero latency");
    drawFreqGrid(g, true, kModuleRange);
    drawSpectrum(g, outSpectrum, ink::traceDim);

    // The side curve is drawn only when the EQ has side bands. It is stroked first, so the main
    // curve covers it where they meet.
    if (eqHasSideBands(params.eq))
    {
        g.setColour(ink::side);
        g.strokePath(eqPath(params.eq, 1), juce::PathStrokeType(1.6f));
    }
    // The main curve dims when module 0 is switched off, but is still drawn.
    g.setColour(params.on[0] ? ink::curve : ink::lcdDim);
    g.strokePath(eqPath(params.eq, 0), juce::PathStrokeType(2.2f));

    const auto font = monoFont(10.0f);
    for (int i = 0; i < 7; ++i)
        drawLine(g, eqLine(params.eq, i), { readout.getX(), readout.getY() + 14.0f * i, readout.getWidth(), 14.0f },
                 band == i ? ink::lcdAmber : alpha(ink::lcd, 0xCC), font);
    // The hint sits in the last 12 px of the readout, below the seventh line, which ends 98 px
    // down.
    drawLine(g, "Drag a node: across for frequency, up and down for gain. Double-click to zero it.",
             { readout.getX(), readout.getBottom() - 12.0f, readout.getWidth(), 12.0f }, ink::lcdDim,
             helvetica("Medium", 10.0f));

    drawNotes(g, notesArea, 0);
}

// ---- dynamic EQ -------------------------------------------------------------------------------

namespace
{
constexpr int kDynEqPoints = 200;

// A band's response at a gain as 200 points across the plot on the gain scale.
juce::Path dynEqCurve(const Screen& s, const dsp::Biquad& shape, double gainDb, double rate)
{
    juce::Path path;
    const auto& plot = s.plot;
    // Frequencies are log-spaced 20 Hz to 20 kHz for the evaluation and clamped below Nyquist. x
    // is spaced evenly, so both follow the same 20 × 1000^t law.
    for (int j = 0; j < kDynEqPoints; ++j)
    {
        const double f = 20.0 * std::pow(1000.0, j / double(kDynEqPoints - 1));
        const double w = 2.0 * dsp::kPi * std::min(f, 0.499 * rate) / rate;
        const float x = plot.getX() + plot.getWidth() * j / float(kDynEqPoints - 1);
        const float y = s.gainY(static_cast<float>(dynEqLevelDb(shape, gainDb, w)), Screen::kModuleRange);
        polylinePoint(path, j, x, y);
    }
    return path;
}
} // namespace

void Screen::pageDynEq(juce::Graphics& g)
{
    drawFrame(g, "DYNAMIC EQ", "cuts only while a band is over its threshold");
    drawFreqGrid(g, true, kModuleRange);
    drawSpectrum(g, outSpectrum, ink::traceDim);

    const double rate = processor.sampleRate.load(std::memory_order_relaxed);
    // Live gains are read once, so each band's curve and its gain bar show the same value within
    // one paint.
    float live[dsp::DynEq::kBands];
    for (int b = 0; b < dsp::DynEq::kBands; ++b)
        live[b] = processor.chain().dynEq.bandGain[static_cast<std::size_t>(b)].load(std::memory_order_relaxed);

    const float centre = plot.getCentreY();
    for (int b = 0; b < dsp::DynEq::kBands; ++b)
    {
        const DeBand& p = params.de.band[b];
        // Bands that are off get no curve, but still get a readout line in the loop below, drawn
        // dim.
        if (! p.on)
            continue;
        // A band with ms == 2 is drawn in the side colour, and every other band in the main curve
        // colour.
        const juce::Colour c = p.ms == 2 ? ink::side : ink::curve;
        const dsp::Biquad shape = dsp::DynEq::shapeSection(p, rate);

        // The most the band may do: a dashed outline.
        juce::Path dashed;
        const float dashes[2] = { 3.0f, 3.0f };
        // The dashed outline is the band's shape at p.rng, the most it may do. It is converted to
        // a filled stroke path before it is drawn.
        juce::PathStrokeType(1.0f).createDashedStroke(dashed, dynEqCurve(*this, shape, p.rng, rate), dashes, 2);
        g.setColour(alpha(c, 0x8C));
        g.fillPath(dashed);

        // What it does now: filled down to 0 dB, then the line.
        const juce::Path now = dynEqCurve(*this, shape, live[b], rate);
        juce::Path area(now);
        // Closing along the plot's vertical centre fills the area between the current curve and 0
        // dB.
        area.lineTo(plot.getRight(), centre);
        area.lineTo(plot.getX(), centre);
        area.closeSubPath();
        g.setColour(alpha(c, 0x40));
        g.fillPath(area);
        g.setColour(c);
        g.strokePath(now, juce::PathStrokeType(1.8f));
    }

    const auto font = monoFont(10.0f);
    for (int b = 0; b < dsp::DynEq::kBands; ++b)
    {
        const DeBand& p = params.de.band[b];
        const float lineY = readout.getY() + 18.0f * b;
        const juce::Colour colour = band == b ? ink::lcdAmber : p.on ? ink::lcd : ink::lcdDim;
        // Readout lines are 18 px apart and 420 px wide. The gain bar starts 20 px to their right.
        drawLine(g, dynEqLine(p, b), { readout.getX(), lineY, 420.0f, 16.0f }, colour, font);

        // Gain bar: full at 12 dB, red while cutting.
        const float x = readout.getX() + 440.0f;
        g.setColour(ink::grid);
        g.fillRect(x, lineY + 4.0f, 180.0f, 8.0f);
        const float gain = live[b];
        g.setColour(gain < 0.0f ? ink::cut : ink::good);
        // Bar length is |gain| / 12 of 180 px, capped at full: -6 dB draws 90 px in red, and any
        // positive gain draws in green.
        g.fillRect(x, lineY + 4.0f, std::max(std::min(std::abs(gain) / 12.0f, 1.0f) * 180.0f, 0.0f), 8.0f);
    }

    drawNotes(g, notesArea, 1);
}

// ---- resonance --------------------------------------------------------------------------------

void Screen::pageResonance(juce::Graphics& g)
{
    const double rate = processor.sampleRate.load(std::memory_order_relaxed);
    drawFrame(g, "RESONANCE",
              resonanceSubtitle(processor.resonanceDelta.load(std::memory_order_relaxed),
                                processor.chain().resonance.latency(), rate));
    drawFreqGrid(g, false, 0.0f);

    // Shades the LO to HI region behind the spectrum.
    const float lo = freqX(params.rs.lo), hi = freqX(params.rs.hi);
    g.setColour(alpha(ink::cut, 0x0F));
    g.fillRect(lo, plot.getY(), hi - lo, plot.getHeight());
    drawSpectrum(g, outSpectrum, ink::traceDim);

    // Reduction per sixth-octave band, hanging from the top edge: 12 dB reaches the middle.
    const auto hang = [this](float r) { return plot.getY() + plot.getHeight() / 2.0f * juce::jlimit(0.0f, 1.0f, r / 12.0f); };
    juce::Path path;
    float largest = 0.0f;
    for (int k = 0; k < dsp::Resonance::kBands; ++k)
    {
        // Sixth-octave centres start at 20 × 2^(1/12), about 21.2 Hz. The loop stops at the first
        // centre above 20 kHz, which is k = 60. The k > 0 guard keeps at least the first band.
        const double centreHz = 20.0 * std::pow(2.0, (k + 0.5) / 6.0);
        if (k > 0 && centreHz > 20000.0)
            break;
        const float r = processor.chain().resonance.reduction[static_cast<std::size_t>(k)].load(std::memory_order_relaxed);
        // Only bands that are drawn contribute to the largest reduction shown in the readout.
        largest = std::max(largest, r);
        const float x = freqX(static_cast<float>(centreHz));
        if (k == 0)
            path.startNewSubPath(x, plot.getY()); // from the top edge, so the shape hangs from it
        path.lineTo(x, hang(r));
    }
    path.lineTo(plot.getRight(), plot.getY());
    path.closeSubPath();
    g.setColour(alpha(ink::cut, 0x59));
    g.fillPath(path);
    g.setColour(ink::cut);
    g.strokePath(path, juce::PathStrokeType(1.2f));

    drawLine(g, resonanceLine(largest, params.rs), { readout.getX(), readout.getY(), readout.getWidth(), 16.0f },
             ink::lcd, monoFont(12.0f));
    g.setColour(ink::lcdDim);
    g.setFont(helvetica("Medium", 10.4f));
    g.drawFittedText("Red hangs from the top where narrow peaks are pulled down, frame by frame. Drag LO and HI to "
                     "set the region. DELTA plays only what is taken out.",
                     juce::Rectangle<float>(readout.getX(), readout.getY() + 22.0f, readout.getWidth(),
                                            std::max(readout.getHeight() - 22.0f, 0.0f))
                         .toNearestInt(),
                     juce::Justification::topLeft, 3);

    drawNotes(g, notesArea, 2);
}

// ---- bus compressor ---------------------------------------------------------------------------

void Screen::pageBusComp(juce::Graphics& g)
{
    const BcP& bc = params.bc;
    const juce::String release = busCompRelease(bc, processor.hostBpm.load(std::memory_order_relaxed));
    drawFrame(g, "BUS COMP", release);

    // Gain reduction of the last 4 s, hanging from the top: 12 dB fills the area.
    const juce::Rectangle<float> area(plot.getX(), plot.getY(), plot.getWidth() - 220.0f, plot.getHeight());
    const auto labelFont = monoFont(9.6f);
    for (int i = 1; i <= 3; ++i)
    {
        // Grid lines at 3, 6 and 9 dB of reduction, i.e. at 3i/12 of the area's height, matching
        // the 12 dB full scale given to history.
        const float y = area.getY() + area.getHeight() * (3.0f * i) / 12.0f;
        g.setColour(ink::grid);
        g.fillRect(area.getX(), y, area.getWidth(), 1.0f);
        drawLine(g, "-" + juce::String(3 * i), { plot.getX() - 40.0f, y - 6.0f, 34.0f, 12.0f }, ink::lcdDim, labelFont,
                 juce::Justification::centredRight);
    }
    const auto& comp = processor.chain().busComp;
    history(g, comp.ring, area, 12.0f, ink::cut, true, false);

    // Transfer curve, input against output from -48 to 0 dB.
    const float x0 = plot.getRight() - 200.0f, y0 = plot.getY() + 10.0f, side = 190.0f;
    const auto point = [&](double in) {
        // Maps -48..0 dB to the box. For in = -12 with a 4 dB reduction, out = -16, which lands at
        // x0 + 142.5 and y0 + 63.3.
        const double out = in - busCompReduction(bc, in);
        return juce::Point<float>(x0 + static_cast<float>((in + 48.0) * side / 48.0),
                                  y0 + side - static_cast<float>((out + 48.0) * side / 48.0));
    };
    outline(g, { x0, y0, side, side }, ink::grid);
    juce::Path curve;
    // 97 points at 0.5 dB steps from -48 to 0 dB.
    for (int i = 0; i <= 96; ++i)
    {
        const auto p = point(-48.0 + 0.5 * i);
        polylinePoint(curve, i, p.x, p.y);
    }
    g.setColour(ink::gridStrong);
    // The unity diagonal: the curve's drop below it is the static reduction.
    g.drawLine(x0, y0 + side, x0 + side, y0, 1.0f);
    g.setColour(ink::curve);
    g.strokePath(curve, juce::PathStrokeType(1.8f));
    // The dot's drop below the diagonal is the reduction in force, the "now" readout's.
    const float meter = comp.meter.load(std::memory_order_relaxed);
    // The dot's input level is derived from the meter and the detector, then clamped to the box's
    // range so the dot never leaves the box.
    const double level = juce::jlimit(
        -48.0, 0.0, busCompDotLevel(bc, -meter, static_cast<double>(comp.detectorDb.load(std::memory_order_relaxed))));
    g.setColour(ink::lcdAmber);
    g.fillEllipse(juce::Rectangle<float>(7.0f, 7.0f).withCentre(point(level)));
    drawLine(g, "in / out, dB", { x0, y0 + 192.0f, side, 12.0f }, ink::lcdDim, labelFont,
             juce::Justification::centred);

    float ring[dsp::MeterRing::kSize];
    // A copy of the ring for the "now" line, taken separately from the one history reads, so the
    // two may differ by a sample.
    comp.ring.read(ring);
    drawLine(g, busCompNowLine(meter, ring, dsp::MeterRing::kSize),
             { readout.getX(), readout.getY(), readout.getWidth(), 16.0f }, ink::lcd, monoFont(12.0f));
    drawLine(g, busCompSettingsLine(bc, release), { readout.getX(), readout.getY() + 20.0f, readout.getWidth(), 14.0f },
             ink::lcdDim, monoFont(10.4f));

    drawNotes(g, notesArea, 3);
}

} // namespace cv::ui
