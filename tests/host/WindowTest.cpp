// Loads the built Corvane.vst3 bundle the way a DAW does and opens its editor in a real
// top-level window on an X display (the host tests run under xvfb-run): ten times open,
// play, close.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
juce::VST3PluginFormat& format()
{
    static juce::VST3PluginFormat f;
    return f;
}

std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::OwnedArray<juce::PluginDescription> found;
    format().findAllTypesForFile(found, CORVANE_BUNDLE_PATH);
    if (found.size() != 1)
        return nullptr;
    juce::String error;
    return format().createInstanceFromDescription(*found[0], 48000.0, 512, error);
}

// The editor's size on this display: the panel scaled to the main display's user area.
juce::Rectangle<int> expectedSize()
{
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    float s = 1.0f;
    if (main != nullptr)
    {
        const float sx = ((float) main->userArea.getWidth() - 20.0f) / 1280.0f;
        const float sy = ((float) main->userArea.getHeight() - 90.0f) / 800.0f;
        s = juce::jlimit(0.6f, 1.0f, juce::jmin(sx, sy));
    }
    return { juce::roundToInt(s * 1280.0f), juce::roundToInt(s * 800.0f) };
}

void play(juce::AudioPluginInstance& p, int blocks)
{
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i, 0.3f * std::sin(0.05f * (float) (b * 512 + i)));
        p.processBlock(buffer, midi);
    }
}

// A host's plug-in window: a top-level window around the editor.
class PluginWindow : public juce::DocumentWindow
{
public:
    explicit PluginWindow(juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow("Corvane", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(true);
        setContentOwned(editor, true);
        setTopLeftPosition(20, 20);
        setVisible(true);
    }
};
} // namespace

TEST(EditorWindow, OpensScaledAndClosesCleanlyTenTimes)
{
    ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "needs an X display (xvfb-run)";
    const auto expected = expectedSize();
    for (int round = 0; round < 10; ++round)
    {
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 512);
        play(*plugin, 20);

        auto* editor = plugin->createEditorIfNeeded();
        ASSERT_NE(editor, nullptr);
        auto window = std::make_unique<PluginWindow>(editor);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(150);
        play(*plugin, 20);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);

        EXPECT_TRUE(window->isOnDesktop());
        EXPECT_TRUE(window->isShowing());
        EXPECT_EQ(editor->getWidth(), expected.getWidth()) << round;
        EXPECT_EQ(editor->getHeight(), expected.getHeight()) << round;
        EXPECT_NE(window->getPeer(), nullptr);

        window.reset(); // the window owns and deletes the editor
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        plugin->releaseResources();
        plugin.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
}

