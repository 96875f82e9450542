// The presets page: recipes, fitting, the default order, snapshot slots and preset files.

#include "ui/Screen.h"

#include "listen/Solver.h"
#include "plugin/Files.h"
#include "plugin/PluginProcessor.h"
#include "ui/ScreenPageKit.h"
#include "ui/Widgets.h"

namespace cv::ui
{
namespace
{
// The right-hand column's left edge and width; the snapshot slots, the preset list, its buttons
// and the failure box all share them, so the box and the list rows line up.
constexpr float R = 674.0f, W = 216.0f; // the right-hand column: the notes column's x and width
// The preset list draws at most this many rows; drawPresetList, scanPresets and showSavedPreset
// all clamp presetScroll to count minus kRows.
constexpr int kRows = 6;                // preset rows shown at once

void heading(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    g.setColour(ink::lcdDim);
    g.setFont(helvetica("Bold", 10.0f));
    drawTracked(g, text, area, juce::Justification::centredLeft, 0.12f);
}

// Slot 0 reads "A", slot 2 "C"; callers keep m within 0 to 3.
juce::String slotLetter(int m) { return juce::String::charToString((juce::juce_wchar) ('A' + m)); }

// The preset list starts at kListTop; the right-hand column ends at the notes column's end.
constexpr float kListTop = 282.0f, kColumnBottom = 466.0f;

// How far the preset list reaches below its top: its rows and the footer, or the empty list's text.
float listHeight(int count)
{
    // Rows sit 22 px apart and are 20 px tall, so the last row adds only its height: 3 presets
    // reach 22 * 2 + 20 = 64 px, 8 presets reach 22 * 5 + 20 = 130 px plus the 16 px footer, 146.
    constexpr float kRowPitch = 22.0f, kRowHeight = 20.0f, kEmptyText = 40.0f;
    constexpr float kFooter = 4.0f + 12.0f; // a gap, then its line
    if (count == 0)
        return kEmptyText;
    const float rows = kRowPitch * (float) (std::min(count, kRows) - 1) + kRowHeight;
    return count > kRows ? rows + kFooter : rows;
}

// A failure message as the page shows it: right under SAVE AS and FOLDER on a box of its own,
// wrapped to the right-hand column (a folder path too long for a line breaks after a "/"), in
// as many lines as the list below leaves room for; the list moves down below it meanwhile, so
// no row is covered. The help window shows the whole text.
constexpr float kMessageTop = 280.0f, kMessagePadX = 6.0f, kMessagePadY = 3.0f;

juce::Font messageFont() { return helvetica("Medium", 10.2f); }

struct MessageBox
{
    juce::String text;
    int lines = 0;
    juce::Rectangle<float> area; // empty while no message shows
};

MessageBox layOutMessage(const juce::String& message, int presets)
{
    const auto font = messageFont();
    // The room is measured against the list at its unshifted top. With no presets: 466 - (282 +
    // 40) - 6 = 138 px for text lines.
    const float room = kColumnBottom - (kListTop + listHeight(presets)) - 2.0f * kMessagePadY;
    // At least one line is kept even when the list leaves no room, so a failure is never laid out
    // with zero lines.
    const int most = juce::jmax(1, (int) (room / font.getHeight()));
    const int lines = wrapped(message, font, W - 2.0f * kMessagePadX, most).size();
    // The box starts at 280, two pixels above the list's own top, and its height is what
    // drawPresetList then moves the list down by.
    return { message, lines, { R, kMessageTop, W, 2.0f * kMessagePadY + font.getHeight() * (float) lines } };
}

void drawMessage(juce::Graphics& g, const MessageBox& box)
{
    // A default MessageBox has an empty area, which is how pagePresets says that no message is
    // showing.
    if (box.area.isEmpty())
        return;
    g.setColour(ink::screen);
    g.fillRoundedRectangle(box.area, 3.0f);
    g.setColour(alpha(ink::cut, 0x80));
    g.drawRoundedRectangle(box.area.reduced(0.5f), 3.0f, 1.0f);
    g.setColour(ink::cut);
    g.setFont(messageFont());
    drawWrapped(g, box.text, box.area.reduced(kMessagePadX, kMessagePadY), box.lines);
}

// A preset's name inside a message: at most half a line of it, so the reason after it stays in view.
juce::String nameInMessage(const juce::String& name)
{
    // Half the text width of the box, so the name takes at most about one of the wrapped lines.
    return shortened(name, messageFont(), 0.5f * (W - 2.0f * kMessagePadX));
}

// "+" in front from 0 up, one decimal, " dB".
juce::String signedDb(float v) { return (v >= 0.0f ? "+" : "") + juce::String(v, 1) + " dB"; }

using Lock = std::lock_guard<std::recursive_mutex>;

// What a slot shows. A host restoring state on another thread rewrites the slots under the
// listen lock, so the page draws from a copy.
struct SlotView
{
    bool used = false;
    juce::String label;
    // Only meaningful when levelKnown is set; drawSnapshotSlots otherwise shows a placeholder line
    // instead of a level.
    float level = 0.0f;
    bool levelKnown = false;
};

std::array<SlotView, 4> copySlots(const CorvaneProcessor& p)
{
    std::array<SlotView, 4> views;
    // All four slots are copied under one lock, so a slot's used flag, label and level come from
    // the same moment.
    const Lock lock(p.listenLock);
    for (size_t m = 0; m < views.size(); ++m)
        views[m] = { p.snaps[m].used, p.snaps[m].label, p.snaps[m].level, p.snaps[m].levelKnown };
    return views;
}

bool slotUsed(const CorvaneProcessor& p, int m)
{
    const Lock lock(p.listenLock);
    return p.snaps[(size_t) m].used;
}

int recipesNow(const CorvaneProcessor& p)
{
    const Lock lock(p.listenLock);
    return p.settings.recipes;
}
} // namespace

void showMenuAt(const juce::PopupMenu& menu, juce::Component& target, juce::Rectangle<int> area,
                std::function<void(int)> done)
{
    // The menu is copied because the caller passes it as const. The area is turned into screen
    // coordinates, since the menu is placed on the screen, not inside the component.
    juce::PopupMenu(menu).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target).withTargetScreenArea(
                           target.localAreaToGlobal(area)),
                       std::move(done));
}

// ---- drawing --------------------------------------------------------------------------------

void Screen::presetButton(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, int kind,
                          bool enabled)
{
    // The hit this button would get is the next index in hits. hoverHit indexes into the order
    // this paint draws in, so that index is what a hovered button would hold.
    const bool hovered = enabled && hoverHit == (int) hits.size();
    g.setColour(hovered ? alpha(ink::lcdAmber, 0x24) : ink::grid);
    g.fillRoundedRectangle(area, 3.0f);
    const auto line = hovered ? ink::lcdAmber : enabled ? alpha(ink::lcd, 0xB2) : ink::gridStrong;
    g.setColour(line);
    g.drawRoundedRectangle(area, 3.0f, 1.0f);
    g.setFont(helvetica("Bold", 9.6f));
    drawTracked(g, label, area, juce::Justification::centred, 0.1f);
    // A disabled button records no hit. FIT is left out until an analysis exists, and every later
    // hit index then moves down by one.
    if (enabled)
        hits.push_back({ area, kind, 0, {} });
}

void Screen::pagePresets(juce::Graphics& g)
{
    auto& p = processor;
    // Hits are rebuilt on every paint in drawing order: recipes, FIT, DEFAULT ORDER, slots, SAVE
    // AS, FOLDER, preset rows.
    hits.clear();
    const bool analysed = p.hasAnalysis.load();
    const auto basis = p.basisName();
    // The basis flag is read under the listen lock, the same lock the processor's other listen
    // state is read under on this page.
    const bool basisValid = [&p] {
        const Lock lock(p.listenLock);
        return p.basis.valid;
    }();
    drawFrame(g, "PRESETS",
              basisValid ? "from " + basis : analysed ? juce::String("built by LISTEN") : juce::String("not listened yet"));

    heading(g, "RECIPES", { 14, 30, 200, 14 });
    g.setFont(helvetica("Medium", 10.0f));
    g.drawText("stack them: LISTEN builds with them", juce::Rectangle<float>(84, 30, 300, 14),
               juce::Justification::centredLeft, false);

    const int recipes = recipesNow(p);
    for (int k = 0; k < cv::kNumRecipes; ++k)
    {
        // Two columns 315 px apart and rows 64 px apart: recipe 0 sits at (14, 52), recipe 1 at
        // (329, 52), recipe 2 at (14, 116).
        const float x = 14.0f + 315.0f * (float) (k % 2), y = 52.0f + 64.0f * (float) (k / 2);
        // recipes is a bit mask; bit k set means recipe k is on.
        const bool on = (recipes >> k) & 1;
        // Checked before this recipe's hit is pushed, so hits.size() is the index the hit is about
        // to get.
        if (hoverHit == (int) hits.size())
        {
            g.setColour(alpha(ink::lcdAmber, 0x14));
            g.fillRoundedRectangle({ x, y, 301, 58 }, 3.0f);
        }
        g.setColour(on ? ink::lcdAmber : ink::lcdDim);
        g.drawRect(juce::Rectangle<float>(x + 4, y + 5, 12, 12), 1.2f);
        if (on)
            g.fillRect(juce::Rectangle<float>(x + 7, y + 8, 6, 6));
        g.setColour(on ? ink::lcdAmber : ink::lcd);
        g.setFont(helvetica("Bold", 11.2f));
        drawTracked(g, juce::String(cv::kRecipeNames[k]).toUpperCase(), { x + 24, y + 2, 277, 17 },
                    juce::Justification::centredLeft, 0.06f);
        g.setColour(alpha(ink::lcd, on ? 0xD9 : 0x99));
        g.setFont(helvetica("Medium", 10.0f));
        drawWrapped(g, cv::kRecipeInfo[k], { x + 24, y + 19, 275, 38 }, 3);
        // Kind 1 is a recipe; its index is the bit that clickItem flips.
        hits.push_back({ { x, y, 301, 58 }, 1, k, {} });
    }

    g.setColour(ink::lcdDim);
    g.setFont(helvetica("Medium", 10.2f));
    drawWrapped(g,
                "Recipes decide which modules LISTEN may use and how far each may move; the genre or reference still "
                "decides where the tone goes. KEEP DYNAMICS and LOUD AND DENSE exclude each other. Changing a recipe "
                "rebuilds the chain from the last listen.",
                { 14, 316, 616, 44 }, 3);

    heading(g, "FIT", { 14, 372, 200, 14 });
    // Kind 3 is FIT. It is enabled only once an analysis exists; clickItem checks the same flag
    // again at click time.
    presetButton(g, { 14, 392, 190, 24 }, "FIT TO THE LAST LISTEN", 3, analysed);
    // The basis' name takes no more room than a preset row, so what a fit does stays in view.
    const auto fitFont = helvetica("Medium", 10.2f);
    g.setColour(alpha(ink::lcd, 0xBF));
    g.setFont(fitFont);
    drawWrapped(g,
                "Keeps " + shortened(basis, fitFont, W)
                    + ": modules, order and character. Solves EQ corrections, thresholds and output for this track. "
                      "LISTEN offers the same each time you press it.",
                { 218, 388, 412, 34 }, 2);
    // Kind 7 restores cv::kDefaultOrder.
    presetButton(g, { 14, 436, 190, 24 }, "DEFAULT ORDER", 7, true);

    drawSnapshotSlots(g);
    // The last failure, for a few seconds, where the user looks after SAVE AS, FOLDER or a
    // Trash menu, with the list moved down below it.
    const bool showing = presetMessage.isNotEmpty() && juce::Time::getMillisecondCounter() < presetMessageUntil;
    const auto message = showing ? layOutMessage(presetMessage, presetNames.size()) : MessageBox {};
    // The list is drawn moved down by the box's height; with no message that height is 0.
    drawPresetList(g, message.area.getHeight());
    // The box is drawn after the list, so it stays on top of it.
    drawMessage(g, message);
}

void Screen::drawSnapshotSlots(juce::Graphics& g)
{
    auto& p = processor;
    heading(g, "SNAPSHOTS", { R, 30, W, 14 });
    // The active slot is read before the copy, outside the lock, so the highlight and the slot
    // contents are two separate reads.
    const int active = p.activeSnap.load();
    const auto slots = copySlots(p);
    for (int m = 0; m < 4; ++m)
    {
        const float y = 50.0f + 36.0f * (float) m;
        const auto& slot = slots[(size_t) m];
        const bool isActive = m == active;
        // A hovered slot gets a fainter fill than the active one; the active slot keeps its fill
        // whether hovered or not.
        if (isActive || hoverHit == (int) hits.size())
        {
            g.setColour(alpha(ink::lcdAmber, isActive ? 0x1F : 0x12));
            g.fillRoundedRectangle({ R, y, W, 32 }, 3.0f);
        }
        g.setColour(isActive ? ink::lcdAmber : slot.used ? ink::lcd : ink::lcdDim);
        g.setFont(helvetica("Bold", 13.0f));
        g.drawText(slotLetter(m), juce::Rectangle<float>(R + 4, y, 18, 32), juce::Justification::centred, false);
        const auto line = [&g](const juce::String& text, juce::Rectangle<float> area, juce::Colour colour) {
            const auto font = helvetica("Medium", 9.8f);
            drawLine(g, shortened(text, font, area.getWidth()), area, colour, font);
        };
        if (slot.used)
        {
            line(slot.label, { R + 26, y + 2, W - 28, 14 }, alpha(ink::lcd, 0xD9));
            line(slot.levelKnown ? "chain " + signedDb(slot.level) : juce::String("level measured once it plays"),
                 { R + 26, y + 16, W - 28, 13 }, ink::lcdDim);
        }
        else
            line("empty: click to store", { R + 26, y, W - 28, 32 }, ink::lcdDim);
        // Kind 2 is a slot; every slot records a hit, empty or not, so clicking an empty slot
        // stores into it.
        hits.push_back({ { R, y, W, 32 }, 2, m, {} });
    }

    // Under 0.05 dB either way no offset is shown. An offset of -2.34 reads "-2.3 dB" and 1.2
    // reads "+1.2 dB"; the "+" is added here because juce::String prints no sign for positive
    // values.
    const float match = p.snapMatchDb.load();
    g.setColour(ink::lcdDim);
    g.setFont(helvetica("Medium", 9.8f));
    drawWrapped(g,
                std::abs(match) > 0.05f
                    ? "Playing at the first snapshot's loudness: " + (match > 0.0f ? juce::String("+") : juce::String())
                          + juce::String(match, 1) + " dB (monitoring only)."
                    : juce::String("Snapshots play at the first one's loudness, so you compare sound, not level. "
                                   "Monitoring only."),
                { R, 196, W, 28 }, 2);
}

void Screen::drawPresetList(juce::Graphics& g, float down)
{
    heading(g, "YOUR PRESETS", { R, 234, W, 14 });
    presetButton(g, { R, 252, 104, 22 }, "SAVE AS", 4, true);
    presetButton(g, { R + 112, 252, 104, 22 }, "FOLDER", 5, true);

    // down is the height of the failure box, 0 when none shows.
    const float top = kListTop + down;
    const int count = presetNames.size();
    if (count == 0)
    {
        g.setColour(ink::lcdDim);
        g.setFont(helvetica("Medium", 9.8f));
        drawWrapped(g, "None yet. SAVE AS keeps the whole chain as a file you can load into any session.",
                    { R, top, W, 40 }, 3);
        return;
    }
    // The loaded preset's name is copied under the listen lock; any row with that name is drawn as
    // current.
    const auto currentName = [this] {
        const std::lock_guard<std::recursive_mutex> lock(processor.listenLock);
        return processor.presetName;
    }();
    const auto rowFont = helvetica("Medium", 10.4f);
    // The scroll is clamped again here because the list may have shrunk since presetScroll was
    // set. With 10 presets and presetScroll 7, rows 4 to 9 show.
    const int first = juce::jlimit(0, std::max(count - kRows, 0), presetScroll);
    for (int r = 0; r < kRows && first + r < count; ++r)
    {
        const int i = first + r;
        const float y = top + 22.0f * (float) r;
        const juce::Rectangle<float> row { R, y, W, 20 };
        const bool current = presetNames[i] == currentName;
        if (current || hoverHit == (int) hits.size())
        {
            g.setColour(alpha(ink::lcdAmber, current ? 0x1F : 0x12));
            g.fillRoundedRectangle(row, 3.0f);
        }
        const float textWidth = std::max(W - 8, 0.0f);
        drawLine(g, shortened(presetNames[i], rowFont, textWidth), { R + 8, y, textWidth, 20 },
                 current ? ink::lcdAmber : alpha(ink::lcd, 0xD9), rowFont);
        // Kind 6 carries the name drawn, so a click acts on that name even if the list is
        // rescanned before it arrives.
        hits.push_back({ row, 6, i, presetNames[i] });
    }
    if (count > kRows)
    {
        g.setColour(ink::lcdDim);
        g.setFont(monoFont(9.0f));
        // With 10 presets and first 4 this reads "5-10 of 10, scroll for more". It is placed on
        // the last 12 px of the height listHeight gives.
        g.drawText(juce::String(first + 1) + "-" + juce::String(std::min(first + kRows, count)) + " of "
                       + juce::String(count) + ", scroll for more",
                   juce::Rectangle<float>(R, top + listHeight(count) - 12, W, 12), juce::Justification::centredLeft,
                   false);
    }
}

// ---- folder scan ----------------------------------------------------------------------------

void Screen::scanPresets()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Zero forces a scan now. Otherwise a scan is due once more than 1000 ms have passed; the
    // unsigned subtraction stays correct across the counter's wrap.
    const bool due = presetsScannedAt == 0 || now - presetsScannedAt > 1000;
    // presetsScannedAt is 0 again when a click asked for a rescan after the last scan began:
    // that scan's names may be out of date (a preset just moved to the Trash), so they are
    // not taken; the next scan replaces them.
    if (presetsScannedAt != 0 && presetScan.collect(presetNames))
    {
        // A finished scan may return fewer names, so the scroll is pulled back to keep the last
        // rows filled.
        presetScroll = juce::jlimit(0, std::max(presetNames.size() - kRows, 0), presetScroll);
        repaint();
    }
    if (! due || presetScan.scanning())
        return;
    presetScan.start();
    // Kept at 1 or more, so 0 keeps meaning only that a rescan was asked for.
    presetsScannedAt = std::max<juce::uint32>(now, 1);
}

void Screen::showSavedPreset(const juce::String& name)
{
    // The saved name is put in the list at once, so it appears before the next scan reports it.
    if (! presetNames.contains(name))
    {
        presetNames.add(name);
        presetNames.sortNatural(); // as a scan sorts
    }
    const int i = presetNames.indexOf(name);
    // The scroll moves only as far as needed to show the row. Saving the tenth preset (i = 9) from
    // scroll 0 gives 9 - 6 + 1 = 4, so rows 4 to 9 show.
    if (i < presetScroll)
        presetScroll = i;
    else if (i >= presetScroll + kRows)
        presetScroll = i - kRows + 1;
    presetScroll = juce::jlimit(0, std::max(presetNames.size() - kRows, 0), presetScroll);
    // Asks for a rescan, and any scan already running is not taken.
    presetsScannedAt = 0;
    repaint();
}

void Screen::showPresetMessage(const juce::String& text)
{
    presetMessage = text;
    // Never 0, the value clearPresetMessage leaves to mean no message.
    presetMessageUntil = std::max<juce::uint32>(juce::Time::getMillisecondCounter() + kMessageMs, 1);
    repaint();
}

void Screen::showPresetFailure(const juce::String& title, const juce::String& text)
{
    // The page shows the text for kMessageMs and the help window gets the title with it.
    showPresetMessage(text);
    if (onHelp)
        onHelp(title, text);
}

void Screen::clearPresetMessage()
{
    if (presetMessage.isEmpty())
        return;
    presetMessage = {};
    presetMessageUntil = 0;
    repaint();
}

// ---- clicks ---------------------------------------------------------------------------------

void Screen::clickItem(const Hit& hit, bool menu)
{
    auto& p = processor;
    switch (hit.kind)
    {
        case 1:
            if (hit.index >= 0 && hit.index < cv::kNumRecipes)
                p.setRecipe(hit.index, ((recipesNow(p) >> hit.index) & 1) == 0);
            break;
        case 2: clickSlot(hit, menu); break;
        case 3:
            // Checked again here: the hit was recorded at paint time and the analysis state may
            // have changed since.
            if (p.hasAnalysis.load())
                p.fitToLastListen();
            break;
        case 4:
            if (onSaveAs)
                onSaveAs();
            break;
        case 5: openPresetFolder(); break;
        case 6: clickPreset(hit, menu); break;
        case 7: p.setOrder(cv::kDefaultOrder); break;
        default: break;
    }
    // Every click, on a hit or not, asks for a rescan, because any of these actions may change the
    // preset folder or the current preset.
    presetsScannedAt = 0;
}

void Screen::clickSlot(const Hit& hit, bool menu)
{
    const int m = hit.index;
    if (m < 0 || m > 3)
        return;
    auto& p = processor;
    if (! menu)
    {
        // A plain click recalls a used slot and stores into an empty one; only the menu can
        // overwrite or clear a used slot.
        if (slotUsed(p, m))
            p.recallSnap(m);
        else
            p.storeSnap(m);
        return;
    }
    juce::PopupMenu items;
    items.addItem(1, "Store the current settings here");
    // Clear is greyed out for an empty slot.
    items.addItem(2, "Clear", slotUsed(p, m));
    // The slot number is captured by value; the answer comes later, after the menu closes.
    itemMenu(items, hit, [m](Screen& screen, int result) {
        if (result == 1)
            screen.processor.storeSnap(m);
        else if (result == 2)
            screen.processor.clearSnap(m);
    });
}

void Screen::clickPreset(const Hit& hit, bool menu)
{
    // The list may have been rescanned since the paint that recorded the hit: act only on the
    // name drawn there, and only while it is still listed.
    const juce::String name = hit.name;
    // A name that a rescan has since dropped is ignored, so a click cannot load or trash a preset
    // that is no longer listed.
    if (name.isEmpty() || ! presetNames.contains(name))
        return;
    if (! menu)
    {
        processor.loadPreset(name);
        return;
    }
    juce::PopupMenu items;
    items.addItem(1, "Move \"" + menuName(name) + "\" to the Trash");
    // The name is captured by value, so the answer still names the preset that was right-clicked.
    itemMenu(items, hit, [name](Screen& screen, int result) {
        if (result == 1)
            screen.trashPreset(name);
    });
}

void Screen::itemMenu(const juce::PopupMenu& items, const Hit& hit, std::function<void(Screen&, int)> answer)
{
    // The screen may be deleted while the menu is open. The safe pointer turns null then, and the
    // answer is dropped.
    juce::Component::SafePointer<Screen> safe(this);
    openMenu(items, *this, hit.area.toNearestInt(), [safe, answer = std::move(answer)](int result) {
        if (safe == nullptr)
            return;
        answer(*safe, result);
        // The menu covered the screen, so the highlight is set again from where the pointer really
        // is now.
        safe->hoverAtPointer();
    });
}

void Screen::trashPreset(const juce::String& name)
{
    auto& p = processor;
    const auto file = CorvaneProcessor::presetFile(name);
    // The rescan is asked for before the existence check, so the list catches up even when the
    // file is already gone.
    presetsScannedAt = 0;
    repaint();
    if (! file.exists()) // gone since the list was drawn: the rescan is all there is to do
        return;
    const auto moved = cv::files::moveToTrash(file, cv::files::trashIn(cv::files::dataHomeFromEnvironment()));
    if (moved.failed())
    {
        showPresetFailure("TRASH",
                          "Could not move '" + nameInMessage(name) + "' to the Trash: " + moved.getErrorMessage());
        return;
    }
    // Only after a successful move: the current name is dropped if it was this preset, and
    // notesVersion is raised, both under the listen lock.
    const std::lock_guard<std::recursive_mutex> lock(p.listenLock);
    if (p.presetName == name)
        p.presetName = {};
    ++p.notesVersion;
}

void Screen::openPresetFolder()
{
    const auto folder = CorvaneProcessor::presetFolder();
    // The failure text is built up front, so the asynchronous callback needs only the string, not
    // the folder.
    const auto failed = "Could not open " + folder.getFullPathName() + ".";
    juce::Component::SafePointer<Screen> safe(this);
    // The folder is created first, since opening a missing folder would fail. The callback reports
    // a later failure only while the screen still exists.
    const bool started = folder.createDirectory().wasOk() && cv::files::openFolder(folder, [safe, failed](bool ok) {
                             if (! ok && safe != nullptr)
                                 safe->showPresetFailure("FOLDER", failed);
                         });
    // Covers both the folder not being created and openFolder returning false straight away.
    if (! started)
        showPresetFailure("FOLDER", failed);
}

// ---- hover help -----------------------------------------------------------------------------

std::pair<juce::String, juce::String> Screen::itemHelp(const Hit* item) const
{
    // With nothing under the pointer the help shows the page's general text.
    if (item == nullptr)
        return { "PRESETS", "Recipes steer LISTEN; snapshots and presets recall a whole chain." };
    const int i = item->index;
    switch (item->kind)
    {
        case 1:
            if (i >= 0 && i < cv::kNumRecipes)
                return { juce::String(cv::kRecipeNames[i]).toUpperCase(), cv::kRecipeInfo[i] };
            // An index out of range falls through to the general text at the end.
            break;
        case 2:
            if (i >= 0 && i < 4)
                return { "SNAPSHOT " + slotLetter(i),
                         slotUsed(processor, i)
                             ? "Click to recall it. Right-click to store the current settings here, or to clear it."
                             : "Empty: click to store the current settings here." };
            break;
        case 3:
            // The basis name is read when the help is asked for, so it follows the latest fit or
            // load.
            return { "FIT", "Keeps " + processor.basisName()
                                + " (modules, order, character) and solves its EQ corrections, thresholds and output "
                                  "for the recording LISTEN already heard." };
        case 4:
            return { "SAVE AS",
                     "Saves the whole chain as a preset file: settings, order, genre, style, intensity and recipes." };
        case 5:
            return { "FOLDER", "Opens the preset folder in the file manager: "
                                   + CorvaneProcessor::presetFolder().getFullPathName() };
        case 6:
            return { "PRESET", "Click to load it: it replaces everything until you LISTEN again, which then offers to "
                               "fit it. Right-click to move it to the Trash." };
        case 7: return { "DEFAULT ORDER", "Puts the modules back in the default order." };
        default: break;
    }
    // Reached for unknown kinds and out-of-range indexes; it matches the text used when nothing is
    // hovered.
    return { "PRESETS", "Recipes steer LISTEN; snapshots and presets recall a whole chain." };
}

} // namespace cv::ui
