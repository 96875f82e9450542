/*
 * Puts the panel inside the editor and sizes the editor to the panel's scaled size once, from the
 * constructor.
 */
#include "ui/PluginEditor.h"

#include "plugin/PluginProcessor.h"
#include "ui/Panel.h"

CorvaneEditor::CorvaneEditor(CorvaneProcessor& p) : juce::AudioProcessorEditor(p)
{
    setOpaque(true);
    panel = std::make_unique<cv::ui::Panel>(p);
    addAndMakeVisible(*panel);
    fit();
}

CorvaneEditor::~CorvaneEditor()
{
    // The panel is destroyed inside the destructor body, before the AudioProcessorEditor base is
    // torn down.
    panel.reset();
}

float CorvaneEditor::scaleFor(const juce::Rectangle<int>* userArea, int panelWidth, int panelHeight)
{
    if (userArea == nullptr)
        return 1.0f;
    // Room for the host's window frame and toolbars around the editor.
    const float sx = ((float) userArea->getWidth() - 20.0f) / (float) panelWidth;
    // 90 units of height are kept free but only 20 of width. For example, a 1280×800 user area
    // with a 1000×600 panel gives sx 1.26 and sy 1.18, which is clamped to 1.
    const float sy = ((float) userArea->getHeight() - 90.0f) / (float) panelHeight;
    return juce::jlimit(0.6f, 1.0f, juce::jmin(sx, sy));
}

void CorvaneEditor::fit()
{
    if (panel == nullptr)
        return;
    const int w = panel->getWidth(), h = panel->getHeight();
    const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const float s = scaleFor(main != nullptr ? &main->userArea : nullptr, w, h);
    panel->setTransform(juce::AffineTransform::scale(s));
    // The panel keeps its unscaled bounds and the transform shrinks it; the editor keeps its
    // position and takes the rounded scaled size.
    panel->setBounds(0, 0, w, h);
    setBounds(getX(), getY(), juce::roundToInt(s * (float) w), juce::roundToInt(s * (float) h));
}

void CorvaneEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xFF1A1A1A));
}
