#pragma once
// The panel's own small displays: the help window, the one-line LCD readouts, the name and
// value strips under the knob slots and the chain strips. Each keeps what it shows and
// repaints only when that changes. Message thread only.

#include "ui/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cv::ui
{

// Title, value line and up to three lines of text about whatever the pointer is over.
// Clicks and hovering pass through it.
class HelpWindow : public juce::Component
{
public:
    HelpWindow();
    // Stores all three and repaints when any differs from what is shown; true when it did.
    bool show(const juce::String& newTitle, const juce::String& newValue, const juce::String& newText);
    void paint(juce::Graphics&) override;

    // The title as paint draws it: squeezed into its box short of the text, never cut.
    FittedLine titleLine() const;
    // The title's box and its font (tracked).
    juce::Rectangle<float> titleArea() const;
    static juce::Font titleFont();
    // The help text's box, right of the title's, and its font.
    juce::Rectangle<int> textArea() const;
    static juce::Font textFont();
    // The room a squeezed title leaves before the text: about what the longest unsqueezed
    // titles ("RESONANCE CHANNEL") leave.
    static constexpr float kTitleGap = 8.0f;

    juce::String title, value, text;
};

// A one-line LCD readout. Clicks and hovering pass through it.
class LcdText : public juce::Component
{
public:
    LcdText();
    // Sets text and colour together; repaints only when either changes. True when it did.
    bool set(const juce::String& newText, juce::Colour newColour);
    void paint(juce::Graphics&) override;

    float size = 11.6f;
    bool mono = false;
    juce::Justification justification = juce::Justification::centredLeft;
    juce::String text;
    juce::Colour colour;
};

// A knob slot's parameter name and value. Clicks and hovering pass through it.
class Scribble : public juce::Component
{
public:
    Scribble();
    // Sets both texts; repaints only when either changes. True when it did.
    bool set(const juce::String& newName, const juce::String& newValue);
    void paint(juce::Graphics&) override;

    juce::String name, value;
};

// One chain position: its number, the module there and a live status. A press that moves
// less than 5 units is a click; a longer one is a drag that ends in a drop.
class ChainStrip : public juce::Component
{
public:
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    // Sets what the strip shows; repaints only when any of it changes. True when it did.
    bool show(int newModule, bool newOn, const juce::String& newStatus, bool newSelected);
    // Sets both drop markers; repaints only when either changes.
    void mark(bool above, bool below);

    int slot = 0;
    int module = 0;
    bool on = false;
    bool selected = false;
    bool markAbove = false, markBelow = false;
    juce::String status;
    std::function<void(int)> onClick;
    std::function<void(int, float)> onDrag;
    std::function<void(int, float)> onDrop;
    std::function<void()> onHover, onLeave;
    bool dragging = false;

private:
    // Vertical pointer travel since the press, rounded half to even.
    static float distance(const juce::MouseEvent&);
};

} // namespace cv::ui
