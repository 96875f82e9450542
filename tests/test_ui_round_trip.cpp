// A user's session driven through the panel's handlers as its keys, a knob, the save dialog
// and the presets page call them: LISTEN, a fit, snapshots A and B, a preset saved, loaded
// into a fresh instance, snapshot A recalled, the preset moved to the Trash. After every step
// the state a user would look at: the chain, the active snapshot, the slots, the preset name.

#include "tests/Music.h"
#include "tests/TempHome.h"
#include "tests/ui_support.h"
#include "ui/Panel.h"

namespace
{
using cv::ui::Panel;
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

const juce::ModifierKeys kPlain { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys kRight { juce::ModifierKeys::rightButtonModifier };

// One plug-in instance with its editor open. Menus are recorded, and answered by the test.
struct Instance
{
    Instance()
    {
        processor.prepareToPlay(kRate, kBlock);
        panel = std::make_unique<Panel>(processor);
        panel->openMenu = [this](const juce::PopupMenu& m, juce::Component&, juce::Rectangle<int>,
                                 std::function<void(int)> done) {
            ++menus;
            menu = m;
            answer = std::move(done);
        };
        panel->screen.openMenu = panel->openMenu;
    }

    float value(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }
    void set(const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter(id);
        p->beginChangeGesture();
        p->setValueNotifyingHost(p->convertTo0to1(plain));
        p->endChangeGesture();
    }
    juce::String presetName() const
    {
        Lock lock(processor.listenLock);
        return processor.presetName;
    }
    int usedSlots() const
    {
        Lock lock(processor.listenLock);
        return (int) std::count_if(processor.snaps.begin(), processor.snaps.end(),
                                   [](const CorvaneProcessor::SnapSlot& s) { return s.used; });
    }
    // Item texts of the last menu, section headers included.
    juce::StringArray menuTexts() const
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            texts.add(it.getItem().text);
        return texts;
    }

    // Plays seconds of the music through processBlock in host blocks, running the processor's
    // timer about every 64 ms and the panel's about every 32 ms, as the message thread would.
    void play(const cv::test::Music& music, double seconds)
    {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        const long end = std::min((long) music.left.size(), played + (long) (seconds * kRate));
        for (int blocks = 1; played + kBlock <= end; played += kBlock, ++blocks)
        {
            buffer.copyFrom(0, 0, music.left.data() + played, kBlock);
            buffer.copyFrom(1, 0, music.right.data() + played, kBlock);
            processor.processBlock(buffer, midi);
            if (blocks % 3 == 0)
                panel->timerCallback();
            if (blocks % 6 == 0)
                processor.timerCallback();
        }
    }

    // A LISTEN already capturing: seconds of music, LISTEN pressed again to end the recording,
    // then the message thread until the plan is applied and the state is back at Idle.
    bool finishListen(const cv::test::Music& music, double seconds)
    {
        play(music, seconds);
        panel->pressListen();
        if (! processor.captureFull.load())
            return false;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            processor.timerCallback();
            panel->timerCallback();
            if (processor.listenState.load() == CorvaneProcessor::Idle && ! processor.workerBusy.load()
                && ! processor.planReady.load())
                return true;
            juce::Thread::sleep(5);
        }
        return false;
    }

    // The presets page as the user sees it: shown, scanned by the panel's tick, painted.
    void showPresetsPage()
    {
        if (panel->page != cv::ui::Page::Presets)
            panel->pressPresets();
        panel->screen.presetsScannedAt = 0;
        panel->timerCallback();
        for (int i = 0; i < 2500 && panel->screen.presetScan.busy(); ++i) // the scan runs beside the ticks
        {
            juce::Thread::sleep(2);
            panel->timerCallback();
        }
        snapshot(panel->screen);
    }
    const cv::ui::Screen::Hit* row(const juce::String& name) const
    {
        for (const auto& h : panel->screen.hits)
            if (h.kind == 6 && h.name == name)
                return &h;
        return nullptr;
    }
    // A mouse-down on the screen at the centre of the item.
    void press(const cv::ui::Screen::Hit& item, juce::ModifierKeys mods)
    {
        const auto at = item.area.getCentre();
        panel->screen.mouseDown(mouse(panel->screen, at, at, mods));
    }

    CorvaneProcessor processor;
    std::unique_ptr<Panel> panel;
    juce::PopupMenu menu;
    std::function<void(int)> answer;
    int menus = 0;
    long played = 0; // samples of the music played so far
};

// The whole chain: every parameter's plain value and the requested order.
struct Chain
{
    std::vector<float> values;
    std::uint64_t order = 0;
};

Chain chainOf(const CorvaneProcessor& p)
{
    Chain c;
    for (const auto& row : cv::kSpecs)
        c.values.push_back(p.apvts.getRawParameterValue(row.id)->load());
    c.order = p.requestedOrder.load();
    return c;
}

// Parameters that differ by more than a rounding of their range.
juce::StringArray differences(const Chain& a, const Chain& b)
{
    juce::StringArray ids;
    for (size_t i = 0; i < cv::kSpecs.size(); ++i)
        if (std::abs(a.values[i] - b.values[i]) > 1.0e-5f * (cv::kSpecs[i].max - cv::kSpecs[i].min))
            ids.add(cv::kSpecs[i].id);
    return ids;
}

void expectSameChain(const Chain& actual, const Chain& expected)
{
    EXPECT_EQ(differences(actual, expected).joinIntoString(" "), "");
    EXPECT_EQ(actual.order, expected.order);
}

cv::ui::ParamWidget* widget(Panel& panel, const char* key)
{
    for (auto& w : panel.widgets)
        if (w->key == key)
            return w.get();
    return nullptr;
}
} // namespace

TEST(RoundTrip, ListenSnapshotsPresetAndTrash)
{
    cv::testing::TempHome home; // before any processor: presets and the Trash live in it
    const auto music = cv::test::music(14.0, kRate, 3);
    const Chain fresh = chainOf(CorvaneProcessor());

    Instance one;
    auto& p = one.processor;
    auto& panel = *one.panel;

    // LISTEN in a fresh instance records at once, then builds a chain for what it heard.
    panel.pressListen();
    EXPECT_EQ(one.menus, 0);
    ASSERT_EQ(p.listenState.load(), CorvaneProcessor::Capturing);
    ASSERT_TRUE(one.finishListen(music, 6.5));
    ASSERT_TRUE(p.hasAnalysis.load());
    {
        Lock lock(p.listenLock);
        EXPECT_NE(p.headline, "Corvane");
        EXPECT_FALSE(p.notes.empty());
    }
    EXPECT_GT(differences(chainOf(p), fresh).size(), 5);
    EXPECT_EQ(p.basisName(), "the current settings");
    EXPECT_EQ(p.activeSnap.load(), -1);

    // The user moves the compressor first and sets the saturation, then fits the chain to
    // a second LISTEN: order and character stay, the rest is solved again.
    const std::array<int, cv::kNumModules> moved { 3, 0, 1, 2, 4, 5, 6, 7, 8 };
    p.setOrder(moved);
    one.set("sa_on", 1.0f);
    one.set("sa_drive", 9.5f);
    panel.pressListen();
    ASSERT_EQ(one.menus, 1);
    EXPECT_EQ(one.menuTexts().joinIntoString("|"),
              "LISTEN|Fit the current settings to what it hears|Build fresh for House / Warm");
    EXPECT_EQ(p.listenState.load(), CorvaneProcessor::Idle); // nothing starts before the answer
    one.answer(1);
    EXPECT_TRUE(p.fitArmed.load());
    ASSERT_EQ(p.listenState.load(), CorvaneProcessor::Capturing);
    const int notesBeforeFit = p.notesVersion.load();
    ASSERT_TRUE(one.finishListen(music, 6.5));
    EXPECT_GT(p.notesVersion.load(), notesBeforeFit);
    EXPECT_FALSE(p.fitArmed.load());
    EXPECT_EQ(p.requestedOrder.load(), CorvaneProcessor::packOrder(moved));
    EXPECT_EQ(one.value("sa_on"), 1.0f);
    EXPECT_NEAR(one.value("sa_drive"), 9.5f, 1.0e-3f);

    // Snapshot A: an empty key stores.
    panel.pressSnap(0, kPlain);
    const Chain chainA = chainOf(p);
    EXPECT_EQ(p.activeSnap.load(), 0);
    EXPECT_EQ(one.usedSlots(), 1);
    EXPECT_EQ(panel.help.title + "/" + panel.help.value, "SNAPSHOT A/stored");

    // A knob: one wheel notch up on OUTPUT.
    auto* output = widget(panel, "out");
    ASSERT_NE(output, nullptr);
    const float outA = one.value("out");
    output->mouseWheelMove(mouse(*output, {}, {}), juce::MouseWheelDetails { 0.0f, 0.1f, false, false, false });
    EXPECT_GT(one.value("out"), outA + 0.5f);

    // Snapshot B, then A and B both stored.
    panel.pressSnap(1, kPlain);
    const Chain chainB = chainOf(p);
    EXPECT_EQ(differences(chainB, chainA).joinIntoString(" "), "out");
    EXPECT_EQ(p.activeSnap.load(), 1);
    EXPECT_EQ(one.usedSlots(), 2);

    // Save as: the dialog offers genre and style, the user types a name and presses Save.
    EXPECT_EQ(panel.defaultPresetName(), "House Warm");
    panel.savePreset("Round Trip");
    const auto folder = CorvaneProcessor::presetFolder();
    const auto file = folder.getChildFile("Round Trip.corvane");
    ASSERT_TRUE(file.existsAsFile());
    const auto saved = file.loadFileAsString();
    EXPECT_EQ(panel.help.value, "saved");
    EXPECT_EQ(panel.help.text, "\"Round Trip\" is in " + folder.getFullPathName() + ".");
    EXPECT_EQ(one.presetName(), "Round Trip");
    EXPECT_EQ(panel.defaultPresetName(), "Round Trip");
    EXPECT_EQ(p.activeSnap.load(), 1);
    expectSameChain(chainOf(p), chainB);
    one.showPresetsPage();
    EXPECT_EQ(panel.screen.presetNames.joinIntoString("|"), "Round Trip");
    EXPECT_NE(one.row("Round Trip"), nullptr);

    // A fresh instance loads it from its presets page: B's chain as the named basis, no
    // snapshot, nothing stored in its slots.
    Instance two;
    auto& q = two.processor;
    two.showPresetsPage();
    const auto* row = two.row("Round Trip");
    ASSERT_NE(row, nullptr);
    two.press(*row, kPlain);
    expectSameChain(chainOf(q), chainB);
    {
        Lock a(p.listenLock), b(q.listenLock);
        EXPECT_EQ(q.settings.genre, p.settings.genre);
        EXPECT_EQ(q.settings.style, p.settings.style);
        EXPECT_EQ(q.settings.intensity, p.settings.intensity);
        EXPECT_EQ(q.headline, p.headline);
        ASSERT_EQ(q.notes.size(), p.notes.size());
        for (size_t i = 0; i < p.notes.size(); ++i)
            EXPECT_EQ(q.notes[i].text, p.notes[i].text);
    }
    EXPECT_EQ(two.presetName(), "Round Trip");
    EXPECT_EQ(two.panel->defaultPresetName(), "Round Trip");
    EXPECT_EQ(q.basisName(), "preset 'Round Trip'");
    EXPECT_EQ(q.activeSnap.load(), -1);
    EXPECT_EQ(two.usedSlots(), 0);
    EXPECT_FALSE(q.hasAnalysis.load());

    // Its LISTEN now offers to fit the preset; dismissing the menu starts nothing.
    two.panel->pressListen();
    ASSERT_EQ(two.menus, 1);
    EXPECT_EQ(two.menuTexts()[1], "Fit preset 'Round Trip' to what it hears");
    two.answer(0);
    EXPECT_EQ(q.listenState.load(), CorvaneProcessor::Idle);

    // Back in the first instance, snapshot A: its chain, no preset name any more, B kept.
    panel.pressSnap(0, kPlain);
    expectSameChain(chainOf(p), chainA);
    EXPECT_EQ(p.activeSnap.load(), 0);
    EXPECT_EQ(p.basisName(), "snapshot A");
    EXPECT_EQ(one.presetName(), "");
    EXPECT_EQ(panel.defaultPresetName(), "House Warm");
    EXPECT_EQ(one.usedSlots(), 2);
    // Its presets page after a real session: from snapshot A, two slots, FIT lit, the preset listed.
    one.showPresetsPage();
    EXPECT_NE(one.row("Round Trip"), nullptr);
    EXPECT_TRUE(writeBesideBinary(snapshot(panel.screen, 2.0f), "corvane_screen_presets_session.png"));

    // The second instance moves the preset to the Trash from its row's menu.
    two.showPresetsPage();
    row = two.row("Round Trip");
    ASSERT_NE(row, nullptr);
    two.press(*row, kRight);
    ASSERT_EQ(two.menus, 2);
    EXPECT_EQ(two.menuTexts().joinIntoString("|"), "Move \"Round Trip\" to the Trash");
    const int notesBeforeTrash = q.notesVersion.load();
    two.answer(1);
    EXPECT_FALSE(file.exists());
    const auto trash = home.trash();
    EXPECT_EQ(trash.getChildFile("files/Round Trip.corvane").loadFileAsString(), saved);
    juce::StringArray info;
    info.addLines(trash.getChildFile("info/Round Trip.corvane.trashinfo").loadFileAsString());
    ASSERT_GE(info.size(), 3);
    EXPECT_EQ(info[0], "[Trash Info]");
    EXPECT_EQ(info[1], "Path=" + cv::files::encodeTrashPath(file.getFullPathName()));
    EXPECT_TRUE(info[1].endsWith("/Round%20Trip.corvane"));
    EXPECT_TRUE(info[2].startsWith("DeletionDate="));
    EXPECT_EQ(two.presetName(), "");
    EXPECT_EQ(two.panel->defaultPresetName(), "House Warm");
    EXPECT_EQ(q.notesVersion.load(), notesBeforeTrash + 1);
    expectSameChain(chainOf(q), chainB); // the chain itself stays as loaded

    // Both pages list nothing any more.
    two.showPresetsPage();
    one.showPresetsPage();
    EXPECT_TRUE(two.panel->screen.presetNames.isEmpty());
    EXPECT_TRUE(panel.screen.presetNames.isEmpty());
}
