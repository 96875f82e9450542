#pragma once
// A temporary per-user data folder for tests: $XDG_DATA_HOME points into a fresh
// temporary folder for the test's lifetime, so presets and the Trash never touch
// the real home. Also a scoped file-system identity, so permission checks apply
// even when the tests run as root.
#include "plugin/Files.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cv::testing
{

class TempHome
{
public:
    // sub: a folder inside the temporary root to use as the data home (may hold odd characters).
    explicit TempHome(const juce::String& sub = "data")
        : root(makeRoot()), data(root.getChildFile(sub))
    {
        const char* old = std::getenv("XDG_DATA_HOME");
        hadOld = old != nullptr;
        if (hadOld)
            oldValue = old;
        data.createDirectory();
        ::chmod(root.getFullPathName().toRawUTF8(), 0755);
        ::setenv("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        if (hadOld)
            ::setenv("XDG_DATA_HOME", oldValue.toRawUTF8(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        root.deleteRecursively();
    }

    juce::File presets() const { return cv::files::presetFolderIn(data); }
    juce::File trash() const { return cv::files::trashIn(data); }

    const juce::File root, data;

private:
    // A fresh folder of its own, also when test processes run side by side.
    static juce::File makeRoot()
    {
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("corvane-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        return juce::File(juce::String(::mkdtemp(pattern.data()) != nullptr ? pattern : std::string()));
    }

    bool hadOld = false;
    juce::String oldValue;
};

// A stand-in for xdg-open in its own folder, recording its argument count and arguments and
// then exiting with exitCode; with exit code 0 it then lists its open descriptors into
// descriptors (ls -l /proc/self/fd, run in its place so that it sees only what it inherited;
// its own listing descriptor points at a "/fd" folder).
struct StandInOpener
{
    explicit StandInOpener(const juce::File& folder, int exitCode = 0)
        : bin(folder.getChildFile("bin")), record(folder.getChildFile("record.txt")),
          descriptors(folder.getChildFile("descriptors.txt"))
    {
        bin.createDirectory();
        const auto script = bin.getChildFile("xdg-open");
        const auto last = exitCode == 0 ? "exec ls -l /proc/self/fd > '" + descriptors.getFullPathName() + "'"
                                        : "exit " + juce::String(exitCode);
        script.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() + "'\n" + last
                                   + "\n",
                               false, false, "\n");
        ::chmod(script.getFullPathName().toRawUTF8(), 0755);
        oldPath = juce::SystemStats::getEnvironmentVariable("PATH", "/usr/bin:/bin");
        ::setenv("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }
    ~StandInOpener() { ::setenv("PATH", oldPath.toRawUTF8(), 1); }

    const juce::File bin, record, descriptors;
    juce::String oldPath;
};

// A small tmpfs mounted on a folder while it lives, for a drive other than the data home's.
// Mounting needs root and a machine that allows it: check mounted() and skip without it.
class ScopedTmpfs
{
public:
    explicit ScopedTmpfs(const juce::File& folder, const char* options = "size=4m")
        : path(folder.getFullPathName().toStdString())
    {
        folder.createDirectory();
        ok = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    ~ScopedTmpfs()
    {
        if (ok)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    bool mounted() const { return ok; }
    // Mounts the drive again read-only; true when that worked.
    bool makeReadOnly() { return ok && ::mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::string path;
    bool ok = false;
};

// Reaps until done has been called, for at most five seconds.
inline bool waitForReap(const bool& called)
{
    for (int i = 0; i < 500 && ! called; ++i)
    {
        cv::files::reapOpened();
        if (! called)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return called;
}

// File access of this thread as an ordinary user (nobody) while it lives: as root,
// permission bits are otherwise ignored.
class AsNobody
{
public:
    AsNobody() : previous(::setfsuid(65534)) { ::setfsgid(65534); }
    ~AsNobody()
    {
        ::setfsuid((uid_t) previous);
        ::setfsgid(::getgid());
    }

private:
    int previous;
};

} // namespace cv::testing
