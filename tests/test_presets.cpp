#include "plugin/PluginProcessor.h"
#include "tests/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace cv::testing;

namespace
{
void setParam(CorvaneProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

float value(const CorvaneProcessor& p, const char* id) { return p.apvts.getRawParameterValue(id)->load(); }

// A preset document holding the chain of p, with the given root tag and version.
juce::String presetText(const CorvaneProcessor& p, const juce::String& tag = "CORVANE_PRESET", int version = 1)
{
    juce::XmlElement root(tag);
    root.setAttribute("version", version);
    root.setAttribute("name", "typed");
    root.addChildElement(p.makeSnapTree().createXml().release());
    return root.toString();
}

// A processor whose chain differs from the default: output gain, genre, order.
void shapeChain(CorvaneProcessor& p)
{
    setParam(p, "out", -4.5f);
    setParam(p, "bc_on", 1.0f);
    p.settings.genre = 2;
    p.settings.style = 3;
    p.setOrder({ 3, 0, 1, 2, 4, 5, 6, 7, 8 });
}

class Presets : public ::testing::Test
{
protected:
    TempHome home;
    juce::File folder = CorvaneProcessor::presetFolder();

    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void write(const juce::String& name, const juce::String& text)
    {
        ASSERT_TRUE(CorvaneProcessor::presetFile(name).replaceWithText(text));
    }
};
} // namespace

TEST_F(Presets, FolderFollowsTheDataHome)
{
    EXPECT_EQ(folder, home.data.getChildFile("Pellworth/Corvane/Presets"));
    ::setenv("XDG_DATA_HOME", "not/absolute", 1);
    EXPECT_EQ(CorvaneProcessor::presetFolder(),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share/Pellworth/Corvane/Presets"));
}

TEST_F(Presets, LoadAppliesTheChainAsANamedBasis)
{
    struct Case { const char* file; const char* tag; int version; };
    for (const auto& c : { Case { "Club", "CORVANE_PRESET", 1 }, Case { "Bob's Room", "corvane_preset", 2 },
                          Case { "~Mix", "CORVANE_PRESET", 1 } })
    {
        CorvaneProcessor source;
        shapeChain(source);
        write(c.file, presetText(source, c.tag, c.version));

        CorvaneProcessor p;
        const int version = p.notesVersion.load();
        ASSERT_TRUE(p.loadPreset(c.file)) << c.file;
        EXPECT_FLOAT_EQ(value(p, "out"), -4.5f);
        EXPECT_GT(value(p, "bc_on"), 0.5f);
        EXPECT_EQ(p.settings.genre, 2);
        EXPECT_EQ(p.settings.style, 3);
        std::array<int, cv::kNumModules> order {};
        ASSERT_TRUE(CorvaneProcessor::unpackOrder(p.requestedOrder.load(), order));
        EXPECT_EQ(order[0], 3);
        EXPECT_EQ(p.presetName, c.file);
        EXPECT_EQ(p.basisName(), "preset '" + juce::String(c.file) + "'");
        EXPECT_GT(p.notesVersion.load(), version);
        EXPECT_EQ(p.activeSnap.load(), -1);
    }
}

TEST_F(Presets, LoadingEndsTheActiveSnapshot)
{
    CorvaneProcessor source;
    write("Club", presetText(source));

    CorvaneProcessor p;
    p.storeSnap(0);
    setParam(p, "out", 2.0f);
    p.storeSnap(1);
    p.snaps[0].levelKnown = p.snaps[1].levelKnown = true;
    p.snaps[0].level = -1.0f;
    p.snaps[1].level = 1.0f;
    p.timerCallback();
    ASSERT_FLOAT_EQ(p.snapMatchDb.load(), -2.0f);

    ASSERT_TRUE(p.loadPreset("Club"));
    EXPECT_EQ(p.activeSnap.load(), -1);
    p.timerCallback();
    EXPECT_EQ(p.snapMatchDb.load(), 0.0f);
    EXPECT_FLOAT_EQ(value(p, "out"), 0.0f);
}

TEST_F(Presets, AnythingButAPresetInTheFolderChangesNothing)
{
    CorvaneProcessor source;
    shapeChain(source);
    const auto good = presetText(source);
    juce::XmlElement noSnap("CORVANE_PRESET");
    noSnap.addChildElement(new juce::XmlElement("P"));

    write("Not XML", "this is not a preset");
    write("Other Root", presetText(source, "SOMETHING_ELSE"));
    write("No Snap", noSnap.toString());
    write("Empty", "");
    // Real presets outside the folder or in a folder below it.
    ASSERT_TRUE(folder.getSiblingFile("x.corvane").replaceWithText(good));
    ASSERT_TRUE(folder.getChildFile("a").createDirectory());
    ASSERT_TRUE(folder.getChildFile("a/b.corvane").replaceWithText(good));
    ASSERT_TRUE(folder.getChildFile(".corvane").replaceWithText(good));
    const auto elsewhere = home.root.getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.getSiblingFile("elsewhere.corvane").replaceWithText(good));
    ASSERT_EQ(::mkfifo(folder.getChildFile("Fifo.corvane").getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = folder.getChildFile("Huge.corvane");
    ASSERT_TRUE(huge.replaceWithText(good));
    ASSERT_EQ(::truncate(huge.getFullPathName().toRawUTF8(), 50 << 20), 0);

    CorvaneProcessor p;
    setParam(p, "out", 1.5f);
    p.storeSnap(2);
    p.recallSnap(2);
    p.presetName = "Before";
    const auto before = p.makeSnapTree();
    const int version = p.notesVersion.load();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (const auto* name : { "Missing", "Not XML", "Other Root", "No Snap", "Empty", "../x", "a/b", "a\\b", "",
                              ".", "..", "Fifo", "Huge" })
        EXPECT_FALSE(p.loadPreset(name)) << name;
    EXPECT_FALSE(p.loadPreset(elsewhere.getFullPathName()));
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 2000.0);

    EXPECT_TRUE(p.makeSnapTree().isEquivalentTo(before));
    EXPECT_EQ(p.presetName, "Before");
    EXPECT_EQ(p.activeSnap.load(), 2);
    EXPECT_EQ(p.basisName(), "snapshot C");
    EXPECT_EQ(p.notesVersion.load(), version);
}
