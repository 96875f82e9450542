// What the panel's choice windows, keys, snapshot keys and the save dialog's result handler do,
// driven through the handlers on a fresh processor (no window, no message loop).

#include "listen/Profiles.h"
#include "tests/TempHome.h"
#include "tests/ui_support.h"
#include "ui/Panel.h"
#include "ui/ScreenPageText.h"

#include <map>

#include <csignal>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
using cv::ui::Panel;

class PanelActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        panel = std::make_unique<Panel>(processor);
        // Menus are answered by the test: the opener records them instead of showing them.
        panel->openMenu = [this](const juce::PopupMenu& menu, juce::Component&, juce::Rectangle<int>,
                                 std::function<void(int)> done) {
            ++menusOpened;
            lastMenu = menu;
            answer = std::move(done);
        };
    }
    void TearDown() override { panel.reset(); }

    float value(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }
    void set(const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(plain));
    }
    // Enabled state of the menu item with that id (false when it is missing).
    bool itemEnabled(int id)
    {
        for (juce::PopupMenu::MenuItemIterator it(lastMenu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        return false;
    }

    cv::testing::TempHome home; // before the processor: the preset folder is read from it
    CorvaneProcessor processor;
    std::unique_ptr<Panel> panel;
    int menusOpened = 0;
    juce::PopupMenu lastMenu;
    std::function<void(int)> answer;
};

const char* const kNameNeedsACharacter = "The name needs a character a file name can hold (not / \\ : * ? \" < > |).";

const juce::ModifierKeys kPlain { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys kShift { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };
const juce::ModifierKeys kRight { juce::ModifierKeys::rightButtonModifier };
const juce::ModifierKeys kCtrl { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

TEST_F(PanelActions, ModeWritesOnlyAChangeButAlwaysDisarmsTheFit)
{
    EditCounter edits(processor.apvts.getParameter("mode"));
    processor.fitArmed.store(true);
    panel->setMode(panel->modeChoice());
    EXPECT_EQ(edits.changes, 0);
    EXPECT_EQ(edits.begins, 0);
    EXPECT_FALSE(processor.fitArmed.load());

    panel->setMode(1);
    EXPECT_EQ(panel->modeChoice(), 1);
    EXPECT_EQ(edits.begins, 1);
    EXPECT_EQ(edits.ends, 1);
    EXPECT_TRUE(edits.balanced());
}

TEST_F(PanelActions, TargetIsRefusedUntilAReferenceExists)
{
    panel->setTarget(1);
    EXPECT_EQ(panel->targetChoice(), 0);
    EXPECT_EQ(panel->help.title, "TARGET");
    EXPECT_EQ(panel->help.value, "no reference yet");

    {
        std::lock_guard<std::recursive_mutex> lock(processor.listenLock);
        processor.hasReference = true;
    }
    processor.fitArmed.store(true);
    panel->setTarget(1);
    EXPECT_EQ(panel->targetChoice(), 1);
    EXPECT_FALSE(processor.fitArmed.load());
    processor.fitArmed.store(true);
    const int version = processor.notesVersion.load();
    panel->setTarget(0); // back to the genre: solved again (here the starting chain, at once)
    EXPECT_EQ(panel->targetChoice(), 0);
    EXPECT_FALSE(processor.fitArmed.load());
    EXPECT_EQ(processor.notesVersion.load(), version + 1);
}

// Soloing a band is monitoring: it never touches the chain, the notes or an armed fit.
TEST_F(PanelActions, BandSoloIsMonitoringOnly)
{
    processor.fitArmed.store(true);
    const int version = processor.notesVersion.load();
    const auto before = processor.makeSnapTree();
    for (const auto [choice, band] : { std::pair { 3, 3 }, std::pair { 9, 5 }, std::pair { -1, 0 } })
    {
        panel->setSolo(choice);
        EXPECT_EQ(panel->soloChoice(), band) << choice;
    }
    EXPECT_TRUE(processor.fitArmed.load());
    EXPECT_EQ(processor.notesVersion.load(), version);
    EXPECT_TRUE(processor.makeSnapTree().isEquivalentTo(before));
}

TEST_F(PanelActions, ListenPressedAgainCancelsBeforeSixSecondsAndEndsAfter)
{
    struct Case
    {
        double seconds;
        int state;
        bool full;
    };
    for (const auto c : { Case { 5.9, CorvaneProcessor::Idle, false }, Case { 6.0, CorvaneProcessor::Capturing, true } })
    {
        SCOPED_TRACE(c.seconds);
        processor.listenState.store(CorvaneProcessor::Idle);
        panel->pressListen(); // fresh instance: captures at once, no menu
        EXPECT_EQ(menusOpened, 0);
        ASSERT_EQ(processor.listenState.load(), CorvaneProcessor::Capturing);
        EXPECT_FALSE(processor.captureIsReference.load());

        processor.captured.store((int) std::lround(c.seconds * processor.sampleRate.load()));
        panel->pressListen();
        EXPECT_EQ(processor.listenState.load(), c.state);
        EXPECT_EQ(processor.captureFull.load(), c.full);
    }
}

TEST_F(PanelActions, ListenAndLearnRefLeaveEachOthersCaptureAlone)
{
    struct Case
    {
        void (Panel::*start)();
        void (Panel::*other)();
        bool reference;
    };
    for (const auto c : { Case { &Panel::pressRef, &Panel::pressListen, true },
                          Case { &Panel::pressListen, &Panel::pressRef, false } })
    {
        SCOPED_TRACE(c.reference ? "LISTEN during LEARN REF" : "LEARN REF during LISTEN");
        processor.listenState.store(CorvaneProcessor::Idle);
        (panel.get()->*c.start)();
        ASSERT_EQ(processor.listenState.load(), CorvaneProcessor::Capturing);
        EXPECT_EQ(processor.captureIsReference.load(), c.reference);
        for (const double seconds : { 1.0, 7.0 }) // neither cancels nor ends it
        {
            processor.captured.store((int) (seconds * processor.sampleRate.load()));
            (panel.get()->*c.other)();
            EXPECT_EQ(processor.listenState.load(), CorvaneProcessor::Capturing);
            EXPECT_FALSE(processor.captureFull.load());
            EXPECT_EQ(processor.captureIsReference.load(), c.reference);
        }
        EXPECT_EQ(menusOpened, 0);
    }
}

// The overview's "IN THE CHAIN" lines after a genre change in a fresh instance: the modules the
// starting chain switched on without a note of their own (Techno / Warm: saturation, and the
// clipper in Self-master) say where they came from; only a module the user switched on reads
// "Set by hand.", and the words survive the host saving and restoring the project.
TEST_F(PanelActions, StartingChainModulesAreNeverDescribedAsSetByHand)
{
    set("mode", 1.0f);
    panel->setGenre(2);
    ASSERT_GT(value("sa_on"), 0.5f);
    ASSERT_GT(value("cl_on"), 0.5f);
    set("tr_on", 1.0f); // the user's own switch

    auto chainLines = [](Panel& pn) {
        pn.setPage(-1);
        pn.timerCallback();
        snapshot(pn.screen);
        std::map<int, juce::String> lines;
        for (int m : pn.screen.noteMods)
            lines[m] = cv::ui::chainLineText(pn.screen.notes, m);
        return lines;
    };
    const std::map<int, juce::String> expected = {
        { cv::kEq, "High-pass at " + cv::formatHz(processor.apvts.getRawParameterValue("eq_hp_f")->load())
                       + " for subsonic clean-up." },
        { cv::kBusComp, "Bus compression with the genre's attack and release; threshold set from the level playing "
                        "now (nothing playing, assumed -16 LUFS)." },
        { cv::kTransient, "Set by hand." },
        { cv::kSaturation, "From the genre's starting chain." },
        { cv::kStereo, "Mono below " + cv::formatHz(processor.apvts.getRawParameterValue("st_mono")->load()) + "." },
        { cv::kClipper, "From the genre's starting chain." },
    };
    EXPECT_EQ(chainLines(*panel), expected);

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    CorvaneProcessor reopened;
    reopened.setStateInformation(saved.getData(), (int) saved.getSize());
    Panel again(reopened);
    EXPECT_EQ(chainLines(again), expected);
}

// After a plan, a module whose own settings the user changes reads, on its page and in the chain,
// as what LISTEN chose and says it was changed by hand since; the others keep their notes as they
// are, and the plan's own changes mark nothing. The mark survives the host saving and restoring
// the project; the next plan's notes replace it.
TEST_F(PanelActions, AModuleChangedByHandAfterAPlanSaysSo)
{
    set("mode", 1.0f);
    panel->setGenre(cv::kTechno);
    const auto marked = [](const std::vector<cv::Note>& notes) {
        return std::count_if(notes.begin(), notes.end(), [](const cv::Note& n) { return n.changedByHand; });
    };
    struct Edit
    {
        const char* what;
        const char* id;
        float value;
        int module;
    };
    for (const auto& e : { Edit { "saturation to Transformer", "sa_type", 2.0f, cv::kSaturation },
                           Edit { "bus-comp release to auto", "bc_relmode", 1.0f, cv::kBusComp },
                           Edit { "EQ high-pass moved", "eq_hp_f", 40.0f, cv::kEq },
                           Edit { "stereo switched off", "st_on", 0.0f, cv::kStereo } })
    {
        SCOPED_TRACE(e.what);
        processor.requestSolve(); // the starting chain again, over the edit before
        panel->timerCallback();
        const auto plan = panel->screen.notes;
        ASSERT_EQ(marked(plan), 0);
        ASSERT_NE(value(e.id), e.value);

        set(e.id, e.value);
        panel->timerCallback();
        const auto& now = panel->screen.notes;
        for (int m = 0; m < cv::kNumModules; ++m)
        {
            auto expected = cv::ui::moduleNoteTexts(plan, m);
            if (m == e.module)
            {
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(cv::ui::chainLineText(now, m), "LISTEN's choice: " + expected.front() + " Changed by hand since.");
                expected.front() = "LISTEN's choice: " + expected.front();
                expected.back() += " Changed by hand since.";
            }
            EXPECT_EQ(cv::ui::moduleNoteTexts(now, m), expected) << cv::kModName[m];
        }
    }

    const auto notesOf = [](CorvaneProcessor& p) {
        std::lock_guard<std::recursive_mutex> lock(p.listenLock);
        return p.notes;
    };
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    CorvaneProcessor reopened;
    reopened.setStateInformation(saved.getData(), (int) saved.getSize());
    Panel again(reopened);
    EXPECT_EQ(cv::ui::moduleNoteTexts(again.screen.notes, cv::kStereo),
              cv::ui::moduleNoteTexts(panel->screen.notes, cv::kStereo));
    EXPECT_EQ(marked(notesOf(reopened)), marked(notesOf(processor)));
    EXPECT_GT(marked(notesOf(reopened)), 0);

    reopened.requestSolve();
    EXPECT_EQ(marked(notesOf(reopened)), 0);
}

// Before any LISTEN, a change of what LISTEN builds for replaces the whole chain at once with
// the starting chain of the new settings; input gain and mode stay, the order goes back to
// the default, an armed fit is dropped.
TEST_F(PanelActions, ChoicesInAFreshInstanceApplyTheStartingChainAtOnce)
{
    struct Case
    {
        const char* what;
        void (Panel::*setter)(int);
        int choice;
    };
    for (const auto c : { Case { "genre", &Panel::setGenre, 2 }, Case { "style", &Panel::setStyle, 3 },
                          Case { "intensity", &Panel::setIntensity, 2 } })
    {
        SCOPED_TRACE(c.what);
        set("in", 3.0f);
        set("mode", 1.0f);
        set("out", 9.0f);
        processor.setOrder({ 3, 0, 1, 2, 4, 5, 6, 7, 8 });
        processor.fitArmed.store(true);
        const int version = processor.notesVersion.load();

        (panel.get()->*c.setter)(c.choice);

        cv::SolveSettings now;
        {
            std::lock_guard<std::recursive_mutex> lock(processor.listenLock);
            now = processor.settings;
        }
        now.levelNow = processor.inLoudness.shortTerm.load();
        auto expected = cv::genericPlan(now);
        expected.params.in = 3.0f;
        expected.params.mode = 1;
        cv::AllP applied;
        processor.readParams(applied);
        std::vector<std::pair<const char*, float>> want, got;
        cv::visitParams(expected.params, [&](const char* id, const auto& v) { want.push_back({ id, (float) v }); });
        cv::visitParams(applied, [&](const char* id, const auto& v) { got.push_back({ id, (float) v }); });
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i].second, want[i].second, 1.0e-4f * std::max(1.0f, std::abs(want[i].second)))
                << want[i].first;
        EXPECT_EQ(processor.requestedOrder.load(), CorvaneProcessor::packOrder(cv::kDefaultOrder));
        EXPECT_FALSE(processor.fitArmed.load());
        EXPECT_EQ(processor.notesVersion.load(), version + 1);
        EXPECT_EQ(processor.headline, expected.headline);
    }
    EXPECT_EQ(processor.settings.genre, 2);
    EXPECT_EQ(processor.settings.style, 3);
    EXPECT_EQ(processor.settings.intensity, 2);
    // The genre really decides the chain: Techno's starting chain is not House's.
    cv::SolveSettings house, techno;
    techno.genre = 2;
    EXPECT_NE(cv::hashParams(cv::genericPlan(house).params), cv::hashParams(cv::genericPlan(techno).params));
}

TEST_F(PanelActions, ListenAfterAnAnalysisAsksFirstAndALateAnswerStartsNothing)
{
    processor.hasAnalysis.store(true);
    panel->pressListen();
    ASSERT_EQ(menusOpened, 1);
    EXPECT_EQ(processor.listenState.load(), CorvaneProcessor::Idle);

    answer(0); // dismissed
    EXPECT_EQ(processor.listenState.load(), CorvaneProcessor::Idle);

    panel->pressListen();
    processor.listenState.store(CorvaneProcessor::Analysing); // the state moved on meanwhile
    processor.fitArmed.store(true);
    answer(2);
    EXPECT_EQ(processor.listenState.load(), CorvaneProcessor::Analysing);
    EXPECT_TRUE(processor.fitArmed.load());

    processor.listenState.store(CorvaneProcessor::Idle);
    panel->pressListen();
    answer(2);
    EXPECT_EQ(processor.listenState.load(), CorvaneProcessor::Capturing);
    EXPECT_FALSE(processor.fitArmed.load());
}

// The LISTEN menu names the basis a fit keeps; a basis named after a long preset name is cut with
// an ellipsis as the Trash menu cuts the name, so the menu stays a small part of the panel, at a
// word's end where there is one, and the quote around the name still closes after the ellipsis.
TEST_F(PanelActions, ListenMenuCutsALongBasisName)
{
    const auto font = juce::LookAndFeel::getDefaultLookAndFeel().getPopupMenuFont();
    const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
    struct Case
    {
        juce::String preset;
        bool cut;
    };
    for (const auto& c : { Case { "Club Night", false }, Case { juce::String::repeatedString("Long name ", 12).trim(), true },
                           Case { juce::String::repeatedString("x", 200), true } })
    {
        SCOPED_TRACE(c.preset);
        panel->savePreset(c.preset);
        ASSERT_TRUE(processor.loadPreset(c.preset));
        const auto basis = processor.basisName();
        ASSERT_EQ(basis, "preset '" + c.preset + "'");
        const int before = menusOpened;
        panel->pressListen();
        ASSERT_EQ(menusOpened, before + 1);
        answer(0);

        juce::PopupMenu::MenuItemIterator it(lastMenu);
        juce::String fit;
        while (fit.isEmpty() && it.next())
            if (it.getItem().itemID == 1)
                fit = it.getItem().text;
        ASSERT_TRUE(fit.startsWith("Fit ") && fit.endsWith(" to what it hears")) << fit;
        const auto shown = fit.fromFirstOccurrenceOf("Fit ", false, false).upToLastOccurrenceOf(" to what it hears", false, false);
        EXPECT_EQ(shown, cv::ui::menuName(basis)); // the Trash menu's rule
        if (c.cut)
        {
            EXPECT_TRUE(fit.endsWith(ellipsis + "' to what it hears")) << fit;
            const auto kept = shown.dropLastCharacters(2);
            EXPECT_TRUE(basis.startsWith(kept)) << shown;
            if (c.preset.containsChar(' '))
                EXPECT_EQ(basis[kept.length()], ' ') << shown; // whole words
            EXPECT_LE(font.getStringWidthFloat(shown), 216.0f) << shown;
        }
        else
            EXPECT_EQ(shown, basis);
    }
}

TEST_F(PanelActions, MonoAndSideExcludeEachOther)
{
    panel->pressMono();
    EXPECT_TRUE(processor.monoOn.load());
    panel->pressSide();
    EXPECT_TRUE(processor.sideOn.load());
    EXPECT_FALSE(processor.monoOn.load());
    panel->pressSide();
    EXPECT_FALSE(processor.sideOn.load());
    EXPECT_FALSE(processor.monoOn.load());
}

TEST_F(PanelActions, ModuleKeysFollowTheChainPosition)
{
    processor.setOrder({ 3, 0, 1, 2, 4, 5, 6, 7, 8 }); // the compressor first
    const float eqBefore = value("eq_on"), bcBefore = value("bc_on");
    EditCounter edits(processor.apvts.getParameter("bc_on"));
    panel->pressModule(0);
    EXPECT_EQ(value("eq_on"), eqBefore);
    EXPECT_NE(value("bc_on"), bcBefore);
    EXPECT_TRUE(edits.balanced());
    EXPECT_EQ(edits.begins, 1);
}

TEST_F(PanelActions, BandKeysSelectTheBandOrToggleDelta)
{
    panel->setPage(cv::ui::Page::Resonance);
    const int band = panel->bandSel[cv::ui::Page::Resonance];
    panel->pressBand(0);
    EXPECT_TRUE(processor.resonanceDelta.load());
    EXPECT_EQ(panel->bandSel[cv::ui::Page::Resonance], band);

    panel->setPage(cv::ui::Page::Eq);
    panel->pressBand(3);
    EXPECT_EQ(panel->bandSel[cv::ui::Page::Eq], 3);
    EXPECT_EQ(panel->screen.band, 3);

    panel->setPage(cv::ui::Page::Overview);
    panel->screenSelectBand(5); // ignored off the module pages
    EXPECT_EQ(panel->bandSel[cv::ui::Page::Eq], 3);
}

TEST_F(PanelActions, TrimSetsTheOutputFromTheHeldPeak)
{
    struct Case
    {
        float mode, out, peakDb, expected;
    };
    for (const auto c : { Case { 0.0f, 0.0f, -2.5f, -3.5f }, Case { 1.0f, 0.0f, -2.5f, -0.5f },
                          Case { 0.0f, 22.0f, -30.0f, 24.0f } })
    {
        SCOPED_TRACE(c.expected);
        set("mode", c.mode);
        set("out", c.out);
        processor.outPeak.hold.store(juce::Decibels::decibelsToGain(c.peakDb));
        panel->pressTrim(kPlain);
        EXPECT_NEAR(value("out"), c.expected, 0.05f);
        EXPECT_EQ(processor.outPeak.hold.load(), 0.0f);
    }
    processor.outPeak.hold.store(0.5f);
    panel->pressTrim(kShift); // meters only
    EXPECT_NEAR(value("out"), 24.0f, 0.05f);
    EXPECT_EQ(processor.outPeak.hold.load(), 0.0f);
}

TEST_F(PanelActions, SnapshotKeysStoreRecallAndOverwrite)
{
    set("out", 3.0f);
    panel->pressSnap(1, kPlain); // empty slot: stores
    EXPECT_TRUE(processor.snaps[1].used);
    EXPECT_EQ(panel->help.title, "SNAPSHOT B");
    EXPECT_EQ(panel->help.value, "stored");

    set("out", -5.0f);
    panel->pressSnap(1, kPlain); // stored slot: recalls
    EXPECT_NEAR(value("out"), 3.0f, 0.05f);

    set("out", -5.0f);
    panel->pressSnap(1, kShift); // overwrites
    set("out", 0.0f);
    panel->pressSnap(1, kPlain);
    EXPECT_NEAR(value("out"), -5.0f, 0.05f);

    panel->pressStore(); // armed: the next click stores, then disarms
    set("out", 1.0f);
    panel->pressSnap(1, kPlain);
    EXPECT_FALSE(panel->storeArmed);
    set("out", 0.0f);
    panel->pressSnap(1, kPlain);
    EXPECT_NEAR(value("out"), 1.0f, 0.05f);
}

TEST_F(PanelActions, SnapshotMenuOnRightClickOrControlClick)
{
    panel->showHelp("x", "y", "z");
    for (const auto mods : { kRight, kCtrl })
    {
        const int before = menusOpened;
        panel->pressSnap(2, mods);
        ASSERT_EQ(menusOpened, before + 1);
        EXPECT_FALSE(processor.snaps[2].used); // opening the menu stores nothing
        EXPECT_TRUE(itemEnabled(1));
        EXPECT_FALSE(itemEnabled(2)); // "Clear" greyed out on an empty slot
    }
    answer(1);
    EXPECT_TRUE(processor.snaps[2].used);
    EXPECT_EQ(panel->help.title, "x"); // the menu path leaves the help alone

    panel->pressSnap(2, kRight);
    EXPECT_TRUE(itemEnabled(2));
    auto late = answer;
    panel.reset(); // the editor closed before the answer
    late(2);
    EXPECT_TRUE(processor.snaps[2].used);
}

// The save dialog's result handler (the dialog itself needs a display).
TEST_F(PanelActions, SaveNamesTheFileFromTheTypedName)
{
    struct Case
    {
        const char* typed;
        const char* file;      // nullptr: nothing may be written
        const char* attribute; // or, when nothing is written, why not
    };
    const juce::String longName = juce::String::repeatedString("x", 300);
    const auto folder = home.presets().getFullPathName();
    const auto tooLong = "Could not write to " + folder + ". The name is too long.";
    for (const auto c : { Case { "  Big Room  ", "Big Room.corvane", "Big Room" },
                          Case { "A/B: mix?", "AB mix.corvane", "A/B: mix?" },
                          Case { "Tab\tbed\n", "Tabbed.corvane", "Tabbed" },
                          Case { "~", "~.corvane", "~" },
                          Case { "///", nullptr, kNameNeedsACharacter },
                          Case { " /:*?| ", nullptr, kNameNeedsACharacter },
                          Case { longName.toRawUTF8(), nullptr, tooLong.toRawUTF8() } })
    {
        SCOPED_TRACE(c.typed);
        home.presets().deleteRecursively();
        processor.presetName = {};
        const int notes = processor.notesVersion.load();
        panel->savePreset(c.typed);

        const auto files = home.presets().findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        if (c.file == nullptr)
        {
            EXPECT_EQ(panel->help.value, "not saved");
            EXPECT_EQ(panel->help.text, juce::String(c.attribute));
            EXPECT_EQ(panel->screen.presetMessage, juce::String(c.attribute));
            EXPECT_TRUE(files.isEmpty()) << files[0].getFullPathName();
            EXPECT_EQ(processor.presetName, "");
            EXPECT_EQ(processor.notesVersion.load(), notes);
            continue;
        }
        EXPECT_EQ(panel->help.value, "saved");
        EXPECT_EQ(panel->help.text, "\"" + juce::String(c.attribute) + "\" is in " + folder + ".");
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files[0].getFileName(), c.file);
        const auto xml = juce::parseXML(files[0]);
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getStringAttribute("name"), c.attribute);
        EXPECT_NE(xml->getChildByName("SNAP"), nullptr);
        EXPECT_EQ(processor.presetName, juce::String(c.file).upToLastOccurrenceOf(".", false, false));
        EXPECT_EQ(processor.notesVersion.load(), notes + 1);
    }
}

// Invisible characters and ones that reorder text never reach the name or the file name: C0 and
// C1 controls, the line and paragraph separators, the bidirectional embeddings, overrides and
// isolates. Characters next to them stay.
TEST_F(PanelActions, ControlAndBidiCharactersAreStrippedFromTheName)
{
    struct Case
    {
        const char* typed; // UTF-8
        const char* name;
    };
    for (const auto c : { Case { "\xc2\x80" "Club\xc2\x85 Mix\xc2\x9f", "Club Mix" },
                          Case { "Line\xe2\x80\xa8One\xe2\x80\xa9", "LineOne" },
                          Case { "\xe2\x80\xaa" "a\xe2\x80\xab" "b\xe2\x80\xac" "c\xe2\x80\xad" "d\xe2\x80\xae" "e", "abcde" },
                          Case { "\xe2\x81\xa6" "f\xe2\x81\xa7" "g\xe2\x81\xa8" "h\xe2\x81\xa9", "fgh" },
                          Case { "Caf\xc3\xa9 \xe2\x80\x8f" "x\xe2\x81\xaa", "Caf\xc3\xa9 \xe2\x80\x8f" "x\xe2\x81\xaa" } })
    {
        const auto typed = juce::String::fromUTF8(c.typed), name = juce::String::fromUTF8(c.name);
        SCOPED_TRACE(name);
        home.presets().deleteRecursively();
        panel->savePreset(typed);
        const auto files = home.presets().findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(files[0].getFileName(), name + ".corvane");
        const auto xml = juce::parseXML(files[0]);
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getStringAttribute("name"), name);
        EXPECT_EQ(panel->help.text, "\"" + name + "\" is in " + home.presets().getFullPathName() + ".");
    }
    panel->showHelp("x", "y", "z");
    panel->savePreset(juce::String::fromUTF8("\xe2\x80\xae\xc2\x85\xe2\x81\xa6")); // nothing else: blank
    EXPECT_EQ(panel->help.title, "x");
}

TEST_F(PanelActions, SavingTwiceReplacesTheFileAndBlankNamesDoNothing)
{
    set("out", 2.0f);
    panel->savePreset("Twice");
    const auto file = home.presets().getChildFile("Twice.corvane");
    ASSERT_EQ(::chmod(file.getFullPathName().toRawUTF8(), 0640), 0); // the user's choice, kept
    set("out", -7.0f);
    panel->savePreset("Twice");
    const auto files = home.presets().findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    ASSERT_EQ(files.size(), 1);
    struct stat st {};
    ASSERT_EQ(::stat(file.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    CorvaneProcessor fresh;
    ASSERT_TRUE(fresh.loadPreset("Twice"));
    EXPECT_NEAR(fresh.apvts.getRawParameterValue("out")->load(), -7.0f, 0.05f);

    panel->showHelp("x", "y", "z");
    panel->savePreset("   ");
    EXPECT_EQ(panel->help.title, "x");
    EXPECT_EQ(panel->defaultPresetName(), "Twice");
}

// A folder the user may not write to, or one that cannot be made: "not saved" with the reason,
// nothing left behind, and a preset saved there before stays whole.
TEST_F(PanelActions, UnwritableFolderIsNotSavedAndKeepsTheOldFile)
{
    set("out", 2.0f);
    panel->savePreset("Keep");
    const auto folder = home.presets();
    const auto file = folder.getChildFile("Keep.corvane");
    const auto before = file.loadFileAsString();
    ASSERT_TRUE(before.contains("CORVANE_PRESET"));
    processor.presetName = "Other";
    const int notes = processor.notesVersion.load();
    const auto expectNotSaved = [&](const juce::String& reason) {
        EXPECT_EQ(panel->help.value, "not saved");
        EXPECT_EQ(panel->help.text, "Could not write to " + folder.getFullPathName() + ". " + reason);
        EXPECT_EQ(processor.presetName, "Other");
        EXPECT_EQ(processor.notesVersion.load(), notes);
    };

    set("out", -7.0f);
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
    for (const char* name : { "Keep", "New" })
    {
        SCOPED_TRACE(name);
        panel->showHelp("x", "y", "z");
        {
            cv::testing::AsNobody nobody; // as root the permission bits would not apply
            panel->savePreset(name);
        }
        expectNotSaved("Permission denied.");
    }
    ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ(file.loadFileAsString(), before);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, ".*"), 0); // no temporary file

    // The folder cannot be made: a file stands where one of its parents should be.
    ASSERT_TRUE(home.data.getChildFile("Pellworth").deleteRecursively());
    ASSERT_TRUE(home.data.getChildFile("Pellworth").replaceWithText("in the way"));
    panel->showHelp("x", "y", "z");
    panel->savePreset("Keep");
    expectNotSaved("Not a directory.");
}

// Each step of a save that can fail gives its own reason: the temporary file cannot be written
// (a size limit, a full drive), the drive is read-only. The reason stays under the presets page's
// SAVE AS and FOLDER for a few seconds, as it shows in the help window, and a later save that works takes
// it away. Full and read-only drives need a tmpfs of their own: without mounts they are skipped.
TEST_F(PanelActions, SaveFailuresSayWhyBesideTheButtons)
{
    const auto folder = home.presets();
    ASSERT_TRUE(folder.createDirectory());
    panel->setPage(cv::ui::Page::Presets);
    panel->screen.setBounds(0, 0, cv::ui::Screen::kWidth, cv::ui::Screen::kHeight);
    const auto withoutMessage = snapshot(panel->screen);
    const auto messagePixels = [&withoutMessage](const juce::Image& image) {
        return changedPixels(image, withoutMessage, { 674, 280, 216, 24 }); // under SAVE AS and FOLDER
    };
    const auto start = "Could not write to " + folder.getFullPathName() + ". ";

    // Files may grow to 100 bytes: the first write of the temporary file fails.
    const auto sizeLimited = [](const std::function<void()>& save) {
        rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 100;
        const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        save();
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldSignal);
        return true;
    };
    const auto onTmpfs = [&folder](const char* options, bool readOnly, const std::function<void()>& save) {
        cv::testing::ScopedTmpfs drive(folder, options);
        if (! drive.mounted())
            return false;
        if (! readOnly) // fill it to the last byte
        {
            juce::FileOutputStream filler(folder.getChildFile("filler"));
            const juce::MemoryBlock block(4096, true);
            while (filler.write(block.getData(), block.getSize()) && filler.getStatus().wasOk())
                filler.flush();
        }
        else if (! drive.makeReadOnly())
            return false;
        save();
        return true;
    };
    struct Case
    {
        const char* what;
        std::function<bool(const std::function<void()>&)> around; // false: cannot be set up here
        juce::String message;
    };
    const Case cases[] = {
        { "size limit", sizeLimited, start + "File too large." },
        { "full drive", [&](const auto& save) { return onTmpfs("size=256k", false, save); }, start + "No space left." },
        { "read-only drive", [&](const auto& save) { return onTmpfs("size=256k", true, save); },
          start + "The drive is read-only." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        panel->screen.clearPresetMessage();
        processor.presetName = "Other";
        const int notes = processor.notesVersion.load();
        const auto asked = juce::Time::getMillisecondCounter();
        const bool ran = c.around([&] {
            panel->savePreset("Club");
            EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*.corvane"), 0);
            EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, ".*"), 0); // no temporary
        });
        if (! ran)
        {
            std::cout << "[  SKIPPED ] " << c.what << ": cannot mount a tmpfs here\n";
            continue;
        }
        EXPECT_EQ(panel->help.value, "not saved");
        EXPECT_EQ(panel->help.text, c.message);
        EXPECT_EQ(panel->screen.presetMessage, c.message);
        EXPECT_GE(panel->screen.presetMessageUntil, asked + cv::ui::Screen::kMessageMs);
        EXPECT_GT(messagePixels(snapshot(panel->screen)), 100);
        EXPECT_EQ(processor.presetName, "Other");
        EXPECT_EQ(processor.notesVersion.load(), notes);
    }

    // A long folder path: the message wraps in the column, so the reason at its end still shows.
    panel->presetNotSaved("Could not write to /home/someone-with-a-long-name/studio/projects/2024/.local/share/Pellworth/Corvane/Presets. "
                          "No space left.");
    EXPECT_TRUE(writeBesideBinary(snapshot(panel->screen, 2.0f), "corvane_screen_presets_not_saved.png"));

    // A save that works takes the last failure off the page (the saved preset's row shows there now,
    // so nothing in the message's colour is left).
    panel->savePreset("Club");
    EXPECT_EQ(panel->help.value, "saved");
    EXPECT_EQ(panel->screen.presetMessage, "");
    const auto after = snapshot(panel->screen);
    int inMessageColour = 0;
    for (int y = 280; y < 340; ++y)
        for (int x = 674; x < 890; ++x)
        {
            const auto c = after.getPixelAt(x, y);
            inMessageColour += c.getRed() - c.getGreen() > 110 ? 1 : 0;
        }
    EXPECT_EQ(inMessageColour, 0);
}

TEST_F(PanelActions, DialogStartsWithThePresetNameElseGenreAndStyle)
{
    processor.settings.genre = 2;
    processor.settings.style = 2;
    EXPECT_EQ(panel->defaultPresetName(), "Techno Punchy");
    processor.presetName = "Club";
    EXPECT_EQ(panel->defaultPresetName(), "Club");
}

} // namespace
