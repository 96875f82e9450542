#pragma once
// What the general-purpose controls of the CONTROLS section mean on each screen page: the
// eight slot knobs, the two page windows and the band keys.

#include <juce_core/juce_core.h>

#include <array>

namespace cv::ui
{

struct Binding
{
    std::array<juce::String, 8> knobs; // parameter IDs of the slots a0 to a7, empty = unassigned
    juce::String winA, winB;           // parameter IDs of the page windows, empty = hidden
    juce::StringArray bands;           // captions of the band keys shown
};

// The binding of a page (-1 overview, 0 to 8 module pages, 99 presets) and its selected band.
// A negative band counts as 0, one past the page's last band as its last band.
Binding bindingFor(int page, int band);

} // namespace cv::ui
