// No value that is not finite or out of range reaches a host parameter or a saved
// state, and a state the plug-in writes reads back to the same bytes.
#include "tests/ProcessorRig.h"
#include "tests/SolverStage.h"
#include "tests/StateBlocks.h"
#include "tests/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using cv::testing::restore;
using cv::testing::saveOf;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every parameter's raw value is finite and within its row's range.
void expectAllInRange(const CorvaneProcessor& p, const std::string& context)
{
    for (const auto& row : cv::kSpecs)
    {
        const float v = p.apvts.getRawParameterValue(row.id)->load();
        EXPECT_TRUE(std::isfinite(v) && v >= row.min && v <= row.max) << row.id << " = " << v << ", " << context;
    }
}

// A set with NaN, inf and out-of-range values in a few places of every kind.
cv::AllP poisonedSet()
{
    cv::AllP p;
    p.out = 1.0e9f;
    p.st.wm = kNaN;
    p.eq.b_f[1] = -kInf;
    p.bc.rat = kInf;
    p.cl.ceil = -500.0f;
    p.de.band[2].q = kNaN;
    p.sa.type = 99;
    p.bc.relmode = -7;
    return p;
}

// Checks the poisoned set arrived gated: NaN and inf at the default or the nearer end, the rest limited.
void expectGated(const CorvaneProcessor& p, const std::string& caller)
{
    expectAllInRange(p, caller);
    const auto raw = [&p](const char* id) { return p.apvts.getRawParameterValue(id)->load(); };
    EXPECT_FLOAT_EQ(raw("out"), cv::findSpec("out")->max) << caller;
    EXPECT_FLOAT_EQ(raw("st_wm"), cv::findSpec("st_wm")->def) << caller;
    EXPECT_FLOAT_EQ(raw("cl_ceil"), cv::findSpec("cl_ceil")->min) << caller;
    EXPECT_FLOAT_EQ(raw("sa_type"), cv::findSpec("sa_type")->max) << caller;
}

// A "SNAP" tree whose "P" child holds the poisoned values as text, as a damaged preset would.
juce::ValueTree poisonedSnapTree(CorvaneProcessor& p)
{
    auto tree = p.makeSnapTree();
    auto params = tree.getChildWithName("P");
    params.setProperty("out", "1e9", nullptr);
    params.setProperty("st_wm", "nan", nullptr);
    params.setProperty("eq_b2_f", "-inf", nullptr);
    params.setProperty("bc_rat", "inf", nullptr);
    params.setProperty("cl_ceil", -500.0, nullptr);
    params.setProperty("de_3_q", "nan", nullptr);
    params.setProperty("sa_type", 99.0, nullptr);
    return tree;
}

// Every number attribute of every element: finite, and a parameter's within its range.
void expectSavedNumbersSane(const juce::XmlElement& e, const std::string& path)
{
    for (int i = 0; i < e.getNumAttributes(); ++i)
    {
        const auto name = e.getAttributeName(i);
        const auto text = e.getAttributeValue(i);
        const auto* row = cv::findSpec(e.hasTagName("PARAM") ? e.getStringAttribute("id") : name);
        const bool number = e.hasTagName("PARAM") ? name == "value" : row != nullptr;
        if (number || name.startsWith("am") || name == "ref")
            EXPECT_FALSE(text.containsIgnoreCase("nan") || text.containsIgnoreCase("inf"))
                << path << "/" << name << " = " << text;
        if (number && row != nullptr)
        {
            const double v = text.getDoubleValue();
            EXPECT_TRUE(v >= row->min && v <= row->max) << path << "/" << row->id << " = " << text;
        }
    }
    for (auto* child : e.getChildIterator())
        expectSavedNumbersSane(*child, path + "/" + child->getTagName().toStdString());
}

cv::AllP randomSet(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    cv::AllP p;
    size_t k = 0;
    cv::visitParams(p, [&](const char*, auto& member) {
        const auto& row = cv::kSpecs[k++];
        const float v = row.min + u(rng) * (row.max - row.min);
        using T = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<T, float>)
            member = v;
        else if constexpr (std::is_same_v<T, int>)
            member = (int) std::lround(v);
        else
            member = u(rng) > 0.5f;
    });
    return p;
}

// Plays the message thread until the worker's plan is applied and LISTEN is idle again.
bool solveAndApply(CorvaneProcessor& p)
{
    p.requestSolve();
    for (int tick = 0; tick < 2000; ++tick)
    {
        p.timerCallback();
        if (p.listenState.load() == CorvaneProcessor::Idle && ! p.workerBusy.load() && ! p.solveRequested.load())
            return true;
        juce::Thread::sleep(5);
    }
    return false;
}

double rms(const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt(sum / (double) std::max<size_t>(1, x.size() - from));
}

// A state block whose "analysis" attribute holds the given record, byte for byte.
juce::MemoryBlock stateWithRecord(CorvaneProcessor& p, const cv::Analysis& record)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(saveOf(p).getData(), (int) saveOf(p).getSize());
    auto* corvane = xml->getChildByName("CORVANE");
    corvane->setAttribute("analysis", juce::MemoryBlock(&record, sizeof record).toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}
} // namespace

// A saved analysis with one absurd but finite value (a side level of 443,356 dB made the stereo stage
// write NaN, and the plug-in went silent for good): each field at an absurd value still gives a finite
// plan within every range, and the chain plays sound.
TEST(AbsurdRecord, EachAbsurdFieldGivesAFinitePlanAndSound)
{
    struct Case
    {
        const char* field;
        std::function<void(cv::Analysis&, float)> set;
    };
    const Case cases[] = {
        { "sideDb[21]", [](cv::Analysis& a, float v) { a.sideDb[21] = v; } },
        { "bandDb[10]", [](cv::Analysis& a, float v) { a.bandDb[10] = v; } },
        { "corr[5]", [](cv::Analysis& a, float v) { a.corr[5] = v; } },
        { "levelP90[20]", [](cv::Analysis& a, float v) { a.levelP90[20] = v; } },
        { "integrated", [](cv::Analysis& a, float v) { a.integrated = v; } },
        { "truePeak", [](cv::Analysis& a, float v) { a.truePeak = v; } },
        { "crestLow", [](cv::Analysis& a, float v) { a.crestLow = v; } },
        { "bpm", [](cv::Analysis& a, float v) { a.bpm = v; } },
        { "detFull[20]", [](cv::Analysis& a, float v) { a.detFull[20] = v; } },
        { "lowPeakHz[0]", [](cv::Analysis& a, float v) { a.lowPeakHz[0] = v; } },
    };
    const auto music = cv::test::music(3.0, 48000.0);
    for (const auto& c : cases)
        for (float absurd : { 443356.0f, -443356.0f })
        {
            const std::string context = std::string(c.field) + " = " + std::to_string(absurd);
            cv::Analysis record = cv::test::mixAt(cv::test::settingsFor(0, 1));
            c.set(record, absurd);

            CorvaneProcessor p;
            p.prepareToPlay(48000.0, 512);
            restore(p, stateWithRecord(p, record));
            ASSERT_TRUE(p.hasAnalysis.load()) << context;
            ASSERT_TRUE(solveAndApply(p)) << context;
            expectAllInRange(p, context);

            juce::AudioBuffer<float> block(2, 512);
            juce::MidiBuffer midi;
            std::vector<float> in, out;
            for (size_t done = 0; done + 512 <= music.left.size(); done += 512)
            {
                block.copyFrom(0, 0, music.left.data() + done, 512);
                block.copyFrom(1, 0, music.right.data() + done, 512);
                p.processBlock(block, midi);
                in.insert(in.end(), music.left.begin() + (long) done, music.left.begin() + (long) done + 512);
                out.insert(out.end(), block.getReadPointer(0), block.getReadPointer(0) + 512);
            }
            const size_t settled = out.size() / 2;
            EXPECT_GT(rms(out, settled), 0.01 * rms(in, settled)) << context; // sound, even where a peak of +40 dBTP turns it down
        }
}

// The reader limits every field to what a recording can give; values inside the ranges are kept.
TEST(AbsurdRecord, ReaderLimitsEveryFieldToItsRange)
{
    cv::Analysis a = cv::test::mixAt(cv::test::settingsFor(0, 1));
    a.sideDb[21] = 443356.0f;
    a.bandDb[3] = -9.0e5f;
    a.corr[2] = 7.0f;
    a.integrated = 2.0e5f;
    a.lra = -3.0f;
    a.crestHigh = 5.0e4f;
    a.bpm = 1.0e5f;
    a.seconds = 9.0e5f;
    a.lowPeakHz[1] = 8.0e5f;
    a.det100[3] = 999.0f;
    const auto back = cv::analysisFromBytes(&a, sizeof a);
    EXPECT_EQ(back.sideDb[21], 280.0f);
    EXPECT_EQ(back.bandDb[3], -240.0f);
    EXPECT_EQ(back.corr[2], 1.0f);
    EXPECT_EQ(back.integrated, 40.0f);
    EXPECT_EQ(back.lra, 0.0f);
    EXPECT_EQ(back.crestHigh, 100.0f);
    EXPECT_EQ(back.bpm, 120.0f);
    EXPECT_EQ(back.seconds, 3600.0f);
    EXPECT_EQ(back.lowPeakHz[1], 1000.0f);
    EXPECT_EQ(back.det100[3], 40.0f);
    EXPECT_EQ(back.bandDb[4], a.bandDb[4]);
    EXPECT_EQ(back.crestLow, a.crestLow);
    EXPECT_EQ(back.detFull[7], a.detFull[7]);
}

// NaN, inf and out-of-range values arrive gated from every caller that writes a whole set or a tree.
TEST(ParamGate, EveryCallerWritesOnlyValuesInRange)
{
    {
        CorvaneProcessor p;
        p.writeParams(poisonedSet());
        expectGated(p, "writeParams");
    }
    {
        CorvaneProcessor p;
        cv::Plan plan;
        plan.params = poisonedSet();
        p.applyPlan(plan);
        expectGated(p, "applyPlan");
    }
    {
        CorvaneProcessor p;
        p.fitSettings.fitParams = poisonedSet(); // a fit's plan goes the same way
        cv::Plan plan;
        plan.params = p.fitSettings.fitParams;
        plan.keepOrder = true;
        p.applyPlan(plan);
        expectGated(p, "fit");
    }
    {
        CorvaneProcessor p;
        p.storeSnap(1);
        p.snaps[1].tree = poisonedSnapTree(p);
        p.recallSnap(1);
        expectAllInRange(p, "recallSnap");
        EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("out")->load(), cv::findSpec("out")->max);
        EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("cl_ceil")->load(), cv::findSpec("cl_ceil")->min);
    }
    {
        cv::testing::TempHome home;
        CorvaneProcessor p;
        CorvaneProcessor::presetFolder().createDirectory();
        juce::XmlElement preset("CORVANE_PRESET");
        preset.addChildElement(poisonedSnapTree(p).createXml().release());
        ASSERT_TRUE(preset.writeTo(CorvaneProcessor::presetFile("Damaged")));
        ASSERT_TRUE(p.loadPreset("Damaged"));
        expectAllInRange(p, "loadPreset");
        EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("out")->load(), cv::findSpec("out")->max);
    }
}

// Whatever a raw value, a basis or an amount holds, the saved state has only finite numbers, and every
// parameter value (host tree, snapshot, basis) within its range.
TEST(HostStateReliability, WriterSavesOnlyFiniteValuesInRange)
{
    CorvaneProcessor p;
    p.storeSnap(0);
    p.recallSnap(0); // a basis in force
    p.apvts.getRawParameterValue("st_wm")->store(kNaN);
    p.apvts.getRawParameterValue("out")->store(1.0e9f);
    p.apvts.getRawParameterValue("eq_b1_f")->store(-kInf);
    p.apvts.getRawParameterValue("bc_rat")->store(-3.0f);
    p.storeSnap(2);
    p.basis.params.st.wl = kNaN;
    p.basis.params.cl.ceil = 1.0e6f;
    p.basis.amBc = kNaN;
    p.basis.valid = true;
    p.settings.ref[3] = kInf;
    p.hasReference = true;
    cv::Analysis a = cv::test::measuredMix();
    a.sideDb[21] = 443356.0f;
    a.corr[0] = kNaN;
    p.analysis = a;
    p.hasAnalysis = true;

    const auto block = saveOf(p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int) block.getSize());
    ASSERT_NE(xml, nullptr);
    expectSavedNumbersSane(*xml, "PARAMS");
    const auto params = xml->getChildByAttribute("id", "out");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->getDoubleAttribute("value"), (double) cv::findSpec("out")->max);
    EXPECT_EQ(xml->getChildByAttribute("id", "st_wm")->getDoubleAttribute("value"), (double) cv::findSpec("st_wm")->def);

    CorvaneProcessor q;
    restore(q, block);
    EXPECT_EQ(q.analysis.sideDb[21], 280.0f);
    EXPECT_EQ(q.analysis.corr[0], 0.0f);
    EXPECT_TRUE(q.basis.valid);
    EXPECT_EQ(q.basis.amBc, 0.0f);
}

// Save, load and save again gives the same bytes for random states of every part: all 129 parameters at
// random values (float ones anywhere in their range, as host automation leaves them), random order,
// solve settings, reference, analysis, snapshots and basis. Loading the same state twice changes nothing.
TEST(HostStateReliability, SaveLoadSaveIsByteIdentical)
{
    std::mt19937 rng(4711);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int round = 0; round < 60; ++round)
    {
        CorvaneProcessor p, loaded; // a fresh instance: a state without an analysis keeps the one held
        for (const auto& row : cv::kSpecs)
            p.apvts.getParameter(row.id)->setValueNotifyingHost(u(rng));
        std::array<int, cv::kNumModules> order = cv::kDefaultOrder;
        std::shuffle(order.begin(), order.end(), rng);
        p.setOrder(order);
        p.settings.genre = (int) (rng() % 9);
        p.settings.style = (int) (rng() % 4);
        p.settings.recipes = (int) (rng() % 256);
        if (round % 2 == 0)
        {
            p.hasReference = true;
            for (auto& v : p.settings.ref)
                v = 24.0f * u(rng) - 12.0f;
            p.settings.useRef = true;
        }
        if (round % 3 != 0)
        {
            cv::Analysis a = cv::test::mixAt(p.settings);
            for (int b = 0; b < cv::kNumBands; ++b)
                a.sideDb[b] = -300.0f * u(rng); // some beyond what a record may hold
            a.bpm = 400.0f * u(rng);
            p.analysis = a;
            p.hasAnalysis = true;
        }
        if (round % 4 != 1)
        {
            p.storeSnap((int) (rng() % 4));
            p.writeParams(randomSet(rng));
            p.storeSnap((int) (rng() % 4));
            if (round % 4 == 2)
                p.recallSnap(p.activeSnap.load());
        }

        const auto first = saveOf(p);
        restore(loaded, first);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(first.getData(), (int) first.getSize());
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
            ASSERT_EQ(loaded.apvts.getRawParameterValue(param->getStringAttribute("id"))->load(),
                      (float) param->getDoubleAttribute("value"))
                << param->getStringAttribute("id") << ", round " << round;
        const auto second = saveOf(loaded);
        ASSERT_EQ(first, second) << "round " << round << "\n" << cv::testing::textOf(first) << "\n"
                                 << cv::testing::textOf(second);
        restore(loaded, second);
        ASSERT_EQ(saveOf(loaded), second) << "round " << round;
    }
}
