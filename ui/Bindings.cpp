/*
 * Maps a screen page and its selected band to the parameter IDs of the eight slot knobs, the two
 * page windows and the band key captions. Pages with bands derive IDs from the clamped band, by
 * table lookup for the EQ or by joining a prefix, band and suffix; the other pages return one
 * fixed list.
 */
#include "ui/Bindings.h"

#include "params/Params.h"

namespace cv::ui
{
namespace
{
// The EQ page's band-dependent controls for its nodes HP, low shelf, bells 1 to 3, high
// shelf and LP: frequency, shape and the switch or channel.
constexpr const char* kEqFreq[7] = { "eq_hp_f", "eq_ls_f", "eq_b1_f", "eq_b2_f", "eq_b3_f", "eq_hs_f", "eq_lp_f" };
constexpr const char* kEqShape[7] = { "eq_hp_sl", "eq_ls_q", "eq_b1_q", "eq_b2_q", "eq_b3_q", "eq_hs_q", "eq_lp_sl" };
constexpr const char* kEqSwitch[7] = { "eq_hp_on", "eq_ls_ms", "eq_b1_ms", "eq_b2_ms", "eq_b3_ms", "eq_hs_ms", "eq_lp_on" };

constexpr const char* kMbBand[3] = { "lo", "mi", "hi" };

// Knob IDs fill slots from a0 upwards in list order; slots past the list stay empty, as do windows
// and bands not given.
Binding fixed(std::initializer_list<const char*> knobs, const char* winA = "", const char* winB = "",
              juce::StringArray bands = {})
{
    Binding b;
    size_t i = 0;
    for (const char* id : knobs)
        b.knobs[i++] = id;
    b.winA = winA;
    b.winB = winB;
    b.bands = std::move(bands);
    return b;
}
} // namespace

Binding bindingFor(int page, int band)
{
    // A negative band counts as band 0; each page then clamps the top end itself.
    const int n = juce::jmax(band, 0);
    switch (page)
    {
        case kEq:
        {
            // Slots 0 to 4 always hold the five gains, while slots 5 and 6 and window A follow the
            // node: band 0 gives eq_hp_f, eq_hp_sl and eq_hp_on, and any band above 6 is treated
            // as the LP.
            const int e = juce::jmin(n, 6);
            return fixed({ "eq_ls_g", "eq_b1_g", "eq_b2_g", "eq_b3_g", "eq_hs_g", kEqFreq[e], kEqShape[e] }, kEqSwitch[e],
                         "", { "HP", "LOW", "1", "2", "3", "HIGH", "LP" });
        }
        case kDynEq:
        {
            // Bands 0 to 3 become prefixes de_1_ to de_4_, so band 2 fills slots 0 to 6 with
            // de_3_f through de_3_ms and leaves slot 7 empty.
            const juce::String d = "de_" + juce::String(juce::jmin(n, 3) + 1) + "_";
            Binding b;
            const char* names[] = { "f", "q", "thr", "rng", "att", "rel", "ms" };
            for (size_t i = 0; i < 7; ++i)
                b.knobs[i] = d + names[i];
            b.winA = d + "on";
            b.winB = d + "type";
            b.bands = { "1", "2", "3", "4" };
            return b;
        }
        case kResonance:
            return fixed({ "rs_depth", "rs_sharp", "rs_sel", "rs_speed", "rs_lo", "rs_hi" }, "rs_ms", "", { "DELTA" });
        case kBusComp:
            return fixed({ "bc_thr", "bc_rat", "bc_att", "bc_rel", "bc_sc", "bc_rng", "bc_mk", "bc_mix" }, "bc_relmode",
                         "bc_knee");
        case kMultiband:
        {
            const juce::String m = juce::String("mb_") + kMbBand[juce::jmin(n, 2)] + "_";
            Binding b;
            const char* names[] = { "thr", "rat", "att", "rel", "g" };
            for (size_t i = 0; i < 5; ++i)
                b.knobs[i] = m + names[i];
            // The two crossovers stay in slots 5 and 6 whichever band is selected.
            b.knobs[5] = "mb_x1";
            b.knobs[6] = "mb_x2";
            b.bands = { "LOW", "MID", "HIGH" };
            return b;
        }
        case kTransient:
            return fixed({ "tr_la", "tr_ls", "tr_ha", "tr_hs", "tr_x" });
        case kSaturation:
            return fixed({ "sa_drive", "sa_tone", "sa_x", "sa_mix", "sa_trim" }, "sa_type");
        case kStereo:
            return fixed({ "st_mono", "st_wl", "st_wm", "st_wh", "st_x1", "st_x2", "st_bal" });
        case kClipper:
            return fixed({ "cl_ceil", "cl_soft", "cl_drive" });
        // Any other page, the overview and presets included, gets no knobs, windows or band keys.
        default:
            return {};
    }
}

} // namespace cv::ui
