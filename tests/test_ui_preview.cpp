// Writes corvane_ui_preview.png next to the test binary: the faceplate with its print and
// every widget in its place, and below it a row of every widget in each of its states, at
// the images' full resolution, for a person to look at.

#include "tests/ui_support.h"
#include "ui/Faceplate.h"
#include "ui/Layout.h"

namespace
{

using UiPreview = UiTest;

constexpr int kStatesHeight = 430;

// Copies a layout box into a JUCE rectangle field by field, so every layout position can be handed
// straight to setBounds or drawing calls.
juce::Rectangle<int> box(const cv::layout::Box& b)
{
    return { b.x, b.y, b.w, b.h };
}

// Lamps are squares of half the lamp image plus one, centred on their point.
juce::Rectangle<int> lampAt(const cv::layout::Point& p)
{
    return juce::Rectangle<int>(36, 36).withCentre({ p.x, p.y });
}

class Sheet : public juce::Component
{
public:
    explicit Sheet(CorvaneProcessor& processor) : face(cv::ui::asset("face")), glass(cv::ui::asset("screen_glass"))
    {
        // The sheet is the full panel plus a band of kStatesHeight pixels below it, where
        // placeStates lays out the widget state rows.
        setSize(cv::layout::kPanelWidth, cv::layout::kPanelHeight + kStatesHeight);
        placePanelWidgets(processor);
        placeStates(processor);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff2b2e2e));
        cv::ui::paintFaceplate(g, face, silk, -1);
        // The screen is painted by hand as a fill, then vertical grid lines, then the glass sprite
        // centred on top, so the glass is seen over lines it would normally cover.
        const auto screen = box(cv::layout::kScreen).toFloat();
        g.setColour(cv::ui::ink::screen);
        g.fillRect(screen);
        g.setColour(cv::ui::ink::gridStrong);
        // Lines start 90 px in from the screen's left edge and repeat every 90 px, stopping before
        // the right edge, so no line sits on either border.
        for (float x = screen.getX() + 90.0f; x < screen.getRight(); x += 90.0f)
            g.fillRect(x, screen.getY(), 1.0f, screen.getHeight());
        cv::ui::drawSprite(g, glass, screen.getCentre(), 1.0f);

        // Stand-ins for the LCD texts the panel's other parts draw, to judge the glass.
        g.setFont(cv::ui::helvetica("Medium", 11.6f));
        g.setColour(cv::ui::ink::lcd);
        g.drawText("LISTEN", box(cv::layout::kHelp).reduced(8, 4).toFloat(), juce::Justification::topLeft);
        g.setColour(cv::ui::ink::lcdAmber);
        g.setFont(cv::ui::monoFont(10.4f));
        g.drawText("0:12 / 0:20", box(cv::layout::kHeardLcd).toFloat(), juce::Justification::centred);
        for (int i = 0; i < cv::layout::kNumStrips; ++i)
        {
            const auto strip = box(cv::layout::chainStrip(i)).toFloat();
            g.setColour(cv::ui::ink::lcdDim);
            g.setFont(cv::ui::monoFont(9.6f));
            g.drawText(juce::String(i + 1), strip.withTrimmedLeft(8.0f).withWidth(14.0f), juce::Justification::centredLeft);
            // Strips 1, 4, 7 and so on (i % 3 == 1) get dim names; the module keys in
            // placePanelWidgets are left unlit for exactly those indices, so each bright name sits
            // beside a lit key.
            g.setColour(i % 3 == 1 ? cv::ui::ink::lcdDim : cv::ui::ink::lcd);
            g.setFont(cv::ui::helvetica("Bold", 11.2f));
            cv::ui::drawTracked(g, cv::kModName[i], strip.withTrimmedLeft(24.0f), juce::Justification::centredLeft, 0.06f);
        }

        // Captions of the state rows.
        g.setColour(cv::ui::ink::print.withAlpha((juce::uint8) 0xEB));
        g.setFont(cv::ui::helvetica("Medium", 9.2f));
        // Captions are placed from the panel's bottom edge, matching the offsets placeStates uses
        // for the widgets they label.
        const float top = (float) cv::layout::kPanelHeight;
        cv::ui::drawTracked(g, "KNOBS AT 0, 0.25, 0.5, 0.75, 1", { 24.0f, top + 6.0f, 400.0f, 12.0f },
                            juce::Justification::centredLeft, 0.12f);
        cv::ui::drawTracked(g, "TOGGLES, LAMPS OFF / HALF / ON, WINDOW", { 760.0f, top + 6.0f, 400.0f, 12.0f },
                            juce::Justification::centredLeft, 0.12f);
        cv::ui::drawTracked(g, "KEYS UP / DOWN / LIT", { 24.0f, top + 112.0f, 400.0f, 12.0f },
                            juce::Justification::centredLeft, 0.12f);
    }

private:
    template <typename T, typename... Args>
    T& add(juce::Rectangle<int> bounds, Args&&... args)
    {
        // Builds the widget, sizes it and adds it as a visible child, then hands ownership to
        // owned so it lives as long as the sheet.
        auto item = std::make_unique<T>(std::forward<Args>(args)...);
        item->setBounds(bounds);
        addAndMakeVisible(*item);
        // The reference is taken before the move, because item no longer points to the widget once
        // it has been moved into owned.
        auto& ref = *item;
        owned.push_back(std::move(item));
        return ref;
    }

    void placePanelWidgets(CorvaneProcessor& processor)
    {
        // Knobs whose key is "a" plus one digit are slot knobs; the digit indexes this table, so
        // the order here must match the slot numbering in the layout.
        const char* slotParams[] = { "eq_ls_g", "eq_b1_g", "eq_b2_g", "eq_b3_g", "eq_hs_g", "eq_hp_f", "eq_hp_sl", "" };
        for (const auto& w : cv::layout::kWidgets)
        {
            const auto bounds = box(cv::layout::widgetBounds(w));
            if (cv::layout::isKnob(w.kind))
            {
                auto& knob = add<cv::ui::FilmKnob>(bounds, cv::ui::asset(w.kind == cv::layout::kLargeKnob ? "knobM" : "knobS"),
                                                   cv::layout::knobDiameter(w.kind));
                const juce::String key(w.key);
                // For example, key "a5" is two characters and starts with "a", so its trailing
                // value 5 selects "eq_hp_f"; any other key uses the widget's own paramId.
                const bool slot = key.startsWith("a") && key.length() == 2;
                const juce::String id = slot ? slotParams[key.getTrailingIntValue()] : w.paramId;
                knob.setParam(processor.apvts.getParameter(id));
            }
            else
            {
                auto& toggle = add<cv::ui::Toggle>(bounds, w.kind == cv::layout::kThreeWayToggle ? 3 : 2, w.topFirst == 1);
                toggle.count = w.kind == cv::layout::kThreeWayToggle ? 3 : 2;
                // Every panel toggle is shown in position 1, whatever its parameter holds.
                toggle.getter = [] { return 1; };
            }
        }
        // Indexed by window number, so kNumWindows must not exceed the six entries here.
        const char* texts[] = { "House", "Warm", "Genre target", "OFF", "Slope: 24 dB/oct", "" };
        for (int i = 0; i < cv::layout::kNumWindows; ++i)
        {
            auto& window = add<cv::ui::ChoiceWindow>(box(cv::layout::kWindows[(size_t) i].bounds));
            window.items = { texts[i] };
            window.count = 1;
        }
        for (const auto& k : cv::layout::kKeys)
        {
            auto& key = add<cv::ui::Key>(box(k.bounds), k.sprite, k.caption,
                                         k.ink == cv::layout::kPrintInk ? cv::ui::ink::print : cv::ui::ink::dark);
            key.captionSize = k.captionSize;
            // Of the fixed keys, only the one whose key is "mono" is shown lit.
            key.lit = juce::String(k.key) == "mono";
        }
        for (int k = 0; k < cv::layout::kNumSnapKeys; ++k)
        {
            auto& key = add<cv::ui::Key>(box(cv::layout::snapKey(k)), cv::layout::kSnapSprite,
                                         juce::String::charToString((juce::juce_wchar) ('A' + k)), cv::ui::ink::dark);
            key.captionSize = cv::layout::kSnapCaptionSize;
            key.lit = k == 1;
        }
        // Captions are indexed by band key, so kNumBandKeys must not exceed these seven.
        const char* bands[] = { "HP", "LOW", "1", "2", "3", "HIGH", "LP" };
        for (int k = 0; k < cv::layout::kNumBandKeys; ++k)
        {
            auto& key = add<cv::ui::Key>(box(cv::layout::bandKey(k)), cv::layout::kBandSprite, bands[k], cv::ui::ink::dark);
            key.captionSize = cv::layout::kBandCaptionSize;
            key.lit = k == 2;
        }
        for (int i = 0; i < cv::layout::kNumStrips; ++i)
            add<cv::ui::Key>(box(cv::layout::moduleKey(i)), cv::layout::kModuleSprite, "", cv::ui::ink::dark).lit = i % 3 != 1;
        // Three lamp levels on the panel: power full, listen at 0.6, and compare left at the
        // lamp's default level.
        add<cv::ui::Lamp>(lampAt(cv::layout::kPowerLamp)).level = 1.0f;
        add<cv::ui::Lamp>(lampAt(cv::layout::kListenLamp)).level = 0.6f;
        add<cv::ui::Lamp>(lampAt(cv::layout::kCompareLamp));
    }

    void placeStates(CorvaneProcessor& processor)
    {
        const int top = cv::layout::kPanelHeight;
        const char* knobParams[] = { "eq_ls_g", "eq_b1_g", "eq_b2_g", "eq_b3_g", "eq_hs_g" };
        for (int i = 0; i < 5; ++i)
        {
            auto* p = processor.apvts.getParameter(knobParams[i]);
            // Step i sets the parameter to 0.25 * i, giving 0, 0.25, 0.5, 0.75 and 1 as the
            // caption says; the large and small knob in each column share this parameter, so both
            // show the same value.
            p->setValueNotifyingHost(0.25f * (float) i);
            add<cv::ui::FilmKnob>({ 24 + 74 * i, top + 26, 64, 64 }, cv::ui::asset("knobM"), 60).setParam(p);
            add<cv::ui::FilmKnob>({ 400 + 60 * i, top + 33, 50, 50 }, cv::ui::asset("knobS"), 46).setParam(p);
        }
        for (int c = 0; c < 2; ++c)
        {
            // Each toggle's getter returns its own column index, so the two-way pair shows
            // positions 0 and 1 and the three-way trio shows 0, 1 and 2.
            auto& t = add<cv::ui::Toggle>({ 700 + 50 * c, top + 30, 56, 56 }, 2, true);
            t.count = 2;
            t.getter = [c] { return c; };
        }
        for (int c = 0; c < 3; ++c)
        {
            auto& t = add<cv::ui::Toggle>({ 820 + 50 * c, top + 30, 56, 56 }, 3, true);
            t.count = 3;
            t.getter = [c] { return c; };
        }
        for (int i = 0; i < 3; ++i)
            add<cv::ui::Lamp>({ 990 + 40 * i, top + 40, 36, 36 }).level = 0.5f * (float) i;
        auto& window = add<cv::ui::ChoiceWindow>({ 1110, top + 47, 150, 22 });
        window.items = { "Breaks / Electro" };
        window.count = 1;

        struct Family
        {
            const char* sprite;
            const char* caption;
            int w, h;
            bool printInk;
        };
        const Family families[] = { { "bigkey", "LISTEN", 116, 58, false },  { "refkey", "LEARN REF", 116, 42, false },
                                    { "cmpkey", "COMPARE", 132, 58, false }, { "trimkey", "TRIM", 76, 42, true },
                                    { "widekey", "OVERVIEW", 136, 42, false }, { "storekey", "STORE", 62, 38, false },
                                    { "snapkey", "A", 42, 38, false },       { "monkey", "MONO", 74, 42, false },
                                    { "bandkey", "HIGH", 68, 40, false },    { "modkey", "", 46, 40, false } };
        // Keys start 130 px below the panel, under the "KEYS UP / DOWN / LIT" caption at 112.
        int x = 24, y = top + 130;
        for (const auto& f : families)
        {
            // A family wraps to a new row 96 px lower when its three copies would pass x = 1270.
            // For example, bigkey leaves x at 414, refkey at 804 and cmpkey at 1242; trimkey would
            // need 1242 + 3 * 82 = 1488, so it starts a new row at x = 24.
            if (x + 3 * (f.w + 6) > 1270)
            {
                x = 24;
                y += 96;
            }
            for (int state = 0; state < 3; ++state)
            {
                auto& key = add<cv::ui::Key>({ x, y, f.w, f.h }, f.sprite, f.caption,
                                             f.printInk ? cv::ui::ink::print : cv::ui::ink::dark);
                // State 0 is up, state 1 is pressed and state 2 is lit; there are never two at
                // once.
                key.pressed = state == 1;
                key.lit = state == 2;
                x += f.w + 6;
            }
            // An extra 24 px gap separates one family from the next, on top of the 6 px between
            // its own copies.
            x += 24;
        }
    }

    juce::Image face, glass, silk;
    std::vector<std::unique_ptr<juce::Component>> owned;
};

TEST_F(UiPreview, WritesThePanelSheet)
{
    Sheet sheet(*processor);
    // Drawn at scale 2, so each component pixel becomes two image pixels in each direction.
    const auto image = sheet.createComponentSnapshot(sheet.getLocalBounds(), true, 2.0f);
    // At scale 2 these checks tie the sheet to a 1280 px wide panel and an 800 px tall panel plus
    // the states band; a layout size change fails here before any image is written.
    ASSERT_EQ(image.getWidth(), 2560);
    ASSERT_EQ(image.getHeight(), 2 * (800 + kStatesHeight));

    // EXPECT rather than ASSERT: a failed write is reported, but it comes after the size checks
    // have already passed.
    EXPECT_TRUE(writeBesideBinary(image, "corvane_ui_preview.png"));
}

} // namespace
