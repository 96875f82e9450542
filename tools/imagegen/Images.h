#pragma once
// The panel's images, each drawn at two pixels per panel unit.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace cv::ui
{

struct NamedImage
{
    juce::String name;  // file name without ".png"
    juce::Image image;
};

// "face": the brushed, anodised faceplate with its windows, wells, bezel and screws.
juce::Image renderFace();

// A knob film strip: 61 square frames, top to bottom, for -150 to +150 degrees.
juce::Image renderKnobFilm(int diameterUnits);

// Every key sprite: "bigkey_up", "bigkey_down", "bigkey_lit" and so on.
std::vector<NamedImage> renderKeys();

// "lamp_on" and "lamp_off".
std::vector<NamedImage> renderLamps();

// "toggle_0" (lever up), "toggle_1" (centred), "toggle_2" (down).
std::vector<NamedImage> renderToggles();

// "screen_glass": the glass laid over the screen.
juce::Image renderScreenGlass();

// The visible cap of a key inside its rectangle (panel units): keys whose rectangles overlap
// their neighbours keep a transparent margin. The faceplate sinks a well under every cap.
juce::Rectangle<float> keyCap(const juce::String& sprite, juce::Rectangle<float> keyBounds);

// Pixel conversions: the images hold two pixels per panel unit.
constexpr float px(float units) { return units * 2.0f; }

} // namespace cv::ui
