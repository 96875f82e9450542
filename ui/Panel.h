#pragma once
// The whole content of the editor: the fixed 1280 x 800 faceplate with every control, the
// help window, the readouts, the chain strips and the screen. The editor scales it as a whole.
//
// Everything here runs on the message thread. The panel reads the processor's shared state
// through its atomics, and its solve settings, headline and notes under its listen lock.
//
// Files: Panel.cpp (construction, pages, bindings, help), PanelTimer.cpp (the refresh tick),
// PanelActions.cpp (what the keys, choice windows, toggles, screen callbacks and the
// save-preset dialog do).

#include "plugin/PluginProcessor.h"
#include "ui/HandEdits.h"
#include "ui/PanelParts.h"
#include "ui/Screen.h"
#include "ui/Widgets.h"

#include <array>
#include <memory>
#include <vector>

namespace cv::ui
{

class Panel : public juce::Component, public juce::Timer
{
public:
    explicit Panel(CorvaneProcessor& processor);
    // Stops the timer, switches the monitoring aids off and dismisses an open save dialog.
    ~Panel() override;

    void paint(juce::Graphics&) override;
    // The refresh tick, every 33 ms (public so a test can play the message thread).
    void timerCallback() override;

    // The one way the page changes: -1 overview, 0 to 8 module pages, 99 presets.
    void setPage(int p);
    // Attaches the slot knobs, page windows and band keys to the page and its band.
    void bind();
    // Rewrites the scribbles from the slot knobs; repaints only the ones that change.
    void refreshScribbles();
    // The default help text.
    void idleHelp();
    // Gives a parameter widget the hover help and the idle help on leaving.
    void hook(ParamWidget& w);
    // The hover help of a parameter widget.
    void hoverHelp(ParamWidget& w);
    // Shows a help message; repaints only when it changes.
    void showHelp(const juce::String& title, const juce::String& value, const juce::String& text);
    // The requested chain order (module index per position); the default order when the
    // word does not hold a permutation.
    std::array<int, cv::kNumModules> chainOrder() const;

    // Chain strips: click, drag and drop of the strip at a position.
    void stripClick(int position);
    void stripDrag(int position, float distance);
    void stripDrop(int position, float distance);

    // ---- actions (PanelActions.cpp) --------------------------------------------------------
    // Getters and setters of the controls without a host parameter.
    int modeChoice() const;
    void setMode(int choice);
    int intensityChoice() const;
    void setIntensity(int choice);
    int genreChoice() const;
    void setGenre(int choice);
    int styleChoice() const;
    void setStyle(int choice);
    int targetChoice() const;
    void setTarget(int choice);
    int soloChoice() const;
    void setSolo(int choice);

    // Screen callbacks.
    void screenHelp(const juce::String& title, const juce::String& text);
    void screenSelectBand(int id);
    void screenOpenModule(int module);

    // Keys, on mouse-down. The modifiers are the press's (Shift, Control, right button).
    void pressListen();
    void pressRef();
    void pressCompare();
    void pressTrim(juce::ModifierKeys mods);
    void pressOverview();
    void pressPresets();
    void pressMono();
    void pressSide();
    void pressSmall();
    void pressLoud();
    void pressBand(int k);
    void hoverBand(int k);
    void pressModule(int position);
    void hoverModule(int position);
    void pressStore();
    void pressSnap(int k, juce::ModifierKeys mods);

    // The save-preset dialog and its result handler.
    void askPresetName();
    void savePreset(const juce::String& typedName);
    // A failed save's reason, in the help window and for a few seconds on the presets page.
    void presetNotSaved(const juce::String& why);
    // The name the dialog starts with: the current preset's, else genre and style.
    juce::String defaultPresetName() const;
    // How the keys open their popup menus (tests replace it to answer them).
    MenuOpener openMenu = showMenuAt;

    // ---- members, in construction order ----------------------------------------------------
    juce::SharedResourcePointer<PanelLook> look; // the panel's fonts while it exists
    CorvaneProcessor& processor;
    juce::Image face;
    juce::Image silk;
    std::vector<std::unique_ptr<ParamWidget>> widgets;
    ParamWidget* slots[8] {};
    ChoiceWindow genreWindow, styleWindow, targetWindow, soloWindow, winA, winB;
    HelpWindow help;
    LcdText heardLcd, matchLcd;
    Scribble scribbles[8];
    Screen screen;
    Key listenKey, refKey, compareKey, trimKey, overviewKey, presetsKey, storeKey;
    std::array<std::unique_ptr<Key>, 4> snapKeys;
    bool storeArmed = false;
    Key monoKey, sideKey, smallKey, loudKey;
    std::array<std::unique_ptr<Key>, 7> bandKeys;
    std::array<std::unique_ptr<Key>, 9> modKeys;
    ChainStrip strips[9];
    Lamp powerLamp, listenLamp, compareLamp;
    int page = -1;
    int bandSel[9] {};
    int lastMode = -1, lastIntensity = -1, lastGenre = -1, lastStyle = -1, lastUseRef = -1;
    juce::uint32 captureStartMs = 0;
    HandEdits handEdits; // marks the notes of the modules the user changes
    // The open save-preset dialog: a desktop window that must not outlive the panel, so the
    // destructor deletes it (which cancels it) when it is still open.
    juce::Component::SafePointer<juce::Component> presetDialog;

private:
    ParamWidget* widget(const juce::String& key) const;
    void buildWidgets();
    void buildWindows();
    void buildKeys();
    void buildChain();
    void buildLamps();
    void keyHelp(Key& key, const char* title, const char* helpKey);

    // Steps of the refresh tick (PanelTimer.cpp).
    void feedScreen();
    void refreshChain();
    void refreshListen(bool blinkLit);
    void refreshKeys(bool blinkLit);
    void refreshChoices();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Panel)
};

} // namespace cv::ui
