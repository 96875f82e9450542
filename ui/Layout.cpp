/*
 * Fills the layout tables with the panel's fixed placements and looks up key rows by their help
 * key. The tables are constant data with static storage, read in place by the panel, its faceplate
 * print and the image generator.
 */
#include "ui/Layout.h"

#include <cstring>

namespace cv::layout
{

// The eight knob slots a0 to a7 sit 80 units apart on one row. Slot i is centred at x = 392 + 80i,
// the centre of scribble strip i, which starts at 356 + 80i and is 72 wide: slot 3 sits at 632,
// over a strip spanning 596 to 668.
const std::array<WidgetSpec, kNumWidgets> kWidgets { {
    { "a0", kSmallKnob, 392, 648, "", "", "", 0, 0 },
    { "a1", kSmallKnob, 472, 648, "", "", "", 0, 0 },
    { "a2", kSmallKnob, 552, 648, "", "", "", 0, 0 },
    { "a3", kSmallKnob, 632, 648, "", "", "", 0, 0 },
    { "a4", kSmallKnob, 712, 648, "", "", "", 0, 0 },
    { "a5", kSmallKnob, 792, 648, "", "", "", 0, 0 },
    { "a6", kSmallKnob, 872, 648, "", "", "", 0, 0 },
    { "a7", kSmallKnob, 952, 648, "", "", "", 0, 0 },
    { "mode", kTwoWayToggle, 1104, 34, "mode", "", "HAND-OFF|SELF-MASTER", 0, 1 },
    { "intensity", kThreeWayToggle, 150, 707, "", "INTENSITY", "STRONG|NORMAL|GENTLE", 0, 0 },
    { "in", kSmallKnob, 1050, 650, "in", "INPUT", "", 1, 0 },
    { "out", kLargeKnob, 1124, 650, "out", "OUTPUT", "", 1, 0 },
} };

const std::array<SectionSpec, 4> kSections { {
    { "CHAIN", 972, 70, 288, 512 },
    { "LISTEN", 20, 598, 320, 188 },
    { "CONTROLS", 350, 598, 650, 188 },
    { "LEVEL", 1010, 598, 250, 188 },
} };

const std::array<WindowSpec, kNumWindows> kWindows { {
    { "genre", "GENRE", { 34, 640, 168, 22 } },
    { "style", "STYLE", { 34, 696, 84, 22 } },
    { "target", "TARGET", { 34, 752, 168, 22 } },
    { "solo", "BAND SOLO", { 1062, 552, 184, 22 } },
    { "winA", "", { 780, 746, 100, 22 } },
    { "winB", "", { 890, 746, 100, 22 } },
} };

// Each row holds the help key and title, the sprite prefix, the caption with its ink and size, and
// the cap's bounds. Panel finds rows by help key, so every key string must be unique.
const std::array<KeySpec, kNumKeys> kKeys { {
    { "listen", "LISTEN", "bigkey", "LISTEN", kDarkInk, 11.5f, { 218, 630, 116, 58 } },
    { "ref", "LEARN REF", "refkey", "LEARN REF", kDarkInk, 9.4f, { 218, 740, 116, 42 } },
    { "compare", "COMPARE", "cmpkey", "COMPARE", kDarkInk, 11.5f, { 1022, 720, 132, 58 } },
    { "trim", "TRIM", "trimkey", "TRIM", kPrintInk, 9.4f, { 1178, 629, 76, 42 } },
    { "overview", "OVERVIEW", "widekey", "OVERVIEW", kDarkInk, 9.4f, { 976, 458, 136, 42 } },
    { "presets", "PRESETS", "widekey", "PRESETS", kDarkInk, 9.4f, { 1118, 458, 136, 42 } },
    { "store", "STORE", "storekey", "STORE", kDarkInk, 8.6f, { 994, 22, 62, 38 } },
    { "mono", "MONO", "monkey", "MONO", kDarkInk, 9.4f, { 976, 506, 74, 42 } },
    { "side", "SIDE", "monkey", "SIDE", kDarkInk, 9.4f, { 1042, 506, 74, 42 } },
    { "small", "SMALL", "monkey", "SMALL", kDarkInk, 9.4f, { 1108, 506, 74, 42 } },
    { "loud", "LOUD", "monkey", "LOUD", kDarkInk, 9.4f, { 1174, 506, 74, 42 } },
} };

// A linear search by exact C-string match. The key must not be null, and the returned pointer
// points into kKeys, so it stays valid for the life of the program.
const KeySpec* findKey(const char* key)
{
    for (const auto& k : kKeys)
        if (std::strcmp(k.key, key) == 0)
            return &k;
    // A null result tells the caller the help key has no row; Panel's keySpec asserts against it.
    return nullptr;
}

} // namespace cv::layout
