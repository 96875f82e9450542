/*
 * Draws the analyser screen: a rounded background, one page chosen by page, the node markers, and
 * a glass image over everything. The mapping helpers place frequency on a log axis from 20 Hz to
 * 20 kHz across plot, and gain or level down it, with inverse mappings from position back to
 * value. The spectrum and meter-history traces share one style: a fill down to a baseline under a
 * stroked line. paint clears noteRects and noteMods before the page draws, so the clickable note
 * areas always match the last paint. setSize in the constructor triggers resized, which sets the
 * layout boxes and the rescaled glass that paint relies on.
 */
#include "ui/Screen.h"

#include "dsp/Module.h"
#include "plugin/PluginProcessor.h"
#include "ui/ScreenPageText.h"
#include "ui/Widgets.h"

#include <cmath>

namespace cv::ui
{

juce::String dbText(float v)
{
    return (v > 0.049f ? "+" : "") + juce::String(v, 1) + " dB";
}

Screen::Screen(CorvaneProcessor& p)
    : processor(p),
      glass(asset("screen_glass")),
      window((size_t) kFftSize),
      copyL((size_t) kFftSize),
      copyR((size_t) kFftSize),
      powerMid((size_t) kBins),
      powerSide((size_t) kBins),
      power((size_t) kBins)
{
    // Periodic Hann window.
    for (int i = 0; i < kFftSize; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / kFftSize));
    // Not opaque, because paint fills a rounded rectangle and leaves the corners transparent.
    setOpaque(false);
    setSize(kWidth, kHeight);
}

Screen::~Screen()
{
    endEdits();
}

void Screen::resized()
{
    // The layout is fixed in component units. The plot is 600 wide across three decades, so each
    // decade of frequency spans 200 units.
    plot = { 46.0f, 34.0f, 600.0f, 296.0f };
    notesArea = { 674.0f, 30.0f, 216.0f, 436.0f };
    readout = { 14.0f, 358.0f, 634.0f, 108.0f };
    titleBar = { 14.0f, 6.0f, (float) getWidth() - 28.0f, 18.0f };
    // The glass is resampled once per size here, not on every paint; an empty image means there is
    // nothing at this size.
    glassAtSize = glass.isValid() && getWidth() > 0 && getHeight() > 0
                      ? glass.rescaled(getWidth(), getHeight(), juce::Graphics::highResamplingQuality)
                      : juce::Image();
}

void Screen::paint(juce::Graphics& g)
{
    g.setColour(ink::screen);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);

    // Only what this paint draws is clickable.
    noteRects.clear();
    noteMods.clear();
    switch (page)
    {
        case Page::Eq: pageEq(g); break;
        case Page::DynEq: pageDynEq(g); break;
        case Page::Resonance: pageResonance(g); break;
        case Page::BusComp: pageBusComp(g); break;
        case Page::Multiband: pageMultiband(g); break;
        case Page::Transient: pageTransient(g); break;
        case Page::Saturation: pageSaturation(g); break;
        case Page::Stereo: pageStereo(g); break;
        case Page::Clipper: pageClipper(g); break;
        case Page::Presets: pagePresets(g); break;
        default: pageOverview(g); break;
    }

    // A node whose id equals band is drawn larger, with a thicker ring, only on the two band
    // pages.
    const bool bandPage = page == Page::Eq || page == Page::DynEq;
    g.setFont(helvetica("Bold", 8.6f));
    for (const auto& node : nodes)
    {
        const bool selected = bandPage && node.id == band;
        const float r = selected ? 8.0f : 6.5f;
        const auto circle = juce::Rectangle<float>(2.0f * r, 2.0f * r).withCentre(node.pos);
        g.setColour(ink::screen);
        // Each node is filled with the screen colour first, so the trace behind it is hidden.
        g.fillEllipse(circle);
        g.setColour(node.colour);
        g.drawEllipse(circle, selected ? 2.0f : 1.4f);
        g.drawText(node.label, juce::Rectangle<float>(node.pos.x - 12.0f, node.pos.y - 6.0f, 24.0f, 12.0f),
                   juce::Justification::centred, false);
    }

    // At 1x the glass resampled to size is drawn pixel for pixel (resampling the full image
    // on every paint costs most of a paint); scaled contexts get the full-resolution image.
    // Whole, whatever colour the page drew with last (an image takes the colour's opacity).
    g.setOpacity(1.0f);
    // A physical pixel scale within 0.01 of 1 counts as 1x.
    if (glassAtSize.isValid() && std::abs(g.getInternalContext().getPhysicalPixelScaleFactor() - 1.0f) < 0.01f)
        g.drawImageAt(glassAtSize, 0, 0);
    else if (glass.isValid())
        g.drawImageTransformed(glass, juce::AffineTransform::scale((float) getWidth() / (float) glass.getWidth(),
                                                                   (float) getHeight() / (float) glass.getHeight()));
}

// ---- mappings ----------------------------------------------------------------------------

float Screen::freqX(float hz) const
{
    // t = log10(hz/20)/3, so 20 Hz sits at the left edge, 200 Hz a third of the way across and 20
    // kHz at the right. Anything under 1 Hz is treated as 1, and values outside the range are
    // pinned to the edges.
    const float t = std::log10(std::max(hz, 1.0f) / 20.0f) / 3.0f;
    return plot.getX() + plot.getWidth() * juce::jlimit(0.0f, 1.0f, t);
}

float Screen::gainY(float db, float range) const
{
    // db/range of ±1 reaches the top or bottom edge. The clamp at ±1.05 lets a trace overshoot by
    // 5% of half the height; with range 15, 18 dB gives 1.2, which is drawn at 1.05.
    return plot.getCentreY() - plot.getHeight() * 0.5f * juce::jlimit(-1.05f, 1.05f, db / range);
}

float Screen::levelY(float db) const
{
    // 0 dB is at the top and -90 dB at the bottom, and positive levels are pinned to the top. -18
    // dB lands a fifth of the way down, on the first level grid line.
    return plot.getY() + plot.getHeight() * juce::jlimit(0.0f, 1.0f, db / -90.0f);
}

float Screen::freqAtX(float x) const
{
    const float t = (x - plot.getX()) / plot.getWidth();
    // Inverse of freqX: left of the plot gives 20 Hz, and t is capped at 1, so right of the plot
    // gives 20 kHz.
    return t < 0.0f ? 20.0f : 20.0f * std::pow(1000.0f, std::min(t, 1.0f));
}

float Screen::gainAtY(float y) const
{
    // Inverse of gainY at kModuleRange, clamped to ±kModuleRange without gainY's 5% overshoot.
    return juce::jlimit(-kModuleRange, kModuleRange, (plot.getCentreY() - y) / (plot.getHeight() * 0.5f) * kModuleRange);
}

float Screen::spectrumHz(int j)
{
    // The points are evenly spaced on the log axis, so point j lands at plot.x +
    // width·j/(kSpectrumPoints-1).
    return 20.0f * std::pow(1000.0f, (float) j / (float) (kSpectrumPoints - 1));
}

// ---- frame and grids ---------------------------------------------------------------------

void Screen::drawFrame(juce::Graphics& g, const juce::String& title, const juce::String& subtitle)
{
    constexpr float kTracking = 0.06f, kGap = 16.0f; // the subtitle keeps this far from the title
    const auto titleFont = helvetica("Bold", 11.6f);
    g.setColour(ink::lcd);
    g.setFont(titleFont);
    drawTracked(g, title, titleBar, juce::Justification::centredLeft, kTracking);
    // The title is measured with the same tracking it was drawn with. The subtitle's room is
    // therefore the bar width less the title and the 16-unit gap.
    const float titleWidth = titleFont.withExtraKerningFactor(kTracking).getStringWidthFloat(title);
    const auto subtitleFont = monoFont(10.0f);
    g.setColour(ink::lcdDim);
    g.setFont(subtitleFont);
    g.drawText(shortened(subtitle, subtitleFont, titleBar.getWidth() - titleWidth - kGap), titleBar,
               juce::Justification::centredRight, false);
    g.setColour(ink::grid);
    // A 1-unit divider sits 14 units left of the notes column.
    g.fillRect(notesArea.getX() - 14.0f, notesArea.getY(), 1.0f, notesArea.getHeight());
}

namespace
{

void drawScaleLabel(juce::Graphics& g, const juce::Rectangle<float>& plot, float y, const juce::String& text)
{
    g.drawText(text, juce::Rectangle<float>(plot.getX() - 40.0f, y - 6.0f, 34.0f, 12.0f),
               juce::Justification::centredRight, false);
}

} // namespace

void Screen::drawFreqGrid(juce::Graphics& g, bool gainScale, float range)
{
    static constexpr float minor[] = { 30,   40,   50,   60,   70,   80,   90,   200,  300,  400,  500, 600,
                                       700,  800,  900,  2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000 };
    static constexpr float major[] = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };

    g.setColour(ink::grid);
    for (float f : minor)
        g.fillRect(freqX(f), plot.getY(), 1.0f, plot.getHeight());

    g.setFont(monoFont(9.6f));
    for (float f : major)
    {
        const float x = freqX(f);
        g.setColour(ink::gridStrong);
        g.fillRect(x, plot.getY(), 1.0f, plot.getHeight());
        g.setColour(ink::lcdDim);
        // Labels of 1000 and above are shown as whole kilohertz, so 2000 becomes "2k" and 20000
        // becomes "20k".
        const juce::String label = f >= 1000.0f ? juce::String((int) (f / 1000.0f)) + "k" : juce::String((int) f);
        g.drawText(label, juce::Rectangle<float>(x - 20.0f, plot.getBottom() + 4.0f, 40.0f, 12.0f),
                   juce::Justification::centred, false);
    }

    if (gainScale)
    {
        // A range of 14 to 16 gets 5 dB steps; 15 gives lines at -15, -10 and so on up to +15. Any
        // other range gets five lines: ±range, ±range/2 and 0.
        const float step = range >= 14.0f && range <= 16.0f ? 5.0f : range / 2.0f;
        // The 0.01 slack keeps the top line even after float error builds up in c.
        for (float c = -range; c <= range + 0.01f; c += step)
        {
            const float y = gainY(c, range);
            // The 0 dB line is drawn in the strong grid colour.
            g.setColour(std::abs(c) < 0.01f ? ink::gridStrong : ink::grid);
            g.fillRect(plot.getX(), y, plot.getWidth(), 1.0f);
            g.setColour(ink::lcdDim);
            // Labels are truncated toward zero, so range 9 gives a step of 4.5 and labels -9, -4,
            // 0, +4, +9.
            drawScaleLabel(g, plot, y, (c > 0.0f ? "+" : "") + juce::String((int) c));
        }
        return;
    }

    static constexpr const char* levels[] = { "0", "-18", "-36", "-54", "-72", "-90" };
    for (int i = 0; i < 6; ++i)
    {
        // Six lines at fifths of the height, 18 dB apart, matching levelY's 90 dB span.
        const float y = plot.getY() + plot.getHeight() * 0.2f * (float) i;
        g.setColour(ink::grid);
        g.fillRect(plot.getX(), y, plot.getWidth(), 1.0f);
        g.setColour(ink::lcdDim);
        drawScaleLabel(g, plot, y, levels[i]);
    }
}

// ---- traces ------------------------------------------------------------------------------

namespace
{

// Fills the path closed along a baseline with the colour at the alpha, then strokes the open path.
void fillAndStroke(juce::Graphics& g, const juce::Path& open, float left, float right, float baseline,
                   juce::Colour colour, juce::uint8 fillAlpha, float thickness)
{
    // Closing the path down to the baseline makes the fill span from the trace to the baseline;
    // the stroke uses the open path, so the baseline and sides get no outline.
    juce::Path closed(open);
    closed.lineTo(right, baseline);
    closed.lineTo(left, baseline);
    closed.closeSubPath();
    g.setColour(colour.withAlpha(fillAlpha));
    g.fillPath(closed);
    g.setColour(colour);
    g.strokePath(open, juce::PathStrokeType(thickness));
}

} // namespace

void Screen::drawSpectrum(juce::Graphics& g, const float* db, juce::Colour colour)
{
    juce::Path path;
    path.preallocateSpace(3 * kSpectrumPoints + 12);
    for (int i = 0; i < kSpectrumPoints; ++i)
    {
        const juce::Point<float> p(freqX(spectrumHz(i)), levelY(db[i]));
        if (i == 0)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
    }
    // The spectrum fill reaches the plot's bottom, which is -90 dB on levelY.
    fillAndStroke(g, path, plot.getX(), plot.getRight(), plot.getBottom(), colour, 0x1A, 1.0f);
}

void Screen::history(juce::Graphics& g, const cv::dsp::MeterRing& ring, juce::Rectangle<float> area,
                     float fullScale, juce::Colour colour, bool fromTop, bool bipolar)
{
    constexpr int n = cv::dsp::MeterRing::kSize;
    float values[n];
    // read fills a local array, and the whole path is built from that one copy.
    ring.read(values);

    // The baseline is the centre for bipolar, the top for fromTop (values grow downward) and the
    // bottom otherwise.
    const float baseline = bipolar ? area.getCentreY() : fromTop ? area.getY() : area.getBottom();
    juce::Path path;
    path.preallocateSpace(3 * n + 12);
    for (int i = 0; i < n; ++i)
    {
        // Values are normalised by fullScale and clamped to ±1 for bipolar and to 0..1 otherwise.
        const float v = values[i] / fullScale;
        const float y = bipolar   ? area.getCentreY() - area.getHeight() * 0.5f * juce::jlimit(-1.0f, 1.0f, v)
                        : fromTop ? area.getY() + area.getHeight() * juce::jlimit(0.0f, 1.0f, v)
                                  : area.getBottom() - area.getHeight() * juce::jlimit(0.0f, 1.0f, v);
        // Samples are spread evenly across the width, with the first at the left edge and the last
        // at the right.
        const juce::Point<float> p(area.getX() + area.getWidth() * (float) i / (float) (n - 1), y);
        if (i == 0)
            path.startNewSubPath(p);
        else
            path.lineTo(p);
    }
    fillAndStroke(g, path, area.getX(), area.getRight(), baseline, colour, 0x38, 1.2f);
}

// ---- notes ---------------------------------------------------------------------------------

bool Screen::noteLine(juce::Graphics& g, const juce::String& text, juce::Colour colour, int id, float& y)
{
    juce::AttributedString s;
    s.setWordWrap(juce::AttributedString::byWord);
    s.setJustification(juce::Justification::topLeft);
    s.append(text, helvetica("Medium", 10.6f), colour);
    juce::TextLayout layout;
    layout.createLayout(s, notesArea.getWidth());

    const float height = layout.getHeight();
    // A note that would cross the bottom of notesArea is not drawn at all, and the false return
    // tells the caller to stop.
    if (y + height > notesArea.getBottom())
        return false;

    const juce::Rectangle<float> area(notesArea.getX(), y, notesArea.getWidth(), height);
    layout.draw(g, area);
    // Only a note with an id of 0 or more gets a hit area; -1 draws the note without one.
    if (id >= 0)
    {
        noteRects.push_back(area);
        noteMods.push_back(id);
    }
    // Consecutive notes are separated by a 6-unit gap.
    y += height + 6.0f;
    return true;
}

void Screen::drawNotes(juce::Graphics& g, juce::Rectangle<float> area, int module)
{
    // This clears the hit lists again, so any hit areas added earlier in this paint are dropped
    // and the notes drawn here add none.
    noteRects.clear();
    noteMods.clear();
    float y = area.getY();
    // Drawing stops at the first note that doesn't fit; later, shorter notes are not tried.
    for (const auto& text : moduleNoteTexts(notes, module))
        if (! noteLine(g, text, ink::lcd, -1, y))
            break;
}

} // namespace cv::ui
