#pragma once
// The panel's drawing kit and widget kit: the colour palette, the two font families, tracked
// text, double-resolution sprites from the embedded images, and the six components the panel
// is built from (knobs, toggles, choice windows on a parameter-widget base; keys; lamps).
// Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cv::ui
{

// ---- palette ------------------------------------------------------------------------------

namespace ink
{
inline const juce::Colour print { 0xFFE9E1C8 };
inline const juce::Colour accent { 0xFFF2A23C };
inline const juce::Colour dark { 0xFF1D201D };
inline const juce::Colour lcd { 0xFFD6DDD5 };
inline const juce::Colour lcdDim { 0xFF7D8880 };
inline const juce::Colour lcdBack { 0xFF0B0D0C };
inline const juce::Colour lcdAmber { 0xFFFFB24E };
inline const juce::Colour screen { 0xFF0E1110 };
inline const juce::Colour grid { 0xFF212826 };
inline const juce::Colour gridStrong { 0xFF313A37 };
inline const juce::Colour trace { 0xFFE8E2CF };
inline const juce::Colour traceDim { 0xFF5F6964 };
inline const juce::Colour curve { 0xFFFFAE45 };
inline const juce::Colour side { 0xFF74C8CF };
inline const juce::Colour cut { 0xFFEF6A48 };
inline const juce::Colour good { 0xFF6FCF97 };
} // namespace ink

// ---- fonts --------------------------------------------------------------------------------

// True when the font family is installed. The first call reads CORVANE_FONT_FALLBACK and the
// installed family names once; a non-empty variable makes every family count as missing.
bool installed(const juce::String& family);

// Helvetica Neue in the style at the size when installed, else Arial (bold for a style with
// "Bold" or "Black" in it, regular otherwise) at 0.934 of the size. Decided on the first call.
juce::Font helvetica(const juce::String& style, float size);

// Menlo when installed, else Consolas; regular at the size. Decided on the first call.
juce::Font monoFont(float size);

// The rules behind installed, helvetica and monoFont, given what a machine has.
bool installedAmong(const juce::String& family, const juce::StringArray& families, const char* fallbackSetting);
juce::Font helveticaFor(bool neueInstalled, const juce::String& style, float size);
juce::Font monoFontFor(bool menloInstalled, float size);

// The panel's look-and-feel. Linux has neither Arial nor Consolas and the framework does not
// alias family names, so this resolves them to the embedded Liberation Sans (Regular, Bold;
// metric-compatible with Arial) and Liberation Mono. Font lookups go through the default
// look-and-feel, so it makes itself the default while it exists; share one through
// juce::SharedResourcePointer<PanelLook> for as long as anything draws text.
class PanelLook : public juce::LookAndFeel_V4
{
public:
    PanelLook();
    ~PanelLook() override;

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

private:
    juce::Typeface::Ptr sans, sansBold, mono;
};

// ---- text and images --------------------------------------------------------------------

// Draws text with extra letter spacing (a kerning factor) in the context's current font,
// without ellipsis; the context's font is the same afterwards.
void drawTracked(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                 juce::Justification justification, float tracking);

// The narrowest a line of panel text is squeezed to before its caption gives way.
inline constexpr float kMinSqueeze = 0.85f;

// One line of text fitted into a width: what to draw and the horizontal scale to draw it at.
struct FittedLine
{
    juce::String text;
    float scale = 1.0f;
};

// Fits a caption (with its separator) followed by a value into a width in the font: the whole line, squeezed to no
// less than kMinSqueeze; else the value alone, squeezed as far as it takes. The value is never
// cut. With an empty caption only the value is fitted.
FittedLine fitLine(const juce::Font& font, const juce::String& caption, const juce::String& value, float width);

// Draws a fitted line in the context's current font at the line's scale, without ellipsis;
// the context's font is the same afterwards.
void drawFitted(juce::Graphics& g, const FittedLine& line, juce::Rectangle<float> area,
                juce::Justification justification);

// The first n characters of text, without the blanks and the stops (, . : ;) they end in, and an
// ellipsis.
juce::String cutWithEllipsis(const juce::String& text, int n);

// The one rule for every text shortened to its room, on the screen and in the menus: the whole
// text when it fits the width in the font; else the whole words that fit and an ellipsis, or, when
// whole words would leave more than half the room empty (a long word), as many characters as fit
// and an ellipsis, with no blank or stop (, . : ;) left in front of it. A quotation mark that
// closes the text (preset 'name') closes it after the ellipsis too. Empty when not even the
// ellipsis fits.
juce::String shortened(const juce::String& text, const juce::Font& font, float width);

// Text broken into at most maxLines lines, each no wider than width in the font: at blanks, and
// inside a word only where the word alone is wider than a line; then after a "/" of it (a folder
// path breaks between folders), or inside a name longer than a whole line. When text is left
// over, the last line takes it, shortened.
juce::StringArray wrapped(const juce::String& text, const juce::Font& font, float width, int maxLines);

// Draws text wrapped to the area's width in the context's current font, top-left, one font
// height per line, in at most maxLines lines and no more than the area's height holds.
void drawWrapped(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, int maxLines);

// A name as a popup menu item shows it: shortened to a preset row of the presets page (216 px)
// in the menus' font, so that a long name (a preset's, or a basis named after one) cannot
// stretch a menu across the panel.
juce::String menuName(const juce::String& name);

// Draws a double-resolution image at half its pixel size, centred on the point, at the
// opacity; nothing for a null image or an opacity of 0 or less. Leaves the opacity at 1.
void drawSprite(juce::Graphics& g, const juce::Image& image, juce::Point<float> centre, float opacity);

// The embedded image of the resource name + "_png", decoded once through the image cache;
// a null image when there is no such resource.
juce::Image asset(const juce::String& name);

// True when the embedded resources hold a resource of exactly this name ("modkey_lit_png").
bool hasResource(const juce::String& resourceName);

// ---- parameter widgets --------------------------------------------------------------------

// A component that drives one host parameter through an attachment or, with none attached,
// a choice getter and setter. Every write is a host edit (begin, set, end), or part of the
// one a knob drag keeps open.
class ParamWidget : public juce::Component
{
public:
    ~ParamWidget() override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

    // Attaches p (nothing when null), ending a host edit left open on the old parameter.
    void setParam(juce::RangedAudioParameter* p);
    // Moves to choice i (clamped).
    void setChoice(int i);
    // The current choice: from the parameter's steps, else from the getter.
    int choice() const;

    juce::String key;
    juce::String label;
    std::function<void(ParamWidget&)> onHover;
    juce::StringArray items;
    std::function<void()> onLeave;
    int count = 0;
    std::function<int()> getter;
    std::function<void(int)> setter;
    juce::RangedAudioParameter* param = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    float value = 0.0f;
    bool editOpen = false;

protected:
    int steps() const;
    // Writes a normalised value through the attachment (inside the open host edit, or as one
    // complete host edit), then calls onHover.
    void writeNormalised(float normalised);
    void beginEdit();
    void endEdit();
    void hover();
};

// A knob drawn from a film strip of 61 square frames, 5 degrees apart over -150..+150.
class FilmKnob : public ParamWidget
{
public:
    FilmKnob(const juce::Image& film, int diameter);
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;

    // The film frame shown now: 0 at the bottom of the range, 30 at the middle, 60 at the top.
    int frame() const;

    juce::Image film;
    int diameter;
    float startValue = 0.0f;
    int startStep = 0;
    float wheelAccum = 0.0f;
};

// A bat-lever toggle of two or three positions.
class Toggle : public ParamWidget
{
public:
    Toggle(int positions, bool topFirst);
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    // Lever position, 0 at the top.
    int position() const;

    juce::Image sprites[3];
    int positions;
    int dragStart = 0;
    bool topFirst;

private:
    int choiceAt(int position) const;
};

// An LCD window showing the current choice; a click opens the list of choices.
class ChoiceWindow : public ParamWidget
{
public:
    void mouseDown(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;

    // The caption and the current choice.
    juce::String text() const;
    // What paint draws: text() fitted into the text area, dropping the caption when the
    // choice would otherwise be squeezed too far.
    FittedLine shown() const;
    // The current choice alone.
    juce::String choiceText() const;
    // The text area left of the arrow, and the font drawn in it.
    juce::Rectangle<float> textArea() const;
    static juce::Font font();
    // Every choice with ids 1..n, the current one ticked.
    juce::PopupMenu menu() const;

    juce::String caption;
    float wheelAccum = 0.0f;
};

// ---- key and lamp -------------------------------------------------------------------------

// A push key. It keeps only pressed and lit; what it does is the callback the panel installs.
class Key : public juce::Component
{
public:
    Key(const juce::String& sprite, const juce::String& caption, juce::Colour colour);
    ~Key() override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    // The image paint draws: down while pressed, else lit when lit and there is a lit image,
    // else up.
    const juce::Image& image() const;

    std::function<void(const juce::MouseEvent&)> onPress, onRelease;
    std::function<void()> onHover, onLeave;
    juce::String caption;
    float captionSize = 9.4f;
    juce::String sprite;
    juce::Image upImage, downImage, litImage;
    juce::Colour colour;
    bool pressed = false;
    bool lit = false;
};

// An amber indicator lamp; level 0 is dark, 1 fully lit. Clicks pass through it.
class Lamp : public juce::Component
{
public:
    Lamp();
    void paint(juce::Graphics&) override;

    juce::Image onImage, offImage;
    float level = 0.0f;
};

} // namespace cv::ui
