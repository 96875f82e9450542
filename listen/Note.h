#pragma once
#include <juce_core/juce_core.h>

namespace cv
{

// One line of what LISTEN found: the module it is about (-1 for general) and its text.
struct Note
{
    int mod = -1;
    juce::String text;
};

} // namespace cv
