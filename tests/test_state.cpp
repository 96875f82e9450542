/*
 * Checks that a CorvaneProcessor's host state, written by saveOf and read back by restore or
 * setStateInformation, carries parameters, module order, listen settings, notes, snapshots, the
 * basis and the analysis record into another instance. Saved blocks are opened as XML by edited,
 * so a test can strip the CORVANE child, plant bad attributes or swap in a base64 analysis record,
 * and then check which fields are taken, clamped, rejected or left as they were. The last test
 * damages blobs in four ways, plays audio after each load and checks that settings stay in range
 * and the output stays finite.
 */
#include "tests/ProcessorRig.h"
#include "tests/StateBlocks.h"

#include <gtest/gtest.h>

using cv::testing::restore;
using cv::testing::saveOf;

namespace
{

// The state's XML tree, edited and written back as a block.
juce::MemoryBlock edited(const juce::MemoryBlock& m, const std::function<void(juce::XmlElement&)>& edit)
{
    // Unwraps the binary block into its XML tree, lets the caller change it in place, then wraps
    // it again so the loader sees a block shaped like a real save.
    auto xml = juce::AudioProcessor::getXmlFromBinary(m.getData(), (int) m.getSize());
    edit(*xml);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}

// Sets fields away from their defaults so round trips and whole-record checks can detect a change;
// lowPeakCount 2 stays within the limit of 3 that the later tests expect.
cv::Analysis validAnalysis()
{
    cv::Analysis a;
    a.valid = true;
    a.integrated = -11.5f;
    a.lowPeakCount = 2;
    a.bandDb[4] = 3.25f;
    return a;
}
} // namespace

TEST(HostState, FreshInstanceRoundTrip)
{
    CorvaneProcessor a, b;
    // Changing b's headline first means the expected "Corvane" can only come from the restored
    // state.
    b.headline = "something else";
    restore(b, saveOf(a));
    EXPECT_EQ(b.headline, "Corvane");
    ASSERT_EQ(b.notes.size(), 1u);
    EXPECT_EQ(b.notes[0].text, a.notes[0].text);
    EXPECT_EQ(b.requestedOrder.load(), 0x8000000876543210ull);
    EXPECT_FALSE(b.hasAnalysis.load());
    EXPECT_FALSE(b.basis.valid);
    for (const auto& s : b.snaps)
        EXPECT_FALSE(s.used);
}

TEST(HostState, EveryFieldRoundTrips)
{
    CorvaneProcessor a;
    auto* thr = a.apvts.getParameter("bc_thr");
    thr->setValueNotifyingHost(0.3f);
    a.setOrder({ 3, 1, 2, 0, 4, 5, 6, 7, 8 });
    {
        // The listen settings, reference flag and analysis are written while holding listenLock,
        // the recursive mutex held around them elsewhere in these tests.
        std::lock_guard<std::recursive_mutex> lock(a.listenLock);
        a.settings.genre = 5;
        a.settings.style = 3;
        a.settings.intensity = 2;
        a.settings.recipes = 0x91;
        a.hasReference = true;
        a.settings.useRef = true;
        for (int i = 0; i < cv::kNumBands; ++i)
            a.settings.ref[i] = 0.25f * (float) i - 3.0f;
        a.analysis = validAnalysis();
        a.hasAnalysis.store(true);
    }
    a.headline = "Tailored for Techno / Clean / Strong";
    // Quotes, an ampersand and angle brackets in a note check that XML escaping survives the round
    // trip.
    a.notes = { { -1, "general" }, { 3, "bus comp, \"quoted\" & <odd>" } };
    a.storeSnap(1);
    a.storeSnap(3);
    a.presetName = "My preset";
    // Recalling D sets the basis to "snapshot D" and empties presetName; activeSnap is then set to
    // 1, so the restored active slot can be told apart from the recalled one.
    a.recallSnap(3);
    a.activeSnap.store(1);

    CorvaneProcessor b;
    // Capture is set on b before the restore and expected off afterwards, so loading a state
    // clears it.
    b.hasCapture.store(true);
    restore(b, saveOf(a));
    EXPECT_NEAR(b.apvts.getParameter("bc_thr")->getValue(), 0.3f, 1e-6f);
    EXPECT_EQ(b.requestedOrder.load(), a.requestedOrder.load());
    EXPECT_EQ(b.headline, a.headline);
    ASSERT_EQ(b.notes.size(), 2u);
    EXPECT_EQ(b.notes[1].mod, 3);
    EXPECT_EQ(b.notes[1].text, "bus comp, \"quoted\" & <odd>");
    EXPECT_EQ(b.settings.genre, 5);
    EXPECT_EQ(b.settings.style, 3);
    EXPECT_EQ(b.settings.intensity, 2);
    EXPECT_EQ(b.settings.recipes, 0x91);
    EXPECT_TRUE(b.hasReference);
    EXPECT_TRUE(b.settings.useRef);
    for (int i = 0; i < cv::kNumBands; ++i)
        EXPECT_FLOAT_EQ(b.settings.ref[i], a.settings.ref[i]);
    EXPECT_TRUE(b.hasAnalysis.load());
    EXPECT_FALSE(b.hasCapture.load());
    // A byte-for-byte comparison of the whole record, not only the fields checked by name.
    EXPECT_EQ(std::memcmp(&b.analysis, &a.analysis, sizeof(cv::Analysis)), 0);
    EXPECT_TRUE(b.snaps[1].used);
    EXPECT_TRUE(b.snaps[3].used);
    EXPECT_FALSE(b.snaps[0].used);
    EXPECT_EQ(b.snaps[1].label, a.snaps[1].label);
    // Snapshot trees come back carrying a label but no slot attribute.
    EXPECT_FALSE(b.snaps[1].tree.hasProperty("slot"));
    EXPECT_TRUE(b.snaps[1].tree.hasProperty("label"));
    EXPECT_EQ(b.activeSnap.load(), 1);
    EXPECT_EQ(b.presetName, "");  // recalling D emptied it before the save
    ASSERT_TRUE(b.basis.valid);
    EXPECT_EQ(b.basis.name, "snapshot D");
    EXPECT_EQ(b.basis.hash, a.basis.hash);
    EXPECT_EQ(b.basisName(), "snapshot D");
    EXPECT_EQ(b.basis.order, a.basis.order);
}

TEST(HostState, WithoutCorvaneOnlyParametersChange)
{
    CorvaneProcessor a, b;
    a.apvts.getParameter("out")->setValueNotifyingHost(0.75f);
    // With the CORVANE child removed, only the parameter values in the block apply; b's note,
    // order and snapshot set below must survive the load.
    const auto block = edited(saveOf(a), [](juce::XmlElement& xml) {
        xml.removeChildElement(xml.getChildByName("CORVANE"), true);
    });
    b.notes = { { 2, "keep me" } };
    b.setOrder({ 1, 0, 2, 3, 4, 5, 6, 7, 8 });
    b.storeSnap(0);
    restore(b, block);
    EXPECT_NEAR(b.apvts.getParameter("out")->getValue(), 0.75f, 1e-6f);
    ASSERT_EQ(b.notes.size(), 1u);
    EXPECT_EQ(b.notes[0].text, "keep me");
    EXPECT_TRUE(b.snaps[0].used);
    EXPECT_EQ(b.requestedOrder.load(), 0x8000000876543201ull);
}

TEST(HostState, SanitisingCases)
{
    CorvaneProcessor a;
    a.storeSnap(0);
    const auto base = saveOf(a);
    const auto withCorvane = [&](const std::function<void(juce::XmlElement&)>& edit) {
        return edited(base, [&](juce::XmlElement& xml) { edit(*xml.getChildByName("CORVANE")); });
    };

    CorvaneProcessor b;
    b.setOrder({ 1, 0, 2, 3, 4, 5, 6, 7, 8 });
    // One block carries several faults at once: an order with a duplicated 1, genre 9, a missing
    // style, a three-value ref, an active index pointing at an empty slot and a SNAP with slot 7.
    restore(b, withCorvane([](juce::XmlElement& c) {
        c.setAttribute("order", "1,1,2,3,4,5,6,7,8");
        c.setAttribute("genre", 9);
        c.removeAttribute("style");
        c.setAttribute("ref", "1,2,3");
        c.setAttribute("useRef", 1);
        auto* snaps = c.getChildByName("SNAPS");
        snaps->setAttribute("active", 2);
        auto* bad = new juce::XmlElement("SNAP");
        bad->setAttribute("slot", 7);
        snaps->addChildElement(bad);
    }));
    EXPECT_EQ(b.requestedOrder.load(), 0x8000000876543201ull); // a bad order leaves the current one
    // Genre 9 comes back as 8, the top of the 0 to 8 range checked in the fuzz test; a missing
    // style reads 1.
    EXPECT_EQ(b.settings.genre, 8);
    EXPECT_EQ(b.settings.style, 1);
    // The short ref list is refused, so useRef stays off even though the attribute asks for it.
    EXPECT_FALSE(b.hasReference);
    EXPECT_FALSE(b.settings.useRef);
    // Slot 2 was never stored, so no snapshot is active; the slot-7 SNAP is dropped, leaving slot
    // 0 as the only one in use.
    EXPECT_EQ(b.activeSnap.load(), -1);
    EXPECT_TRUE(b.snaps[0].used);
    EXPECT_EQ(std::count_if(b.snaps.begin(), b.snaps.end(), [](const auto& s) { return s.used; }), 1);
}

TEST(HostState, AnalysisIsTakenOnlyWhole)
{
    const auto stateWith = [](const juce::String& text) {
        CorvaneProcessor a;
        return edited(saveOf(a), [&](juce::XmlElement& xml) {
            xml.getChildByName("CORVANE")->setAttribute("analysis", text);
        });
    };
    auto good = validAnalysis();
    auto version2 = good;
    version2.version = 2;

    CorvaneProcessor b;
    // The analysis travels as the raw bytes of the struct, base64-encoded into one attribute.
    restore(b, stateWith(juce::MemoryBlock(&good, sizeof good).toBase64Encoding()));
    EXPECT_TRUE(b.hasAnalysis.load());
    EXPECT_FLOAT_EQ(b.analysis.integrated, -11.5f);

    // Missing: the analysis already held stays.
    CorvaneProcessor a;
    auto plain = saveOf(a);
    restore(b, plain);
    EXPECT_TRUE(b.hasAnalysis.load());

    // A record with another version number is refused and also clears the analysis already held.
    restore(b, stateWith(juce::MemoryBlock(&version2, sizeof version2).toBase64Encoding()));
    EXPECT_FALSE(b.hasAnalysis.load());
    EXPECT_FALSE(b.analysis.valid);

    restore(b, stateWith(juce::MemoryBlock(&good, sizeof good).toBase64Encoding()));
    // A record cut to 100 bytes is refused in the same way.
    restore(b, stateWith(juce::MemoryBlock(&good, 100).toBase64Encoding()));
    EXPECT_FALSE(b.hasAnalysis.load());

    // A hostile record: counts beyond their arrays, non-finite numbers.
    auto hostile = good;
    hostile.lowPeakCount = 1000000;
    hostile.integrated = std::numeric_limits<float>::infinity();
    restore(b, stateWith(juce::MemoryBlock(&hostile, sizeof hostile).toBase64Encoding()));
    // Counts are clamped to their arrays and non-finite numbers replaced, rather than the record
    // being refused.
    EXPECT_LE(b.analysis.lowPeakCount, 3);
    EXPECT_TRUE(std::isfinite(b.analysis.integrated));
}

TEST(HostState, BasisMissingAParameterReadsZero)
{
    CorvaneProcessor a;
    a.storeSnap(0);
    a.recallSnap(0);
    const auto block = edited(saveOf(a), [](juce::XmlElement& xml) {
        xml.getChildByName("CORVANE")->getChildByName("SNAPS")->getChildByName("BASIS")->removeAttribute("bc_thr");
    });
    CorvaneProcessor b;
    restore(b, block);
    ASSERT_TRUE(b.basis.valid);
    EXPECT_FLOAT_EQ(b.basis.params.bc.thr, 0.0f);
    // basisName compares the live parameters with the basis: with the live threshold at -18 they
    // differ, and setting bc_thr to the top of its range brings it to the basis's 0, so the name
    // matches again.
    EXPECT_EQ(b.basisName(), "the current settings"); // the live threshold is -18
    b.apvts.getParameter("bc_thr")->setValueNotifyingHost(1.0f);
    EXPECT_EQ(b.basisName(), "snapshot A");
}

// Random and damaged blobs: never a crash, never a read outside a buffer, and
// the plug-in keeps working with sane settings.
TEST(HostState, RandomisedBadBlobs)
{
    // The saved state carries a snapshot, a basis and an analysis, so the damaged blobs have each
    // of these to break.
    CorvaneProcessor a;
    a.storeSnap(2);
    a.recallSnap(2);
    {
        std::lock_guard<std::recursive_mutex> lock(a.listenLock);
        a.analysis = validAnalysis();
        a.hasAnalysis.store(true);
    }
    const auto good = saveOf(a);
    juce::Random random(1234);
    CorvaneProcessor b;
    b.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    // A seeded Random makes failures repeatable; round % 4 picks the kind of damage.
    for (int round = 0; round < 300; ++round)
    {
        juce::MemoryBlock blob(good);
        switch (round % 4)
        {
            case 0: // flip bytes
                for (int k = 0; k < 1 + random.nextInt(20); ++k)
                    static_cast<char*>(blob.getData())[random.nextInt((int) blob.getSize())] = (char) random.nextInt(256);
                break;
            case 1: // truncate
                blob.setSize((size_t) random.nextInt((int) blob.getSize()));
                break;
            case 2: // random bytes with a valid header
            {
                // At least 9 bytes so the 8-byte header fits; the claimed size, up to 100000, is
                // often larger than the block itself.
                juce::MemoryBlock noise((size_t) random.nextInt(4000) + 9);
                for (size_t i = 0; i < noise.getSize(); ++i)
                    noise[i] = (char) random.nextInt(256);
                const juce::uint32 magic = 0x21324356, size = (juce::uint32) random.nextInt(100000);
                std::memcpy(noise.getData(), &magic, 4);
                std::memcpy(static_cast<char*>(noise.getData()) + 4, &size, 4);
                blob = noise;
                break;
            }
            default: // edited attributes
                blob = edited(good, [&](juce::XmlElement& xml) {
                    auto* c = xml.getChildByName("CORVANE");
                    const char* names[] = { "order", "genre", "style", "intensity", "recipes", "ref", "analysis", "useRef" };
                    const char* values[] = { "nan", "-inf", "1e308", "-2147483649", "9,9,9", "", ",,,,,,,,",
                                             "4.abc", "1,2,3,4,5,6,7,8,0" };
                    // A random attribute gets one of nine bad strings, and below, a random basis
                    // parameter gets one of the first four: nan, -inf, 1e308 or an integer beyond
                    // int's range.
                    c->setAttribute(names[random.nextInt(8)], values[random.nextInt(9)]);
                    if (auto* basisXml = c->getChildByName("SNAPS")->getChildByName("BASIS"))
                        basisXml->setAttribute(cv::kSpecs[(size_t) random.nextInt(129)].id, values[random.nextInt(4)]);
                });
                break;
        }
        b.setStateInformation(blob.getData(), (int) blob.getSize());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(ch, i, 0.5f * std::sin(0.05f * (float) (i + ch)));
        // Each load is followed by a processed block, so damage that reached the DSP state shows
        // up as non-finite output.
        b.processBlock(buffer, midi);
        ASSERT_GE(b.settings.genre, 0);
        ASSERT_LE(b.settings.genre, 8);
        ASSERT_LE(b.analysis.lowPeakCount, 3);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));
        cv::AllP now;
        b.readParams(now);
        cv::visitParams(now, [round](const char* id, const auto& v) { ASSERT_TRUE(std::isfinite((double) v)) << id << " round " << round; });
    }
    // Empty and three-byte blocks, both shorter than the header, only need to load without
    // crashing.
    b.setStateInformation(nullptr, 0);
    b.setStateInformation(good.getData(), 3);
}
