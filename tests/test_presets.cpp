/*
 * Tests the processor's presets inside the folders of a TempHome member: where the preset folder
 * lies, what loadPreset applies and what it refuses, and which files listPresets offers. Each
 * preset is written as an XML root with version and name attributes around a processor's
 * makeSnapTree output, so a load can be compared with the processor it came from. The fixture
 * creates the folder before each test and writes by name through presetFile, the same name-to-path
 * mapping that loadPreset uses. Links, pipes, oversized files and names that leave the folder must
 * leave the processor exactly as it was.
 */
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
    // setValueNotifyingHost takes a normalised value, so the plain value goes through the
    // parameter's own range first.
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

float value(const CorvaneProcessor& p, const char* id) { return p.apvts.getRawParameterValue(id)->load(); }

bool makeLink(const juce::File& link, const juce::String& target)
{
    // POSIX symlink stores target as given, so a relative target resolves from the link's own
    // folder.
    return ::symlink(target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

// A preset document holding the chain of p, with the given root tag and version.
juce::String presetText(const CorvaneProcessor& p, const juce::String& tag = "CORVANE_PRESET", int version = 1)
{
    // Tag and version are variable so that tests can check which roots the loader accepts: the
    // lower-case tag and version 2 are both loaded.
    juce::XmlElement root(tag);
    root.setAttribute("version", version);
    root.setAttribute("name", "typed");
    // createXml returns an owning pointer; release hands the child to root, which owns it from
    // then on.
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
    // A nine-entry module order with module 3 moved to the front, which the load test checks
    // through order[0].
    p.setOrder({ 3, 0, 1, 2, 4, 5, 6, 7, 8 });
}

class Presets : public ::testing::Test
{
protected:
    TempHome home;
    // Members initialise in declaration order, so home exists before presetFolder is asked where
    // the folder is.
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
    // With a valid data home, the folder sits three levels below home.data.
    EXPECT_EQ(folder, home.data.getChildFile("Pellworth/Corvane/Presets"));
    ::setenv("XDG_DATA_HOME", "not/absolute", 1);
    // A relative XDG_DATA_HOME is ignored, and the folder falls back to .local/share under the
    // user's home.
    EXPECT_EQ(CorvaneProcessor::presetFolder(),
              juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share/Pellworth/Corvane/Presets"));
}

TEST_F(Presets, LoadAppliesTheChainAsANamedBasis)
{
    struct Case { const char* file; const char* tag; int version; };
    // Cases cover a different tag case, version 2, and names with an apostrophe or a leading
    // tilde.
    for (const auto& c : { Case { "Club", "CORVANE_PRESET", 1 }, Case { "Bob's Room", "corvane_preset", 2 },
                          Case { "~Mix", "CORVANE_PRESET", 1 } })
    {
        CorvaneProcessor source;
        shapeChain(source);
        write(c.file, presetText(source, c.tag, c.version));

        CorvaneProcessor p;
        // A successful load must raise notesVersion, so its value before the load is kept.
        const int version = p.notesVersion.load();
        ASSERT_TRUE(p.loadPreset(c.file)) << c.file;
        EXPECT_FLOAT_EQ(value(p, "out"), -4.5f);
        EXPECT_GT(value(p, "bc_on"), 0.5f);
        EXPECT_EQ(p.settings.genre, 2);
        EXPECT_EQ(p.settings.style, 3);
        std::array<int, cv::kNumModules> order {};
        // requestedOrder holds the order packed; unpackOrder fills the array and returns whether
        // that worked.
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
    // With stored levels of -1 and +1 dB, the timer sets a match offset of -2 dB.
    p.timerCallback();
    ASSERT_FLOAT_EQ(p.snapMatchDb.load(), -2.0f);

    ASSERT_TRUE(p.loadPreset("Club"));
    EXPECT_EQ(p.activeSnap.load(), -1);
    p.timerCallback();
    // After the load no snapshot is active, so the next tick returns the offset to 0.
    EXPECT_EQ(p.snapMatchDb.load(), 0.0f);
    EXPECT_FLOAT_EQ(value(p, "out"), 0.0f);
}

TEST_F(Presets, AnythingButAPresetInTheFolderChangesNothing)
{
    CorvaneProcessor source;
    shapeChain(source);
    const auto good = presetText(source);
    juce::XmlElement noSnap("CORVANE_PRESET");
    // Right root tag, but its only child is a bare "P" rather than a snapshot tree.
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
    // A FIFO in place of a preset; the time bound at the end checks that no load stays stuck on
    // one.
    ASSERT_EQ(::mkfifo(folder.getChildFile("Fifo.corvane").getFullPathName().toRawUTF8(), 0600), 0);
    const auto huge = folder.getChildFile("Huge.corvane");
    ASSERT_TRUE(huge.replaceWithText(good));
    // Pads a valid preset to 50 MiB (50 << 20 bytes); it must be refused, not parsed.
    ASSERT_EQ(::truncate(huge.getFullPathName().toRawUTF8(), 50 << 20), 0);

    CorvaneProcessor p;
    setParam(p, "out", 1.5f);
    p.storeSnap(2);
    p.recallSnap(2);
    p.presetName = "Before";
    const auto before = p.makeSnapTree();
    const int version = p.notesVersion.load();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Covers missing and malformed files, names containing separators, the empty name and dot
    // names.
    for (const auto* name : { "Missing", "Not XML", "Other Root", "No Snap", "Empty", "../x", "a/b", "a\\b", "",
                              ".", "..", "Fifo", "Huge" })
        EXPECT_FALSE(p.loadPreset(name)) << name;
    EXPECT_FALSE(p.loadPreset(elsewhere.getFullPathName()));
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 2000.0);

    // A refused load may change nothing: the whole tree, the name, the active snapshot and
    // notesVersion are all compared.
    EXPECT_TRUE(p.makeSnapTree().isEquivalentTo(before));
    EXPECT_EQ(p.presetName, "Before");
    EXPECT_EQ(p.activeSnap.load(), 2);
    EXPECT_EQ(p.basisName(), "snapshot C");
    EXPECT_EQ(p.notesVersion.load(), version);
}

TEST_F(Presets, LinksLoadOnlyWhenTheyLeadToAPresetInsideTheFolder)
{
    CorvaneProcessor source;
    shapeChain(source);
    const auto good = presetText(source);
    write("Club", good);
    ASSERT_TRUE(folder.getChildFile("sub").createDirectory());
    ASSERT_TRUE(folder.getChildFile("sub/Deep.corvane").replaceWithText(good));
    const auto outside = home.root.getChildFile("outside.corvane");
    ASSERT_TRUE(outside.replaceWithText(good));
    ASSERT_TRUE(makeLink(folder.getChildFile("Outside.corvane"), outside.getFullPathName()));
    // A relative link that climbs out to the same outside file; the next line shows that it does
    // resolve there.
    ASSERT_TRUE(makeLink(folder.getChildFile("Up.corvane"), "../../../../outside.corvane"));
    ASSERT_TRUE(makeLink(folder.getChildFile("Inside.corvane"), "Club.corvane"));
    ASSERT_TRUE(makeLink(folder.getChildFile("Deep.corvane"), "sub/Deep.corvane"));
    ASSERT_TRUE(CorvaneProcessor::presetFile("Up").loadFileAsString() == good); // the link itself does lead out

    CorvaneProcessor p;
    const auto before = p.makeSnapTree();
    const int version = p.notesVersion.load();
    for (const auto* name : { "Outside", "Up" })
        EXPECT_FALSE(p.loadPreset(name)) << name;
    EXPECT_TRUE(p.makeSnapTree().isEquivalentTo(before));
    EXPECT_EQ(p.presetName, "");
    EXPECT_EQ(p.notesVersion.load(), version);

    // Links whose target stays inside the folder, even in a subfolder, do load, and presetName is
    // the link's name.
    for (const auto* name : { "Inside", "Deep" })
    {
        CorvaneProcessor q;
        ASSERT_TRUE(q.loadPreset(name)) << name;
        EXPECT_FLOAT_EQ(value(q, "out"), -4.5f);
        EXPECT_EQ(q.presetName, name);
    }
}

TEST_F(Presets, ListHoldsOnlyWhatAClickCanActOn)
{
    CorvaneProcessor source;
    const auto good = presetText(source);
    for (const auto* name : { "Mix 10", "Mix 2", "Club", ".hidden", "~Tilde" })
        write(name, good);
    const auto outside = home.root.getChildFile("outside.corvane");
    ASSERT_TRUE(outside.replaceWithText(good));
    ASSERT_TRUE(makeLink(folder.getChildFile("Inside.corvane"), "Club.corvane"));
    ASSERT_TRUE(makeLink(folder.getChildFile("Outside.corvane"), outside.getFullPathName()));
    ASSERT_TRUE(makeLink(folder.getChildFile("Broken.corvane"), "missing.corvane"));
    ASSERT_TRUE(makeLink(folder.getChildFile("Loop.corvane"), "Loop.corvane"));
    ASSERT_TRUE(makeLink(folder.getChildFile("ToFolder.corvane"), "sub"));
    ASSERT_TRUE(folder.getChildFile("sub").createDirectory());
    ASSERT_TRUE(folder.getChildFile("Folder.corvane").createDirectory());
    ASSERT_EQ(::mkfifo(folder.getChildFile("Fifo.corvane").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(folder.getChildFile(".corvane").replaceWithText(good));
    ASSERT_TRUE(folder.getChildFile("Upper.CORVANE").replaceWithText(good));
    ASSERT_TRUE(folder.getChildFile("a\\b.corvane").replaceWithText(good));
    // A name that is not UTF-8 (Latin-1 "Caf\xe9"): its text could never name the file again.
    const std::string latin1 = folder.getFullPathName().toStdString() + "/Caf\xe9.corvane";
    ASSERT_TRUE(juce::File(folder.getChildFile("Club.corvane")).copyFileTo(folder.getChildFile("x")));
    ASSERT_EQ(::rename(folder.getChildFile("x").getFullPathName().toRawUTF8(), latin1.c_str()), 0);

    const auto names = CorvaneProcessor::listPresets();
    // Names starting with '.' or '~' come before letters, and "Mix 2" precedes "Mix 10". Broken,
    // looping, outside and folder links are left out, as are directories, pipes, the bare
    // ".corvane", the upper-case extension, backslash names and the non-UTF-8 name.
    EXPECT_EQ(names.joinIntoString("|"), ".hidden|~Tilde|Club|Inside|Mix 2|Mix 10");
    for (const auto& name : names)
    {
        CorvaneProcessor p;
        // Every listed name must also load, so the list offers nothing a click would fail on.
        EXPECT_TRUE(p.loadPreset(name)) << name;
    }
    EXPECT_TRUE(::access(latin1.c_str(), F_OK) == 0); // left alone, only not listed
}

TEST_F(Presets, ListingRemovesOnlyStaleTemporaries)
{
    const auto twoHoursAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours(2);
    const auto stale = folder.getChildFile(".corvane-save-00000000DEADBEEF.tmp");
    const auto fresh = folder.getChildFile(".corvane-save-00000000CAFEF00D.tmp");
    const auto oldPreset = folder.getChildFile("Old.corvane");
    const auto oldOther = folder.getChildFile(".corvane-save-notes.txt");
    for (const auto& f : { stale, fresh, oldPreset, oldOther })
        ASSERT_TRUE(f.replaceWithText("x"));
    for (const auto& f : { stale, oldPreset, oldOther })
        ASSERT_TRUE(f.setLastModificationTime(twoHoursAgo));

    // Listing deletes the two-hour-old save temporary but keeps the fresh one, and keeps old files
    // that are not save temporaries.
    EXPECT_EQ(CorvaneProcessor::listPresets().joinIntoString("|"), "Old");
    EXPECT_FALSE(stale.exists());
    EXPECT_TRUE(fresh.exists());
    EXPECT_TRUE(oldPreset.exists());
    EXPECT_TRUE(oldOther.exists());
}
