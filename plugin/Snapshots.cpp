// Snapshots: the whole chain captured as a "SNAP" tree, four slots of them,
// applying a tree as the named basis, and playing snapshots at matched loudness.
#include "plugin/PluginProcessor.h"
#include "plugin/StateText.h"

#include <optional>

namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

const juce::Identifier kSnap { "SNAP" }, kP { "P" };
} // namespace

// Unpacks requestedOrder four bits per module, module i taking bits 4i..4i+3, so each entry reads
// as 0..15; for example, a word ending in hex 21 gives o[0] = 1 and o[1] = 2.
juce::String CorvaneProcessor::orderText() const
{
    const std::uint64_t word = requestedOrder.load();
    std::array<int, cv::kNumModules> o {};
    for (int i = 0; i < cv::kNumModules; ++i)
        o[(size_t) i] = (int) ((word >> (4 * i)) & 0xf);
    return cv::state::orderString(o);
}

juce::ValueTree CorvaneProcessor::makeSnapTree() const
{
    // Parameter values go under the "P" child, each limited to its catalogue range so that a
    // recall reads back in range.
    juce::ValueTree snap(kSnap), params(kP);
    for (const auto& row : cv::kSpecs)
        params.setProperty(row.id, (double) cv::limitedValue(row, apvts.getRawParameterValue(row.id)->load()), nullptr);
    snap.addChild(params, -1, nullptr);

    snap.setProperty("order", orderText(), nullptr);
    cv::SolveSettings amounts;
    measureAmounts(amounts);
    cv::state::writeAmounts(snap, amounts.amKnown, amounts.amBc, amounts.amMb, amounts.amClip);

    // Only the settings, headline and notes are read under listenLock; the parameters, order and
    // amounts are gathered before it is taken.
    Lock lock(listenLock);
    cv::state::writeSettings(snap, settings);
    snap.setProperty("headline", headline, nullptr);
    cv::state::appendNotes(snap, notes);
    return snap;
}

void CorvaneProcessor::applySnapTree(const juce::ValueTree& tree, const juce::String& name)
{
    discardPendingPlans(); // a plan solved before the recall must not overwrite it
    // The parameters and the order reach the audio path together, as one change.
    std::optional<cv::SettingsBatch::Scope> together(std::in_place, batch);
    const auto params = tree.getChildWithName(kP);
    if (params.isValid())
        for (const auto& row : cv::kSpecs)
        {
            auto* param = apvts.getParameter(row.id);
            // A NaN fallback makes a missing attribute fail the finiteness test, so that parameter
            // is skipped.
            const double v = cv::state::number(params, row.id, std::nan(""));
            if (param == nullptr || ! std::isfinite(v))
                continue; // missing or not a number: the parameter keeps its value
            const float norm = param->convertTo0to1(cv::limitedValue(row, v));
            // An unchanged value is skipped, so the host sees no change gesture for it.
            if (std::abs(norm - param->getValue()) < 0.0000001f)
                continue;
            param->beginChangeGesture();
            param->setValueNotifyingHost(norm);
            param->endChangeGesture();
        }

    std::array<int, cv::kNumModules> newOrder {};
    // An unreadable order, or one that is not a permutation, falls back to the default order
    // rather than keeping the current one.
    if (! cv::state::orderPieces(tree.getProperty("order").toString(), newOrder) || ! isPermutation(newOrder))
        newOrder = cv::kDefaultOrder;
    requestedOrder.store(packOrder(newOrder));
    // Ends the batch scope before listenLock is taken, so the parameters and order are released as
    // one change.
    together.reset();

    {
        Lock lock(listenLock);
        settings.genre = cv::state::integer(tree, "genre", settings.genre, 0, 8);
        settings.style = cv::state::integer(tree, "style", settings.style, 0, 3);
        settings.intensity = cv::state::integer(tree, "intensity", settings.intensity, 0, 2);
        // The fallback here is 0, not the current value, and only the low eight bits are kept.
        settings.recipes = cv::state::integer(tree, "recipes", 0, 0, 0x7fffffff) & 0xff;
        // useRef stays false unless a reference is actually held.
        settings.useRef = hasReference && cv::state::flag(tree, "useRef", false);
        headline = cv::state::text(tree, "headline", headline);
        notes = cv::state::readNotes(tree);

        // The basis takes the parameters as they now stand after limiting, not the raw tree
        // values, so its hash matches what is playing.
        readParams(basis.params);
        basis.order = newOrder;
        cv::state::readAmounts(tree, basis.amKnown, basis.amBc, basis.amMb, basis.amClip);
        basis.name = name;
        basis.hash = cv::hashParams(basis.params);
        basis.valid = true;
    }

    fitArmed.store(false);
    resetMeters();
    ++notesVersion;
}

void CorvaneProcessor::storeSnap(int slot)
{
    // Only slots 0..3 exist; any other slot is ignored.
    if (slot < 0 || slot > 3)
        return;
    auto tree = makeSnapTree();
    Lock lock(listenLock);
    auto& s = snaps[(size_t) slot];
    s.tree = tree;
    s.used = true;
    // Keeps the headline text after its first "for "; a headline "Plan for vocals" gives a label
    // like "14:05  vocals".
    const auto after = headline.contains("for ") ? headline.fromFirstOccurrenceOf("for ", false, false) : juce::String();
    s.label = juce::Time::getCurrentTime().formatted("%H:%M") + "  " + after;
    s.tree.setProperty("label", s.label, nullptr);
    // Clearing levelKnown makes the next loudness reading start the slot's level afresh.
    s.levelKnown = false;
    activeSnap.store(slot);
    // Restarts the 3.5 second settling wait used by matchSnapshotLoudness.
    snapStartSample = sampleCount.load();
    ++notesVersion;
}

void CorvaneProcessor::recallSnap(int slot)
{
    juce::ValueTree tree;
    {
        Lock lock(listenLock);
        if (slot < 0 || slot > 3 || ! snaps[(size_t) slot].used)
            return;
        // The tree is copied out under the lock; applySnapTree then takes listenLock itself.
        tree = snaps[(size_t) slot].tree;
    }
    // Slot 0 is named "snapshot A", slot 3 "snapshot D".
    applySnapTree(tree, "snapshot " + juce::String::charToString((juce::juce_wchar) ('A' + slot)));
    Lock lock(listenLock);
    presetName = {};
    activeSnap.store(slot);
    snapStartSample = sampleCount.load();
}

void CorvaneProcessor::clearSnap(int slot)
{
    Lock lock(listenLock);
    if (slot < 0 || slot > 3 || ! snaps[(size_t) slot].used)
        return;
    snaps[(size_t) slot] = SnapSlot {};
    // Clearing the active slot leaves no snapshot active.
    if (activeSnap.load() == slot)
        activeSnap.store(-1);
    ++notesVersion;
}

void CorvaneProcessor::matchSnapshotLoudness()
{
    const int a = activeSnap.load();
    const std::uint64_t s = sampleCount.load();
    const std::uint64_t previous = lastTickSample;
    // A tick with no new samples since the last one leaves the slot level untouched.
    lastTickSample = s;

    Lock lock(listenLock);
    const bool activeUsed = a >= 0 && a < 4 && snaps[(size_t) a].used;
    // At 48000 Hz the slot is measured only once more than 168000 samples have passed since the
    // store or recall.
    if (activeUsed && s != previous && (double) (s - snapStartSample) > 3.5 * sampleRate.load()
        && ! compareOn.load() && inLoudness.shortTerm.load() > -50.0f && outLoudness.shortTerm.load() > -50.0f)
    {
        auto& slot = snaps[(size_t) a];
        const float m = matchDb.load();
        // Smooths by 5% per tick: a level of -2 with a reading of 0 becomes -1.9, while a first
        // reading is taken whole.
        slot.level = slot.levelKnown ? slot.level + 0.05f * (m - slot.level) : m;
        slot.levelKnown = true;
    }

    float g = 0.0f;
    const int usedCount = (int) std::count_if(snaps.begin(), snaps.end(), [](const SnapSlot& x) { return x.used; });
    // The gain brings the active slot to the level of the first used slot; with first at -3 and
    // active at -1, g is -2, and it is 0 when the active slot is the first.
    if (activeUsed && usedCount >= 2)
    {
        const auto first = std::find_if(snaps.begin(), snaps.end(), [](const SnapSlot& x) { return x.used; });
        if (first->levelKnown && snaps[(size_t) a].levelKnown)
            g = juce::jlimit(-18.0f, 18.0f, first->level - snaps[(size_t) a].level);
    }
    snapMatchDb.store(g);
}
