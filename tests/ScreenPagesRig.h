#pragma once
// A processor with its real modules that has played a few seconds of music with every module
// switched on at settings that show on its page, and a screen fed the way the panel's 33 ms tick
// feeds it. Shared by the page tests and the page benchmarks.

#include "tests/MusicSignal.h"

#include "listen/Plan.h"
#include "listen/Profiles.h"
#include "plugin/PluginProcessor.h"
#include "ui/Screen.h"
#include "ui/Widgets.h"

#include <memory>
#include <utility>

namespace cv::test
{

// True when a pixel is within a few levels of a colour on every channel (antialiased edges aside).
inline bool near(juce::Colour pixel, juce::Colour colour, int tolerance = 12)
{
    return std::abs(pixel.getRed() - colour.getRed()) <= tolerance
           && std::abs(pixel.getGreen() - colour.getGreen()) <= tolerance
           && std::abs(pixel.getBlue() - colour.getBlue()) <= tolerance;
}

struct ScreenPagesRig
{
    static constexpr double kRate = 48000.0;
    static constexpr int kTickSamples = 1584; // 33 ms at 48 kHz

    juce::SharedResourcePointer<cv::ui::PanelLook> look;
    std::unique_ptr<CorvaneProcessor> processor = std::make_unique<CorvaneProcessor>();
    cv::ui::Screen screen { *processor };

    ScreenPagesRig()
    {
        processor->prepareToPlay(kRate, 512);
        screen.setSize(cv::ui::Screen::kWidth, cv::ui::Screen::kHeight);
        // The notes of a starting chain, so that every page's notes column has something to show.
        cv::SolveSettings settings;
        settings.mode = 1;
        screen.notes = cv::genericPlan(settings).notes;
        setVisibleSettings();
        play(6.0);
    }

    // Sets a host parameter to a value in its own units, as a host edit would.
    void set(const char* id, float value)
    {
        if (auto* p = processor->apvts.getParameter(id))
            p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    // Every module on, each at settings its page shows plainly.
    void setVisibleSettings()
    {
        static const std::pair<const char*, float> kSettings[] = {
            { "mode", 1.0f },
            { "eq_on", 1.0f }, { "eq_hp_on", 1.0f }, { "eq_ls_g", 2.0f }, { "eq_ls_f", 90.0f },
            { "eq_b1_g", -3.0f }, { "eq_b1_f", 300.0f }, { "eq_b1_q", 1.2f }, { "eq_b2_g", 6.0f },
            { "eq_b2_f", 1000.0f }, { "eq_b2_q", 1.0f }, { "eq_b3_g", 3.0f }, { "eq_b3_f", 5000.0f },
            { "eq_b3_ms", 2.0f }, { "eq_hs_g", 1.5f }, { "eq_hs_f", 10000.0f }, { "eq_lp_on", 1.0f },
            { "eq_lp_f", 19000.0f },
            { "de_on", 1.0f }, { "de_1_on", 1.0f }, { "de_1_f", 110.0f }, { "de_1_thr", -22.0f }, { "de_1_rng", -9.0f },
            { "de_2_on", 1.0f }, { "de_2_f", 2500.0f }, { "de_2_q", 2.0f }, { "de_2_thr", -34.0f },
            { "de_2_rng", -8.0f }, { "de_3_on", 1.0f }, { "de_3_type", 2.0f }, { "de_3_f", 7000.0f },
            { "de_3_ms", 2.0f }, { "de_3_thr", -42.0f }, { "de_3_rng", -6.0f },
            { "rs_on", 1.0f }, { "rs_depth", 8.0f },
            { "bc_on", 1.0f }, { "bc_thr", -18.0f }, { "bc_rat", 2.5f }, { "bc_relmode", 1.0f },
            { "mb_on", 1.0f }, { "mb_lo_thr", -24.0f }, { "mb_lo_rat", 3.0f }, { "mb_mi_thr", -28.0f },
            { "mb_mi_rat", 3.0f }, { "mb_hi_thr", -46.0f }, { "mb_hi_rat", 3.0f },
            { "tr_on", 1.0f }, { "tr_la", 70.0f }, { "tr_ls", -40.0f }, { "tr_ha", 60.0f }, { "tr_hs", -50.0f },
            { "sa_on", 1.0f }, { "sa_drive", 12.0f },
            { "st_on", 1.0f }, { "st_wm", 120.0f }, { "st_wh", 140.0f },
            { "cl_on", 1.0f }, { "cl_ceil", -4.0f }, { "cl_drive", 9.0f },
        };
        for (const auto& [id, value] : kSettings)
            set(id, value);
    }

    // Plays seconds of music through processBlock, running the panel's tick every 33 ms on the
    // stereo page, so the output spectrum, the side curve and the scope are all filled.
    void play(double seconds)
    {
        juce::AudioBuffer<float> buffer(2, kTickSamples / 3);
        juce::MidiBuffer midi;
        const int ticks = static_cast<int>(seconds * kRate / kTickSamples);
        for (int t = 0; t < ticks; ++t)
        {
            for (int b = 0; b < 3; ++b)
            {
                music.fill(buffer.getWritePointer(0), buffer.getWritePointer(1), buffer.getNumSamples());
                processor->processBlock(buffer, midi);
            }
            screen.page = cv::ui::Page::Stereo;
            screen.updateAnalysis();
        }
    }

    // The screen painted on a page with a selected band, at a scale; with refresh the screen first
    // takes the parameters and nodes as the panel's tick gives them.
    juce::Image paint(int page, int band, float scale = 2.0f, bool refresh = true)
    {
        screen.page = page;
        screen.band = band;
        if (refresh)
        {
            processor->readParams(screen.params);
            screen.collectNodes();
        }
        return screen.createComponentSnapshot(screen.getLocalBounds(), true, scale);
    }

    cv::test::Music music { kRate };
};

} // namespace cv::test
