// The nine module pages of the screen: their readout texts and curve maths, and what the pages
// draw after the processor has played music with each module at visible settings.

#include "tests/ScreenRig.h"
#include "tests/ui_support.h"

#include "dsp/BusComp.h"
#include "dsp/DynEq.h"
#include "dsp/Saturation.h"
#include "listen/Solver.h"
#include "tests/ModuleTestUtil.h"
#include "ui/ScreenPageText.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

using namespace cv::ui;
using cv::ui::Screen;

// ---- readout texts ----------------------------------------------------------------------------

TEST(ScreenPageText, EqLinesFollowTheNodes)
{
    cv::EqP eq;
    EXPECT_EQ(eqLine(eq, 0), "HP  off");
    eq.hp_on = true;
    eq.hp_f = 30.0f;
    eq.hp_sl = 2;
    EXPECT_EQ(eqLine(eq, 0), "HP  " + cv::formatHz(30.0f) + "  24 dB/oct");
    eq.lp_on = true;
    eq.lp_sl = 3;
    EXPECT_EQ(eqLine(eq, 6), "LP  " + cv::formatHz(18000.0f) + "  48 dB/oct");
    eq.ls_g = -2.0f;
    EXPECT_EQ(eqLine(eq, 1), "LS  100 Hz  -2.0 dB");
    eq.b_g[1] = 6.0f;
    eq.b_q[1] = 1.25f;
    EXPECT_EQ(eqLine(eq, 3), "2   " + cv::formatHz(1000.0f) + "  +6.0 dB  Q 1.25");
    EXPECT_EQ(eqLine(eq, 2), "1   250 Hz  0.0 dB  Q 0.80");
    EXPECT_EQ(eqLine(eq, 5), "HS  " + cv::formatHz(9000.0f) + "  0.0 dB");
}

TEST(ScreenPageText, EqSideCurveNeedsMoreThanAHundredthOfADecibel)
{
    cv::EqP eq;
    eq.ls_ms = 2;
    eq.ls_g = 0.005f;
    EXPECT_FALSE(eqHasSideBands(eq));
    eq.ls_g = 0.02f;
    EXPECT_TRUE(eqHasSideBands(eq));
    eq.ls_ms = 1; // mid bands stay on the main curve
    EXPECT_FALSE(eqHasSideBands(eq));
    eq.b_ms[2] = 2;
    eq.b_g[2] = -3.0f;
    EXPECT_TRUE(eqHasSideBands(eq));
}

TEST(ScreenPageText, DynamicEqLines)
{
    cv::DeBand b;
    EXPECT_EQ(dynEqLine(b, 2), "3  off");
    b.on = true;
    b.f = 3000.0f;
    b.type = 2;
    b.ms = 2;
    b.thr = -24.26f;
    b.rng = -4.0f;
    EXPECT_EQ(dynEqLine(b, 0), "1  " + cv::formatHz(3000.0f) + "  high shelf side  thr -24.3  range -4.0 dB");
    b.type = 0;
    b.ms = 0;
    b.rng = 3.0f;
    EXPECT_EQ(dynEqLine(b, 3), "4  " + cv::formatHz(3000.0f) + "  bell  thr -24.3  range +3.0 dB");
    b.type = 1;
    b.ms = 1;
    EXPECT_EQ(dynEqLine(b, 1), "2  " + cv::formatHz(3000.0f) + "  low shelf mid  thr -24.3  range +3.0 dB");
}

TEST(ScreenPageText, DynamicEqCurveIsTheModulesBandShape)
{
    // A bell's band-pass has unit gain at its frequency, so the curve reaches the gain there and
    // stays at 0 dB far away; a gain of 0 is flat everywhere.
    cv::DeBand b;
    b.f = 1000.0f;
    b.q = 2.0f;
    const auto h = cv::dsp::DynEq::shapeSection(b, 48000.0);
    const double w = [](double f) { return 2.0 * cv::dsp::kPi * f / 48000.0; }(1000.0);
    EXPECT_NEAR(dynEqLevelDb(h, -6.0, w), -6.0, 0.05);
    EXPECT_NEAR(dynEqLevelDb(h, -6.0, 2.0 * cv::dsp::kPi * 30.0 / 48000.0), 0.0, 0.1);
    EXPECT_NEAR(dynEqLevelDb(h, 0.0, w), 0.0, 1e-9);
    // A high shelf band: the full gain far above its corner, none far below.
    b.type = 2;
    const auto shelf = cv::dsp::DynEq::shapeSection(b, 48000.0);
    EXPECT_NEAR(dynEqLevelDb(shelf, -4.0, 2.0 * cv::dsp::kPi * 18000.0 / 48000.0), -4.0, 0.3);
    EXPECT_NEAR(dynEqLevelDb(shelf, -4.0, 2.0 * cv::dsp::kPi * 20.0 / 48000.0), 0.0, 0.1);
    // Below 10 Hz a band is designed at 10 Hz, above 0.45 x rate at 0.45 x rate.
    EXPECT_EQ(cv::dsp::dynEqDesignHz(5.0, 48000.0), 10.0);
    EXPECT_EQ(cv::dsp::dynEqDesignHz(30000.0, 48000.0), 21600.0);
}

TEST(ScreenPageText, ResonanceSubtitleAndLine)
{
    EXPECT_EQ(resonanceSubtitle(false, 1024, 48000.0), "spectral, 21.3 ms look-ahead");
    EXPECT_EQ(resonanceSubtitle(true, 1024, 48000.0), "DELTA: playing only what is removed");
    cv::RsP rs;
    rs.depth = 6.0f;
    EXPECT_EQ(resonanceLine(2.54f, rs), "now -2.5 dB  /  depth 6.0 dB  /  200 Hz to " + cv::formatHz(12000.0f));
    EXPECT_EQ(resonanceLine(0.0f, rs).substring(0, 11), "now 0.0 dB ");
}

// A synced release names the tempo its time was worked out at, which is the host's only
// between 40 and 250 BPM.
TEST(ScreenPageText, BusCompReleaseTexts)
{
    const struct
    {
        int mode;
        double bpm;
        const char* text;
    } cases[] = {
        { 1, 120.0, "auto release" },
        { 0, 120.0, "release 300 ms" },
        { 4, 120.0, "release 250 ms at 120 BPM" },  // 1/8
        { 4, 123.5, "release 243 ms at 123.5 BPM" },
        { 4, 30.0, "release 750 ms at 40 BPM" },    // timed at the slowest tempo
        { 3, 300.0, "release 60 ms at 250 BPM" },   // 1/16, timed at the fastest
        { 2, 250.0, "release 30 ms at 250 BPM" },   // 1/32
        { 6, 40.0, "release 3000 ms at 40 BPM" },   // 1/2, at the limit
        { 3, std::nan(""), "release 60 ms at 250 BPM" }, // no tempo from the host
    };
    for (const auto& c : cases)
    {
        cv::BcP bc;
        bc.relmode = c.mode;
        bc.rel = 299.6f;
        EXPECT_EQ(busCompRelease(bc, c.bpm), c.text) << c.mode << " at " << c.bpm;
    }
}

TEST(ScreenPageText, OverviewReadoutsDashWhatIsNotMeasured)
{
    OverviewMeters silent; // a fresh instance with nothing played
    EXPECT_EQ(overviewReadouts(silent), (std::array<juce::String, 6> { "--", "--", "--", "--", "--", "--" }));

    OverviewMeters m;
    m.inShortTerm = -14.26;
    m.outShortTerm = -11.04;
    m.integrated = -11.5;
    m.truePeak = -1.04;
    m.range = 5.25;
    EXPECT_EQ(overviewReadouts(m), (std::array<juce::String, 6> { "-14.3", "-11.0", "-11.5", "-1.0", "10.5", "5.2" }));

    // Each threshold on its own: at -70 LUFS and -90 dBTP a reading is still "--", and PLR needs both.
    const struct
    {
        const char* name;
        void (*change)(OverviewMeters&);
        std::array<juce::String, 6> values;
    } cases[] = {
        { "input at -70", [](OverviewMeters& o) { o.inShortTerm = -70.0; },
          { "--", "-11.0", "-11.5", "-1.0", "10.5", "5.2" } },
        { "output at -70", [](OverviewMeters& o) { o.outShortTerm = -70.0; },
          { "-14.3", "--", "-11.5", "-1.0", "10.5", "5.2" } },
        { "integrated at -70", [](OverviewMeters& o) { o.integrated = -70.0; },
          { "-14.3", "-11.0", "--", "-1.0", "--", "5.2" } },
        { "peak at -90", [](OverviewMeters& o) { o.truePeak = -90.0; },
          { "-14.3", "-11.0", "-11.5", "--", "--", "5.2" } },
        { "range not measured", [](OverviewMeters& o) { o.range.reset(); },
          { "-14.3", "-11.0", "-11.5", "-1.0", "10.5", "--" } },
        { "range measured as 0", [](OverviewMeters& o) { o.range = 0.0; },
          { "-14.3", "-11.0", "-11.5", "-1.0", "10.5", "0.0" } },
    };
    for (const auto& c : cases)
    {
        OverviewMeters changed = m;
        c.change(changed);
        EXPECT_EQ(overviewReadouts(changed), c.values) << c.name;
    }
}

TEST(ScreenPageText, OverviewPeakWarningFollowsTheModesTarget)
{
    EXPECT_TRUE(overviewPeakWarning(-5.0, false)); // over -6 dBTP in Hand-off
    EXPECT_FALSE(overviewPeakWarning(-5.95, false));
    EXPECT_TRUE(overviewPeakWarning(-5.94, false));
    EXPECT_FALSE(overviewPeakWarning(-5.0, true)); // within -3 dBTP in Self-master
    EXPECT_FALSE(overviewPeakWarning(-2.95, true));
    EXPECT_TRUE(overviewPeakWarning(-2.9, true));
}

TEST(ScreenPageText, ChainLinesTakeTheFirstNoteOrSetByHand)
{
    const std::vector<cv::Note> notes = { { -1, "Heard 7.0 s." }, { 3, "Glue first." }, { 3, "Glue second." } };
    EXPECT_EQ(chainLineText(notes, 3), "Glue first.");
    EXPECT_EQ(chainLineText(notes, 0), "Set by hand.");
    EXPECT_EQ(chainLineText({}, 6), "Set by hand.");
}

// A module changed by hand since its notes were written: the chain line and the page's notes read
// as LISTEN's choice, with one sentence that says so; the other modules' notes are as written.
TEST(ScreenPageText, NotesOfAModuleChangedByHandReadAsListensChoice)
{
    const std::vector<cv::Note> notes = { { -1, "Heard 7.0 s." },
                                          { 6, "Tape at 8.5 dB drive.", true },
                                          { 3, "Glue first.", true },
                                          { 7, "Mono below 120 Hz." },
                                          { 3, "Glue second.", true } };
    const struct
    {
        int module;
        const char* chainLine;
        std::vector<juce::String> page;
    } cases[] = {
        { 6, "LISTEN's choice: Tape at 8.5 dB drive. Changed by hand since.",
          { "LISTEN's choice: Tape at 8.5 dB drive. Changed by hand since." } },
        { 3, "LISTEN's choice: Glue first. Changed by hand since.",
          { "LISTEN's choice: Glue first.", "Glue second. Changed by hand since." } },
        { 7, "Mono below 120 Hz.", { "Mono below 120 Hz." } },
        { 0, "Set by hand.", {} },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(chainLineText(notes, c.module), c.chainLine) << c.module;
        EXPECT_EQ(moduleNoteTexts(notes, c.module), c.page) << c.module;
    }
}

TEST(ScreenPageText, BusCompReleaseScribbleShowsTheTimeInForce)
{
    cv::BcP bc;
    bc.rel = 300.0f;
    bc.relmode = cv::dsp::BusComp::kTime;
    EXPECT_EQ(busCompReleaseScribble(bc, 120.0, "300 ms"), "300 ms");
    bc.relmode = cv::dsp::BusComp::kAuto;
    EXPECT_EQ(busCompReleaseScribble(bc, 120.0, "300 ms"), "auto");
    const struct
    {
        int mode;
        double bpm;
        const char* text;
    } synced[] = {
        { 3, 120.0, "125 ms sync" },  // 1/16, as the page and the footer say
        { 4, 120.0, "250 ms sync" },  // 1/8
        { 3, 30.0, "375 ms sync" },   // the tempo counts as 40
        { 6, 40.0, "3000 ms sync" },  // 1/2 at the slowest tempo, at the limit
        { 2, 250.0, "30 ms sync" },   // 1/32 at the fastest
    };
    for (const auto& c : synced)
    {
        bc.relmode = c.mode;
        EXPECT_EQ(busCompReleaseScribble(bc, c.bpm, "300 ms"), c.text) << c.mode << " at " << c.bpm;
    }
}

// A drum-like burst train at 124 BPM: a kick on every beat and a noise burst on the off-beats, both
// dying away within 100 ms, over a quiet pad; the detector swings by 20 dB within a beat.
float drumBurst(int i, double rate, std::mt19937& random)
{
    const double pi = juce::MathConstants<double>::pi;
    const double t = i / rate, beat = 60.0 / 124.0;
    const double inBeat = std::fmod(t, beat), offBeat = std::fmod(t + 0.5 * beat, beat);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    const double kick = 0.9 * std::exp(-inBeat * 30.0) * std::sin(2.0 * pi * (50.0 + 80.0 * std::exp(-inBeat * 40.0)) * inBeat);
    const double burst = 0.5 * std::exp(-offBeat * 45.0) * white(random);
    const double pad = 0.03 * std::sin(2.0 * pi * 330.0 * t);
    return (float) (kick + burst + pad);
}

// The live dot placed on the page's curve against the "now" readout, at the end of every chunk the
// processor would hand the compressor: on steady tones and on a burst train, where the detector runs
// well ahead of the reduction after attack and release, its drop below the diagonal is the reduction
// "now" shows (and with no reduction, it sits where the curve does not reduce).
TEST(ScreenPageText, BusCompDotDropsBelowTheDiagonalByTheNowReduction)
{
    enum Signal { Sine, Noise, Bursts };
    const struct
    {
        const char* name;
        Signal signal;
        float amplitude;
        int knee, relmode;
        float rat, att, rel, rng;
        bool rests; // the reduction comes back to 0 between the hits
    } cases[] = {
        { "sine, hard knee", Sine, 0.5f, 0, 0, 3.0f, 10.0f, 400.0f, 24.0f, false },
        { "sine, soft knee", Sine, 0.2f, 2, 0, 3.0f, 10.0f, 400.0f, 24.0f, false },
        { "noise, medium knee", Noise, 0.15f, 1, 0, 3.0f, 10.0f, 400.0f, 24.0f, false }, // peaks well above its power
        { "bursts, hard knee", Bursts, 1.0f, 0, 0, 4.0f, 10.0f, 400.0f, 24.0f, false },
        { "bursts, hard knee, 40 ms release", Bursts, 0.4f, 0, 0, 4.0f, 10.0f, 40.0f, 24.0f, true },
        { "bursts, soft knee, auto release", Bursts, 1.0f, 2, 1, 2.0f, 30.0f, 400.0f, 24.0f, false },
        { "bursts, fast, 1/16, range 3 dB", Bursts, 1.0f, 1, 3, 10.0f, 0.1f, 400.0f, 3.0f, false }, // at the range
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::mt19937 random(3);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        cv::BcP bc;
        bc.thr = -24.0f;
        bc.rat = c.rat;
        bc.att = c.att;
        bc.rel = c.rel;
        bc.relmode = c.relmode;
        bc.knee = c.knee;
        bc.sc = 20.0f;
        bc.rng = c.rng;
        cv::dsp::BusComp comp;
        comp.params = bc;
        comp.bpm = 124.0;
        comp.prepare(48000.0, 512);
        cv::test::Stereo s(4 * 48000);
        for (int i = 0; i < s.size(); ++i)
            s.left[(size_t) i] = s.right[(size_t) i]
                = c.signal == Noise  ? c.amplitude * gauss(random)
                  : c.signal == Sine ? c.amplitude * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 997.0 * i / 48000.0)
                                     : c.amplitude * drumBurst(i, 48000.0, random);

        int reducing = 0, resting = 0, detectorAstray = 0;
        for (int start = 0; start < s.size(); start += 512)
        {
            comp.process(s.left.data() + start, s.right.data() + start, 512);
            if (start < 48000)
                continue; // settling
            const double now = -comp.meter.load(), detector = comp.detectorDb.load();
            const double dot = busCompDotLevel(bc, now, detector);
            ASSERT_GE(dot, -48.0);
            ASSERT_LE(dot, 0.0);
            if (now >= 0.05)
            {
                ++reducing;
                EXPECT_NEAR(busCompReduction(bc, dot), now, 0.01) << "at " << start;
            }
            else
            {
                ++resting;
                EXPECT_EQ(busCompReduction(bc, dot), 0.0) << "at " << start;
            }
            detectorAstray += std::abs(busCompReduction(bc, detector) - now) > 1.0 ? 1 : 0;
        }
        EXPECT_GT(reducing, 50);

        if (c.rests)
        {
            EXPECT_GT(resting, 10);
        }
        if (c.signal == Bursts)
        {
            EXPECT_GT(detectorAstray, 20); // where the dot used to sit, it disagreed with "now"
        }
        if (c.signal == Noise)
        {
            // The per-sample peak of the last cell is far up the curve.
            EXPECT_GT(busCompReduction(bc, comp.level.load()) + comp.meter.load(), 3.0);
        }
    }
}

TEST(ScreenPageText, BusCompReadoutLines)
{
    float ring[400] {};
    ring[10] = 4.0f;
    ring[20] = 2.0f;
    EXPECT_EQ(busCompNowLine(-1.26f, ring, 400), "now 1.3 dB   average 0.0 dB   max 4.0 dB  (last 4 s)");
    for (float& v : ring)
        v = 3.0f;
    EXPECT_EQ(busCompNowLine(-3.0f, ring, 400), "now 3.0 dB   average 3.0 dB   max 3.0 dB  (last 4 s)");

    cv::BcP bc;
    bc.rat = 4.0f;
    bc.att = 12.5f;
    bc.sc = 20.0f;
    bc.mix = 79.9f;
    EXPECT_EQ(busCompSettingsLine(bc, "auto release"), "4.0:1   attack 12.5 ms   auto release   SC HP off   mix 79 %");
    bc.sc = 90.0f;
    EXPECT_EQ(busCompSettingsLine(bc, "x"), "4.0:1   attack 12.5 ms   x   SC HP 90 Hz   mix 79 %");
}

TEST(ScreenPageText, BusCompTransferCurve)
{
    cv::BcP bc;
    bc.thr = -20.0f;
    bc.rng = 30.0f;
    bc.rat = 1.0f; // the diagonal
    for (double x : { -48.0, -20.0, -10.0, 0.0 })
        EXPECT_EQ(busCompReduction(bc, x), 0.0);
    bc.rat = 4.0f;
    bc.knee = 0; // hard: bends at the threshold
    EXPECT_EQ(busCompReduction(bc, -20.0), 0.0);
    EXPECT_DOUBLE_EQ(busCompReduction(bc, -12.0), 6.0);
    bc.knee = 2; // soft, 12 dB wide: starts 6 dB below the threshold
    EXPECT_GT(busCompReduction(bc, -22.0), 0.0);
    EXPECT_EQ(busCompReduction(bc, -27.0), 0.0);
    bc.rng = 3.0f; // the range limits the fall below the diagonal
    EXPECT_DOUBLE_EQ(busCompReduction(bc, 0.0), 3.0);
}

TEST(ScreenPageText, MultibandTexts)
{
    EXPECT_EQ(multibandGainText(1.0f, 5.0f), "1:1");
    EXPECT_EQ(multibandGainText(4.0f, 3.0f), "4.0:1  -3.0 dB");
    cv::MbP mb;
    EXPECT_EQ(multibandLine(0, mb.lo), "LOW   thr -20.0  2.0:1  att 25.0 ms  rel 200 ms  gain 0.0 dB");
    EXPECT_EQ(multibandLine(1, mb.mi).substring(0, 10), "MID   thr ");
    mb.hi.g = 1.5f;
    mb.hi.rel = 80.9f;
    EXPECT_EQ(multibandLine(2, mb.hi), "HIGH  thr -20.0  2.0:1  att 2.0 ms  rel 80 ms  gain +1.5 dB");
    EXPECT_EQ(&multibandBand(mb, 2), &mb.hi);
}

TEST(ScreenPageText, TransientTexts)
{
    EXPECT_EQ(transientAmount(25.7f), "+25 %");
    EXPECT_EQ(transientAmount(0.3f), "0 %");
    EXPECT_EQ(transientAmount(0.7f), "+0 %");
    EXPECT_EQ(transientAmount(-30.9f), "-30 %");
    EXPECT_EQ(transientAmount(-39.99997f), "-40 %"); // -40 after a host parameter's normalised range
    cv::TrP tr;
    tr.la = 40.0f;
    tr.hs = -12.0f;
    EXPECT_EQ(transientLine(tr), "low attack +40 %   low sustain 0 %   high attack 0 %   high sustain -12 %");
    EXPECT_EQ(transientSubtitle(tr), "split at 150 Hz, 1.5 ms look-ahead");
}

TEST(ScreenPageText, SaturationTexts)
{
    cv::SaP sa;
    EXPECT_EQ(saturationSubtitle(sa), "TAPE, 4x oversampled, level-matched");
    sa.type = 7;
    EXPECT_EQ(saturationSubtitle(sa), "TRANSFORMER, 4x oversampled, level-matched");
    EXPECT_EQ(saturationLine(sa), "drive +6.0 dB   tone 0 %   full band   mix 100 %");
    sa.x = 120.0f;
    sa.tone = -35.5f;
    EXPECT_EQ(saturationLine(sa), "drive +6.0 dB   tone -35 %   clean below 120 Hz   mix 100 %");
}

TEST(ScreenPageText, SaturationHarmonicTextsDashBelowMinus120)
{
    EXPECT_EQ(saturationHarmonicText(-12.4), "-12");
    EXPECT_EQ(saturationHarmonicText(-119.6), "-120");
    EXPECT_EQ(saturationHarmonicText(-120.0), "-120");
    EXPECT_EQ(saturationHarmonicText(-120.1), "--");
    EXPECT_EQ(saturationHarmonicText(-185.0), "--"); // a silent input
    // With nothing playing the shaper's harmonics of a vanishing sine are far below the floor.
    const auto h = saturationHarmonics(0, 1e-9);
    EXPECT_EQ(saturationHarmonicText(20.0 * std::log10(std::max(h[3] / std::max(h[1], 1e-9), 1e-12))), "--");
}

TEST(ScreenPageText, SaturationHarmonicsFollowTheShaper)
{
    // A small sine passes almost clean: the fundamental keeps its amplitude.
    EXPECT_NEAR(saturationHarmonics(1, 0.01)[1], 0.01, 1e-4);
    // The transformer's curve is odd: no even harmonics. Tube and tape add a second harmonic.
    const auto transformer = saturationHarmonics(2, 2.0);
    EXPECT_LT(transformer[2] / transformer[1], 1e-9);
    EXPECT_GT(transformer[3] / transformer[1], 1e-3);
    for (int type : { 0, 1 })
    {
        const auto h = saturationHarmonics(type, 2.0);
        EXPECT_GT(h[2] / h[1], 1e-3) << type;
    }
    // The page's transfer curve is the module's own shaper.
    EXPECT_EQ(cv::dsp::Saturation::shape(2, 0.0), 0.0);
    EXPECT_NEAR(cv::dsp::Saturation::shape(1, 1e-6) / 1e-6, 1.0, 1e-5);
}

TEST(ScreenPageText, StereoAndClipperTexts)
{
    cv::StP st;
    EXPECT_EQ(stereoSubtitle(st), "mono below 120 Hz");
    st.mono = 20.0f;
    EXPECT_EQ(stereoSubtitle(st), "mono below off");
    st.wh = 133.3f;
    EXPECT_EQ(stereoLine(-0.254f, st), "correlation -0.25   width low 100 %  mid 100 %  high 133 %");
    EXPECT_EQ(stereoLine(-0.001f, st).substring(0, 16), "correlation 0.00");
    EXPECT_EQ(stereoLine(std::nullopt, st).substring(0, 15), "correlation -- ");
    cv::ClP cl;
    EXPECT_EQ(clipperSubtitle(cl), "4x oversampled soft clip, ceiling -1.0 dBFS");
}

// The correlation has a reading only while the output does (OUT LUFS-S above -70): the 1 the
// processor keeps for silence never shows.
TEST(ScreenPageText, CorrelationReadsOnlyWithSignal)
{
    const struct
    {
        float correlation;
        double outShortTerm;
        const char* text;
    } cases[] = {
        { 1.0f, -100.0, "--" },  // a fresh instance
        { 1.0f, -70.0, "--" },   // where OUT LUFS-S reads "--" too
        { 0.5f, -69.9, "0.50" },
        { 1.0f, -14.0, "1.00" }, // a mono mix that plays
        { -0.254f, -9.0, "-0.25" },
        { -0.001f, -9.0, "0.00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(correlationText(shownCorrelation(c.correlation, c.outShortTerm)), c.text)
            << c.correlation << " at " << c.outShortTerm;
}

// ---- the pages drawn --------------------------------------------------------------------------

// True when a pixel is within a few levels of a colour on every channel (antialiased edges aside).
bool near(juce::Colour pixel, juce::Colour colour, int tolerance = 12)
{
    return std::abs(pixel.getRed() - colour.getRed()) <= tolerance
           && std::abs(pixel.getGreen() - colour.getGreen()) <= tolerance
           && std::abs(pixel.getBlue() - colour.getBlue()) <= tolerance;
}

// A processor that has played a few seconds of music with every module at visible settings,
// and a screen fed by the panel's tick on the stereo page (spectra, side curve and scope).
class ScreenPages : public UiTest
{
protected:
    static void SetUpTestSuite()
    {
        UiTest::SetUpTestSuite();
        processor->prepareToPlay(48000.0, 512);
        cv::testing::visibleSettings(*processor);
        screen = std::make_unique<Screen>(*processor);
        screen->page = cv::ui::Page::Stereo;
        cv::testing::MusicSource music;
        cv::testing::play(*processor, music, 5.0, screen.get());
    }
    static void TearDownTestSuite()
    {
        screen.reset();
        UiTest::TearDownTestSuite();
    }
    // Parameters stay as the music played them.
    void TearDown() override {}

    // The page at 1x; with refresh, parameters and nodes as the panel's tick gives them first.
    static juce::Image paint(int page, int band, bool refresh = true)
    {
        screen->page = page;
        screen->band = band;
        if (refresh)
        {
            processor->readParams(screen->params);
            screen->collectNodes();
        }
        return snapshot(*screen);
    }

    static inline std::unique_ptr<Screen> screen;
};

TEST_F(ScreenPages, EqBumpReachesAboveThePlusFiveLineAtOneKilohertz)
{
    // Bell 2 at +6 dB, 1 kHz: the amber curve crosses x(1 kHz) between the +5 and +10 lines.
    paint(0, 3);
    screen->nodes.clear(); // the curve alone, without the node drawn on it
    const auto image = paint(0, 3, false);
    const int x = juce::roundToInt(screen->freqX(1000.0f));
    int found = -1;
    for (int y = (int) screen->plot.getY(); y < (int) screen->plot.getBottom() && found < 0; ++y)
        if (near(image.getPixelAt(x, y), cv::ui::ink::curve))
            found = y;
    ASSERT_GE(found, 0);
    EXPECT_LT(found, screen->gainY(5.0f, 15.0f));
    EXPECT_GT(found, screen->gainY(10.0f, 15.0f));
}

TEST_F(ScreenPages, StereoScopeOfAMonoishSignalStandsUpright)
{
    // Mostly mid: the dots spread far more up and down than across.
    double across = 0.0, up = 0.0;
    for (int n = 0; n < Screen::kScopeSize; ++n)
    {
        across += std::abs(screen->scopeL[n] - screen->scopeR[n]);
        up += std::abs(screen->scopeL[n] + screen->scopeR[n]);
    }
    EXPECT_GT(up, 3.0 * across);
}

TEST_F(ScreenPages, ClipperOverlayHidesTheHistoryAndItsCaptionInHandOff)
{
    // The red history (its baseline at least) shows in Self-master only.
    const auto& plot = screen->plot;
    const auto redPixels = [&plot](const juce::Image& image) {
        int count = 0;
        for (int y = (int) plot.getY(); y < (int) (plot.getY() + 0.6f * plot.getHeight()); ++y)
            for (int x = (int) plot.getX(); x < (int) plot.getRight(); ++x)
                count += near(image.getPixelAt(x, y), cv::ui::ink::cut) ? 1 : 0;
        return count;
    };
    // The caption's first word, bottom-left in the history box, left of where the centred
    // Hand-off sentence starts.
    const auto captionPixels = [&plot](const juce::Image& image) {
        const int bottom = (int) (plot.getY() + 0.6f * plot.getHeight()) - 6;
        int count = 0;
        for (int y = bottom - 12; y < bottom; ++y)
            for (int x = (int) plot.getX() + 6; x < (int) plot.getX() + 60; ++x)
                count += near(image.getPixelAt(x, y), cv::ui::ink::lcd, 40) ? 1 : 0;
        return count;
    };
    paint(8, 0);
    screen->params.mode = 1;
    const auto selfMaster = paint(8, 0, false);
    screen->params.mode = 0;
    const auto handOff = paint(8, 0, false);
    EXPECT_GT(redPixels(selfMaster), 0);
    EXPECT_EQ(redPixels(handOff), 0);
    // Hand-off says why the clipper is off instead of captioning a history it hides.
    EXPECT_GT(captionPixels(selfMaster), 10);
    EXPECT_EQ(captionPixels(handOff), 0);
}

TEST_F(ScreenPages, OverviewTracesStayInTheGridAndOutOfTheLegend)
{
    // Traces on the target, then with the low end 22 dB above it: the rise runs off the top of
    // the grid and crosses the legend's height under the legend box.
    cv::SolveSettings house;
    const auto paintWithLowEndAbove = [&](float above) {
        for (int i = 0; i < cv::kNumBands; ++i)
        {
            screen->outBands[i] = cv::tonalTarget(house, i) + (i < 7 ? above : 0.0f);
            screen->inBands[i] = screen->outBands[i];
        }
        screen->nodes.clear();
        return paint(cv::ui::Page::Overview, 0, false);
    };
    ASSERT_GT(processor->outLoudness.shortTerm.load(), -60.0f);  // traces are drawn while playing
    const auto onTarget = paintWithLowEndAbove(0.0f);
    const auto above = paintWithLowEndAbove(22.0f);

    const auto& plot = screen->plot;
    const auto differingPixels = [&](juce::Rectangle<int> area) {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += onTarget.getPixelAt(x, y) != above.getPixelAt(x, y) ? 1 : 0;
        return count;
    };
    const int left = (int) plot.getX(), top = (int) plot.getY();
    EXPECT_GT(differingPixels({ left, top, 200, 60 }), 50);         // the traces did move
    EXPECT_EQ(differingPixels({ left + 4, top + 4, 338, 20 }), 0);  // the legend box
    EXPECT_EQ(differingPixels({ left, top - 10, (int) plot.getWidth(), 10 }), 0);  // above the +24 line
}

// With nothing playing the overview's correlation bar stays empty and the stereo page draws no
// side-against-mid trace (silence against silence would be a flat 0 dB line); both come back
// with signal.
TEST_F(ScreenPages, CorrelationBarAndSideTraceWaitForSignal)
{
    const auto& r = screen->readout;
    const float side = screen->plot.getHeight();
    const struct
    {
        const char* name;
        int page;
        juce::Rectangle<float> area;
        juce::Colour colour;
    } cases[] = {
        { "overview bar", cv::ui::Page::Overview, { r.getX(), r.getY() + 56.0f, r.getWidth() * 0.62f, 8.0f }, cv::ui::ink::good },
        { "side trace", cv::ui::Page::Stereo,
          { screen->plot.getX() + side + 25.0f, screen->plot.getY() + 1.0f,
            screen->plot.getRight() - (screen->plot.getX() + side + 26.0f), screen->plot.getHeight() - 2.0f },
          cv::ui::ink::side },
    };
    auto& shortTerm = processor->outLoudness.shortTerm;
    const float playing = shortTerm.load(), correlation = processor->correlation.load();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto pixels = [&](float outShortTerm) {
            shortTerm.store(outShortTerm);
            processor->correlation.store(1.0f); // as the processor keeps it for silence
            const auto area = c.area.toNearestInt();
            const auto image = paint(c.page, 0);
            int count = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    count += near(image.getPixelAt(x, y), c.colour) ? 1 : 0;
            return count;
        };
        EXPECT_EQ(pixels(-100.0f), 0);
        EXPECT_GT(pixels(-14.0f), 50);
    }
    shortTerm.store(playing);
    processor->correlation.store(correlation);
}

TEST_F(ScreenPages, EveryModulePageDrawsItsTitle)
{
    // The frame's title in the LCD colour at the top left of every module page.
    for (int page = 0; page <= 8; ++page)
    {
        const auto image = paint(page, 0);
        int lit = 0;
        for (int y = 6; y < 24; ++y)
            for (int x = 14; x < 120; ++x)
                lit += near(image.getPixelAt(x, y), cv::ui::ink::lcd, 40) ? 1 : 0;
        EXPECT_GT(lit, 10) << page;
    }
}

} // namespace
