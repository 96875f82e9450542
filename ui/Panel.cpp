/*
 * Builds the plug-in's whole front panel from the layout tables: parameter widgets and knob slots,
 * the choice windows, the fixed, snapshot, band and module keys, the chain strips, the LCDs and
 * the lamps, each with hover help that returns to the idle text on leave. The page decides what
 * the eight knob slots, the two page windows and the band keys control: setPage stores it, syncs
 * the screen and calls bind, which reattaches those widgets for the page and its selected band.
 * Because bind reads slots, winA, winB and bandKeys, setPage runs only after every build step.
 * Dropping a dragged chain strip rewrites the processor's module order, which chainOrder reads
 * back.
 */
#include "ui/Panel.h"

#include "listen/Profiles.h"
#include "params/Params.h"
#include "ui/Bindings.h"
#include "ui/Faceplate.h"
#include "ui/HelpTexts.h"
#include "ui/Layout.h"
#include "ui/ScreenPageText.h"

namespace cv::ui
{
namespace
{
// Delay between refresh ticks, about 30 per second; the constructor also runs one tick at once.
constexpr int kRefreshMs = 33;
// Matches the 40-unit spacing of chainStrip and moduleKey, so a drag of 40 units moves the target
// by one position.
constexpr float kChainRowUnits = 40.0f; // one chain position, strip to strip

juce::Rectangle<int> box(const layout::Box& b)
{
    return { b.x, b.y, b.w, b.h };
}

// Debug builds assert when the help key has no row. Release builds fall back to the first row
// (LISTEN), so callers always get a valid reference.
const layout::KeySpec& keySpec(const char* key)
{
    const auto* spec = layout::findKey(key);
    jassert(spec != nullptr);
    return spec != nullptr ? *spec : layout::kKeys[0];
}

// Any ink other than kPrintInk gives the dark ink.
juce::Colour captionInk(int ink)
{
    return ink == layout::kPrintInk ? ink::print : ink::dark;
}

// A key of the fixed table, by its help key.
Key makeKey(const char* helpKey)
{
    const auto& spec = keySpec(helpKey);
    return Key(spec.sprite, spec.caption, captionInk(spec.ink));
}

// Pages 0 to kNumModules - 1 show one module each; every other page number is a non-module page,
// and bandSel is indexed only on module pages.
bool isModulePage(int p)
{
    return p >= 0 && p < kNumModules;
}

// "SLOPE" reads "Slope" as a window caption.
juce::String captionCase(const juce::String& label)
{
    // An empty label gives an empty caption.
    return label.substring(0, 1).toUpperCase() + label.substring(1).toLowerCase();
}

// The unit label after a value text, unless the text already ends with it.
juce::String withUnit(const juce::String& text, const juce::String& unit)
{
    // For example, "12.0" with unit "dB" gives "12.0 dB", while "12.0 dB" is returned unchanged.
    return unit.isEmpty() || text.endsWith(unit) ? text : text + " " + unit;
}

float plainValue(const juce::RangedAudioParameter& p)
{
    // getValue is the normalised 0 to 1 value; convertFrom0to1 maps it back into the parameter's
    // own range before formatValue prints it.
    return p.convertFrom0to1(p.getValue());
}

// The position of each item is the choice number: a window passes that index to its setter and
// clamps its getter's result to the list.
const juce::StringArray kGenreItems { "House", "Deep House", "Techno", "Dub Techno", "Minimal",
                                      "Electronica", "IDM", "Ambient", "Breaks / Electro" };
const juce::StringArray kStyleItems { "Clean", "Warm", "Punchy", "Deep" };
const juce::StringArray kTargetItems { "Genre target", "Learned reference" };
// Index 0 is OFF.
const juce::StringArray kSoloItems { "OFF", "SUB", "LOW", "MID", "HIGH", "AIR" };
} // namespace

Panel::Panel(CorvaneProcessor& p)
    : processor(p),
      screen(p),
      listenKey(makeKey("listen")),
      refKey(makeKey("ref")),
      compareKey(makeKey("compare")),
      trimKey(makeKey("trim")),
      overviewKey(makeKey("overview")),
      presetsKey(makeKey("presets")),
      storeKey(makeKey("store")),
      monoKey(makeKey("mono")),
      sideKey(makeKey("side")),
      smallKey(makeKey("small")),
      loudKey(makeKey("loud"))
{
    // Marked as not opaque, so the faceplate painted by the panel shows wherever the screen leaves
    // pixels uncovered.
    screen.setOpaque(false);
    face = asset("face");
    // buildWidgets fills slots, which bind dereferences later through setPage.
    buildWidgets();
    buildWindows();

    help.setBounds(box(layout::kHelp));
    addAndMakeVisible(help);
    // The two readouts share a monospaced, centred style.
    for (auto* lcd : { &heardLcd, &matchLcd })
    {
        lcd->mono = true;
        lcd->justification = juce::Justification::centred;
    }
    heardLcd.setBounds(box(layout::kHeardLcd));
    matchLcd.setBounds(box(layout::kMatchLcd));
    addAndMakeVisible(heardLcd);
    addAndMakeVisible(matchLcd);
    for (int i = 0; i < layout::kNumScribbles; ++i)
    {
        scribbles[i].setBounds(box(layout::scribble(i)));
        addAndMakeVisible(scribbles[i]);
    }

    screen.setBounds(box(layout::kScreen));
    addAndMakeVisible(screen);
    // The screen reports hovers, band picks and module opens through these callbacks, so the panel
    // stays the one place that changes the page and the help text.
    screen.onHelp = [this](const juce::String& title, const juce::String& text) { screenHelp(title, text); };
    screen.onIdle = [this] { idleHelp(); };
    screen.onSelectBand = [this](int id) { screenSelectBand(id); };
    screen.onOpenModule = [this](int module) { screenOpenModule(module); };

    // Band keys are created hidden here; bind reveals as many as the page's binding lists.
    buildKeys();
    buildChain();
    buildLamps();

    setSize(layout::kPanelWidth, layout::kPanelHeight);
    // Binds the knob slots, page windows and band keys for the first page, which needs every build
    // step above to have run.
    setPage(Page::Overview);
    idleHelp();
    // One tick runs straight away so the first paint shows current values rather than waiting one
    // timer interval.
    timerCallback();
    startTimer(kRefreshMs);
}

Panel::~Panel()
{
    // The timer stops first so no refresh tick runs while the panel is torn down. The flags that
    // follow switch every monitoring mode, the band solo and the resonance delta off, so none
    // stays on in the processor once the panel is gone.
    stopTimer();
    processor.compareOn = false;
    processor.monoOn = false;
    processor.sideOn = false;
    processor.smallOn = false;
    processor.loudOn = false;
    processor.soloBand = 0;
    processor.resonanceDelta = false;
    // Deleting a modal dialog cancels it; its result handler then finds no panel.
    delete presetDialog.getComponent();
}

// ---- construction -------------------------------------------------------------------------

void Panel::buildWidgets()
{
    // One widget per layout row, sized by widgetBounds, so each control sits exactly on its
    // printed scale.
    for (const auto& row : layout::kWidgets)
    {
        std::unique_ptr<ParamWidget> w;
        // Knobs use the film-strip asset for their size; every other kind becomes a two- or
        // three-position toggle, with topFirst deciding which end is choice 0.
        if (layout::isKnob(row.kind))
            w = std::make_unique<FilmKnob>(asset(row.kind == layout::kLargeKnob ? "knobM" : "knobS"),
                                           layout::knobDiameter(row.kind));
        else
            w = std::make_unique<Toggle>(row.kind == layout::kThreeWayToggle ? 3 : 2, row.topFirst == 1);
        w->setBounds(box(layout::widgetBounds(row)));
        const juce::String key(row.key);
        w->key = key;
        // Rows without a printed legend take the upper-cased key, so slot "a3" is labelled "A3".
        w->label = juce::String(row.label).isNotEmpty() ? juce::String(row.label) : key.toUpperCase();
        // Mode names a parameter ID but is not attached to it; it goes through the getter and
        // setter set below instead.
        if (juce::String(row.paramId).isNotEmpty() && key != "mode")
            w->setParam(processor.apvts.getParameter(row.paramId));
        hook(*w);
        addAndMakeVisible(*w);
        // Only the two-character keys "a0" to "a7" fill slots, by their trailing digit: "a5" goes
        // into slots[5].
        if (key.startsWith("a") && key.length() == 2)
            slots[key.getTrailingIntValue()] = w.get();
        // widgets owns every widget; slots and widget() hand out raw pointers that stay valid
        // while the panel lives.
        widgets.push_back(std::move(w));
    }

    if (auto* mode = widget("mode"))
    {
        mode->label = "MODE";
        mode->count = 2;
        mode->getter = [this] { return modeChoice(); };
        mode->setter = [this](int c) { setMode(c); };
    }
    // Intensity has no parameter, so its three positions are read and written only through these
    // functions.
    if (auto* intensity = widget("intensity"))
    {
        intensity->count = 3;
        intensity->getter = [this] { return intensityChoice(); };
        intensity->setter = [this](int c) { setIntensity(c); };
    }
}

void Panel::buildWindows()
{
    // The first four windows get fixed item lists and panel getters and setters; winA and winB get
    // a parameter from bind instead.
    struct Fixed
    {
        ChoiceWindow& window;
        const juce::StringArray& items;
        std::function<int()> getter;
        std::function<void(int)> setter;
    };
    const Fixed fixed[] = {
        { genreWindow, kGenreItems, [this] { return genreChoice(); }, [this](int c) { setGenre(c); } },
        { styleWindow, kStyleItems, [this] { return styleChoice(); }, [this](int c) { setStyle(c); } },
        { targetWindow, kTargetItems, [this] { return targetChoice(); }, [this](int c) { setTarget(c); } },
        { soloWindow, kSoloItems, [this] { return soloChoice(); }, [this](int c) { setSolo(c); } },
    };
    // This order must follow the kWindows rows (genre, style, target, solo, winA, winB), because
    // fixed[i] and spec are paired with the window by index.
    ChoiceWindow* all[] = { &genreWindow, &styleWindow, &targetWindow, &soloWindow, &winA, &winB };
    for (int i = 0; i < layout::kNumWindows; ++i)
    {
        const auto& spec = layout::kWindows[(size_t) i];
        auto& w = *all[i];
        w.setBounds(box(spec.bounds));
        w.key = spec.key;
        w.label = spec.label;
        hook(w);
        addAndMakeVisible(w);
        if (i < 4)
        {
            w.items = fixed[i].items;
            w.count = fixed[i].items.size();
            w.getter = fixed[i].getter;
            w.setter = fixed[i].setter;
        }
    }
}

void Panel::keyHelp(Key& key, const char* title, const char* helpKey)
{
    // Title and help key are captured as juce::String copies, so the handler does not depend on
    // the caller's pointers.
    key.onHover = [this, title = juce::String(title), helpKey = juce::String(helpKey)] {
        showHelp(title, {}, helpFor(helpKey));
    };
    key.onLeave = [this] { idleHelp(); };
}

void Panel::buildKeys()
{
    // Sets each fixed key's caption size, bounds and hover help from its layout row, found by help
    // key.
    auto place = [this](Key& key, const char* helpKey) {
        const auto& spec = keySpec(helpKey);
        key.captionSize = spec.captionSize;
        key.setBounds(box(spec.bounds));
        keyHelp(key, spec.title, spec.key);
        addAndMakeVisible(key);
    };
    place(listenKey, "listen");
    place(refKey, "ref");
    place(compareKey, "compare");
    place(trimKey, "trim");
    place(overviewKey, "overview");
    place(presetsKey, "presets");
    place(storeKey, "store");

    for (int k = 0; k < layout::kNumSnapKeys; ++k)
    {
        // Captions run A to D from 'A' + k, so k = 2 gives "C".
        auto key = std::make_unique<Key>(layout::kSnapSprite, juce::String::charToString((juce::juce_wchar) ('A' + k)),
                                         ink::dark);
        key->captionSize = layout::kSnapCaptionSize;
        key->setBounds(box(layout::snapKey(k)));
        keyHelp(*key, "SNAPSHOT", "snap");
        // The press passes on the mouse modifiers so pressSnap can tell a right-click from a plain
        // click.
        key->onPress = [this, k](const juce::MouseEvent& e) { pressSnap(k, e.mods); };
        addAndMakeVisible(*key);
        snapKeys[(size_t) k] = std::move(key);
    }

    storeKey.onPress = [this](const juce::MouseEvent&) { pressStore(); };
    presetsKey.onPress = [this](const juce::MouseEvent&) { pressPresets(); };
    screen.onSaveAs = [this] { askPresetName(); };

    place(monoKey, "mono");
    place(sideKey, "side");
    place(smallKey, "small");
    place(loudKey, "loud");

    listenKey.onPress = [this](const juce::MouseEvent&) { pressListen(); };
    refKey.onPress = [this](const juce::MouseEvent&) { pressRef(); };
    compareKey.onPress = [this](const juce::MouseEvent&) { pressCompare(); };
    trimKey.onPress = [this](const juce::MouseEvent& e) { pressTrim(e.mods); };
    overviewKey.onPress = [this](const juce::MouseEvent&) { pressOverview(); };
    monoKey.onPress = [this](const juce::MouseEvent&) { pressMono(); };
    sideKey.onPress = [this](const juce::MouseEvent&) { pressSide(); };
    smallKey.onPress = [this](const juce::MouseEvent&) { pressSmall(); };
    loudKey.onPress = [this](const juce::MouseEvent&) { pressLoud(); };

    // Band keys start with empty captions; bind fills them from the page's band names.
    for (int k = 0; k < layout::kNumBandKeys; ++k)
    {
        auto key = std::make_unique<Key>(layout::kBandSprite, juce::String(), ink::dark);
        key->captionSize = layout::kBandCaptionSize;
        key->setBounds(box(layout::bandKey(k)));
        key->onPress = [this, k](const juce::MouseEvent&) { pressBand(k); };
        key->onHover = [this, k] { hoverBand(k); };
        key->onLeave = [this] { idleHelp(); };
        addChildComponent(*key);
        bandKeys[(size_t) k] = std::move(key);
    }
}

void Panel::buildChain()
{
    // Position i gets a module key and a strip. strip.slot is the chain position, not the module;
    // the module at a position comes from chainOrder.
    for (int i = 0; i < layout::kNumStrips; ++i)
    {
        auto key = std::make_unique<Key>(layout::kModuleSprite, juce::String(), ink::dark);
        key->setBounds(box(layout::moduleKey(i)));
        key->onPress = [this, i](const juce::MouseEvent&) { pressModule(i); };
        key->onHover = [this, i] { hoverModule(i); };
        key->onLeave = [this] { idleHelp(); };
        addAndMakeVisible(*key);
        modKeys[(size_t) i] = std::move(key);

        auto& strip = strips[i];
        strip.slot = i;
        strip.setBounds(box(layout::chainStrip(i)));
        strip.onClick = [this](int position) { stripClick(position); };
        strip.onDrag = [this](int position, float d) { stripDrag(position, d); };
        strip.onDrop = [this](int position, float d) { stripDrop(position, d); };
        strip.onHover = [this] { showHelp("CHAIN", {}, helpFor("chainStrip")); };
        strip.onLeave = [this] { idleHelp(); };
        addAndMakeVisible(strip);
    }
}

void Panel::buildLamps()
{
    // Half the lamp image plus one: 36 units for the 70-pixel image, 1 without one.
    const int side = asset("lamp_on").getWidth() / 2 + 1;
    // Centres a square of the computed side on the lamp's layout point.
    auto place = [this, side](Lamp& lamp, layout::Point centre) {
        lamp.setBounds(juce::Rectangle<int>(side, side).withCentre({ centre.x, centre.y }));
        addAndMakeVisible(lamp);
    };
    place(powerLamp, layout::kPowerLamp);
    // The power lamp is set fully lit once, here.
    powerLamp.level = 1.0f;
    place(listenLamp, layout::kListenLamp);
    place(compareLamp, layout::kCompareLamp);
}

// Returns the first widget whose key matches, or null. Slot keys change in bind to the bound
// parameter ID or "aN", so a slot is found by its current key.
ParamWidget* Panel::widget(const juce::String& key) const
{
    for (const auto& w : widgets)
        if (w->key == key)
            return w.get();
    return nullptr;
}

// ---- drawing and pages ----------------------------------------------------------------------

void Panel::paint(juce::Graphics& g)
{
    // silk is passed by reference so the print is rendered once, on the first paint, and reused
    // afterwards.
    paintFaceplate(g, face, silk, page);
}

void Panel::setPage(int p)
{
    page = p;
    // Only a real page change ends the screen's edits and clears its drag marker; otherwise the
    // screen keeps them.
    if (screen.page != p)
    {
        screen.endEdits();
        screen.page = p;
        screen.dragged = -1;
        screen.repaint();
    }
    // Module pages restore that module's selected band; any other page uses band 0.
    screen.band = isModulePage(p) ? bandSel[p] : 0;
    screen.repaint();
    bind();
    // Only the page label plate's area is repainted for the new label, not the whole faceplate.
    repaint(box(layout::kPageLabelArea));
}

std::array<int, kNumModules> Panel::chainOrder() const
{
    // The order maps chain position to module. When the packed value does not unpack, the default
    // order is used.
    std::array<int, kNumModules> order {};
    if (!CorvaneProcessor::unpackOrder(processor.requestedOrder.load(), order))
        order = kDefaultOrder;
    return order;
}

// ---- bindings -----------------------------------------------------------------------------

void Panel::bind()
{
    // The binding depends on the page and, on module pages, on that page's selected band.
    const auto b = bindingFor(page, isModulePage(page) ? bandSel[page] : 0);
    for (int i = 0; i < 8; ++i)
    {
        const auto& id = b.knobs[(size_t) i];
        // An empty ID detaches the slot and gives it back its "aN" key, which hoverHelp shows as
        // UNASSIGNED.
        slots[i]->setParam(id.isEmpty() ? nullptr : processor.apvts.getParameter(id));
        slots[i]->key = id.isEmpty() ? "a" + juce::String(i) : id;
    }
    // A page window with no ID is hidden. Its label and caption are replaced only when the ID has
    // a spec row.
    for (auto [w, id] : { std::pair<ChoiceWindow*, juce::String> { &winA, b.winA }, { &winB, b.winB } })
    {
        w->setParam(id.isEmpty() ? nullptr : processor.apvts.getParameter(id));
        w->key = id;
        w->setVisible(id.isNotEmpty());
        if (const auto* row = findSpec(id))
        {
            w->label = row->label;
            w->caption = captionCase(row->label);
        }
        w->repaint();
    }
    // Only the first bands.size() keys show: with three band names, keys 0 to 2 are visible and 3
    // to 6 hidden.
    for (int k = 0; k < layout::kNumBandKeys; ++k)
    {
        auto& key = *bandKeys[(size_t) k];
        key.setVisible(k < b.bands.size());
        if (key.isVisible())
        {
            key.caption = b.bands[k];
            key.repaint();
        }
    }
    refreshScribbles();
}

void Panel::refreshScribbles()
{
    for (int i = 0; i < 8; ++i)
    {
        // An unassigned slot clears its strip.
        const auto* p = slots[i]->param;
        if (p == nullptr)
        {
            scribbles[i].set({}, {});
            continue;
        }
        if (const auto* row = findSpec(p->getParameterID()))
        {
            auto value = formatValue(*row, plainValue(*p));
            // The release scribble is rebuilt from the bus compressor's settings and the host
            // tempo, since RELEASE MODE can set the release as a note value.
            if (p->getParameterID() == "bc_rel")
                value = busCompReleaseScribble(screen.params.bc, processor.hostBpm.load(), value);
            scribbles[i].set(row->label, value);
        }
        else
            scribbles[i].set(p->getName(12).toUpperCase(), p->getCurrentValueAsText());
    }
}

// ---- help -----------------------------------------------------------------------------------

void Panel::showHelp(const juce::String& title, const juce::String& value, const juce::String& text)
{
    help.show(title, value, text);
}

void Panel::idleHelp()
{
    // The text shown whenever the pointer leaves a control.
    showHelp("CORVANE", "mixdown processor",
             "Pick a genre and style, play the main part and press LISTEN. Point at any control to see what it does.");
}

void Panel::hook(ParamWidget& w)
{
    w.onHover = [this](ParamWidget& hovered) { hoverHelp(hovered); };
    w.onLeave = [this] { idleHelp(); };
}

void Panel::hoverHelp(ParamWidget& w)
{
    // Starts with the widget's label as the title and the help text of the widget's key.
    juce::String value, title = w.label, text = helpFor(w.key);
    if (const auto* p = w.param)
    {
        // Host text and unit come first; a spec row then replaces the value with formatValue and
        // the title with the parameter's full name.
        value = withUnit(p->getCurrentValueAsText(), p->getLabel());
        if (const auto* row = findSpec(p->getParameterID()))
        {
            value = formatValue(*row, plainValue(*p));
            title = p->getName(40).toUpperCase();
        }
        // A bound slot's key may find no text, so the parameter ID is tried next.
        if (text.isEmpty())
            text = helpFor(p->getParameterID());
    }
    else if (w.count < 1 || w.items.isEmpty())
    {
        // Parameterless widgets without items: intensity shows its clamped name, and mode shows
        // SELF-MASTER for any getter value of 1 or more.
        if (w.key == "intensity")
            value = kIntensityNames[juce::jlimit(0, kNumIntensities - 1, intensityChoice())];
        else if (w.key == "mode")
            value = w.getter && w.getter() >= 1 ? "SELF-MASTER" : "HAND-OFF";
    }
    else
    {
        // Choice windows show the item at the getter's clamped index, or item 0 when there is no
        // getter.
        value = w.items[w.getter ? juce::jlimit(0, w.count - 1, w.getter()) : 0];
    }

    // An unbound knob slot overrides everything above with the UNASSIGNED text and no value.
    if (w.param == nullptr && w.key.length() == 2 && w.key.startsWith("a"))
    {
        title = "UNASSIGNED";
        text = "Not used on this page.";
        value = {};
    }
    showHelp(title, value, text);
}

// ---- chain strips ---------------------------------------------------------------------------

namespace
{
// The position a drag from position a by d units points at.
int dropTarget(int a, float d)
{
    // Rounds the drag to whole rows and clamps it to the chain: from position 2, a drag of -85
    // units gives -2.125, rounded to -2, so position 0; a drag of +55 gives 1.375, rounded to 1,
    // so position 3.
    return juce::jlimit(0, kNumModules - 1, a + (int) std::round(d / kChainRowUnits));
}
} // namespace

void Panel::stripClick(int position)
{
    // Clicking the strip of the module already open goes back to the overview; any other strip
    // opens the module at that position.
    const int m = chainOrder()[(size_t) juce::jlimit(0, kNumModules - 1, position)];
    setPage(m == page ? Page::Overview : m);
}

void Panel::stripDrag(int position, float distance)
{
    // Marks only the target strip, on the side the module would arrive from; when the target is
    // the drag's own position, no strip is marked.
    const int t = dropTarget(position, distance);
    for (int i = 0; i < layout::kNumStrips; ++i)
        strips[i].mark(i == t && t < position, i == t && t > position);
}

void Panel::stripDrop(int position, float distance)
{
    // Marks are cleared before anything else, so a drop that changes nothing still leaves no strip
    // marked.
    for (auto& strip : strips)
        strip.mark(false, false);
    const int t = dropTarget(position, distance);
    if (t == position)
        return;
    auto order = chainOrder();
    const int m = order[(size_t) position];
    // Shifts the modules between the two positions by one toward the vacated place. With order 0
    // to 8, moving position 1 to 3 gives 0,2,3,1,4,…, and moving position 3 to 1 gives
    // 0,3,1,2,4,….
    if (t > position)
        std::copy(order.begin() + position + 1, order.begin() + t + 1, order.begin() + position);
    else
        std::copy_backward(order.begin() + t, order.begin() + position, order.begin() + position + 1);
    order[(size_t) t] = m;
    // The new order goes to the processor; chainOrder reads it back on the next click or drop.
    processor.setOrder(order);
}

} // namespace cv::ui
