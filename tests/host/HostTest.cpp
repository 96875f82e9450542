// Loads the built Corvane.vst3 bundle through the framework's VST3 hosting, the
// way a DAW does, and checks what a host sees.
#include "plugin/Params.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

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

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
