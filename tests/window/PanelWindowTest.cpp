// The editor in a real top-level window on an X display (this binary runs under xvfb-run), as a
// host shows it: the save dialog's keyboard focus and what typing into it saves, and the presets
// page's hover highlights after real popup menus and the dialog close, with the real pointer put
// where a user leaves it.

#include "tests/TempHome.h"
#include "tests/ui_support.h"
#include "tests/window/XErrors.h"
#include "ui/Panel.h"
#include "ui/PluginEditor.h"

namespace juce
{
// The framework's own step of its message loop (the loops that wait are compiled out here).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using cv::ui::Panel;
using cv::ui::Screen;

// Runs the message loop until done() holds, for at most ms milliseconds; true when it held.
bool runUntil(const std::function<bool()>& done, int ms = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

// A host's plug-in window around the editor.
class HostWindow : public juce::DocumentWindow
{
public:
    explicit HostWindow(juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow("Corvane", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(true);
        setContentOwned(editor, true);
        setTopLeftPosition(10, 10);
        setVisible(true);
    }
};

// Calls a function when the component is deleted.
class WhenDeleted : private juce::ComponentListener
{
public:
    WhenDeleted(juce::Component& c, std::function<void()> f) : component(&c), then(std::move(f))
    {
        component->addComponentListener(this);
    }
    ~WhenDeleted() override
    {
        if (component != nullptr)
            component->removeComponentListener(this);
    }

private:
    void componentBeingDeleted(juce::Component& c) override
    {
        c.removeComponentListener(this);
        component = nullptr;
        then();
    }

    juce::Component* component;
    std::function<void()> then;
};

class PanelWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
            << "needs an X display (xvfb-run)";
        cv::testing::ignoreXErrors();
        auto* editor = new CorvaneEditor(processor);
        panel = editor->panel.get();
        window = std::make_unique<HostWindow>(editor);
        panel->setPage(cv::ui::Page::Presets);
        ASSERT_TRUE(runUntil([this] { return window->isShowing() && ! screen().hits.empty(); }));
    }

    void TearDown() override
    {
        window.reset();
        runFor(50);
    }

    Screen& screen() { return panel->screen; }

    // The item's centre, in the screen's coordinates.
    juce::Point<float> centreOf(int kind, int index = 0)
    {
        for (const auto& h : screen().hits)
            if (h.kind == kind && h.index == index)
                return h.area.getCentre();
        ADD_FAILURE() << "no item " << kind << " " << index;
        return {};
    }

    int hitIndex(int kind, int index = 0)
    {
        for (size_t i = 0; i < screen().hits.size(); ++i)
            if (screen().hits[i].kind == kind && screen().hits[i].index == index)
                return (int) i;
        return -1;
    }

    // The real pointer moves onto the item, the screen sees it there, and it presses (right
    // button for a menu).
    void pressItem(int kind, int index, bool menu)
    {
        pointerOver(kind, index);
        ASSERT_TRUE(runUntil([&] { return screen().hoverHit == hitIndex(kind, index); }));
        const auto at = centreOf(kind, index);
        screen().mouseDown(mouse(screen(), at, at,
                                 menu ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier));
    }

    // The real pointer, on the display: over an item of the screen, or outside the editor's window.
    void pointerOver(int kind, int index = 0)
    {
        juce::Desktop::setMousePosition(screen().localPointToGlobal(centreOf(kind, index)).roundToInt());
        runFor(30);
    }
    void pointerOutside()
    {
        juce::Desktop::setMousePosition(window->getScreenBounds().getBottomRight() + juce::Point<int>(20, 20));
        runFor(30);
    }

    juce::AlertWindow* dialog() { return dynamic_cast<juce::AlertWindow*>(panel->presetDialog.getComponent()); }

    // SAVE AS clicked; true once the dialog is up and the keyboard focus has settled in it.
    bool openDialog()
    {
        pressItem(4, 0, false);
        return dialog() != nullptr
               && runUntil([this] { return dialog() != nullptr && dialog()->hasKeyboardFocus(true); });
    }

    static juce::String focused()
    {
        const auto* c = juce::Component::getCurrentlyFocusedComponent();
        return c == nullptr ? juce::String("nothing") : c->getName() + " (" + typeid(*c).name() + ")";
    }

    // Keys as the dialog's window receives them from the display.
    void type(const juce::String& text)
    {
        for (auto c : text)
            dialog()->getPeer()->handleKeyPress(juce::KeyPress((int) c, {}, c));
    }
    void press(int keyCode) { dialog()->getPeer()->handleKeyPress(juce::KeyPress(keyCode)); }

    bool dialogClosed()
    {
        return runUntil([this] { return panel->presetDialog == nullptr; });
    }

    juce::File presetFile(const juce::String& name) const { return home.presets().getChildFile(name + ".corvane"); }

    cv::testing::TempHome home;
    // The panel's look outlives the window: the host's window is of this framework instance here,
    // and would otherwise be repainted while the panel inside it is destroyed.
    juce::SharedResourcePointer<cv::ui::PanelLook> look;
    CorvaneProcessor processor;
    std::unique_ptr<HostWindow> window;
    Panel* panel = nullptr;
};
} // namespace

// The name field takes the keys typed right after SAVE AS, its proposed name selected so typing
// replaces it, and Return saves the name the field shows. The second dialog in a row too.
TEST_F(PanelWindow, TheSaveDialogTakesTypingAtOnceAndSavesWhatItShows)
{
    struct Round
    {
        juce::String proposed, typed;
    };
    int saved = 0;
    for (const auto& round : { Round { "House Warm", "Fitted House" }, Round { "Fitted House", "Second Take" } })
    {
        SCOPED_TRACE(round.typed);
        ASSERT_TRUE(openDialog());
        auto* field = dialog()->getTextEditor("name");
        EXPECT_TRUE(field->hasKeyboardFocus(false)) << "the focus is on " << focused();
        EXPECT_EQ(field->getText(), round.proposed);
        EXPECT_EQ(field->getHighlightedText(), round.proposed); // typing replaces it

        type(round.typed);
        EXPECT_EQ(field->getText(), round.typed);
        if (saved == 0)
            EXPECT_TRUE(writeBesideBinary(snapshot(*dialog(), 2.0f), "corvane_save_dialog.png"));
        press(juce::KeyPress::returnKey);
        ASSERT_TRUE(dialogClosed());

        EXPECT_TRUE(presetFile(round.typed).existsAsFile());
        EXPECT_EQ(home.presets().getNumberOfChildFiles(juce::File::findFiles, "*.corvane"), ++saved);
        const auto xml = juce::parseXML(presetFile(round.typed));
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getStringAttribute("name"), round.typed);
        EXPECT_EQ(processor.presetName, round.typed);
        runFor(100);
        EXPECT_EQ(panel->help.value, "saved");
    }

    // Escape saves nothing.
    ASSERT_TRUE(openDialog());
    type("Never");
    press(juce::KeyPress::escapeKey);
    ASSERT_TRUE(dialogClosed());
    EXPECT_FALSE(presetFile("Never").exists());
    EXPECT_EQ(processor.presetName, "Second Take");
}

// When a real menu or the dialog closes, the hover is where the real pointer is: no highlight
// left on SAVE AS or the right-clicked row when the pointer went on out of the plug-in, and
// FOLDER lit when the pointer came to rest on it. The pointer moved while the menu or dialog
// had it, so the screen saw none of it. Menus and the dialog in a row.
TEST_F(PanelWindow, HoverFollowsTheRealPointerWhenAMenuOrTheDialogCloses)
{
    ASSERT_TRUE(cv::files::createFolder(home.presets()).wasOk());
    ASSERT_TRUE(presetFile("Club").replaceWithText("<CORVANE_PRESET/>"));
    screen().presetsScannedAt = 0;
    ASSERT_TRUE(runUntil([this] { return hitIndex(6, 0) >= 0; }));

    const int folder = hitIndex(5);
    struct Case
    {
        const char* what;
        int kind, index;
        bool menu, restOnFolder;
    };
    for (const auto& c : { Case { "dialog, pointer gone", 4, 0, false, false },
                           Case { "row menu, pointer gone", 6, 0, true, false },
                           Case { "slot menu, pointer on FOLDER", 2, 0, true, true },
                           Case { "dialog, pointer on FOLDER", 4, 0, false, true },
                           Case { "row menu, pointer on FOLDER", 6, 0, true, true } })
    {
        SCOPED_TRACE(c.what);
        pressItem(c.kind, c.index, c.menu);
        const auto open = [this] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };
        ASSERT_TRUE(runUntil(open));
        if (c.restOnFolder)
            pointerOver(5);
        else
            pointerOutside();
        if (c.menu)
            juce::PopupMenu::dismissAllActiveMenus();
        else
            press(juce::KeyPress::escapeKey);
        ASSERT_TRUE(runUntil([&] { return ! open(); }));
        runFor(50);
        EXPECT_EQ(screen().hoverHit, c.restOnFolder ? folder : -1);
    }
}

// The dialog closes and the screen is drawn as it lies under the real pointer at once, before the
// pointer moves again: SAVE AS lit when the pointer stayed on it, under the dialog (a host on a
// smaller display puts the dialog there) or beside it, saved or cancelled; nothing lit when the
// pointer went to a spot of the page with no item while the dialog had it. The dialog closes as
// its buttons close it, and its answer is handled before any other event of the display.
TEST_F(PanelWindow, HoverIsDrawnAtOnceWhenTheDialogCloses)
{
    const int saveAs = hitIndex(4);
    const auto saveAsArea = screen().hits[(size_t) saveAs].area.toNearestInt();
    const juce::Point<float> noItem { 400, 448 }; // right of DEFAULT ORDER
    const auto noItemOnDisplay = screen().localPointToGlobal(noItem).roundToInt();
    juce::Desktop::setMousePosition(noItemOnDisplay);
    ASSERT_TRUE(runUntil([this] { return screen().hoverHit == -1; }));
    const auto unlit = snapshot(screen());
    pointerOver(4);
    ASSERT_TRUE(runUntil([&] { return screen().hoverHit == saveAs; }));
    const auto lit = snapshot(screen());
    ASSERT_GT(changedPixels(lit, unlit, saveAsArea), 0);

    struct Case
    {
        const char* what;
        bool overPointer, pointerStays;
        int answer;
    };
    for (const auto& c : { Case { "dialog over the pointer, saved", true, true, 1 },
                           Case { "dialog over the pointer, cancelled", true, true, 0 },
                           Case { "dialog beside, pointer gone to no item", false, false, 1 },
                           Case { "dialog beside, pointer stays, cancelled", false, true, 0 },
                           Case { "dialog over the pointer, pointer gone to no item", true, false, 0 } })
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(openDialog());
        const auto pointer = juce::Desktop::getMousePosition();
        dialog()->setTopLeftPosition(c.overPointer ? pointer - juce::Point<int>(40, 40)
                                                   : window->getScreenPosition() + juce::Point<int>(20, 40));
        ASSERT_EQ(dialog()->getScreenBounds().contains(pointer), c.overPointer);
        ASSERT_FALSE(dialog()->getScreenBounds().contains(noItemOnDisplay));
        runFor(50);
        if (! c.pointerStays)
        {
            juce::Desktop::setMousePosition(noItemOnDisplay);
            runFor(30);
        }

        // The screen as the dialog's answer leaves it: seen when the dialog goes, right after its
        // answer is handled.
        int hover = -2;
        juce::Image drawn;
        WhenDeleted watch(*dialog(), [&] {
            hover = screen().hoverHit;
            drawn = snapshot(screen());
        });
        dialog()->exitModalState(c.answer);
        ASSERT_TRUE(dialogClosed());
        EXPECT_EQ(hover, c.pointerStays ? saveAs : -1);
        ASSERT_TRUE(drawn.isValid());
        EXPECT_EQ(changedPixels(drawn, c.pointerStays ? lit : unlit, saveAsArea), 0);
        runFor(50);
    }
}
