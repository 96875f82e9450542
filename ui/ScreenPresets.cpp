// The presets page: recipes, fitting, the default order, snapshot slots and preset files.

#include "ui/Screen.h"

#include "plugin/PluginProcessor.h"
#include "ui/Widgets.h"

namespace cv::ui
{

void Screen::pagePresets(juce::Graphics&)
{
    hits.clear();
}

void Screen::clickItem(const Hit&, bool) {}

std::pair<juce::String, juce::String> Screen::itemHelp(const Hit*) const
{
    return { "PRESETS", "Recipes steer LISTEN; snapshots and presets recall a whole chain." };
}

void Screen::scanPresets() {}

} // namespace cv::ui
