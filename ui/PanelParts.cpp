/*
 * Paints the panel's small passive displays and the draggable chain strips. Each display keeps the
 * values it last showed, and its setter compares the new values first, so a caller that polls
 * every tick only causes a repaint on a change; the returned bool says whether one happened.
 * HelpWindow splits its width into a left column, at most 132 units wide, for title and value and
 * a right column for the text. titleArea, textArea and paint all use the same 10-unit side inset
 * and 4-unit top. ChainStrip turns a press into either a click or a drag followed by a drop, and
 * reports its slot to whichever callback is set.
 */
#include "ui/PanelParts.h"

#include "params/Params.h"
#include "ui/Widgets.h"

#include <cmath>

namespace cv::ui
{
namespace
{
// Width and height are clamped at zero, so a component narrower than its insets gets an empty box
// instead of a negative one; for example, LcdText at width 10 asks for 10 - 14 = -4, which becomes
// 0.
juce::Rectangle<float> area(float x, float y, float w, float h)
{
    return { x, y, juce::jmax(w, 0.0f), juce::jmax(h, 0.0f) };
}
} // namespace

// ---- HelpWindow -----------------------------------------------------------------------------

HelpWindow::HelpWindow()
{
    // Neither the window nor its children take clicks, so whatever lies beneath the help window
    // still gets the mouse.
    setInterceptsMouseClicks(false, false);
}

bool HelpWindow::show(const juce::String& newTitle, const juce::String& newValue, const juce::String& newText)
{
    // Comparing before storing lets a caller call this on every hover or tick without forcing a
    // repaint each time.
    if (title == newTitle && value == newValue && text == newText)
        return false;
    title = newTitle;
    value = newValue;
    text = newText;
    repaint();
    return true;
}

juce::Rectangle<float> HelpWindow::titleArea() const
{
    const float w = juce::jmax((float) getWidth() - 20.0f, 0.0f), h = juce::jmax((float) getHeight() - 8.0f, 0.0f);
    // The title takes the left column, capped at 132 wide and 17 tall. textArea starts where this
    // column ends, so both must keep the same 132 cap. For example, a 300-wide window gives w =
    // 280 and a title 132 wide.
    return area(10.0f, 4.0f, juce::jmin(w, 132.0f), juce::jmin(h, 17.0f));
}

juce::Font HelpWindow::titleFont()
{
    return helvetica("Bold", 11.6f).withExtraKerningFactor(0.06f);
}

FittedLine HelpWindow::titleLine() const
{
    // The title box ends where the text begins: a squeezed title keeps the gap from it that the
    // longest unsqueezed titles leave. When that would squeeze it past the floor, the gap gives
    // way first; the box itself never does.
    const auto font = titleFont();
    const float box = titleArea().getWidth();
    // The first fit leaves kTitleGap before the text, so a 132-wide box fits the title to 124. If
    // that scale falls below kMinSqueeze, the title is refitted to the full box and its scale
    // becomes the floor when the full box allows it. The gap therefore shrinks only as much as
    // needed; otherwise the title takes the full box's smaller scale.
    auto line = fitLine(font, {}, title, juce::jmax(box - kTitleGap, 0.0f));
    if (line.scale < kMinSqueeze)
        line.scale = juce::jmin(kMinSqueeze, fitLine(font, {}, title, box).scale);
    return line;
}

juce::Font HelpWindow::textFont()
{
    return helvetica("Medium", 11.0f);
}

juce::Rectangle<int> HelpWindow::textArea() const
{
    const float w = juce::jmax((float) getWidth() - 20.0f, 0.0f), h = juce::jmax((float) getHeight() - 8.0f, 0.0f);
    const float c = juce::jmin(w, 132.0f);
    // The text box starts at c + 10 and is w - c wide. For a 300-wide window it runs from x 142 to
    // 290. When w is 132 or less its width is zero.
    return { (int) std::lround(c + 10.0f), 4, (int) std::lround(w - c), (int) std::lround(h) };
}

void HelpWindow::paint(juce::Graphics& g)
{
    const float w = juce::jmax((float) getWidth() - 20.0f, 0.0f), h = juce::jmax((float) getHeight() - 8.0f, 0.0f);
    // This recomputes the same column width and title height as titleArea, so the value line sits
    // directly under the title.
    const float c = juce::jmin(w, 132.0f), t = juce::jmin(h, 17.0f);
    const auto left = juce::Justification::centredLeft;

    g.setColour(ink::lcd);
    g.setFont(titleFont());
    drawFitted(g, titleLine(), titleArea(), left);

    g.setColour(ink::lcdAmber);
    g.setFont(monoFont(10.6f));
    // The value line sits below the title in the left column and is at most 16 tall; its height
    // drops to zero when the window is no taller than the title.
    g.drawText(value, area(10.0f, t + 4.0f, c, juce::jmin(h - t, 16.0f)), left, false);

    g.setColour(ink::lcd.withAlpha((juce::uint8) 0xDB));
    g.setFont(textFont());
    // The text is allowed at most three lines, and a minimum horizontal scale of 1.0 means it is
    // never squeezed sideways to fit.
    g.drawFittedText(text, textArea(), left, 3, 1.0f);
}

// ---- LcdText --------------------------------------------------------------------------------

LcdText::LcdText() : colour(ink::lcd)
{
    setInterceptsMouseClicks(false, false);
}

bool LcdText::set(const juce::String& newText, juce::Colour newColour)
{
    if (text == newText && colour == newColour)
        return false;
    text = newText;
    colour = newColour;
    repaint();
    return true;
}

void LcdText::paint(juce::Graphics& g)
{
    g.setColour(colour);
    // size, mono and justification are public fields read at paint time; changing them does not
    // trigger a repaint on its own.
    g.setFont(mono ? monoFont(size) : helvetica("Medium", size));
    // The text is inset 7 units on each side, and the final true lets drawText end overlong text
    // with an ellipsis.
    g.drawText(text, area(7.0f, 0.0f, (float) getWidth() - 14.0f, (float) getHeight()), justification, true);
}

// ---- Scribble -------------------------------------------------------------------------------

Scribble::Scribble()
{
    setInterceptsMouseClicks(false, false);
}

bool Scribble::set(const juce::String& newName, const juce::String& newValue)
{
    if (name == newName && value == newValue)
        return false;
    name = newName;
    value = newValue;
    repaint();
    return true;
}

void Scribble::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour(ink::lcdDim);
    g.setFont(helvetica("Bold", 8.8f));
    // The name takes the top 14 units, tracked like the titles; the value fills the rest, from y
    // 16 down.
    drawTracked(g, name, area(3.0f, 2.0f, w - 6.0f, 14.0f), juce::Justification::centred, 0.06f);
    g.setColour(ink::lcd);
    g.setFont(monoFont(10.4f));
    g.drawText(value, area(3.0f, 16.0f, w - 6.0f, h - 18.0f), juce::Justification::centred, false);
}

// ---- ChainStrip -----------------------------------------------------------------------------

float ChainStrip::distance(const juce::MouseEvent& e)
{
    // Signed travel from the press point, positive downward since JUCE's y grows down.
    // std::nearbyint uses the default rounding mode, so halves go to even; for example, 2.5
    // becomes 2.
    return (float) std::nearbyint(e.position.y - e.mouseDownPosition.y);
}

void ChainStrip::mouseEnter(const juce::MouseEvent&)
{
    if (onHover)
        onHover();
}

void ChainStrip::mouseExit(const juce::MouseEvent&)
{
    if (onLeave)
        onLeave();
}

void ChainStrip::mouseDown(const juce::MouseEvent&)
{
    // Every press starts as a possible click; only mouseDrag can promote it to a drag.
    dragging = false;
}

void ChainStrip::mouseDrag(const juce::MouseEvent& e)
{
    const float d = distance(e);
    // Once travel reaches 5 units the press stays a drag, even if the pointer returns near its
    // start, so the release becomes a drop and not a click.
    if (std::abs(d) >= 5.0f)
        dragging = true;
    // Once dragging, every move reports the current travel, not only the move that crossed the
    // threshold.
    if (dragging && onDrag)
        onDrag(slot, d);
}

void ChainStrip::mouseUp(const juce::MouseEvent& e)
{
    if (dragging)
    {
        if (onDrop)
            onDrop(slot, distance(e));
    }
    else if (onClick)
    {
        // Only a press whose travel stayed under 5 units the whole time counts as a click.
        onClick(slot);
    }
}

bool ChainStrip::show(int newModule, bool newOn, const juce::String& newStatus, bool newSelected)
{
    if (module == newModule && on == newOn && status == newStatus && selected == newSelected)
        return false;
    module = newModule;
    on = newOn;
    status = newStatus;
    selected = newSelected;
    repaint();
    return true;
}

void ChainStrip::mark(bool above, bool below)
{
    if (markAbove == above && markBelow == below)
        return;
    markAbove = above;
    markBelow = below;
    repaint();
}

void ChainStrip::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto left = juce::Justification::centredLeft;
    if (selected)
    {
        g.setColour(ink::lcdAmber.withAlpha((juce::uint8) 0x1F));
        // A selected strip gets a faint amber fill plus a 2-unit amber bar near its left edge,
        // inset 6 from top and bottom.
        g.fillRoundedRectangle(area(2.0f, 2.0f, w - 4.0f, h - 4.0f), 2.0f);
        g.setColour(ink::lcdAmber);
        g.fillRect(area(3.0f, 6.0f, 2.0f, h - 12.0f));
    }
    // Selection outranks the on state, so a selected strip that is off still draws its caption in
    // amber.
    const auto main = selected ? ink::lcdAmber : on ? ink::lcd : ink::lcdDim;

    g.setColour(ink::lcdDim);
    g.setFont(monoFont(9.6f));
    // The slot is shown counting from 1.
    g.drawText(juce::String(slot + 1), area(8.0f, 0.0f, 14.0f, h), left, false);

    g.setColour(main);
    g.setFont(helvetica("Bold", 11.2f));
    // A module index outside 0..kNumModules-1 shows an empty caption and never reaches kModName.
    const juce::String caption = module >= 0 && module < kNumModules ? kModName[module] : "";
    drawTracked(g, caption, area(24.0f, 0.0f, w - 24.0f, h), left, 0.06f);

    // When off, the status is replaced by "off" and drawn dim whatever the selection.
    g.setColour(on ? main : ink::lcdDim);
    g.setFont(monoFont(10.4f));
    g.drawText(on ? status : juce::String("off"), area(0.0f, 0.0f, w - 8.0f, h), juce::Justification::centredRight,
               false);

    g.setColour(ink::lcdAmber);
    // The drop markers are 2-unit amber bars along the top or bottom edge, drawn last so they sit
    // over everything else.
    if (markAbove)
        g.fillRect(area(0.0f, 0.0f, w, 2.0f));
    if (markBelow)
        g.fillRect(area(0.0f, h - 2.0f, w, 2.0f));
}

} // namespace cv::ui
