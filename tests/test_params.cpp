/*
 * Checks the parameter catalogue kSpecs and the code built on it: row counts, unit tallies and
 * spot values, the text printed and parsed for values, the normalised ranges, and the plain
 * parameter set AllP as walked by visitParams. Rows are looked up by id through the spec helper,
 * and a row's unit decides how formatValue prints a value and how parseValue reads it back. The
 * read-back test ties the two together: each printed text of a sampled value must parse to within
 * half of its last printed digit.
 */
#include "params/AllP.h"
#include "params/Params.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using cv::kSpecs;

namespace
{
// Finds a catalogue row by id with findSpec and reports an id that has no row as a failure naming
// that id.
const cv::ParamSpec& spec(const char* id)
{
    const auto* s = cv::findSpec(id);
    EXPECT_NE(s, nullptr) << id;
    return *s;
}
} // namespace

TEST(Catalogue, RowCountsUnitsAndFlags)
{
    // ASSERT rather than EXPECT, since the tallies below are only meaningful for exactly 129 rows.
    ASSERT_EQ(kSpecs.size(), 129u);
    std::map<int, int> perUnit;
    int logRows = 0;
    std::set<std::string> ids;
    for (const auto& row : kSpecs)
    {
        ++perUnit[row.unit];
        // log is summed as an integer flag, so this counts the rows that have it set.
        logRows += row.log;
        ids.insert(row.id);
        EXPECT_LE(row.min, row.def) << row.id;
        EXPECT_LE(row.def, row.max) << row.id;
        // Only the row with id "mode" may be non-automatable; every other row must be automatable.
        EXPECT_EQ(row.automatable, std::string(row.id) != "mode") << row.id;
        // A row has a non-empty choices string exactly when its unit is Choice, so rs_ms (unit 8,
        // with choices) shows that Choice is unit 8.
        EXPECT_EQ(row.unit == cv::Choice, std::string(row.choices).size() > 0) << row.id;
    }
    // The set is as large as the table only if no id appears twice.
    EXPECT_EQ(ids.size(), 129u);
    // The counts add up to 129 (29 + 18 + 3 + 16 + 9 + 6 + 4 + 9 + 20 + 15), so every row's unit
    // lies between 0 and 9.
    const std::map<int, int> expected { { 0, 29 }, { 1, 18 }, { 2, 3 }, { 3, 16 }, { 4, 9 },
                                        { 5, 6 },  { 6, 4 },  { 7, 9 }, { 8, 20 }, { 9, 15 } };
    EXPECT_EQ(perUnit, expected);
    EXPECT_EQ(logRows, 50);
}

TEST(Catalogue, SpotRows)
{
    struct Row { int index; const char* id; const char* name; const char* label; float min, max, def; int unit, log; };
    // index is the row's position in kSpecs, so these rows also fix the table order.
    const Row rows[] = {
        { 0, "in", "Input", "INPUT", -24, 24, 0, 0, 0 },
        { 2, "mode", "Mode", "MODE", 0, 1, 0, 8, 0 },
        { 11, "cl_on", "Clipper On", "CLIPPER", 0, 1, 0, 9, 0 },
        { 13, "eq_hp_f", "EQ HP Freq", "FREQ", 10, 400, 22, 1, 1 },
        { 33, "eq_hs_q", "EQ High Q", "SHAPE", 0.3f, 1.5f, 0.6f, 7, 1 },
        { 67, "de_4_f", "DynEQ 4 Freq", "FREQ", 20, 20000, 9000, 1, 1 },
        { 80, "rs_ms", "Resonance Channel", "CHANNEL", 0, 1, 0, 8, 0 },
        { 87, "bc_sc", "Comp SC HP", "SC HP", 20, 400, 90, 2, 1 },
        { 105, "mb_hi_att", "MB High Attack", "ATTACK", 0.5f, 100, 2, 3, 1 },
        { 116, "sa_x", "Saturation Clean Below", "CLEAN BELOW", 20, 400, 20, 2, 1 },
        { 125, "st_bal", "Stereo Balance", "BALANCE", -100, 100, 0, 5, 0 },
        { 128, "cl_drive", "Clipper Drive", "DRIVE", 0, 12, 0, 0, 0 },
    };
    for (const auto& r : rows)
    {
        const auto& s = kSpecs[(size_t) r.index];
        EXPECT_STREQ(s.id, r.id);
        EXPECT_STREQ(s.name, r.name);
        EXPECT_STREQ(s.label, r.label);
        EXPECT_FLOAT_EQ(s.min, r.min) << r.id;
        EXPECT_FLOAT_EQ(s.max, r.max) << r.id;
        EXPECT_FLOAT_EQ(s.def, r.def) << r.id;
        EXPECT_EQ(s.unit, r.unit) << r.id;
        EXPECT_EQ(s.log, r.log) << r.id;
    }
    // Choices are a '|'-separated list: bc_relmode has seven entries, indexed from 0 = "Time" to 6
    // = "1/2".
    EXPECT_STREQ(spec("bc_relmode").choices, "Time|Auto|1/32|1/16|1/8|1/4|1/2");
    EXPECT_STREQ(spec("rs_ms").choices, "Linked|Mid / Side");
}

TEST(FormatValue, TextsOfEveryUnit)
{
    struct Case { const char* id; float v; const char* text; };
    // Examples: "in" drops the sign for values that round to zero (±0.04 gives "0.0 dB") and shows
    // '+' on positives; HzOff rows print their off text at 20 and 20.5 but Hz at 21; ratios and ms
    // show one decimal below 10 and none from 10; bc_relmode 3 is "1/16", and 9 and -2 are clamped
    // to the last and first entries; a toggle at 0.5 still reads "Off".
    const Case cases[] = {
        { "in", 0.0f, "0.0 dB" },     { "in", 0.04f, "0.0 dB" },     { "in", 6.0f, "+6.0 dB" },
        { "in", 3.0f, "+3.0 dB" },    { "in", -12.0f, "-12.0 dB" },  { "in", 0.02f, "0.0 dB" },
        { "in", -0.04f, "0.0 dB" },   { "in", 0.05f, "+0.1 dB" },
        { "bc_sc", 20.0f, "Off" },    { "sa_x", 20.0f, "Full band" }, { "st_mono", 20.0f, "Off" },
        { "bc_sc", 21.0f, "21.0 Hz" }, { "sa_x", 21.0f, "21.0 Hz" },  { "st_mono", 21.0f, "21.0 Hz" },
        { "st_mono", 20.5f, "Off" },
        { "eq_b2_f", 1000.0f, "1.00 kHz" }, { "eq_b3_f", 20000.0f, "20.0 kHz" },
        { "eq_hp_f", 22.0f, "22.0 Hz" },    { "eq_hp_f", 99.5f, "100 Hz" },
        { "bc_rat", 2.0f, "2.0 : 1" },  { "bc_rat", 10.0f, "10 : 1" },
        { "bc_att", 0.1f, "0.1 ms" },   { "bc_att", 10.0f, "10 ms" },  { "bc_rel", 300.0f, "300 ms" },
        { "tr_la", 0.4f, "0 %" },       { "tr_la", 0.6f, "+1 %" },     { "tr_la", -30.0f, "-30 %" },
        { "tr_la", 0.5f, "0 %" },       { "tr_la", 2.5f, "+2 %" },
        { "bc_mix", 100.0f, "100 %" },  { "bc_mix", 0.5f, "0 %" },     { "bc_mix", 1.5f, "2 %" },
        { "eq_ls_q", 0.6f, "0.60" },    { "eq_b1_q", 8.0f, "8.00" },
        { "bc_relmode", 3.0f, "1/16" }, { "bc_relmode", 9.0f, "1/2" }, { "bc_relmode", -2.0f, "Time" },
        { "mode", 1.0f, "Self-master" },
        { "eq_on", 1.0f, "On" },        { "eq_on", 0.5f, "Off" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cv::formatValue(spec(c.id), c.v), juce::String(c.text)) << c.id << " " << c.v;
}

TEST(FormatHz, Boundaries)
{
    struct Case { float hz; const char* text; };
    // Above 1 kHz three significant digits: 9995 rounds up to "10.0 kHz" while 9994 stays "9.99
    // kHz", and 999.5 already becomes "1.00 kHz". Below 30 Hz one decimal is shown, and from 30 Hz
    // whole Hz.
    const Case cases[] = {
        { 12000.0f, "12.0 kHz" }, { 9995.0f, "10.0 kHz" }, { 9994.0f, "9.99 kHz" }, { 3500.0f, "3.50 kHz" },
        { 999.5f, "1.00 kHz" },   { 999.0f, "999 Hz" },    { 22.0f, "22.0 Hz" },    { 29.9f, "29.9 Hz" },
        { 30.0f, "30 Hz" },       { 45.3f, "45 Hz" },      { 250.0f, "250 Hz" },    { 62.5f, "62 Hz" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cv::formatHz(c.hz), juce::String(c.text)) << c.hz;
}

TEST(ParseValue, TypedTexts)
{
    struct Case { const char* id; const char* text; float v; };
    // Examples: "k" and "KHZ" scale by 1000 whatever their case; "off" or "Full band" on HzOff
    // rows read as the minimum of 20; out-of-range numbers are clamped (500 to 400 on eq_hp_f,
    // -100 to -24 on in); "loud" on out gives 0; a leading-dot ".5" is accepted.
    const Case cases[] = {
        { "eq_b2_f", "2.5k", 2500.0f },   { "eq_b2_f", "2.5 KHZ", 2500.0f }, { "st_mono", "off", 20.0f },
        { "sa_x", "Full band", 20.0f },   { "st_mono", "OFF", 20.0f },      { "eq_hp_f", "500", 400.0f },
        { "out", "loud", 0.0f },          { "out", "-3.5 dB", -3.5f },       { "out", "+4", 4.0f },
        { "bc_rat", "2.0 : 1", 2.0f },    { "bc_rat", "10 : 1", 10.0f },     { "bc_att", ".5 ms", 0.5f },
        { "eq_b3_f", "20.0 kHz", 20000.0f }, { "in", "-100", -24.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(cv::parseValue(spec(c.id), c.text), c.v, 1e-4f) << c.id << " '" << c.text << "'";
}

// Every text the catalogue prints reads back to the value it was printed from,
// within the printed precision.
TEST(ParseValue, PrintedTextsReadBack)
{
    for (const auto& row : kSpecs)
    {
        // Choice and toggle texts are names, not numbers, so the decimal tolerance below has
        // nothing to measure.
        if (row.unit == cv::Choice || row.unit == cv::Toggle)
            continue;
        const auto range = cv::rangeFor(row);
        for (int k = 0; k <= 20; ++k)
        {
            // Twenty-one points evenly spaced in 0..1, so on log rows they are spread
            // geometrically across the range.
            const float v = range.convertFrom0to1((float) k / 20.0f);
            const auto text = cv::formatValue(row, v);
            const float back = cv::parseValue(row, text);
            // Values up to 20.5 on HzOff rows print the off text, which can only read back as the
            // minimum.
            if (row.unit == cv::HzOff && v <= 20.5f)
            {
                EXPECT_FLOAT_EQ(back, row.min) << row.id << " " << text;
                continue;
            }
            // Half a unit of the last printed digit (in Hz for kHz texts).
            const auto number = text.upToFirstOccurrenceOf(" ", false, false);
            // Digits after the dot in the number part, e.g. "1.00 kHz" gives 2.
            const int decimals = number.containsChar('.') ? number.length() - number.indexOfChar('.') - 1 : 0;
            const double unitScale = text.contains("kHz") ? 1000.0 : 1.0;
            // For "1.00 kHz": 0.5 × 0.01 × 1000 = 5 Hz, plus 0.1 % slack and 1e-4 for float error.
            const float tolerance = (float) (0.5 * std::pow(10.0, -decimals) * unitScale * 1.001 + 1e-4);
            EXPECT_NEAR(back, v, tolerance) << row.id << " '" << text << "'";
        }
    }
}

TEST(Range, LogarithmicAndLinear)
{
    const auto logRange = cv::rangeFor(spec("eq_b1_f"));
    // Halfway on a log 20..20000 range is the geometric mean, √(20 × 20000) ≈ 632.5 Hz.
    EXPECT_NEAR(logRange.convertFrom0to1(0.5f), std::sqrt(20.0f * 20000.0f), 0.1f);
    // Inputs outside 0..1 are clamped, so 1.7 gives the maximum and 5 Hz maps to 0.
    EXPECT_NEAR(logRange.convertFrom0to1(1.7f), 20000.0f, 0.01f);
    EXPECT_NEAR(logRange.convertTo0to1(5.0f), 0.0f, 1e-6f);
    // Neither range has a step, so snapping leaves any in-range value unchanged.
    EXPECT_FLOAT_EQ(logRange.snapToLegalValue(123.4f), 123.4f);
    const auto linear = cv::rangeFor(spec("in"));
    // in is linear over -24..24, so a quarter of the way is -12.
    EXPECT_FLOAT_EQ(linear.convertFrom0to1(0.25f), -12.0f);
    EXPECT_FLOAT_EQ(linear.snapToLegalValue(1.234f), 1.234f);
}

TEST(PlainSet, VisitOrderIsRowOrder)
{
    cv::AllP p;
    std::vector<std::string> visited;
    // visitParams calls the lambda once for each member, with the id and a reference to the
    // member.
    cv::visitParams(p, [&](const char* id, auto&) { visited.push_back(id); });
    ASSERT_EQ(visited.size(), 129u);
    for (size_t i = 0; i < visited.size(); ++i)
        EXPECT_EQ(visited[i], kSpecs[i].id) << i;
}

TEST(PlainSet, FreshSetHoldsDefaultsButDynEqAt1k)
{
    cv::AllP p;
    cv::visitParams(p, [&](const char* id, auto& m) {
        const auto& row = spec(id);
        const std::string name = id;
        // Matches ids of the form "de_N_f": these start at 1000 Hz in a fresh set, whatever their
        // catalogue default (de_4_f's default is 9000), and toggles start at 0.
        const bool dynEqFreq = name.rfind("de_", 0) == 0 && name.size() == 6 && name.back() == 'f';
        const float expected = dynEqFreq ? 1000.0f : (row.unit == cv::Toggle ? 0.0f : row.def);
        EXPECT_FLOAT_EQ((float) m, expected) << id;
    });
}

TEST(PlainSet, MemberTypesFollowUnits)
{
    cv::AllP p;
    cv::visitParams(p, [&](const char* id, auto& m) {
        using T = std::decay_t<decltype(m)>;
        const int unit = spec(id).unit;
        if (unit == cv::Choice)
            EXPECT_TRUE((std::is_same_v<T, int>)) << id;
        else if (unit == cv::Toggle)
            EXPECT_TRUE((std::is_same_v<T, bool>)) << id;
        else
            EXPECT_TRUE((std::is_same_v<T, float>)) << id;
    });
}
