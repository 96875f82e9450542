// Every text the panel fits into a fixed box, measured as the widgets' own paint draws it (the
// glyphs recorded on their way to the renderer): each value of each choice window on every page
// and band, and every help-window title with its gap to the help text.

#include "params/Params.h"
#include "tests/ui_support.h"
#include "ui/Layout.h"
#include "ui/Panel.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace
{
using cv::ui::FittedLine;
using cv::ui::Panel;

class TextFit : public ::testing::Test
{
protected:
    void SetUp() override { panel = std::make_unique<Panel>(processor); }
    void TearDown() override { panel.reset(); }

    CorvaneProcessor processor;
    std::unique_ptr<Panel> panel;
};

// The drawn width of a fitted line in a font, in panel units.
float drawnWidth(const juce::Font& font, const FittedLine& line)
{
    return font.withHorizontalScale(font.getHorizontalScale() * line.scale).getStringWidthFloat(line.text);
}

// A line of text as a paint drew it: which of the expected texts its glyphs spell, the horizontal
// scale they were drawn at, and where the line starts and ends.
struct DrawnLine
{
    juce::String text; // empty when the glyphs spell none of the expected texts whole
    float scale = 0.0f;
    float left = 0.0f, right = 0.0f;
};

// The line drawn in the font (at any horizontal scale) among the glyphs a paint drew.
DrawnLine drawnLine(const std::vector<GlyphRecorder::Glyph>& glyphs, const juce::Font& font,
                    const juce::StringArray& expected)
{
    std::vector<GlyphRecorder::Glyph> line;
    for (const auto& glyph : glyphs)
        if (glyph.font.withHorizontalScale(font.getHorizontalScale()) == font)
            line.push_back(glyph);
    if (line.empty())
        return {};
    const auto drawnFont = line.front().font;
    for (const auto& text : expected)
    {
        // The glyphs the drawn font gives the text; blanks get none drawn.
        juce::Array<int> numbers;
        juce::Array<float> offsets;
        drawnFont.getGlyphPositions(text, numbers, offsets);
        std::vector<int> inked;
        int first = -1, last = -1;
        for (int i = 0; i < numbers.size(); ++i)
            if (! juce::CharacterFunctions::isWhitespace(text[i]))
            {
                inked.push_back(numbers[i]);
                first = first < 0 ? i : first;
                last = i;
            }
        const bool spells = inked.size() == line.size()
                            && std::equal(inked.begin(), inked.end(), line.begin(),
                                          [](int n, const GlyphRecorder::Glyph& g) { return n == g.number; });
        if (spells)
            return { text, drawnFont.getHorizontalScale() / font.getHorizontalScale(), line.front().at.x,
                     line.front().at.x + offsets[last + 1] - offsets[first] };
    }
    return {};
}

// A line drawn whole inside the area, ending in the whole value, squeezed no further than the
// floor while it still carries its caption.
void expectDrawnWhole(const DrawnLine& line, const juce::String& value, juce::Rectangle<float> area,
                      const juce::String& where)
{
    ASSERT_TRUE(line.text.isNotEmpty()) << where << ": paint drew no fitted line of \"" << value << "\"";
    EXPECT_TRUE(line.text.endsWith(value)) << where << ": \"" << line.text << "\" drops \"" << value << "\"";
    EXPECT_GE(line.left, area.getX() - 0.01f) << where << ": \"" << line.text << "\"";
    EXPECT_LE(line.right, area.getRight() + 0.01f) << where << ": \"" << line.text << "\" runs out of its box";
    if (line.text != value)
        EXPECT_GE(line.scale, cv::ui::kMinSqueeze) << where << ": \"" << line.text << "\"";
}

// Every item of a window, as the window's paint draws it, fits its text area. A window without
// a parameter is shown each item through its getter (its setter may refuse one).
void expectEveryItemFits(cv::ui::ChoiceWindow& w, const juce::String& where)
{
    const auto font = cv::ui::ChoiceWindow::font();
    const auto values = w.param != nullptr ? w.param->getAllValueStrings() : w.items;
    ASSERT_FALSE(values.isEmpty()) << where;
    const auto getter = w.getter;
    for (int i = 0; i < values.size(); ++i)
    {
        if (w.param != nullptr)
            w.setChoice(i);
        else
            w.getter = [i] { return i; };
        ASSERT_EQ(w.choiceText(), values[i]) << where;
        juce::StringArray expected { values[i] };
        if (w.caption.isNotEmpty())
            expected.insert(0, w.caption + ": " + values[i]);
        expectDrawnWhole(drawnLine(drawnGlyphs(w), font, expected), values[i], w.textArea(), where + " " + values[i]);
    }
    w.getter = getter;
}

TEST(FitLine, KeepsTheCaptionWhileTheSqueezeStaysAboveTheFloor)
{
    const juce::SharedResourcePointer<cv::ui::PanelLook> look;
    const auto font = cv::ui::ChoiceWindow::font();
    const float natural = font.getStringWidthFloat("Slope: 24 dB/oct");

    const struct
    {
        float width;
        bool keepsCaption;
        float scale;
    } cases[] = {
        { natural + 10.0f, true, 1.0f },                                        // room to spare
        { natural * 0.9f, true, 0.9f },                                         // squeezed
        { natural * 0.8f, false, 1.0f },                                        // the value alone fits
        { font.getStringWidthFloat("24 dB/oct") * 0.5f, false, 0.5f },          // the value squeezed
    };
    for (const auto& c : cases)
    {
        const auto line = cv::ui::fitLine(font, "Slope: ", "24 dB/oct", c.width);
        EXPECT_EQ(line.text, c.keepsCaption ? "Slope: 24 dB/oct" : "24 dB/oct") << c.width;
        EXPECT_NEAR(line.scale, c.scale, 1e-3f) << c.width;
        EXPECT_LE(drawnWidth(font, line), c.width + 0.01f);
    }
    EXPECT_EQ(cv::ui::fitLine(font, {}, "", 0.0f).text, "");
}

// Shortening a text to a width: whole words where they fill at least half the room, else
// characters; an ellipsis, with no blank or stop (, . : ;) left in front of it; a closing quote
// kept after it while the opening one shows.
TEST(Shortened, WholeWordsAnEllipsisAndTheClosingQuote)
{
    const juce::SharedResourcePointer<cv::ui::PanelLook> look;
    const auto font = cv::ui::helvetica("Medium", 10.4f);
    const auto width = [&font](const char* text) { return font.getStringWidthFloat(juce::String::fromUTF8(text)); };
    const struct
    {
        const char* text;
        float width;
        const char* shown;
    } cases[] = {
        { "Club Night", width("Club Night"), "Club Night" },                               // fits
        { "Late Night Club Master", width("Late Night Cl\xe2\x80\xa6"), "Late Night\xe2\x80\xa6" }, // whole words
        { "xxxxxxxxxxxxxxxxxxxxxxxx", width("xxxxxxxx\xe2\x80\xa6"), "xxxxxxxx\xe2\x80\xa6" },   // one long word
        { "a xxxxxxxxxxxxxxxxxxxxxx", width("a xxxxxxx\xe2\x80\xa6"), "a xxxxxxx\xe2\x80\xa6" }, // words would leave it empty
        { "preset 'Late Night Club Master'", width("preset 'Late Night Clu\xe2\x80\xa6'"),
          "preset 'Late Night\xe2\x80\xa6'" },                                             // the quote closes
        { "preset 'Bob's Club Night'", width("preset 'Bob's Club\xe2\x80\xa6'"), "preset 'Bob's Club\xe2\x80\xa6'" },
        { "preset 'Late Night'", width("preset\xe2\x80\xa6"), "preset\xe2\x80\xa6" },           // no quote opened
        { "Late Night", width("\xe2\x80\xa6") - 0.5f, "" },                                // not even the ellipsis
        // the stop that ended the last word shown goes with the words left out
        { "Late Night, Club Master", width("Late Night, Cl\xe2\x80\xa6"), "Late Night\xe2\x80\xa6" },
        { "Late Night. Club Master", width("Late Night. Cl\xe2\x80\xa6"), "Late Night\xe2\x80\xa6" },
        { "Late Night: Club Master", width("Late Night: Cl\xe2\x80\xa6"), "Late Night\xe2\x80\xa6" },
        { "Late Night; Club Master", width("Late Night; Cl\xe2\x80\xa6"), "Late Night\xe2\x80\xa6" },
        { "Late Night ... Club Master", width("Late Night ... Cl\xe2\x80\xa6"), "Late Night\xe2\x80\xa6" }, // blanks among them
        { "Club.Master.Version.Final", width("Club.Master.\xe2\x80\xa6"), "Club.Master\xe2\x80\xa6" },        // cut inside a word
        { "preset 'Late Night, Club Master'", width("preset 'Late Night, Clu\xe2\x80\xa6'"),
          "preset 'Late Night\xe2\x80\xa6'" },
        { "preset 'Late Night : Club Master'", width("preset 'Late Night : Clu\xe2\x80\xa6'"),
          "preset 'Late Night\xe2\x80\xa6'" },
    };
    for (const auto& c : cases)
    {
        const auto shown = cv::ui::shortened(juce::String::fromUTF8(c.text), font, c.width);
        EXPECT_EQ(shown, juce::String::fromUTF8(c.shown)) << c.text;
        EXPECT_LE(font.getStringWidthFloat(shown), c.width) << c.text;
    }
}

// Wrapping into lines: at blanks; a word wider than a line (a folder path) broken without losing a
// character; the last line allowed takes what is left, shortened.
TEST(Wrapped, BreaksAtBlanksAndShortensTheLastLine)
{
    const juce::SharedResourcePointer<cv::ui::PanelLook> look;
    const auto font = cv::ui::helvetica("Medium", 10.2f);
    const juce::String words = "Keeps the current settings: modules, order and character. Solves EQ corrections, "
                               "thresholds and output for this track.";
    const juce::String path = "/home/someone-with-a-long-name/studio/projects/2024/.local/share/Corvane/Presets";
    const float width = 120.0f;
    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");

    const auto all = cv::ui::wrapped(words, font, width, 20);
    EXPECT_GT(all.size(), 3);
    EXPECT_EQ(all.joinIntoString(" "), words); // every line ends at a blank
    const auto two = cv::ui::wrapped(words, font, width, 2);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], all[0]);
    EXPECT_TRUE(two[1].endsWith(ellipsis)) << two[1];
    // At a word's end, the stop after it left out ("character…").
    const auto kept = two[1].dropLastCharacters(1);
    const int at = words.indexOf(kept);
    ASSERT_GE(at, 0) << two[1];
    EXPECT_TRUE(juce::String(" ,.:;").containsChar(words[at + kept.length()])) << two[1];

    const auto broken = cv::ui::wrapped("Could not open " + path + ".", font, width, 20);
    EXPECT_EQ(broken[0], "Could not open");
    EXPECT_EQ(broken.joinIntoString("").fromFirstOccurrenceOf("open", false, false), path + ".");
    for (const auto& lines : { all, two, broken })
        for (const auto& line : lines)
            EXPECT_LE(font.getStringWidthFloat(line), width) << line;
    EXPECT_TRUE(cv::ui::wrapped(words, font, width, 0).isEmpty());
    EXPECT_TRUE(cv::ui::wrapped("   ", font, width, 3).isEmpty());
}

// A folder path wider than a line breaks after a "/", not inside a folder's name; inside a name
// only where the name is wider than a whole line, and not after a "/" that starts the line (it
// would stand alone). Words with a "/" in them still break at blanks. Each case's width is that of
// its widest line.
TEST(Wrapped, BreaksAFolderPathAfterASlash)
{
    const juce::SharedResourcePointer<cv::ui::PanelLook> look;
    const auto font = cv::ui::helvetica("Medium", 10.2f);
    const struct
    {
        const char* text;
        const char* widest;
        const char* lines; // joined by "|"
    } cases[] = {
        { "Could not open /home/ann/.local/share/Pellworth/Corvane/Presets.", "/home/ann/.local/share/Pellworth/Cor",
          "Could not open|/home/ann/.local/share/Pellworth/|Corvane/Presets." },
        { "/home/Pellworth-Corvane-Presets/A", "Pellworth-Corvane-", "/home/|Pellworth-Corvane-|Presets/A" },
        { "/Pellworth-Corvane-Presets", "/Pellworth-Corv", "/Pellworth-Corv|ane-Presets" },
        { "Cut 12 dB/oct", "Cut 12 dB/", "Cut 12|dB/oct" },
    };
    for (const auto& c : cases)
    {
        const auto lines = cv::ui::wrapped(c.text, font, font.getStringWidthFloat(c.widest), 20);
        EXPECT_EQ(lines.joinIntoString("|"), juce::String(c.lines)) << c.text;
    }
}

TEST_F(TextFit, EveryValueOfEveryPageWindowFits)
{
    for (int page = 0; page < cv::kNumModules; ++page)
        for (int band = 0; band < 7; ++band)
        {
            panel->bandSel[page] = band;
            panel->setPage(page);
            for (auto* w : { &panel->winA, &panel->winB })
                if (w->isVisible())
                    expectEveryItemFits(*w, "page " + juce::String(page) + " band " + juce::String(band) + " " + w->key);
        }
}

TEST_F(TextFit, EveryItemOfTheFixedWindowsFits)
{
    for (auto* w : { &panel->genreWindow, &panel->styleWindow, &panel->targetWindow, &panel->soloWindow })
        expectEveryItemFits(*w, w->key);
}

// Every title the help window can show: each parameter's through the hover of a bound knob,
// each key's and each widget's, and the fixed ones of the panel and the screen. Each is drawn
// whole in its box, and a squeezed one keeps clear of the help text beside it by about the gap the
// longest unsqueezed titles leave (less only where that would squeeze it past the floor).
TEST_F(TextFit, EveryHelpTitleFitsAndKeepsClearOfTheText)
{
    auto& help = panel->help;
    std::set<juce::String> titles { "UNASSIGNED", "CORVANE", "CHAIN", "MODULE ON", "SNAPSHOT A", "DELTA", "BAND",
                                    "TARGET", "PRESET", "REPORT", "SCREEN", "FOLDER", "NODE HIGH", "BAND HIGH" };
    auto& slot = *panel->slots[0];
    for (const auto& spec : cv::kSpecs)
    {
        slot.setParam(processor.apvts.getParameter(spec.id));
        panel->hoverHelp(slot);
        titles.insert(help.title);
    }
    slot.setParam(nullptr);
    for (const auto& key : cv::layout::kKeys)
        titles.insert(key.title);
    for (const auto& w : panel->widgets)
        if (w->param == nullptr)
        {
            panel->hoverHelp(*w);
            titles.insert(help.title);
        }

    // Each title as drawn: its scale and its gap to the first glyph of the help text.
    std::map<juce::String, std::pair<float, float>> drawn;
    for (const auto& title : titles)
    {
        help.show(title, "-12.0 dB", "Help text long enough to fill the first line of the box beside the title.");
        const auto glyphs = drawnGlyphs(help);
        const auto line = drawnLine(glyphs, cv::ui::HelpWindow::titleFont(), { title });
        expectDrawnWhole(line, title, help.titleArea(), "title");
        EXPECT_GE(line.scale, cv::ui::kMinSqueeze) << title;
        const auto text = std::find_if(glyphs.begin(), glyphs.end(), [](const GlyphRecorder::Glyph& g) {
            return g.font == cv::ui::HelpWindow::textFont();
        });
        ASSERT_NE(text, glyphs.end()) << title;
        drawn[title] = { line.scale, text->at.x - line.right };
    }

    float unsqueezedGap = 1.0e9f;
    for (const auto& [title, d] : drawn)
        if (d.first == 1.0f)
            unsqueezedGap = std::min(unsqueezedGap, d.second);
    int squeezed = 0;
    for (const auto& [title, d] : drawn)
    {
        const auto [scale, gap] = d;
        if (scale == 1.0f)
            continue;
        ++squeezed;
        if (scale > cv::ui::kMinSqueeze + 1.0e-4f)
            EXPECT_GE(gap, unsqueezedGap - 1.0f) << title << " at " << scale << ", unsqueezed keep " << unsqueezedGap;
        else
            EXPECT_GE(gap, 2.0f) << title << " squeezed to the floor";
    }
    EXPECT_GT(squeezed, 0); // squeezed titles are really met
}

} // namespace
