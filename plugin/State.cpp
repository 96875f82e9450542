// The host state: the parameter tree "PARAMS" with a "CORVANE" child for the
// order, solve settings, reference, analysis, notes, snapshots and basis.
#include "plugin/PluginProcessor.h"
#include "plugin/StateText.h"
#include "plugin/StateXml.h"

#include <optional>

namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

const juce::Identifier kCorvane { "CORVANE" }, kSnaps { "SNAPS" }, kSnap { "SNAP" }, kBasis { "BASIS" }, kParam { "PARAM" };

// Non-finite "value"s of a restored parameter tree are dropped so the framework
// keeps the parameter's current value instead of reading a NaN.
void dropNonFiniteValues(juce::ValueTree& params, juce::AudioProcessorValueTreeState& apvts)
{
    for (auto child : params)
        if (child.hasType(kParam))
        {
            const double v = (double) child.getProperty("value");
            if (! std::isfinite(v))
                if (auto* raw = apvts.getRawParameterValue(child.getProperty("id").toString()))
                    child.setProperty("value", (double) raw->load(), nullptr);
        }
}

// Every "value" of a parameter tree about to be saved rewritten from the
// parameter's raw value as it may hold it: finite and within its range.
void limitSavedValues(juce::ValueTree& params, juce::AudioProcessorValueTreeState& apvts)
{
    for (auto child : params)
        if (child.hasType(kParam))
        {
            const auto id = child.getProperty("id").toString();
            const auto* row = cv::findSpec(id);
            auto* raw = apvts.getRawParameterValue(id);
            if (row != nullptr && raw != nullptr)
                child.setProperty("value", (double) cv::limitedValue(*row, raw->load()), nullptr);
        }
}

// The plain values of a restored tree's float parameters, by catalogue row (NaN
// where there is none). Read before the tree goes to the framework, which
// rewrites its values as it sets the parameters.
std::array<float, cv::kNumParams> exactPlainValues(const juce::ValueTree& params)
{
    std::array<float, cv::kNumParams> values;
    values.fill(std::nanf(""));
    for (const auto& child : params)
        if (child.hasType(kParam))
        {
            const int k = cv::specIndex(child.getProperty("id").toString());
            const auto& row = cv::kSpecs[(size_t) std::max(k, 0)];
            const double v = (double) child.getProperty("value");
            if (k >= 0 && row.unit != cv::Choice && row.unit != cv::Toggle && std::isfinite(v))
                values[(size_t) k] = cv::limitedValue(row, v);
        }
    return values;
}

// The float parameters set to exactly those values. The framework sets them
// through the normalised form, which can move a value by a step
// (1.366597294807434 comes back as 1.366597175598145); a state saved again right
// after it was loaded must be the same bytes.
void setExactPlainValues(const std::array<float, cv::kNumParams>& values, juce::AudioProcessorValueTreeState& apvts)
{
    for (size_t k = 0; k < values.size(); ++k)
        if (std::isfinite(values[k]))
            if (auto* raw = apvts.getRawParameterValue(cv::kSpecs[k].id))
                raw->store(values[k]);
}

// Takes the "CORVANE" children out of the parameter tree and returns the last one
// (the writer puts it last; a blob with several would otherwise keep a stale one in
// the parameter tree for good). Anything else but "PARAM" children goes too.
juce::ValueTree takeCorvane(juce::ValueTree& params)
{
    juce::ValueTree corvane;
    for (int i = params.getNumChildren(); --i >= 0;)
    {
        const auto child = params.getChild(i);
        if (child.hasType(kCorvane) && ! corvane.isValid())
            corvane = child;
        if (! child.hasType(kParam))
            params.removeChild(i, nullptr);
    }
    return corvane;
}

// What the "analysis" attribute holds: the byte count, a full stop, then the
// framework's six-bit characters. The count is checked before anything is
// decoded, so a negative or huge count never reaches the framework's decoder.
enum class SavedAnalysis { Unreadable, OtherSize, Record };

SavedAnalysis readSavedAnalysis(const juce::String& text, juce::MemoryBlock& record)
{
    const auto count = text.upToFirstOccurrenceOf(".", false, false);
    if (! text.containsChar('.') || count.isEmpty() || count.length() > 18 || ! count.containsOnly("0123456789"))
        return SavedAnalysis::Unreadable;
    const juce::int64 bytes = count.getLargeIntValue();
    if (bytes == 0)
        return SavedAnalysis::Unreadable;
    if (bytes != (juce::int64) cv::kAnalysisBytes)
        return SavedAnalysis::OtherSize;
    return record.fromBase64Encoding(text) && record.getSize() == cv::kAnalysisBytes ? SavedAnalysis::Record
                                                                                     : SavedAnalysis::Unreadable;
}

// The record as saved: limited as the reader limits it, so it reads back the same.
juce::String analysisText(const cv::Analysis& analysis)
{
    const auto saved = cv::analysisWithinRanges(analysis);
    return juce::MemoryBlock(&saved, sizeof saved).toBase64Encoding();
}
} // namespace

void CorvaneProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    limitSavedValues(state, apvts);
    juce::ValueTree corvane(kCorvane);
    corvane.setProperty("order", orderText(), nullptr);
    juce::ValueTree snapsTree(kSnaps);
    {
        Lock lock(listenLock);
        cv::state::writeSettings(corvane, settings);
        if (hasReference)
        {
            juce::StringArray values;
            for (float v : settings.ref)
                values.add(juce::String(std::isfinite(v) ? v : 0.0f, 2));
            corvane.setProperty("ref", values.joinIntoString(","), nullptr);
        }
        if (hasAnalysis.load())
            corvane.setProperty("analysis", analysisText(analysis), nullptr);
        corvane.setProperty("headline", headline, nullptr);
        cv::state::appendNotes(corvane, notes);
    }

    {
        Lock lock(listenLock);
        snapsTree.setProperty("active", activeSnap.load(), nullptr);
        snapsTree.setProperty("preset", presetName, nullptr);
        for (int i = 0; i < 4; ++i)
            if (snaps[(size_t) i].used)
            {
                auto copy = snaps[(size_t) i].tree.createCopy();
                copy.setProperty("slot", i, nullptr);
                snapsTree.addChild(copy, -1, nullptr);
            }
        if (basis.valid)
        {
            juce::ValueTree b(kBasis);
            b.setProperty("name", basis.name, nullptr);
            auto params = basis.params;
            cv::limitToRanges(params);
            cv::visitParams(params, [&b](const char* id, const auto& v) { b.setProperty(id, (double) v, nullptr); });
            b.setProperty("order", cv::state::orderString(basis.order), nullptr);
            cv::state::writeAmounts(b, basis.amKnown, basis.amBc, basis.amMb, basis.amClip);
            snapsTree.addChild(b, -1, nullptr);
        }
    }
    corvane.addChild(snapsTree, -1, nullptr);
    state.addChild(corvane, -1, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, destData);
}

void CorvaneProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    try
    {
        restoreState(data, sizeInBytes);
    }
    catch (...)
    {
        // Nothing may reach the host; what was restored before the failure stays.
    }
}

void CorvaneProcessor::restoreState(const void* data, int sizeInBytes)
{
    const auto xml = cv::xmlFromStateBlock(data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase(apvts.state.getType().toString()))
        return;

    discardPendingPlans(); // a plan solved before the restore must not overwrite it
    // The parameters and the order reach the audio path together, as one change.
    std::optional<cv::SettingsBatch::Scope> together(std::in_place, batch);
    auto tree = juce::ValueTree::fromXml(*xml);
    const auto corvane = takeCorvane(tree);
    dropNonFiniteValues(tree, apvts);
    const auto exact = exactPlainValues(tree);
    apvts.replaceState(tree);
    setExactPlainValues(exact, apvts);
    if (! corvane.isValid())
        return;

    std::array<int, cv::kNumModules> order {};
    if (cv::state::orderPieces(corvane.getProperty("order").toString(), order) && isPermutation(order))
        requestedOrder.store(packOrder(order));
    together.reset();

    Lock lock(listenLock);
    settings.genre = cv::state::integer(corvane, "genre", 0, 0, 8);
    settings.style = cv::state::integer(corvane, "style", 1, 0, 3);
    settings.intensity = cv::state::integer(corvane, "intensity", 1, 0, 2);
    settings.recipes = cv::state::integer(corvane, "recipes", 0, 0, 0x7fffffff) & 0xff;

    for (auto& slot : snaps)
        slot = SnapSlot {};
    activeSnap.store(-1);
    basis.valid = false;
    if (const auto snapsTree = corvane.getChildWithName(kSnaps); snapsTree.isValid())
    {
        for (const auto& child : snapsTree)
        {
            if (child.hasType(kSnap))
                restoreSnapSlot(child);
            else if (child.hasType(kBasis))
                restoreBasis(child);
        }
        const double active = cv::state::number(snapsTree, "active", -1.0);
        if (active > -0.5 && active < 3.5 && snaps[(size_t) std::lround(active)].used)
            activeSnap.store((int) std::lround(active));
        presetName = cv::state::text(snapsTree, "preset");
    }

    juce::StringArray ref;
    ref.addTokens(corvane.getProperty("ref").toString(), ",", "");
    hasReference = ref.size() == cv::kNumBands;
    if (hasReference)
        for (int b = 0; b < cv::kNumBands; ++b)
        {
            const double v = ref[b].getDoubleValue();
            settings.ref[b] = std::isfinite(v) ? (float) juce::jlimit(-100.0, 100.0, v) : 0.0f;
        }
    settings.useRef = hasReference && cv::state::flag(corvane, "useRef", false);

    juce::MemoryBlock block;
    if (const auto saved = readSavedAnalysis(corvane.getProperty("analysis").toString(), block);
        saved != SavedAnalysis::Unreadable) // otherwise the analysis held stays
    {
        analysis = saved == SavedAnalysis::Record ? cv::analysisFromBytes(block.getData(), block.getSize()) : cv::Analysis {};
        hasAnalysis.store(analysis.valid);
    }
    hasCapture.store(false);

    headline = cv::state::text(corvane, "headline", "Corvane");
    notes = cv::state::readNotes(corvane);
    ++notesVersion;
}

void CorvaneProcessor::restoreSnapSlot(const juce::ValueTree& child)
{
    const int slot = cv::state::integer(child, "slot", -1, -1, 4);
    if (slot < 0 || slot > 3)
        return;
    auto& s = snaps[(size_t) slot];
    s = SnapSlot {};
    s.used = true;
    s.tree = child.createCopy();
    s.tree.removeProperty("slot", nullptr);
    s.label = cv::state::text(child, "label");
    if (s.tree.hasProperty("label"))
        s.tree.setProperty("label", s.label, nullptr);
}

void CorvaneProcessor::restoreBasis(const juce::ValueTree& child)
{
    basis.name = cv::state::text(child, "name");
    cv::visitParams(basis.params, [&child](const char* id, auto& member) {
        const auto* row = cv::findSpec(id);
        const double v = cv::limitedValue(*row, cv::state::number(child, id, 0.0));
        using T = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<T, float>)
            member = (float) v;
        else if constexpr (std::is_same_v<T, int>)
            member = (int) std::lround(v);
        else
            member = v > 0.5;
    });
    std::array<int, cv::kNumModules> order {};
    if (cv::state::orderPieces(child.getProperty("order").toString(), order) && isPermutation(order))
        basis.order = order;
    cv::state::readAmounts(child, basis.amKnown, basis.amBc, basis.amMb, basis.amClip);
    basis.hash = cv::hashParams(basis.params);
    basis.valid = true;
}
