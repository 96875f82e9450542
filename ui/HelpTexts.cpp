/*
 * Looks up the help window's text for a control's help key in a fixed table of key and text pairs.
 * helpFor first folds a per-band key into the band-free form its text is stored under, then scans
 * the table in order and returns the first row whose key matches, or an empty string. The table is
 * a constant array of string literals with static storage, so a lookup needs no setup and
 * allocates only the juce::String it returns. helpTextCount reports how many rows the table holds.
 */
#include "ui/HelpTexts.h"

#include <iterator>

namespace cv::ui
{
namespace
{
// One table row: a help key and the text shown for it. Both members point at string literals, so a
// row owns nothing and needs no cleanup.
struct HelpRow
{
    // Compared exactly and case-sensitively with the folded key. Keys for per-band controls are
    // stored here only in their band-free form, such as "de_thr", "mb_thr" or "eq_b_q", because
    // sharedKey folds every band's key into that form before the search.
    const char* key;
    // Plain sentences for the body of the help window; the title and the value shown beside the
    // text come from the caller, as Panel's showHelp calls do.
    const char* text;
};

// Rows are searched front to back and the first match wins, so if two rows shared a key only the
// earlier one could ever be returned. Row order is otherwise free. helpTextCount counts these
// rows, so adding or removing one changes its result with no other edit.
const HelpRow kHelp[] = {
    { "in",
      "Gain before the chain. Thresholds were set for the level LISTEN heard, so leave this alone after listening unless the mix level changes." },
    { "out",
      "Gain after the chain. LISTEN sets it so peaks land on the target: -6 dBTP for HAND-OFF, -3 dBTP for SELF-MASTER." },
    { "mode",
      "HAND-OFF leaves about 6 dB of headroom and never clips: what a mastering engineer wants. SELF-MASTER allows the clipper and aims for -3 dBTP before your own mastering chain." },
    { "intensity",
      "How far LISTEN moves things: GENTLE, NORMAL or STRONG. Changing it rebuilds the chain from the same listen." },
    { "genre",
      "The genre the chain is built for: its tonal target, low-end width, compression timing, saturation and clip amount. Changing it rebuilds the chain from the same listen." },
    { "style",
      "CLEAN is transparent, WARM adds tape and a softer top, PUNCHY uses slower attack, parallel glue and transformer drive, DEEP widens and softens the top." },
    { "target",
      "Compare the tonal balance with the genre's target, or with a reference track you taught it with LEARN REF." },
    { "listen",
      "Play the main groove and press LISTEN: it hears up to 20 s and builds the chain. With a chain already set it asks: fit it to what it hears, or build fresh." },
    { "snap",
      "Snapshots: click an empty key to store the chain, a stored one to recall it; right-click to clear. Each plays at the first one's loudness." },
    { "store",
      "Press STORE, then a snapshot key, to overwrite that snapshot with the current settings." },
    { "presets",
      "Recipes (what LISTEN aims at, stackable), the four snapshots and your own preset files, on the screen." },
    { "ref",
      "Play a reference track through the master (solo it) and press LEARN REF. Its tonal balance becomes the target." },
    { "compare",
      "Bypasses the whole chain matched in loudness, so you hear what it does and not just that it is louder. Never active in an export." },
    { "trim",
      "Sets OUTPUT so the loudest true peak since the last reset lands on the target. Shift-click resets the meters only." },
    { "overview",
      "The tonal balance, the meters and what LISTEN found." },
    { "mono",
      "Listen in mono. Monitoring only: never printed and never saved." },
    { "side",
      "Listen to the side signal only: what disappears in mono." },
    { "small",
      "A small-speaker check: mono, 170 Hz to 7 kHz with a mid bump, like a cube monitor." },
    { "loud",
      "Preview at club loudness (-9 LUFS short-term) through a safety limiter, to hear how the mix holds up when mastered. Monitoring only." },
    { "solo",
      "Hear one region of the output: SUB below 60 Hz, LOW 60-250 Hz, MID 250 Hz-2 kHz, HIGH 2-6 kHz, AIR above 6 kHz." },
    { "chainKey",
      "Switches this module on or off. Off modules still delay by their own latency, so the chain's timing never changes." },
    { "chainStrip",
      "Click to open the module on the screen and on the controls. Drag up or down to move it in the chain." },
    { "eq_hp_on",
      "The subsonic high-pass." },
    { "eq_hp_f",
      "High-pass frequency. Around 20-30 Hz clears energy you cannot hear that only costs headroom." },
    { "eq_hp_sl",
      "High-pass slope." },
    { "eq_lp_on",
      "The ultrasonic low-pass." },
    { "eq_lp_f",
      "Low-pass frequency. A gentle roll-off around 16-18 kHz is part of some warm styles." },
    { "eq_lp_sl",
      "Low-pass slope." },
    { "eq_ls_g",
      "Low shelf gain." },
    { "eq_ls_f",
      "Low shelf corner frequency." },
    { "eq_ls_q",
      "Shelf shape. Above 0.7 it overshoots slightly, like a passive EQ." },
    { "eq_ls_ms",
      "Which part of the stereo signal the band changes: both, the mid only, or the side only." },
    { "eq_b_g",
      "Bell gain. On a bus 1-3 dB is a big move." },
    { "eq_b_f",
      "Bell frequency." },
    { "eq_b_q",
      "Bell width. Lower is broader; broad moves sound more natural on a bus." },
    { "eq_b_ms",
      "Which part of the stereo signal the band changes." },
    { "eq_hs_g",
      "High shelf gain." },
    { "eq_hs_f",
      "High shelf corner frequency." },
    { "eq_hs_q",
      "Shelf shape." },
    { "eq_hs_ms",
      "Which part of the stereo signal the band changes." },
    { "de_on",
      "Switches this dynamic band on." },
    { "de_type",
      "Bell, or a gentle first-order shelf." },
    { "de_f",
      "Band frequency." },
    { "de_q",
      "Bell width." },
    { "de_thr",
      "The band acts only while its own level is above this." },
    { "de_rng",
      "The most it may change: negative cuts when loud, positive boosts when loud." },
    { "de_att",
      "How fast it reacts." },
    { "de_rel",
      "How fast it lets go." },
    { "de_ms",
      "Detect and act on both channels, the mid only or the side only." },
    { "rs_depth",
      "The most any resonance is pulled down." },
    { "rs_sharp",
      "Higher only touches very narrow peaks; lower also treats broader bumps." },
    { "rs_sel",
      "How far a peak must stand above its surroundings before it is touched." },
    { "rs_speed",
      "How fast it follows: fast for acid lines and hats, slow for pads." },
    { "rs_lo",
      "Lowest frequency it works on." },
    { "rs_hi",
      "Highest frequency it works on." },
    { "rs_ms",
      "Linked keeps the stereo image; Mid / Side treats them separately." },
    { "delta",
      "Plays only what RESONANCE removes, so you can check it is taking out ringing and not music. Never printed." },
    { "bc_thr",
      "Level where compression starts. LISTEN set it for the average reduction of the genre." },
    { "bc_rat",
      "2:1 glues, 4:1 punches." },
    { "bc_att",
      "10-30 ms lets the kick's transient through before the bus clamps." },
    { "bc_rel",
      "Release time when RELEASE MODE is Time." },
    { "bc_relmode",
      "Time, Auto (program dependent), or a note value at the song tempo so the bus breathes with the groove." },
    { "bc_knee",
      "How gently compression starts." },
    { "bc_sc",
      "High-passes what the compressor hears, so the kick and sub do not pump the whole mix." },
    { "bc_rng",
      "The most it may ever compress." },
    { "bc_mk",
      "Gain after compression." },
    { "bc_mix",
      "Below 100 % blends the uncompressed mix back in (parallel compression)." },
    { "mb_x1",
      "Crossover between the low and mid bands." },
    { "mb_x2",
      "Crossover between the mid and high bands." },
    { "mb_thr",
      "Band threshold." },
    { "mb_rat",
      "Band ratio. 1:1 leaves the band alone." },
    { "mb_att",
      "Band attack." },
    { "mb_rel",
      "Band release." },
    { "mb_g",
      "Band level after compression." },
    { "tr_x",
      "Split between the low (kick) and high (snare, hats) bands." },
    { "tr_la",
      "More or less attack in the low band: the kick's punch." },
    { "tr_ls",
      "More or less body after each low hit: tighter or fuller kicks." },
    { "tr_ha",
      "More or less snap on top." },
    { "tr_hs",
      "More or less tail and room on top." },
    { "sa_type",
      "Tape (soft, compresses highs), Tube (second harmonic, warm) or Transformer (firm lows, odd harmonics)." },
    { "sa_drive",
      "How hard the curve is driven. Level is matched, so louder never wins." },
    { "sa_tone",
      "Tilts what is driven harder: up saturates the top more, down the bottom." },
    { "sa_x",
      "Below this the signal stays clean, so the sub keeps its focus." },
    { "sa_mix",
      "Blend with the clean signal." },
    { "sa_trim",
      "Level after saturation." },
    { "st_mono",
      "Side signal removed below this: mono bass for clubs and vinyl." },
    { "st_x1",
      "Crossover between the low and mid width bands." },
    { "st_x2",
      "Crossover between the mid and high width bands." },
    { "st_wl",
      "Low band width." },
    { "st_wm",
      "Mid band width." },
    { "st_wh",
      "High band width. Widen highs, not lows, and watch the correlation." },
    { "st_bal",
      "Left-right balance." },
    { "cl_ceil",
      "Peaks above this are shaved off. SELF-MASTER only." },
    { "cl_soft",
      "Softer starts rounding the peak before the ceiling." },
    { "cl_drive",
      "Pushes the mix into the clipper." },
};

// The part of a key after its last underscore.
juce::String lastPart(const juce::String& key)
{
    // Takes everything after the final underscore, without the underscore itself: "de_2_thr" gives
    // "thr" and "mb_lo_g" gives "g". Using the last underscore drops a band tag in the middle of
    // the key, whatever that tag's length.
    return key.fromLastOccurrenceOf("_", false, false);
}

// Per-band keys share the text of their band-free form.
juce::String sharedKey(const juce::String& key)
{
    // Every dynamic-band key keeps only its prefix and its last part, so "de_3_att" reads as
    // "de_att". A key already in band-free form, such as "de_on" or "de_type", folds to itself.
    if (key.startsWith("de_"))
        return "de_" + lastPart(key);
    // Multiband keys fold only when they end in one of the five per-band suffixes, so "mb_lo_rat"
    // becomes "mb_rat". The crossover keys "mb_x1" and "mb_x2" end in none of them and keep their
    // own rows.
    if (key.startsWith("mb_"))
        for (const char* end : { "_thr", "_rat", "_att", "_rel", "_g" })
            if (key.endsWith(end))
                return "mb_" + lastPart(key);
    // Bell keys carry a band tag right after "eq_b", so "eq_b2_q", seven characters long, folds to
    // "eq_b_q". Shorter keys that start with "eq_b" pass through unchanged, and a band-free key
    // such as "eq_b_ms" folds to itself.
    if (key.startsWith("eq_b") && key.length() >= 7)
        return "eq_b_" + lastPart(key);
    // Every other key is its own help key, including the high-pass, low-pass and shelf keys and
    // every key outside the module pages.
    return key;
}
} // namespace

// Folds the key once, then compares it with each row's literal. An unknown key or an empty key
// matches no row and gets the empty result.
juce::String helpFor(const juce::String& key)
{
    const auto shared = sharedKey(key);
    // A linear scan costing one string comparison per row until the first match. Panel calls it on
    // each hover, so the cost is paid once per pointer move onto a control.
    for (const auto& row : kHelp)
        if (shared == row.key)
            return row.text;
    // An empty string means there is no text for the key. Panel's hoverHelp then tries again with
    // the parameter ID, and keyHelp shows the empty body as it is.
    return {};
}

// std::size gives the array's row count at compile time as a size_t, which is narrowed here to
// int.
int helpTextCount()
{
    return (int) std::size(kHelp);
}

} // namespace cv::ui
