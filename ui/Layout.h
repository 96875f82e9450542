#pragma once
// Where everything on the 1280 x 800 panel sits, in panel units with the origin at the top
// left; rectangles are (x, y, width, height). The embedded images hold two pixels per unit.
// The panel, its printed faceplate and the image generator all place things from these
// tables, so a control, its print and the well or window under it can never drift apart.
// Plain data only: the image generator compiles this without the plug-in.

#include <array>

namespace cv::layout
{

struct Box
{
    int x, y, w, h;
};

struct Point
{
    int x, y;
};

inline constexpr int kPanelWidth = 1280;
inline constexpr int kPanelHeight = 800;
inline constexpr int kPixelsPerUnit = 2;

// ---- parameter widgets ------------------------------------------------------------

enum WidgetKind : int
{
    kLargeKnob = 0,
    kSmallKnob = 1,
    kTwoWayToggle = 2,
    kThreeWayToggle = 3
};

struct WidgetSpec
{
    const char* key;      // help key; the slot name for the knob slots
    int kind;             // WidgetKind
    int x, y;             // centre
    const char* paramId;  // attached host parameter, empty for none
    const char* label;    // printed legend, empty for none
    const char* choices;  // toggle legends top to bottom, separated by "|"
    int endLabels;        // 1: print "-24" and "+24" at the ends of the knob scale
    int topFirst;         // toggles: 1 when choice 0 is the top position
};

inline constexpr int kNumWidgets = 12;
extern const std::array<WidgetSpec, kNumWidgets> kWidgets;

inline constexpr int kLargeKnobDiameter = 60;
inline constexpr int kSmallKnobDiameter = 46;
inline constexpr int kToggleSize = 56;

constexpr bool isKnob(int kind) { return kind == kLargeKnob || kind == kSmallKnob; }
constexpr int knobDiameter(int kind) { return kind == kLargeKnob ? kLargeKnobDiameter : kSmallKnobDiameter; }

// A knob is a square of its diameter plus 4, a toggle a 56-unit square, both centred on the
// row's point.
constexpr Box widgetBounds(const WidgetSpec& w)
{
    const int side = isKnob(w.kind) ? knobDiameter(w.kind) + 4 : kToggleSize;
    return { w.x - side / 2, w.y - side / 2, side, side };
}

// ---- printed section frames ---------------------------------------------------------

struct SectionSpec
{
    const char* title;
    int x, y, w, h;
};

extern const std::array<SectionSpec, 4> kSections;

// ---- LCD windows and readouts ---------------------------------------------------------

struct WindowSpec
{
    const char* key;
    const char* label;
    Box bounds;
};

// The six choice windows: genre, style, target, band solo and the two page windows.
inline constexpr int kNumWindows = 6;
extern const std::array<WindowSpec, kNumWindows> kWindows;

inline constexpr Box kHelp { 350, 12, 516, 44 };
inline constexpr Box kHeardLcd { 226, 696, 100, 22 };
inline constexpr Box kMatchLcd { 1160, 738, 86, 22 };
inline constexpr Box kScreen { 38, 88, 904, 476 };

// The page label plate, and the area repainted when the page changes.
inline constexpr Box kPageLabel { 870, 591, 118, 15 };
inline constexpr Box kPageLabelArea { 870, 588, 120, 20 };

// Name and value strips under the eight knob slots.
inline constexpr int kNumScribbles = 8;
constexpr Box scribble(int i) { return { 356 + 80 * i, 684, 72, 34 }; }

// One strip per chain position, top to bottom.
inline constexpr int kNumStrips = 9;
constexpr Box chainStrip(int i) { return { 1022, 96 + 40 * i, 226, 30 }; }

// ---- keys ---------------------------------------------------------------------------------

enum CaptionInk : int
{
    kDarkInk = 0,   // cv::ui::ink::dark on the ivory caps
    kPrintInk = 1   // cv::ui::ink::print on the dark TRIM cap
};

struct KeySpec
{
    const char* key;      // help key
    const char* title;    // help title
    const char* sprite;   // image name prefix
    const char* caption;
    int ink;              // CaptionInk
    float captionSize;
    Box bounds;
};

// The keys held by value: LISTEN, LEARN REF, COMPARE, TRIM, OVERVIEW, PRESETS, STORE and
// the four monitoring keys.
inline constexpr int kNumKeys = 11;
extern const std::array<KeySpec, kNumKeys> kKeys;

// The row of the given help key, or null.
const KeySpec* findKey(const char* key);

// Snapshot keys A to D: the 26 x 22 cap grown by 8 on every side, so neighbours overlap by
// 12 units and key D overlaps STORE by 10.
inline constexpr int kNumSnapKeys = 4;
inline constexpr const char* kSnapSprite = "snapkey";
inline constexpr float kSnapCaptionSize = 10.0f;
constexpr Box snapKey(int k) { return { 872 + 30 * k, 22, 42, 38 }; }

// Band keys of the module pages.
inline constexpr int kNumBandKeys = 7;
inline constexpr const char* kBandSprite = "bandkey";
inline constexpr float kBandCaptionSize = 9.0f;
constexpr Box bandKey(int k) { return { 354 + 58 * k, 738, 68, 40 }; }

// One on/off key beside each chain strip.
inline constexpr const char* kModuleSprite = "modkey";
constexpr Box moduleKey(int i) { return { 976, 91 + 40 * i, 46, 40 }; }

// ---- lamps ----------------------------------------------------------------------------------

inline constexpr Point kPowerLamp { 1244, 34 };
inline constexpr Point kListenLamp { 276, 622 };
inline constexpr Point kCompareLamp { 1088, 712 };

} // namespace cv::layout
