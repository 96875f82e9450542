#include "plugin/Files.h"
#include "tests/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>

using namespace cv::testing;

namespace
{
int modeOf(const juce::File& f)
{
    struct stat st {};
    ::stat(f.getFullPathName().toRawUTF8(), &st);
    return (int) (st.st_mode & 0777);
}

} // namespace

TEST(Files, DataHomeAndPresetFolder)
{
    const juce::File home("/home/someone");
    EXPECT_EQ(cv::files::dataHome("/srv/data", home).getFullPathName(), "/srv/data");
    EXPECT_EQ(cv::files::dataHome("", home).getFullPathName(), "/home/someone/.local/share");
    for (const auto* notFromRoot : { "relative/data", "~/data", "~someone/data", "./data" })
        EXPECT_EQ(cv::files::dataHome(notFromRoot, home).getFullPathName(), "/home/someone/.local/share") << notFromRoot;
    EXPECT_EQ(cv::files::presetFolderIn(juce::File("/srv/data")).getFullPathName(),
              "/srv/data/Pellworth/Corvane/Presets");
    EXPECT_EQ(cv::files::trashIn(juce::File("/srv/data")).getFullPathName(), "/srv/data/Trash");
}

TEST(Files, TrashPathIsPercentEncoded)
{
    EXPECT_EQ(cv::files::encodeTrashPath("/tmp/My Presets/Bob's 100% mix~1.corvane"),
              "/tmp/My%20Presets/Bob%27s%20100%25%20mix~1.corvane");
    EXPECT_EQ(cv::files::encodeTrashPath(juce::String::fromUTF8("/a/\xc3\xa9?#")), "/a/%C3%A9%3F%23");
}

TEST(Files, MoveToTrashWritesARestoreRecord)
{
    TempHome home;
    const auto folder = home.root.getChildFile("My Presets");
    folder.createDirectory();
    const auto file = folder.getChildFile("Bob's Club.corvane");
    file.replaceWithText("one");
    const auto trash = home.trash();

    ASSERT_TRUE(cv::files::moveToTrash(file, trash));
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(trash.getChildFile("files/Bob's Club.corvane").loadFileAsString(), "one");
    for (auto* sub : { "", "files", "info" })
        EXPECT_EQ(modeOf(trash.getChildFile(sub)), 0700) << sub;

    juce::StringArray lines;
    lines.addLines(trash.getChildFile("info/Bob's Club.corvane.trashinfo").loadFileAsString());
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "[Trash Info]");
    EXPECT_EQ(lines[1], "Path=" + cv::files::encodeTrashPath(file.getFullPathName()));
    EXPECT_TRUE(lines[1].contains("My%20Presets/Bob%27s%20Club.corvane"));
    ASSERT_TRUE(lines[2].startsWith("DeletionDate="));
    const auto date = lines[2].fromFirstOccurrenceOf("=", false, false);
    EXPECT_EQ(date.length(), 19);
    for (int i = 0; i < date.length(); ++i)
        EXPECT_EQ((bool) juce::CharacterFunctions::isDigit(date[i]), i != 4 && i != 7 && i != 10 && i != 13 && i != 16)
            << date;
    EXPECT_EQ(date.substring(10, 11), "T");

    // A second file of the same name takes the next free name; the first stays.
    file.replaceWithText("two");
    ASSERT_TRUE(cv::files::moveToTrash(file, trash));
    EXPECT_EQ(trash.getChildFile("files/Bob's Club.corvane").loadFileAsString(), "one");
    EXPECT_EQ(trash.getChildFile("files/Bob's Club.2.corvane").loadFileAsString(), "two");
    EXPECT_TRUE(trash.getChildFile("info/Bob's Club.2.corvane.trashinfo").existsAsFile());
}

// Names the framework's path lookup would read as a home folder or a parent stay in the Trash.
TEST(Files, OddNamesLandInTheTrashFolderItself)
{
    TempHome home;
    const auto folder = home.root.getChildFile("presets");
    folder.createDirectory();
    const auto trash = home.trash();
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    home.root.setAsCurrentWorkingDirectory(); // where a relative path would end up
    for (const juce::String name : { "~Mix.corvane", "~.corvane", "..Mix.corvane" })
    {
        SCOPED_TRACE(name);
        const auto file = cv::files::childNamed(folder, name);
        ASSERT_EQ(file.getParentDirectory(), folder);
        ASSERT_TRUE(file.replaceWithText(name));
        ASSERT_TRUE(cv::files::moveToTrash(file, trash));
        EXPECT_EQ(cv::files::childNamed(trash.getChildFile("files"), name).loadFileAsString(), name);
        EXPECT_TRUE(cv::files::childNamed(trash.getChildFile("info"), name + ".trashinfo").existsAsFile());
    }
    cwd.setAsCurrentWorkingDirectory();
    juce::StringArray left;
    for (const auto& f : home.root.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        left.add(f.getFileName());
    left.sort(false);
    EXPECT_EQ(left.joinIntoString(" "), "data presets"); // nothing moved beside them
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
}

TEST(Files, FailedTrashLeavesNothingBehind)
{
    TempHome home;
    const auto trash = home.trash();
    EXPECT_FALSE(cv::files::moveToTrash(home.root.getChildFile("missing.corvane"), trash));
    EXPECT_EQ(trash.getChildFile("info").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    // The record can be written but the file cannot be moved into files/.
    const auto folder = home.root.getChildFile("open");
    folder.createDirectory();
    ::chmod(folder.getFullPathName().toRawUTF8(), 0777);
    const auto file = folder.getChildFile("Keep.corvane");
    file.replaceWithText("keep");
    ASSERT_TRUE(trash.getChildFile("files").createDirectory());
    ASSERT_TRUE(trash.getChildFile("info").createDirectory());
    ::chmod(trash.getFullPathName().toRawUTF8(), 0777);
    ::chmod(trash.getChildFile("info").getFullPathName().toRawUTF8(), 0777);
    ::chmod(trash.getChildFile("files").getFullPathName().toRawUTF8(), 0500);
    {
        AsNobody nobody;
        EXPECT_FALSE(cv::files::moveToTrash(file, trash));
    }
    EXPECT_EQ(file.loadFileAsString(), "keep");
    EXPECT_EQ(trash.getChildFile("info").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST(Files, ReadsSmallRegularFilesOnly)
{
    TempHome home;
    const auto small = home.root.getChildFile("small.corvane");
    small.replaceWithText("<x/>");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(cv::files::readRegularFile(small, 4 << 20, bytes));
    EXPECT_EQ(bytes.toString(), "<x/>");

    const auto fifo = home.root.getChildFile("fifo.corvane");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto big = home.root.getChildFile("big.corvane");
    big.create();
    ASSERT_EQ(::truncate(big.getFullPathName().toRawUTF8(), 50 << 20), 0);
    const auto atCap = home.root.getChildFile("cap.corvane");
    atCap.create();
    ASSERT_EQ(::truncate(atCap.getFullPathName().toRawUTF8(), 4 << 20), 0);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (const auto& f : { fifo, big, home.root, home.root.getChildFile("missing"), juce::File("/dev/zero") })
    {
        juce::MemoryBlock out("kept", 4);
        EXPECT_FALSE(cv::files::readRegularFile(f, 4 << 20, out)) << f.getFullPathName();
        EXPECT_EQ(out.toString(), "kept");
    }
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_TRUE(cv::files::readRegularFile(atCap, 4 << 20, bytes));
    EXPECT_EQ(bytes.getSize(), (size_t) (4 << 20));
}

TEST(Files, OpenFolderPassesOneArgumentWithoutAShell)
{
    TempHome home;
    StandInOpener opener(home.root);
    const auto folder = home.root.getChildFile("odd \"$(touch x)\" `touch y`; touch z");
    ASSERT_TRUE(folder.createDirectory());

    bool called = false, ok = false;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    home.root.setAsCurrentWorkingDirectory();
    ASSERT_TRUE(cv::files::openFolder(folder, [&](bool result) { called = true; ok = result; }));
    ASSERT_TRUE(waitForReap(called));
    cwd.setAsCurrentWorkingDirectory();
    EXPECT_TRUE(ok);

    juce::StringArray lines;
    lines.addLines(opener.record.loadFileAsString());
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], folder.getFullPathName());
    for (auto* made : { "x", "y", "z" })
    {
        EXPECT_FALSE(home.root.getChildFile(made).exists()) << made;
        EXPECT_FALSE(cwd.getChildFile(made).exists()) << made;
    }
}

TEST(Files, OpenFolderReportsAProgramThatCannotStartOrFails)
{
    TempHome home;
    EXPECT_FALSE(cv::files::openFolder(home.root, {}, "corvane-no-such-program"));

    StandInOpener failing(home.root, 4);
    bool called = false, ok = true;
    ASSERT_TRUE(cv::files::openFolder(home.root, [&](bool result) { called = true; ok = result; }));
    ASSERT_TRUE(waitForReap(called));
    EXPECT_FALSE(ok);
}
