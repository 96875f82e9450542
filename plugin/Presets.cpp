// Preset files: the folder they live in and loading one as the named basis.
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

bool CorvaneProcessor::loadPreset(const juce::String& name)
{
    const auto file = presetFile(name);
    if (file == juce::File())
        return false;

    juce::MemoryBlock bytes;
    if (! cv::files::readRegularFile(file, kMaxPresetBytes, bytes))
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
