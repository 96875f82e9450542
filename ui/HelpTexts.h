#pragma once
// The help window's texts, one per help key.

#include <juce_core/juce_core.h>

namespace cv::ui
{

// The help text of a key, or empty. Per-band keys share one text: "de_2_thr" reads as
// "de_thr", "mb_lo_thr" as "mb_thr", "eq_b2_q" as "eq_b_q".
juce::String helpFor(const juce::String& key);

// Number of rows in the help table.
int helpTextCount();

} // namespace cv::ui
