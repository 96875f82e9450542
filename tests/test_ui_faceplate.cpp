// The faceplate print and the panel layout it is printed from.

#include "tests/ui_support.h"
#include "ui/Faceplate.h"
#include "ui/Layout.h"

#include <cmath>

namespace
{

class UiFaceplate : public UiTest
{
protected:
    static void SetUpTestSuite()
    {
        UiTest::SetUpTestSuite();
        silk = std::make_unique<juce::Image>(cv::ui::renderSilk());
    }

    static void TearDownTestSuite()
    {
        silk.reset();
        UiTest::TearDownTestSuite();
    }

    // Alpha of the print at a point in panel units.
    static int inkAt(float x, float y) { return silk->getPixelAt((int) (2.0f * x), (int) (2.0f * y)).getAlpha(); }

    // Whether anything is printed inside an area in panel units.
    static bool printedIn(juce::Rectangle<float> area)
    {
        for (int y = (int) (2.0f * area.getY()); y < (int) (2.0f * area.getBottom()); ++y)
            for (int x = (int) (2.0f * area.getX()); x < (int) (2.0f * area.getRight()); ++x)
                if (silk->getPixelAt(x, y).getAlpha() > 40)
                    return true;
        return false;
    }

    static inline std::unique_ptr<juce::Image> silk;
};

TEST_F(UiFaceplate, SilkIsTransparentAtDoubleResolution)
{
    EXPECT_EQ(silk->getWidth(), 2560);
    EXPECT_EQ(silk->getHeight(), 1600);
    EXPECT_TRUE(silk->hasAlphaChannel());
    EXPECT_EQ(inkAt(600.0f, 300.0f), 0);    // over the screen
    EXPECT_GT(inkAt(640.0f, 63.7f), 200);   // the accent rule
    EXPECT_GT(inkAt(600.0f, 726.5f), 40);   // the separator above the band keys
}

TEST_F(UiFaceplate, EveryKnobScaleHasElevenTicks)
{
    for (const auto& w : cv::layout::kWidgets)
    {
        if (!cv::layout::isKnob(w.kind))
            continue;
        // Walk a ring between the inner and outer end of the short ticks, counting inked arcs;
        // the walk starts between two ticks.
        const float r = (w.kind == cv::layout::kLargeKnob ? 30.0f : 23.0f) + 5.5f;
        int ticks = 0;
        bool inTick = false;
        for (int step = 0; step < 2880; ++step)
        {
            const float a = juce::degreesToRadians(15.0f + 360.0f * (float) step / 2880.0f);
            const bool inked = inkAt((float) w.x + std::sin(a) * r, (float) w.y - std::cos(a) * r) > 100;
            ticks += inked && !inTick;
            inTick = inked;
        }
        EXPECT_EQ(ticks, 11) << w.key;
    }
}

TEST_F(UiFaceplate, GainKnobsCarryLabelsAndEndLabelsSlotsCarryNone)
{
    for (const auto& w : cv::layout::kWidgets)
    {
        if (!cv::layout::isKnob(w.kind))
            continue;
        const float cx = (float) w.x, cy = (float) w.y;
        const float r = w.kind == cv::layout::kLargeKnob ? 30.0f : 23.0f, d = r + 17.0f;
        const bool gain = juce::String(w.key) == "in" || juce::String(w.key) == "out";
        auto around = [](float x, float y) { return juce::Rectangle<float>(28.0f, 12.0f).withCentre({ x, y }); };
        EXPECT_EQ(printedIn(around(cx - 0.5f * d, cy + 0.866f * d)), gain) << w.key << " -24";
        EXPECT_EQ(printedIn(around(cx + 0.5f * d, cy + 0.866f * d)), gain) << w.key << " +24";
        EXPECT_EQ(printedIn({ cx - 30.0f, cy + r + 14.0f, 60.0f, 13.0f }), gain) << w.key << " label";
    }
}

TEST_F(UiFaceplate, ToggleLegendsSitBesideTheLever)
{
    // MODE: two legends, 10 units above and below its centre; INTENSITY: three and a label.
    EXPECT_TRUE(printedIn({ 1121.0f, 18.0f, 40.0f, 12.0f }));
    EXPECT_TRUE(printedIn({ 1121.0f, 38.0f, 40.0f, 12.0f }));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(printedIn({ 167.0f, 707.0f - 14.0f + 14.0f * (float) i - 6.0f, 30.0f, 12.0f })) << i;
    EXPECT_TRUE(printedIn({ 122.0f, 669.0f, 40.0f, 12.0f }));
}

TEST_F(UiFaceplate, LabelsKeepClearOfTheirNeighbours)
{
    // INTENSITY ends well before the LISTEN key (x 218) and the HEARD legend beneath it.
    EXPECT_FALSE(printedIn({ 200.0f, 664.0f, 30.0f, 17.0f }));
    // TRIM TO TARGET sits under the TRIM key, off the OUTPUT knob's tick ring.
    EXPECT_TRUE(printedIn({ 1190.0f, 674.0f, 60.0f, 12.0f }));
    EXPECT_FALSE(printedIn({ 1159.0f, 660.0f, 7.0f, 12.0f }));
    EXPECT_FALSE(printedIn({ 1178.0f, 660.0f, 76.0f, 11.0f }));
}

TEST_F(UiFaceplate, SectionTitlesSitInAGapOfTheirFrame)
{
    for (const auto& s : cv::layout::kSections)
    {
        const float top = (float) s.y + 0.5f;
        // The frame's top edge is printed left of the title and interrupted under it.
        EXPECT_GT(inkAt((float) s.x + 8.0f, top), 40) << s.title;
        EXPECT_TRUE(printedIn({ (float) s.x + 16.0f, (float) s.y - 6.0f, 20.0f, 12.0f })) << s.title;
        const auto width = cv::ui::helvetica("Bold", 10.6f).withExtraKerningFactor(0.2f).getStringWidthFloat(s.title);
        EXPECT_GT(inkAt((float) s.x + 12.5f + width + 20.0f, top), 40) << s.title;
    }
    // The CONTROLS frame leaves room for the page label plate.
    EXPECT_EQ(inkAt(930.0f, 598.5f), 0);
}

TEST(UiPageLabel, NamesThePageShown)
{
    EXPECT_EQ(cv::ui::pageLabel(-1), "OVERVIEW");
    EXPECT_EQ(cv::ui::pageLabel(0), "EQ");
    EXPECT_EQ(cv::ui::pageLabel(1), "DYNAMIC EQ");
    EXPECT_EQ(cv::ui::pageLabel(8), "CLIPPER");
    EXPECT_EQ(cv::ui::pageLabel(99), "PRESETS");
}

TEST_F(UiFaceplate, PaintLaysFacePrintAndPageLabel)
{
    juce::Image face = cv::ui::asset("face");
    juce::Image cachedSilk;
    juce::Image out(juce::Image::ARGB, 1280, 800, true);
    {
        juce::Graphics g(out);
        cv::ui::paintFaceplate(g, face, cachedSilk, 1);
    }
    EXPECT_TRUE(cachedSilk.isValid());  // rendered on first paint and kept
    EXPECT_EQ(out.getPixelAt(10, 400).getAlpha(), 255);
    // The plate is print-coloured at its ends, where no letter reaches.
    EXPECT_EQ(out.getPixelAt(872, 598), cv::ui::ink::print);
    bool dark = false;
    for (int x = 880; x < 980; ++x)
        dark = dark || out.getPixelAt(x, 598).getBrightness() < 0.5f;
    EXPECT_TRUE(dark);
}

TEST(UiLayout, WidgetsAndKeysMatchThePanelTables)
{
    EXPECT_EQ(cv::layout::kWidgets.size(), 12u);
    const auto& out = cv::layout::kWidgets[11];
    EXPECT_STREQ(out.key, "out");
    const auto b = cv::layout::widgetBounds(out);
    EXPECT_EQ(b.x, 1092);
    EXPECT_EQ(b.w, 64);
    EXPECT_EQ(cv::layout::widgetBounds(cv::layout::kWidgets[0]).w, 50);
    EXPECT_EQ(cv::layout::widgetBounds(cv::layout::kWidgets[8]).x, 1076);  // mode toggle
    const auto snapD = cv::layout::snapKey(3);
    const auto* store = cv::layout::findKey("store");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(snapD.x + snapD.w - store->bounds.x, 10);  // D overlaps STORE by 10
    EXPECT_EQ(cv::layout::findKey("nothing"), nullptr);

    // Each key's sprite is exactly twice the key.
    for (const auto& k : cv::layout::kKeys)
    {
        const auto up = cv::ui::asset(juce::String(k.sprite) + "_up");
        EXPECT_EQ(up.getWidth(), 2 * k.bounds.w) << k.key;
        EXPECT_EQ(up.getHeight(), 2 * k.bounds.h) << k.key;
    }
}

} // namespace
