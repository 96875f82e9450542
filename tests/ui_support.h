#pragma once
// Shared by the widget-kit tests: a processor for real host parameters, the panel's
// look-and-feel, synthetic mouse events, offscreen snapshots and a host-edit counter.

#include "plugin/PluginProcessor.h"
#include "ui/Widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

// One processor and look-and-feel for a whole suite; every parameter a test touches goes
// back to its default afterwards.
class UiTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        look = std::make_unique<juce::SharedResourcePointer<cv::ui::PanelLook>>();
        processor = std::make_unique<CorvaneProcessor>();
    }

    static void TearDownTestSuite()
    {
        processor.reset();
        look.reset();
    }

    void TearDown() override
    {
        for (auto* p : processor->getParameters())
            p->setValueNotifyingHost(p->getDefaultValue());
    }

    static juce::RangedAudioParameter* param(const char* id) { return processor->apvts.getParameter(id); }

    static inline std::unique_ptr<juce::SharedResourcePointer<cv::ui::PanelLook>> look;
    static inline std::unique_ptr<CorvaneProcessor> processor;
};

// A left-button event on c at `at`, pressed at `down` (component coordinates).
inline juce::MouseEvent mouse(juce::Component& c, juce::Point<float> at, juce::Point<float> down,
                              juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &c, &c, now, down, now, clicks, at != down);
}

inline juce::MouseEvent click(juce::Component& c, juce::Point<float> at)
{
    return mouse(c, at, at);
}

// The component painted into an image of its own size (times scale).
inline juce::Image snapshot(juce::Component& c, float scale = 1.0f)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt((float) c.getWidth() * scale),
                      juce::roundToInt((float) c.getHeight() * scale), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    c.paintEntireComponent(g, false);
    return image;
}

// What a paint draws as text: every glyph with its font and its pen position in the component's
// coordinates, recorded while the software renderer draws as usual.
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        int number = 0;
        juce::Point<float> at; // the pen position: left end of the glyph on the baseline
        juce::Font font;
    };

    explicit GlyphRecorder(const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer(image) {}

    void drawGlyph(int number, const juce::AffineTransform& t) override
    {
        glyphs.push_back({ number, { t.getTranslationX(), t.getTranslationY() }, getFont() });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(number, t);
    }

    std::vector<Glyph> glyphs;
};

// The glyphs the component's paint draws, in drawing order.
inline std::vector<GlyphRecorder::Glyph> drawnGlyphs(juce::Component& c)
{
    const juce::Image image(juce::Image::ARGB, juce::jmax(c.getWidth(), 1), juce::jmax(c.getHeight(), 1), true);
    GlyphRecorder recorder(image);
    {
        juce::Graphics g(recorder);
        c.paintEntireComponent(g, false);
    }
    return recorder.glyphs;
}

// Where a drawn glyph puts ink: its outline as the renderer scales it (font height, horizontal
// scale) at its pen position. Empty for a blank.
inline juce::Rectangle<float> inkOf(const GlyphRecorder::Glyph& glyph)
{
    juce::Path outline;
    glyph.font.getTypefacePtr()->getOutlineForGlyph(glyph.number, outline);
    const float h = glyph.font.getHeight();
    return outline.getBoundsTransformed(juce::AffineTransform::scale(h * glyph.font.getHorizontalScale(), h)
                                            .translated(glyph.at.x, glyph.at.y));
}

// A run of text as drawn: glyphs one after another in one font on one baseline, left to right
// (one line of one text), with the ink they put down together.
struct DrawnRun
{
    std::vector<GlyphRecorder::Glyph> glyphs;
    juce::Rectangle<float> ink;

    // True when the run's glyphs hold the ones the run's font gives the text (no blanks), one
    // after another.
    bool shows(const juce::String& text) const
    {
        juce::Array<int> numbers;
        juce::Array<float> offsets;
        glyphs.front().font.getGlyphPositions(text, numbers, offsets);
        const auto found = std::search(glyphs.begin(), glyphs.end(), numbers.begin(), numbers.end(),
                                       [](const GlyphRecorder::Glyph& g, int n) { return g.number == n; });
        return ! numbers.isEmpty() && found != glyphs.end();
    }
};

// The glyphs of a paint split into runs.
inline std::vector<DrawnRun> drawnRuns(const std::vector<GlyphRecorder::Glyph>& glyphs)
{
    std::vector<DrawnRun> runs;
    for (const auto& glyph : glyphs)
    {
        const auto ink = inkOf(glyph);
        auto* last = runs.empty() ? nullptr : &runs.back();
        const bool continues = last != nullptr && last->glyphs.back().font == glyph.font
                               && std::abs(last->glyphs.back().at.y - glyph.at.y) < 0.01f
                               && glyph.at.x > last->glyphs.back().at.x;
        if (! continues)
        {
            runs.push_back({ { glyph }, ink });
            continue;
        }
        last->glyphs.push_back(glyph);
        if (! ink.isEmpty())
            last->ink = last->ink.isEmpty() ? ink : last->ink.getUnion(ink);
    }
    return runs;
}

// Writes the image as a PNG file of that name beside the test binary; true when it reads back
// with the same size.
inline bool writeBesideBinary(const juce::Image& image, const char* name)
{
    const auto file = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(name);
    file.deleteFile();
    {
        juce::FileOutputStream out(file);
        if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, out))
            return false;
    }
    const auto back = juce::ImageFileFormat::loadFrom(file);
    return back.getWidth() == image.getWidth() && back.getHeight() == image.getHeight();
}

// How many pixels inside area differ between two images of one size.
inline int changedPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return n;
}

// Sum of absolute channel differences of two images of one size.
inline double difference(const juce::Image& a, const juce::Image& b)
{
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            sum += std::abs(p.getAlpha() - q.getAlpha()) + std::abs(p.getRed() - q.getRed())
                   + std::abs(p.getGreen() - q.getGreen()) + std::abs(p.getBlue() - q.getBlue());
        }
    return sum;
}

// Counts the host edits on one parameter: begins, ends, value changes and how deep they nest.
class EditCounter : private juce::AudioProcessorParameter::Listener
{
public:
    explicit EditCounter(juce::AudioProcessorParameter* p) : param(p) { param->addListener(this); }
    ~EditCounter() override { param->removeListener(this); }

    bool balanced() const { return depth == 0 && maxDepth <= 1 && !endWithoutBegin; }

    int begins = 0, ends = 0, changes = 0, depth = 0, maxDepth = 0;
    bool endWithoutBegin = false;

private:
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool starting) override
    {
        if (starting)
        {
            ++begins;
            maxDepth = std::max(maxDepth, ++depth);
        }
        else
        {
            ++ends;
            endWithoutBegin = endWithoutBegin || depth == 0;
            depth = std::max(0, depth - 1);
        }
    }

    juce::AudioProcessorParameter* param;
};

} // namespace
