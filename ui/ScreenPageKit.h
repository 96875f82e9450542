#pragma once
// Small drawing steps shared by the module pages of the screen.

#include <juce_gui_basics/juce_gui_basics.h>

namespace cv::ui
{

// The colour with its alpha byte replaced.
inline juce::Colour alpha(juce::Colour c, int a)
{
    return c.withAlpha(static_cast<juce::uint8>(a));
}

// One line of text in a rectangle, in a colour and font, centred-left unless told otherwise.
inline void drawLine(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
                     const juce::Font& font, juce::Justification just = juce::Justification::centredLeft)
{
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, area, just, false);
}

// A rectangle of the page's geometry with negative sizes taken as 0.
inline juce::Rectangle<float> inset(juce::Rectangle<float> r, float by)
{
    return { r.getX() + by, r.getY() + by, juce::jmax(r.getWidth() - 2.0f * by, 0.0f),
             juce::jmax(r.getHeight() - 2.0f * by, 0.0f) };
}

// Point i of an open polyline: the first starts the path, the others extend it.
inline void polylinePoint(juce::Path& path, int i, float x, float y)
{
    if (i == 0)
        path.startNewSubPath(x, y);
    else
        path.lineTo(x, y);
}

// A 1-pixel outline of a rectangle.
inline void outline(juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour)
{
    g.setColour(colour);
    g.drawRect(r, 1.0f);
}

} // namespace cv::ui
