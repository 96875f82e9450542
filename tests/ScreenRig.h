#pragma once
// A processor that has played music-like test audio with every module on at settings that
// show on its screen page, and the panel's refresh tick for a screen. Shared by the screen
// picture tests and the screen benchmarks.

#include "plugin/PluginProcessor.h"
#include "tests/ProcessorRig.h"
#include "ui/HandEdits.h"
#include "ui/Screen.h"
#include "ui/Widgets.h"

#include <cmath>

namespace cv::testing
{

// Music-like stereo audio at a rate: a kick every 500 ms, a bass line, a chord with a
// little stereo spread, off-beat hats and noise; about -12 LUFS.
struct MusicSource
{
    double rate = 48000.0;
    long position = 0;
    juce::Random random { 5 };

    void fill(juce::AudioBuffer<float>& b)
    {
        const double pi = juce::MathConstants<double>::pi;
        for (int i = 0; i < b.getNumSamples(); ++i, ++position)
        {
            const double t = (double) position / rate;
            const double beat = std::fmod(t, 0.5);
            const double offBeat = std::fmod(t + 0.25, 0.5);
            const double kick = std::exp(-beat * 18.0) * std::sin(2.0 * pi * (50.0 + 60.0 * std::exp(-beat * 30.0)) * beat);
            const int note = (int) std::fmod(t / 2.0, 4.0);
            const double bassHz = note == 0 ? 55.0 : note == 1 ? 65.4 : note == 2 ? 49.0 : 58.3;
            const double bass = 0.22 * std::sin(2.0 * pi * bassHz * t);
            const double chordL = 0.07 * (std::sin(2.0 * pi * 440.0 * t) + std::sin(2.0 * pi * 554.4 * t));
            const double chordR = 0.07 * (std::sin(2.0 * pi * 659.3 * t) + std::sin(2.0 * pi * 880.0 * t * 1.001));
            const double hat = std::exp(-offBeat * 60.0) * 0.12 * (random.nextDouble() * 2.0 - 1.0);
            const double noise = 0.02 * (random.nextDouble() * 2.0 - 1.0);
            const double side = 0.03 * (random.nextDouble() * 2.0 - 1.0);
            const double common = 0.5 * kick + bass + noise;
            b.setSample(0, i, (float) (common + chordL + 0.6 * chordR + hat + side));
            b.setSample(1, i, (float) (common + chordR + 0.6 * chordL + 0.8 * hat - side));
        }
    }
};

inline void setParam(CorvaneProcessor& p, const char* id, float value)
{
    if (auto* param = p.apvts.getParameter(id))
        param->setValueNotifyingHost(param->convertTo0to1(value));
}

// Settings that are easy to see on each module's page: +6 dB on bell 2 at 1 kHz, a side high
// shelf, dynamic bands working short of their range, a few dB of bus compression, clearly
// shaped transients, and clipping (in Self-master).
inline constexpr std::pair<const char*, float> kVisibleSettings[] = {
    { "eq_hp_on", 1.0f }, { "eq_hp_f", 30.0f }, { "eq_hp_sl", 2.0f },
    { "eq_ls_g", -2.0f }, { "eq_ls_f", 90.0f },
    { "eq_b1_g", -3.0f }, { "eq_b1_f", 300.0f }, { "eq_b1_q", 1.2f },
    { "eq_b2_g", 6.0f }, { "eq_b2_f", 1000.0f }, { "eq_b2_q", 1.0f },
    { "eq_b3_g", 2.0f }, { "eq_b3_f", 4000.0f },
    { "eq_hs_g", 3.0f }, { "eq_hs_f", 9000.0f }, { "eq_hs_ms", 2.0f },
    { "de_1_on", 1.0f }, { "de_1_f", 80.0f }, { "de_1_thr", -28.0f }, { "de_1_rng", -9.0f },
    { "de_2_on", 1.0f }, { "de_2_f", 3000.0f }, { "de_2_thr", -44.0f }, { "de_2_rng", -8.0f }, { "de_2_ms", 2.0f },
    { "de_3_on", 1.0f }, { "de_3_type", 2.0f }, { "de_3_f", 8000.0f }, { "de_3_thr", -60.0f }, { "de_3_rng", 3.0f },
    { "rs_depth", 8.0f }, { "rs_lo", 150.0f }, { "rs_hi", 10000.0f },
    { "bc_thr", -18.0f }, { "bc_rat", 2.5f },
    { "mb_lo_thr", -28.0f }, { "mb_lo_rat", 3.0f }, { "mb_mi_thr", -36.0f }, { "mb_hi_thr", -46.0f }, { "mb_hi_rat", 4.0f },
    { "tr_la", 70.0f }, { "tr_ls", -40.0f }, { "tr_ha", 60.0f }, { "tr_hs", -50.0f },
    { "sa_drive", 9.0f }, { "sa_type", 1.0f },
    { "st_mono", 120.0f }, { "st_wh", 130.0f },
    { "cl_ceil", -6.0f }, { "cl_drive", 12.0f },
};

// Switches module m on at its visible settings, as a user would by hand.
inline void setVisibleByHand(CorvaneProcessor& p, int m)
{
    const juce::String on = juce::String(cv::kModCode[m]) + "_on";
    const juce::String prefix = juce::String(cv::kModCode[m]) + "_";
    setParam(p, on.toRawUTF8(), 1.0f);
    for (const auto& [id, value] : kVisibleSettings)
        if (juce::String(id).startsWith(prefix))
            setParam(p, id, value);
}

// Every module on at its visible settings, in Self-master.
inline void visibleSettings(CorvaneProcessor& p)
{
    setParam(p, "mode", 1.0f);
    for (int m = 0; m < cv::kNumModules; ++m)
        setVisibleByHand(p, m);
}

// After a LISTEN: the modules its plan left off switched on by hand at their visible
// settings, so each page shows something while the plan's own modules keep what its notes
// describe. The panel's ticks before and after mark the notes of the modules changed.
inline void setByHandWhatListenLeftOff(CorvaneProcessor& p)
{
    cv::ui::HandEdits edits;
    cv::AllP params;
    p.readParams(params);
    edits.follow(p, params);
    for (int m = 0; m < cv::kNumModules; ++m)
        if (p.onRaw[m] != nullptr && p.onRaw[m]->load() < 0.5f)
            setVisibleByHand(p, m);
    p.readParams(params);
    edits.follow(p, params);
}

// The panel's tick as far as the screen goes: parameters, notes (when their version moved),
// spectra for the page, nodes.
inline void refreshScreen(cv::ui::Screen& s, CorvaneProcessor& p)
{
    p.readParams(s.params);
    if (p.notesVersion.load() != s.notesVersion)
    {
        s.notesVersion = p.notesVersion.load();
        const std::lock_guard<std::recursive_mutex> lock(p.listenLock);
        s.headline = p.headline;
        s.notes = p.notes;
    }
    s.updateAnalysis();
    s.collectNodes();
}

// Plays seconds of the music through processBlock; with a screen, refreshes it every
// 33 ms of audio as the panel's timer would.
inline void play(CorvaneProcessor& p, MusicSource& music, double seconds, cv::ui::Screen* screen = nullptr)
{
    juce::AudioBuffer<float> b(2, 512);
    juce::MidiBuffer midi;
    const long total = (long) (seconds * music.rate);
    long sinceTick = 0;
    const long tick = (long) (0.033 * music.rate);
    for (long done = 0; done < total; done += 512)
    {
        music.fill(b);
        p.processBlock(b, midi);
        sinceTick += 512;
        if (screen != nullptr && sinceTick >= tick)
        {
            sinceTick -= tick;
            refreshScreen(*screen, p);
        }
    }
}

// A LISTEN of seconds of the music (at least 6, the key pressed again at the end), played
// on an audio thread while this thread runs the processor's timer until the plan is in.
inline bool listen(CorvaneProcessor& p, MusicSource& music, double seconds, double timeoutSeconds = 60.0)
{
    p.captureIsReference.store(false);
    p.captured.store(0);
    p.captureFull.store(false);
    p.listenState.store(CorvaneProcessor::Capturing);

    return runListen(p, [&] { play(p, music, seconds); }, true, timeoutSeconds);
}

// A screen showing a page of a processor with every module at its visible settings, for the screen
// benchmarks; play() runs the music through it as the panel's timer would.
struct PlayedScreen
{
    juce::SharedResourcePointer<cv::ui::PanelLook> look;
    CorvaneProcessor processor;
    MusicSource music;
    cv::ui::Screen screen { prepared(processor) };
    juce::Image image { juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true };

    explicit PlayedScreen(int page) { screen.page = page; }

    void play(double seconds) { cv::testing::play(processor, music, seconds, &screen); }

private:
    static CorvaneProcessor& prepared(CorvaneProcessor& p)
    {
        p.prepareToPlay(48000.0, 512);
        visibleSettings(p);
        return p;
    }
};

} // namespace cv::testing
