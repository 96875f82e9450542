#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class CorvaneProcessor;

namespace cv::ui
{
class Panel;
}

// The plug-in's editor window: it owns the panel and scales it once, when it opens, to fit
// the main display. It never resizes afterwards.
class CorvaneEditor : public juce::AudioProcessorEditor
{
public:
    explicit CorvaneEditor(CorvaneProcessor&);
    ~CorvaneEditor() override;
    void paint(juce::Graphics&) override;

    // The panel's scale for a main display's user area (none: 1), between 0.6 and 1.
    static float scaleFor(const juce::Rectangle<int>* userArea, int panelWidth, int panelHeight);

    std::unique_ptr<cv::ui::Panel> panel;

private:
    void fit();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneEditor)
};
