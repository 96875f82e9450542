// Writes a PNG of every screen page next to the test binary (corvane_screen_overview.png,
// corvane_screen_page0.png ... page8.png), for a person to look at: a processor in
// Self-master has listened to music-like audio and applied its plan, the modules the plan
// left off were then switched on by hand, and the music plays on. So every page shows its
// module at work, and the notes describe the settings drawn.

#include "tests/ScreenRig.h"
#include "tests/ui_support.h"

namespace
{

using ScreenPictures = UiTest;

juce::File pictureFile(const juce::String& name)
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(name);
}

void writePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat().writeImageToStream(image, out);
}

TEST_F(ScreenPictures, EveryPageAfterAListen)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    cv::testing::setParam(p, "mode", 1.0f);
    cv::testing::MusicSource music;
    ASSERT_TRUE(cv::testing::listen(p, music, 7.0));
    cv::testing::setByHandWhatListenLeftOff(p);

    cv::ui::Screen screen(p);
    for (int page : { -1, 0, 1, 2, 3, 4, 5, 6, 7, 8 })
    {
        screen.page = page;
        cv::testing::play(p, music, 1.5, &screen);
        const auto image = snapshot(screen, 2.0f);
        const auto file = pictureFile(page < 0 ? juce::String("corvane_screen_overview.png")
                                               : "corvane_screen_page" + juce::String(page) + ".png");
        writePng(image, file);
        EXPECT_EQ(juce::ImageFileFormat::loadFrom(file).getWidth(), 1808) << page;
    }
}

} // namespace
