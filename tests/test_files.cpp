/*
 * Tests the cv::files helpers, which place preset data, move files into a trash of files/ and
 * info/ folders with a .trashinfo record for each, read and replace files, list folder entries,
 * resolve links and open a folder in an external program. Each test builds its own tree under a
 * TempHome and checks results on disk through the small helpers below. The tests that mount a
 * tmpfs skip themselves when the mount fails. The tests that run as nobody set folder modes first
 * and restore them where later checks need it. The tests that change the working directory put it
 * back before they assert on it.
 */
#include "plugin/Files.h"
#include "tests/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>

using namespace cv::testing;

namespace
{
// Returns only the permission bits of a file, because the 0777 mask drops the file-type, setuid,
// setgid and sticky bits, so the tests can compare against modes such as 0700.
int modeOf(const juce::File& f)
{
    struct stat st {};
    ::stat(f.getFullPathName().toRawUTF8(), &st);
    return (int) (st.st_mode & 0777);
}

// Creates a symbolic link holding target exactly as given, so a relative target resolves against
// the link's own folder. It returns false if the call fails, for example when the link name
// already exists.
bool makeLink(const juce::File& link, const juce::String& target)
{
    return ::symlink(target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

// The names in a folder, sorted, joined by "|".
juce::String namesIn(const juce::File& folder)
{
    // Goes through entriesOf rather than a framework listing, so hidden names such as .Trash-UID
    // are included, and a missing folder yields an empty string.
    juce::StringArray names;
    for (const auto& e : cv::files::entriesOf(folder))
        names.add(juce::String::fromUTF8(e.name.c_str()));
    // A case-sensitive sort, so the joined result does not depend on the order the folder returns
    // its entries in.
    names.sort(false);
    return names.joinIntoString("|");
}

// Counts UTF-8 bytes, not characters: one "é" counts 2. File name limits are in bytes.
int bytesOf(const juce::String& s) { return (int) s.getNumBytesAsUTF8(); }

} // namespace

// Only an absolute path is taken as the data home. Empty, relative and tilde forms are not
// expanded and all fall back to .local/share under the given home.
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

// Spaces, apostrophes, percent signs, "?" and "#" are percent-encoded with uppercase hex, while
// "/", "~" and "." stay. The two UTF-8 bytes of "é" become %C3%A9, so the encoding works byte by
// byte.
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
    // The trash folder and both of its subfolders must be private to the owner (0700), whether
    // they were created just now or already existed.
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
    // The deletion date must have the local-time shape YYYY-MM-DDTHH:MM:SS: 19 characters, with
    // digits everywhere except the separators at positions 4, 7, 10, 13 and 16.
    EXPECT_EQ(date.length(), 19);
    for (int i = 0; i < date.length(); ++i)
        EXPECT_EQ((bool) juce::CharacterFunctions::isDigit(date[i]), i != 4 && i != 7 && i != 10 && i != 13 && i != 16)
            << date;
    EXPECT_EQ(date.substring(10, 11), "T");

    // A second file of the same name takes the next free name; the first stays.
    file.replaceWithText("two");
    // The trashed name "Bob's Club.corvane" is now taken, so the number goes before the extension.
    // The record name follows the trashed file name.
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
    // With the working directory at the root, any name wrongly read as a relative path, home
    // folder or parent would create a file beside "presets". The listing below catches that.
    home.root.setAsCurrentWorkingDirectory(); // where a relative path would end up
    for (const juce::String name : { "~Mix.corvane", "~.corvane", "..Mix.corvane" })
    {
        SCOPED_TRACE(name);
        // childNamed must treat a leading "~" or ".." as part of a literal child name. The assert
        // checks that the file really sits in the folder.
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
    // Only the data folder and the presets folder remain, so neither the moved files nor their
    // records escaped the trash.
    EXPECT_EQ(left.joinIntoString(" "), "data presets"); // nothing moved beside them
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
}

TEST(Files, LongNamesGetAShortenedNameInTheTrash)
{
    TempHome home;
    const auto folder = home.root.getChildFile("presets");
    folder.createDirectory();
    const auto trash = home.trash();
    // The longest names a preset can have: 247 bytes before ".corvane" fill the 255 bytes.
    for (const auto& stem : { juce::String::repeatedString("x", 247),
                              juce::String::repeatedString(juce::String::fromUTF8("\xc3\xa9"), 123) })
    {
        // The second stem is 123 two-byte "é" characters, 246 bytes, so with ".corvane" it makes
        // 254 bytes. Adding ".trashinfo" (10 bytes) or a copy number would pass 255, so the trash
        // must shorten the name.
        SCOPED_TRACE(bytesOf(stem));
        // The first copy already needs a shortened record name. The second copy collides with the
        // first and must also take a number within the same byte limit.
        for (int copy = 1; copy <= 2; ++copy) // the second takes a numbered name
        {
            const auto file = cv::files::childNamed(folder, stem + ".corvane");
            const auto text = "copy " + juce::String(copy);
            ASSERT_TRUE(cv::files::replaceFile(file, text.toRawUTF8(), text.getNumBytesAsUTF8()));
            const auto moved = cv::files::moveToTrash(file, trash);
            ASSERT_TRUE(moved.wasOk()) << moved.getErrorMessage();
            EXPECT_FALSE(file.exists());
        }
        juce::StringArray records;
        for (const auto& e : cv::files::entriesOf(trash.getChildFile("info")))
        {
            const auto name = juce::String::fromUTF8(e.name.c_str());
            // If shortening cut through the middle of a two-byte "é", decoding would not give back
            // the same bytes.
            ASSERT_EQ(name.toStdString(), e.name) << "cut inside a character";
            EXPECT_LE(bytesOf(name), 255);
            // Dropping ".trashinfo" (10 characters) from the record name must give the trashed
            // file's name, so the file and its record stay paired after shortening.
            const auto trashed = cv::files::childNamed(trash.getChildFile("files"), name.dropLastCharacters(10));
            EXPECT_TRUE(trashed.loadFileAsString().startsWith("copy ")) << name;
            EXPECT_TRUE(cv::files::childNamed(trash.getChildFile("info"), name)
                            .loadFileAsString()
                            .contains("Path=" + cv::files::encodeTrashPath(folder.getFullPathName() + "/" + stem
                                                                           + ".corvane") + "\n"));
            records.add(name);
        }
        EXPECT_EQ(records.size(), 2);
        // Empties the trash so the second stem starts from a fresh trash and again produces
        // exactly two records.
        trash.deleteRecursively();
    }
}

TEST(Files, AnotherDriveUsesItsOwnTrashOrSaysSo)
{
    TempHome home;
    ScopedTmpfs drive(home.root.getChildFile("drive"));
    if (! drive.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and a machine that allows mounts)";
    const auto top = home.root.getChildFile("drive");
    const auto folder = top.getChildFile("Presets");
    ASSERT_TRUE(folder.createDirectory());
    const auto file = folder.getChildFile("Club.corvane");
    ASSERT_TRUE(file.replaceWithText("club"));

    // The home Trash is on another drive: the drive's own .Trash-UID takes the file.
    const auto driveTrash = top.getChildFile(".Trash-" + juce::String((int) ::getuid()));
    // The home trash lies on a different filesystem from the file, so the file must go to
    // .Trash-<uid> at the top of its own drive, and the home trash must not even be created.
    const auto moved = cv::files::moveToTrash(file, home.trash());
    ASSERT_TRUE(moved.wasOk()) << moved.getErrorMessage();
    EXPECT_EQ(driveTrash.getChildFile("files/Club.corvane").loadFileAsString(), "club");
    EXPECT_EQ(modeOf(driveTrash), 0700);
    EXPECT_TRUE(driveTrash.getChildFile("info/Club.corvane.trashinfo")
                    .loadFileAsString()
                    .contains("Path=" + cv::files::encodeTrashPath(file.getFullPathName()) + "\n"));
    EXPECT_FALSE(home.trash().exists());

    // Where that Trash cannot be (something else has its name) the move fails and says so.
    ASSERT_TRUE(driveTrash.deleteRecursively());
    // A regular file now holds the name the drive trash would use.
    ASSERT_TRUE(driveTrash.replaceWithText("not a folder"));
    ASSERT_TRUE(file.replaceWithText("club"));
    const auto refused = cv::files::moveToTrash(file, home.trash());
    EXPECT_EQ(refused.getErrorMessage(), "its drive has no Trash");
    EXPECT_EQ(file.loadFileAsString(), "club");
    // The refused move leaves the drive's top level as it was: the blocking file and Presets, with
    // no new folder.
    EXPECT_EQ(namesIn(top), ".Trash-" + juce::String((int) ::getuid()) + "|Presets");
}

TEST(Files, AFullDriveSaysSoAndKeepsTheFile)
{
    TempHome home;
    ScopedTmpfs drive(home.data, "size=256k");
    if (! drive.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root and a machine that allows mounts)";
    const auto file = home.data.getChildFile("Club.corvane");
    ASSERT_TRUE(file.replaceWithText("club"));
    // Fill the drive to the last byte.
    {
        // The trash lies inside home.data on the 256 KiB tmpfs, so filling it means the move has
        // no room for the record or the file.
        juce::FileOutputStream filler(home.data.getChildFile("filler"));
        const juce::MemoryBlock block(4096, true);
        // Flushes each 4096-byte zero block so that a full drive shows up in the write result or
        // the stream status the loop checks.
        while (filler.write(block.getData(), block.getSize()) && filler.getStatus().wasOk())
            filler.flush();
    }
    const auto moved = cv::files::moveToTrash(file, home.trash());
    EXPECT_EQ(moved.getErrorMessage(), "no space left");
    EXPECT_EQ(file.loadFileAsString(), "club");
    // namesIn returns "" both for a missing folder and for an empty one, so this passes as long as
    // nothing was left in info/ or files/.
    EXPECT_EQ(namesIn(home.trash().getChildFile("info")), "");
    EXPECT_EQ(namesIn(home.trash().getChildFile("files")), "");
}

TEST(Files, FailedTrashLeavesNothingBehind)
{
    TempHome home;
    const auto trash = home.trash();
    // A missing source fails before any record is written, so info/ holds no entries.
    EXPECT_EQ(cv::files::moveToTrash(home.root.getChildFile("missing.corvane"), trash).getErrorMessage(),
              "it no longer exists");
    EXPECT_EQ(trash.getChildFile("info").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    // The record can be written but the file cannot be moved into files/.
    const auto folder = home.root.getChildFile("open");
    folder.createDirectory();
    ::chmod(folder.getFullPathName().toRawUTF8(), 0777);
    // The source folder is world-writable (0777 above), so nobody may remove the file from it.
    // Only files/ (0500, owned by someone else) refuses the move.
    const auto file = folder.getChildFile("Keep.corvane");
    file.replaceWithText("keep");
    ASSERT_TRUE(trash.getChildFile("files").createDirectory());
    ASSERT_TRUE(trash.getChildFile("info").createDirectory());
    ::chmod(trash.getFullPathName().toRawUTF8(), 0777);
    ::chmod(trash.getChildFile("info").getFullPathName().toRawUTF8(), 0777);
    ::chmod(trash.getChildFile("files").getFullPathName().toRawUTF8(), 0500);
    {
        // As nobody, the record can be written into the world-writable info/ but the rename into
        // files/ fails. The error must name the permission problem.
        AsNobody nobody;
        EXPECT_EQ(cv::files::moveToTrash(file, trash).getErrorMessage(), "permission denied");
    }
    EXPECT_EQ(file.loadFileAsString(), "keep");
    // A record written before the failed move must be removed again, so info/ holds no entries.
    EXPECT_EQ(trash.getChildFile("info").getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST(Files, ReadsSmallRegularFilesOnly)
{
    TempHome home;
    const auto small = home.root.getChildFile("small.corvane");
    small.replaceWithText("<x/>");
    juce::MemoryBlock bytes;
    // The cap is 4 MiB (4 << 20 = 4194304 bytes).
    ASSERT_TRUE(cv::files::readRegularFile(small, 4 << 20, bytes));
    EXPECT_EQ(bytes.toString(), "<x/>");

    const auto fifo = home.root.getChildFile("fifo.corvane");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto big = home.root.getChildFile("big.corvane");
    big.create();
    // A 50 MiB file made by truncate, sized above the cap without writing its contents.
    ASSERT_EQ(::truncate(big.getFullPathName().toRawUTF8(), 50 << 20), 0);
    const auto atCap = home.root.getChildFile("cap.corvane");
    atCap.create();
    // Exactly at the cap, to show the limit is inclusive (checked below).
    ASSERT_EQ(::truncate(atCap.getFullPathName().toRawUTF8(), 4 << 20), 0);

    const auto link = home.root.getChildFile("link.corvane");
    ASSERT_TRUE(makeLink(link, small.getFullPathName()));

    // Each rejected case must return quickly. A FIFO with no writer or /dev/zero would stall the
    // loop if they were opened or read, and the 1-second bound catches that.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The rejected inputs are a FIFO, an oversized file, a symlink to a valid file, a folder, a
    // missing path and a device. For each one, the output block must keep its old content.
    for (const auto& f : { fifo, big, link, home.root, home.root.getChildFile("missing"), juce::File("/dev/zero") })
    {
        juce::MemoryBlock out("kept", 4);
        EXPECT_FALSE(cv::files::readRegularFile(f, 4 << 20, out)) << f.getFullPathName();
        EXPECT_EQ(out.toString(), "kept");
    }
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    // The block reused from the first read ends up exactly the file's size, so a successful read
    // replaces the old content rather than appending to it.
    EXPECT_TRUE(cv::files::readRegularFile(atCap, 4 << 20, bytes));
    EXPECT_EQ(bytes.getSize(), (size_t) (4 << 20));
}

TEST(Files, OpenFolderPassesOneArgumentWithoutAShell)
{
    TempHome home;
    // The StandInOpener under the root writes its argument count and arguments to opener.record.
    // The checks below rely on that.
    StandInOpener opener(home.root);
    // The name holds command substitution, backticks and a semicolon. Any of these would create x,
    // y or z if the path went through a shell.
    const auto folder = home.root.getChildFile("odd \"$(touch x)\" `touch y`; touch z");
    ASSERT_TRUE(folder.createDirectory());

    bool called = false, ok = false;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    home.root.setAsCurrentWorkingDirectory();
    // openFolder returns whether the program started. The callback later gets whether it
    // succeeded, and waitForReap waits until the callback has run.
    ASSERT_TRUE(cv::files::openFolder(folder, [&](bool result) { called = true; ok = result; }));
    ASSERT_TRUE(waitForReap(called));
    cwd.setAsCurrentWorkingDirectory();
    EXPECT_TRUE(ok);

    juce::StringArray lines;
    lines.addLines(opener.record.loadFileAsString());
    ASSERT_GE(lines.size(), 2);
    // Exactly one argument reaches the program, and it is the full path unchanged.
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], folder.getFullPathName());
    // Both the root (the working directory during the call) and the restored directory are checked
    // for files a shell would have made.
    for (auto* made : { "x", "y", "z" })
    {
        EXPECT_FALSE(home.root.getChildFile(made).exists()) << made;
        EXPECT_FALSE(cwd.getChildFile(made).exists()) << made;
    }
}

TEST(Files, OpenFolderReportsAProgramThatCannotStartOrFails)
{
    TempHome home;
    // A program that cannot be started fails at once, so no callback is ever needed.
    EXPECT_FALSE(cv::files::openFolder(home.root, {}, "corvane-no-such-program"));

    // With this opener the program starts, so openFolder returns true, but the callback reports
    // failure.
    StandInOpener failing(home.root, 4);
    bool called = false, ok = true;
    ASSERT_TRUE(cv::files::openFolder(home.root, [&](bool result) { called = true; ok = result; }));
    ASSERT_TRUE(waitForReap(called));
    EXPECT_FALSE(ok);
}

TEST(Files, LinksResolveInsideTheFolderOnly)
{
    TempHome home;
    const auto folder = home.root.getChildFile("presets");
    ASSERT_TRUE(folder.getChildFile("sub").createDirectory());
    const auto inside = folder.getChildFile("Club.corvane");
    ASSERT_TRUE(inside.replaceWithText("club"));
    ASSERT_TRUE(folder.getChildFile("sub/Deep.corvane").replaceWithText("deep"));
    const auto outside = home.root.getChildFile("secret.corvane");
    ASSERT_TRUE(outside.replaceWithText("secret"));
    // The folder itself reached through a link resolves as well.
    ASSERT_TRUE(makeLink(home.root.getChildFile("via"), folder.getFullPathName()));

    // An empty target means a regular file rather than a link. Here loads says whether
    // resolvedInside should return a real file.
    struct Case { const char* link; juce::String target; bool loads; };
    const Case cases[] = {
        { "Plain.corvane", {}, true },
        { "Same.corvane", "Club.corvane", true },
        { "Down.corvane", "sub/Deep.corvane", true },
        { "Up.corvane", "../secret.corvane", false },
        { "Absolute.corvane", outside.getFullPathName(), false },
        { "Round.corvane", "../presets/Club.corvane", true },
        { "Broken.corvane", "missing.corvane", false },
        { "Loop.corvane", "Loop.corvane", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.link);
        const auto entry = folder.getChildFile(c.link);
        // Link targets are stored as written, so relative ones resolve from the presets folder.
        const bool made = c.target.isEmpty() ? entry.replaceWithText("plain") : makeLink(entry, c.target);
        ASSERT_TRUE(made);
        // resolvedInside returns an empty File when the link's final target leaves the folder, is
        // missing or loops. "Round" passes through the parent and back in, so only the final
        // location counts.
        const auto real = cv::files::resolvedInside(entry, folder);
        EXPECT_EQ(real != juce::File(), c.loads);
        if (c.loads)
            EXPECT_EQ(real, cv::files::resolved(entry));
        // Reaching the same entry through the "via" link to the folder must give the same verdict,
        // so the comparison is made on resolved paths, not on the spelling of the path.
        EXPECT_EQ(cv::files::resolvedInside(home.root.getChildFile("via").getChildFile(c.link), folder) != juce::File(),
                  c.loads);
    }
    // A link to itself resolves to nothing rather than looping.
    EXPECT_EQ(cv::files::resolved(folder.getChildFile("Loop.corvane")), juce::File());
    EXPECT_EQ(cv::files::resolvedInside(folder, folder), juce::File()); // the folder is not inside itself
}

TEST(Files, EntriesAreTheRawNamesAndWhatEachIs)
{
    TempHome home;
    const auto folder = home.root.getChildFile("f");
    ASSERT_TRUE(folder.getChildFile("sub").createDirectory());
    ASSERT_TRUE(folder.getChildFile("file").replaceWithText("x"));
    ASSERT_TRUE(makeLink(folder.getChildFile("link"), "file"));
    // A name whose bytes are not valid UTF-8. It is made by renaming through the raw byte path so
    // those bytes survive.
    const std::string odd = folder.getFullPathName().toStdString() + "/bad\xff\xfe";
    ASSERT_TRUE(juce::File(folder.getChildFile("file")).copyFileTo(folder.getChildFile("copy")));
    ASSERT_EQ(::rename(folder.getChildFile("copy").getFullPathName().toRawUTF8(), odd.c_str()), 0);

    // Each entry maps to its regular and link flags, keyed by the raw std::string name.
    std::map<std::string, std::pair<bool, bool>> seen;
    for (const auto& e : cv::files::entriesOf(folder))
        seen[e.name] = { e.regular, e.link };
    // A link is reported as a link and not as regular, even though its target is a regular file. A
    // folder is neither. The invalid name comes back byte for byte.
    const std::map<std::string, std::pair<bool, bool>> expected = {
        { "file", { true, false } }, { "link", { false, true } }, { "sub", { false, false } },
        { "bad\xff\xfe", { true, false } } };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(cv::files::entriesOf(home.root.getChildFile("missing")).empty());
}

TEST(Files, ReplaceFileKeepsTheModeAndLeavesNoTemporary)
{
    TempHome home;
    const auto folder = home.root.getChildFile("presets");
    ASSERT_TRUE(folder.createDirectory());
    const auto target = folder.getChildFile("Club.corvane");
    const std::string one = "first", two = "second";

    // Sets a known umask so a new file's mode is predictable: 0666 masked by 022 gives 0644.
    const auto mask = ::umask(022);
    ASSERT_TRUE(cv::files::replaceFile(target, one.data(), one.size()));
    EXPECT_EQ(target.loadFileAsString(), "first");
    EXPECT_EQ(modeOf(target), 0644); // a new file: the usual mode under the umask

    // After the user tightens the mode to 0600, a re-save must carry that mode over to the
    // replacement file.
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(cv::files::replaceFile(target, two.data(), two.size()));
    EXPECT_EQ(target.loadFileAsString(), "second");
    EXPECT_EQ(modeOf(target), 0600); // a re-save keeps what the user set
    ::umask(mask);
    // No temporary file from either save is left in the folder.
    EXPECT_EQ(namesIn(folder), "Club.corvane");

    // A folder that takes no new file: the old file stays whole, nothing is left beside it.
    ::chmod(target.getFullPathName().toRawUTF8(), 0666);
    ::chmod(folder.getFullPathName().toRawUTF8(), 0555);
    {
        // The target itself is writable (0666), but the folder is not (0555). Failure here shows
        // that replaceFile writes a new file beside the target instead of writing in place.
        AsNobody nobody;
        EXPECT_FALSE(cv::files::replaceFile(target, one.data(), one.size()));
    }
    EXPECT_EQ(target.loadFileAsString(), "second");
    // The failed save leaves the old content and no partial temporary file. The folder mode is
    // then restored so the tree can be emptied afterwards.
    EXPECT_EQ(namesIn(folder), "Club.corvane");
    ::chmod(folder.getFullPathName().toRawUTF8(), 0755);
}

TEST(Files, TemporaryNamesAndOldFiles)
{
    // The rejected names show that the ".corvane-save-" prefix, a non-empty middle, the ".tmp"
    // suffix and the leading dot are each required.
    EXPECT_TRUE(cv::files::isTemporaryName(".corvane-save-0123456789ABCDEF.tmp"));
    for (const auto* other : { ".corvane-save-.tmp", ".corvane-save-1.corvane", "corvane-save-1.tmp", "Club.corvane" })
        EXPECT_FALSE(cv::files::isTemporaryName(other)) << other;

    TempHome home;
    const auto old = home.root.getChildFile("old"), fresh = home.root.getChildFile("fresh");
    const auto oldFolder = home.root.getChildFile("oldFolder");
    ASSERT_TRUE(old.replaceWithText("x") && fresh.replaceWithText("x") && oldFolder.createDirectory());
    // Two hours is 7200 s, past the 3600 s limit given to deleteIfOlder below.
    const auto twoHoursAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours(2);
    ASSERT_TRUE(old.setLastModificationTime(twoHoursAgo));
    ASSERT_TRUE(oldFolder.setLastModificationTime(twoHoursAgo));
    // Removes a path only when its modification time is more than the given seconds ago. The old
    // folder survives because only regular files are removed.
    for (const auto& f : { old, fresh, oldFolder })
        cv::files::deleteIfOlder(f, 3600.0);
    EXPECT_FALSE(old.exists());
    EXPECT_TRUE(fresh.exists());
    EXPECT_TRUE(oldFolder.exists()); // only regular files go
}

TEST(Files, TheOpenerInheritsNoDescriptorAboveTwo)
{
    TempHome home;
    StandInOpener opener(home.root);
    // Descriptors a host might hold without close-on-exec: a file and both ends of a pipe.
    const int file = ::open(home.root.getFullPathName().toRawUTF8(), O_RDONLY);
    // The file and both pipe ends are opened without close-on-exec, so they would pass into a
    // child unless the opener closes them itself.
    int pipeEnds[2] = { -1, -1 };
    // Descriptors 0 to 2 are already taken, so the new file must get 3 or higher.
    ASSERT_GE(file, 3);
    ASSERT_EQ(::pipe(pipeEnds), 0);

    bool called = false, ok = false;
    // The descriptors stay open until the opener has been reaped, so they exist while the child
    // runs.
    ASSERT_TRUE(cv::files::openFolder(home.root, [&](bool result) { called = true; ok = result; }));
    ASSERT_TRUE(waitForReap(called));
    ::close(file);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_TRUE(ok);

    juce::StringArray lines, open;
    // The opener's listing has lines of the form "... N -> target", one per open descriptor of the
    // child.
    lines.addLines(opener.descriptors.loadFileAsString());
    for (const auto& line : lines)
        if (line.contains(" -> "))
        {
            // Takes the word just before " -> " as the descriptor number.
            const auto fd = line.upToFirstOccurrenceOf(" -> ", false, false).fromLastOccurrenceOf(" ", false, false);
            // Skips the standard streams and the one descriptor the listing uses to read its own
            // descriptor folder (its target ends in "/fd").
            if (fd.getIntValue() > 2 && ! line.endsWith("/fd")) // the listing's own descriptor
                open.add(line);
        }
    // Fewer than four lines means the listing never ran, which would make the empty check
    // meaningless.
    EXPECT_GE(lines.size(), 4) << "no listing";
    EXPECT_TRUE(open.isEmpty()) << open.joinIntoString("\n");
}
