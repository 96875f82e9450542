#pragma once
// The few desktop services the plug-in needs on Linux: the per-user data folder
// (XDG), moving a file to the freedesktop Trash, opening a folder in the file
// manager through xdg-open, reading a small regular file and replacing one safely.
// Every root is a parameter, so tests can work in a temporary folder and never touch
// the real home.

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace cv::files
{

// The entry name inside folder, taken literally: the framework's child lookup would read a
// name starting with "~" as a home folder and one starting with ".." as the parent.
juce::File childNamed(const juce::File& folder, const juce::String& name);

// The per-user data folder: xdgDataHome when it is an absolute path (starting with "/"),
// else home/.local/share.
juce::File dataHome(const juce::String& xdgDataHome, const juce::File& home);
// The same from this process's $XDG_DATA_HOME and $HOME.
juce::File dataHomeFromEnvironment();

// dataHome/Pellworth/Corvane/Presets.
juce::File presetFolderIn(const juce::File& dataHome);
// The home Trash: dataHome/Trash.
juce::File trashIn(const juce::File& dataHome);

// An absolute path as a trash record's Path= value: UTF-8 bytes percent-encoded
// except letters, digits, '-', '.', '_', '~' and the separators '/'.
juce::String encodeTrashPath(const juce::String& absolutePath);

// The file with every link, "." and ".." in its path resolved, or an invalid File when it
// does not exist or one of its links is broken or loops.
juce::File resolved(const juce::File& file);
// The resolved file when it lies inside the resolved folder (in it or in a folder below it),
// else an invalid File: a link in the folder to a file elsewhere counts as outside.
juce::File resolvedInside(const juce::File& file, const juce::File& folder);

// One entry of a folder: its name as the raw bytes the file system holds, and what it is
// itself (a link is a link, whatever it points to).
struct Entry
{
    std::string name;
    bool regular = false; // a regular file
    bool link = false;    // a symbolic link
};
// The entries of folder, "." and ".." left out; nothing when it cannot be read.
std::vector<Entry> entriesOf(const juce::File& folder);

// Moves file (a link itself, not what it points to) into the Trash of its drive under a name
// not yet used there, with its restore record info/NAME.trashinfo (Path= the full original
// path, DeletionDate=). On the drive of homeTrash that is homeTrash; on another drive the
// drive's own $topdir/.Trash-$uid. The name inside the Trash is shortened when needed, so
// the record's name fits the file system's 255 bytes. The Trash and its files/ and info/ are
// created with mode 0700 when missing. When the file does not exist or any step fails,
// nothing is left behind and the result says why in a few words ("no space left").
juce::Result moveToTrash(const juce::File& file, const juce::File& homeTrash);

// The hidden temporary file replaceFile writes beside a target: this prefix, 16 hex digits, ".tmp".
inline constexpr const char* kTempPrefix = ".corvane-save-";
// True for a name replaceFile gives its temporaries.
bool isTemporaryName(const std::string& name);
// Deletes file when it is a regular file last changed more than maxAgeSeconds ago.
void deleteIfOlder(const juce::File& file, double maxAgeSeconds);

// Creates folder and its missing parents (mode 0777 less the umask). When that fails the result
// says why in a few words ("permission denied"), from the failing call's errno.
juce::Result createFolder(const juce::File& folder);

// Replaces target with the bytes through a temporary file beside it: written, given the mode
// of the file it replaces (when there is one), synced to disk and renamed over the target,
// then the folder is synced. When any step fails the target is as it was, no temporary is
// left, and the result says why in a few words, from the first failing call's errno
// ("no space left", "the drive is read-only").
juce::Result replaceFile(const juce::File& target, const void* data, size_t size);

// True when file itself (not what a link points to) is a regular file.
bool isRegularFile(const juce::File& file);
// Reads the whole of a regular file of at most maxBytes into out. Anything else (missing, a
// link, a folder, a FIFO, a device, a larger file) is refused without blocking.
bool readRegularFile(const juce::File& file, size_t maxBytes, juce::MemoryBlock& out);

// Starts program (searched on PATH) with the folder's path as its one argument,
// no shell involved, and with no descriptor of this process open above 2. False when it
// cannot be started. Once it has ended it is reaped and done (when set) is called on the
// message thread with true for a zero exit status. Message thread.
bool openFolder(const juce::File& folder, std::function<void(bool)> done, const char* program = "xdg-open");

// Reaps every program started by openFolder that has ended and calls its done.
// Runs by itself from a timer; tests call it directly. Message thread.
void reapOpened();

} // namespace cv::files
