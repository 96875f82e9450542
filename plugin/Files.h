#pragma once
// The few desktop services the plug-in needs on Linux: the per-user data folder
// (XDG), moving a file to the freedesktop Trash, opening a folder in the file
// manager through xdg-open, and reading a small regular file. Every root is a
// parameter, so tests can work in a temporary folder and never touch the real home.

#include <juce_core/juce_core.h>

#include <functional>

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

// Moves file into trash/files under a name not yet used there, with its restore
// record trash/info/NAME.trashinfo (Path=, DeletionDate=). trash, files/ and
// info/ are created with mode 0700 when missing. False, with nothing left
// behind, when the file does not exist or any step fails.
bool moveToTrash(const juce::File& file, const juce::File& trash);

// Reads the whole of a regular file of at most maxBytes into out. Anything else
// (missing, a folder, a FIFO, a device, a larger file) is refused without blocking.
bool readRegularFile(const juce::File& file, size_t maxBytes, juce::MemoryBlock& out);

// Starts program (searched on PATH) with the folder's path as its one argument,
// no shell involved. False when it cannot be started. Once it has ended it is
// reaped and done (when set) is called on the message thread with true for a
// zero exit status. Message thread.
bool openFolder(const juce::File& folder, std::function<void(bool)> done, const char* program = "xdg-open");

// Reaps every program started by openFolder that has ended and calls its done.
// Runs by itself from a timer; tests call it directly. Message thread.
void reapOpened();

} // namespace cv::files
