/*
 * Supplies the panel's drawing helpers and controls: font choice with embedded fallbacks, text
 * fitting, shortening and wrapping, image-resource loading, and the knob, toggle, choice window,
 * key and lamp widgets. helvetica() and monoFont() fall back to Arial and Consolas, and PanelLook,
 * once it is the default look-and-feel, draws those two names with embedded Liberation faces.
 * ParamWidget links a widget to a RangedAudioParameter through a ParameterAttachment. It caches
 * the normalised value, keeps begin/end gestures paired, and turns step indices into values.
 * FilmKnob, Toggle and ChoiceWindow build their input handling on choice(), setChoice() and
 * writeNormalised().
 */
#include "ui/Widgets.h"

#include "CorvaneAssets.h"

#include <cmath>
#include <cstdlib>

namespace cv::ui
{

// ---- fonts --------------------------------------------------------------------------------

bool installedAmong(const juce::String& family, const juce::StringArray& families, const char* fallbackSetting)
{
    // Any non-empty setting makes every family count as missing, forcing the fallback fonts. The
    // match against the installed list is case-sensitive.
    if (fallbackSetting != nullptr && *fallbackSetting != '\0')
        return false;
    return families.contains(family, false);
}

bool installed(const juce::String& family)
{
    // Read once on first call. Changing the variable later in the process has no effect.
    static const juce::String setting { std::getenv("CORVANE_FONT_FALLBACK") };
    // The typeface list is taken once, so fonts installed while running are not seen.
    static const juce::StringArray families = juce::Font::findAllTypefaceNames();
    return installedAmong(family, families, setting.toRawUTF8());
}

juce::Font helveticaFor(bool neueInstalled, const juce::String& style, float size)
{
    if (neueInstalled)
        return { "Helvetica Neue", style, size };
    const bool bold = style.containsIgnoreCase("Bold") || style.containsIgnoreCase("Black");
    // Arial gets only Bold or Regular; "Medium", for example, becomes Regular. Its size is scaled,
    // so 12 becomes about 11.2.
    return { "Arial", bold ? "Bold" : "Regular", 0.934f * size };
}

juce::Font monoFontFor(bool menloInstalled, float size)
{
    return { menloInstalled ? "Menlo" : "Consolas", "Regular", size };
}

juce::Font helvetica(const juce::String& style, float size)
{
    static const bool neue = installed("Helvetica Neue");
    return helveticaFor(neue, style, size);
}

juce::Font monoFont(float size)
{
    static const bool menlo = installed("Menlo");
    return monoFontFor(menlo, size);
}

namespace
{
// Returns null when the named resource is absent. PanelLook then leaves that font name to the base
// look-and-feel.
juce::Typeface::Ptr embeddedTypeface(const char* resource)
{
    int size = 0;
    const char* data = CorvaneAssets::getNamedResource(resource, size);
    return data != nullptr ? juce::Typeface::createSystemTypefaceFor(data, (size_t) size) : nullptr;
}
} // namespace

// Each member may be null if its embedded resource is missing.
PanelLook::PanelLook()
    : sans(embeddedTypeface("LiberationSansRegular_ttf")),
      sansBold(embeddedTypeface("LiberationSansBold_ttf")),
      mono(embeddedTypeface("LiberationMonoRegular_ttf"))
{
    // Becomes the default look-and-feel from construction, so every component without its own
    // look-and-feel routes typeface lookups here.
    juce::LookAndFeel::setDefaultLookAndFeel(this);
    // Faces looked up before now would otherwise stay cached.
    juce::Typeface::clearTypefaceCache();
}

PanelLook::~PanelLook()
{
    // Resets the default only if no other look-and-feel has replaced this one since. The cache is
    // cleared so embedded faces from this object are not served after it is gone.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr PanelLook::getTypefaceForFont(const juce::Font& font)
{
    const auto& name = font.getTypefaceName();
    // Arial is substituted only when both sans faces loaded, so regular and bold always come from
    // the same family.
    if (name == "Arial" && sans != nullptr && sansBold != nullptr)
        return font.isBold() ? sansBold : sans;
    if (name == "Consolas" && mono != nullptr)
        return mono;
    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

// ---- text and images --------------------------------------------------------------------

void drawTracked(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                 juce::Justification justification, float tracking)
{
    // The font is restored afterwards so the extra kerning never leaks into later drawing on the
    // same context.
    const auto font = g.getCurrentFont();
    g.setFont(font.withExtraKerningFactor(tracking));
    g.drawText(text, area, justification, false);
    g.setFont(font);
}

FittedLine fitLine(const juce::Font& font, const juce::String& caption, const juce::String& value, float width)
{
    // Gives 1 when the text fits, else the shrink factor; a natural width of 120 in 100 gives
    // about 0.83. A negative width gives 0.
    const auto scaleFor = [&](const juce::String& text) {
        const float natural = font.getStringWidthFloat(text);
        return natural > width ? juce::jmax(width, 0.0f) / natural : 1.0f;
    };
    if (caption.isNotEmpty())
    {
        const auto whole = caption + value;
        // The caption is kept only while the squeeze stays at or above kMinSqueeze. Otherwise the
        // value alone is returned, squeezed as far as needed, possibly below that limit.
        if (const float scale = scaleFor(whole); scale >= kMinSqueeze)
            return { whole, scale };
    }
    return { value, scaleFor(value) };
}

void drawFitted(juce::Graphics& g, const FittedLine& line, juce::Rectangle<float> area,
                juce::Justification justification)
{
    const auto font = g.getCurrentFont();
    // Multiplies rather than replaces the font's current horizontal scale.
    g.setFont(font.withHorizontalScale(font.getHorizontalScale() * line.scale));
    g.drawText(line.text, area, justification, false);
    g.setFont(font);
}

namespace
{
bool isBlank(juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace(c); }

// A blank or a stop that ends a clause: left in front of an ellipsis it reads as a dangling "Chain,…".
bool dangles(juce::juce_wchar c) { return isBlank(c) || juce::String(",.:;").containsChar(c); }

// The largest n in 0..most for which fits(n) holds (fits grows false as n grows), or -1.
template <typename Fits>
int largestFitting(int most, Fits fits)
{
    // The midpoint rounds up so that lo = mid always makes progress. With most = 10 and fits true
    // up to 6, it returns 6. If fits(0) is false it returns -1. It needs fits to be monotone.
    int lo = -1, hi = most;
    while (lo < hi)
    {
        const int mid = (lo + hi + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Where a line ends when the first `most` characters of text are all that fit: at the last blank
// in reach; else (a word wider than the line, such as a folder path) after its last "/" in reach,
// so the path breaks between folders, unless that "/" starts the line; else after `most`
// characters, inside a name longer than a whole line.
int lineEnd(const juce::String& text, int most)
{
    // text[most] is the first character that does not fit, so a blank there ends the line exactly
    // at the limit.
    for (int cut = most; cut > 0; --cut)
        if (isBlank(text[cut]))
            return cut;
    // Stops at cut 2, so a "/" at index 0 is never used. For "a/b/cdef" with most 5, this returns
    // 4 and the line is "a/b/".
    for (int cut = most; cut > 1; --cut)
        if (text[cut - 1] == '/')
            return cut;
    // Returning at least 1 ensures wrapped() always consumes a character, even when nothing fits.
    return juce::jmax(most, 1);
}
} // namespace

juce::String cutWithEllipsis(const juce::String& text, int n)
{
    // The clamp makes n < 0 give just the ellipsis and n past the end keep the whole text. "Chain,
    // link" cut at 6 gives "Chain," then "Chain" plus the ellipsis.
    int end = juce::jlimit(0, text.length(), n);
    while (end > 0 && dangles(text[end - 1]))
        --end;
    return text.substring(0, end) + juce::String::fromUTF8("\xe2\x80\xa6");
}

juce::String shortened(const juce::String& text, const juce::Font& font, float width)
{
    const auto fits = [&](const juce::String& s) { return font.getStringWidthFloat(s) <= width; };
    if (fits(text))
        return text;
    // preset 'name': the closing quote is kept apart and put back after the ellipsis, as long as
    // the opening one is still shown.
    const auto last = text.getLastCharacter();
    // The quote counts only if the same character appears earlier. For "preset 'Long Name'", open
    // is the index of the first quote.
    const int open = last == '\'' || last == '"' ? text.indexOfChar(last) : -1;
    const bool quoted = open >= 0 && open < text.length() - 1;
    const auto body = quoted ? text.dropLastCharacters(1) : text;
    const auto cutAt = [&](int n) {
        // The closing quote is appended only when n > open, that is, while the opening quote is
        // still within the kept text.
        return cutWithEllipsis(body, n) + (quoted && n > open ? juce::String::charToString(last) : juce::String());
    };
    // Searching up to body.length() - 1 guarantees at least one character is dropped, since the
    // full text is already known not to fit. A result of -1 means even the bare ellipsis is too
    // wide.
    const int most = largestFitting(body.length() - 1, [&](int n) { return fits(cutAt(n)); });
    if (most < 0)
        return {};
    // Back to the end of the last whole word (character `most` is the first one left out),
    // unless that leaves more than half the room empty.
    int word = most;
    // Walks back from the first dropped character to a blank, so the kept text ends on a word
    // boundary.
    while (word > 0 && ! isBlank(body[word]))
        --word;
    // With width 100, a word cut measuring 40 is rejected as too empty and the mid-word cut at
    // most is used instead.
    if (word > 0 && font.getStringWidthFloat(cutAt(word)) >= 0.5f * width)
        return cutAt(word);
    return cutAt(most);
}

juce::StringArray wrapped(const juce::String& text, const juce::Font& font, float width, int maxLines)
{
    juce::StringArray lines;
    auto rest = text.trim();
    // A maxLines of 0 or less returns no lines. Leading and trailing blanks never produce empty
    // lines.
    while (rest.isNotEmpty() && lines.size() < maxLines)
    {
        // The last allowed line takes all remaining text, shortened with an ellipsis, so no text
        // is silently dropped without a mark.
        if (lines.size() == maxLines - 1 || font.getStringWidthFloat(rest) <= width)
        {
            lines.add(shortened(rest, font, width));
            break;
        }
        // rest is known not to fit, so most is less than its length. It is -1 only when even the
        // empty prefix fails, for a negative width, and lineEnd then still takes one character.
        const int most = largestFitting(rest.length(), [&](int n) {
            return font.getStringWidthFloat(rest.substring(0, n)) <= width;
        });
        const int cut = lineEnd(rest, most);
        // Blanks at the break are trimmed from both sides, so the next line starts on a visible
        // character.
        lines.add(rest.substring(0, cut).trimEnd());
        rest = rest.substring(cut).trimStart();
    }
    return lines;
}

void drawWrapped(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, int maxLines)
{
    const auto font = g.getCurrentFont();
    const float lineHeight = font.getHeight();
    // The small epsilon keeps a height of 36 with line height 12 at 3 lines even if the division
    // lands just under 3.0.
    const int room = juce::jmin(maxLines, (int) std::floor(area.getHeight() / lineHeight + 0.001f));
    const auto lines = wrapped(text, font, area.getWidth(), room);
    for (int i = 0; i < lines.size(); ++i)
        g.drawText(lines[i], area.withY(area.getY() + lineHeight * (float) i).withHeight(lineHeight),
                   juce::Justification::topLeft, false);
}

juce::String menuName(const juce::String& name)
{
    constexpr float kWidest = 216.0f;
    // Reads the popup font from whatever look-and-feel is default when called, such as a
    // PanelLook.
    return shortened(name, juce::LookAndFeel::getDefaultLookAndFeel().getPopupMenuFont(), kWidest);
}

void drawSprite(juce::Graphics& g, const juce::Image& image, juce::Point<float> centre, float opacity)
{
    // Nothing is drawn for non-positive opacity or an empty image. Opacity above 1 is clamped.
    if (opacity <= 0.0f || !image.isValid())
        return;
    // w and h are already half the pixel size. A 64×40 image is drawn 32×20 with its top-left at
    // centre minus (16, 10).
    const float w = 0.5f * (float) image.getWidth(), h = 0.5f * (float) image.getHeight();
    g.setOpacity(juce::jmin(opacity, 1.0f));
    g.drawImage(image, juce::Rectangle<float>(centre.x - 0.5f * w, centre.y - 0.5f * h, w, h));
    // Opacity is reset to 1, not to whatever it was before the call.
    g.setOpacity(1.0f);
}

juce::Image asset(const juce::String& name)
{
    int size = 0;
    // Callers give the bare name; the "_png" suffix is added here. hasResource, by contrast, takes
    // the full resource name.
    const auto resource = name + "_png";
    if (const char* data = CorvaneAssets::getNamedResource(resource.toRawUTF8(), size))
        return juce::ImageCache::getFromMemory(data, size);
    return {};
}

bool hasResource(const juce::String& resourceName)
{
    int size = 0;
    return CorvaneAssets::getNamedResource(resourceName.toRawUTF8(), size) != nullptr;
}

namespace
{
// Draws an image scaled to fill a component of the given size.
void drawFilling(juce::Graphics& g, const juce::Image& image, int width, int height)
{
    if (!image.isValid())
        return;
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // The scale is not uniform: the image is stretched to the component's aspect ratio.
    g.drawImageTransformed(image, juce::AffineTransform::scale((float) width / (float) image.getWidth(),
                                                               (float) height / (float) image.getHeight()));
}

bool stepped(int steps)
{
    // Only 2–15 steps are treated as discrete positions. Any other count makes the knob drag and
    // wheel continuously.
    return steps >= 2 && steps <= 15;
}

// One wheel notch moves one step at most, however large its delta.
template <typename Widget>
void wheelStep(Widget& w, float delta)
{
    // With deltaY 0.1 the sum reaches 0.6, then 1.2, giving one step. The reset drops the
    // remainder, so a delta of 1.0 still moves only once. Widget needs wheelAccum, choice() and
    // setChoice().
    w.wheelAccum += 6.0f * delta;
    if (std::abs(w.wheelAccum) >= 1.0f)
    {
        w.setChoice(w.choice() + (w.wheelAccum > 0.0f ? 1 : -1));
        w.wheelAccum = 0.0f;
    }
}
} // namespace

// ---- ParamWidget --------------------------------------------------------------------------

ParamWidget::~ParamWidget()
{
    // Closes any gesture still open so a begin is never left without its end.
    endEdit();
}

void ParamWidget::mouseEnter(const juce::MouseEvent&)
{
    hover();
}

void ParamWidget::mouseExit(const juce::MouseEvent&)
{
    if (onLeave)
        onLeave();
}

void ParamWidget::mouseDoubleClick(const juce::MouseEvent&)
{
    if (param == nullptr || attachment == nullptr)
        return;
    // Closes a drag gesture first so the reset is sent as its own complete gesture, not nested in
    // an open one.
    endEdit();
    const float normalised = juce::jlimit(0.0f, 1.0f, param->getDefaultValue());
    // getDefaultValue is normalised, while the attachment takes real values, hence the conversion.
    attachment->setValueAsCompleteGesture(param->convertFrom0to1(normalised));
    hover();
}

void ParamWidget::setParam(juce::RangedAudioParameter* p)
{
    // Must run before the attachment is reset, since endEdit needs it to send endGesture.
    endEdit();
    attachment.reset();
    param = p;
    if (p != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment>(
            *p,
            [this, p](float v) {
                // value holds the normalised form; choice() and FilmKnob::frame() read it.
                value = p->convertTo0to1(v);
                repaint();
            },
            nullptr);
        // Fills value at once instead of waiting for the parameter to change.
        attachment->sendInitialUpdate();
    }
    repaint();
}

void ParamWidget::setChoice(int i)
{
    if (param != nullptr)
    {
        // Step counts above 1000 are taken as continuous, and setChoice then does nothing.
        const int n = steps();
        if (n < 2 || n > 1000 || attachment == nullptr)
            return;
        // With 3 steps, i = 1 gives 0.5 and i = 2 gives 1.0. Indices out of range are clamped
        // first.
        writeNormalised(juce::jmin((float) juce::jlimit(0, n - 1, i) / (float) (n - 1), 1.0f));
        return;
    }
    // Without a parameter, the getter/setter pair stands in. A count below 3 is treated as two
    // choices.
    const int n = count >= 3 ? count : 2;
    if (setter)
    {
        setter(juce::jlimit(0, n - 1, i));
        repaint();
        hover();
    }
}

int ParamWidget::choice() const
{
    if (param != nullptr)
    {
        const int n = steps();
        if (n > 1000)
            return 0;
        // Rounds to the nearest step: with 3 steps, a value of 0.6 gives round(1.2) = 1.
        return juce::jlimit(0, juce::jmax(n - 1, 0), (int) std::round(value * (float) (n - 1)));
    }
    return getter ? juce::jlimit(0, juce::jmax(count - 1, 0), getter()) : 0;
}

int ParamWidget::steps() const
{
    return param != nullptr ? param->getNumSteps() : 0;
}

void ParamWidget::writeNormalised(float normalised)
{
    if (attachment == nullptr)
        return;
    const float v = param->convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalised));
    // The new value is compared after a round trip through the parameter's conversion. A write
    // that snaps to the current value sends nothing to the host.
    if (!juce::approximatelyEqual(param->getValue(), param->convertTo0to1(v)))
    {
        // Inside beginEdit/endEdit each write joins the open gesture. Outside it, such as a wheel
        // move, each write is a gesture of its own.
        if (editOpen)
            attachment->setValueAsPartOfGesture(v);
        else
            attachment->setValueAsCompleteGesture(v);
    }
    hover();
}

void ParamWidget::beginEdit()
{
    // The editOpen flag keeps gestures from nesting. A second mouseDown without mouseUp does not
    // begin again.
    if (attachment != nullptr && !editOpen)
    {
        attachment->beginGesture();
        editOpen = true;
    }
}

void ParamWidget::endEdit()
{
    if (attachment != nullptr && editOpen)
        attachment->endGesture();
    // Cleared even without an attachment, so a later setParam never inherits a stale open edit.
    editOpen = false;
}

void ParamWidget::hover()
{
    if (onHover)
        onHover(*this);
}

// ---- FilmKnob -----------------------------------------------------------------------------

FilmKnob::FilmKnob(const juce::Image& filmStrip, int knobDiameter) : film(filmStrip), diameter(knobDiameter) {}

int FilmKnob::frame() const
{
    // With no parameter the knob shows its middle frame, 30.
    const float position = param != nullptr ? value : 0.5f;
    const float angle = 300.0f * position - 150.0f;
    // Maps 0..1 onto frames 0..60. A value of 0.25 gives angle -75 and frame 15.
    return juce::jlimit(0, 60, (int) std::round((angle + 150.0f) / 5.0f));
}

void FilmKnob::paint(juce::Graphics& g)
{
    const int side = film.getWidth();
    if (side <= 0)
        return;
    // Frames are stacked vertically, each a square as wide as the strip. Frame k starts at y = k ×
    // width.
    drawFilling(g, film.getClippedImage({ 0, frame() * side, side, side }), getWidth(), getHeight());
}

void FilmKnob::mouseDown(const juce::MouseEvent&)
{
    beginEdit();
    // Drags are measured from these starting values, so the knob does not jump on press.
    startValue = value;
    startStep = choice();
    hover();
}

void FilmKnob::mouseDrag(const juce::MouseEvent& e)
{
    if (param == nullptr)
        return;
    // Up and right increase; a vertical pixel counts twice a horizontal one.
    const auto offset = e.getOffsetFromDragStart();
    // Screen y grows downwards, so subtracting it makes upward drags positive.
    const float delta = (float) offset.x / 2.0f - (float) offset.y;
    if (stepped(steps()))
    {
        // Every 22 units moves one step: dragging up 50 px gives round(2.27) = 2 steps.
        setChoice(startStep + (int) std::round(delta / 22.0f));
        return;
    }
    // The full range takes 220 units, or 900 with Shift held. Dragging up 110 px adds 0.5.
    const float travel = e.mods.isShiftDown() ? 900.0f : 220.0f;
    writeNormalised(juce::jlimit(0.0f, 1.0f, startValue + delta / travel));
}

void FilmKnob::mouseUp(const juce::MouseEvent&)
{
    endEdit();
}

void FilmKnob::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (param == nullptr)
        return;
    if (stepped(steps()))
        wheelStep(*this, wheel.deltaY);
    else
        writeNormalised(juce::jlimit(0.0f, 1.0f, value + 0.25f * wheel.deltaY));
}

// ---- Toggle -------------------------------------------------------------------------------

Toggle::Toggle(int numPositions, bool choiceZeroAtTop)
    : sprites { asset("toggle_0"), asset("toggle_1"), asset("toggle_2") },
      positions(numPositions),
      topFirst(choiceZeroAtTop)
{
}

int Toggle::position() const
{
    // Converts the clamped choice to a position, 0 being the top. The same mapping runs both ways.
    return choiceAt(juce::jlimit(0, positions - 1, choice()));
}

// Position and choice turn into each other the same way.
int Toggle::choiceAt(int p) const
{
    return topFirst ? p : positions - 1 - p;
}

void Toggle::paint(juce::Graphics& g)
{
    const int p = position();
    // A two-position lever is never shown centred.
    drawFilling(g, sprites[positions == 2 ? (p == 0 ? 0 : 2) : p], getWidth(), getHeight());
}

void Toggle::mouseDown(const juce::MouseEvent& e)
{
    const int p = position();
    // A two-position lever flips on any click. With three positions, clicking the upper half moves
    // up one and the lower half moves down one.
    const int next = positions == 2 ? 1 - p : juce::jlimit(0, 2, e.y < getHeight() / 2 ? p - 1 : p + 1);
    setChoice(choiceAt(next));
    // Read back after setChoice, so the drag starts from where the click left the lever.
    dragStart = position();
}

void Toggle::mouseDrag(const juce::MouseEvent& e)
{
    const int dy = e.getOffsetFromDragStart().y;
    // A dead zone of 9 px keeps a plain click from also dragging.
    if (std::abs(dy) <= 9)
        return;
    // Each 16 px moves one position from dragStart; a drag of 20 px down gives round(1.25) = 1.
    setChoice(choiceAt(juce::jlimit(0, positions - 1, dragStart + (int) std::round((float) dy / 16.0f))));
}

// ---- ChoiceWindow -------------------------------------------------------------------------

juce::String ChoiceWindow::text() const
{
    const auto shown = choiceText();
    return caption.isNotEmpty() ? caption + ": " + shown : shown;
}

juce::String ChoiceWindow::choiceText() const
{
    // Without a parameter the text comes from items, indexed by the getter-based choice().
    return param != nullptr ? param->getCurrentValueAsText() : items[choice()];
}

FittedLine ChoiceWindow::shown() const
{
    // The ": " separator is part of the caption, so it goes away together with the caption when
    // squeezing.
    return fitLine(font(), caption.isNotEmpty() ? caption + ": " : juce::String(), choiceText(), textArea().getWidth());
}

juce::Rectangle<float> ChoiceWindow::textArea() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // A 7 px inset on the left and 16 px kept for the arrow on the right. A width of 100 leaves
    // 77, and narrow widths clamp to 0.
    return { 7.0f, 0.0f, juce::jmax(juce::jmax(w - 7.0f, 0.0f) - 16.0f, 0.0f), h };
}

juce::Font ChoiceWindow::font()
{
    return helvetica("Medium", 11.6f);
}

juce::PopupMenu ChoiceWindow::menu() const
{
    const auto names = param != nullptr ? param->getAllValueStrings() : items;
    const int current = choice();
    juce::PopupMenu m;
    for (int i = 0; i < names.size(); ++i)
        m.addItem(i + 1, names[i], true, i == current);
    return m;
}

void ChoiceWindow::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour(ink::lcd);
    g.setFont(font());
    drawFitted(g, shown(), textArea(), juce::Justification::centredLeft);
    juce::Path arrow;
    arrow.addTriangle(w - 12.7f, h / 2.0f - 1.3f, w - 6.3f, h / 2.0f - 1.3f, w - 9.5f, h / 2.0f + 2.9f);
    g.setColour(ink::lcdDim);
    g.fillPath(arrow);
}

void ChoiceWindow::mouseDown(const juce::MouseEvent&)
{
    if (param == nullptr && items.isEmpty())
        return;
    hover();
    // The menu answers later, so the SafePointer drops the result if this window has been deleted
    // by then.
    juce::Component::SafePointer<ChoiceWindow> self(this);
    menu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(getWidth()),
                         [self](int result) {
                             if (result > 0 && self != nullptr)
                                 self->setChoice(result - 1);
                         });
}

void ChoiceWindow::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Works the same with or without a parameter, through choice() and setChoice().
    wheelStep(*this, wheel.deltaY);
}

// ---- Key ----------------------------------------------------------------------------------

Key::Key(const juce::String& spriteName, const juce::String& keyCaption, juce::Colour captionColour)
    : caption(keyCaption), sprite(spriteName), colour(captionColour)
{
    if (sprite.isNotEmpty())
    {
        upImage = asset(sprite + "_up");
        downImage = asset(sprite + "_down");
        // The lit image is optional; image() falls back to the up image when it is absent.
        if (hasResource(sprite + "_lit_png"))
            litImage = asset(sprite + "_lit");
    }
    repaint();
}

Key::~Key() = default;

void Key::mouseEnter(const juce::MouseEvent&)
{
    if (onHover)
        onHover();
}

void Key::mouseExit(const juce::MouseEvent&)
{
    if (onLeave)
        onLeave();
}

void Key::mouseDown(const juce::MouseEvent& e)
{
    pressed = true;
    repaint();
    if (onPress)
        onPress(e);
}

void Key::mouseUp(const juce::MouseEvent& e)
{
    pressed = false;
    repaint();
    if (onRelease)
        onRelease(e);
}

const juce::Image& Key::image() const
{
    // Pressed wins over lit.
    if (pressed)
        return downImage;
    return lit && litImage.isValid() ? litImage : upImage;
}

void Key::paint(juce::Graphics& g)
{
    drawFilling(g, image(), getWidth(), getHeight());
    if (caption.isEmpty())
        return;
    // The caption sinks by one unit with the key.
    g.setFont(helvetica("Bold", captionSize));
    // An alpha of 0xE6 draws the caption at about 90% opacity.
    g.setColour(colour.withAlpha((juce::uint8) 0xE6));
    drawTracked(g, caption, { 0.0f, pressed ? 0.5f : -0.5f, (float) getWidth(), (float) getHeight() },
                juce::Justification::centred, 0.08f);
}

// ---- Lamp ---------------------------------------------------------------------------------

Lamp::Lamp() : onImage(asset("lamp_on")), offImage(asset("lamp_off"))
{
    // Clicks pass through the lamp to whatever lies beneath it.
    setInterceptsMouseClicks(false, false);
}

void Lamp::paint(juce::Graphics& g)
{
    const juce::Point<float> centre { 0.5f * (float) getWidth(), 0.5f * (float) getHeight() };
    drawSprite(g, offImage, centre, 1.0f);
    // The on image fades in over the always-drawn off image. A level of 0 or less draws the lamp
    // fully off.
    drawSprite(g, onImage, centre, level);
}

} // namespace cv::ui
