// What the panel's keys, choice windows, toggles, screen callbacks and the save-preset
// dialog do.
#include "ui/Panel.h"

#include "listen/Profiles.h"
#include "plugin/Files.h"
#include "ui/HelpTexts.h"

namespace cv::ui
{
namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

bool isModulePage(int p) { return p >= 0 && p < cv::kNumModules; }

// Writes a host parameter (normalised) as one host edit unless it already holds the value.
void hostEdit(juce::RangedAudioParameter* param, float normalised)
{
    if (param == nullptr || std::abs(param->getValue() - normalised) < 1.0e-7f)
        return;
    param->beginChangeGesture();
    param->setValueNotifyingHost(normalised);
    param->endChangeGesture();
}

// After a change of what LISTEN builds for: a fit no longer applies, and the chain is solved again.
void resolve(CorvaneProcessor& p)
{
    p.fitArmed.store(false);
    p.requestSolve();
}

// The capture start sequence: counters cleared before the state hands them to the audio thread.
void startCapture(CorvaneProcessor& p, bool reference)
{
    if (p.listenState.load() != CorvaneProcessor::Idle)
        return;
    p.captureIsReference.store(reference);
    p.captured.store(0);
    p.captureFull.store(false);
    p.listenState.store(CorvaneProcessor::Capturing);
}

// A second press during a capture: after 6 s the recording ends now, before that it is dropped.
void endCapture(CorvaneProcessor& p)
{
    const double seconds = p.captured.load() / std::max(p.sampleRate.load(), 1.0);
    if (seconds >= 6.0)
        p.captureFull.store(true);
    else
    {
        int capturing = CorvaneProcessor::Capturing;
        p.listenState.compare_exchange_strong(capturing, CorvaneProcessor::Idle);
    }
}

void toggle(std::atomic<bool>& flag) { flag.store(! flag.load()); }

juce::String genreName(int g) { return cv::kGenreNames[juce::jlimit(0, cv::kNumGenres - 1, g)]; }
juce::String styleName(int s) { return cv::kStyleNames[juce::jlimit(0, cv::kNumStyles - 1, s)]; }

// Characters that never get into a name: C0 and C1 controls, DEL, the line and paragraph
// separators and the bidirectional embeddings, overrides and isolates (which would show a
// name in another order than it is stored).
bool isControl(juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e)
           || (c >= 0x2066 && c <= 0x2069);
}

// A name as typed, without control characters, trimmed.
juce::String cleanName(const juce::String& typed)
{
    juce::String out;
    for (auto c : typed)
        if (! isControl(c))
            out += juce::String::charToString(c);
    return out.trim();
}

// Writes the tree as an XML document in the framework's default text form over the target,
// replacing it whole; a failed write leaves it intact and says why.
juce::Result writeReplacing(const juce::ValueTree& tree, const juce::File& target)
{
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return juce::Result::fail("the chain could not be written as XML");
    const auto text = xml->toString();
    return cv::files::replaceFile(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// "permission denied" -> "Permission denied."
juce::String asSentence(const juce::String& reason)
{
    return reason.substring(0, 1).toUpperCase() + reason.substring(1) + ".";
}
} // namespace

// ---- controls without a host parameter ------------------------------------------------------

int Panel::modeChoice() const { return (int) std::lround(processor.apvts.getRawParameterValue("mode")->load()); }

void Panel::setMode(int choice)
{
    auto* param = processor.apvts.getParameter("mode");
    hostEdit(param, param->convertTo0to1(choice > 0 ? 1.0f : 0.0f));
    processor.fitArmed.store(false);
    if (processor.hasAnalysis.load())
        processor.requestSolve();
}

int Panel::intensityChoice() const
{
    Lock lock(processor.listenLock);
    return processor.settings.intensity;
}

void Panel::setIntensity(int choice)
{
    {
        Lock lock(processor.listenLock);
        processor.settings.intensity = juce::jlimit(0, 2, choice);
    }
    resolve(processor);
}

int Panel::genreChoice() const
{
    Lock lock(processor.listenLock);
    return processor.settings.genre;
}

void Panel::setGenre(int choice)
{
    {
        Lock lock(processor.listenLock);
        processor.settings.genre = juce::jlimit(0, cv::kNumGenres - 1, choice);
    }
    resolve(processor);
}

int Panel::styleChoice() const
{
    Lock lock(processor.listenLock);
    return processor.settings.style;
}

void Panel::setStyle(int choice)
{
    {
        Lock lock(processor.listenLock);
        processor.settings.style = juce::jlimit(0, cv::kNumStyles - 1, choice);
    }
    resolve(processor);
}

int Panel::targetChoice() const
{
    Lock lock(processor.listenLock); // the worker switches to a learned reference under this lock
    return processor.settings.useRef ? 1 : 0;
}

void Panel::setTarget(int choice)
{
    bool refused = false;
    {
        Lock lock(processor.listenLock);
        refused = choice == 1 && ! processor.hasReference;
        if (! refused)
            processor.settings.useRef = choice == 1;
    }
    if (refused)
    {
        showHelp("TARGET", "no reference yet", "Play a reference track through the master and press LEARN REF first.");
        return;
    }
    resolve(processor);
}

int Panel::soloChoice() const { return processor.soloBand.load(); }

void Panel::setSolo(int choice) { processor.soloBand.store(juce::jlimit(0, 5, choice)); }

// ---- screen callbacks -----------------------------------------------------------------------

void Panel::screenHelp(const juce::String& title, const juce::String& text) { showHelp(title, {}, text); }

void Panel::screenSelectBand(int id)
{
    if (! isModulePage(page))
        return;
    bandSel[page] = id;
    screen.band = id;
    screen.repaint();
    bind();
}

void Panel::screenOpenModule(int module) { setPage(module); }

// ---- keys -----------------------------------------------------------------------------------

void Panel::pressListen()
{
    auto& p = processor;
    const int state = p.listenState.load();
    if (state == CorvaneProcessor::Capturing && ! p.captureIsReference.load())
        endCapture(p);
    if (state != CorvaneProcessor::Idle)
        return;

    bool hasBasis = false;
    {
        Lock lock(p.listenLock);
        hasBasis = p.basis.valid;
    }
    if (! p.hasAnalysis.load() && ! hasBasis)
    {
        p.fitArmed.store(false);
        startCapture(p, false);
        captureStartMs = juce::Time::getMillisecondCounter();
        return;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader("LISTEN");
    menu.addItem(1, "Fit " + menuName(p.basisName()) + " to what it hears");
    menu.addItem(2, "Build fresh for " + genreName(genreChoice()) + " / " + styleName(styleChoice()));
    juce::Component::SafePointer<Panel> safe(this);
    openMenu(menu, listenKey, listenKey.getLocalBounds(), [safe](int result) {
        if (safe == nullptr || result == 0)
            return;
        auto& proc = safe->processor;
        if (proc.listenState.load() == CorvaneProcessor::Idle)
        {
            if (result == 1)
                proc.armFit();
            else
                proc.fitArmed.store(false);
            startCapture(proc, false);
        }
        safe->captureStartMs = juce::Time::getMillisecondCounter();
    });
}

void Panel::pressRef()
{
    auto& p = processor;
    const int state = p.listenState.load();
    if (state == CorvaneProcessor::Idle)
    {
        startCapture(p, true);
        captureStartMs = juce::Time::getMillisecondCounter();
    }
    else if (state == CorvaneProcessor::Capturing && p.captureIsReference.load())
        endCapture(p);
}

void Panel::pressCompare() { toggle(processor.compareOn); }

void Panel::pressTrim(juce::ModifierKeys mods)
{
    auto& p = processor;
    if (! mods.isShiftDown())
    {
        const float measured = 20.0f * std::log10(std::max(p.outPeak.hold.load(), 1.0e-12f));
        if (measured > -80.0f)
        {
            const float target = p.apvts.getRawParameterValue("mode")->load() > 0.5f ? -3.0f : -6.0f;
            const float current = p.apvts.getRawParameterValue("out")->load();
            auto* out = p.apvts.getParameter("out");
            hostEdit(out, out->convertTo0to1(juce::jlimit(-24.0f, 24.0f, target + current - measured)));
        }
    }
    p.resetMeters();
}

void Panel::pressOverview() { setPage(Page::Overview); }

void Panel::pressPresets() { setPage(page == Page::Presets ? Page::Overview : Page::Presets); }

void Panel::pressMono()
{
    toggle(processor.monoOn);
    processor.sideOn.store(false);
}

void Panel::pressSide()
{
    toggle(processor.sideOn);
    processor.monoOn.store(false);
}

void Panel::pressSmall() { toggle(processor.smallOn); }

void Panel::pressLoud() { toggle(processor.loudOn); }

void Panel::pressBand(int k)
{
    if (page == Page::Resonance && k == 0)
    {
        toggle(processor.resonanceDelta);
        return;
    }
    if (! isModulePage(page))
        return;
    bandSel[page] = k;
    screen.band = k;
    screen.repaint();
    bind();
}

void Panel::hoverBand(int)
{
    if (page == Page::Resonance)
        showHelp("DELTA", {}, helpFor("delta"));
    else
        showHelp("BAND", {},
                 "Choose which band the FREQ, Q and other knobs control. You can also click its node on the screen.");
}

void Panel::pressModule(int position)
{
    if (position < 0 || position >= cv::kNumModules)
        return;
    const int m = chainOrder()[(size_t) position];
    const auto id = juce::String(cv::kModCode[m]) + "_on";
    auto* param = processor.apvts.getParameter(id);
    if (param == nullptr)
        return;
    const bool on = processor.apvts.getRawParameterValue(id)->load() > 0.5f;
    hostEdit(param, param->convertTo0to1(on ? 0.0f : 1.0f));
}

void Panel::hoverModule(int) { showHelp("MODULE ON", {}, helpFor("chainKey")); }

void Panel::pressStore() { storeArmed = ! storeArmed; }

void Panel::pressSnap(int k, juce::ModifierKeys mods)
{
    if (k < 0 || k > 3)
        return;
    auto& p = processor;
    bool used = false;
    {
        Lock lock(p.listenLock);
        used = p.snaps[(size_t) k].used;
    }
    // On Linux the framework's popup test is the right button only: Control is checked here.
    if (mods.isRightButtonDown() || mods.isCtrlDown())
    {
        juce::PopupMenu menu;
        menu.addItem(1, "Store the current settings here");
        menu.addItem(2, "Clear", used);
        juce::Component::SafePointer<Panel> safe(this);
        auto& key = *snapKeys[(size_t) k];
        openMenu(menu, key, key.getLocalBounds(), [safe, k](int result) {
            if (safe == nullptr)
                return;
            if (result == 1)
                safe->processor.storeSnap(k);
            else if (result == 2)
                safe->processor.clearSnap(k);
        });
        return;
    }
    if (! mods.isShiftDown() && ! storeArmed && used)
    {
        p.recallSnap(k);
        return;
    }
    p.storeSnap(k);
    storeArmed = false;
    showHelp("SNAPSHOT " + juce::String::charToString((juce::juce_wchar) ('A' + k)), "stored",
             "The chain as it is now. Click another key to compare.");
}

// ---- save-preset dialog ---------------------------------------------------------------------

juce::String Panel::defaultPresetName() const
{
    Lock lock(processor.listenLock);
    if (processor.presetName.isNotEmpty())
        return processor.presetName;
    return genreName(processor.settings.genre) + " " + styleName(processor.settings.style);
}

void Panel::askPresetName()
{
    if (presetDialog != nullptr)
        return; // one dialog at a time
    auto* dialog = new juce::AlertWindow("Save preset",
                                         "The whole chain: settings, order, genre, style, intensity and recipes.",
                                         juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor("name", {}, "Name:");
    dialog->addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    auto* field = dialog->getTextEditor("name");
    // Filled without a change message: its delayed echo would put the proposed name back over
    // what is typed before it arrives.
    field->setText(defaultPresetName(), false);
    // First in the focus order (the buttons are 1 too, and lie below it): whenever the dialog's
    // window gets the keyboard, at once or when the window manager hands it over, typing goes
    // to the field, whose name is then selected so that typing replaces it.
    field->setExplicitFocusOrder(1);
    presetDialog = dialog;

    juce::Component::SafePointer<Panel> safe(this);
    juce::Component::SafePointer<juce::AlertWindow> box(dialog);
    // Asynchronous: the answer arrives in the callback, before the framework deletes the dialog.
    dialog->enterModalState(true, juce::ModalCallbackFunction::create([safe, box](int result) {
                                if (safe == nullptr)
                                    return;
                                if (result == 1 && box != nullptr)
                                    safe->savePreset(box->getTextEditorContents("name"));
                                // The dialog goes right after this; out of the way first, so the
                                // pointer is found on what lies under it (SAVE AS, say).
                                if (box != nullptr)
                                    box->setVisible(false);
                                safe->screen.hoverAtPointer();
                            }),
                            true);
}

void Panel::savePreset(const juce::String& typedName)
{
    const auto name = cleanName(typedName);
    if (name.isEmpty())
        return;
    const auto fileName = name.removeCharacters("/\\:*?\"<>|").trim();
    const auto folder = CorvaneProcessor::presetFolder();
    const auto file = CorvaneProcessor::presetFile(fileName);
    if (file == juce::File())
    {
        presetNotSaved("The name needs a character a file name can hold (not / \\ : * ? \" < > |).");
        return;
    }

    juce::ValueTree preset("CORVANE_PRESET");
    preset.setProperty("version", 1, nullptr);
    preset.setProperty("name", name, nullptr);
    preset.addChild(processor.makeSnapTree(), -1, nullptr);

    // The write's own result decides: a name too long for the file system fails here.
    auto saved = cv::files::createFolder(folder);
    if (saved.wasOk())
        saved = writeReplacing(preset, file);
    if (saved.failed())
    {
        presetNotSaved("Could not write to " + folder.getFullPathName() + ". " + asSentence(saved.getErrorMessage()));
        return;
    }
    {
        Lock lock(processor.listenLock);
        processor.presetName = fileName;
    }
    ++processor.notesVersion;
    screen.showSavedPreset(fileName);
    screen.clearPresetMessage(); // a failure shown before is out of date
    showHelp("PRESET", "saved", "\"" + name + "\" is in " + folder.getFullPathName() + ".");
}

// Says why a save failed in the help window and, for a few seconds, beside the presets page's buttons.
void Panel::presetNotSaved(const juce::String& why)
{
    screen.showPresetMessage(why);
    showHelp("PRESET", "not saved", why);
}

} // namespace cv::ui
