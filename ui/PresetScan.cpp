/*
 * Lists the preset folder on a worker thread that sleeps between requests. start wakes it, run
 * publishes the list by setting the stage to Ready, and collect takes the list.
 */
#include "ui/PresetScan.h"

#include "plugin/PluginProcessor.h"

namespace cv::ui
{

PresetScan::PresetScan() : juce::Thread("Corvane presets") {}

PresetScan::~PresetScan()
{
    signalThreadShouldExit();
    // notify wakes the wait(-1) in run, so the loop sees the exit flag instead of sleeping
    // forever.
    notify();
    stopThread(5000);
}

void PresetScan::start()
{
    if (stage.load() == Scanning)
        return;
    stage.store(Scanning);
    if (! isThreadRunning())
        startThread();
    notify();
}

bool PresetScan::collect(juce::StringArray& names)
{
    if (stage.load(std::memory_order_acquire) != Ready)
        return false;
    names.swapWith(found);
    stage.store(Idle);
    return true;
}

void PresetScan::run()
{
    while (! threadShouldExit())
    {
        if (stage.load() == Scanning)
        {
            found = CorvaneProcessor::listPresets();
            // This release store pairs with the acquire load in collect, so found is fully written
            // before the message thread swaps it out.
            stage.store(Ready, std::memory_order_release);
        }
        wait(-1);
    }
}

} // namespace cv::ui
