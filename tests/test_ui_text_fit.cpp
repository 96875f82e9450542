// Every text the panel fits into a fixed box, measured with the panel's own fonts: each value
// of each choice window on every page and band, and every help-window title.

#include "params/Params.h"
#include "tests/ui_support.h"
#include "ui/Layout.h"
#include "ui/Panel.h"

#include <set>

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

// A fitted line that keeps the whole value inside the width, squeezed no further than the
// floor while it still carries its caption.
void expectWhole(const juce::Font& font, const FittedLine& line, const juce::String& value, float width,
                 const juce::String& where)
{
    EXPECT_TRUE(line.text.endsWith(value)) << where << ": \"" << line.text << "\" drops \"" << value << "\"";
    EXPECT_LE(drawnWidth(font, line), width + 0.01f) << where << ": \"" << line.text << "\" is cut";
    if (line.text != value)
        EXPECT_GE(line.scale, cv::ui::kMinSqueeze) << where << ": \"" << line.text << "\"";
}

// Every item of a window, shown by the window itself, fits its text area. A window without
// a parameter is shown each item through its getter (its setter may refuse one).
void expectEveryItemFits(cv::ui::ChoiceWindow& w, const juce::String& where)
{
    const auto font = cv::ui::ChoiceWindow::font();
    const float width = w.textArea().getWidth();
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
        expectWhole(font, w.shown(), values[i], width, where + " " + values[i]);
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
// each key's and each widget's, and the fixed ones of the panel and the screen.
TEST_F(TextFit, EveryHelpTitleFits)
{
    const auto font = cv::ui::HelpWindow::titleFont();
    const float width = panel->help.titleArea().getWidth();
    std::set<juce::String> titles { "UNASSIGNED", "CORVANE", "CHAIN", "MODULE ON", "SNAPSHOT A", "DELTA", "BAND",
                                    "TARGET", "PRESET", "REPORT", "SCREEN", "FOLDER", "NODE HIGH", "BAND HIGH" };
    auto& slot = *panel->slots[0];
    for (const auto& spec : cv::kSpecs)
    {
        slot.setParam(processor.apvts.getParameter(spec.id));
        panel->hoverHelp(slot);
        titles.insert(panel->help.title);
    }
    slot.setParam(nullptr);
    for (const auto& key : cv::layout::kKeys)
        titles.insert(key.title);
    for (const auto& w : panel->widgets)
        if (w->param == nullptr)
        {
            panel->hoverHelp(*w);
            titles.insert(panel->help.title);
        }

    for (const auto& title : titles)
    {
        panel->help.title = title;
        expectWhole(font, panel->help.titleLine(), title, width, "title");
        EXPECT_GE(panel->help.titleLine().scale, cv::ui::kMinSqueeze) << title;
    }
}

} // namespace
