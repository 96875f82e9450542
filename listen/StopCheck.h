#pragma once
// The question long offline work (the analysis, the replays, the solver's
// stages) asks now and then: true means its result is no longer wanted (the
// plug-in is closing), and the work ends promptly with a result its caller
// discards. It may be asked from two threads at once.

#include <functional>

namespace cv
{

using StopCheck = std::function<bool()>;

inline bool stopAsked(const StopCheck& stop)
{
    return stop && stop();
}

} // namespace cv
