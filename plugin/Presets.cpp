// Preset files: the folder they live in, listing them and loading one as the named basis.
#include "plugin/Files.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateXml.h"

namespace
{
// A preset name names one file inside the folder: nothing empty, no separators, no "." or "..".
bool isPlainName(const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf("/\\")
           && ! name.containsChar(0);
}

constexpr const char* kExtension = ".corvane";
constexpr size_t kExtensionBytes = 8;

// The preset an entry of the folder names, or "" when it names none a click could act on:
// the name must end in ".corvane", read back as the same bytes (valid UTF-8), be a plain
// name and resolve to a regular file inside the folder.
juce::String presetNamed(const cv::files::Entry& e, const juce::File& folder)
{
    const auto& bytes = e.name;
    if (bytes.size() <= kExtensionBytes || bytes.compare(bytes.size() - kExtensionBytes, kExtensionBytes, kExtension) != 0)
        return {};
    // Decoded and encoded again, a name that is not valid UTF-8 comes back as other bytes.
    const juce::String text(juce::String::fromUTF8(bytes.data(), (int) bytes.size()).toUTF32());
    if (text.toStdString() != bytes)
        return {};
    const auto name = text.dropLastCharacters((int) kExtensionBytes);
    if (! isPlainName(name) || ! (e.regular || e.link))
        return {};
    if (e.link && ! cv::files::resolvedInside(cv::files::childNamed(folder, text), folder).existsAsFile())
        return {}; // broken, looping, or leading out of the folder
    return name;
}
} // namespace

juce::File CorvaneProcessor::presetFolder()
{
    return cv::files::presetFolderIn(cv::files::dataHomeFromEnvironment());
}

juce::File CorvaneProcessor::presetFile(const juce::String& name)
{
    if (! isPlainName(name))
        return {};
    const auto folder = presetFolder();
    const auto file = cv::files::childNamed(folder, name + ".corvane");
    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::StringArray CorvaneProcessor::listPresets()
{
    constexpr double kStaleSeconds = 3600.0; // a save still under way takes well under a second
    const auto folder = presetFolder();
    juce::StringArray names;
    for (const auto& e : cv::files::entriesOf(folder))
    {
        if (e.regular && cv::files::isTemporaryName(e.name))
            cv::files::deleteIfOlder(cv::files::childNamed(folder, juce::String::fromUTF8(e.name.c_str())), kStaleSeconds);
        else if (const auto name = presetNamed(e, folder); name.isNotEmpty())
            names.add(name);
    }
    names.sortNatural();
    return names;
}

bool CorvaneProcessor::loadPreset(const juce::String& name)
{
    const auto file = presetFile(name);
    if (file == juce::File())
        return false;
    // The file read is the one the name resolves to, and only when that lies inside the folder.
    const auto real = cv::files::resolvedInside(file, presetFolder());
    if (real == juce::File())
        return false;

    juce::MemoryBlock bytes;
    if (! cv::files::readRegularFile(real, kMaxPresetBytes, bytes))
        return false;
    const auto xml = cv::parseStateXml(static_cast<const char*>(bytes.getData()), bytes.getSize());
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase("CORVANE_PRESET"))
        return false;
    const auto snap = juce::ValueTree::fromXml(*xml).getChildWithName("SNAP");
    if (! snap.isValid())
        return false;

    applySnapTree(snap, "preset '" + name + "'");
    const std::lock_guard<std::recursive_mutex> lock(listenLock);
    presetName = name;
    activeSnap.store(-1);
    return true;
}
