#pragma once
// The faceplate as the panel paints it: the photograph, the printed legends over it (the
// silk screen print, rendered once) and the page label plate.

#include <juce_gui_basics/juce_gui_basics.h>

namespace cv::ui
{

// The print: header, section frames, knob scales, toggle legends and fixed legends, on a
// transparent 2560 x 1600 image (two pixels per panel unit).
juce::Image renderSilk();

// The text of the page label plate: "OVERVIEW" for a negative page, the module caption for
// pages 0 to 8, "PRESETS" otherwise.
juce::String pageLabel(int page);

// Paints the panel's background: the face stretched over the panel, the print over it (made
// into silk on the first call, when silk is still null) and the page label for the page.
void paintFaceplate(juce::Graphics& g, const juce::Image& face, juce::Image& silk, int page);

} // namespace cv::ui
