// The nine module pages, pages 0 to 8 in module-index order.

#include "ui/Screen.h"

#include "plugin/PluginProcessor.h"
#include "ui/Widgets.h"

namespace cv::ui
{

void Screen::pageEq(juce::Graphics&) {}
void Screen::pageDynEq(juce::Graphics&) {}
void Screen::pageResonance(juce::Graphics&) {}
void Screen::pageBusComp(juce::Graphics&) {}
void Screen::pageMultiband(juce::Graphics&) {}
void Screen::pageTransient(juce::Graphics&) {}
void Screen::pageSaturation(juce::Graphics&) {}
void Screen::pageStereo(juce::Graphics&) {}
void Screen::pageClipper(juce::Graphics&) {}

} // namespace cv::ui
