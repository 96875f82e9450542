#include "ui/PluginEditor.h"

#include "plugin/PluginProcessor.h"

CorvaneEditor::CorvaneEditor(CorvaneProcessor& p) : juce::AudioProcessorEditor(p), processor(p)
{
    setSize(1280, 800);
}

void CorvaneEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1d201d));
}
