#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

class CorvaneProcessor;

// The plug-in's editor window.
class CorvaneEditor : public juce::AudioProcessorEditor
{
public:
    explicit CorvaneEditor(CorvaneProcessor&);
    void paint(juce::Graphics&) override;

private:
    CorvaneProcessor& processor;
};
