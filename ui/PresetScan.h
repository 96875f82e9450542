#pragma once
// The presets page's folder scan on a thread of its own, so that neither the panel's tick
// nor a paint ever waits on the disk: the message thread starts a scan and, at a later tick,
// collects the sorted names it found.
//
// Hand-over: `stage` (atomic) says who owns `found`: the scan thread writes it while the
// stage is Scanning, the message thread swaps it out once the stage is Ready. The work and
// the freeing of 5,000 names stay on the scan thread: the message thread only swaps.

#include <juce_core/juce_core.h>

#include <atomic>

namespace cv::ui
{

class PresetScan : private juce::Thread
{
public:
    PresetScan();
    // Waits for a scan under way to end.
    ~PresetScan() override;

    // Starts a scan of the preset folder unless one is under way; names of a finished scan not
    // yet collected are dropped. Message thread.
    void start();
    // True while a scan is under way.
    bool scanning() const { return stage.load() == Scanning; }
    // True from start() until the scan's names have been collected.
    bool busy() const { return stage.load() != Idle; }
    // Swaps the names of a finished scan into names; false, leaving names alone, while no scan
    // has finished since the last collect. Never waits, and frees nothing here: the names it
    // replaces go to the scan thread, which frees them at its next scan. Message thread.
    bool collect(juce::StringArray& names);

private:
    enum Stage : int
    {
        Idle,
        Scanning,
        Ready
    };

    void run() override;

    std::atomic<int> stage { Idle };
    juce::StringArray found; // see the hand-over above

    JUCE_DECLARE_NON_COPYABLE(PresetScan)
};

} // namespace cv::ui
