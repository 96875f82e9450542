// Writes corvane_panel_preview.png next to the test binary: the whole panel as a host shows
// it, after test audio has played and a LISTEN has run, with the overview on the screen.

#include "tests/Music.h"
#include "tests/ui_support.h"
#include "ui/Panel.h"

namespace
{
constexpr int kTickSamples = 1584; // 33 ms at 48 kHz

// Plays music on this thread as the host would between two panel ticks, with the message
// thread's timers.
void playWithTicks(CorvaneProcessor& p, cv::ui::Panel& panel, int ticks, long& position)
{
    juce::AudioBuffer<float> block(2, kTickSamples);
    juce::MidiBuffer midi;
    juce::Random random(9);
    for (int t = 0; t < ticks; ++t)
    {
        cv::testing::fillMusic(block, position, 48000.0, random);
        position += kTickSamples;
        p.processBlock(block, midi);
        if (t % 2 == 0)
            p.timerCallback();
        panel.timerCallback();
    }
}
} // namespace

TEST(PanelPreview, WritesThePanelAfterAListen)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    cv::ui::Panel panel(p);

    cv::testing::startRecording(p);
    panel.captureStartMs = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(cv::testing::listenToMusic(p, 8.0, true, 60.0, [&] { panel.timerCallback(); }));
    ASSERT_TRUE(p.hasAnalysis.load());

    // Music again with the new chain, long enough for the meters and the analyser to settle.
    long position = 0;
    playWithTicks(p, panel, 120, position);
    EXPECT_EQ(panel.heardLcd.text, "ready");
    EXPECT_EQ(panel.page, -1);
    EXPECT_EQ(panel.screen.notesVersion, p.notesVersion.load());

    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    ASSERT_EQ(image.getWidth(), 1280);
    ASSERT_EQ(image.getHeight(), 800);
    EXPECT_TRUE(writeBesideBinary(image, "corvane_panel_preview.png"));
}
