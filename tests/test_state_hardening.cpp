// Hostile saved state: the reader of state blocks and preset files, the fixed
// reproducers of blobs that once froze, crashed or corrupted a host, and a seeded
// mutation fuzz over real states.
#include "plugin/PluginProcessor.h"
#include "plugin/StateText.h"
#include "plugin/StateXml.h"
#include "tests/StateBlocks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <random>

namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;
using cv::testing::blockOf;
using cv::testing::restore;
using cv::testing::saveOf;
using cv::testing::textOf;

juce::MemoryBlock edited(const juce::MemoryBlock& m, const std::function<void(juce::XmlElement&)>& edit)
{
    auto xml = cv::xmlFromStateBlock(m.getData(), (int) m.getSize());
    edit(*xml);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}

juce::XmlElement& corvaneOf(juce::XmlElement& root) { return *root.getChildByName("CORVANE"); }

cv::Analysis validAnalysis()
{
    cv::Analysis a;
    a.valid = true;
    a.seconds = 12.0f;
    a.integrated = -11.5f;
    a.lowPeakCount = 2;
    a.bandDb[4] = 3.25f;
    return a;
}

// A processor with everything a state can carry: snapshots, a basis, an
// analysis, a reference, a preset name and notes.
void fillEverything(CorvaneProcessor& p, int variant)
{
    p.apvts.getParameter("bc_thr")->setValueNotifyingHost(0.2f + 0.1f * (float) variant);
    p.apvts.getParameter("eq_b2_g")->setValueNotifyingHost(0.8f);
    p.setOrder({ 3, 1, 2, 0, 4, 5, 6, 8, 7 });
    {
        Lock lock(p.listenLock);
        p.settings.genre = 2 + variant;
        p.settings.recipes = 0x21;
        p.hasReference = true;
        p.settings.useRef = true;
        for (int i = 0; i < cv::kNumBands; ++i)
            p.settings.ref[i] = 0.5f * (float) (i - 15);
        p.analysis = validAnalysis();
        p.hasAnalysis.store(true);
        p.headline = "Tailored for Techno / Clean / Strong";
        p.notes = { { -1, juce::String::fromUTF8("G\xc3\xa9n\xc3\xa9ral: \xe2\x80\x94 -14.2 LUFS") },
                    { 3, "bus comp, \"quoted\" & <odd>" },
                    { 8, "clipper" } };
    }
    p.storeSnap(0);
    p.storeSnap(2 + variant % 2);
    p.recallSnap(0);
    p.presetName = "Club & Co";
}

int usedSlots(const CorvaneProcessor& p)
{
    return (int) std::count_if(p.snaps.begin(), p.snaps.end(), [](const auto& s) { return s.used; });
}

// Everything a restore may leave behind is within its bounds.
void expectSane(CorvaneProcessor& p, const std::string& context)
{
    cv::AllP now;
    p.readParams(now);
    cv::visitParams(now, [&](const char* id, const auto& v) { ASSERT_TRUE(std::isfinite((double) v)) << id << context; });
    std::array<int, cv::kNumModules> order {};
    ASSERT_TRUE(CorvaneProcessor::unpackOrder(p.requestedOrder.load(), order)) << context;
    Lock lock(p.listenLock);
    ASSERT_TRUE(p.settings.genre >= 0 && p.settings.genre <= 8) << context;
    ASSERT_TRUE(p.settings.style >= 0 && p.settings.style <= 3) << context;
    ASSERT_TRUE(p.settings.intensity >= 0 && p.settings.intensity <= 2) << context;
    ASSERT_TRUE(p.settings.recipes >= 0 && p.settings.recipes <= 255) << context;
    ASSERT_LE(p.notes.size(), cv::state::kMaxNotes) << context;
    for (const auto& n : p.notes)
        ASSERT_LE(n.text.length(), cv::state::kMaxTextLength) << context;
    ASSERT_LE(p.headline.length(), cv::state::kMaxTextLength) << context;
    ASSERT_LE(p.presetName.length(), cv::state::kMaxTextLength) << context;
    for (const auto& s : p.snaps)
        ASSERT_LE(s.label.length(), cv::state::kMaxTextLength) << context;
    const int active = p.activeSnap.load();
    ASSERT_TRUE(active == -1 || (active >= 0 && active <= 3 && p.snaps[(size_t) active].used)) << context;
    if (p.basis.valid)
    {
        ASSERT_TRUE(CorvaneProcessor::isPermutation(p.basis.order)) << context;
        for (float v : { p.basis.amBc, p.basis.amMb[0], p.basis.amMb[1], p.basis.amMb[2], p.basis.amClip })
            ASSERT_TRUE(std::isfinite(v)) << context;
    }
    const auto& a = p.analysis;
    ASSERT_TRUE(a.sampleRate >= 8000.0 && a.sampleRate <= 768000.0) << context;
    ASSERT_GE(a.seconds, 0.0f) << context;
    ASSERT_TRUE(a.lowPeakCount >= 0 && a.lowPeakCount <= 3) << context;
    for (float v : { a.integrated, a.truePeak, a.lra, a.bpm, a.crestLow, a.bandDb[0], a.detFull[20] })
        ASSERT_TRUE(std::abs(v) <= 1.0e6f) << context;
}

template <typename F>
double secondsFor(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
} // namespace

// ---- the reader itself -----------------------------------------------------------

TEST(StateXml, ReadsWhatTheFrameworkWrites)
{
    juce::XmlElement root("CORVANE_PRESET");
    root.setAttribute("name", juce::String::fromUTF8("\xc3\x9cn\xc3\xaf" "code \xe2\x80\x94 \"q\" & <x>\ttab\nline"));
    auto* snap = root.createNewChildElement("SNAP");
    snap->setAttribute("headline", "Tailored for House");
    for (int i = 0; i < 3; ++i)
        snap->createNewChildElement("NOTE")->setAttribute("text", "note " + juce::String(i));
    const auto text = root.toString(); // declaration, wrapped lines, CR LF ends
    const auto back = cv::parseStateXml(text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEquivalentTo(&root, false));
}

TEST(StateXml, ControlCharactersOfATextCostOnlyThatCharacter)
{
    juce::XmlElement root("PARAMS");
    root.setAttribute("headline", juce::String("a") + juce::String::charToString(1) + "b");
    const auto text = root.toString();
    ASSERT_TRUE(text.contains("&#1;"));
    const auto back = cv::parseStateXml(text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getStringAttribute("headline"), juce::String::fromUTF8("a\xef\xbf\xbd" "b"));
}

TEST(StateXml, NumbersWithOverlongExponentsAreDropped)
{
    const char* text = "<PARAMS a=\"1e3089999980\" b=\"-2.5E+99999\" c=\"1e300\" d=\"see e12345\"/>";
    const auto back = cv::parseStateXml(text, std::strlen(text));
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->hasAttribute("a"));
    EXPECT_FALSE(back->hasAttribute("b"));
    EXPECT_DOUBLE_EQ(back->getDoubleAttribute("c"), 1e300);
    EXPECT_EQ(back->getStringAttribute("d"), "see e12345");
}

TEST(StateXml, RefusesWhatIsNotPlainSafeXml)
{
    const std::string deep = std::string(100000 * 3, ' ');
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    const struct { const char* what; std::string text; } cases[] = {
        { "processing-instruction soup", "<??><S><??>2" },
        { "a document type", "<!DOCTYPE P [<!ENTITY e \"x\">]><P a=\"&e;\"/>" },
        { "entity expansion", "<!DOCTYPE P [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]><P v=\"&b;\"/>" },
        { "an unknown entity", "<P v=\"&nope;\"/>" },
        { "a truncated tag", "<P><C a=\"1\"" },
        { "an unclosed element", "<P><C/>" },
        { "a duplicate attribute", "<P a=\"1\" a=\"2\"/>" },
        { "invalid UTF-8 in a value", "<P a=\"\xc3\"/>" },
        { "an overlong form", "<P a=\"\xc0\xbc\"/>" },
        { "a surrogate", "<P a=\"\xed\xa0\x80\"/>" },
        { "beyond U+10FFFF", "<P a=\"\xf4\x90\x80\x80\"/>" },
        { "a lead byte at the end", "<P/>\xe2\x82" },
        { "two roots", "<P/><Q/>" },
        { "nothing", "" },
        { "only white space", deep },
        { "100,000 levels", nested },
        { "17 levels", "<a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a><a/></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a></a>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cv::parseStateXml(c.text.data(), c.text.size()), nullptr) << c.what;
    EXPECT_NE(cv::parseStateXml("<a><a/></a>", 11), nullptr);
    EXPECT_EQ(cv::parseStateXml(nullptr, 5), nullptr);
}

TEST(StateXml, CapsSizeElementsAndAttributes)
{
    std::string many = "<P>";
    for (int i = 0; i < cv::kMaxXmlElements; ++i)
        many += "<C/>";
    many += "</P>";
    EXPECT_EQ(cv::parseStateXml(many.data(), many.size()), nullptr);

    std::string wide = "<P";
    for (int i = 0; i <= cv::kMaxXmlAttributes; ++i)
        wide += " a" + std::to_string(i) + "=\"1\"";
    wide += "/>";
    EXPECT_EQ(cv::parseStateXml(wide.data(), wide.size()), nullptr);

    const std::string big = "<P a=\"" + std::string(cv::kMaxXmlBytes, 'x') + "\"/>";
    EXPECT_EQ(cv::parseStateXml(big.data(), big.size()), nullptr);
}

TEST(StateXml, ReadsFilesWithinTheCap)
{
    const auto file = juce::File::createTempFile(".corvane");
    EXPECT_EQ(cv::parseStateXml(file), nullptr); // missing
    file.replaceWithText("<CORVANE_PRESET version=\"1\"><SNAP/></CORVANE_PRESET>");
    auto xml = cv::parseStateXml(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_NE(xml->getChildByName("SNAP"), nullptr);
    file.replaceWithText("not xml");
    EXPECT_EQ(cv::parseStateXml(file), nullptr);
    file.deleteFile();
}

TEST(StateXml, StateBlockHeader)
{
    const auto good = blockOf("<PARAMS/>");
    EXPECT_NE(cv::xmlFromStateBlock(good.getData(), (int) good.getSize()), nullptr);
    EXPECT_EQ(cv::xmlFromStateBlock(good.getData(), 8), nullptr);
    EXPECT_EQ(cv::xmlFromStateBlock(nullptr, 100), nullptr);
    auto wrongMagic = good;
    wrongMagic[0] = 'x';
    EXPECT_EQ(cv::xmlFromStateBlock(wrongMagic.getData(), (int) wrongMagic.getSize()), nullptr);
    auto zeroLength = good;
    std::memset(static_cast<char*>(zeroLength.getData()) + 4, 0, 4);
    EXPECT_EQ(cv::xmlFromStateBlock(zeroLength.getData(), (int) zeroLength.getSize()), nullptr);
    auto hugeLength = good; // longer than the block: the bytes present are read
    std::memset(static_cast<char*>(hugeLength.getData()) + 4, 0x7f, 4);
    EXPECT_NE(cv::xmlFromStateBlock(hugeLength.getData(), (int) hugeLength.getSize()), nullptr);
    auto innerZero = blockOf(std::string("<PARAMS/>\0<junk", 15)); // text ends at the first zero byte
    EXPECT_NE(cv::xmlFromStateBlock(innerZero.getData(), (int) innerZero.getSize()), nullptr);
}

// ---- fixed reproducers through setStateInformation ----------------------------------

TEST(HostStateHardening, ProcessingInstructionBlobReturnsPromptly)
{
    const auto blob = blockOf("<??><S><??>2");
    ASSERT_EQ(blob.getSize(), 21u);
    CorvaneProcessor p;
    p.notes = { { 1, "kept" } };
    EXPECT_LT(secondsFor([&] { restore(p, blob); }), 1.0);
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_EQ(p.notes[0].text, "kept");
}

TEST(HostStateHardening, AnalysisCountIsCheckedBeforeDecoding)
{
    CorvaneProcessor seed;
    const auto base = saveOf(seed);
    const auto withAnalysis = [&](const juce::String& text) {
        return edited(base, [&](juce::XmlElement& x) { corvaneOf(x).setAttribute("analysis", text); });
    };
    const auto good = validAnalysis();
    const auto goodText = juce::MemoryBlock(&good, sizeof good).toBase64Encoding();

    // Unreadable counts leave the analysis held; a well-formed other count gives the default record.
    const struct { const char* text; bool keeps; } cases[] = {
        { "-7.AAAA", true }, { "-2147483648.AAAA", true }, { "99999999999999999999.AAAA", true },
        { "2000000000.AAAA", false }, { "4.abc", false }, { "1121.AAAA", false }, { "abc", true },
        { ".AAAA", true }, { "0.", true }, { "+1120.AAAA", true }, { " 1120.AAAA", true }, { "", true },
    };
    for (const auto& c : cases)
    {
        CorvaneProcessor p;
        restore(p, withAnalysis(goodText));
        ASSERT_TRUE(p.hasAnalysis.load());
        EXPECT_LT(secondsFor([&] { restore(p, withAnalysis(c.text)); }), 1.0) << c.text;
        EXPECT_EQ(p.hasAnalysis.load(), c.keeps) << c.text;
        EXPECT_EQ(p.analysis.valid, c.keeps) << c.text;
    }
}

TEST(HostStateHardening, InvalidUtf8ChangesNothing)
{
    CorvaneProcessor seed;
    seed.headline = "marker";
    auto text = textOf(saveOf(seed));
    const auto at = text.find("marker");
    ASSERT_NE(at, std::string::npos);
    for (const char* bad : { "\xc3", "\xff\xfe", "\xe2\x28\xa1", "\xf0\x9f\x98" })
    {
        auto damaged = text;
        damaged.replace(at, 6, bad);
        CorvaneProcessor p;
        p.headline = "before";
        restore(p, blockOf(damaged));
        EXPECT_EQ(p.headline, "before");
    }
}

TEST(HostStateHardening, DeepNestingIsRefused)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PARAMS>";
    for (int i = 0; i < 100000; ++i)
        text += "<CORVANE>";
    CorvaneProcessor p;
    p.notes = { { 1, "kept" } };
    restore(p, blockOf(text));
    EXPECT_EQ(p.notes.size(), 1u);
}

TEST(HostStateHardening, SecondCorvaneElementDoesNotStick)
{
    CorvaneProcessor stale, live;
    stale.headline = "stale";
    live.headline = "live";
    live.setOrder({ 8, 7, 6, 5, 4, 3, 2, 1, 0 });
    const auto staleBlock = saveOf(stale);
    const auto staleXml = cv::xmlFromStateBlock(staleBlock.getData(), (int) staleBlock.getSize());
    const auto twice = edited(saveOf(live), [&](juce::XmlElement& x) {
        x.insertChildElement(new juce::XmlElement(*staleXml->getChildByName("CORVANE")), 0);
    });

    CorvaneProcessor p;
    restore(p, twice);
    EXPECT_EQ(p.headline, "live"); // the writer puts the live one last
    for (int round = 0; round < 3; ++round)
    {
        const auto again = saveOf(p);
        const auto xml = cv::xmlFromStateBlock(again.getData(), (int) again.getSize());
        int count = 0;
        for (auto* child : xml->getChildIterator())
            count += child->hasTagName("CORVANE") ? 1 : 0;
        EXPECT_EQ(count, 1);
        p.headline = "edited " + juce::String(round);
        const auto edits = saveOf(p);
        CorvaneProcessor q;
        restore(q, edits);
        EXPECT_EQ(q.headline, "edited " + juce::String(round));
        EXPECT_EQ(q.requestedOrder.load(), live.requestedOrder.load());
        EXPECT_EQ(q.apvts.state.getNumChildren(), 129); // only the parameters stay in the parameter tree
    }
}

TEST(HostStateHardening, LeniencyCasesAreBounded)
{
    CorvaneProcessor seed;
    fillEverything(seed, 0);
    const juce::String longText = juce::String::repeatedString("x", 20000);
    const auto blob = edited(saveOf(seed), [&](juce::XmlElement& x) {
        auto& c = corvaneOf(x);
        c.setAttribute("headline", longText);
        for (int i = 0; i < 150; ++i)
            c.insertChildElement(new juce::XmlElement("NOTE"), 0);
        c.getChildByName("NOTE")->setAttribute("text", longText);
        auto* snaps = c.getChildByName("SNAPS");
        snaps->setAttribute("preset", longText);
        snaps->setAttribute("active", 7);
        snaps->getChildByName("SNAP")->setAttribute("label", longText);
        auto* b = snaps->getChildByName("BASIS");
        b->setAttribute("name", longText);
        b->setAttribute("amBc", "1e308");
        b->setAttribute("amClip", "-1e300");
        b->setAttribute("order", "0,0,0,0,0,0,0,0,0");
        auto bad = validAnalysis();
        bad.integrated = 1.0e30f;
        bad.sampleRate = 1.0e-300;
        bad.seconds = -5.0f;
        bad.bpm = -120.0f;
        bad.bandDb[3] = -3.0e7f;
        c.setAttribute("analysis", juce::MemoryBlock(&bad, sizeof bad).toBase64Encoding());
    });

    CorvaneProcessor p;
    p.storeSnap(3); // slot 3 is used, so a clamped "active" 7 would wrongly pick it
    restore(p, blob);
    expectSane(p, "");
    EXPECT_EQ(p.headline.length(), cv::state::kMaxTextLength);
    EXPECT_EQ(p.notes.size(), cv::state::kMaxNotes);
    EXPECT_EQ(p.notes[0].text.length(), cv::state::kMaxTextLength);
    EXPECT_EQ(p.presetName.length(), cv::state::kMaxTextLength);
    EXPECT_EQ(p.snaps[0].label.length(), cv::state::kMaxTextLength);
    EXPECT_EQ(p.activeSnap.load(), -1);
    ASSERT_TRUE(p.basis.valid);
    EXPECT_EQ(p.basis.name.length(), cv::state::kMaxTextLength);
    EXPECT_EQ(p.basis.amBc, 0.0f);
    EXPECT_EQ(p.basis.amClip, 0.0f);
    EXPECT_TRUE(CorvaneProcessor::isPermutation(p.basis.order));
    EXPECT_TRUE(p.analysis.valid);
    EXPECT_EQ(p.analysis.integrated, -100.0f);
    EXPECT_EQ(p.analysis.sampleRate, 48000.0);
    EXPECT_EQ(p.analysis.seconds, 0.0f);
    EXPECT_EQ(p.analysis.bpm, 120.0f);
    EXPECT_EQ(p.analysis.bandDb[3], 0.0f);

    // A snapshot tree applied later is bounded the same way.
    juce::ValueTree tree("SNAP");
    tree.setProperty("headline", longText, nullptr);
    for (int i = 0; i < 150; ++i)
        tree.appendChild(juce::ValueTree("NOTE"), nullptr);
    p.applySnapTree(tree, "preset 'x'");
    EXPECT_EQ(p.headline.length(), cv::state::kMaxTextLength);
    EXPECT_EQ(p.notes.size(), cv::state::kMaxNotes);
}

// ---- seeded mutation fuzz ---------------------------------------------------------

namespace
{
// One damaged copy of a real state's text.
std::string mutate(const std::string& seed, std::mt19937& rng)
{
    std::string s = seed;
    const auto pick = [&](std::size_t n) { return n == 0 ? (std::size_t) 0 : (std::size_t) (rng() % n); };
    static const char* const fragments[] = {
        "<?", "<!", "<??>", "<!DOCTYPE x>", "<!--", "-->", "<![CDATA[", "]]>", "&", "&#1;", "&#xD800;", "&amp",
        "\"", "'", "<", ">", "/>", "</CORVANE>", "<CORVANE>", "<NOTE text=\"n\"/>", "<SNAPS active=\"2\">",
        "\xc3", "\xe2\x82", "\xff", "\xf4\x90\x80\x80", "\xed\xa0\x80", "=", " ", "-7.", "1e308", "nan", "inf",
        "1120.", "-1", "99999999999", ",,,,,,,,", "\t", "\n",
    };
    const int edits = 1 + (int) pick(6);
    for (int e = 0; e < edits; ++e)
    {
        const std::size_t at = pick(s.size() + 1);
        switch (pick(8))
        {
            case 0: if (! s.empty()) s[pick(s.size())] = (char) (rng() & 0xff); break;               // flip a byte
            case 1: s.insert(at, fragments[pick(std::size(fragments))]); break;                       // insert markup
            case 2: s.erase(at, pick(64)); break;                                                       // delete a run
            case 3: s.resize(pick(s.size() + 1)); break;                                                // truncate
            case 4: { const auto from = pick(s.size()); s.insert(at, s.substr(from, pick(400))); break; } // duplicate a run
            case 5: { const auto q = s.find('"', at); if (q != std::string::npos) s.insert(q + 1, fragments[pick(std::size(fragments))]); break; } // inside a value
            case 6: { std::string open; for (int k = 0, n = (int) pick(40); k < n; ++k) open += "<N>"; s.insert(at, open); break; } // nesting
            default: { const auto lt = s.find('<', at); if (lt != std::string::npos) s.erase(lt, 1 + pick(12)); break; } // break a tag
        }
    }
    return s;
}
} // namespace

// Damaged copies of real states (snapshots, a basis, an analysis, a reference):
// never a crash, a hang or an exception, and what is left is always within its
// bounds; a state saved after any of them restores to itself.
TEST(HostStateHardening, SeededMutationFuzz)
{
    std::vector<std::string> seeds;
    for (int variant = 0; variant < 3; ++variant)
    {
        CorvaneProcessor s;
        if (variant > 0)
            fillEverything(s, variant);
        seeds.push_back(textOf(saveOf(s)));
    }

    std::mt19937 rng(20261215);
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    constexpr int kRounds = 5000;
    for (int round = 0; round < kRounds; ++round)
    {
        const auto& seed = seeds[(size_t) round % seeds.size()];
        juce::MemoryBlock blob = blockOf(mutate(seed, rng));
        if (round % 10 == 9) // damage the header too
            static_cast<char*>(blob.getData())[rng() % 8] = (char) (rng() & 0xff);
        const std::string context = " round " + std::to_string(round);
        ASSERT_NO_THROW(restore(p, blob)) << context;
        expectSane(p, context);
        if (round % 50 == 0)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, 0.5f * std::sin(0.05f * (float) (i + ch)));
            p.processBlock(buffer, midi);
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(0, i))) << context;
        }
        if (round % 100 == 0)
        {
            const auto saved = saveOf(p);
            CorvaneProcessor q;
            restore(q, saved);
            EXPECT_EQ(textOf(saveOf(q)), textOf(saved)) << context;
        }
    }
    restore(p, blockOf(seeds[1]));
    EXPECT_TRUE(p.hasAnalysis.load());
    EXPECT_TRUE(p.basis.valid);
    EXPECT_EQ(usedSlots(p), 2);
}
