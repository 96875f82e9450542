// The panel's refresh tick: everything that can change without the user touching the panel
// is pulled from the processor here, and a control repaints only when what it shows changes.
#include "ui/Panel.h"

#include "params/Params.h"

namespace cv::ui
{
namespace
{
// The counter divided by 400 changes parity every 400 ms, so blinking keys are lit for 400 ms and
// dark for 400 ms.
constexpr juce::uint32 kBlinkMs = 400;
// Once this many milliseconds have passed and under 0.05 s has been captured, the readout shows
// "waiting".
constexpr juce::uint32 kWaitingAfterMs = 800;

void setLit(Key& key, bool lit)
{
    // It repaints only on a change, so calling it every tick costs little.
    if (key.lit == lit)
        return;
    key.lit = lit;
    key.repaint();
}

// A lamp repaints when its level moves by more than 0.02, or goes dark.
void setLevel(Lamp& lamp, float level)
{
    // Moves of 0.02 or less are skipped, but a drop to exactly zero always repaints, so a lamp
    // never stays faintly lit. For example, 0.01 to 0.0 repaints, while 0.30 to 0.31 does not.
    if (std::abs(level - lamp.level) <= 0.02f && !(level == 0.0f && lamp.level != 0.0f))
        return;
    lamp.level = level;
    lamp.repaint();
}

void setCaptionColour(Key& key, juce::Colour colour)
{
    if (key.colour == colour)
        return;
    key.colour = colour;
    key.repaint();
}

// "+1.2 dB", "-0.8 dB".
juce::String signedDb(float v, bool plus)
{
    // One decimal place; the caller decides whether positive values get a "+", and negative values
    // carry their own minus.
    return (plus ? "+" : "") + juce::String(v, 1) + " dB";
}

// The live status of a module on its chain strip.
juce::String stripStatus(int module, float level, const AllP& p)
{
    switch (module)
    {
        case kEq:
            return p.eq.hp_on ? "HP " + formatHz(p.eq.hp_f) : "flat";
        case kTransient:
            // The plus appears only above 0.05, so 0.04 reads "0.0 dB" while 0.06 reads "+0.1 dB".
            return signedDb(level, level > 0.05f);
        case kSaturation:
            return juce::String(level, 1) + " dB drive";
        case kStereo:
            // A mono crossover is reported only above 20.5; at or below that the strip reads
            // "full".
            return p.st.mono > 20.5f ? "mono < " + formatHz(p.st.mono) : "full";
        default:
            // Readings within ±0.05 print as a fixed "0.0 dB"; anything larger takes its sign from
            // the number alone.
            return std::abs(level) < 0.05f ? juce::String("0.0 dB") : signedDb(level, false);
    }
}
} // namespace

void Panel::timerCallback()
{
    // One blink phase is worked out per tick and passed to every refresher, so all blinking keys
    // flash together.
    const bool blinkLit = (juce::Time::getMillisecondCounter() / kBlinkMs) % 2 == 0;
    // The screen is fed first, because refreshChain then builds the strip statuses from the
    // screen.params this call has just read.
    feedScreen();
    refreshChain();
    refreshListen(blinkLit);
    refreshKeys(blinkLit);
    refreshScribbles();
    refreshChoices();
}

void Panel::feedScreen()
{
    processor.readParams(screen.params);
    handEdits.follow(processor, screen.params);

    // Headline and notes are copied only when the version counter moves, and then under
    // listenLock, so most ticks never take the lock.
    const int version = processor.notesVersion.load();
    if (version != screen.notesVersion)
    {
        screen.notesVersion = version;
        const std::lock_guard<std::recursive_mutex> lock(processor.listenLock);
        screen.headline = processor.headline;
        screen.notes = processor.notes;
    }

    screen.updateAnalysis();
    // The preset folder is scanned only while the presets page is open.
    if (page == Page::Presets)
        screen.scanPresets();
    screen.collectNodes();
    // Unlike the other controls, the screen repaints on every tick.
    screen.repaint();
}

void Panel::refreshChain()
{
    const auto order = chainOrder();
    // The clipper strip shows as on only when the mode value is above 0.5, while its key still
    // follows the clipper's own switch.
    const bool selfMaster = processor.modeRaw->load() > 0.5f;
    for (int i = 0; i < kNumModules; ++i)
    {
        // Strips and module keys are indexed by chain position; m is the module at position i.
        const int m = order[(size_t) i];
        const bool switchedOn = processor.onRaw[m]->load() > 0.5f;
        const bool on = switchedOn && (m != kClipper || selfMaster);
        const float level = processor.chain().modules[(size_t) m]->meter.load();
        // A strip is marked selected when its module is the open page.
        strips[i].show(m, on, stripStatus(m, level, screen.params), m == page);
        setLit(*modKeys[(size_t) i], switchedOn);
    }
}

void Panel::refreshListen(bool blinkLit)
{
    const int state = processor.listenState.load();
    const bool capturing = state == CorvaneProcessor::Capturing;
    const bool reference = capturing && processor.captureIsReference.load();
    // The listen key blinks during a non-reference capture, stays lit while analysing or building,
    // and is dark otherwise. The reference key blinks only during a reference capture.
    setLit(listenKey, capturing && !reference ? blinkLit
                                              : state == CorvaneProcessor::Analysing || state == CorvaneProcessor::Building);
    setLit(refKey, reference && blinkLit);

    if (capturing)
    {
        setLevel(listenLamp, blinkLit ? 1.0f : 0.25f);
        // The sample rate is floored at 1, so an unset rate of zero cannot divide by zero.
        const double seconds = processor.captured.load() / juce::jmax(processor.sampleRate.load(), 1.0);
        // "waiting" appears only after 800 ms with under 0.05 s captured; at 44.1 kHz that means
        // fewer than 2205 samples.
        const bool waiting = seconds < 0.05 && juce::Time::getMillisecondCounter() - captureStartMs > kWaitingAfterMs;
        heardLcd.set(waiting ? juce::String("waiting") : juce::String(seconds, 1) + " / 20 s", ink::lcdAmber);
        return;
    }
    if (state == CorvaneProcessor::Analysing || state == CorvaneProcessor::Building)
    {
        setLevel(listenLamp, 1.0f);
        heardLcd.set(state == CorvaneProcessor::Analysing ? "analysing" : "building", ink::lcdAmber);
        return;
    }
    const bool analysed = processor.hasAnalysis.load();
    // When idle, the lamp glows at 0.35 if an analysis exists and is dark otherwise. Any other
    // state not handled above lights it fully.
    if (state == CorvaneProcessor::Idle)
        setLevel(listenLamp, analysed ? 0.35f : 0.0f);
    else
        setLevel(listenLamp, 1.0f);
    // The readout shows "--" without an analysis; with one, it shows "ready" if a capture is held
    // and "saved" if not.
    heardLcd.set(!analysed ? "--" : processor.hasCapture.load() ? "ready" : "saved", ink::lcd);
}

void Panel::refreshKeys(bool blinkLit)
{
    const bool comparing = processor.compareOn.load();
    setLit(compareKey, comparing);
    setLevel(compareLamp, comparing ? 1.0f : 0.0f);
    const float match = processor.matchDb.load();
    // Zero and above get a plus, so 0 shows "+0.0 dB"; the readout turns amber while comparing.
    matchLcd.set(signedDb(match, match >= 0.0f), comparing ? ink::lcdAmber : ink::lcd);

    setLit(monoKey, processor.monoOn.load());
    setLit(sideKey, processor.sideOn.load());
    setLit(smallKey, processor.smallOn.load());
    setLit(loudKey, processor.loudOn.load());
    // A page value below zero is the overview.
    setLit(overviewKey, page < 0);
    setLit(presetsKey, page == Page::Presets);

    const int active = processor.activeSnap.load();
    // The used flags are copied under the lock and the keys are updated afterwards, so setLit runs
    // outside listenLock.
    bool used[4];
    {
        // A host restoring state on another thread rewrites the slots under the listen lock.
        const std::lock_guard<std::recursive_mutex> lock(processor.listenLock);
        for (int k = 0; k < 4; ++k)
            used[k] = processor.snaps[(size_t) k].used;
    }
    for (int k = 0; k < 4; ++k)
    {
        auto& key = *snapKeys[(size_t) k];
        setLit(key, active == k);
        // Empty snapshot slots draw their caption at about 35% opacity (0x59 of 0xFF).
        setCaptionColour(key, used[k] ? ink::dark : ink::dark.withAlpha((juce::uint8) 0x59));
    }
    setLit(storeKey, storeArmed && blinkLit);
    // Its text comes from the processor's band-solo switch.
    soloWindow.repaint();

    // Band keys only apply to module pages. This bound also keeps the bandSel[page] lookup below
    // in range.
    if (page < 0 || page >= kNumModules)
        return;
    for (int k = 0; k < (int) bandKeys.size(); ++k)
    {
        auto& key = *bandKeys[(size_t) k];
        if (key.isVisible())
            setLit(key, page == Page::Resonance ? processor.resonanceDelta.load() : bandSel[page] == k);
    }
}

void Panel::refreshChoices()
{
    // A choice widget repaints only when its selected index changes; a widget that is not found is
    // skipped.
    auto follow = [](ParamWidget* w, int& last) {
        if (w == nullptr)
            return;
        const int now = w->choice();
        if (now != last)
        {
            last = now;
            w->repaint();
        }
    };
    follow(widget("mode"), lastMode);
    follow(widget("intensity"), lastIntensity);

    // The settings are read under listenLock and compared after it; a change in any one of them
    // repaints all three windows.
    int genre, style, useRef;
    {
        const std::lock_guard<std::recursive_mutex> lock(processor.listenLock);
        genre = processor.settings.genre;
        style = processor.settings.style;
        useRef = processor.settings.useRef ? 1 : 0;
    }
    if (genre != lastGenre || style != lastStyle || useRef != lastUseRef)
    {
        lastGenre = genre;
        lastStyle = style;
        lastUseRef = useRef;
        genreWindow.repaint();
        styleWindow.repaint();
        targetWindow.repaint();
    }
}

} // namespace cv::ui
