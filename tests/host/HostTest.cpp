// Loads the built Corvane.vst3 bundle through the framework's VST3 hosting, the
// way a DAW does, and checks what a host sees.
#include "params/Params.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>

namespace
{
juce::VST3PluginFormat& format()
{
    static juce::VST3PluginFormat f;
    return f;
}

juce::PluginDescription describe()
{
    juce::OwnedArray<juce::PluginDescription> found;
    format().findAllTypesForFile(found, CORVANE_BUNDLE_PATH);
    EXPECT_EQ(found.size(), 1) << "bundle: " << CORVANE_BUNDLE_PATH;
    return found.isEmpty() ? juce::PluginDescription {} : *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> load(double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto instance = format().createInstanceFromDescription(describe(), rate, block, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

// Parameters a host lists, without the bypass switch the plug-in adds.
juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& p)
{
    juce::Array<juce::AudioProcessorParameter*> list;
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter())
            list.add(param);
    return list;
}
} // namespace

TEST(HostTest, Identity)
{
    const auto d = describe();
    EXPECT_EQ(d.name, "Corvane");
    EXPECT_EQ(d.manufacturerName, "Pellworth");
    EXPECT_EQ(d.version, "1.0.1");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    EXPECT_TRUE(d.category.contains("Mastering")) << d.category;
    EXPECT_TRUE(d.category.contains("Dynamics")) << d.category;
    EXPECT_TRUE(d.category.contains("EQ")) << d.category;
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
}

TEST(HostTest, ParametersInCatalogueOrder)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->getBypassParameter(), nullptr);
    EXPECT_EQ(p->getParameters().size(), cv::kNumParams + 1);
    const auto params = ownParameters(*p);
    ASSERT_EQ(params.size(), cv::kNumParams);

    for (int i = 0; i < cv::kNumParams; ++i)
    {
        const auto& row = cv::kSpecs[(size_t) i];
        auto* param = params[i];
        EXPECT_EQ(param->getName(100), juce::String(row.name)) << i;
        EXPECT_EQ(param->isAutomatable(), row.automatable) << row.id;

        if (row.unit == cv::Choice || row.unit == cv::Toggle)
        {
            juce::StringArray items;
            if (row.unit == cv::Choice)
                items.addTokens(row.choices, "|", "");
            else
                items = { "Off", "On" };
            EXPECT_EQ(param->getNumSteps(), items.size()) << row.id;
            EXPECT_EQ(param->getText(0.0f, 100), items[0]) << row.id;
            EXPECT_EQ(param->getText(1.0f, 100), items[items.size() - 1]) << row.id;
            continue;
        }
        const auto range = cv::rangeFor(row);
        EXPECT_NEAR(param->getDefaultValue(), range.convertTo0to1(row.def), 1e-5f) << row.id;
        for (float x : { 0.0f, 0.5f, 1.0f })
            EXPECT_EQ(param->getText(x, 100), cv::formatValue(row, range.convertFrom0to1(x))) << row.id << " at " << x;
    }
}

TEST(HostTest, BusLayouts)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool ok; };
    for (const auto& c : { Case { Set::mono(), Set::mono(), true }, Case { Set::stereo(), Set::mono(), false },
                           Case { Set::mono(), Set::stereo(), false }, Case { Set::stereo(), Set::stereo(), true } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p->checkBusesLayoutSupported(layout), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(HostTest, OddBlocksAtEveryRateGiveFiniteOutput)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto p = load(rate, 4096);
        ASSERT_NE(p, nullptr);
        p->prepareToPlay(rate, 4096);
        const int latency = p->getLatencySamples();
        EXPECT_GE(latency, 0);
        juce::MidiBuffer midi;
        juce::Random random(7);
        for (int n : { 1, 17, 511, 512, 513, 1100, 4096 })
        {
            juce::AudioBuffer<float> buffer(2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(ch, i, random.nextFloat() * 1.6f - 0.8f);
            p->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i))) << rate << " block " << n;
        }
        EXPECT_EQ(p->getLatencySamples(), latency) << rate;
        p->releaseResources();
    }
}

TEST(HostTest, StateRoundTripIntoAFreshInstance)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    const auto params = ownParameters(*a);
    juce::Random random(11);
    for (auto* param : params)
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost(random.nextFloat());
        param->endChangeGesture();
    }
    juce::MemoryBlock state;
    a->getStateInformation(state);
    EXPECT_GT(state.getSize(), 0u);

    auto b = load();
    ASSERT_NE(b, nullptr);
    b->setStateInformation(state.getData(), (int) state.getSize());
    const auto restored = ownParameters(*b);
    ASSERT_EQ(restored.size(), params.size());
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = cv::kSpecs[(size_t) i];
        EXPECT_EQ(restored[i]->getCurrentValueAsText(), params[i]->getCurrentValueAsText()) << row.id;
        if (row.unit != cv::Choice && row.unit != cv::Toggle)
            EXPECT_NEAR(restored[i]->getValue(), params[i]->getValue(), 1e-4f) << row.id;
    }
}

// The plug-in's own state inside the host's VST3 state, and back.
static std::unique_ptr<juce::XmlElement> pluginXml(const juce::MemoryBlock& hostState)
{
    auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    if (head == nullptr || head->getChildByName("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock component;
    component.fromBase64Encoding(head->getChildByName("IComponent")->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary(component.getData(), (int) component.getSize());
}

static juce::MemoryBlock hostStateWith(const juce::MemoryBlock& hostState, const juce::XmlElement& plugin)
{
    auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary(plugin, component);
    auto* element = head->getChildByName("IComponent");
    element->deleteAllTextElements();
    element->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*head, out);
    return out;
}

// A state holding every field the plug-in saves: parameters, order, solve
// settings, reference, analysis, headline, notes, two snapshots and a basis.
static juce::MemoryBlock fullState(juce::AudioPluginInstance& p)
{
    juce::MemoryBlock plain;
    p.getStateInformation(plain);
    auto xml = pluginXml(plain);
    auto* corvane = xml->getChildByName("CORVANE");
    corvane->setAttribute("order", "8,7,6,5,4,3,2,1,0");
    corvane->setAttribute("genre", 4);
    corvane->setAttribute("style", 2);
    corvane->setAttribute("intensity", 0);
    corvane->setAttribute("recipes", 0x21);
    corvane->setAttribute("useRef", 1);
    juce::StringArray ref;
    for (int i = 0; i < 31; ++i)
        ref.add(juce::String(0.5 * i - 7.0, 2));
    corvane->setAttribute("ref", ref.joinIntoString(","));
    juce::MemoryBlock analysis(1120, true);
    const juce::uint32 version = 3;
    std::memcpy(analysis.getData(), &version, 4);
    analysis[4] = 1; // valid
    corvane->setAttribute("analysis", analysis.toBase64Encoding());
    corvane->setAttribute("headline", "Tailored for Techno / Punchy / Gentle");
    corvane->deleteAllChildElementsWithTagName("NOTE");
    auto* note = new juce::XmlElement("NOTE");
    note->setAttribute("mod", 3);
    note->setAttribute("text", "Bus comp: 2.0 dB of glue.");
    corvane->insertChildElement(note, 0);
    auto* snaps = corvane->getChildByName("SNAPS");
    snaps->setAttribute("active", 1);
    snaps->setAttribute("preset", "Loud one");
    for (int slot : { 1, 3 })
    {
        auto* snap = new juce::XmlElement("SNAP");
        snap->setAttribute("order", "0,1,2,3,4,5,6,7,8");
        snap->setAttribute("genre", slot);
        snap->setAttribute("label", "12:3" + juce::String(slot) + "  Techno");
        snap->createNewChildElement("P")->setAttribute("bc_thr", -20.0 - slot);
        snap->setAttribute("slot", slot);
        snaps->addChildElement(snap);
    }
    auto* basis = snaps->createNewChildElement("BASIS");
    basis->setAttribute("name", "snapshot B");
    for (const auto& row : cv::kSpecs)
        basis->setAttribute(row.id, (double) row.def);
    basis->setAttribute("order", "0,1,2,3,4,5,6,7,8");
    basis->setAttribute("amKnown", 1);
    basis->setAttribute("amBc", 1.5);
    return hostStateWith(plain, *xml);
}

TEST(HostTest, EverySavedFieldSurvivesTheHost)
{
    auto a = load();
    auto b = load();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const auto state = fullState(*a);
    a->setStateInformation(state.getData(), (int) state.getSize());
    juce::MemoryBlock fromA, fromB;
    a->getStateInformation(fromA);
    b->setStateInformation(fromA.getData(), (int) fromA.getSize());
    b->getStateInformation(fromB);

    const auto xmlIn = pluginXml(state);
    const auto xmlA = pluginXml(fromA);
    const auto xmlB = pluginXml(fromB);
    ASSERT_NE(xmlA, nullptr);
    ASSERT_NE(xmlB, nullptr);
    EXPECT_TRUE(xmlA->isEquivalentTo(xmlB.get(), false));
    const auto* in = xmlIn->getChildByName("CORVANE");
    const auto* c = xmlB->getChildByName("CORVANE");
    for (const char* attribute : { "order", "genre", "style", "intensity", "recipes", "useRef", "ref", "headline" })
        EXPECT_EQ(c->getStringAttribute(attribute), in->getStringAttribute(attribute)) << attribute;
    // The analysis comes back whole and valid (its unset rate and tempo read as their defaults).
    juce::MemoryBlock analysis;
    ASSERT_TRUE(analysis.fromBase64Encoding(c->getStringAttribute("analysis")));
    ASSERT_EQ(analysis.getSize(), 1120u);
    EXPECT_EQ(analysis[0], 3);
    EXPECT_EQ(analysis[4], 1);
    EXPECT_EQ(c->getChildByName("NOTE")->getStringAttribute("text"), "Bus comp: 2.0 dB of glue.");
    const auto* snaps = c->getChildByName("SNAPS");
    EXPECT_EQ(snaps->getIntAttribute("active"), 1);
    EXPECT_EQ(snaps->getStringAttribute("preset"), "Loud one");
    int restoredSnaps = 0;
    for (auto* snap : snaps->getChildWithTagNameIterator("SNAP"))
    {
        ++restoredSnaps;
        EXPECT_TRUE(snap->getStringAttribute("label").startsWith("12:3"));
    }
    EXPECT_EQ(restoredSnaps, 2);
    const auto* basis = snaps->getChildByName("BASIS");
    ASSERT_NE(basis, nullptr);
    EXPECT_EQ(basis->getStringAttribute("name"), "snapshot B");
    EXPECT_DOUBLE_EQ(basis->getDoubleAttribute("amBc"), 1.5);
}

// An X error (a request about a window that is already gone) must not end the run.
static int forgivingXErrors(Display*, XErrorEvent*)
{
    return 0;
}

int main(int argc, char** argv)
{
    XSetErrorHandler(forgivingXErrors);
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
