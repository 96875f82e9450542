#include "ui/HandEdits.h"

#include "params/Params.h"
#include "plugin/PluginProcessor.h"

namespace cv::ui
{

bool HandEdits::follow(CorvaneProcessor& processor, const AllP& now)
{
    const int version = processor.notesVersion.load();
    const std::uint32_t changed = primed && version == lastVersion ? changedModules(last, now) : 0u;
    last = now;
    lastVersion = version;
    primed = true;
    if (changed == 0)
        return false;

    const std::lock_guard<std::recursive_mutex> lock(processor.listenLock);
    // A host restoring the project on another thread replaces the notes under this lock: its
    // settings may be what moved, so notes newer than the tick's are left alone.
    if (processor.notesVersion.load() != version)
        return false;
    bool marked = false;
    for (int m = 0; m < kNumModules; ++m)
        if ((changed >> m) & 1u)
            marked = markChangedByHand(processor.notes, m) || marked;
    if (marked)
        lastVersion = ++processor.notesVersion;
    return marked;
}

} // namespace cv::ui
