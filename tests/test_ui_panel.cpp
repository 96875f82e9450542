// The editor's scale, the panel's construction and destruction, the control-slot bindings,
// the help texts, the refresh tick and the chain strips.

#include "listen/Profiles.h"
#include "tests/ui_support.h"
#include "ui/Bindings.h"
#include "ui/HelpTexts.h"
#include "ui/Panel.h"
#include "ui/PluginEditor.h"

#include <map>

namespace
{
using cv::ui::Panel;

// A panel on a fresh processor for every test.
class PanelTest : public ::testing::Test
{
protected:
    // The processor member is declared before the panel, so the panel is always destroyed first.
    // Its destructor, which the tests inspect, therefore works on a live processor.
    void SetUp() override { panel = std::make_unique<Panel>(processor); }
    void TearDown() override { panel.reset(); }

    // The plain value is mapped through the parameter's own range to 0..1, so callers pass real
    // units such as dB, ms or Hz. The id must name an existing parameter.
    void set(const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(plain));
    }

    // The test decodes the order the panel asked the processor for, and records a failure if the
    // packed word does not unpack.
    std::array<int, cv::kNumModules> order() const
    {
        std::array<int, cv::kNumModules> o {};
        EXPECT_TRUE(CorvaneProcessor::unpackOrder(processor.requestedOrder.load(), o));
        return o;
    }

    CorvaneProcessor processor;
    std::unique_ptr<Panel> panel;
};

// Counts the repaints of one component (the framework tells a component's cached image of
// every repaint before it passes it on).
class RepaintCount : public juce::CachedComponentImage
{
public:
    // The counter lives in the Repaints map, whose node references stay valid while entries are
    // added.
    explicit RepaintCount(int& counter) : count(counter) {}
    void paint(juce::Graphics&) override {}
    // Each invalidation is counted once and reported as handled.
    bool invalidateAll() override { return ++count, true; }
    bool invalidate(const juce::Rectangle<int>&) override { return ++count, true; }
    void releaseResources() override {}

private:
    int& count;
};

// Repaint counts of every direct child of the panel, from now on.
class Repaints
{
public:
    // Every direct child gets its own counter, keyed by its pointer.
    explicit Repaints(Panel& p) : panel(p)
    {
        // Installing the image itself causes one repaint, which the reset that follows clears.
        for (auto* child : panel.getChildren())
            child->setCachedComponentImage(new RepaintCount(counts[child]));
        // Installing an image repaints the component once.
        for (auto& entry : counts)
            entry.second = 0;
    }
    // Removing the images before this object goes away keeps the children from holding counters
    // whose map has been destroyed. A Repaints must therefore be destroyed while its panel still
    // lives.
    ~Repaints()
    {
        for (auto* child : panel.getChildren())
            child->setCachedComponentImage(nullptr);
    }
    // The children repainted since the start.
    std::vector<juce::Component*> repainted() const
    {
        std::vector<juce::Component*> list;
        for (const auto& [child, n] : counts)
            if (n > 0)
                list.push_back(child);
        return list;
    }
    // A component that is not a direct child of the panel reads as 0.
    int of(juce::Component& c) const
    {
        const auto it = counts.find(&c);
        return it == counts.end() ? 0 : it->second;
    }

private:
    Panel& panel;
    std::map<juce::Component*, int> counts;
};

bool blinkLitNow()
{
    // Each phase lasts 400 ms and the lit half is the even one. At 1250 ms, for example, 1250 /
    // 400 = 3, which is odd, so the blink is dark.
    return (juce::Time::getMillisecondCounter() / 400) % 2 == 0;
}

// Ticks the panel within one blink phase; returns that phase.
bool tickInOnePhase(Panel& panel)
{
    // A tick that crosses a phase boundary is repeated, so the lit states read afterwards match
    // the returned phase.
    for (;;)
    {
        const bool before = blinkLitNow();
        panel.timerCallback();
        if (blinkLitNow() == before)
            return before;
    }
}

} // namespace

// ---- editor scale ---------------------------------------------------------------------------

TEST(EditorScale, FitsTheMainDisplaysUserArea)
{
    // Each case gives a user area, the expected scale and the rounded editor size at that scale.
    struct Case
    {
        int w, h;
        float scale;
        int editorW, editorH;
    };
    // Without a display area, the panel keeps its full size.
    EXPECT_FLOAT_EQ(CorvaneEditor::scaleFor(nullptr, 1280, 800), 1.0f);
    // At 1440 x 875 the scale is 0.98125, which gives 0.98125 x 1280 = 1256 and 0.98125 x 800 =
    // 785. The larger areas stay at 1.0.
    for (const auto& c : { Case { 1920, 1055, 1.0f, 1280, 800 }, Case { 1440, 875, 0.98125f, 1256, 785 },
                           Case { 1300, 890, 1.0f, 1280, 800 }, Case { 800, 500, 0.6f, 768, 480 } })
    {
        const juce::Rectangle<int> area(0, 0, c.w, c.h);
        const float s = CorvaneEditor::scaleFor(&area, 1280, 800);
        EXPECT_FLOAT_EQ(s, c.scale) << c.w << " x " << c.h;
        EXPECT_EQ(juce::roundToInt(s * 1280.0f), c.editorW);
        EXPECT_EQ(juce::roundToInt(s * 800.0f), c.editorH);
    }
}

TEST(EditorScale, EditorTakesTheScaledPanelSize)
{
    CorvaneProcessor processor;
    // The test takes ownership of the editor, so destroying it below runs the panel's teardown.
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    auto& e = dynamic_cast<CorvaneEditor&>(*editor);
    ASSERT_NE(e.panel, nullptr);
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // The test repeats the editor's own choice: the primary display's user area, or none when
    // there is no display.
    const float s = CorvaneEditor::scaleFor(main != nullptr ? &main->userArea : nullptr, 1280, 800);
    EXPECT_EQ(e.getWidth(), juce::roundToInt(s * 1280.0f));
    EXPECT_EQ(e.getHeight(), juce::roundToInt(s * 800.0f));
    EXPECT_TRUE(e.isOpaque());
    // The panel keeps its 1280 x 800 layout, and only its transform scales it.
    EXPECT_EQ(e.panel->getBounds(), juce::Rectangle<int>(0, 0, 1280, 800));
    EXPECT_TRUE(e.panel->getTransform() == juce::AffineTransform::scale(s));
    editor.reset();
    // Destroying the editor, and with it the panel, switches compare off.
    EXPECT_FALSE(processor.compareOn.load());
}

// ---- construction and destruction -----------------------------------------------------------

TEST_F(PanelTest, StartsOnTheOverviewWithIdleHelpAndHiddenBandKeys)
{
    EXPECT_EQ(panel->getWidth(), 1280);
    EXPECT_EQ(panel->getHeight(), 800);
    // Page -1 is the overview.
    EXPECT_EQ(panel->page, -1);
    EXPECT_EQ(panel->screen.page, -1);
    // Every page starts with its first band selected.
    for (int b : panel->bandSel)
        EXPECT_EQ(b, 0);
    for (auto& key : panel->bandKeys)
        EXPECT_FALSE(key->isVisible());
    EXPECT_FALSE(panel->winA.isVisible());
    EXPECT_FALSE(panel->winB.isVisible());
    EXPECT_EQ(panel->help.title, "CORVANE");
    EXPECT_EQ(panel->help.value, "mixdown processor");
    EXPECT_TRUE(panel->help.text.startsWith("Pick a genre and style"));
    EXPECT_FALSE(panel->storeArmed);
    EXPECT_EQ(panel->captureStartMs, 0u);

    ASSERT_EQ(panel->widgets.size(), 12u);
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_NE(panel->slots[i], nullptr);
        EXPECT_EQ(panel->slots[i]->key, "a" + juce::String(i));
        EXPECT_EQ(panel->slots[i]->label, "A" + juce::String(i));
        EXPECT_EQ(panel->slots[i]->param, nullptr);
        EXPECT_TRUE(panel->scribbles[i].name.isEmpty() && panel->scribbles[i].value.isEmpty());
        // Slot i is centred at x = 392 + 80i and is 50 wide, so slot 3 starts at 392 + 240 - 25 =
        // 607.
        EXPECT_EQ(panel->slots[i]->getBounds(), juce::Rectangle<int>(392 + 80 * i - 25, 623, 50, 50));
    }
    EXPECT_EQ(panel->widgets[10]->param, processor.apvts.getParameter("in"));
    EXPECT_EQ(panel->widgets[11]->param, processor.apvts.getParameter("out"));
    // Slot 8 is the MODE toggle, with no parameter attached.
    EXPECT_EQ(panel->widgets[8]->param, nullptr) << "MODE runs on its getter and setter";

    // The first tick ran: the strips show the chain, the lamps and readouts the processor.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(panel->strips[i].module, i);
    EXPECT_EQ(panel->powerLamp.level, 1.0f);
    EXPECT_EQ(panel->listenLamp.level, 0.0f);
    EXPECT_EQ(panel->heardLcd.text, "--");
    EXPECT_EQ(panel->matchLcd.text, "+0.0 dB");
    EXPECT_TRUE(panel->overviewKey.lit);
    EXPECT_EQ(panel->listenLamp.getBounds(), juce::Rectangle<int>(258, 604, 36, 36));
    // The refresh tick runs every 33 ms, roughly 30 times a second.
    EXPECT_TRUE(panel->isTimerRunning());
    EXPECT_EQ(panel->getTimerInterval(), 33);

    // Windows and readouts pass the mouse through; later children lie on top.
    for (juce::Component* c : { (juce::Component*) &panel->help, (juce::Component*) &panel->heardLcd,
                                (juce::Component*) &panel->scribbles[0] })
    {
        // Both flags start true, so a call that left them unchanged would fail.
        bool self = true, children = true;
        c->getInterceptsMouseClicks(self, children);
        EXPECT_FALSE(self || children);
    }
    // Children added later are painted on top, so the LISTEN key lies over the screen.
    EXPECT_LT(panel->getIndexOfChildComponent(&panel->screen), panel->getIndexOfChildComponent(&panel->listenKey));
}

TEST_F(PanelTest, DestructionSwitchesTheMonitoringAidsOff)
{
    // Each monitoring aid is set on before the panel is destroyed.
    processor.compareOn = true;
    processor.monoOn = true;
    processor.smallOn = true;
    processor.loudOn = true;
    processor.soloBand = 3;
    processor.resonanceDelta = true;
    panel.reset();
    EXPECT_FALSE(processor.compareOn || processor.monoOn || processor.sideOn || processor.smallOn
                 || processor.loudOn || processor.resonanceDelta);
    EXPECT_EQ(processor.soloBand.load(), 0);

    // sideOn is tested in a second round, with a fresh panel built and destroyed.
    processor.sideOn = true;
    panel = std::make_unique<Panel>(processor);
    panel.reset();
    EXPECT_FALSE(processor.sideOn.load());
}

TEST_F(PanelTest, DestructionDuringACaptureLeavesItRunning)
{
    // With the capture still running, the panel's destructor must not stop it.
    processor.captured = 0;
    processor.listenState = CorvaneProcessor::Capturing;
    processor.captured = 96000;
    panel.reset();
    EXPECT_EQ(processor.listenState.load(), CorvaneProcessor::Capturing);
    EXPECT_EQ(processor.captured.load(), 96000);

    // A new editor shows the capture's progress from its first tick.
    panel = std::make_unique<Panel>(processor);
    // 96000 samples read as 2.0 seconds, the same 48000 samples per second used for 2.5 s further
    // down.
    EXPECT_EQ(panel->heardLcd.text, "2.0 / 20 s");
    EXPECT_EQ(panel->heardLcd.colour, cv::ui::ink::lcdAmber);
}

TEST_F(PanelTest, DestructionDismissesAnOpenSaveDialog)
{
    // A stand-in: without a display the framework cannot lay out an alert window.
    auto* dialog = new juce::Component("Save preset");
    // The SafePointer turns null once the panel's destructor deletes the dialog it was handed.
    juce::Component::SafePointer<juce::Component> watch(dialog);
    panel->presetDialog = dialog;
    panel.reset();
    EXPECT_EQ(watch.getComponent(), nullptr);
}

// ---- pages and bindings ---------------------------------------------------------------------

TEST(Bindings, PagesAndBands)
{
    // The overview binds no knob, window or band.
    const auto overview = cv::ui::bindingFor(-1, 0);
    for (const auto& id : overview.knobs)
        EXPECT_TRUE(id.isEmpty());
    EXPECT_TRUE(overview.winA.isEmpty() && overview.winB.isEmpty() && overview.bands.isEmpty());
    // Page 99 has no band keys, whatever band is asked for.
    EXPECT_TRUE(cv::ui::bindingFor(99, 3).bands.isEmpty());

    const auto eq0 = cv::ui::bindingFor(0, 0);
    EXPECT_EQ(eq0.knobs[0], "eq_ls_g");
    EXPECT_EQ(eq0.knobs[4], "eq_hs_g");
    EXPECT_EQ(eq0.knobs[5], "eq_hp_f");
    EXPECT_EQ(eq0.knobs[6], "eq_hp_sl");
    EXPECT_TRUE(eq0.knobs[7].isEmpty());
    EXPECT_EQ(eq0.winA, "eq_hp_on");
    EXPECT_TRUE(eq0.winB.isEmpty());
    EXPECT_EQ(eq0.bands, juce::StringArray({ "HP", "LOW", "1", "2", "3", "HIGH", "LP" }));
    const auto eq6 = cv::ui::bindingFor(0, 6);
    EXPECT_EQ(eq6.knobs[5], "eq_lp_f");
    EXPECT_EQ(eq6.knobs[6], "eq_lp_sl");
    EXPECT_EQ(eq6.winA, "eq_lp_on");
    // On EQ band 3, window A carries the band's stereo-part switch instead of a filter switch.
    EXPECT_EQ(cv::ui::bindingFor(0, 3).winA, "eq_b2_ms");

    // A stored band past the page's last band binds the last band.
    const auto de = cv::ui::bindingFor(1, 5);
    EXPECT_EQ(de.knobs[0], "de_4_f");
    EXPECT_EQ(de.knobs[6], "de_4_ms");
    EXPECT_EQ(de.winA, "de_4_on");
    EXPECT_EQ(de.winB, "de_4_type");
    EXPECT_EQ(de.bands.size(), 4);
    // A negative band clamps to the first band.
    EXPECT_EQ(cv::ui::bindingFor(1, -2).knobs[2], "de_1_thr");
    EXPECT_EQ(cv::ui::bindingFor(4, 1).knobs[0], "mb_mi_thr");
    // Band 9 on page 4 clamps to its high band.
    EXPECT_EQ(cv::ui::bindingFor(4, 9).knobs[4], "mb_hi_g");

    EXPECT_EQ(cv::ui::bindingFor(2, 0).bands, juce::StringArray({ "DELTA" }));
    for (int page : { 3, 5, 6, 7, 8 })
        EXPECT_TRUE(cv::ui::bindingFor(page, 0).bands.isEmpty()) << page;

    // Every bound ID is a host parameter.
    for (int page = 0; page < 9; ++page)
        for (int band = 0; band < 7; ++band)
        {
            const auto b = cv::ui::bindingFor(page, band);
            for (const auto& id : b.knobs)
                EXPECT_TRUE(id.isEmpty() || cv::findSpec(id) != nullptr) << id;
            for (const auto& id : { b.winA, b.winB })
                EXPECT_TRUE(id.isEmpty() || cv::findSpec(id) != nullptr) << id;
        }
}

TEST_F(PanelTest, SetPageRebindsTheSlotsWindowsAndBandKeys)
{
    panel->setPage(0);
    EXPECT_EQ(panel->screen.page, 0);
    // A bound slot takes the parameter's ID as its key, while slot 7 stays unbound and keeps its
    // default key.
    EXPECT_EQ(panel->slots[0]->param, processor.apvts.getParameter("eq_ls_g"));
    EXPECT_EQ(panel->slots[0]->key, "eq_ls_g");
    EXPECT_EQ(panel->slots[7]->key, "a7");
    EXPECT_EQ(panel->slots[5]->param, processor.apvts.getParameter("eq_hp_f"));
    EXPECT_TRUE(panel->winA.isVisible());
    EXPECT_FALSE(panel->winB.isVisible());
    EXPECT_EQ(panel->winA.key, "eq_hp_on");
    const juce::String label = cv::findSpec("eq_hp_on")->label;
    // The window caption keeps the label's first letter and lowercases the rest.
    EXPECT_EQ(panel->winA.caption, label.substring(0, 1) + label.substring(1).toLowerCase());
    for (int k = 0; k < 7; ++k)
        EXPECT_TRUE(panel->bandKeys[(size_t) k]->isVisible());
    EXPECT_EQ(panel->bandKeys[5]->caption, "HIGH");
    EXPECT_EQ(panel->scribbles[0].name, cv::findSpec("eq_ls_g")->label);
    EXPECT_EQ(panel->scribbles[0].value, "0.0 dB");
    EXPECT_TRUE(panel->scribbles[7].name.isEmpty());

    // Each page keeps its band; the screen follows the page shown.
    panel->bandSel[0] = 6;
    panel->bandSel[1] = 5;
    panel->setPage(1);
    EXPECT_EQ(panel->screen.band, 5);
    EXPECT_EQ(panel->slots[0]->key, "de_4_f");
    EXPECT_EQ(panel->winB.key, "de_4_type");
    EXPECT_TRUE(panel->bandKeys[3]->isVisible());
    // Four band keys show on the dynamic EQ page; the ones past its last band are hidden.
    EXPECT_FALSE(panel->bandKeys[4]->isVisible());
    panel->setPage(0);
    EXPECT_EQ(panel->screen.band, 6);
    EXPECT_EQ(panel->slots[5]->key, "eq_lp_f");

    panel->setPage(2);
    EXPECT_TRUE(panel->bandKeys[0]->isVisible());
    EXPECT_EQ(panel->bandKeys[0]->caption, "DELTA");
    EXPECT_FALSE(panel->bandKeys[1]->isVisible());

    // On page 99 the slots stay visible but unbound, with empty names.
    panel->setPage(99);
    EXPECT_EQ(panel->screen.band, 0);
    EXPECT_FALSE(panel->winA.isVisible());
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(panel->slots[i]->param, nullptr);
        EXPECT_TRUE(panel->slots[i]->isVisible());
        EXPECT_TRUE(panel->scribbles[i].name.isEmpty());
    }
}

TEST_F(PanelTest, OneKnobMovedRepaintsOnlyItsScribble)
{
    panel->setPage(0);
    // Counting starts after setPage, so the page switch's repaints are not counted.
    Repaints repaints(*panel);
    set("eq_b1_g", 2.5f);
    // Only the scribble whose text changed is repainted.
    panel->refreshScribbles();
    EXPECT_EQ(panel->scribbles[1].value, "+2.5 dB");
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(repaints.of(panel->scribbles[i]), i == 1 ? 1 : 0) << i;
}

TEST_F(PanelTest, ReleaseScribbleShowsTheReleaseInForce)
{
    panel->setPage(cv::kBusComp);
    ASSERT_EQ(panel->slots[3]->param, processor.apvts.getParameter("bc_rel"));
    set("bc_rel", 300.0f);
    // At 120 BPM the test expects 125 ms and 250 ms for the two synced modes, while the free mode
    // shows the knob's own 300 ms.
    processor.hostBpm.store(120.0);
    const struct
    {
        float mode;
        const char* text;
    } modes[] = { { 0.0f, "300 ms" }, { 3.0f, "125 ms sync" }, { 1.0f, "auto" }, { 4.0f, "250 ms sync" } };
    for (const auto& m : modes)
    {
        set("bc_relmode", m.mode);
        // The scribble is rebuilt on the tick, not when the mode parameter changes.
        panel->timerCallback();
        EXPECT_EQ(panel->scribbles[3].value, m.text) << m.mode;
    }
    // The tempo moves the synced time on the next tick.
    processor.hostBpm.store(60.0);
    panel->timerCallback();
    // Halving the tempo doubles the synced time, from 250 ms to 500 ms.
    EXPECT_EQ(panel->scribbles[3].value, "500 ms sync");
}

// ---- help -----------------------------------------------------------------------------------

TEST(HelpTexts, KeysAndTheirRewriting)
{
    // The table holds 95 help texts.
    EXPECT_EQ(cv::ui::helpTextCount(), 95);
    // A band number in the ID is dropped before lookup, so de_2_thr reads the text for de_thr.
    EXPECT_EQ(cv::ui::helpFor("de_2_thr"), cv::ui::helpFor("de_thr"));
    EXPECT_TRUE(cv::ui::helpFor("de_thr").startsWith("The band acts only"));
    EXPECT_EQ(cv::ui::helpFor("mb_lo_thr"), "Band threshold.");
    EXPECT_EQ(cv::ui::helpFor("mb_hi_g"), "Band level after compression.");
    EXPECT_EQ(cv::ui::helpFor("mb_x1"), "Crossover between the low and mid bands.");
    EXPECT_EQ(cv::ui::helpFor("eq_b2_q"), cv::ui::helpFor("eq_b_q"));
    EXPECT_EQ(cv::ui::helpFor("eq_b1_ms"), "Which part of the stereo signal the band changes.");
    EXPECT_TRUE(cv::ui::helpFor("eq_hp_f").startsWith("High-pass frequency."));
    EXPECT_TRUE(cv::ui::helpFor("chainStrip").startsWith("Click to open the module"));
    // Slot and window placeholder keys, the empty string and bare prefixes all have no text.
    for (const char* none : { "a0", "winA", "", "eq_b", "de_", "nothing" })
        EXPECT_TRUE(cv::ui::helpFor(none).isEmpty()) << none;

    // Every host parameter but the nine module switches has a text.
    juce::StringArray switches;
    // The module on/off switches are named by each module code plus "_on"; they are the only
    // parameters allowed to lack a text.
    for (const char* code : cv::kModCode)
        switches.add(juce::String(code) + "_on");
    for (const auto& row : cv::kSpecs)
        if (!switches.contains(row.id))
            EXPECT_TRUE(cv::ui::helpFor(row.id).isNotEmpty()) << row.id;
}

TEST_F(PanelTest, HoverHelpFollowsTheRules)
{
    panel->setPage(0);
    auto& a3 = *panel->slots[3];
    panel->hoverHelp(a3);
    // The title is the bound parameter's name, limited to 40 characters and uppercased.
    EXPECT_EQ(panel->help.title, processor.apvts.getParameter("eq_b3_g")->getName(40).toUpperCase());
    EXPECT_EQ(panel->help.value, "0.0 dB");
    // The text comes from the band-free form of the ID.
    EXPECT_EQ(panel->help.text, cv::ui::helpFor("eq_b_g"));

    panel->bandSel[1] = 2;
    panel->setPage(1);
    panel->hoverHelp(*panel->slots[2]);
    EXPECT_EQ(panel->help.text, cv::ui::helpFor("de_thr"));

    // Slot 7 has no binding on the dynamic EQ page.
    panel->hoverHelp(*panel->slots[7]);
    EXPECT_EQ(panel->help.title, "UNASSIGNED");
    EXPECT_EQ(panel->help.value, "");
    EXPECT_EQ(panel->help.text, "Not used on this page.");

    panel->hoverHelp(panel->genreWindow);
    EXPECT_EQ(panel->help.title, "GENRE");
    // The value shows the genre by name, indexed by the current choice.
    EXPECT_EQ(panel->help.value, juce::String(cv::kGenreNames[panel->genreChoice()]));
    panel->hoverHelp(*panel->widgets[8]);
    EXPECT_EQ(panel->help.title, "MODE");
    EXPECT_EQ(panel->help.value, panel->modeChoice() >= 1 ? "SELF-MASTER" : "HAND-OFF");
    // Intensity 2 reads as "Strong".
    processor.settings.intensity = 2;
    panel->hoverHelp(*panel->widgets[9]);
    EXPECT_EQ(panel->help.title, "INTENSITY");
    EXPECT_EQ(panel->help.value, "Strong");

    // A window without a help row still shows its title and value.
    panel->setPage(99);
    panel->hoverHelp(panel->winA);
    EXPECT_TRUE(panel->help.text.isEmpty());

    // Leaving shows the default text; an unchanged hover repaints nothing.
    panel->widgets[10]->mouseExit(click(*panel->widgets[10], { 5.0f, 5.0f }));
    EXPECT_EQ(panel->help.title, "CORVANE");
    panel->widgets[10]->mouseEnter(click(*panel->widgets[10], { 5.0f, 5.0f }));
    EXPECT_EQ(panel->help.title, "INPUT");
    // Counting starts after the first hover, so only the repeat is counted.
    Repaints repaints(*panel);
    panel->widgets[10]->mouseEnter(click(*panel->widgets[10], { 5.0f, 5.0f }));
    EXPECT_EQ(repaints.of(panel->help), 0);

    panel->listenKey.mouseEnter(click(panel->listenKey, { 5.0f, 5.0f }));
    EXPECT_EQ(panel->help.title, "LISTEN");
    EXPECT_EQ(panel->help.text, cv::ui::helpFor("listen"));
    panel->snapKeys[2]->mouseEnter(click(*panel->snapKeys[2], { 5.0f, 5.0f }));
    EXPECT_EQ(panel->help.title, "SNAPSHOT");
    panel->strips[4].mouseEnter(click(panel->strips[4], { 5.0f, 5.0f }));
    EXPECT_EQ(panel->help.title, "CHAIN");
    EXPECT_EQ(panel->help.text, cv::ui::helpFor("chainStrip"));
}

// ---- refresh tick ---------------------------------------------------------------------------

TEST_F(PanelTest, HeardDuringACaptureOfSilenceAndAfterwards)
{
    processor.captured = 0;
    processor.captureIsReference = false;
    processor.listenState = CorvaneProcessor::Capturing;
    // A capture that has just started and has heard nothing yet shows its progress.
    panel->captureStartMs = juce::Time::getMillisecondCounter();
    bool lit = tickInOnePhase(*panel);
    // The listen lamp follows the blink: full level when lit, 0.25 when dark.
    EXPECT_EQ(panel->heardLcd.text, "0.0 / 20 s");
    EXPECT_EQ(panel->heardLcd.colour, cv::ui::ink::lcdAmber);
    EXPECT_EQ(panel->listenKey.lit, lit);
    EXPECT_FALSE(panel->refKey.lit);
    EXPECT_FLOAT_EQ(panel->listenLamp.level, lit ? 1.0f : 0.25f);

    // The test moves the start 900 ms into the past, with still no samples captured, and expects
    // the readout to switch to "waiting".
    panel->captureStartMs = juce::Time::getMillisecondCounter() - 900;
    panel->timerCallback();
    EXPECT_EQ(panel->heardLcd.text, "waiting");

    // 120000 samples read as 2.5 s at 48000 a second.
    processor.captured = 48000 * 5 / 2;
    panel->timerCallback();
    EXPECT_EQ(panel->heardLcd.text, "2.5 / 20 s");

    // A reference capture blinks LEARN REF instead.
    processor.captureIsReference = true;
    // A reference capture blinks the LEARN REF key, and LISTEN stays dark.
    lit = tickInOnePhase(*panel);
    EXPECT_FALSE(panel->listenKey.lit);
    EXPECT_EQ(panel->refKey.lit, lit);

    // During analysis the key and lamp stay steadily lit rather than blinking.
    processor.listenState = CorvaneProcessor::Analysing;
    panel->timerCallback();
    EXPECT_EQ(panel->heardLcd.text, "analysing");
    EXPECT_TRUE(panel->listenKey.lit);
    EXPECT_FALSE(panel->refKey.lit);
    EXPECT_EQ(panel->listenLamp.level, 1.0f);
    processor.listenState = CorvaneProcessor::Building;
    panel->timerCallback();
    EXPECT_EQ(panel->heardLcd.text, "building");

    struct Idle
    {
        bool analysis, capture;
        const char* text;
        float lamp;
    };
    // When idle, the readout reports whether an analysis and a capture exist. It dims the lamp to
    // 0.35 while an analysis is held and turns it off when there is none.
    processor.listenState = CorvaneProcessor::Idle;
    for (const auto& c : { Idle { true, true, "ready", 0.35f }, Idle { true, false, "saved", 0.35f },
                           Idle { false, false, "--", 0.0f } })
    {
        processor.hasAnalysis = c.analysis;
        processor.hasCapture = c.capture;
        panel->timerCallback();
        EXPECT_EQ(panel->heardLcd.text, c.text);
        EXPECT_EQ(panel->heardLcd.colour, cv::ui::ink::lcd);
        EXPECT_FLOAT_EQ(panel->listenLamp.level, c.lamp);
        EXPECT_FALSE(panel->listenKey.lit);
    }
}

TEST_F(PanelTest, ReadoutsAndKeyLightsFollowTheProcessor)
{
    processor.compareOn = true;
    // -1.26 dB shows to one decimal as -1.3 dB, in amber while compare is on.
    processor.matchDb = -1.26f;
    processor.sideOn = true;
    processor.loudOn = true;
    // Snap 2 is active and lit, and snap 1 holds a snapshot. The expected colours are full dark
    // for a used slot and dark at alpha 0x59 for an empty one.
    processor.activeSnap = 2;
    processor.snaps[1].used = true;
    // An armed STORE blinks with the phase.
    panel->storeArmed = true;
    const bool lit = tickInOnePhase(*panel);
    EXPECT_EQ(panel->matchLcd.text, "-1.3 dB");
    EXPECT_EQ(panel->matchLcd.colour, cv::ui::ink::lcdAmber);
    EXPECT_TRUE(panel->compareKey.lit);
    EXPECT_EQ(panel->compareLamp.level, 1.0f);
    EXPECT_FALSE(panel->monoKey.lit);
    EXPECT_TRUE(panel->sideKey.lit && panel->loudKey.lit);
    EXPECT_FALSE(panel->smallKey.lit);
    EXPECT_TRUE(panel->snapKeys[2]->lit);
    EXPECT_FALSE(panel->snapKeys[1]->lit);
    EXPECT_EQ(panel->snapKeys[1]->colour, cv::ui::ink::dark);
    EXPECT_EQ(panel->snapKeys[0]->colour, cv::ui::ink::dark.withAlpha((juce::uint8) 0x59));
    EXPECT_EQ(panel->storeKey.lit, lit);

    processor.compareOn = false;
    processor.matchDb = 0.0f;
    // Page 99 lights the PRESETS key and takes the light from OVERVIEW.
    panel->setPage(99);
    panel->timerCallback();
    EXPECT_EQ(panel->matchLcd.text, "+0.0 dB");
    EXPECT_EQ(panel->matchLcd.colour, cv::ui::ink::lcd);
    EXPECT_EQ(panel->compareLamp.level, 0.0f);
    EXPECT_TRUE(panel->presetsKey.lit);
    EXPECT_FALSE(panel->overviewKey.lit);

    // Band keys: the selected band, or DELTA on the resonance page.
    panel->bandSel[0] = 3;
    panel->setPage(0);
    panel->timerCallback();
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(panel->bandKeys[(size_t) k]->lit, k == 3) << k;
    panel->setPage(2);
    processor.resonanceDelta = true;
    panel->timerCallback();
    EXPECT_TRUE(panel->bandKeys[0]->lit);
}

TEST_F(PanelTest, ChainStripsShowEachModulesStatus)
{
    set("eq_hp_on", 0.0f);
    set("st_mono", 20.0f);
    // Each meter reads to one decimal, so 0.04 shows as "0.0 dB" and 1.2 gains a plus sign.
    processor.chain().modules[cv::kTransient]->meter = 1.2f;
    processor.chain().modules[cv::kBusComp]->meter = 0.04f;
    processor.chain().modules[cv::kSaturation]->meter = 2.0f;
    processor.chain().modules[cv::kClipper]->meter = -0.8f;
    set("cl_on", 1.0f);
    set("mode", 0.0f);
    panel->timerCallback();
    EXPECT_EQ(panel->strips[cv::kEq].status, "flat");
    EXPECT_EQ(panel->strips[cv::kTransient].status, "+1.2 dB");
    EXPECT_EQ(panel->strips[cv::kBusComp].status, "0.0 dB");
    EXPECT_EQ(panel->strips[cv::kSaturation].status, "2.0 dB drive");
    EXPECT_EQ(panel->strips[cv::kStereo].status, "full");
    // Hand-off: the clipper's strip is dimmed and reads "off", its key stays lit.
    EXPECT_FALSE(panel->strips[cv::kClipper].on);
    EXPECT_TRUE(panel->modKeys[cv::kClipper]->lit);
    // The strip is captured while dimmed, so the test can compare it once the mode changes.
    const auto offImage = snapshot(panel->strips[cv::kClipper]);

    set("mode", 1.0f);
    set("eq_hp_on", 1.0f);
    set("eq_hp_f", 30.0f);
    set("st_mono", 120.0f);
    processor.chain().modules[cv::kTransient]->meter = -0.8f;
    // After the tick the EQ strip names the high-pass frequency, the stereo strip names the mono
    // crossover, and the clipper strip shows its meter.
    panel->timerCallback();
    EXPECT_TRUE(panel->strips[cv::kClipper].on);
    EXPECT_EQ(panel->strips[cv::kClipper].status, "-0.8 dB");
    EXPECT_EQ(panel->strips[cv::kEq].status, "HP " + cv::formatHz(30.0f));
    EXPECT_EQ(panel->strips[cv::kStereo].status, "mono < " + cv::formatHz(120.0f));
    EXPECT_EQ(panel->strips[cv::kTransient].status, "-0.8 dB");
    // The strip's drawing must change when it turns back on.
    EXPECT_GT(difference(offImage, snapshot(panel->strips[cv::kClipper])), 0.0);

    set("cl_on", 0.0f);
    panel->timerCallback();
    // The clipper's key follows cl_on, not the mode.
    EXPECT_FALSE(panel->modKeys[cv::kClipper]->lit);

    // The strip of the open page is selected.
    panel->setPage(cv::kStereo);
    panel->timerCallback();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(panel->strips[i].selected, i == cv::kStereo) << i;
}

TEST_F(PanelTest, ABadOrderWordShowsTheDefaultOrder)
{
    // The panel cannot unpack this word, so it falls back to the default order.
    processor.requestedOrder = 0x80000000FEDCBA98ull;
    EXPECT_EQ(panel->chainOrder(), cv::kDefaultOrder);
    panel->timerCallback();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(panel->strips[i].module, i);
}

TEST_F(PanelTest, AnIdleTickRepaintsOnlyTheScreenAndTheSoloWindow)
{
    // The first tick absorbs the changes from setPage, so the counted ticks are idle.
    panel->setPage(0);
    panel->timerCallback();
    Repaints repaints(*panel);
    panel->timerCallback();
    panel->timerCallback();
    const auto repainted = repaints.repainted();
    // Two idle ticks repaint only the screen and the solo window, twice each.
    EXPECT_EQ(repainted.size(), 2u);
    EXPECT_EQ(repaints.of(panel->screen), 2);
    EXPECT_EQ(repaints.of(panel->soloWindow), 2);
}

TEST_F(PanelTest, SettingsChangesRepaintTheirWindowsOnce)
{
    Repaints repaints(*panel);
    {
        // Settings are written under listenLock, the same recursive mutex the processor's listen
        // state is held under.
        const std::lock_guard<std::recursive_mutex> lock(processor.listenLock);
        processor.settings.genre = 4;
    }
    panel->timerCallback();
    panel->timerCallback();
    // The new genre is seen on the first tick and not again on the second, so each window is
    // repainted once.
    EXPECT_EQ(repaints.of(panel->genreWindow), 1);
    EXPECT_EQ(repaints.of(panel->styleWindow), 1);
    EXPECT_EQ(panel->lastGenre, 4);
}

// ---- chain strips ---------------------------------------------------------------------------

TEST_F(PanelTest, DraggingAStripMovesItsModule)
{
    auto& strip = panel->strips[0];
    // Strip 0 is pressed at y 15 and dragged 100 units down.
    const juce::Point<float> down { 100.0f, 15.0f };
    strip.mouseDown(mouse(strip, down, down));
    strip.mouseDrag(mouse(strip, { 100.0f, 115.0f }, down));
    EXPECT_TRUE(strip.dragging);
    for (int i = 0; i < 9; ++i)
    {
        // A drop 100 units down from strip 0 is marked below strip 3.
        EXPECT_EQ(panel->strips[i].markBelow, i == 3) << i;
        EXPECT_FALSE(panel->strips[i].markAbove) << i;
    }
    strip.mouseUp(mouse(strip, { 100.0f, 115.0f }, down));
    for (const auto& s : panel->strips)
        EXPECT_FALSE(s.markAbove || s.markBelow);
    // Module 0 moves to position 3, and the modules between shift up one place.
    EXPECT_EQ(order(), (std::array<int, 9> { 1, 2, 3, 0, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(panel->page, -1) << "a drag is no click";

    // The strips show the new order from the next tick on.
    panel->timerCallback();
    // The strips keep their old order until the next tick.
    EXPECT_EQ(panel->strips[3].module, 0);

    // Upwards: the module at position 5 to position 1, marked at its top edge.
    panel->stripDrag(5, -161.0f);
    EXPECT_TRUE(panel->strips[1].markAbove);
    panel->stripDrop(5, -161.0f);
    // Module 5 moves to position 1, and the modules from 2 to 4 shift down one place.
    EXPECT_EQ(order(), (std::array<int, 9> { 1, 5, 2, 3, 0, 4, 6, 7, 8 }));

    // Past either end the target is the strip itself: no marker, no change.
    panel->stripDrag(8, 60.0f);
    panel->stripDrag(0, -60.0f);
    for (const auto& s : panel->strips)
        EXPECT_FALSE(s.markAbove || s.markBelow);
    panel->stripDrop(8, 60.0f);
    EXPECT_EQ(order(), (std::array<int, 9> { 1, 5, 2, 3, 0, 4, 6, 7, 8 }));
}

TEST_F(PanelTest, ClickingAStripOpensOrClosesItsPage)
{
    auto& strip = panel->strips[2];
    const juce::Point<float> down { 50.0f, 15.0f };
    strip.mouseDown(mouse(strip, down, down));
    // A 4-unit movement stays below the drag threshold, so releasing counts as a click.
    strip.mouseDrag(mouse(strip, { 50.0f, 19.0f }, down));
    EXPECT_FALSE(strip.dragging);
    strip.mouseUp(mouse(strip, { 50.0f, 19.0f }, down));
    // In the default order, strip 2 opens its module's page.
    EXPECT_EQ(panel->page, cv::kResonance);
    EXPECT_EQ(panel->slots[0]->key, "rs_depth");

    // Clicking the strip of the open page returns to the overview.
    panel->stripClick(2);
    EXPECT_EQ(panel->page, -1);

    // With a reordered chain a strip opens the module at its position; the page survives a move.
    processor.setOrder({ 3, 0, 1, 2, 4, 5, 6, 7, 8 });
    // Strip 0 now holds module 3, so it opens that module's page.
    panel->stripClick(0);
    EXPECT_EQ(panel->page, cv::kBusComp);
    // Moving module 3 down 80 units to position 2 keeps its page open, and the selection follows
    // it after the tick.
    panel->stripDrop(0, 80.0f);
    panel->timerCallback();
    EXPECT_EQ(panel->page, cv::kBusComp);
    EXPECT_TRUE(panel->strips[2].selected);
}
