// What the panel's keys, choice windows, toggles, screen callbacks and the save-preset
// dialog do.
#include "ui/Panel.h"

namespace cv::ui
{

// ---- controls without a host parameter ------------------------------------------------------

int Panel::modeChoice() const { return 0; }
void Panel::setMode(int) {}
int Panel::intensityChoice() const { return 0; }
void Panel::setIntensity(int) {}
int Panel::genreChoice() const { return 0; }
void Panel::setGenre(int) {}
int Panel::styleChoice() const { return 0; }
void Panel::setStyle(int) {}
int Panel::targetChoice() const { return 0; }
void Panel::setTarget(int) {}
int Panel::soloChoice() const { return 0; }
void Panel::setSolo(int) {}

// ---- screen callbacks -----------------------------------------------------------------------

void Panel::screenHelp(const juce::String&, const juce::String&) {}
void Panel::screenSelectBand(int) {}
void Panel::screenOpenModule(int) {}

// ---- keys -----------------------------------------------------------------------------------

void Panel::pressListen() {}
void Panel::pressRef() {}
void Panel::pressCompare() {}
void Panel::pressTrim(juce::ModifierKeys) {}
void Panel::pressOverview() {}
void Panel::pressPresets() {}
void Panel::pressMono() {}
void Panel::pressSide() {}
void Panel::pressSmall() {}
void Panel::pressLoud() {}
void Panel::pressBand(int) {}
void Panel::hoverBand(int) {}
void Panel::pressModule(int) {}
void Panel::hoverModule(int) {}
void Panel::pressStore() {}
void Panel::pressSnap(int, juce::ModifierKeys) {}

// ---- save-preset dialog ---------------------------------------------------------------------

void Panel::askPresetName() {}
void Panel::savePreset(const juce::String&) {}

} // namespace cv::ui
