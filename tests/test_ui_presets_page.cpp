// The presets page: its folder scan, clicks, menus, moving a preset to the Trash, FOLDER,
// and a picture of it next to the test binary (corvane_screen_presets.png).

#include "tests/TempHome.h"
#include "tests/ui_support.h"
#include "ui/Panel.h"
#include "ui/Screen.h"

namespace
{
using cv::ui::Screen;

// A screen on the presets page of a fresh processor, with a temporary data home, menus
// captured instead of shown.
class PresetsPage : public UiTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CorvaneProcessor::presetFolder().createDirectory().wasOk());
        screen.setBounds(0, 0, Screen::kWidth, Screen::kHeight);
        screen.page = cv::ui::Page::Presets;
        screen.openMenu = [this](const juce::PopupMenu& menu, juce::Component&, juce::Rectangle<int>,
                                 std::function<void(int)> done) {
            menus.push_back(menu);
            answers.push_back(std::move(done));
        };
    }

    void addPreset(const juce::String& name)
    {
        juce::XmlElement root("CORVANE_PRESET");
        root.setAttribute("version", 1);
        root.setAttribute("name", name);
        root.addChildElement(p.makeSnapTree().createXml().release());
        // Written as a save writes it: the framework's own writer adds to the name for its temporary file.
        const auto text = root.toString();
        ASSERT_TRUE(cv::files::replaceFile(CorvaneProcessor::presetFile(name), text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    // The page as the panel's timer and a paint leave it once a rescan has come in.
    void refresh()
    {
        screen.presetsScannedAt = 0;
        screen.scanPresets();
        waitForScan();
        snapshot(screen);
    }

    // The panel's ticks until the scan under way has been taken in.
    void waitForScan()
    {
        for (int i = 0; i < 2500 && screen.presetScan.busy(); ++i)
        {
            juce::Thread::sleep(2);
            screen.scanPresets();
        }
        ASSERT_FALSE(screen.presetScan.busy());
    }

    // Moves the preset to the Trash through its row's menu, the pointer on the row.
    void trashFromMenu(const juce::String& name)
    {
        refresh();
        const auto row = std::find_if(screen.hits.begin(), screen.hits.end(),
                                      [&](const Screen::Hit& h) { return h.kind == 6 && h.name == name; });
        ASSERT_NE(row, screen.hits.end()) << name;
        rightClick(row->area.getCentre());
        ASSERT_FALSE(answers.empty());
        answers.back()(1);
    }

    // The pointer moves to a point of the screen and presses the right button there.
    void rightClick(juce::Point<float> at)
    {
        screen.mouseMove(mouse(screen, at, at, {}));
        screen.mouseDown(mouse(screen, at, at, juce::ModifierKeys::rightButtonModifier));
    }

    const Screen::Hit* find(int kind, int index) const
    {
        for (const auto& h : screen.hits)
            if (h.kind == kind && h.index == index)
                return &h;
        return nullptr;
    }

    // Clicks the item (a copy, as the pointer handler takes one).
    void click(int kind, int index, bool menu = false)
    {
        const auto* hit = find(kind, index);
        ASSERT_NE(hit, nullptr) << kind << " " << index;
        const Screen::Hit item = *hit;
        screen.clickItem(item, menu);
    }

    // A left click where the pointer is, as the screen's pointer handler gets it.
    static void clickAt(Screen& on, juce::Point<float> at)
    {
        on.mouseMove(mouse(on, at, at, {}));
        on.mouseDown(mouse(on, at, at));
        on.mouseUp(mouse(on, at, at));
    }

    // The preset row drawn with that name in the last paint, or null.
    static const Screen::Hit* rowNamed(const Screen& on, const juce::String& name)
    {
        for (const auto& h : on.hits)
            if (h.kind == 6 && h.name == name)
                return &h;
        return nullptr;
    }

    // No two lines of text of the paint are drawn over each other, and none leaves the screen.
    static void expectTextsApart(const std::vector<DrawnRun>& runs)
    {
        const float slack = 0.5f; // anti-aliasing at an edge
        const juce::Rectangle<float> page { 0, 0, (float) Screen::kWidth, (float) Screen::kHeight };
        for (size_t i = 0; i < runs.size(); ++i)
        {
            const auto& run = runs[i];
            if (run.ink.isEmpty())
                continue;
            EXPECT_TRUE(page.contains(run.ink)) << "a text outside the screen at " << run.ink.toString();
            for (size_t j = i + 1; j < runs.size(); ++j)
                EXPECT_FALSE(run.ink.reduced(slack).intersects(runs[j].ink.reduced(slack)))
                    << "two texts drawn over each other at " << run.ink.toString() << " and " << runs[j].ink.toString();
        }
    }

    static bool itemEnabled(const juce::PopupMenu& menu, int id)
    {
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        return false;
    }

    cv::testing::TempHome home;
    CorvaneProcessor p;
    Screen screen { p };
    std::vector<juce::PopupMenu> menus;
    std::vector<std::function<void(int)>> answers;
};
} // namespace

TEST_F(PresetsPage, ListsPresetFilesInNaturalOrderAndScrolls)
{
    for (const auto* name : { "Mix 10", "Mix 2", "Mix 1", "Club", "bass", "Deep", "Dub", "Edit", "Fade", "Glue", "Hat",
                              "Idm" })
        addPreset(name);
    ASSERT_TRUE(CorvaneProcessor::presetFolder().getChildFile("Folder.corvane").createDirectory());
    ASSERT_TRUE(CorvaneProcessor::presetFolder().getChildFile(".corvane").replaceWithText("no name")); // names nothing
    refresh();
    ASSERT_EQ(screen.presetNames.size(), 12) << screen.presetNames.joinIntoString("|");
    EXPECT_EQ(screen.presetNames.indexOf("Mix 2") + 1, screen.presetNames.indexOf("Mix 10"));
    EXPECT_FALSE(screen.presetNames.contains("Folder"));

    int rows = 0;
    for (const auto& h : screen.hits)
        rows += h.kind == 6 ? 1 : 0;
    EXPECT_EQ(rows, 6);

    for (int i = 0; i < 8; ++i)
        screen.mouseWheelMove(mouse(screen, { 700, 300 }, { 700, 300 }), juce::MouseWheelDetails { 0.0f, -1.0f, false, false, false });
    EXPECT_EQ(screen.presetScroll, 6);
    snapshot(screen);
    EXPECT_EQ(find(6, 6)->name, screen.presetNames[6]);

    // A preset another program adds shows at the next scan after a second, or at once after a click.
    addPreset("Zed");
    screen.scanPresets();
    EXPECT_EQ(screen.presetNames.size(), 12);
    click(7, 0);
    EXPECT_EQ(screen.presetsScannedAt, 0u);
    screen.scanPresets();
    waitForScan();
    EXPECT_EQ(screen.presetNames.size(), 13);
}

TEST_F(PresetsPage, RowsLoadOnlyTheNameTheyShowed)
{
    addPreset("Club");
    addPreset("Room");
    refresh();
    click(6, 1);
    EXPECT_EQ(p.presetName, "Room");
    EXPECT_EQ(p.basisName(), "preset 'Room'");

    // The list changed after the paint: the recorded hit names a preset that is gone.
    auto stale = *find(6, 0);
    CorvaneProcessor::presetFolder().getChildFile("Club.corvane").deleteFile();
    screen.scanPresets(); // too soon: still listed
    screen.presetsScannedAt = 0;
    screen.scanPresets();
    waitForScan();
    screen.clickItem(stale, false);
    EXPECT_EQ(p.presetName, "Room");
    stale.index = 99; // an index past the list changes nothing either
    screen.clickItem(stale, false);
    EXPECT_EQ(p.presetName, "Room");
}

TEST_F(PresetsPage, MovingTheLoadedPresetToTheTrash)
{
    addPreset("Bob's Club");
    refresh();
    click(6, 0);
    ASSERT_EQ(p.presetName, "Bob's Club");
    const int version = p.notesVersion.load();

    click(6, 0, true);
    ASSERT_EQ(menus.size(), 1u);
    juce::PopupMenu::MenuItemIterator it(menus[0]);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, "Move \"Bob's Club\" to the Trash");
    answers[0](0); // dismissed
    EXPECT_TRUE(CorvaneProcessor::presetFile("Bob's Club").existsAsFile());

    answers[0](1);
    const auto original = CorvaneProcessor::presetFile("Bob's Club");
    EXPECT_FALSE(original.exists());
    EXPECT_TRUE(home.trash().getChildFile("files/Bob's Club.corvane").existsAsFile());
    const auto info = home.trash().getChildFile("info/Bob's Club.corvane.trashinfo").loadFileAsString();
    EXPECT_TRUE(info.contains("Path=" + cv::files::encodeTrashPath(original.getFullPathName())));
    EXPECT_EQ(p.presetName, "");
    EXPECT_EQ(p.notesVersion.load(), version + 1);
    screen.scanPresets();
    waitForScan();
    EXPECT_TRUE(screen.presetNames.isEmpty());

    // A second answer for the file now gone changes nothing.
    answers[0](1);
    EXPECT_EQ(p.notesVersion.load(), version + 1);
}

TEST_F(PresetsPage, SnapshotSlotsAndTheirMenu)
{
    refresh();
    click(2, 1);
    EXPECT_TRUE(p.snaps[1].used);
    EXPECT_EQ(p.activeSnap.load(), 1);

    click(2, 2, true);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(itemEnabled(menus[0], 1));
    EXPECT_FALSE(itemEnabled(menus[0], 2));
    click(2, 1, true);
    EXPECT_TRUE(itemEnabled(menus[1], 2));
    answers[1](2);
    EXPECT_FALSE(p.snaps[1].used);
    answers[0](1);
    EXPECT_TRUE(p.snaps[2].used);

    // Kept answers for a screen that is gone do nothing.
    auto screenGone = std::make_unique<Screen>(p);
    screenGone->openMenu = screen.openMenu;
    screenGone->setBounds(screen.getBounds());
    screenGone->page = cv::ui::Page::Presets;
    snapshot(*screenGone);
    const auto slotA = std::find_if(screenGone->hits.begin(), screenGone->hits.end(),
                                    [](const Screen::Hit& h) { return h.kind == 2 && h.index == 0; });
    ASSERT_NE(slotA, screenGone->hits.end());
    const Screen::Hit slot = *slotA;
    screenGone->clickItem(slot, true);
    screenGone.reset();
    answers.back()(1);
    EXPECT_FALSE(p.snaps[0].used);
}

// The pointer went from the screen into a menu, and may have left from there without the screen
// seeing it: when a menu closes, the hover follows where the pointer really is. This screen is on
// no display, so the pointer is over none of its items and every highlight goes. Menus in a row,
// dismissed or answered; the pointer leaving the screen also takes the highlight away.
TEST_F(PresetsPage, HoverIsClearedWhenAMenuCloses)
{
    addPreset("Club");
    refresh();
    struct Case
    {
        const char* what;
        int kind, index, answer;
    };
    for (const auto& c : { Case { "Trash menu dismissed", 6, 0, 0 }, Case { "slot menu: store", 2, 1, 1 },
                           Case { "slot menu dismissed", 2, 2, 0 }, Case { "Trash menu: move", 6, 0, 1 } })
    {
        SCOPED_TRACE(c.what);
        refresh();
        const auto* item = find(c.kind, c.index);
        ASSERT_NE(item, nullptr);
        const auto area = item->area;
        rightClick(area.getCentre());
        ASSERT_GE(screen.hoverHit, 0);
        ASSERT_EQ(screen.hits[(size_t) screen.hoverHit].area, area);
        const auto hovered = snapshot(screen);
        answers.back()(c.answer);
        EXPECT_EQ(screen.hoverHit, -1);
        const auto after = snapshot(screen);
        screen.mouseMove(mouse(screen, { 2, 2 }, { 2, 2 }, {})); // on the page, over no item
        EXPECT_EQ(changedPixels(after, snapshot(screen), area.toNearestInt()), 0); // drawn as not hovered
        EXPECT_GT(changedPixels(hovered, after, area.toNearestInt()), 0);
    }

    const auto at = find(4, 0)->area.getCentre();
    screen.mouseMove(mouse(screen, at, at, {}));
    ASSERT_GE(screen.hoverHit, 0);
    screen.mouseExit(mouse(screen, { -5, -5 }, { -5, -5 }, {}));
    EXPECT_EQ(screen.hoverHit, -1);
}

TEST_F(PresetsPage, FitIsInertWithoutAnAnalysisAndRecipesToggle)
{
    refresh();
    EXPECT_EQ(find(3, 0), nullptr);
    click(1, 4);
    EXPECT_EQ(p.settings.recipes, 1 << 4);
    refresh();
    click(1, 4);
    EXPECT_EQ(p.settings.recipes, 0);
}

TEST_F(PresetsPage, FolderOpensWithOneArgumentAndNoShell)
{
    cv::testing::TempHome odd("data \"$(touch x)\" `touch y`");
    cv::testing::StandInOpener opener(odd.root);
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    odd.root.setAsCurrentWorkingDirectory();
    juce::String shownTitle, shownText;
    screen.onHelp = [&](const juce::String& t, const juce::String& x) { shownTitle = t, shownText = x; };
    refresh();
    click(5, 0);
    const auto folder = CorvaneProcessor::presetFolder();
    EXPECT_TRUE(folder.isDirectory());
    for (int i = 0; i < 500 && ! opener.record.existsAsFile(); ++i)
        juce::Thread::sleep(10);
    juce::Thread::sleep(50);
    cv::files::reapOpened();
    cwd.setAsCurrentWorkingDirectory();

    juce::StringArray lines;
    lines.addLines(opener.record.loadFileAsString());
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], folder.getFullPathName());
    for (auto* made : { "x", "y" })
        EXPECT_FALSE(odd.root.getChildFile(made).exists()) << made;
    EXPECT_EQ(shownTitle, "");

    // Without any xdg-open the user is told.
    ::setenv("PATH", "/nonexistent", 1);
    click(5, 0);
    ::setenv("PATH", opener.oldPath.toRawUTF8(), 1);
    EXPECT_EQ(shownTitle, "FOLDER");
    EXPECT_EQ(shownText, "Could not open " + folder.getFullPathName() + ".");
    EXPECT_EQ(screen.presetMessage, shownText); // on the page too
}

TEST_F(PresetsPage, ScansRunBesideTheTickAndAStaleOneIsDropped)
{
    addPreset("Old");
    screen.presetsScannedAt = 0;
    screen.scanPresets(); // starts a scan; nothing is listed before a later tick takes it in
    EXPECT_TRUE(screen.presetScan.busy());
    EXPECT_TRUE(screen.presetNames.isEmpty());
    juce::Thread::sleep(300); // the scan has ended by now and still lists only Old

    // A click asks for a rescan (here after adding a preset): the older scan's names are
    // not shown, a new scan starts at once, and its names come in.
    addPreset("New");
    screen.presetsScannedAt = 0;
    screen.scanPresets();
    EXPECT_TRUE(screen.presetNames.isEmpty());
    EXPECT_TRUE(screen.presetScan.busy());
    waitForScan();
    EXPECT_EQ(screen.presetNames.joinIntoString("|"), "New|Old");
}

TEST_F(PresetsPage, TheLongestNamesMoveToTheTrash)
{
    for (const auto& name : { juce::String::repeatedString("x", 247),
                              juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 123) })
    {
        SCOPED_TRACE(name.getNumBytesAsUTF8());
        addPreset(name);
        trashFromMenu(name);
        EXPECT_FALSE(CorvaneProcessor::presetFile(name).exists());
        EXPECT_EQ(screen.presetMessage, "");
        EXPECT_EQ(home.trash().getChildFile("files").getNumberOfChildFiles(juce::File::findFiles), 1);
        refresh();
        EXPECT_TRUE(screen.presetNames.isEmpty());
        home.trash().deleteRecursively();
    }
}

// A name wider than a preset row is shortened with an ellipsis in the Trash menu (in the menu's own
// font), so a long name keeps the menu to a part of the page; the move still takes the whole
// name's file.
TEST_F(PresetsPage, LongNamesAreShortenedInTheTrashMenu)
{
    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto font = look.getPopupMenuFont();
    const juce::PopupMenu::Options options;
    const auto menuWidth = [&](const juce::String& item) {
        int width = 0, height = 0;
        look.getIdealPopupMenuItemSizeWithOptions(item, false, options.getStandardItemHeight(), width, height, options);
        return width + 2 * look.getPopupMenuBorderSizeWithOptions(options);
    };
    const juce::String ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
    struct Case
    {
        juce::String name;
        bool shortened;
    };
    for (const auto& c : { Case { "Club Night", false },
                           Case { juce::String::repeatedString("Long name ", 10).trim(), true },
                           Case { juce::String::repeatedString("x", 247), true },
                           Case { juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 123), true } })
    {
        SCOPED_TRACE(c.name);
        addPreset(c.name);
        refresh();
        menus.clear();
        answers.clear();
        const auto row = std::find_if(screen.hits.begin(), screen.hits.end(),
                                      [&](const Screen::Hit& h) { return h.kind == 6 && h.name == c.name; });
        ASSERT_NE(row, screen.hits.end());
        const Screen::Hit item = *row;
        screen.clickItem(item, true);
        ASSERT_EQ(menus.size(), 1u);
        juce::PopupMenu::MenuItemIterator it(menus[0]);
        ASSERT_TRUE(it.next());
        const auto text = it.getItem().text;
        ASSERT_TRUE(text.startsWith("Move \"") && text.endsWith("\" to the Trash")) << text;
        const auto shown = text.fromFirstOccurrenceOf("\"", false, false).upToLastOccurrenceOf("\"", false, false);
        if (c.shortened)
        {
            EXPECT_TRUE(shown.endsWith(ellipsis)) << shown;
            EXPECT_TRUE(c.name.startsWith(shown.dropLastCharacters(1))) << shown;
            EXPECT_LE(font.getStringWidthFloat(shown), 216.0f) << shown; // a preset row's width
            EXPECT_LE(menuWidth(text), Screen::kWidth / 2) << text;
        }
        else
            EXPECT_EQ(shown, c.name);

        answers[0](1);
        EXPECT_FALSE(CorvaneProcessor::presetFile(c.name).exists());
        EXPECT_EQ(screen.presetMessage, "");
        home.trash().deleteRecursively();
    }
}

TEST_F(PresetsPage, AFailedTrashMoveShowsItsReasonForAFewSeconds)
{
    juce::String shownTitle, shownText;
    screen.onHelp = [&](const juce::String& t, const juce::String& x) { shownTitle = t, shownText = x; };
    for (const auto* name : { "Club", "Deep Room", "Late Night", "Vinyl Cut", "Warm Tape" })
        addPreset(name);
    refresh();
    const auto withoutMessage = snapshot(screen);
    const int version = p.notesVersion.load();

    // A Trash this user cannot write into (the presets folder itself is open to everyone).
    ASSERT_TRUE(home.trash().createDirectory());
    ::chmod(home.trash().getFullPathName().toRawUTF8(), 0555);
    ::chmod(CorvaneProcessor::presetFolder().getFullPathName().toRawUTF8(), 0777);
    const auto asked = juce::Time::getMillisecondCounter();
    {
        cv::testing::AsNobody nobody;
        trashFromMenu("Club");
    }
    const juce::String expected = "Could not move 'Club' to the Trash: permission denied";
    EXPECT_EQ(screen.presetMessage, expected);
    EXPECT_EQ(shownTitle, "TRASH");
    EXPECT_EQ(shownText, expected);
    EXPECT_TRUE(CorvaneProcessor::presetFile("Club").existsAsFile());
    EXPECT_EQ(p.notesVersion.load(), version);
    EXPECT_EQ(home.trash().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    // Shown under SAVE AS and FOLDER for a few seconds, then gone.
    EXPECT_TRUE(writeBesideBinary(snapshot(screen, 2.0f), "corvane_screen_presets_message.png"));
    const auto messagePixels = [&withoutMessage](const juce::Image& image) {
        return changedPixels(image, withoutMessage, { 674, 280, 216, 24 });
    };
    EXPECT_GT(messagePixels(snapshot(screen)), 100);
    EXPECT_GE(screen.presetMessageUntil, asked + Screen::kMessageMs);
    screen.presetMessageUntil = juce::Time::getMillisecondCounter();
    EXPECT_EQ(messagePixels(snapshot(screen)), 0);
    ::chmod(home.trash().getFullPathName().toRawUTF8(), 0755);
}

// A failure shows where the user looks after SAVE AS, FOLDER or a Trash menu: right under the two
// buttons, wrapped inside the right-hand column (a long folder path is broken), with the list moved
// down below it: every row is still drawn, over no other text, and loads its preset when clicked,
// the current one too. With seven presets the footer is drawn as well, still inside the column.
// A second message replaces the first whole, and after its time the page is as before.
// Picture: corvane_screen_presets_message_list.png.
TEST_F(PresetsPage, FailureMessagesShowUnderTheButtonsAndHideNoRow)
{
    const juce::StringArray names { "Club", "Deep Room", "Late Night", "Vinyl Cut", "Warm Tape", "Zed", "Zulu" };
    for (const auto& name : names)
        addPreset(name);
    refresh();
    click(6, 0);
    ASSERT_EQ(p.presetName, "Club"); // the current preset, in the first row
    refresh();
    const auto without = snapshot(screen);
    const juce::Rectangle<int> column { 674, 278, 216, 466 - 278 }, underButtons { 674, 280, 216, 24 };
    const auto outside = [&without, column](const juce::Image& image) {
        return changedPixels(image, without, { 0, 0, Screen::kWidth, column.getY() })
               + changedPixels(image, without, { 0, column.getY(), column.getX(), Screen::kHeight - column.getY() })
               + changedPixels(image, without, { column.getRight(), column.getY(), Screen::kWidth - column.getRight(),
                                                 Screen::kHeight - column.getY() })
               + changedPixels(image, without, { column.getX(), column.getBottom(), column.getWidth(),
                                                 Screen::kHeight - column.getBottom() });
    };
    const juce::String longPath = "/home/someone-with-a-long-name/studio/projects/2024/.local/share/Pellworth/Corvane/Presets";
    bool pictured = false;
    for (const juce::String message :
         { "Could not write to " + longPath + ". Permission denied.",
           juce::String("The name needs a character a file name can hold (not / \\ : * ? \" < > |)."),
           juce::String("Could not move 'Club' to the Trash: permission denied"),
           "Could not open " + longPath + "." })
    {
        SCOPED_TRACE(message);
        screen.showPresetMessage(message);
        const auto with = snapshot(screen);
        if (! pictured)
            pictured = writeBesideBinary(snapshot(screen, 2.0f), "corvane_screen_presets_message_list.png");
        EXPECT_GT(changedPixels(with, without, underButtons), 300);
        EXPECT_EQ(outside(with), 0);

        const auto runs = drawnRuns(drawnGlyphs(screen));
        expectTextsApart(runs);
        for (int r = 0; r < 6; ++r)
        {
            const auto* row = rowNamed(screen, names[r]);
            ASSERT_NE(row, nullptr) << names[r] << " is not drawn";
            EXPECT_TRUE(column.toFloat().contains(row->area)) << names[r];
            EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [row](const DrawnRun& run) {
                return row->area.contains(run.glyphs.front().at) && row->area.contains(run.ink);
            })) << names[r] << ": no text in its row";
        }
        for (int r : { 5, 0 }) // a row further down, then the current one
        {
            const auto area = rowNamed(screen, names[r])->area;
            clickAt(screen, area.getCentre());
            EXPECT_EQ(p.basisName(), "preset '" + names[r] + "'");
            snapshot(screen);
        }
    }

    screen.presetMessageUntil = juce::Time::getMillisecondCounter();
    EXPECT_EQ(changedPixels(snapshot(screen), without, column), 0);
}

// A save lists its preset at once, in its place among the others, and a folder scan that began
// before the save (and so does not know the file) is not taken: a click on the row where the new
// name is drawn loads that preset before any scan has come in. Two saves in a row, then one into a
// longer list where the new name sorts below the rows shown: the list scrolls to it.
TEST_F(PresetsPage, ASavedPresetIsListedAtOnceAndItsRowLoadsIt)
{
    addPreset("Club");
    addPreset("Room");
    cv::ui::Panel panel(p);
    panel.setPage(cv::ui::Page::Presets);
    auto& page = panel.screen;
    const auto tickUntilScanned = [&page] {
        for (int i = 0; i < 2500 && page.presetScan.busy(); ++i)
        {
            juce::Thread::sleep(2);
            page.scanPresets();
        }
    };
    page.presetsScannedAt = 0;
    page.scanPresets();
    tickUntilScanned();
    ASSERT_EQ(page.presetNames.joinIntoString("|"), "Club|Room");

    const auto saveAndClick = [&](const juce::String& name, int row) {
        SCOPED_TRACE(name);
        // A scan begins and ends before the save, without the new file; nothing has taken it in yet.
        page.presetsScannedAt = 0;
        page.scanPresets();
        for (int i = 0; i < 2500 && page.presetScan.scanning(); ++i)
            juce::Thread::sleep(2);
        panel.savePreset(name);
        page.scanPresets(); // the next tick
        snapshot(page);     // and paint
        const auto* drawn = rowNamed(page, name);
        ASSERT_NE(drawn, nullptr) << "not listed: " << page.presetNames.joinIntoString("|");
        EXPECT_EQ(drawn->area.getY(), 282.0f + 22.0f * (float) row);
        clickAt(page, { 700.0f, 282.0f + 22.0f * (float) row + 10.0f });
        EXPECT_EQ(p.basisName(), "preset '" + name + "'");
    };
    saveAndClick("Alpha", 0);
    saveAndClick("Bravo", 1);
    for (const auto* name : { "Mix 1", "Mix 2", "Mix 3", "Mix 4", "Mix 10" })
        addPreset(name);
    page.presetsScannedAt = 0;
    page.scanPresets();
    tickUntilScanned();
    ASSERT_EQ(page.presetNames.size(), 9);
    saveAndClick("Zulu", 5); // the tenth, scrolled to: rows 5 to 10 are shown
    EXPECT_EQ(page.presetScroll, 4);
}

TEST_F(PresetsPage, APresetFolderOnADriveWithoutATrashSaysSo)
{
    const auto folder = CorvaneProcessor::presetFolder();
    cv::testing::ScopedTmpfs drive(folder);
    if (! drive.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and a machine that allows mounts)";
    // The drive's own Trash cannot be made: something else has its name.
    ASSERT_TRUE(folder.getChildFile(".Trash-" + juce::String((int) ::getuid())).replaceWithText("in the way"));
    addPreset("Club");
    trashFromMenu("Club");
    EXPECT_EQ(screen.presetMessage, "Could not move 'Club' to the Trash: its drive has no Trash");
    EXPECT_TRUE(CorvaneProcessor::presetFile("Club").existsAsFile());
    EXPECT_FALSE(home.trash().exists());
}

// A preset name of 180 characters and the long texts it brings: the subtitle (from preset '...'),
// the FIT description, a snapshot's label and the list's row. Every line of text is drawn inside
// its own element and over no other text (the PRESETS title least of all); the cut ones end in an
// ellipsis, the subtitle's quote closing after it. Picture: corvane_screen_presets_long_name.png.
TEST_F(PresetsPage, LongNamesStayInsideTheirElements)
{
    const auto name = juce::String::repeatedString("Late Night Club Master ", 8).substring(0, 180);
    ASSERT_EQ(name.length(), 180);
    addPreset(name);
    addPreset("Club");
    refresh();
    click(6, 1); // the long one sorts after Club
    ASSERT_EQ(p.presetName, name);
    ASSERT_EQ(p.basisName(), "preset '" + name + "'");
    p.headline = "Fitted for " + name;
    p.storeSnap(0);
    refresh();
    EXPECT_TRUE(writeBesideBinary(snapshot(screen, 2.0f), "corvane_screen_presets_long_name.png"));

    const auto runs = drawnRuns(drawnGlyphs(screen));
    ASSERT_GT(runs.size(), 20u);
    expectTextsApart(runs);
    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
    struct Element
    {
        juce::String what;
        juce::Rectangle<float> area;
        juce::String shows; // where its text is cut
    };
    std::vector<Element> elements { { "title bar", { 14, 6, 876, 18 }, ellipsis + "'" },
                                    { "FIT description", { 218, 388, 412, 34 }, ellipsis + "':" } };
    for (const auto& hit : screen.hits)
        if (hit.kind == 6)
            elements.push_back({ "row " + hit.name, hit.area, hit.name == name ? ellipsis : juce::String() });
    elements.push_back({ "slot A", find(2, 0)->area, ellipsis });

    const float slack = 0.5f; // anti-aliasing at an edge
    for (const auto& element : elements)
    {
        SCOPED_TRACE(element.what);
        std::vector<const DrawnRun*> inside;
        for (const auto& run : runs)
            if (element.area.contains(run.glyphs.front().at))
                inside.push_back(&run);
        ASSERT_FALSE(inside.empty());
        for (const auto* run : inside)
            EXPECT_TRUE(element.area.expanded(slack).contains(run->ink))
                << run->ink.toString() << " runs out of " << element.area.toString();
        if (element.shows.isNotEmpty())
        {
            const bool cut = std::any_of(inside.begin(), inside.end(),
                                         [&](const DrawnRun* run) { return run->shows(element.shows); });
            EXPECT_TRUE(cut) << "no " << element.shows << " where the text is cut";
        }
    }
}

// A name cut in the title bar ends at its last whole word shown, not at the comma after it:
// "...Bus Chain…'". The name is long enough for the cut to fall right after "Chain,".
// Picture: corvane_screen_presets_cut_name.png.
TEST_F(PresetsPage, ACutNameKeepsNoCommaBeforeTheEllipsis)
{
    const juce::String name = "Loud and Warm for Late Night Club Sets and Long Drives Home, Pressed Quite Hard and "
                              "Glued Very Gently over the Whole Mix Bus Chain, Transparently Cut for Vinyl and Streaming "
                              "Alike";
    addPreset(name);
    refresh();
    click(6, 0);
    ASSERT_EQ(p.basisName(), "preset '" + name + "'");
    refresh();
    EXPECT_TRUE(writeBesideBinary(snapshot(screen, 2.0f), "corvane_screen_presets_cut_name.png"));

    const auto ellipsis = juce::String::fromUTF8("\xe2\x80\xa6");
    const juce::Rectangle<float> titleBar { 14, 6, 876, 18 };
    const auto runs = drawnRuns(drawnGlyphs(screen));
    const auto subtitle = std::find_if(runs.begin(), runs.end(), [&](const DrawnRun& run) {
        return titleBar.contains(run.glyphs.front().at) && run.shows("from");
    });
    ASSERT_NE(subtitle, runs.end());
    EXPECT_TRUE(subtitle->shows("Chain" + ellipsis + "'"));
    EXPECT_FALSE(subtitle->shows("," + ellipsis));
}

// A folder path in a failure message breaks after a "/": every folder's name is drawn whole on
// one line of the message, after a save and after FOLDER. Picture (the FOLDER one):
// corvane_screen_presets_message_path.png.
TEST_F(PresetsPage, APathInAFailureMessageBreaksBetweenFolders)
{
    addPreset("Club");
    refresh();
    const juce::String path = "/home/someone-with-a-long-name/studio/projects/2024/.local/share/Pellworth/Corvane/Presets";
    const auto font = cv::ui::helvetica("Medium", 10.2f);          // the message's
    const juce::Rectangle<float> box { 674, 280, 216, 466 - 280 }; // the column below the buttons
    for (const auto& message : { "Could not write to " + path + ". Permission denied.", "Could not open " + path + "." })
    {
        SCOPED_TRACE(message);
        screen.showPresetMessage(message);
        std::vector<DrawnRun> lines;
        for (const auto& run : drawnRuns(drawnGlyphs(screen)))
            if (box.contains(run.glyphs.front().at) && run.glyphs.front().font == font)
                lines.push_back(run);
        ASSERT_GT(lines.size(), 2u); // the path takes more than one line
        for (const auto& folder : juce::StringArray::fromTokens(path.substring(1), "/", {}))
        {
            const bool whole = std::any_of(lines.begin(), lines.end(),
                                           [&](const DrawnRun& line) { return line.shows(folder); });
            EXPECT_TRUE(whole) << folder << " is broken over two lines";
        }
    }
    EXPECT_TRUE(writeBesideBinary(snapshot(screen, 2.0f), "corvane_screen_presets_message_path.png"));
}

TEST_F(PresetsPage, Picture)
{
    for (const auto* name : { "Club Night", "Deep Room", "Warm Tape" })
        addPreset(name);
    p.storeSnap(0);
    p.setRecipe(2, true);
    p.presetName = "Deep Room";
    refresh();
    const auto image = snapshot(screen, 2.0f);
    const auto file = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                          .getSiblingFile("corvane_screen_presets.png");
    file.deleteFile();
    {
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
    }
    EXPECT_EQ(screen.presetNames.size(), 3);
    EXPECT_NE(find(2, 0), nullptr);
}
