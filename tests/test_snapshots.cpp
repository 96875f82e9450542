/*
 * Tests snapshot handling in CorvaneProcessor: building a SNAP tree, applying one while limiting
 * what it reads, storing, recalling and clearing slots with their labels, and matching loudness
 * between slots from timerCallback. Each test starts from a fresh processor. Parameters are set as
 * a host would set them, and results are read back through readParams or the processor's public
 * fields.
 */
#include "tests/ProcessorRig.h"

#include <gtest/gtest.h>

using namespace cv::testing;

namespace
{
// Converts the real value to the parameter's 0..1 range before setting it, so the stored value
// passes through the parameter's own range mapping.
void setParam(CorvaneProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}
} // namespace

TEST(Snapshots, TreeOfTheDefaultChain)
{
    CorvaneProcessor p;
    const auto tree = p.makeSnapTree();
    EXPECT_TRUE(tree.hasType("SNAP"));
    // The default chain keeps its identity order, and the P child lists all 129 parameters in
    // kSpecs order.
    EXPECT_EQ(tree.getProperty("order").toString(), "0,1,2,3,4,5,6,7,8");
    EXPECT_EQ((int) tree.getProperty("genre"), 0);
    EXPECT_EQ((int) tree.getProperty("style"), 1);
    EXPECT_EQ((int) tree.getProperty("intensity"), 1);
    EXPECT_EQ((int) tree.getProperty("recipes"), 0);
    EXPECT_EQ(tree.getProperty("headline").toString(), "Corvane");
    ASSERT_EQ(tree.getNumChildren(), 2);
    const auto params = tree.getChild(0);
    EXPECT_TRUE(params.hasType("P"));
    ASSERT_EQ(params.getNumProperties(), 129);
    for (int i = 0; i < 129; ++i)
        EXPECT_EQ(params.getPropertyName(i).toString(), juce::String(cv::kSpecs[(size_t) i].id));
    EXPECT_TRUE(tree.getChild(1).hasType("NOTE"));
    EXPECT_EQ((int) tree.getChild(1).getProperty("mod"), -1);
}

TEST(Snapshots, ApplyingSanitisesWhatItReads)
{
    // Each case gives the raw order string and numbers, then the values expected after limiting.
    // For example, genre 12 becomes 8, style -1 becomes 0, recipes 511 becomes 255 and -5 becomes
    // 0. defaultOrder says whether the order string should be rejected: too few entries, a
    // duplicate 1 or an entry of 9. A leading space is accepted.
    struct Case { const char* order; int genre, style, recipes; int expectGenre, expectStyle, expectRecipes; bool defaultOrder; };
    const Case cases[] = {
        { "0,1,2", 12, -1, 511, 8, 0, 255, true },
        { "1,1,2,3,4,5,6,7,8", 3, 2, 3, 3, 2, 3, true },
        { " 8,7,6,5,4,3,2,1,0", 0, 3, 1 << 6, 0, 3, 1 << 6, false },
        { "8,7,6,5,4,3,2,1,9", 0, 0, -5, 0, 0, 0, true },
        { "8,7,6,5,4,3,2,1,x", 0, 0, 0, 0, 0, 0, false }, // no digits read as 0
    };
    for (const auto& c : cases)
    {
        CorvaneProcessor p;
        juce::ValueTree tree("SNAP");
        tree.setProperty("order", c.order, nullptr);
        tree.setProperty("genre", c.genre, nullptr);
        tree.setProperty("style", c.style, nullptr);
        tree.setProperty("recipes", c.recipes, nullptr);
        // useRef is requested but must stay false, because the processor has learned no reference.
        tree.setProperty("useRef", true, nullptr);
        p.applySnapTree(tree, "preset 'x'");
        EXPECT_EQ(p.settings.genre, c.expectGenre) << c.order;
        EXPECT_EQ(p.settings.style, c.expectStyle) << c.order;
        EXPECT_EQ(p.settings.recipes, c.expectRecipes) << c.order;
        EXPECT_FALSE(p.settings.useRef); // no reference was learned
        // The expected words hold order entry i in bits 4i..4i+3 with the top bit set. The
        // identity order gives ...876543210, and the reversed order gives ...012345678.
        if (c.defaultOrder)
            EXPECT_EQ(p.requestedOrder.load(), 0x8000000876543210ull) << c.order;
        else
            EXPECT_EQ(p.requestedOrder.load(), 0x8000000012345678ull) << c.order;
        EXPECT_TRUE(p.notes.empty()); // no NOTE children
        EXPECT_EQ(p.headline, "Corvane"); // no headline: kept
        EXPECT_EQ(p.basisName(), "preset 'x'");
    }
}

// NaN is ignored, so bc_thr keeps its default of -18. 1e300 is cut to the maximum of 24, -7 rises
// to 0 and text becomes 0. The NOTE mod of 42 is limited to 8, and its text is kept verbatim.
TEST(Snapshots, ApplyingIgnoresBadNumbersAndLimitsRanges)
{
    CorvaneProcessor p;
    juce::ValueTree tree("SNAP"), params("P");
    params.setProperty("bc_thr", std::numeric_limits<double>::quiet_NaN(), nullptr);
    params.setProperty("out", 1e300, nullptr);
    params.setProperty("eq_hp_sl", -7.0, nullptr);
    params.setProperty("sa_drive", "hello", nullptr);
    tree.addChild(params, -1, nullptr);
    juce::ValueTree note("NOTE");
    note.setProperty("mod", 42, nullptr);
    note.setProperty("text", "<b>not markup</b>", nullptr);
    tree.addChild(note, -1, nullptr);
    p.applySnapTree(tree, "snapshot A");
    cv::AllP now;
    p.readParams(now);
    EXPECT_FLOAT_EQ(now.bc.thr, -18.0f);
    EXPECT_FLOAT_EQ(now.out, 24.0f);
    EXPECT_EQ(now.eq.hp_sl, 0);
    EXPECT_FLOAT_EQ(now.sa.drive, 0.0f); // text reads as the number 0
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_EQ(p.notes[0].mod, 8);
    EXPECT_EQ(p.notes[0].text, "<b>not markup</b>");
}

// Slot 1 is labelled "snapshot B". Its label is a five-character time, two spaces, then the
// headline with "Tailored for " removed: 5 + 2 + 21.
TEST(Snapshots, StoreRecallClearAndLabels)
{
    CorvaneProcessor p;
    p.headline = "Tailored for House / Warm / Normal";
    setParam(p, "bc_thr", -12.0f);
    p.storeSnap(1);
    const auto& b = p.snaps[1];
    EXPECT_TRUE(b.used);
    EXPECT_EQ(p.activeSnap.load(), 1);
    EXPECT_TRUE(b.label.endsWith("  House / Warm / Normal")) << b.label;
    EXPECT_EQ(b.label.length(), 5 + 2 + 21);
    EXPECT_EQ(b.tree.getProperty("label").toString(), b.label);

    p.headline = "Corvane";
    p.storeSnap(3);
    EXPECT_EQ(p.snaps[3].label.length(), 7); // the time and two spaces

    setParam(p, "bc_thr", -30.0f);
    p.presetName = "Old";
    // Recall restores -12, clears presetName and marks slot 1 active. Any later parameter change
    // makes the basis "the current settings".
    p.recallSnap(1);
    cv::AllP now;
    p.readParams(now);
    EXPECT_NEAR(now.bc.thr, -12.0f, 1e-4f);
    EXPECT_EQ(p.presetName, "");
    EXPECT_EQ(p.activeSnap.load(), 1);
    EXPECT_EQ(p.basisName(), "snapshot B");
    setParam(p, "bc_thr", -11.0f);
    EXPECT_EQ(p.basisName(), "the current settings");

    // Slot 2 is empty and slot 7 is out of range, so neither recall changes activeSnap. Clearing
    // the active slot sets it to -1.
    p.recallSnap(2); // empty: nothing
    p.recallSnap(7);
    EXPECT_EQ(p.activeSnap.load(), 1);
    p.clearSnap(1);
    EXPECT_FALSE(p.snaps[1].used);
    EXPECT_EQ(p.activeSnap.load(), -1);
}

TEST(Snapshots, LoudnessMatchingFollowsTheFirstUsedSlot)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    p.inLoudness.shortTerm.store(-20.0f);
    p.outLoudness.shortTerm.store(-20.0f);
    // Each play step advances sampleCount by seconds × 48000 and runs the timer once.
    const auto play = [&](double seconds, float match) {
        p.matchDb.store(match);
        p.sampleCount.fetch_add((std::uint64_t) (seconds * 48000.0));
        p.timerCallback();
    };

    p.storeSnap(0); // A
    play(3.0, 2.0f);
    // A slot's level is taken only after 3.5 s: 3 s is too early, and 4 s takes the match reading
    // of 2 as is.
    EXPECT_FALSE(p.snaps[0].levelKnown); // not yet 3.5 s
    play(1.0, 2.0f);
    EXPECT_TRUE(p.snaps[0].levelKnown);
    EXPECT_FLOAT_EQ(p.snaps[0].level, 2.0f);
    EXPECT_FLOAT_EQ(p.snapMatchDb.load(), 0.0f); // one used slot

    p.storeSnap(2); // C, 6 dB louder
    play(4.0, 8.0f);
    // The match is the first used slot's level minus the other slot's: 2 - 8 = -6. A later reading
    // of 9 only nudges the level from 8 to 8.05.
    EXPECT_FLOAT_EQ(p.snapMatchDb.load(), -6.0f);
    play(0.1, 9.0f);
    EXPECT_NEAR(p.snaps[2].level, 8.05f, 1e-4f);

    // While COMPARE is on the levels stay; the match still follows them.
    p.compareOn.store(true);
    play(1.0, 30.0f);
    EXPECT_NEAR(p.snaps[2].level, 8.05f, 1e-4f);
    // 2 - 8.05 = -6.05.
    EXPECT_NEAR(p.snapMatchDb.load(), -6.05f, 1e-4f);
    p.compareOn.store(false);

    // Quiet input: no measurement. Huge differences are limited to 18 dB.
    p.inLoudness.shortTerm.store(-55.0f);
    play(1.0, 40.0f);
    EXPECT_NEAR(p.snaps[2].level, 8.05f, 1e-4f);
    p.snaps[2].level = -30.0f;
    p.timerCallback();
    // The difference 2 - (-30) = 32 is limited to 18.
    EXPECT_FLOAT_EQ(p.snapMatchDb.load(), 18.0f);

    p.clearSnap(2);
    p.timerCallback();
    // With C cleared only A is used, so the match returns to 0.
    EXPECT_FLOAT_EQ(p.snapMatchDb.load(), 0.0f);
}
