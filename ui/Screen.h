#pragma once
// The panel's screen: one 904 x 476 component showing the overview (page -1), one page per
// module (0 to 8, module-index order) and the presets page (99). It has no timer: the panel's
// 33 ms tick copies parameters, notes, spectra and scope samples into it, rebuilds its nodes
// and repaints it. It talks back to the panel only through the five callbacks.
//
// Everything here runs on the message thread. Fields the panel writes each tick are plain
// members; the processor's meters, rings and switches are read as atomics (ring indices with
// acquire ordering). The listen lock is taken only by the overview, once per paint, to copy
// the solve settings it needs (the worker writes the learned reference under that lock).
//
// The code is split by owner of the drawing: Screen.cpp (frame, paint, drawing kit),
// ScreenAnalyser.cpp (spectra and the EQ curve), ScreenOverview.cpp, ScreenPointer.cpp
// (nodes and pointer), ScreenModulePages.cpp (the nine module pages) and ScreenPresets.cpp.

#include "dsp/Fft.h"
#include "listen/Note.h"
#include "listen/Profiles.h"
#include "params/AllP.h"
#include "ui/PresetScan.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class CorvaneProcessor;

namespace cv::dsp
{
struct MeterRing;
struct Tap;
} // namespace cv::dsp

namespace cv::ui
{

// Page numbers of the screen; any other value shows the overview.
struct Page
{
    enum : int
    {
        Overview = -1,
        Eq = 0,
        DynEq = 1,
        Resonance = 2,
        BusComp = 3,
        Multiband = 4,
        Transient = 5,
        Saturation = 6,
        Stereo = 7,
        Clipper = 8,
        Presets = 99
    };
};

// Labels of the EQ page's nodes, ids 0 to 6.
inline constexpr const char* kEqNodeNames[7] = { "HP", "LS", "1", "2", "3", "HS", "LP" };

// Opens a popup menu asynchronously at an area of the target (target coordinates); the answer,
// 0 when dismissed, goes to done.
void showMenuAt(const juce::PopupMenu& menu, juce::Component& target, juce::Rectangle<int> area,
                std::function<void(int)> done);
using MenuOpener = std::function<void(const juce::PopupMenu&, juce::Component&, juce::Rectangle<int>,
                                      std::function<void(int)>)>;

// A level text: "+" above 0.049, one decimal, " dB" (3 -> "+3.0 dB", 0 -> "0.0 dB").
juce::String dbText(float v);

class Screen : public juce::Component
{
public:
    static constexpr int kWidth = 904;
    static constexpr int kHeight = 476;
    static constexpr int kSpectrumPoints = 160;
    static constexpr int kFftOrder = 13;
    static constexpr int kFftSize = 1 << kFftOrder; // 8192
    static constexpr int kBins = kFftSize / 2 + 1;  // 4097
    static constexpr int kScopeSize = 2048;
    static constexpr float kFallPerTick = 0.6f;     // dB a display value may fall per tick
    static constexpr float kModuleRange = 15.0f;    // gain scale of the module pages, dB

    // One clickable item of the presets page, in drawing order.
    struct Hit
    {
        juce::Rectangle<float> area;
        int kind = 0;  // 1 recipe, 2 snapshot slot, 3 fit, 4 save as, 5 folder, 6 preset row, 7 default order
        int index = 0; // recipe bit, slot, or position in presetNames; 0 for buttons
        juce::String name; // preset row: the name drawn, checked against the list at click time
    };

    // One draggable node: centre in screen coordinates, id, label and colour.
    struct Node
    {
        juce::Point<float> pos;
        int id = 0;
        juce::String label;
        juce::Colour colour;
    };

    explicit Screen(CorvaneProcessor& processor);
    // Closes every host edit the screen still holds open (a drag cut short).
    ~Screen() override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    // True when the page number shows the overview (-1 and every number that is neither a
    // module page nor the presets page).
    bool onOverview() const { return page != Page::Presets && (page < Page::Eq || page > Page::Clipper); }

    // ---- drawing kit (Screen.cpp) ------------------------------------------------------

    // Coordinate mappings of every page. x of a frequency: 20 Hz .. 20 kHz across the plot.
    float freqX(float hz) const;
    // y of a gain on the gain scale of +-range dB (clamped to 1.05 x range), positive up.
    float gainY(float db, float range) const;
    // y of a level on the level scale: 0 dB at the plot's top, -90 dB at its bottom.
    float levelY(float db) const;
    // The inverse mappings a drag uses: 20 Hz left of the plot, at most 20 kHz; +-15 dB.
    float freqAtX(float x) const;
    float gainAtY(float y) const;

    // Title (left) and subtitle (right) in the title bar, and the divider before the notes.
    void drawFrame(juce::Graphics& g, const juce::String& title, const juce::String& subtitle);
    // Frequency lines and labels; with gainScale the gain lines of +-range dB, else the level
    // lines 0 to -90 dB.
    void drawFreqGrid(juce::Graphics& g, bool gainScale, float range);
    // A 160-point trace of db (at the analyser's display frequencies) on the level scale.
    void drawSpectrum(juce::Graphics& g, const float* db, juce::Colour colour);
    // The last 4 s of a meter ring in area, oldest at the left: from the bottom, from the top
    // (fromTop) or around the centre (bipolar); fullScale fills the area.
    static void history(juce::Graphics& g, const cv::dsp::MeterRing& ring, juce::Rectangle<float> area,
                        float fullScale, juce::Colour colour, bool fromTop, bool bipolar);
    // The notes column of a module page: the notes of module m that fit, in order, not
    // clickable. Clears noteRects and noteMods first.
    void drawNotes(juce::Graphics& g, juce::Rectangle<float> area, int module);
    // One word-wrapped notes line at y in the notes column; when it fits it is drawn, y moves
    // below it and, for id >= 0, its area becomes clickable (opens module id). False when it
    // does not fit (nothing drawn, y unchanged).
    bool noteLine(juce::Graphics& g, const juce::String& text, juce::Colour colour, int id, float& y);
    // Display frequency of analyser point j: 20 x 1000^(j / 159) Hz.
    static float spectrumHz(int j);

    // ---- pages -----------------------------------------------------------------------------

    // Module pages 0 to 8 (ScreenModulePages.cpp). Each ends with drawNotes of its module.
    void pageEq(juce::Graphics& g);
    void pageDynEq(juce::Graphics& g);
    void pageResonance(juce::Graphics& g);
    void pageBusComp(juce::Graphics& g);
    void pageMultiband(juce::Graphics& g);
    void pageTransient(juce::Graphics& g);
    void pageSaturation(juce::Graphics& g);
    void pageStereo(juce::Graphics& g);
    void pageClipper(juce::Graphics& g);
    // The overview (ScreenOverview.cpp).
    void pageOverview(juce::Graphics& g);

    // ---- presets page (ScreenPresets.cpp) --------------------------------------------------

    // Draws page 99 from the processor's state and presetNames; rebuilds hits. No file I/O.
    void pagePresets(juce::Graphics& g);
    // The item's action for a click on hits[i] (menu: right button or Control held).
    void clickItem(const Hit& hit, bool menu);
    // Hover help (title, text) of an item, or of the page itself when item is null.
    std::pair<juce::String, juce::String> itemHelp(const Hit* item) const;
    // The presets page's folder scan, called by the panel's timer while page 99 is shown,
    // never from paint: takes the names of a finished background scan into presetNames
    // (unless a rescan was asked for after it began), and starts a scan when presetsScannedAt
    // is 0 or more than 1000 ms old and none is under way. Never waits on the disk.
    void scanPresets();
    // Lists a preset just saved under that (file) name at once, in its place in the natural order
    // and scrolled into view, and asks for a fresh scan: one begun before the save may not hold
    // the new file, so its names are not taken.
    void showSavedPreset(const juce::String& name);
    // Shows a failure message under the presets page's SAVE AS and FOLDER for kMessageMs.
    void showPresetMessage(const juce::String& text);
    // The same, and in the help window under the title.
    void showPresetFailure(const juce::String& title, const juce::String& text);
    // Takes a failure message off the page before its time.
    void clearPresetMessage();
    // The hover as the pointer really is: the item under it while it is over this screen, else
    // none. For when a menu or dialog in front of the screen closes: the screen saw the pointer
    // go into it, but not where it went from there.
    void hoverAtPointer();
    static constexpr juce::uint32 kMessageMs = 5000;

    // ---- analyser and EQ curve (ScreenAnalyser.cpp) ----------------------------------------

    // One tap into a 160-value display spectrum (instant rise, 0.6 dB fall per call), the
    // side-against-mid curve when withSide, and the 31 third-octave bands when bands is not
    // null (power-averaged once bandsPrimed is set). Reads the newest 8192 samples through
    // Tap::read; never allocates.
    void computeSpectra(const cv::dsp::Tap& tap, float* spectrum, bool withSide, float* bands);
    // The spectra step of the panel's tick for the current page: output spectrum (with the
    // side curve on the stereo page, bands on the overview), on the overview the input
    // spectrum and bands and then bandsPrimed, on the stereo page the scope samples.
    void updateAnalysis();
    // The EQ's magnitude over the plot at the live rate: curve 0 the main (stereo and mid
    // bands), 1 the side curve (stereo and side bands); both with the cuts.
    juce::Path eqPath(const cv::EqP& eq, int curve) const;

    // ---- nodes and pointer (ScreenPointer.cpp) ---------------------------------------------

    // Rebuilds nodes for the current page from params.
    void collectNodes();
    // Index into nodes of the node within 10 px of p (the last when several), or -1.
    int pickNode(juce::Point<float> p) const;
    // Closes every host edit the screen opened, each exactly once. The panel calls it when
    // it changes the page; mouse-up, the next mouse-down and the destructor call it too.
    void endEdits();

    // ---- members ---------------------------------------------------------------------------

    std::function<void(const juce::String& title, const juce::String& text)> onHelp;
    std::function<void()> onIdle;
    std::function<void(int)> onSelectBand;  // node id picked on the EQ or dynamic-EQ page
    std::function<void(int)> onOpenModule;  // module index of a clicked notes line
    std::function<void()> onSaveAs;
    MenuOpener openMenu = showMenuAt; // how the presets page opens its menus (tests replace it)

    std::vector<Hit> hits;        // presets page items, rebuilt by each paint of that page
    int hoverHit = -1;            // index into hits under the pointer, -1 none
    juce::Point<float> helpGivenAt { -1.0f, -1.0f }; // where the presets page last gave hover help
    int presetScroll = 0;         // first visible row of the preset list
    juce::StringArray presetNames;
    juce::uint32 presetsScannedAt = 0; // millisecond counter of the last scan's start, 0 scan at once
    PresetScan presetScan;
    juce::String presetMessage;        // the last failure shown on the presets page
    juce::uint32 presetMessageUntil = 0; // millisecond counter until which it shows

    CorvaneProcessor& processor;
    juce::Image glass;            // "screen_glass", drawn over everything
    juce::Image glassAtSize;      // the glass resampled once to the component's size, for 1x drawing
    juce::Rectangle<float> plot, notesArea, readout, titleBar;

    int page = Page::Overview;    // written only by the panel
    int band = 0;                 // selected node or band; written only by the panel
    cv::AllP params;              // refreshed by the panel every tick and by a node drag

    float outSpectrum[kSpectrumPoints] {};
    float inSpectrum[kSpectrumPoints] {};
    float sideVsMid[kSpectrumPoints] {};
    float inBands[cv::kNumBands] {};
    float outBands[cv::kNumBands] {};
    bool bandsPrimed = false;

    // Analyser: the transforms of mid and side, their periodic Hann window, the copied channels
    // and the power spectra of mid, side and both (P = mid + side).
    cv::dsp::Fft fftMid { kFftOrder }, fftSide { kFftOrder };
    std::vector<float> window, copyL, copyR, powerMid, powerSide, power;

    juce::String headline;
    std::vector<cv::Note> notes;
    int notesVersion = -1;        // the processor's notes generation last copied by the panel

    std::vector<Node> nodes;
    int dragged = -1;             // index into nodes being dragged, -1 none
    std::vector<juce::Rectangle<float>> noteRects; // clickable notes lines of the last paint
    std::vector<int> noteMods;    // module of each noteRects entry

    float scopeL[kScopeSize] {};
    float scopeR[kScopeSize] {};

    // Host edits the screen holds open, each parameter once, and the page they were opened on.
    std::vector<juce::RangedAudioParameter*> openEdits;
    int editPage = Page::Overview;

private:
    juce::RangedAudioParameter* findParam(const char* id) const;
    void beginEdit(const char* id);
    // Sets a host parameter (in its own units) with host notification, inside an open edit.
    void setParam(const char* id, float value);
    void dragNode(juce::Point<float> p);
    void hoverHelp(juce::Point<float> p);
    void presetsMouseMove(juce::Point<float> p);
    // Index into hits of the item under p (the last drawn when several), or -1.
    int hitAt(juce::Point<float> p) const;
    // Sets hoverHit, repainting when it changes.
    void setHover(int item);
    // Where the pointer really is, in this component's coordinates, while it is over this screen
    // on the display (not over a window in front of it); nothing otherwise.
    std::optional<juce::Point<float>> pointerOnScreen() const;
    // Presets page parts (ScreenPresets.cpp).
    void presetButton(juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, int kind, bool enabled);
    void drawSnapshotSlots(juce::Graphics& g);
    // The preset list under its heading and buttons, moved down by `down` (a message above it).
    void drawPresetList(juce::Graphics& g, float down);
    // Opens a menu at the item; answer gets the choice (0 dismissed) while the screen exists,
    // after which the hover follows the pointer again.
    void itemMenu(const juce::PopupMenu& items, const Hit& hit, std::function<void(Screen&, int)> answer);
    void clickSlot(const Hit& hit, bool menu);
    void clickPreset(const Hit& hit, bool menu);
    void trashPreset(const juce::String& name);
    void openPresetFolder();
    void presetsMouseDown(const juce::MouseEvent& e);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Screen)
};

} // namespace cv::ui
