#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

TEST(HostTest, BundleExists)
{
    EXPECT_TRUE(juce::File(CORVANE_BUNDLE_PATH).isDirectory()) << CORVANE_BUNDLE_PATH;
}

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
