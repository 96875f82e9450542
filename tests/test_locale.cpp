// Value texts and note numbers do not follow the C library's number locale:
// hosts and the framework switch it to the user's (a decimal comma in much of Europe).
#include "listen/Profiles.h"
#include "listen/Solver.h"
#include "params/Params.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace
{
// Switches LC_NUMERIC to a decimal-comma locale for its lifetime, building one
// with localedef in a temporary folder when none is installed.
class CommaLocale
{
public:
    CommaLocale()
    {
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE" })
            if (std::setlocale(LC_NUMERIC, name) != nullptr)
                return;
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("corvane-locale", "");
        folder.createDirectory();
        juce::ChildProcess localedef;
        if (localedef.start(juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8",
                                                folder.getChildFile("de_DE.UTF-8").getFullPathName() }))
            localedef.waitForProcessToFinish(60000);
        setenv("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, "C");
        if (folder != juce::File())
        {
            unsetenv("LOCPATH");
            folder.deleteRecursively();
        }
    }
    // The C library really prints a comma now.
    static bool active()
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 3.0);
        return juce::String(buf) == "3,0";
    }

private:
    juce::File folder;
};

// Values across a row's range: its ends, its default and points between.
std::vector<float> valuesOf(const cv::ParamSpec& row)
{
    std::vector<float> values { row.min, row.max, row.def };
    const auto range = cv::rangeFor(row);
    for (int k = 1; k < 40; ++k)
        values.push_back(range.convertFrom0to1((float) k / 40.0f));
    return values;
}

std::vector<juce::String> allTexts()
{
    std::vector<juce::String> texts;
    for (const auto& row : cv::kSpecs)
        for (float v : valuesOf(row))
            texts.push_back(cv::formatValue(row, v));
    for (double v : { -14.24, 3.0, 0.5, 1234.5678, -0.04, 2.5, 3.5, 1e-5, 123456789.0 })
        for (const auto& t : { cv::oneDecimal(v), cv::twoDecimals(v), cv::whole(v), cv::plain(v), cv::db1(v) })
            texts.push_back(t);
    for (float hz : { 20.0f, 29.95f, 999.4f, 999.5f, 3500.0f, 9995.0f, 18000.0f })
        texts.push_back(cv::formatHz(hz));
    cv::SolveSettings settings;
    for (int genre = 0; genre < 9; ++genre)
    {
        settings.genre = genre;
        settings.levelNow = -14.24f;
        const auto plan = cv::genericPlan(settings);
        texts.push_back(plan.headline);
        for (const auto& note : plan.notes)
            texts.push_back(note.text);
    }
    return texts;
}
} // namespace

TEST(Locale, TextsAreTheSameUnderADecimalComma)
{
    const auto plainTexts = allTexts();
    CommaLocale comma;
    if (! CommaLocale::active())
        GTEST_SKIP() << "no decimal-comma locale could be made here";
    const auto commaTexts = allTexts();
    ASSERT_EQ(plainTexts.size(), commaTexts.size());
    for (size_t i = 0; i < plainTexts.size(); ++i)
        EXPECT_EQ(commaTexts[i], plainTexts[i]);
    EXPECT_EQ(cv::formatValue(*cv::findSpec("in"), 3.0f), "+3.0 dB");
    EXPECT_EQ(cv::formatHz(3500.0f), "3.50 kHz");
    EXPECT_EQ(cv::oneDecimal(-14.24), "-14.2");
}

// Every printed value of every float row reads back to a value that prints the same.
TEST(Locale, EveryValueTextRoundTripsUnderADecimalComma)
{
    CommaLocale comma;
    if (! CommaLocale::active())
        GTEST_SKIP() << "no decimal-comma locale could be made here";
    for (const auto& row : cv::kSpecs)
    {
        if (row.unit == cv::Choice || row.unit == cv::Toggle)
            continue;
        for (float v : valuesOf(row))
        {
            const auto text = cv::formatValue(row, v);
            EXPECT_EQ(cv::formatValue(row, cv::parseValue(row, text)), text) << row.id << " " << v;
        }
    }
    EXPECT_FLOAT_EQ(cv::parseValue(*cv::findSpec("eq_b1_f"), cv::formatHz(2500.0f)), 2500.0f);
}
