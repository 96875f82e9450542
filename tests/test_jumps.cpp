// Changes of settings while music plays cross over from the old sound to the new one: no burst, no dip or
// run of zeros, no click, and the new sound soon after; online and offline, at several rates and block
// sizes. Gain staging (input up, output down) keeps the level, and a batch the plug-in writes itself is
// taken whole however its writes fall against the audio thread's chunks.
#include "tests/TransitionRig.h"
#include "listen/Profiles.h"
#include "listen/Solver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
using namespace cv::test;

struct Pair
{
    std::string name;
    Norms from, to;
    float amplitude = 0.5f;
};

// A few changes reach the new settings' sound later than the bound, or click a little more than either static
// output: the new chain starts from reset while the held-still new settings carry a history, and some state
// (the transient shaper's envelopes above all) only falls in line with it at a later event of the music.
// Such stragglers are counted, and even they stay within these wider marks.
constexpr double kStragglerSeconds = 0.7;
constexpr float kStragglerClickDb = 4.0f;

// Checks one change; returns whether it was a straggler (within the wider marks only).
bool expectCrossover(const Pair& pair, Play how, const Music& music)
{
    how.amplitude = pair.amplitude;
    const auto before = play(how, music, pair.from);
    const auto after = play(how, music, pair.to);
    const auto changing = play(how, music, pair.from, [&](CorvaneProcessor& p) { hostWrites(p, pair.to); });
    const auto v = judge(how, changing, before, after);
    const auto where = pair.name + " at " + std::to_string((int) how.rate) + " Hz, blocks of "
                       + std::to_string(how.block) + (how.offline ? ", offline" : "");
    EXPECT_LE(v.peakOverStatic, 3.0f) << where;
    EXPECT_LE(v.deepestDip, 20.0f) << where;
    EXPECT_FALSE(v.zerosOfItsOwn) << where;
    EXPECT_LE(v.clickOverStatic, kStragglerClickDb) << where;
    EXPECT_LE(v.secondsToNew, kStragglerSeconds) << where;
    const bool late = v.secondsToNew > std::max(0.25, 3.0 * longestAttack(pair.to));
    const bool straggler = late || v.clickOverStatic > 3.0f;
    if (straggler)
        std::printf("straggler: %s: %.2f s to the new sound, click %+.1f dB\n", where.c_str(), v.secondsToNew,
                    v.clickOverStatic);
    return straggler;
}

std::vector<Pair> randomPairs(int count, juce::uint32 seed = 1234)
{
    juce::Random random(seed);
    std::vector<Pair> pairs;
    for (int i = 0; i < count; ++i)
    {
        auto from = randomSet(random);
        pairs.push_back({ "random pair " + std::to_string(i), from, randomSet(random) });
    }
    return pairs;
}

std::vector<Pair> namedPairs()
{
    const std::vector<int> every { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
    auto deep = chainOf({ cv::kMultiband }, true, 0.0f);
    for (const char* band : { "lo", "mi", "hi" })
    {
        const juce::String b(band);
        setPlainIn(deep, ("mb_" + b + "_thr").toRawUTF8(), -48.5f);
        setPlainIn(deep, ("mb_" + b + "_rat").toRawUTF8(), 5.5f);
        setPlainIn(deep, ("mb_" + b + "_att").toRawUTF8(), 15.0f);
    }
    auto slowDeep = deep;
    setPlainIn(slowDeep, "mb_hi_att", 100.0f);
    return {
        { "all max to all min", everyAt(1.0f), everyAt(0.0f) },
        { "all min to all max", everyAt(0.0f), everyAt(1.0f) },
        { "all max to all min, near-silent input", everyAt(1.0f), everyAt(0.0f), 0.001f },
        { "all min to all max, near-silent input", everyAt(0.0f), everyAt(1.0f), 0.001f },
        { "input +24 dB to -24 dB", chainOf(every, true, 24.0f), chainOf(every, true, -24.0f) },
        { "input -24 dB to +24 dB", chainOf(every, true, -24.0f), chainOf(every, true, 24.0f) },
        { "Self-master to Hand-off", chainOf(every, true, 12.0f), chainOf(every, false, 12.0f) },
        { "Self-master at +24 dB to Hand-off at 0 dB", chainOf({ 0, 3, 8 }, true, 24.0f), chainOf({ 0, 3 }, false, 0.0f) },
        { "the multiband at a deep threshold restarting", chainOf({}, true, 0.0f), deep },
        { "the multiband at a deep threshold, 100 ms attack", chainOf({}, true, 0.0f), slowDeep },
        { "from a deep multiband to none", deep, chainOf({}, true, 0.0f) },
    };
}

Play at(double rate, int block, bool offline = false) { return playAt(rate, block, offline); }
} // namespace

// 150 random pairs at 48 kHz in blocks of 512, in five shards so they run side by side.
class RandomPairs : public ::testing::TestWithParam<int>
{
};

TEST_P(RandomPairs, CrossOverWithoutBurstDipOrClick)
{
    const auto music = cv::test::music(2.0, 48000.0);
    const auto pairs = randomPairs(150);
    int stragglers = 0;
    for (size_t i = (size_t) GetParam(); i < pairs.size(); i += 5)
        stragglers += expectCrossover(pairs[i], at(48000.0, 512), music) ? 1 : 0;
    EXPECT_LE(stragglers, 1) << "of 30";
}

INSTANTIATE_TEST_SUITE_P(Transitions, RandomPairs, ::testing::Range(0, 5));

TEST(Transitions, RandomPairsAtOtherRatesAndBlocksAndOffline)
{
    const auto pairs = randomPairs(20, 99);
    int stragglers = 0;
    for (const auto& how : { at(44100.0, 64), at(96000.0, 1024), at(48000.0, 256, true) })
    {
        const auto music = cv::test::music(2.0, how.rate);
        for (const auto& pair : pairs)
            stragglers += expectCrossover(pair, how, music) ? 1 : 0;
    }
    EXPECT_LE(stragglers, 2) << "of 60";
}

TEST(Transitions, NamedJumps)
{
    const auto pairs = namedPairs();
    int stragglers = 0;
    for (const auto& how : { at(44100.0, 64), at(48000.0, 512), at(96000.0, 1024), at(48000.0, 512, true) })
    {
        const auto music = cv::test::music(2.0, how.rate);
        for (const auto& pair : pairs)
            stragglers += expectCrossover(pair, how, music) ? 1 : 0;
    }
    EXPECT_LE(stragglers, 1) << "of 44";
}

// Loud music, saturation and clipper taming +24 dB into the chain, then in 0 dB with both off in one host
// edit, landing on a loud moment: the old audio in the latency lines must never meet the new settings.
TEST(Transitions, OldAudioNeverPlaysThroughTheNewSettings)
{
    auto from = chainOf({ cv::kSaturation, cv::kClipper }, true, 24.0f);
    auto to = chainOf({}, true, 0.0f);
    for (const auto& how0 : { at(48000.0, 512), at(96000.0, 4096), at(44100.0, 64) })
    {
        const auto music = cv::test::music(2.0, how0.rate);
        for (double changeAt : { 0.3, 0.4836, 0.5, 0.6 }) // 0.4836 s: on a kick
        {
            Play how = how0;
            how.changeAt = changeAt;
            how.amplitude = 0.9f;
            const auto before = play(how, music, from), after = play(how, music, to);
            const auto changing = play(how, music, from, [&](CorvaneProcessor& p) { hostWrites(p, to); });
            const auto v = judge(how, changing, before, after);
            EXPECT_LE(v.peakOverStatic, 1.0f) << how.rate << " Hz, change at " << changeAt << " s";
        }
    }
}

// Input up and output down by the same amount in one host edit, and back (no module on): the output gain
// meets the audio the input gain made, and both move in dB, so the level holds in every 5 ms and never peaks
// above the static one. Trades below the input-step rule move smoothly; 24 dB crosses over.
TEST(Transitions, GainStagingKeepsTheLevel)
{
    struct Stage
    {
        float inFrom, outFrom, inTo, outTo;
    };
    std::vector<Stage> stages;
    for (float x : { 6.0f, 9.0f, 11.0f, 24.0f })
        for (float sign : { 1.0f, -1.0f })
        {
            stages.push_back({ 0, 0, sign * x, -sign * x });
            stages.push_back({ sign * x, -sign * x, 0, 0 });
        }
    for (const auto& how : { at(48000.0, 512), at(192000.0, 64), at(44100.0, 32) })
    {
        const auto music = cv::test::music(1.0, how.rate);
        const auto five = (size_t) (0.005 * how.rate);
        for (const auto& s : stages)
        {
            auto from = chainOf({}, true, s.inFrom), to = chainOf({}, true, s.inTo);
            setPlainIn(from, "out", s.outFrom);
            setPlainIn(to, "out", s.outTo);
            Play h = how;
            h.seconds = 0.8;
            h.amplitude = 0.5f;
            const auto before = play(h, music, from), after = play(h, music, to);
            const auto changing = play(h, music, from, [&](CorvaneProcessor& p) { hostWrites(p, to); });
            const auto where = "in " + std::to_string((int) s.inFrom) + " out " + std::to_string((int) s.outFrom)
                               + " to in " + std::to_string((int) s.inTo) + " out " + std::to_string((int) s.outTo)
                               + " at " + std::to_string((int) how.rate) + " Hz, blocks of "
                               + std::to_string(how.block);
            const size_t from5 = changeIndex(h), to5 = changing.left.size();
            EXPECT_LE(judge(h, changing, before, after).peakOverStatic, 0.5f) << where << ": peak over the static, dB";
            EXPECT_LE(std::max(largestLevelGap(changing, before, from5, to5, five, five),
                               largestLevelGap(changing, after, from5, to5, five, five)),
                      0.5f)
                << where << ": largest gap to the static output in 5 ms windows, dB";
        }
    }
}

namespace
{
// Runs one block of music each time a parameter is written: the audio thread's chunks falling between the
// writes of a batch.
struct BetweenTheWrites : juce::AudioProcessorParameter::Listener
{
    std::function<void()> block;
    bool armed = false;
    void parameterValueChanged(int, float) override
    {
        if (armed && block)
            block();
    }
    void parameterGestureChanged(int, bool) override {}
};

struct Stream
{
    CorvaneProcessor p;
    const Music& music;
    size_t pos = 0;
    Output out;
    juce::AudioBuffer<float> buffer { 2, 64 };
    juce::MidiBuffer midi;

    explicit Stream(const Music& m) : music(m) { p.prepareToPlay(48000.0, 64); }
    void block()
    {
        for (int i = 0; i < 64; ++i)
        {
            buffer.setSample(0, i, 0.5f * music.left[(pos + (size_t) i) % music.left.size()]);
            buffer.setSample(1, i, 0.5f * music.right[(pos + (size_t) i) % music.left.size()]);
        }
        pos += 64;
        p.processBlock(buffer, midi);
        out.left.insert(out.left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 64);
        out.right.insert(out.right.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + 64);
    }
    void blocks(int count)
    {
        for (int i = 0; i < count; ++i)
            block();
    }
};
} // namespace

// A recall, a preset-like tree, a plan and a restored state each reach the audio path as one change: with
// audio chunks run between their writes the output is the same, sample for sample, as with the whole batch
// written between two chunks at the moment the interleaved one was taken.
TEST(Transitions, ABatchIsTakenWholeHoweverItsWritesFall)
{
    const auto music = cv::test::music(2.0, 48000.0);
    cv::SolveSettings settings;
    settings.genre = cv::kHouse;
    const auto plan = cv::genericPlan(settings);

    juce::MemoryBlock state;
    juce::ValueTree tree;
    {
        CorvaneProcessor source;
        hostWrites(source, chainOf({ 0, 1, 3, 4, 6, 8 }, true, 3.0f));
        source.setOrder({ 8, 7, 6, 5, 4, 3, 2, 1, 0 });
        source.getStateInformation(state);
        tree = source.makeSnapTree();
    }
    const std::vector<std::pair<std::string, std::function<void(CorvaneProcessor&)>>> batches = {
        { "snapshot tree", [&](CorvaneProcessor& p) { p.applySnapTree(tree, "snapshot A"); } },
        { "plan", [&](CorvaneProcessor& p) { p.applyPlan(plan); } },
        { "state", [&](CorvaneProcessor& p) { p.setStateInformation(state.getData(), (int) state.getSize()); } },
    };
    for (const auto& [name, write] : batches)
    {
        // Interleaved: a chunk after every write.
        Stream interleaved(music);
        interleaved.blocks(200);
        BetweenTheWrites between;
        between.block = [&] { interleaved.block(); };
        for (auto* param : interleaved.p.getParameters())
            param->addListener(&between);
        const size_t startedAt = interleaved.pos;
        between.armed = true;
        write(interleaved.p);
        between.armed = false;
        const int during = (int) ((interleaved.pos - startedAt) / 64);
        ASSERT_GT(during, 3) << name;
        interleaved.blocks(200);
        for (auto* param : interleaved.p.getParameters())
            param->removeListener(&between);

        // Whole: written between the chunks at the end of the interleaved writes.
        Stream whole(music);
        whole.blocks(200 + during);
        write(whole.p);
        whole.blocks(200);

        ASSERT_EQ(interleaved.out.left.size(), whole.out.left.size());
        size_t differ = 0;
        for (size_t i = 0; i < whole.out.left.size(); ++i)
            differ += interleaved.out.left[i] != whole.out.left[i] || interleaved.out.right[i] != whole.out.right[i];
        EXPECT_EQ(differ, 0u) << name << ": " << during << " chunks ran between its writes";
    }
}

// Recalls while an audio thread runs, each landing in the warm-up or the fade of the one before, with the
// host's bypass going on and off: under ThreadSanitizer this shows the crossover shares nothing unguarded.
TEST(Transitions, RecallsWhileTheAudioRuns)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 256);
    hostWrites(p, chainOf({ 0, 3, 4, 6, 8 }, true, 6.0f));
    p.storeSnap(0);
    hostWrites(p, chainOf({ 1, 2, 5, 7 }, false, -3.0f));
    p.storeSnap(1);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        const auto music = cv::test::music(1.0, 48000.0);
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        size_t pos = 0;
        while (! done.load())
        {
            for (int i = 0; i < 256; ++i, ++pos)
            {
                buffer.setSample(0, i, 0.5f * music.left[pos % music.left.size()]);
                buffer.setSample(1, i, 0.5f * music.right[pos % music.left.size()]);
            }
            // The host's bypass on and off now and then.
            if (blocks.load() / 20 % 2 == 1)
                p.processBlockBypassed(buffer, midi);
            else
                p.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i)));
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 40; ++i)
    {
        p.recallSnap(i % 2);
        const int seen = blocks.load();
        while (blocks.load() < seen + 3)
            std::this_thread::yield();
        // The panel's readers of the chain that plays.
        EXPECT_LE(p.chain().busComp.meter.load(), 0.0f);
        cv::SolveSettings amounts;
        p.measureAmounts(amounts);
    }
    done.store(true);
    audio.join();
}
