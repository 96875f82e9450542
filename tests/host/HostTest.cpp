// Loads the built Corvane.vst3 bundle through the framework's VST3 hosting, the
// way a DAW does, and checks what a host sees.
#include "params/Params.h"
#include "tests/Music.h"
#include "tests/OutputMeasures.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>

namespace
{
// One VST3 format object, built on the first call and shared by every helper below, so each scan
// and each instance goes through the same hosting code.
juce::VST3PluginFormat& format()
{
    static juce::VST3PluginFormat f;
    return f;
}

// Scans the built bundle and expects exactly one plug-in type in it; with none it hands back an
// empty description, so the failure shows up as a failed load in load() rather than as a crash
// here, and with several only the first is used.
juce::PluginDescription describe()
{
    juce::OwnedArray<juce::PluginDescription> found;
    format().findAllTypesForFile(found, CORVANE_BUNDLE_PATH);
    EXPECT_EQ(found.size(), 1) << "bundle: " << CORVANE_BUNDLE_PATH;
    return found.isEmpty() ? juce::PluginDescription {} : *found[0];
}

// Describes the bundle afresh and builds an instance at the given rate and block size; on failure
// the framework's error text is recorded and nullptr comes back, which is why each test checks the
// pointer before using it.
std::unique_ptr<juce::AudioPluginInstance> load(double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto instance = format().createInstanceFromDescription(describe(), rate, block, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

// Parameters a host lists, without the bypass switch the plug-in adds.
juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& p)
{
    // Keeps the host's listing order and drops only the bypass parameter, so position i here lines
    // up with catalogue row i in cv::kSpecs; the tests below index parameters by that position.
    juce::Array<juce::AudioProcessorParameter*> list;
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter())
            list.add(param);
    return list;
}
} // namespace

TEST(HostTest, Identity)
{
    const auto d = describe();
    EXPECT_EQ(d.name, "Corvane");
    EXPECT_EQ(d.manufacturerName, "Pellworth");
    EXPECT_EQ(d.version, "1.0.1");
    EXPECT_EQ(d.pluginFormatName, "VST3");
    // The category is matched piece by piece, since the host's category string joins several
    // words.
    EXPECT_TRUE(d.category.contains("Mastering")) << d.category;
    EXPECT_TRUE(d.category.contains("Dynamics")) << d.category;
    EXPECT_TRUE(d.category.contains("EQ")) << d.category;
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
}

TEST(HostTest, ParametersInCatalogueOrder)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->getBypassParameter(), nullptr);
    // The host's list holds one more than the catalogue: the bypass parameter.
    EXPECT_EQ(p->getParameters().size(), cv::kNumParams + 1);
    const auto params = ownParameters(*p);
    ASSERT_EQ(params.size(), cv::kNumParams);

    // Position i must be row i, so this loop checks both the catalogue order and each row's name,
    // automation flag and text.
    for (int i = 0; i < cv::kNumParams; ++i)
    {
        const auto& row = cv::kSpecs[(size_t) i];
        auto* param = params[i];
        EXPECT_EQ(param->getName(100), juce::String(row.name)) << i;
        EXPECT_EQ(param->isAutomatable(), row.automatable) << row.id;

        // Choices and toggles are checked by their step count and by the texts at the two ends; a
        // toggle's items are Off and On, a choice's are its "|"-separated list.
        if (row.unit == cv::Choice || row.unit == cv::Toggle)
        {
            juce::StringArray items;
            if (row.unit == cv::Choice)
                items.addTokens(row.choices, "|", "");
            else
                items = { "Off", "On" };
            EXPECT_EQ(param->getNumSteps(), items.size()) << row.id;
            EXPECT_EQ(param->getText(0.0f, 100), items[0]) << row.id;
            EXPECT_EQ(param->getText(1.0f, 100), items[items.size() - 1]) << row.id;
            continue;
        }
        // Continuous rows: the default must be the row's plain default mapped through its range,
        // and the text at 0, 0.5 and 1 must match formatValue of the plain value there.
        const auto range = cv::rangeFor(row);
        EXPECT_NEAR(param->getDefaultValue(), range.convertTo0to1(row.def), 1e-5f) << row.id;
        for (float x : { 0.0f, 0.5f, 1.0f })
            EXPECT_EQ(param->getText(x, 100), cv::formatValue(row, range.convertFrom0to1(x))) << row.id << " at " << x;
    }
}

TEST(HostTest, BusLayouts)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool ok; };
    // Mono to mono and stereo to stereo are accepted; the two mixed layouts are refused.
    for (const auto& c : { Case { Set::mono(), Set::mono(), true }, Case { Set::stereo(), Set::mono(), false },
                           Case { Set::mono(), Set::stereo(), false }, Case { Set::stereo(), Set::stereo(), true } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p->checkBusesLayoutSupported(layout), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(HostTest, OddBlocksAtEveryRateGiveFiniteOutput)
{
    // Each rate prepares for 4096-sample blocks and then gets blocks of 1, 17, sizes around 512
    // and a full 4096, filled with random samples in [-0.8, 0.8) from a fixed seed.
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto p = load(rate, 4096);
        ASSERT_NE(p, nullptr);
        p->prepareToPlay(rate, 4096);
        const int latency = p->getLatencySamples();
        EXPECT_GE(latency, 0);
        juce::MidiBuffer midi;
        juce::Random random(7);
        for (int n : { 1, 17, 511, 512, 513, 1100, 4096 })
        {
            juce::AudioBuffer<float> buffer(2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample(ch, i, random.nextFloat() * 1.6f - 0.8f);
            p->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i))) << rate << " block " << n;
        }
        // Odd block sizes must not move the latency reported once the processor has been prepared.
        EXPECT_EQ(p->getLatencySamples(), latency) << rate;
        p->releaseResources();
    }
}

TEST(HostTest, StateRoundTripIntoAFreshInstance)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    const auto params = ownParameters(*a);
    juce::Random random(11);
    // Each parameter is set inside a change gesture, as a host records automation, to a random
    // normalised value from a fixed seed.
    for (auto* param : params)
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost(random.nextFloat());
        param->endChangeGesture();
    }
    juce::MemoryBlock state;
    a->getStateInformation(state);
    EXPECT_GT(state.getSize(), 0u);

    auto b = load();
    ASSERT_NE(b, nullptr);
    b->setStateInformation(state.getData(), (int) state.getSize());
    const auto restored = ownParameters(*b);
    ASSERT_EQ(restored.size(), params.size());
    // Every parameter must read back the same text; only continuous rows are also compared by
    // normalised value, to within 1e-4.
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = cv::kSpecs[(size_t) i];
        EXPECT_EQ(restored[i]->getCurrentValueAsText(), params[i]->getCurrentValueAsText()) << row.id;
        if (row.unit != cv::Choice && row.unit != cv::Toggle)
            EXPECT_NEAR(restored[i]->getValue(), params[i]->getValue(), 1e-4f) << row.id;
    }
}

// The plug-in's own state inside the host's VST3 state, and back.
static std::unique_ptr<juce::XmlElement> pluginXml(const juce::MemoryBlock& hostState)
{
    // The host's state is binary XML whose IComponent child holds the plug-in's own binary XML as
    // base64; both layers are undone here, and nullptr comes back when the outer layer cannot be
    // read or has no IComponent.
    auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    if (head == nullptr || head->getChildByName("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock component;
    component.fromBase64Encoding(head->getChildByName("IComponent")->getAllSubText());
    return juce::AudioProcessor::getXmlFromBinary(component.getData(), (int) component.getSize());
}

// The reverse of pluginXml: re-encodes the plug-in XML, swaps it in as IComponent's only text and
// keeps the rest of the host's state, so it expects a state from which pluginXml could read the
// plug-in's part.
static juce::MemoryBlock hostStateWith(const juce::MemoryBlock& hostState, const juce::XmlElement& plugin)
{
    auto head = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    juce::AudioProcessor::copyXmlToBinary(plugin, component);
    auto* element = head->getChildByName("IComponent");
    element->deleteAllTextElements();
    element->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*head, out);
    return out;
}

// A state holding every field the plug-in saves: parameters, order, solve
// settings, reference, analysis, headline, notes, two snapshots and a basis.
static juce::MemoryBlock fullState(juce::AudioPluginInstance& p)
{
    // Starts from what the instance saves itself and sets every field to a value other than a
    // fresh instance's, so any field the round trip drops or resets is seen.
    juce::MemoryBlock plain;
    p.getStateInformation(plain);
    auto xml = pluginXml(plain);
    auto* corvane = xml->getChildByName("CORVANE");
    corvane->setAttribute("order", "8,7,6,5,4,3,2,1,0");
    corvane->setAttribute("genre", 4);
    corvane->setAttribute("style", 2);
    corvane->setAttribute("intensity", 0);
    corvane->setAttribute("recipes", 0x21);
    corvane->setAttribute("useRef", 1);
    juce::StringArray ref;
    // 31 reference values from -7.00 to 8.00 in steps of 0.5, written with two decimals: i = 0
    // gives "-7.00", i = 30 gives "8.00".
    for (int i = 0; i < 31; ++i)
        ref.add(juce::String(0.5 * i - 7.0, 2));
    corvane->setAttribute("ref", ref.joinIntoString(","));
    // 1120 zero bytes with only the version word and the valid flag set; the test reads the same
    // two bytes back after the round trip.
    juce::MemoryBlock analysis(1120, true);
    const juce::uint32 version = 3;
    std::memcpy(analysis.getData(), &version, 4);
    analysis[4] = 1; // valid
    corvane->setAttribute("analysis", analysis.toBase64Encoding());
    corvane->setAttribute("headline", "Tailored for Techno / Punchy / Gentle");
    // Any notes already saved are removed first, so the one note inserted here is the first NOTE
    // child that the test later reads.
    corvane->deleteAllChildElementsWithTagName("NOTE");
    auto* note = new juce::XmlElement("NOTE");
    note->setAttribute("mod", 3);
    note->setAttribute("text", "Bus comp: 2.0 dB of glue.");
    corvane->insertChildElement(note, 0);
    auto* snaps = corvane->getChildByName("SNAPS");
    snaps->setAttribute("active", 1);
    snaps->setAttribute("preset", "Loud one");
    // Two snapshots, in slots 1 and 3, with labels "12:31  Techno" and "12:33  Techno" and one
    // parameter each (bc_thr at -21 and -23).
    for (int slot : { 1, 3 })
    {
        auto* snap = new juce::XmlElement("SNAP");
        snap->setAttribute("order", "0,1,2,3,4,5,6,7,8");
        snap->setAttribute("genre", slot);
        snap->setAttribute("label", "12:3" + juce::String(slot) + "  Techno");
        snap->createNewChildElement("P")->setAttribute("bc_thr", -20.0 - slot);
        snap->setAttribute("slot", slot);
        snaps->addChildElement(snap);
    }
    // The basis carries every row at its default plus its own order and the amKnown and amBc
    // fields.
    auto* basis = snaps->createNewChildElement("BASIS");
    basis->setAttribute("name", "snapshot B");
    for (const auto& row : cv::kSpecs)
        basis->setAttribute(row.id, (double) row.def);
    basis->setAttribute("order", "0,1,2,3,4,5,6,7,8");
    basis->setAttribute("amKnown", 1);
    basis->setAttribute("amBc", 1.5);
    return hostStateWith(plain, *xml);
}

TEST(HostTest, EverySavedFieldSurvivesTheHost)
{
    auto a = load();
    auto b = load();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const auto state = fullState(*a);
    // The crafted state goes into a, a's save into b and b's save out again, so the fields survive
    // two restores and two saves.
    a->setStateInformation(state.getData(), (int) state.getSize());
    juce::MemoryBlock fromA, fromB;
    a->getStateInformation(fromA);
    b->setStateInformation(fromA.getData(), (int) fromA.getSize());
    b->getStateInformation(fromB);

    const auto xmlIn = pluginXml(state);
    const auto xmlA = pluginXml(fromA);
    const auto xmlB = pluginXml(fromB);
    ASSERT_NE(xmlA, nullptr);
    ASSERT_NE(xmlB, nullptr);
    // The second argument false means attribute order is not ignored: a's and b's saves must match
    // as written, attribute order included.
    EXPECT_TRUE(xmlA->isEquivalentTo(xmlB.get(), false));
    const auto* in = xmlIn->getChildByName("CORVANE");
    const auto* c = xmlB->getChildByName("CORVANE");
    for (const char* attribute : { "order", "genre", "style", "intensity", "recipes", "useRef", "ref", "headline" })
        EXPECT_EQ(c->getStringAttribute(attribute), in->getStringAttribute(attribute)) << attribute;
    // The analysis comes back whole and valid (its unset rate and tempo read as their defaults).
    juce::MemoryBlock analysis;
    ASSERT_TRUE(analysis.fromBase64Encoding(c->getStringAttribute("analysis")));
    ASSERT_EQ(analysis.getSize(), 1120u);
    // Bytes 0 and 4 are where the crafted block put the version word and the valid flag.
    EXPECT_EQ(analysis[0], 3);
    EXPECT_EQ(analysis[4], 1);
    EXPECT_EQ(c->getChildByName("NOTE")->getStringAttribute("text"), "Bus comp: 2.0 dB of glue.");
    const auto* snaps = c->getChildByName("SNAPS");
    EXPECT_EQ(snaps->getIntAttribute("active"), 1);
    EXPECT_EQ(snaps->getStringAttribute("preset"), "Loud one");
    // Exactly the two crafted snapshots must come back, each with its label intact.
    int restoredSnaps = 0;
    for (auto* snap : snaps->getChildWithTagNameIterator("SNAP"))
    {
        ++restoredSnaps;
        EXPECT_TRUE(snap->getStringAttribute("label").startsWith("12:3"));
    }
    EXPECT_EQ(restoredSnaps, 2);
    const auto* basis = snaps->getChildByName("BASIS");
    ASSERT_NE(basis, nullptr);
    EXPECT_EQ(basis->getStringAttribute("name"), "snapshot B");
    EXPECT_DOUBLE_EQ(basis->getDoubleAttribute("amBc"), 1.5);
}

namespace
{
// At 48 kHz a 480-sample block is 10 ms, so toggles on block boundaries fall on whole 10 ms steps.
constexpr double kBypassRate = 48000.0;
constexpr int kBypassBlock = 480; // 10 ms

// How a host bypasses: by the bypass parameter, or by calling processBlockBypassed instead of processBlock.
enum class BypassBy { Parameter, Call };

// A bypass change at sample `at`; renderBypassing applies it only when `at` is exactly the start
// of a block, so it must be a multiple of kBypassBlock.
struct Toggle
{
    size_t at;
    bool bypassed;
};

// The music through a freshly loaded instance with EQ, bus comp and saturation at work, bypassed and back
// at the given samples (block boundaries).
cv::test::Output renderBypassing(const cv::test::Music& music, const std::vector<Toggle>& toggles, BypassBy by,
                                 int& latency)
{
    auto p = load(kBypassRate, kBypassBlock);
    cv::test::Output out;
    if (p == nullptr)
        return out;
    const auto params = ownParameters(*p);
    // Values in each row's own unit; toggles are written as they are (0 or 1), the others go
    // through the row's range to a normalised value.
    const std::pair<const char*, float> settings[] = { { "eq_on", 1.0f }, { "eq_b2_g", 4.0f }, { "bc_on", 1.0f },
                                                       { "bc_thr", -30.0f }, { "bc_rat", 4.0f }, { "sa_on", 1.0f } };
    for (auto [id, plain] : settings)
    {
        const auto& row = cv::kSpecs[(size_t) cv::specIndex(id)];
        const float norm = row.unit == cv::Toggle ? plain : cv::rangeFor(row).convertTo0to1(plain);
        // Indexing by catalogue row works because the own parameters come in catalogue order, as
        // ParametersInCatalogueOrder checks.
        params[cv::specIndex(id)]->setValueNotifyingHost(norm);
    }
    p->prepareToPlay(kBypassRate, kBypassBlock);
    // The plug-in reports its latency as it is activated; the host hears of it on the message thread.
    for (int wait = 0; wait < 40 && p->getLatencySamples() == 0; ++wait)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    // If the latency never turns non-zero, the wait above ends after 40 rounds of 50 ms (2 s) and
    // 0 is returned, which the test's ASSERT_GT catches.
    latency = p->getLatencySamples();
    juce::AudioBuffer<float> buffer(2, kBypassBlock);
    juce::MidiBuffer midi;
    bool bypassed = false;
    // Only whole blocks are played: the 1.6 s of music at 48 kHz is 76800 samples, exactly 160
    // blocks.
    for (size_t done = 0; done + kBypassBlock <= music.left.size(); done += kBypassBlock)
    {
        // Toggles take effect before the block starting at their sample; by parameter, the bypass
        // parameter is written, and by call, the state picks processBlockBypassed below.
        for (const auto& t : toggles)
            if (t.at == done)
            {
                bypassed = t.bypassed;
                if (by == BypassBy::Parameter)
                    p->getBypassParameter()->setValueNotifyingHost(bypassed ? 1.0f : 0.0f);
            }
        for (int i = 0; i < kBypassBlock; ++i)
        {
            // The input is played at half level, the same 0.5 the delayed reference in the test
            // uses.
            buffer.setSample(0, i, 0.5f * music.left[done + (size_t) i]);
            buffer.setSample(1, i, 0.5f * music.right[done + (size_t) i]);
        }
        if (by == BypassBy::Call && bypassed)
            p->processBlockBypassed(buffer, midi);
        else
            p->processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBypassBlock);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + kBypassBlock);
    }
    return out;
}

std::string describeToggle(const cv::test::Verdict& v)
{
    // Each of the verdict's three figures with one decimal, for the failure messages.
    return "peak " + juce::String(v.peakOverStatic, 1).toStdString() + " dB over the louder render, dip "
           + juce::String(v.deepestDip, 1).toStdString() + " dB below the quieter, click "
           + juce::String(v.clickOverStatic, 1).toStdString() + " dB over the larger own second difference";
}
} // namespace

// Bypassed, the plug-in plays its input delayed by the latency it reports, and going in and out of bypass
// crossfades with the chain, which keeps running unheard: no burst, gap or click at a toggle, and the chain's
// own sound soon after bypass off, as if it had never been bypassed; the share of the dry signal moves by no
// more than three times what the 20 ms fade moves it in 1 ms, never from one to the other at once. Both ways
// a host bypasses, and two toggles 10 ms apart.
TEST(HostTest, BypassKeepsTheLatencyAndCrossfades)
{
    using namespace cv::test;
    const auto music = cv::test::music(1.6, kBypassRate);
    // On a bass note and off on a kick, where an undelayed bypass clicks; twice, 10 ms apart, on a kick.
    const size_t on = 14400, off = 48000, twiceOn = 48000, twiceOff = twiceOn + kBypassBlock;
    // Milliseconds to samples at 48 kHz, e.g. 30 ms gives 1440 samples; on (14400) is 300 ms in,
    // off (48000) 1 s, and twiceOff one 10 ms block after twiceOn.
    const auto ms = [](double millis) { return (size_t) (millis * kBypassRate / 1000.0); };
    int latency = 0;
    const auto never = renderBypassing(music, {}, BypassBy::Parameter, latency);
    ASSERT_FALSE(never.left.empty());
    ASSERT_GT(latency, 0);
    // What the bypass should play: the half-level input shifted by the reported latency, silent
    // before it.
    Output delayed { std::vector<float>(never.left.size()), std::vector<float>(never.left.size()) };
    for (size_t i = (size_t) latency; i < delayed.left.size(); ++i)
    {
        delayed.left[i] = 0.5f * music.left[i - (size_t) latency];
        delayed.right[i] = 0.5f * music.right[i - (size_t) latency];
    }

    for (auto by : { BypassBy::Parameter, BypassBy::Call })
    {
        const std::string way = by == BypassBy::Parameter ? "by the bypass parameter" : "by processBlockBypassed";
        // Each toggled render loads a fresh instance, whose latency must equal the first one's.
        int seen = 0;
        const auto toggled = renderBypassing(music, { { on, true }, { off, false } }, by, seen);
        ASSERT_EQ(seen, latency);
        // From 30 ms after bypass on, once the 20 ms fade is over, up to bypass off (samples 15840
        // to 48000), the output must be the delayed input to within 1e-6.
        EXPECT_LE(largestDifference(toggled, delayed, on + ms(30), off), 1e-6f)
            << way << ": bypassed from 30 ms on, the largest difference to the input delayed by the latency ("
            << latency << " samples)";
        // After bypass on the output should end up as the delayed input, after bypass off as the
        // never-bypassed render.
        const std::tuple<size_t, const Output*, const char*> toggles[] = { { on, &delayed, "on" },
                                                                           { off, &never, "off" } };
        for (auto [at, last, name] : toggles)
        {
            // Over the 200 ms after each toggle the toggled render is judged against both steady
            // renders: at most 3 dB of peak over them, 20 dB of dip and 3 dB of click.
            const auto v = judgeAgainst(toggled, { &never, &delayed }, *last, at, at + ms(200), at, kBypassRate);
            EXPECT_LE(v.peakOverStatic, 3.0f) << way << ", bypass " << name << ": " << describeToggle(v);
            EXPECT_LE(v.deepestDip, 20.0f) << way << ", bypass " << name << ": " << describeToggle(v);
            EXPECT_LE(v.clickOverStatic, 3.0f) << way << ", bypass " << name << ": " << describeToggle(v);
        }
        const auto expectFades = [&](const Output& render, size_t at, const std::string& name) {
            // 1 ms windows from 10 ms before to 30 ms after the toggle; a 20 ms fade moves the dry
            // share by 1/20 = 0.05 per ms, and three times that gives the 0.15 limit.
            EXPECT_LE(largestShareStep(render, never, delayed, at - ms(10), at + ms(30), ms(1)), 0.15)
                << way << ", bypass " << name << ": the largest change of the dry signal's share in the output from "
                << "one 1 ms window to the next";
        };
        expectFades(toggled, on, "on");
        expectFades(toggled, off, "off");
        // From 250 ms after bypass off to the end, the level in 50 ms windows must stay within 1
        // dB of the never-bypassed render.
        EXPECT_LE(largestLevelGap(toggled, never, off + ms(250), toggled.left.size(), ms(50), ms(10)), 1.0f)
            << way << ": from 250 ms after bypass off, the largest gap in 50 ms windows to the never bypassed "
                      "render, dB";

        // Bypass on and off one 10 ms block apart, so the second toggle comes while the first fade
        // is still running.
        const auto twice = renderBypassing(music, { { twiceOn, true }, { twiceOff, false } }, by, seen);
        expectFades(twice, twiceOn, "on, 10 ms before off");
        expectFades(twice, twiceOff, "off, 10 ms after on");
        const auto v =
            judgeAgainst(twice, { &never, &delayed }, never, twiceOn, twiceOn + ms(200), twiceOff, kBypassRate);
        EXPECT_LE(v.peakOverStatic, 3.0f) << way << ", on and off 10 ms apart: " << describeToggle(v);
        EXPECT_LE(v.deepestDip, 20.0f) << way << ", on and off 10 ms apart: " << describeToggle(v);
        EXPECT_LE(v.clickOverStatic, 3.0f) << way << ", on and off 10 ms apart: " << describeToggle(v);
        EXPECT_LE(largestLevelGap(twice, never, twiceOff + ms(250), twice.left.size(), ms(50), ms(10)), 1.0f)
            << way << ", on and off 10 ms apart: from 250 ms after bypass off, the largest gap in 50 ms windows to "
                      "the never bypassed render, dB";
    }
}

// An X error (a request about a window that is already gone) must not end the run.
static int forgivingXErrors(Display*, XErrorEvent*)
{
    // Returning from the handler instead of leaving Xlib's default handler in place lets the run
    // go on after such an error.
    return 0;
}

int main(int argc, char** argv)
{
    // The handler is installed before the GUI initialiser, so X errors raised while the framework
    // sets up are covered too.
    XSetErrorHandler(forgivingXErrors);
    // Starts the message thread the framework needs; renderBypassing runs its dispatch loop while
    // waiting for the reported latency.
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
