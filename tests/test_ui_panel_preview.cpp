// Writes corvane_panel_preview.png next to the test binary: the whole panel as a host shows
// it, after test audio has played and a LISTEN has run, with the overview on the screen.

#include "tests/ScreenRig.h"
#include "tests/ui_support.h"
#include "ui/Panel.h"

namespace
{
// Plays music as the host would between panel ticks, with the message thread's timers.
void playWithTicks(CorvaneProcessor& p, cv::ui::Panel& panel, cv::testing::MusicSource& music, int ticks)
{
    juce::AudioBuffer<float> block(2, 1584); // 33 ms at 48 kHz
    juce::MidiBuffer midi;
    for (int t = 0; t < ticks; ++t)
    {
        music.fill(block);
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
    cv::testing::MusicSource music;

    panel.captureStartMs = juce::Time::getMillisecondCounter();
    ASSERT_TRUE(cv::testing::listen(p, music, 8.0));
    ASSERT_TRUE(p.hasAnalysis.load());

    // Music again with the new chain, long enough for the meters and the analyser to settle.
    playWithTicks(p, panel, music, 120);
    EXPECT_EQ(panel.heardLcd.text, "ready");
    EXPECT_EQ(panel.page, -1);
    EXPECT_EQ(panel.screen.notesVersion, p.notesVersion.load());

    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    ASSERT_EQ(image.getWidth(), 1280);
    ASSERT_EQ(image.getHeight(), 800);
    EXPECT_TRUE(writeBesideBinary(image, "corvane_panel_preview.png"));
}
