// The screen: frame and drawing kit, analyser and EQ curve, nodes and pointer handling.

#include "dsp/Eq.h"
#include "tests/TempHome.h"
#include "tests/ui_support.h"
#include "ui/Screen.h"
#include "ui/ScreenPageText.h"

#include <cmath>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

using cv::ui::Screen;

// Each test gets a Screen built over the fixture's processor with the rate at 48 kHz. Tests change
// the rate, page and parameters freely, and TearDown puts the rate back.
class ScreenTest : public UiTest
{
protected:
    // The rate is stored before the Screen is made, so the screen never sees the processor at
    // another rate. writeSine also assumes 48 kHz.
    void SetUp() override
    {
        processor->sampleRate.store(48000.0);
        screen = std::make_unique<Screen>(*processor);
    }
    void TearDown() override
    {
        // The Screen holds the processor it was built with, so it goes first. Destroying it also
        // closes any drag edit still open, as ADragCutShortClosesEveryEditOnce shows. Those
        // closing calls must reach parameters that are still alive.
        screen.reset();
        // The EQ-path test leaves the rate at 44.1 kHz, so it is reset here.
        processor->sampleRate.store(48000.0);
        UiTest::TearDown();
    }

    // What the panel's tick does for the screen: parameters and nodes.
    void refresh()
    {
        // The order matters: collectNodes places nodes from screen->params. Without the readParams
        // first, a parameter just set with setRaw would not move its node. NodeSetsByPage checks a
        // node's y against the gain set a line earlier.
        processor->readParams(screen->params);
        screen->collectNodes();
    }

    float raw(const char* id) const { return processor->apvts.getRawParameterValue(id)->load(); }
    // This writes the plain value with no begin/end gesture, unlike a user's drag. So it opens no
    // edit of its own around the change.
    void setRaw(const char* id, float value)
    {
        auto* p = param(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    // The screen is held by pointer so a test can destroy it mid-drag and build a new one.
    std::unique_ptr<Screen> screen;
};

// ---- frame and kit -------------------------------------------------------------------------

TEST_F(ScreenTest, RectanglesFollowOnlyTheTitleBarWidth)
{
    // This is the default layout. The title bar has 14 px margins each side of 876, so the
    // component is 904 wide. The painting test confirms a 904 × 476 picture.
    EXPECT_EQ(screen->titleBar, juce::Rectangle<float>(14, 6, 876, 18));
    EXPECT_EQ(screen->plot, juce::Rectangle<float>(46, 34, 600, 296));
    EXPECT_EQ(screen->notesArea, juce::Rectangle<float>(674, 30, 216, 436));
    EXPECT_EQ(screen->readout, juce::Rectangle<float>(14, 358, 634, 108));
    // At 500 px wide only the title bar follows (500 − 2 × 14 = 472). The plot keeps its fixed
    // place and size.
    screen->setSize(500, 300);
    EXPECT_EQ(screen->titleBar, juce::Rectangle<float>(14, 6, 472, 18));
    EXPECT_EQ(screen->plot, juce::Rectangle<float>(46, 34, 600, 296));
}

// Records every opening and listing of a folder while it lives (inotify).
class FolderWatch
{
public:
    // fd must exist before watch uses it. That holds because fd is declared first in the member
    // list, not because of the order written here. Watching a directory reports opens and reads of
    // the folder itself and of the files in it. IN_NONBLOCK lets events() stop when the queue is
    // empty instead of waiting.
    explicit FolderWatch(const juce::File& folder)
        : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch(::inotify_add_watch(fd, folder.getFullPathName().toRawUTF8(), IN_OPEN | IN_ACCESS))
    {
    }
    ~FolderWatch() { ::close(fd); }
    // This is false if either the inotify instance or the watch failed, in which case events()
    // would count nothing.
    bool watching() const { return fd >= 0 && watch >= 0; }
    // The number of events since the last call.
    int events()
    {
        // The buffer is aligned to inotify_event because each event header is read in place
        // through a cast.
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        // Reads repeat until read returns no bytes or −1 (EAGAIN once the queue is empty, thanks
        // to IN_NONBLOCK). Each event is a header followed by len bytes of name, so at steps by
        // both. An event on the folder itself has len 0 and advances by the header alone.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;)
            for (ssize_t at = 0; at < n; ++count)
                at += (ssize_t) sizeof(inotify_event) + (ssize_t) reinterpret_cast<inotify_event*>(buffer + at)->len;
        // The queue is drained, so the next call counts only events that came after this one.
        return count;
    }

private:
    int fd, watch;
};

// Painting never touches the disk: with the preset folder's scan overdue, painting every page
// (the presets page included) leaves presetNames as they were, starts no scan and neither
// opens nor lists the folder. Only the panel's tick rescans.
TEST_F(ScreenTest, PaintingWithAnOverdueScanTouchesNoFolder)
{
    cv::testing::TempHome home;
    const auto folder = CorvaneProcessor::presetFolder();
    // The folder is made and filled before the watch starts, so creating and writing these files
    // is not counted.
    ASSERT_TRUE(folder.createDirectory());
    for (const auto* name : { "Club", "Deep" })
        ASSERT_TRUE(folder.getChildFile(juce::String(name) + ".corvane").replaceWithText("<CORVANE_PRESET/>"));
    FolderWatch watch(folder);
    ASSERT_TRUE(watch.watching());
    // A quiet start proves that any later event came from the code under test.
    ASSERT_EQ(watch.events(), 0);

    // Any scan would replace this one name, so it marks a scan that ran.
    screen->presetNames = { "Listed before" };
    screen->presetsScannedAt = 0; // overdue
    // Beyond the overview (−1), the module pages and the presets page (99), this includes 42 and
    // −7, page numbers no page is built for. Every one of them must still paint.
    const int pages[] = { -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 99, 42, -7 };
    for (int page : pages)
    {
        screen->page = page;
        // Only the parameter and node half of the panel's tick is run here. A rescan, had there
        // been one, could then only have come from painting.
        refresh();
        const auto image = snapshot(*screen);
        EXPECT_EQ(image.getWidth(), 904);
        EXPECT_EQ(image.getHeight(), 476);
    }
    // A scan runs beside the caller (presetScan.busy), so the test waits long enough for one to
    // have finished before checking that none did.
    juce::Thread::sleep(100); // time enough for a scan, had one been started
    EXPECT_EQ(screen->presetNames.joinIntoString("|"), "Listed before");
    EXPECT_EQ(screen->presetsScannedAt, 0u);
    EXPECT_FALSE(screen->presetScan.busy());
    EXPECT_EQ(watch.events(), 0);

    // The watch does see a scan: the tick's.
    screen->scanPresets();
    // The first call starts the scan and later calls collect it. The loop is capped at 2500 × 2
    // ms, about 5 s, so a scan that never finishes fails the test instead of hanging it.
    for (int i = 0; i < 2500 && screen->presetScan.busy(); ++i)
    {
        juce::Thread::sleep(2);
        screen->scanPresets();
    }
    // The names come back without the .corvane extension and in this order.
    EXPECT_EQ(screen->presetNames.joinIntoString("|"), "Club|Deep");
    // This proves the watch would have caught a scan, so the zero counts above mean something.
    EXPECT_GT(watch.events(), 0);

    screen->page = 42;
    // Page 42 counts as the overview while 99, the presets list, does not.
    EXPECT_TRUE(screen->onOverview());
    screen->page = 99;
    EXPECT_FALSE(screen->onOverview());
}

TEST_F(ScreenTest, Mappings)
{
    const auto& plot = screen->plot;
    // freqX is logarithmic from 20 Hz at the plot's left to 20 kHz at its right, and it clamps
    // outside that range. 632.456 Hz is √(20 × 20000), the geometric middle, so it lands on the
    // centre line.
    EXPECT_FLOAT_EQ(screen->freqX(20.0f), plot.getX());
    EXPECT_FLOAT_EQ(screen->freqX(10.0f), plot.getX());
    EXPECT_NEAR(screen->freqX(632.456f), plot.getCentreX(), 1e-3);
    EXPECT_FLOAT_EQ(screen->freqX(40000.0f), plot.getRight());
    EXPECT_FLOAT_EQ(screen->gainY(15.0f, 15.0f), plot.getY());
    // gainY clamps at 5% beyond the plot's edge. The plot is 296 high and centred at y 182, so 100
    // dB lands at 182 − 148 × 1.05 = 26.6, above the plot's top at 34.
    EXPECT_FLOAT_EQ(screen->gainY(100.0f, 15.0f), plot.getCentreY() - plot.getHeight() * 0.5f * 1.05f);
    // levelY spans 0 dB at the top to −90 dB at the bottom and clamps both ways. So +6 and −200
    // sit on the edges.
    EXPECT_FLOAT_EQ(screen->levelY(0.0f), plot.getY());
    EXPECT_FLOAT_EQ(screen->levelY(6.0f), plot.getY());
    EXPECT_FLOAT_EQ(screen->levelY(-90.0f), plot.getBottom());
    EXPECT_FLOAT_EQ(screen->levelY(-200.0f), plot.getBottom());
    // The inverse mappings clamp too: x 0 gives 20 Hz, x 2000 gives 20 kHz, and y far above or
    // below gives ±15 dB.
    EXPECT_FLOAT_EQ(screen->freqAtX(0.0f), 20.0f);
    EXPECT_NEAR(screen->freqAtX(2000.0f), 20000.0f, 0.01f);
    EXPECT_FLOAT_EQ(screen->gainAtY(-100.0f), 15.0f);
    EXPECT_FLOAT_EQ(screen->gainAtY(1000.0f), -15.0f);
}

TEST(ScreenText, DbText)
{
    // There is one decimal, and the plus sign is decided after rounding. So 0.049 prints as "0.0
    // dB" with no sign, while 0.05 rounds up to "+0.1 dB".
    EXPECT_EQ(cv::ui::dbText(3.0f), "+3.0 dB");
    EXPECT_EQ(cv::ui::dbText(0.0f), "0.0 dB");
    EXPECT_EQ(cv::ui::dbText(-6.0f), "-6.0 dB");
    EXPECT_EQ(cv::ui::dbText(0.049f), "0.0 dB");
    EXPECT_EQ(cv::ui::dbText(0.05f), "+0.1 dB");
}

// Colour of the pixel at (x, y) of the screen drawn by draw onto a cleared image.
template <typename Draw>
juce::Image drawn(Screen& s, Draw draw)
{
    // The image is the screen's size and cleared to transparent, so any pixel with alpha or colour
    // was set by draw.
    juce::Image image(juce::Image::ARGB, s.getWidth(), s.getHeight(), true);
    juce::Graphics g(image);
    draw(g);
    return image;
}

TEST_F(ScreenTest, GainGridAtFifteenHasSevenLinesWithAStrongZero)
{
    // This draws the grid at a ±15 dB range.
    const auto image = drawn(*screen, [&](juce::Graphics& g) { screen->drawFreqGrid(g, true, 15.0f); });
    // Down a column between frequency lines: seven runs of grid pixels, only the middle one strong.
    const int x = 300;
    int lines = 0, strong = 0, brightest = 0;
    bool inLine = false;
    // The scan runs from y 30 to 339, a little past the plot's 34 to 330, so edge lines are
    // included.
    for (int y = 30; y < 340; ++y)
    {
        // The cleared image has red 0, so any red marks a grid pixel. A line's antialiased rows
        // form one run.
        const int red = image.getPixelAt(x, y).getRed();
        if (red > 0)
        {
            brightest = std::max(brightest, red);
            inLine = true;
            continue;
        }
        // The first blank pixel after a run closes it. The run's brightest red, with 4 of
        // tolerance, decides whether it was a strong line.
        if (inLine)
        {
            ++lines;
            strong += brightest > cv::ui::ink::grid.getRed() + 4 ? 1 : 0;
            // Only the fourth run of seven, the middle of the symmetric gain scale and so the 0 dB
            // line, may be strong.
            EXPECT_EQ(brightest > cv::ui::ink::grid.getRed() + 4, lines == 4) << y;
        }
        inLine = false;
        brightest = 0;
    }
    EXPECT_EQ(strong, 1);
    EXPECT_EQ(lines, 7);
}

TEST_F(ScreenTest, SpectrumEdgesSitOnThePlotEdges)
{
    float high[Screen::kSpectrumPoints], low[Screen::kSpectrumPoints];
    // 3 dB is above levelY's 0 dB top, and −120 is below its −90 dB bottom. Both traces must clamp
    // onto the plot's edges, not leave them.
    std::fill(std::begin(high), std::end(high), 3.0f);
    std::fill(std::begin(low), std::end(low), -120.0f);
    const auto colour = juce::Colours::white;
    const auto top = drawn(*screen, [&](juce::Graphics& g) { screen->drawSpectrum(g, high, colour); });
    const auto bottom = drawn(*screen, [&](juce::Graphics& g) { screen->drawSpectrum(g, low, colour); });
    const int x = 300, yTop = (int) screen->plot.getY(), yBottom = (int) screen->plot.getBottom();
    // At x 300 the stroke lies on the plot's top row, with nothing two rows above it.
    EXPECT_GT(top.getPixelAt(x, yTop).getAlpha(), 100);     // the stroke at the top
    EXPECT_EQ(top.getPixelAt(x, yTop - 2).getAlpha(), 0);   // nothing above
    // The floor trace sits just inside the bottom edge, at yBottom − 1, with nothing 4 px higher.
    EXPECT_GT(bottom.getPixelAt(x, yBottom - 1).getAlpha(), 40);
    EXPECT_EQ(bottom.getPixelAt(x, yBottom - 4).getAlpha(), 0);
}

TEST_F(ScreenTest, HistoryBaselinesAndClipping)
{
    cv::dsp::MeterRing ring;
    const juce::Rectangle<float> area(100, 100, 400, 100);
    const auto colour = juce::Colours::white;
    // An empty ring draws a flat trace at the bottom of its area (y 100 to 200): alpha at y 199
    // and nothing at 190.
    auto flat = drawn(*screen, [&](juce::Graphics& g) { Screen::history(g, ring, area, 12.0f, colour, false, false); });
    EXPECT_GT(flat.getPixelAt(300, 199).getAlpha(), 40);
    EXPECT_EQ(flat.getPixelAt(300, 190).getAlpha(), 0);

    // Values of ±100 alternate, far beyond any sensible scale, so the drawn trace is forced
    // against both edges.
    for (int i = 0; i < cv::dsp::MeterRing::kSize; ++i)
        ring.push(i % 2 == 0 ? 100.0f : -100.0f);
    auto wild = drawn(*screen, [&](juce::Graphics& g) { Screen::history(g, ring, area, 12.0f, colour, false, true); });
    // The check runs from 10 px left of the area to 10 px right of it. Three pixels above the top
    // (97) and below the bottom (203), nothing may be drawn.
    for (int x = 90; x < 510; x += 7)
    {
        EXPECT_EQ(wild.getPixelAt(x, 97).getAlpha(), 0) << x;
        EXPECT_EQ(wild.getPixelAt(x, 203).getAlpha(), 0) << x;
    }
}

// The bus-comp page's live dot, found on the drawn picture: it sits on the transfer curve where the
// static reduction is the reduction in force (the "now" readout), not at the 2 ms detector's level,
// which may lie far along the curve. Readings in a row move it; with no reduction it follows the
// detector below the bend.
TEST_F(ScreenTest, BusCompDotIsDrawnAtTheReductionInForce)
{
    screen->page = cv::ui::Page::BusComp;
    auto& bc = screen->params.bc;
    bc.thr = -24.0f;
    bc.rat = 4.0f; // 3/4 of the overshoot comes off
    bc.knee = 0;
    bc.rng = 24.0f;
    auto& comp = processor->chain().busComp;
    // Where the page draws the curve's point for an input level (the transfer box's geometry).
    const auto curvePoint = [&](double in) {
        // The box spans −48 to 0 dB on both axes over 190 px, in a 200 px square at the plot's top
        // right. Take in = −16 with threshold −24 and ratio 4: the overshoot is 8, 6 dB comes off,
        // and out is −22. So x = x0 + 32 × 190/48 ≈ x0 + 126.7.
        const double out = in - cv::ui::busCompReduction(bc, in);
        const float x0 = screen->plot.getRight() - 200.0f, y0 = screen->plot.getY() + 10.0f;
        return juce::Point<float>(x0 + (float) ((in + 48.0) * 190.0 / 48.0), y0 + 190.0f - (float) ((out + 48.0) * 190.0 / 48.0));
    };
    // The dot on the picture: the centre of the places where it is solid (the curve is too thin to be).
    const auto drawnDot = [&] {
        // This is painted at scale 2, so the centre found is halved back to screen coordinates
        // when returned.
        const auto image = snapshot(*screen, 2.0f);
        const auto amber = [&](int x, int y) {
            const auto c = image.getPixelAt(x, y);
            return c.getRed() > 180 && c.getGreen() > 120 && c.getBlue() < 110;
        };
        juce::Point<float> sum;
        int count = 0;
        for (int y = 4; y < image.getHeight() - 4; ++y)
            for (int x = 4; x < image.getWidth() - 4; ++x)
            {
                // A pixel counts only if the whole 9 × 9 block round it is amber. The thin curve
                // never qualifies, so only the dot is found.
                bool solid = true;
                for (int dy = -4; dy <= 4 && solid; ++dy)
                    for (int dx = -4; dx <= 4 && solid; ++dx)
                        solid = amber(x + dx, y + dy);
                if (solid)
                    sum += { (float) x, (float) y }, ++count;
            }
        // When no dot is found, the far-off (−100, −100) makes the distance check fail instead of
        // passing by chance.
        return count == 0 ? juce::Point<float>(-100.0f, -100.0f) : sum / (2.0f * (float) count);
    };
    struct Reading
    {
        float reduction, detector;
        double dotLevel; // the input level the dot stands for
    };
    // These levels follow from the settings: −16 overshoots by 8, so 6 dB comes off; −20
    // overshoots by 4, so 3 dB comes off. −30 is below the threshold and nothing comes off, so
    // there the dot and the detector agree.
    for (const auto& r : { Reading { 6.0f, -36.0f, -16.0 },  // release: the detector has fallen, 6 dB still off
                           Reading { 3.0f, -4.0f, -20.0 },   // attack: the detector is up, 3 dB off so far
                           Reading { 0.0f, -30.0f, -30.0 } }) // resting below the threshold
    {
        SCOPED_TRACE(r.reduction);
        // The meter holds the reduction as a negative number of dB.
        comp.meter.store(-r.reduction);
        comp.detectorDb.store(r.detector);
        const auto dot = drawnDot();
        EXPECT_LT(dot.getDistanceFrom(curvePoint(r.dotLevel)), 1.5f) << dot.toString();
        // When the two levels differ, the dot must also lie well away (over 20 px) from the
        // detector's point on the curve. This shows it is not drawn there.
        if (r.dotLevel != r.detector)
        {
            EXPECT_GT(dot.getDistanceFrom(curvePoint(r.detector)), 20.0f) << dot.toString();
        }
    }
    // These reset the compressor's readings to no reduction and a detector at −100 dB.
    comp.meter.store(0.0f);
    comp.detectorDb.store(-100.0f);
}

TEST_F(ScreenTest, NotesThatDoNotFitHideTheRest)
{
    auto image = drawn(*screen, [](juce::Graphics&) {});
    juce::Graphics g(image);
    juce::String tall;
    // 1200 words cannot fit in the 436 px notes column.
    for (int i = 0; i < 1200; ++i)
        tall << "word ";
    screen->notes = { { 2, tall }, { 2, "short" }, { 3, "other module" } };
    // Only notes for module 2 belong to this page. The tall one does not fit, and the short one
    // after it is hidden too, so no line is drawn or recorded.
    screen->drawNotes(g, screen->notesArea, 2);
    EXPECT_TRUE(screen->noteRects.empty());

    float y = screen->notesArea.getY();
    // A line that fits records its rectangle and its module, and it moves y down by its height.
    EXPECT_TRUE(screen->noteLine(g, "clickable", cv::ui::ink::lcd, 4, y));
    ASSERT_EQ(screen->noteRects.size(), 1u);
    EXPECT_EQ(screen->noteMods[0], 4);
    EXPECT_GT(y, screen->notesArea.getY() + 6.0f);
    const float before = y;
    // A line that does not fit changes nothing: y stays put and no rectangle is added.
    EXPECT_FALSE(screen->noteLine(g, tall, cv::ui::ink::lcd, 5, y));
    EXPECT_EQ(y, before);
    EXPECT_EQ(screen->noteRects.size(), 1u);
}

TEST_F(ScreenTest, OverviewListsTheChainAfterTheGeneralNotes)
{
    screen->page = -1;
    screen->notes = { { -1, "Heard 7.0 s." }, { 0, "Low shelf -3.0 dB at 110 Hz." } };
    setRaw("eq_on", 1.0f);
    setRaw("st_on", 1.0f);
    setRaw("cl_on", 1.0f);
    refresh();
    snapshot(*screen);
    // Only modules switched on are listed after the general notes, each as a clickable line, in
    // this order. The eq line comes from the first of the three switches set above.
    EXPECT_EQ(screen->noteMods, (std::vector<int> { 0, 7 })); // the clipper is off in Hand-off
    ASSERT_EQ(screen->noteRects.size(), 2u);
    EXPECT_LT(screen->noteRects[0].getBottom(), screen->noteRects[1].getY());

    // With mode 1, module 8 joins the list.
    setRaw("mode", 1.0f);
    refresh();
    snapshot(*screen);
    EXPECT_EQ(screen->noteMods, (std::vector<int> { 0, 7, 8 }));

    // General notes that fill the column leave no chain section.
    juce::String tall;
    for (int i = 0; i < 1200; ++i)
        tall << "word ";
    screen->notes.insert(screen->notes.begin(), { -1, tall });
    snapshot(*screen);
    // A general note that fills the column leaves no room for any chain line, so no modules are
    // recorded.
    EXPECT_TRUE(screen->noteMods.empty());

    // Module pages draw no clickable lines, whatever the page before drew.
    screen->notes = { { 0, "Low shelf -3.0 dB at 110 Hz." } };
    snapshot(*screen);
    EXPECT_FALSE(screen->noteRects.empty());
    // The rectangles are rebuilt on every paint, so a module page leaves none behind from the
    // overview.
    screen->page = 0;
    refresh();
    snapshot(*screen);
    EXPECT_TRUE(screen->noteRects.empty());
}

// ---- analyser ------------------------------------------------------------------------------

// Writes n samples of a sine (amplitude a) into the output tap: left and right scaled by l and r.
void writeSine(cv::dsp::Tap& tap, double hz, float l, float r, int n = 8192)
{
    // The sine's phase assumes 48 kHz, the fixture's rate. The default 8192 samples matches
    // writeSilence.
    std::vector<float> left((size_t) n), right((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float s = (float) std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0);
        left[(size_t) i] = l * s;
        right[(size_t) i] = r * s;
    }
    tap.write(left.data(), right.data(), n);
}

void writeSilence(cv::dsp::Tap& tap)
{
    std::vector<float> zeros(8192, 0.0f);
    tap.write(zeros.data(), zeros.data(), 8192);
}

int nearestPoint(double hz)
{
    // Spectrum points are spread over the three decades above 20 Hz, 159 steps in all, or 53 a
    // decade. For 1 kHz, 159 × log10(50) / 3 ≈ 90.05 gives point 90; for 300 Hz it gives point 62.
    return (int) std::lround(159.0 * std::log10(hz / 20.0) / 3.0);
}

TEST_F(ScreenTest, AnalyserReadsAFullScaleToneInBothOrOneChannel)
{
    cv::dsp::Tap tap;
    float spectrum[Screen::kSpectrumPoints];
    const int j = nearestPoint(1000.0);

    writeSine(tap, 1000.0, 1.0f, 1.0f);
    // Filling with −200 first means the reading is the value just computed, since a rise is taken
    // at once.
    std::fill(std::begin(spectrum), std::end(spectrum), -200.0f);
    screen->computeSpectra(tap, spectrum, false, nullptr);
    EXPECT_NEAR(spectrum[j], 0.0f, 0.3f);
    EXPECT_LT(spectrum[nearestPoint(300.0)], -60.0f);

    writeSine(tap, 1000.0, 1.0f, 0.0f);
    std::fill(std::begin(spectrum), std::end(spectrum), -200.0f);
    screen->computeSpectra(tap, spectrum, false, nullptr);
    // One channel at full scale averages to half the power of both, so 10 × log10(0.5) ≈ −3.01 dB.
    EXPECT_NEAR(spectrum[j], -3.01f, 0.3f);
}

TEST_F(ScreenTest, DisplayValuesRiseAtOnceAndFallSlowly)
{
    cv::dsp::Tap tap;
    writeSilence(tap);
    float spectrum[Screen::kSpectrumPoints];
    std::fill(std::begin(spectrum), std::end(spectrum), -20.0f);
    // By these readings the display falls 0.6 dB per tick: from −20 to −35 in 25 ticks of silence,
    // and to −50 in 25 more.
    for (int tick = 0; tick < 25; ++tick)
        screen->computeSpectra(tap, spectrum, false, nullptr);
    EXPECT_NEAR(spectrum[80], -35.0f, 1e-3);
    for (int tick = 0; tick < 25; ++tick)
        screen->computeSpectra(tap, spectrum, false, nullptr);
    EXPECT_NEAR(spectrum[80], -50.0f, 1e-3);

    writeSine(tap, 1000.0, 1.0f, 1.0f);
    // A single tick of a full-scale tone brings its point straight back up to 0 dB.
    screen->computeSpectra(tap, spectrum, false, nullptr);
    EXPECT_NEAR(spectrum[nearestPoint(1000.0)], 0.0f, 0.3f);
}

TEST_F(ScreenTest, SideAgainstMidSettlesAtItsClamps)
{
    cv::dsp::Tap tap;
    float spectrum[Screen::kSpectrumPoints] {};
    const int j = nearestPoint(1000.0);

    writeSine(tap, 1000.0, 0.5f, 0.5f);
    // Equal channels have no side signal, so after 120 ticks the smoothed ratio rests at its −40
    // dB floor.
    for (int tick = 0; tick < 120; ++tick)
        screen->computeSpectra(tap, spectrum, true, nullptr);
    EXPECT_NEAR(screen->sideVsMid[j], -40.0f, 0.01f);

    // Opposite channels have no mid signal, so the ratio rests at its +10 dB ceiling.
    writeSine(tap, 1000.0, 0.5f, -0.5f);
    for (int tick = 0; tick < 120; ++tick)
        screen->computeSpectra(tap, spectrum, true, nullptr);
    EXPECT_NEAR(screen->sideVsMid[j], 10.0f, 0.01f);
}

TEST_F(ScreenTest, ThirdOctaveBandsStartDirectThenAverageInPower)
{
    cv::dsp::Tap tap;
    float spectrum[Screen::kSpectrumPoints] {};
    writeSine(tap, 1000.0, 1.0f, 1.0f);
    // Band 17 is the one that reads the 1 kHz tone. Before bandsPrimed is set, the first reading
    // is taken as it is.
    screen->computeSpectra(tap, spectrum, false, screen->outBands);
    EXPECT_NEAR(screen->outBands[17], 0.0f, 0.3f);
    const float first = screen->outBands[17];

    screen->bandsPrimed = true;
    writeSine(tap, 1000.0, 0.1f, 0.1f); // -20 dB
    screen->computeSpectra(tap, spectrum, false, screen->outBands);
    const double a = std::pow(10.0, first / 10.0), w = std::pow(10.0, (first - 20.0) / 10.0);
    // Once primed, a band moves toward each new reading in power by the factor 0.011049628. From 0
    // dB (a = 1) toward −20 dB (w = 0.01), that gives 10 × log10(1 − 0.99 × 0.011049628) ≈ −0.048
    // dB.
    EXPECT_NEAR(screen->outBands[17], 10.0 * std::log10(a + (w - a) * 0.011049628), 0.01);
}

// The EQ curve's gain at each of its points, read back from the path.
std::vector<std::pair<double, double>> curvePoints(const Screen& s, const juce::Path& path)
{
    std::vector<std::pair<double, double>> out;
    juce::Path::Iterator it(path);
    while (it.next())
    {
        // The curve's x maps back across three decades from 20 Hz, and its y maps back to ±15 dB
        // at the plot's half height. This is the inverse of freqX and gainY.
        const double t = (it.x1 - s.plot.getX()) / s.plot.getWidth();
        const double db = (s.plot.getCentreY() - it.y1) / (s.plot.getHeight() * 0.5) * 15.0;
        out.emplace_back(20.0 * std::pow(1000.0, t), db);
    }
    return out;
}

TEST_F(ScreenTest, EqPathMatchesTheModuleResponseAt48k)
{
    cv::EqP eq;
    eq.hp_on = true;
    eq.hp_f = 40.0f;
    eq.hp_sl = 3;
    eq.ls_g = 3.0f;
    eq.b_g[0] = -4.0f;
    eq.b_g[1] = 6.0f;
    eq.b_q[1] = 2.0f;
    eq.b_g[2] = -2.5f;
    eq.hs_g = 2.0f;
    eq.lp_on = true;
    eq.lp_f = 16000.0f;
    const auto points = curvePoints(*screen, screen->eqPath(eq, 0));
    // The curve has 240 points.
    ASSERT_EQ(points.size(), 240u);
    for (const auto& [f, db] : points)
    {
        const double expected = cv::dsp::Eq::responseDb(eq, f);
        // Beyond ±15 dB the path is clamped, so only points within the scale are compared with the
        // module's own response.
        if (std::abs(expected) < 15.0)
            EXPECT_NEAR(db, expected, 0.05) << f;
    }
}

TEST_F(ScreenTest, EqPathChannelsThresholdClipAndTopFrequency)
{
    cv::EqP eq;
    // An EQ with nothing set draws a flat curve.
    for (const auto& [f, db] : curvePoints(*screen, screen->eqPath(eq, 0)))
        EXPECT_NEAR(db, 0.0, 1e-4) << f;

    eq.b_g[1] = 6.0f;
    eq.b_ms[1] = 2; // side only
    const auto at1k = [&](int curve) {
        double best = 0.0;
        for (const auto& [f, db] : curvePoints(*screen, screen->eqPath(eq, curve)))
            best = std::max(best, db);
        return best;
    };
    // A side-only bell leaves curve 0 flat and shows its full 6 dB in curve 1.
    EXPECT_NEAR(at1k(0), 0.0, 1e-4);
    EXPECT_NEAR(at1k(1), 6.0, 0.1);

    // A gain this small (0.005 dB) draws as no gain at all.
    eq.b_g[1] = 0.005f;
    EXPECT_NEAR(at1k(1), 0.0, 1e-4);

    eq.b_ms[1] = 0;
    eq.b_g[1] = 12.0f;
    eq.b_g[0] = 12.0f;
    eq.b_f[0] = 1000.0f;
    // Two 12 dB bells at 1 kHz stack to 24 dB, which is clipped to 15 × 1.05 = 15.75, the same 5%
    // overshoot gainY allows.
    EXPECT_NEAR(at1k(0), 15.75, 1e-3);

    // At 32 kHz the curve flattens at 0.499 x rate; at 44.1 kHz it reaches 20 kHz.
    cv::EqP top;
    top.lp_on = true;
    top.lp_f = 15000.0f;
    // At 32 kHz the curve stops at 0.499 × 32000 = 15968 Hz. So the last points repeat one value,
    // while point 230 still differs from them.
    processor->sampleRate.store(32000.0);
    auto last = curvePoints(*screen, screen->eqPath(top, 0));
    EXPECT_EQ(last[238].second, last[239].second);
    EXPECT_NE(last[230].second, last[239].second);
    // At 44.1 kHz the limit is 0.499 × 44100 ≈ 22006 Hz, above 20 kHz, so the curve still moves at
    // its last point.
    processor->sampleRate.store(44100.0);
    last = curvePoints(*screen, screen->eqPath(top, 0));
    EXPECT_GT(std::abs(last[239].second - last[238].second), 1e-4);
}

// ---- nodes and pointer -------------------------------------------------------------------

juce::MouseEvent at(Screen& s, juce::Point<float> p, juce::Point<float> down, int clicks = 1)
{
    return mouse(s, p, down, juce::ModifierKeys::leftButtonModifier, clicks);
}

TEST_F(ScreenTest, NodeSetsByPage)
{
    // Each page has its own node ids: the EQ's seven (0 to 6), four on page 1, ids 20 and 21 on
    // page 2, and ids 10 and 11 on page 4. Other pages, the overview and the presets list have
    // none.
    const std::pair<int, std::vector<int>> pages[] = {
        { 0, { 0, 1, 2, 3, 4, 5, 6 } }, { 1, { 0, 1, 2, 3 } }, { 2, { 20, 21 } }, { 4, { 10, 11 } },
        { 3, {} }, { 5, {} }, { 6, {} }, { 7, {} }, { 8, {} }, { 99, {} }, { -1, {} },
    };
    for (const auto& [page, ids] : pages)
    {
        screen->page = page;
        refresh();
        std::vector<int> got;
        for (const auto& n : screen->nodes)
            got.push_back(n.id);
        EXPECT_EQ(got, ids) << page;
    }

    screen->page = 0;
    setRaw("eq_b2_g", 6.0f);
    setRaw("eq_b3_ms", 2.0f);
    setRaw("eq_b3_g", -3.0f);
    refresh();
    const auto& n = screen->nodes;
    // Node 3 draws band 2 (eq_b2_*) in the curve colour once its gain is not zero. Band 3, set to
    // side only, takes the side colour. Band 1, at zero gain, stays dim.
    EXPECT_EQ(n[3].label, "2");
    EXPECT_EQ(n[3].colour, cv::ui::ink::curve);
    EXPECT_EQ(n[4].colour, cv::ui::ink::side);
    EXPECT_EQ(n[2].colour, cv::ui::ink::lcdDim);
    EXPECT_EQ(n[0].colour, cv::ui::ink::lcdDim); // high-pass off
    // A bell's node sits at its gain, while the high-pass node sits on the 0 dB centre line.
    EXPECT_FLOAT_EQ(n[3].pos.y, screen->gainY(6.0f, 15.0f));
    EXPECT_FLOAT_EQ(n[0].pos.y, screen->plot.getCentreY());
}

TEST_F(ScreenTest, PickPrefersTheLaterNode)
{
    screen->page = 0;
    // At 15 and 16 kHz the shelf and low-pass nodes nearly overlap, so their midpoint is inside
    // both.
    setRaw("eq_hs_f", 15000.0f);
    setRaw("eq_lp_f", 16000.0f);
    refresh();
    const auto between = (screen->nodes[5].pos + screen->nodes[6].pos) * 0.5f;
    ASSERT_LT(screen->nodes[5].pos.getDistanceFrom(between), 10.0f);
    // When two nodes are within reach, the later one wins. A point far from every node picks none
    // (−1).
    EXPECT_EQ(screen->pickNode(between), 6);
    EXPECT_EQ(screen->pickNode({ 5.0f, 5.0f }), -1);
}

TEST_F(ScreenTest, DragLimitsAndRounding)
{
    screen->page = 0;
    refresh();
    int selected = -1;
    screen->onSelectBand = [&](int id) { selected = id; };
    EditCounter freq(param("eq_b2_f")), gain(param("eq_b2_g"));

    const auto start = screen->nodes[3].pos;
    // A mouse-down on a node selects its band through onSelectBand and starts the drag.
    screen->mouseDown(at(*screen, start, start));
    EXPECT_EQ(selected, 3);
    EXPECT_EQ(screen->dragged, 3);
    screen->mouseDrag(at(*screen, { -50.0f, -50.0f }, start));
    EXPECT_NEAR(raw("eq_b2_f"), 20.0f, 0.01f);
    // The pointer above the plot reads as +15 dB, which the bell's ±12 dB range limits to 12.
    EXPECT_NEAR(raw("eq_b2_g"), 12.0f, 1e-4); // +15 dB from the pointer, limited to the bell's range
    screen->mouseDrag(at(*screen, { 2000.0f, 2000.0f }, start));
    EXPECT_NEAR(raw("eq_b2_f"), 20000.0f, 1.0f);
    EXPECT_NEAR(raw("eq_b2_g"), -12.0f, 1e-4);
    // A hair above 2.35 dB (the pointer's y does not land on exactly 2.35).
    const float y235 = screen->plot.getCentreY() - 2.3505f / 15.0f * screen->plot.getHeight() * 0.5f;
    screen->mouseDrag(at(*screen, { 300.0f, y235 }, start));
    // The gain is rounded, here to 2.4. The node is then placed at the rounded gain, not at the
    // pointer.
    EXPECT_NEAR(raw("eq_b2_g"), 2.4f, 1e-4);
    EXPECT_FLOAT_EQ(screen->nodes[3].pos.y, screen->gainY(2.4f, 15.0f));
    screen->mouseUp(at(*screen, { 300.0f, y235 }, start));
    EXPECT_EQ(screen->dragged, -1);
    // Three drags give one begin per parameter, so the whole drag is a single edit.
    EXPECT_EQ(freq.begins, 1);
    EXPECT_EQ(gain.begins, 1);
    EXPECT_TRUE(freq.balanced());
    EXPECT_TRUE(gain.balanced());

    // The high-pass stays within its own range and the node follows the parameter.
    const auto hp = screen->nodes[0].pos;
    screen->mouseDown(at(*screen, hp, hp));
    screen->mouseDrag(at(*screen, { screen->freqX(2000.0f), hp.y }, hp));
    screen->mouseUp(at(*screen, { screen->freqX(2000.0f), hp.y }, hp));
    // The high-pass is asked for 2000 Hz but stops at 400 Hz, its own maximum. Its node moves to
    // where the parameter ended up.
    EXPECT_NEAR(raw("eq_hp_f"), 400.0f, 0.01f);
    EXPECT_NEAR(screen->nodes[0].pos.x, screen->freqX(400.0f), 0.01f);
}

TEST_F(ScreenTest, DynamicEqRangeIsCappedAndRoundedToHalves)
{
    screen->page = 1;
    refresh();
    const auto start = screen->nodes[1].pos;
    auto yOf = [&](float g) { return screen->plot.getCentreY() - g / 15.0f * screen->plot.getHeight() * 0.5f; };
    screen->mouseDown(at(*screen, start, start));
    screen->mouseDrag(at(*screen, { start.x, yOf(13.0f) }, start));
    // The pointer asks for 13 dB, and the range stops at 12.
    EXPECT_NEAR(raw("de_2_rng"), 12.0f, 1e-4);
    screen->mouseDrag(at(*screen, { start.x, yOf(-3.3f) }, start));
    // The range is rounded to halves, so −3.3 becomes −3.5.
    EXPECT_NEAR(raw("de_2_rng"), -3.5f, 1e-4);
    screen->mouseUp(at(*screen, start, start));
}

TEST_F(ScreenTest, EdgeNodesOpenEditsWithoutSelectingABand)
{
    for (int page : { 2, 4 })
    {
        screen->page = page;
        refresh();
        bool selected = false;
        screen->onSelectBand = [&](int) { selected = true; };
        // On pages 2 and 4, node 1 drives rs_hi and mb_x2 respectively.
        EditCounter edge(param(page == 2 ? "rs_hi" : "mb_x2"));
        const auto p = screen->nodes[1].pos;
        screen->mouseDown(at(*screen, p, p));
        EXPECT_EQ(edge.begins, 1);
        screen->mouseUp(at(*screen, p, p));
        EXPECT_EQ(edge.ends, 1);
        // These edge nodes open and close their edit but select no band.
        EXPECT_FALSE(selected);
    }

    // A click on empty plot opens nothing.
    screen->page = 0;
    refresh();
    EditCounter any(param("eq_b2_f"));
    // A click on empty plot starts no drag and opens no edit.
    screen->mouseDown(at(*screen, { 600.0f, 60.0f }, { 600.0f, 60.0f }));
    EXPECT_EQ(screen->dragged, -1);
    EXPECT_EQ(any.begins, 0);
}

TEST_F(ScreenTest, DoubleClickZeroesTheGainInsideTheOpenEdit)
{
    screen->page = 0;
    setRaw("eq_b2_g", 6.0f);
    refresh();
    EditCounter gain(param("eq_b2_g")), freq(param("eq_b2_f"));
    const auto p = screen->nodes[3].pos;
    // The framework's order: down, up, down, double-click, up.
    screen->mouseDown(at(*screen, p, p));
    screen->mouseUp(at(*screen, p, p));
    screen->mouseDown(at(*screen, p, p, 2));
    screen->mouseDoubleClick(at(*screen, p, p, 2));
    // The double-click zeroes the gain inside the edit its own mouse-down opened, never nesting a
    // second one.
    EXPECT_EQ(gain.maxDepth, 1);
    screen->mouseUp(at(*screen, p, p, 2));
    EXPECT_NEAR(raw("eq_b2_g"), 0.0f, 1e-6);
    // Each mouse-down makes its own edit, two in all, and each is closed.
    EXPECT_EQ(gain.begins, 2);
    EXPECT_EQ(gain.ends, 2);
    EXPECT_TRUE(gain.balanced());
    EXPECT_TRUE(freq.balanced());

    // Alone (no open edit), it is one complete edit; the cuts are not affected.
    setRaw("eq_b2_g", 6.0f);
    setRaw("eq_hp_on", 1.0f);
    refresh();
    EditCounter alone(param("eq_b2_g")), hp(param("eq_hp_f"));
    // A double-click with no edit open makes one complete edit of its own. On the high-pass node,
    // a cut with no gain, it changes nothing at all.
    screen->mouseDoubleClick(at(*screen, screen->nodes[3].pos, screen->nodes[3].pos, 2));
    screen->mouseDoubleClick(at(*screen, screen->nodes[0].pos, screen->nodes[0].pos, 2));
    EXPECT_NEAR(raw("eq_b2_g"), 0.0f, 1e-6);
    EXPECT_EQ(alone.begins, 1);
    EXPECT_TRUE(alone.balanced());
    EXPECT_EQ(hp.begins, 0);
    EXPECT_EQ(hp.changes, 0);
}

TEST_F(ScreenTest, ADragCutShortClosesEveryEditOnce)
{
    screen->page = 0;
    refresh();
    EditCounter freq(param("eq_b1_f")), gain(param("eq_b1_g"));
    const auto p = screen->nodes[2].pos;

    // Destroyed mid-drag.
    screen->mouseDown(at(*screen, p, p));
    screen->mouseDrag(at(*screen, p + juce::Point<float>(30.0f, 0.0f), p));
    // Destroying the screen mid-drag closes each open edit exactly once.
    screen.reset();
    EXPECT_EQ(freq.begins, 1);
    EXPECT_EQ(freq.ends, 1);
    EXPECT_EQ(gain.ends, 1);

    // A page change mid-drag, then the mouse-up of that drag.
    screen = std::make_unique<Screen>(*processor);
    screen->page = 0;
    refresh();
    const auto q = screen->nodes[2].pos;
    screen->mouseDown(at(*screen, q, q));
    screen->page = 3;
    screen->dragged = -1;
    // The edit is already closed on the page change, before the drag's own mouse-up.
    refresh();
    EXPECT_EQ(freq.ends, 2);
    screen->mouseDrag(at(*screen, q + juce::Point<float>(30.0f, 0.0f), q));
    // Once closed, the stray drag and mouse-up of that gesture neither reopen nor close anything.
    screen->mouseUp(at(*screen, q, q));
    EXPECT_EQ(freq.begins, 2);
    EXPECT_EQ(freq.ends, 2);

    // A second mouse-down without the first one's mouse-up.
    screen->page = 0;
    refresh();
    screen->mouseDown(at(*screen, q, q));
    // The second mouse-down first closes the edits of the first. So the two downs add two begins
    // and two ends each (from 2 to 4).
    screen->mouseDown(at(*screen, q, q));
    screen->mouseUp(at(*screen, q, q));
    EXPECT_EQ(freq.begins, 4);
    EXPECT_EQ(freq.ends, 4);
    EXPECT_TRUE(freq.balanced());
    EXPECT_TRUE(gain.balanced());
}

TEST_F(ScreenTest, HoverHelpAndNotesLines)
{
    juce::String title, text;
    screen->onHelp = [&](const juce::String& a, const juce::String& b) {
        title = a;
        text = b;
    };
    screen->page = 0;
    refresh();
    // Empty plot shows the screen's help, and a node shows its drag help.
    screen->mouseMove(at(*screen, { 600.0f, 60.0f }, { 600.0f, 60.0f }));
    EXPECT_EQ(title, "SCREEN");
    EXPECT_EQ(text, "What this module is doing now, and why LISTEN set it this way.");
    screen->mouseMove(at(*screen, screen->nodes[3].pos, screen->nodes[3].pos));
    EXPECT_EQ(title, "NODE 2");
    EXPECT_EQ(text, "Drag across for frequency, up and down for gain. Double-click to zero the gain.");

    screen->page = -1;
    refresh();
    // One clickable chain line is set up by hand inside the notes column, linked to module 6.
    screen->noteRects = { { 674, 100, 216, 20 } };
    screen->noteMods = { 6 };
    int opened = -1;
    screen->onOpenModule = [&](int m) { opened = m; };
    // Hovering a chain line shows the report help. Hovering the plot on the overview shows the
    // overview's own screen text.
    screen->mouseMove(at(*screen, { 700.0f, 110.0f }, { 700.0f, 110.0f }));
    EXPECT_EQ(title, "REPORT");
    screen->mouseMove(at(*screen, { 300.0f, 110.0f }, { 300.0f, 110.0f }));
    EXPECT_EQ(title, "SCREEN");
    EXPECT_TRUE(text.startsWith("The live balance against the target"));
    // A click on a chain line opens its module through onOpenModule.
    screen->mouseDown(at(*screen, { 700.0f, 110.0f }, { 700.0f, 110.0f }));
    EXPECT_EQ(opened, 6);

    bool idle = false;
    screen->onIdle = [&] { idle = true; };
    // Leaving the screen calls onIdle.
    screen->mouseExit(at(*screen, { -1.0f, -1.0f }, { -1.0f, -1.0f }));
    EXPECT_TRUE(idle);
}

TEST_F(ScreenTest, WheelScrollsOnlyThePresetList)
{
    juce::MouseWheelDetails down {};
    down.deltaY = -1.0f;
    screen->page = 99;
    screen->presetNames = { "a", "b", "c", "d", "e", "f" };
    // With six names there is nothing to scroll, so the list stays at 0.
    screen->mouseWheelMove(at(*screen, {}, {}), down);
    EXPECT_EQ(screen->presetScroll, 0);
    for (int i = 0; i < 6; ++i)
        screen->presetNames.add("more" + juce::String(i));
    for (int i = 0; i < 9; ++i)
        screen->mouseWheelMove(at(*screen, {}, {}), down);
    // With twelve names, nine notches stop at 6, one step for each name past the first six.
    EXPECT_EQ(screen->presetScroll, 6);
    screen->page = 0;
    // Off the presets page the wheel does nothing to the list.
    screen->mouseWheelMove(at(*screen, {}, {}), down);
    EXPECT_EQ(screen->presetScroll, 6);
}

} // namespace
