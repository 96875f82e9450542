// The module pages of the multiband compressor, the transient shaper, the saturation, the stereo
// module and the clipper (pages 4 to 8). The first four are in ScreenModulePages.cpp.

#include "ui/Screen.h"

#include "plugin/PluginProcessor.h"
#include "ui/ScreenPageKit.h"
#include "ui/ScreenPageText.h"
#include "ui/Widgets.h"

#include <algorithm>
#include <cmath>

namespace cv::ui
{

// ---- multiband --------------------------------------------------------------------------------

void Screen::pageMultiband(juce::Graphics& g)
{
    drawFrame(g, "MULTIBAND", "Linkwitz-Riley, phase-coherent");
    drawFreqGrid(g, false, 0.0f);
    drawSpectrum(g, outSpectrum, ink::traceDim);

    const MbP& mb = params.mb;
    const float x1 = freqX(mb.x1), x2 = freqX(mb.x2);
    // Band b spans edges[b] to edges[b + 1]: the plot's left edge to x1, x1 to x2, then x2 to the
    // right edge.
    const float edges[4] = { plot.getX(), x1, x2, plot.getRight() };
    const auto nameFont = helvetica("Bold", 10.4f), gainFont = monoFont(9.6f);
    for (int b = 0; b < dsp::Multiband::kBands; ++b)
    {
        const float left = edges[b], width = edges[b + 1] - edges[b];
        const float gr = processor.chain().multiband.grPeak[static_cast<std::size_t>(b)].load(std::memory_order_relaxed);

        // Reduction hanging from the top: 12 dB reaches the middle of the plot.
        g.setColour(alpha(ink::cut, 0x66));
        // Inset 2 px on each side so neighbouring bands stay apart. 6 dB of peak reduction reaches
        // a quarter of the plot's height.
        g.fillRect(left + 2.0f, plot.getY(), width - 4.0f, plot.getHeight() / 2.0f * juce::jlimit(0.0f, 1.0f, gr / 12.0f));
        // The selected band gets a faint tint over its whole column, drawn after its reduction
        // bar.
        if (band == b)
        {
            g.setColour(alpha(ink::curve, 0x14));
            g.fillRect(left, plot.getY(), width, plot.getHeight());
        }
        drawLine(g, kMultibandNames[b], { left, plot.getBottom() - 34.0f, width, 14.0f },
                 band == b ? ink::lcdAmber : ink::lcd, nameFont, juce::Justification::centred);
        drawLine(g, multibandGainText(multibandBand(mb, b).rat, gr), { left, plot.getBottom() - 22.0f, width, 12.0f },
                 ink::lcdDim, gainFont, juce::Justification::centred);
    }
    g.setColour(ink::curve);
    // Crossover lines are drawn after all bands, so they sit on top of the tints and bars.
    g.fillRect(x1, plot.getY(), 1.5f, plot.getHeight());
    g.fillRect(x2, plot.getY(), 1.5f, plot.getHeight());

    const auto font = monoFont(10.4f);
    for (int b = 0; b < dsp::Multiband::kBands; ++b)
        drawLine(g, multibandLine(b, multibandBand(mb, b)),
                 { readout.getX(), readout.getY() + 16.0f * b, readout.getWidth(), 14.0f },
                 band == b ? ink::lcdAmber : alpha(ink::lcd, 0xCC), font);

    drawNotes(g, notesArea, 4);
}

// ---- transient --------------------------------------------------------------------------------

void Screen::pageTransient(juce::Graphics& g)
{
    drawFrame(g, "TRANSIENT", transientSubtitle(params.tr));

    // Two stacked panels of 48% of the plot's height each, with a 4% gap between them.
    const juce::Rectangle<float> top(plot.getX(), plot.getY(), plot.getWidth(), 0.48f * plot.getHeight());
    const juce::Rectangle<float> bottom(plot.getX(), plot.getY() + 0.52f * plot.getHeight(), plot.getWidth(),
                                        0.48f * plot.getHeight());
    const auto& shaper = processor.chain().transient;
    const struct
    {
        juce::Rectangle<float> area;
        const dsp::MeterRing& ring;
        juce::Colour colour;
        const char* label;
    } panels[2] = { { top, shaper.ringLow, ink::curve, "LOW BAND GAIN  +-12 dB" },
                    { bottom, shaper.ringHigh, ink::side, "HIGH BAND GAIN  +-12 dB" } };

    const auto labelFont = helvetica("Bold", 10.0f);
    // Outlines, traces and labels are drawn in separate passes, so every label lies over both
    // traces.
    for (const auto& panel : panels)
    {
        outline(g, panel.area, ink::grid);
        // A centre line marks 0 dB in each panel, where the bipolar history is centred.
        g.fillRect(panel.area.getX(), panel.area.getCentreY(), panel.area.getWidth(), 1.0f);
    }
    for (const auto& panel : panels)
        history(g, panel.ring, panel.area, 12.0f, panel.colour, false, true);
    for (const auto& panel : panels)
        drawLine(g, panel.label, inset(panel.area, 6.0f), ink::lcd, labelFont, juce::Justification::topLeft);

    drawLine(g, transientLine(params.tr), { readout.getX(), readout.getY(), readout.getWidth(), 14.0f },
             alpha(ink::lcd, 0xD9), monoFont(10.4f));

    drawNotes(g, notesArea, 5);
}

// ---- saturation -------------------------------------------------------------------------------

void Screen::pageSaturation(juce::Graphics& g)
{
    const SaP& sa = params.sa;
    // The type is clamped to 0..2 once, so both the curve and the harmonics use a valid shape
    // index.
    const int type = std::clamp(sa.type, 0, 2);
    drawFrame(g, "SATURATION", saturationSubtitle(sa));

    // Transfer box: input -1..1 across, output -1..1 up.
    const float x0 = plot.getX() + 10.0f, y0 = plot.getY() + 6.0f, side = 280.0f, half = side / 2.0f;
    outline(g, { x0, y0, side, side }, ink::grid);
    g.fillRect(x0 + half, y0, 1.0f, side);
    g.fillRect(x0, y0 + half, side, 1.0f);
    g.setColour(ink::gridStrong);
    g.drawLine(x0, y0 + side, x0 + side, y0, 1.0f);

    // Drive as a linear factor, halved: 6 dB gives about 0.998, and 0 dB gives 0.5.
    const double drive = std::pow(10.0, sa.drive / 20.0) * 0.5;
    juce::Path curve;
    for (int i = 0; i <= 200; ++i)
    {
        const double x = -1.0 + 0.01 * i;
        // Dividing the shaped value by the drive plots it in input units. The ±1.2 clamp keeps
        // strongly curved shapes just inside the box's margins. x steps by 0.01 from -1 to 1 over
        // 201 points.
        const double y = juce::jlimit(-1.2, 1.2, dsp::Saturation::shape(type, drive * x) / drive);
        const float px = x0 + static_cast<float>((x + 1.0) * half), py = y0 + side - static_cast<float>((y + 1.0) * half);
        polylinePoint(curve, i, px, py);
    }
    g.setColour(ink::curve);
    g.strokePath(curve, juce::PathStrokeType(2.0f));

    // Where the driven signal's peak sits on the curve.
    const double level = processor.chain().saturation.level.load(std::memory_order_relaxed);
    // The peak amplitude is capped at 4, about +12 dB, before it feeds both the marker and the
    // harmonics.
    const double amplitude = std::min(std::pow(10.0, level / 20.0), 4.0);
    g.setColour(alpha(ink::lcdAmber, 0x80));
    // The marker sits at amplitude / drive of the positive half, capped at the box's right edge.
    g.fillRect(x0 + half + half * static_cast<float>(std::min(amplitude / drive, 1.0)) - 1.0f, y0, 2.0f, side);

    // Harmonics of a sine at that level, relative to the fundamental: empty at -90 dB, full at -10 dB.
    const auto h = saturationHarmonics(type, amplitude);
    // The fundamental h[1] is the reference, floored at 1e-9 so the ratio stays finite.
    const double reference = std::max(h[1], 1e-9);
    // Six bars laid out in seven columns of W. Each bar fills 60% of its column.
    const float X = x0 + 320.0f, W = plot.getRight() - (x0 + side) - 50.0f, column = W / 7.0f;
    drawLine(g, "HARMONICS AT THE CURRENT LEVEL", { X, y0, W, 14.0f }, ink::lcd, helvetica("Bold", 10.0f));
    const auto font = monoFont(9.6f);
    const float base = y0 + side - 18.0f;
    for (int k = 2; k <= 7; ++k)
    {
        // Heights map -90..-10 dB to 0..240 px: a harmonic at -50 dB gets a 120 px bar.
        const double db = 20.0 * std::log10(std::max(h[static_cast<std::size_t>(k)] / reference, 1e-12));
        const float height = static_cast<float>(juce::jlimit(0.0, 1.0, (db + 90.0) / 80.0) * 240.0);
        const float left = X + column * (k - 2);
        // Odd harmonics take the side colour, even ones the main curve colour.
        g.setColour(k % 2 == 1 ? ink::side : ink::curve);
        g.fillRect(left, base - height, 0.6f * column, height);
        drawLine(g, "H" + juce::String(k), { left - 4.0f, y0 + side - 14.0f, 0.6f * column + 8.0f, 12.0f }, ink::lcdDim,
                 font, juce::Justification::centred);
        drawLine(g, saturationHarmonicText(db),
                 { left - 6.0f, base - height - 13.0f, 0.6f * column + 12.0f, 12.0f }, ink::lcdDim, font,
                 juce::Justification::centred);
    }

    drawLine(g, saturationLine(sa), { readout.getX(), readout.getY(), readout.getWidth(), 14.0f }, ink::lcd,
             monoFont(10.4f));

    drawNotes(g, notesArea, 6);
}

// ---- stereo -----------------------------------------------------------------------------------

void Screen::pageStereo(juce::Graphics& g)
{
    const StP& st = params.st;
    drawFrame(g, "STEREO", stereoSubtitle(st));

    // Vectorscope: side across, mid up, with an automatic gain.
    const float s = plot.getHeight();
    const juce::Rectangle<float> square(plot.getX(), plot.getY(), s, s);
    const float cx = square.getCentreX(), cy = square.getCentreY();
    g.setColour(ink::grid);
    g.drawEllipse(square.getX() + 2.0f, square.getY() + 2.0f, std::max(s - 4.0f, 0.0f), std::max(s - 4.0f, 0.0f), 1.0f);
    g.drawLine(cx, square.getY(), cx, square.getY() + s, 1.0f);
    g.drawLine(square.getX(), cy, square.getX() + s, cy, 1.0f);

    double energy = 0.0;
    for (int n = 0; n < kScopeSize; ++n)
        energy += static_cast<double>(scopeL[n]) * scopeL[n] + static_cast<double>(scopeR[n]) * scopeR[n];
    const double rms = std::sqrt(energy / kScopeSize);
    // Automatic gain from the RMS of both channels: an RMS of 0.1 gives k of about 4.24. The 1e-4
    // floor caps the gain near 4243 in silence.
    const float k = static_cast<float>(0.7071 * 0.6 / std::max(rms, 1e-4));
    g.setColour(alpha(ink::trace, 0x59));
    // Every second sample is plotted, 1024 dots per paint.
    for (int n = 0; n < kScopeSize; n += 2)
    {
        // Side (L - R) goes across and mid (L + R) goes up. Both are clamped so every dot stays in
        // the square.
        const float X = juce::jlimit(-1.0f, 1.0f, (scopeL[n] - scopeR[n]) * k);
        const float Y = juce::jlimit(-1.0f, 1.0f, (scopeL[n] + scopeR[n]) * k);
        g.fillRect(cx + s / 2.0f * X, cy - s / 2.0f * Y, 1.2f, 1.2f);
    }
    const auto letterFont = helvetica("Bold", 9.0f);
    drawLine(g, "M", { cx + 4.0f, square.getY() + 2.0f, 12.0f, 12.0f }, ink::lcdDim, letterFont);
    drawLine(g, "S", { square.getX() + s - 14.0f, cy + 2.0f, 12.0f, 12.0f }, ink::lcdDim, letterFont);

    // Side against mid, +6 dB at the top to -36 dB at the bottom, 20 Hz to 20 kHz across.
    const juce::Rectangle<float> P(square.getRight() + 24.0f, plot.getY(), plot.getRight() - (square.getRight() + 24.0f),
                                   plot.getHeight());
    // Log mapping over three decades, 20 Hz to 20 kHz, clamped to the panel. Frequencies below 1
    // Hz are raised to 1 Hz first.
    const auto xP = [&P](float f) {
        return P.getX() + P.getWidth() * juce::jlimit(0.0f, 1.0f, std::log10(std::max(f, 1.0f) / 20.0f) / 3.0f);
    };
    // A 42 dB span: +6 dB at the top down to -36 dB at the bottom.
    const auto yP = [&P](float v) { return P.getY() + P.getHeight() * juce::jlimit(0.0f, 1.0f, (6.0f - v) / 42.0f); };
    outline(g, P, ink::grid);
    const auto scaleFont = monoFont(9.0f);
    static const char* const labels[3] = { "0", "-12", "-24" };
    for (int i = 0; i < 3; ++i)
    {
        // Lines at 1/7, 3/7 and 5/7 of the height, which yP places at 0, -12 and -24 dB.
        const float y = P.getY() + P.getHeight() * (2 * i + 1) / 7.0f;
        g.setColour(ink::grid);
        g.fillRect(P.getX(), y, P.getWidth(), 1.0f);
        drawLine(g, labels[i], { P.getRight() - 30.0f, y - 12.0f, 28.0f, 11.0f }, ink::lcdDim, scaleFont,
                 juce::Justification::centredRight);
    }
    // Like the correlation, the trace waits for the output to have a reading: silence against
    // silence would draw a meaningless flat 0 dB.
    const auto correlation = shownCorrelation(processor.correlation.load(std::memory_order_relaxed),
                                              processor.outLoudness.shortTerm.load(std::memory_order_relaxed));
    if (correlation)
    {
        juce::Path curve;
        for (int j = 0; j < kSpectrumPoints; ++j)
        {
            // Points are spaced evenly in j, and spectrumHz is 20 × 1000^(j / 159), so they line
            // up with xP's log scale.
            const float x = P.getX() + P.getWidth() * j / float(kSpectrumPoints - 1), y = yP(sideVsMid[j]);
            polylinePoint(curve, j, x, y);
        }
        g.setColour(ink::side);
        g.strokePath(curve, juce::PathStrokeType(1.6f));
    }
    // The mono region is shaded only when its frequency is above 20.5 Hz, since lower values would
    // not show inside the panel.
    if (st.mono > 20.5f)
    {
        g.setColour(alpha(ink::curve, 0x26));
        g.fillRect(P.getX(), P.getY(), xP(st.mono) - P.getX(), P.getHeight());
    }
    g.setColour(ink::curve);
    g.fillRect(xP(st.x1), P.getY(), 1.0f, P.getHeight());
    g.fillRect(xP(st.x2), P.getY(), 1.0f, P.getHeight());
    drawLine(g, "SIDE AGAINST MID, dB", inset(P, 6.0f), ink::lcd, helvetica("Bold", 9.6f),
             juce::Justification::topLeft);

    // The readout turns red only while a correlation is shown and it is negative.
    drawLine(g, stereoLine(correlation, st), { readout.getX(), readout.getY(), readout.getWidth(), 14.0f },
             correlation && *correlation < 0.0f ? ink::cut : ink::lcd, monoFont(10.4f));

    drawNotes(g, notesArea, 7);
}

// ---- clipper ----------------------------------------------------------------------------------

void Screen::pageClipper(juce::Graphics& g)
{
    drawFrame(g, "CLIPPER", clipperSubtitle(params.cl));

    const juce::Rectangle<float> box(plot.getX(), plot.getY(), plot.getWidth(), 0.6f * plot.getHeight());
    outline(g, box, ink::grid);
    // Clipping history from the top edge, with 6 dB filling the box.
    history(g, processor.chain().clipper.ring, box, 6.0f, ink::cut, true, false);

    // The Hand-off sentence sits where the caption would: show one or the other.
    if (params.mode != 0)
        drawLine(g, "SHAVED OFF THE PEAKS, 0 to 6 dB, last 4 s", inset(box, 6.0f), ink::lcd, helvetica("Bold", 10.0f),
                 juce::Justification::bottomLeft);
    else
    {
        g.setColour(alpha(ink::screen, 0xD1));
        g.fillRect(plot);
        drawLine(g, "Off in HAND-OFF mode",
                 { plot.getX(), plot.getY(), plot.getWidth(), std::max(plot.getHeight() - 40.0f, 0.0f) }, ink::lcd,
                 helvetica("Bold", 14.0f), juce::Justification::centred);
        drawLine(g, "Mastering engineers want the peaks left alone. Switch MODE to SELF-MASTER to use it.",
                 { plot.getX(), plot.getY() + 30.0f, plot.getWidth(), std::max(plot.getHeight() - 30.0f, 0.0f) },
                 ink::lcdDim, helvetica("Medium", 11.0f), juce::Justification::centred);
    }

    drawNotes(g, notesArea, 8);
}

} // namespace cv::ui
