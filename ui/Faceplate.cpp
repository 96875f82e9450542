/*
 * Draws the printed artwork of the panel and the plate naming the current page. renderSilk draws
 * everything that never changes (header, section frames and titles, knob scales, toggle legends,
 * fixed captions, a separator) into one transparent image at layout::kPixelsPerUnit times panel
 * size, with a scale transform so every coordinate stays in panel units. paintFaceplate lays the
 * face image, then the silk, then the page plate; it renders the silk only while the caller's
 * image is still null, so later paints reuse the stored copy.
 */
#include "ui/Faceplate.h"

#include "params/Params.h"
#include "ui/Layout.h"
#include "ui/Widgets.h"

#include <cmath>

namespace cv::ui
{
namespace
{
// Legends print more opaque than frames, both in the same ink.
const juce::Colour kLegend = ink::print.withAlpha((juce::uint8) 0xEB);  // legends and scales
const juce::Colour kFrame = ink::print.withAlpha((juce::uint8) 0x6B);   // section frames, separator

// Both images are stretched to these panel bounds whatever their pixel size.
const juce::Rectangle<float> kPanel { 0.0f, 0.0f, (float) layout::kPanelWidth, (float) layout::kPanelHeight };

void text(juce::Graphics& g, const juce::String& s, juce::Colour colour, const juce::Font& font,
          juce::Rectangle<float> area, juce::Justification justification, float tracking)
{
    g.setColour(colour);
    g.setFont(font);
    drawTracked(g, s, area, justification, tracking);
}

void header(juce::Graphics& g)
{
    const auto left = juce::Justification::centredLeft;
    text(g, "CORVANE", ink::print, helvetica("Condensed Black", 30.0f), { 30, 12, 300, 32 }, left, 0.16f);
    text(g, "MIXDOWN PROCESSOR", kLegend, helvetica("Medium", 9.2f), { 31, 46, 160, 11 }, left, 0.22f);
    text(g, "MODEL 7C", ink::accent, helvetica("Medium", 9.2f), { 196, 46, 100, 11 }, left, 0.22f);
    g.setColour(ink::accent);
    g.fillRect(juce::Rectangle<float>(20.0f, 63.0f, 1240.0f, 1.5f));
    // Centred over the power lamp.
    text(g, "POWER", kLegend, helvetica("Medium", 9.2f), { 1164, 46, 160, 13 }, juce::Justification::centred, 0.1f);
}

// A frame with its title set into a gap in the top edge; the gap follows the title's width.
void section(juce::Graphics& g, const layout::SectionSpec& s)
{
    const auto font = helvetica("Bold", 10.6f).withExtraKerningFactor(0.2f);
    // The title is measured in the same kerned font used to draw it, so the gap fits the text.
    const float tw = font.getStringWidthFloat(s.title);
    const float x = (float) s.x, y = (float) s.y;

    // The exclusions hold only while the frame is drawn; restoring the state brings the full clip
    // back before the title goes into the gap.
    g.saveState();
    // The gap starts 12.5 units in from the left edge, is 12 units wider than the title, and spans
    // 14 units from 6.5 above the top edge.
    g.excludeClipRegion({ (int) std::lround(x + 12.5f), (int) std::lround(y - 6.5f), (int) std::lround(tw + 12.0f), 14 });
    // Only the CONTROLS frame also leaves a hole for the page label drawn at paint time.
    if (juce::String(s.title) == "CONTROLS")
        g.excludeClipRegion({ 866, 588, 126, 20 });  // where paint puts the page label
    g.setColour(kFrame);
    // The half-unit inset keeps the 1-unit line inside the section's bounds.
    g.drawRoundedRectangle(x + 0.5f, y + 0.5f, (float) s.w - 1.0f, (float) s.h - 1.0f, 5.0f, 1.0f);
    g.restoreState();

    g.setColour(ink::print);
    g.setFont(font);
    g.drawText(s.title, juce::Rectangle<float>(x + 12.5f, y - 6.5f, tw + 12.0f, 14.0f), juce::Justification::centred, false);
}

// Eleven ticks from -150 to +150 degrees (clockwise from straight up), long at the ends and
// the middle; the label under the knob and, for the gain knobs, the range at the ends.
void knobScale(juce::Graphics& g, const layout::WidgetSpec& w)
{
    const float cx = (float) w.x, cy = (float) w.y;
    const float r = w.kind == layout::kLargeKnob ? 30.0f : 23.0f;
    g.setColour(kLegend);
    for (int i = 0; i <= 10; ++i)
    {
        // Angles run clockwise from straight up with image y pointing down, so a point lies at
        // (sin a, -cos a); i = 0 is -150 degrees and i = 5 straight up.
        const int degrees = -150 + 30 * i;
        const float a = juce::degreesToRadians((float) degrees);
        const bool longTick = degrees == -150 || degrees == 0 || degrees == 150;
        // Ticks begin 4 units outside the radius, 30 for large knobs and 23 for the rest; long
        // ticks reach 9.5 units out, short ones 7.
        const float outer = r + (longTick ? 9.5f : 7.0f);
        g.drawLine(cx + std::sin(a) * (r + 4.0f), cy - std::cos(a) * (r + 4.0f), cx + std::sin(a) * outer,
                   cy - std::cos(a) * outer, longTick ? 1.3f : 0.9f);
    }
    if (*w.label != '\0')
        text(g, w.label, kLegend, helvetica("Medium", 10.6f), { cx - 80.0f, cy + r + 14.0f, 160.0f, 13.0f },
             juce::Justification::centred, 0.1f);
    if (w.endLabels == 1)
    {
        g.setFont(helvetica("Medium", 8.4f));
        // At -150 and +150 degrees sin is -0.5 or 0.5 and -cos is 0.866, so the range labels sit
        // below the knob to either side, 47 units out on a large knob.
        const float d = r + 17.0f;
        const auto at = [](float x, float y) { return juce::Rectangle<float>(28.0f, 12.0f).withCentre({ x, y }); };
        g.drawText("-24", at(cx - 0.5f * d, cy + 0.866f * d), juce::Justification::centred, false);
        g.drawText("+24", at(cx + 0.5f * d, cy + 0.866f * d), juce::Justification::centred, false);
    }
}

// A toggle's position legends beside it, top to bottom, and its label above them.
void toggleLegends(juce::Graphics& g, const layout::WidgetSpec& w)
{
    const float cx = (float) w.x, cy = (float) w.y;
    // Position legends come from the choices string split at each bar.
    const auto legends = juce::StringArray::fromTokens(w.choices, "|", "");
    const int n = legends.size();
    const auto font = helvetica("Medium", 9.2f);
    for (int i = 0; i < n; ++i)
    {
        // Three legends sit 14 units apart, centred on the lever; any other count steps 20 apart
        // from cy - 10, so two sit 10 above and 10 below.
        const float yc = n == 3 ? cy - 14.0f + 14.0f * (float) i : cy - 10.0f + 20.0f * (float) i;
        text(g, legends[i], kLegend, font, { cx + 17.0f, yc - 6.0f, 90.0f, 12.0f }, juce::Justification::centredLeft, 0.08f);
    }
    // The label starts over the lever, so it stays clear of whatever lies right of the legends.
    if (*w.label != '\0')
        text(g, w.label, kLegend, font, { cx - (float) layout::kToggleSize / 2.0f, cy - 38.0f, 90.0f, 12.0f },
             juce::Justification::centredLeft, 0.12f);
}

struct FixedLegend
{
    const char* text;
    juce::Rectangle<float> area;
    juce::Justification justification;
    float tracking;
};

const auto kLeft = juce::Justification::centredLeft;

// Captions tied to no widget, printed by renderSilk in the same font and ink as the other legends.
const FixedLegend kFixedLegends[] = {
    { "MODE", { 994, 28, 160, 13 }, juce::Justification::centred, 0.1f },
    { "GENRE", { 35, 626, 200, 12 }, kLeft, 0.12f },
    { "STYLE", { 35, 682, 200, 12 }, kLeft, 0.12f },
    { "TARGET", { 35, 738, 200, 12 }, kLeft, 0.12f },
    { "HEARD", { 227, 682, 200, 12 }, kLeft, 0.12f },
    { "MATCH", { 1161, 724, 200, 12 }, kLeft, 0.12f },
    { "MONITOR", { 985, 497, 200, 12 }, kLeft, 0.12f },
    { "SNAPSHOTS", { 881, 15, 200, 12 }, kLeft, 0.12f },
    { "BAND SOLO", { 985, 557, 200, 12 }, kLeft, 0.12f },
    // Under the TRIM key, ending with it, clear of the OUTPUT knob's scale.
    { "TRIM TO TARGET", { 1154, 674, 100, 12 }, juce::Justification::centredRight, 0.12f },
    { "BAND", { 363, 729, 200, 12 }, kLeft, 0.12f },
};

} // namespace

juce::Image renderSilk()
{
    const int scale = layout::kPixelsPerUnit;
    // Cleared to transparent, so only the printing covers the face image beneath it.
    juce::Image silk(juce::Image::ARGB, layout::kPanelWidth * scale, layout::kPanelHeight * scale, true);
    juce::Graphics g(silk);
    g.addTransform(juce::AffineTransform::scale((float) scale));

    header(g);
    for (const auto& s : layout::kSections)
        section(g, s);
    for (const auto& w : layout::kWidgets)
    {
        // Every widget that is not a knob gets toggle legends.
        if (layout::isKnob(w.kind))
            knobScale(g, w);
        else
            toggleLegends(g, w);
    }
    for (const auto& legend : kFixedLegends)
        text(g, legend.text, kLegend, helvetica("Medium", 9.2f), legend.area, legend.justification, legend.tracking);

    // Between the scribbles and the band keys.
    g.setColour(kFrame);
    g.fillRect(juce::Rectangle<float>(356.0f, 726.0f, 632.0f, 1.0f));
    return silk;
}

juce::String pageLabel(int page)
{
    // Negative pages are the overview, 0 to kNumModules - 1 index kModName, and every higher page,
    // 99 included, is presets.
    if (page < 0)
        return "OVERVIEW";
    if (page < kNumModules)
        return kModName[page];
    return "PRESETS";
}

void paintFaceplate(juce::Graphics& g, const juce::Image& face, juce::Image& silk, int page)
{
    // Both images are drawn scaled into the panel bounds, so high-quality resampling is asked for.
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    if (face.isValid())
        g.drawImage(face, kPanel);
    // The silk renders on first use into the caller's image; later paints draw the stored copy.
    if (silk.isNull())
        silk = renderSilk();
    if (silk.isValid())
        g.drawImage(silk, kPanel);

    // The plate is filled with print ink and the label drawn in dark ink over it, so the page name
    // reads reversed out of the panel printing.
    const auto plate = juce::Rectangle<float>((float) layout::kPageLabel.x, (float) layout::kPageLabel.y,
                                              (float) layout::kPageLabel.w, (float) layout::kPageLabel.h);
    g.setColour(ink::print);
    g.fillRect(plate);
    g.setColour(ink::dark);
    g.setFont(helvetica("Bold", 9.6f));
    drawTracked(g, pageLabel(page), plate, juce::Justification::centred, 0.14f);
}

} // namespace cv::ui
