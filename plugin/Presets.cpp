// Preset files: the folder they live in and loading one as the named basis.
#include "plugin/Files.h"
#include "plugin/PluginProcessor.h"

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

bool CorvaneProcessor::loadPreset(const juce::String& name)
{
    if (! isPlainName(name))
        return false;
    const auto folder = presetFolder();
    const auto file = folder.getChildFile(name + ".corvane");
    if (file.getParentDirectory() != folder)
        return false;

    juce::MemoryBlock bytes;
    if (! cv::files::readRegularFile(file, kMaxPresetBytes, bytes))
        return false;
    const auto xml = juce::parseXML(juce::String::fromUTF8((const char*) bytes.getData(), (int) bytes.getSize()));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase("CORVANE_PRESET"))
        return false;
    const auto snap = juce::ValueTree::fromXml(*xml).getChildWithName("SNAP");
    if (! snap.isValid())
        return false;

    applySnapTree(snap, "preset '" + name + "'");
    presetName = name;
    activeSnap.store(-1);
    return true;
}
