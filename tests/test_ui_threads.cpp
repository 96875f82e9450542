// The editor against a host that restores state on another thread: the panel's tick and paint
// read what a restore rewrites (snapshot slots, solve settings, basis, notes) only under the
// listen lock. Run under ThreadSanitizer by tools/test.sh; here it also checks that the panel
// ends up showing the state restored last.
#include "ui/Panel.h"
#include "ui/Widgets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using cv::ui::Panel;
using Lock = std::lock_guard<std::recursive_mutex>;

void setParam(CorvaneProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// A saved project: snapshots in the given slots, a recalled one as the basis, solve settings,
// and recipes, so a restore rewrites everything the panel shows.
juce::MemoryBlock savedState(int genre, int recipes, std::initializer_list<int> slots)
{
    CorvaneProcessor p;
    {
        Lock lock(p.listenLock);
        p.settings.genre = genre;
        p.settings.style = genre % 4;
        p.settings.intensity = genre % 3;
        p.settings.recipes = recipes;
    }
    setParam(p, "bc_on", 1.0f);
    setParam(p, "bc_thr", -10.0f - (float) genre);
    for (int slot : slots)
        p.storeSnap(slot);
    p.recallSnap(*slots.begin());
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void paintAt(Panel& panel, float scale)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt(1280 * scale), juce::roundToInt(800 * scale), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    panel.paintEntireComponent(g, false);
}
} // namespace

TEST(PanelThreads, HostRestoresStateWhileThePanelTicksAndPaints)
{
    const juce::MemoryBlock states[2] = { savedState(3, 0x05, { 0, 2 }), savedState(6, 0x0A, { 1, 3 }) };

    CorvaneProcessor p;
    Panel panel(p);
    panel.stopTimer(); // this test plays the message thread itself

    std::atomic<bool> done { false };
    std::thread host([&] {
        for (int i = 0; i < 120; ++i)
            p.setStateInformation(states[i % 2].getData(), (int) states[i % 2].getSize());
        done.store(true);
    });

    // Mostly ticks, which are short, so that restores land between them; now and then a page painted.
    const int pages[] = { -1, 99, cv::kBusComp, 99 };
    int ticks = 0;
    while (! done.load() || ticks < 10)
    {
        if (ticks % 8 == 0)
        {
            panel.setPage(pages[(ticks / 8) % 4]);
            p.timerCallback();
            paintAt(panel, 0.25f);
        }
        panel.timerCallback();
        ++ticks;
    }
    host.join();

    // The last restore was the second project: its slots B and D are used, A and C empty.
    panel.timerCallback();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(panel.snapKeys[(size_t) k]->colour.getAlpha() == 0xFF, k == 1 || k == 3) << k;
    EXPECT_EQ(panel.genreChoice(), 6);
    EXPECT_EQ(panel.intensityChoice(), 0);
}
