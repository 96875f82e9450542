// A change of all settings at once sounds the same however the host delivers it: restored as a state, written
// in one block, or half in one block and the rest in the next (or a few blocks later). None of them bursts
// over the louder of the old and new settings held still, none dips far under the quieter, the split one
// ends where the whole one does, and each reaches the new settings' sound within the time their dynamics
// need. Seeded random pairs of full settings, a share of them with slow attacks (a long warm-up), at
// several rates and block sizes, real time and offline.
#include "tests/TransitionRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>

namespace
{
using namespace cv::test;

constexpr int kPairs = 200;
constexpr int kShards = 20;
constexpr double kChangeAt = 0.3;       // s into the render
constexpr double kCompareFrom = 0.3;    // the split and the whole change sound alike from this long after it
constexpr double kMoreThanLimit = 0.12; // s rendered past the new-sound limit, to see the new sound hold

struct SplitPair
{
    int index = 0;
    Norms from, to;
    std::vector<int> firstHalf, secondHalf; // rows written in the change's first block, and later
    int gapBlocks = 2;                      // blocks between the halves in the spread-out split
    bool slow = false;                      // the new settings' dynamics attack slowly: a long warm-up
};

// The multiband, the dynamic EQ (one band) and the bus comp switched on with slow attacks: 50 to 100 ms on
// one multiband band and on the dynamic EQ band, 20 to 30 ms (the top of its range) on the bus comp.
void slowDynamics(Norms& n, juce::Random& random)
{
    for (const char* on : { "mb_on", "de_on", "bc_on" })
        n[(size_t) cv::specIndex(on)] = 1.0f;
    const char* bands[] = { "mb_lo_att", "mb_mi_att", "mb_hi_att" };
    setPlainIn(n, bands[random.nextInt(3)], 50.0f + 50.0f * random.nextFloat());
    const auto band = juce::String(1 + random.nextInt(4));
    n[(size_t) cv::specIndex("de_" + band + "_on")] = 1.0f;
    setPlainIn(n, ("de_" + band + "_att").toRawUTF8(), 50.0f + 50.0f * random.nextFloat());
    setPlainIn(n, "bc_att", 20.0f + 10.0f * random.nextFloat());
}

std::vector<SplitPair> splitPairs()
{
    juce::Random random(4141);
    std::vector<SplitPair> pairs;
    for (int i = 0; i < kPairs; ++i)
    {
        SplitPair pair;
        pair.index = i;
        pair.from = randomSet(random);
        pair.to = randomSet(random);
        pair.slow = i % 4 == 3;
        if (pair.slow)
            slowDynamics(pair.to, random);
        std::vector<int> rows((size_t) cv::kNumParams);
        std::iota(rows.begin(), rows.end(), 0);
        for (int k = cv::kNumParams - 1; k > 0; --k)
            std::swap(rows[(size_t) k], rows[(size_t) random.nextInt(k + 1)]);
        const auto half = rows.begin() + cv::kNumParams / 2;
        pair.firstHalf.assign(rows.begin(), half);
        pair.secondHalf.assign(half, rows.end());
        pair.gapBlocks = 2 + i % 7; // one block apart is the consecutive split
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// The four ways the host delivers the change.
enum Way
{
    kStateLoad,
    kOneBlock,
    kTwoBlocks,
    kSpreadOut,
    kWays
};
const char* const kWayNames[kWays] = { "(a) state load", "(b) one block", "(c) two blocks", "(c) spread out" };

std::vector<Event> changeOf(Way way, const SplitPair& pair, size_t at, int block, const juce::MemoryBlock& state)
{
    if (way == kStateLoad)
        return { loadsAt(at, state) };
    if (way == kOneBlock)
        return { writesAt(at, pair.to) };
    const int gap = way == kTwoBlocks ? 1 : pair.gapBlocks;
    return { writesRowsAt(at, pair.to, pair.firstHalf), writesRowsAt(at + (size_t) (gap * block), pair.to, pair.secondHalf) };
}

size_t lastWrite(Way way, const SplitPair& pair, size_t at, int block)
{
    return way == kTwoBlocks ? at + (size_t) block : way == kSpreadOut ? at + (size_t) (pair.gapBlocks * block) : at;
}

// The worst figures of a shard's renders in one configuration.
struct Worst
{
    float peak[kWays] { -100.0f, -100.0f, -100.0f, -100.0f };
    float dip[kWays] { -100.0f, -100.0f, -100.0f, -100.0f };
    double late[kWays] { -10.0, -10.0, -10.0, -10.0 }; // s past the new-sound limit (negative: within it)
    float splitGap = 0.0f;                              // dB between (b) and (c)
    int pairs = 0, failing = 0, stragglers = 0;

    void print(const std::string& config) const
    {
        std::printf("%s: %d pairs, %d over a mark, %d stragglers; worst:", config.c_str(), pairs, failing, stragglers);
        for (int w = 0; w < kWays; ++w)
            std::printf(" %s peak %+.1f dB dip %.1f dB %+.0f ms to the new sound past its limit;", kWayNames[w],
                        peak[w], dip[w], 1000.0 * late[w]);
        std::printf(" (b) against (c) %.2f dB\n", splitGap);
    }
};

struct Config
{
    double rate;
    int block;
    bool offline;
    std::string name() const
    {
        return std::to_string((int) rate) + " Hz / " + std::to_string(block) + (offline ? ", offline" : ", real time");
    }
};

// Plays one pair's four ways in a configuration against its static renders and checks each. A few whole
// changes come to the new sound later than their limit however they arrive: the new chain starts from reset
// while the settings held still carry a history, and some state (the transient shaper's envelopes above all)
// only falls in line with it at a later event of the music. Such a straggler is counted, not failed, and the
// other ways of its pair must come to the new sound no later than the change in one block does.
void expectAlike(const SplitPair& pair, const Config& config, const Output& before, const Output& after,
                 const Music& music, Worst& worst)
{
    auto how = playAt(config.rate, config.block, config.offline, before.left.size() / config.rate);
    how.changeAt = kChangeAt;
    const size_t at = changeIndex(how);
    const double limit = newSoundLimit(pair.to);
    const auto state = stateOf(pair.to);
    const auto where = "pair " + std::to_string(pair.index) + (pair.slow ? " (slow attacks)" : "") + " at "
                       + config.name();
    std::vector<Output> renders((size_t) kWays);
    bool failing = false;
    // The change in one block first: when even it comes to the new sound late, the pair is a straggler of
    // the whole change (see below), and the other ways must come to it no later than it does.
    double wholeSeconds = 0.0;
    for (int w : { kOneBlock, kStateLoad, kTwoBlocks, kSpreadOut })
    {
        const auto way = (Way) w;
        renders[(size_t) w] = play(how, music, pair.from, changeOf(way, pair, at, config.block, state));
        const auto& changing = renders[(size_t) w];
        const auto v = judgeAgainst(changing, { &before, &after }, after, at, changing.left.size(),
                                    lastWrite(way, pair, at, config.block), config.rate);
        const auto what = where + ", " + kWayNames[w];
        EXPECT_LE(v.peakOverStatic, 3.0f) << what << ": dB over the louder static";
        EXPECT_LE(v.deepestDip, 20.0f) << what << ": dB under the quieter static in 5 ms";
        if (way == kOneBlock)
        {
            wholeSeconds = v.secondsToNew;
            if (v.secondsToNew > limit)
            {
                ++worst.stragglers;
                std::printf("straggler: %s: %.2f s to the new sound, its limit %.2f s\n", what.c_str(), v.secondsToNew,
                            limit);
            }
        }
        else
            EXPECT_LE(v.secondsToNew, std::max(limit, wholeSeconds))
                << what << ": s to the new sound (from the last write); its limit " << limit
                << " s, the change in one block " << wholeSeconds << " s";
        failing = failing || v.peakOverStatic > 3.0f || v.deepestDip > 20.0f
                  || (way != kOneBlock && v.secondsToNew > std::max(limit, wholeSeconds));
        worst.peak[w] = std::max(worst.peak[w], v.peakOverStatic);
        worst.dip[w] = std::max(worst.dip[w], v.deepestDip);
        worst.late[w] = std::max(worst.late[w], v.secondsToNew - limit);
    }
    const auto fifty = (size_t) (0.050 * config.rate), ten = (size_t) (0.010 * config.rate);
    const float gap = largestLevelGap(renders[kOneBlock], renders[kTwoBlocks], at + (size_t) (kCompareFrom * config.rate),
                                      renders[kOneBlock].left.size(), fifty, ten);
    EXPECT_LE(gap, 0.5f) << where << ": dB between the change in one block and in two, in 50 ms from "
                         << (int) (1000.0 * kCompareFrom) << " ms after it";
    failing = failing || gap > 0.5f;
    worst.splitGap = std::max(worst.splitGap, gap);
    worst.failing += failing ? 1 : 0;
    worst.pairs += 1;
}

// Every pair at 48 kHz / 512 in real time; the first kElsewhere of each shard's ten also at 44.1 kHz / 64
// and 96 kHz / 1024 in real time, and at all three offline (the slow pairs are those of every fourth shard).
constexpr int kElsewhere = 4;

} // namespace

class SplitChanges : public ::testing::TestWithParam<int>
{
};

TEST_P(SplitChanges, SoundAsTheWholeChange)
{
    const auto pairs = splitPairs();
    const int shard = GetParam();
    const Config configs[] = { { 48000.0, 512, false }, { 44100.0, 64, false }, { 96000.0, 1024, false } };
    for (const auto& config : configs)
    {
        const bool everyPair = config.rate == 48000.0;
        const auto music = cv::test::music(2.5, config.rate);
        Worst realTime, offline;
        bool offlineChecked = false;
        int slot = 0;
        for (int i = shard; i < kPairs; i += kShards, ++slot)
        {
            const bool elsewhere = slot < kElsewhere;
            if (! everyPair && ! elsewhere)
                continue;
            const auto& pair = pairs[(size_t) i];
            auto how = playAt(config.rate, config.block, false);
            how.changeAt = kChangeAt;
            const size_t lastAt = changeIndex(how) + (size_t) (pair.gapBlocks * config.block);
            how.seconds = (double) lastAt / config.rate + newSoundLimit(pair.to) + kMoreThanLimit;
            const auto before = play(how, music, pair.from), after = play(how, music, pair.to);
            expectAlike(pair, config, before, after, music, realTime);
            if (! elsewhere)
                continue;
            // The settings held still render offline exactly as in real time (the offline path differs only
            // in the monitoring and the compare, both off here), so the same static renders judge both.
            if (! offlineChecked)
            {
                auto offlineHow = how;
                offlineHow.offline = true;
                const auto offlineBefore = play(offlineHow, music, pair.from);
                ASSERT_EQ(firstDifference(offlineBefore, before, 0), before.left.size())
                    << "pair " << i << " held still renders differently offline at " << config.name();
                offlineChecked = true;
            }
            expectAlike(pair, { config.rate, config.block, true }, before, after, music, offline);
        }
        realTime.print("shard " + std::to_string(shard) + ", " + config.name());
        offline.print("shard " + std::to_string(shard) + ", " + Config { config.rate, config.block, true }.name());
        EXPECT_LE(realTime.stragglers, 1) << config.name() << ": pairs whose change in one block came late";
        EXPECT_LE(offline.stragglers, 1) << config.name() << ", offline: pairs whose change in one block came late";
    }
}

INSTANTIATE_TEST_SUITE_P(SplitChanges, SplitChanges, ::testing::Range(0, kShards));

// The smallest split: the multiband (off, its low band's attack at 100 ms) switched on with the output
// +20 dB in one block, the input -20 dB in the next. The second half arrives while the first half's slow
// warm-up runs; the half-made settings (the output already up, the input not yet down) must never be heard.
TEST(SplitChanges, TheSecondHalfOfASlowWarmUpIsNeverHeardHalfMade)
{
    const auto how = playAt(48000.0, 512, false, 1.3);
    const auto music = cv::test::music(2.0, how.rate);
    auto from = defaults();
    setPlainIn(from, "mb_lo_att", 100.0f);
    auto to = from;
    to[(size_t) cv::specIndex("mb_on")] = 1.0f;
    setPlainIn(to, "out", 20.0f);
    setPlainIn(to, "in", -20.0f);
    const size_t at = changeIndex(how);
    const auto before = play(how, music, from), after = play(how, music, to);
    const auto whole = play(how, music, from, { writesAt(at, to) });
    const auto split = play(how, music, from,
                            { writesRowsAt(at, to, { cv::specIndex("mb_on"), cv::specIndex("out") }),
                              writesRowsAt(at + 512, to, { cv::specIndex("in") }) });
    const auto vWhole = judge(how, whole, before, after, 1.0), vSplit = judge(how, split, before, after, 1.0);
    const float gap = largestLevelGap(split, whole, at + (size_t) (kCompareFrom * how.rate), split.left.size(), 2400, 480);
    std::printf("one block: peak %+.1f dB over the louder static; two blocks: peak %+.1f dB, %.1f dB from the one-block "
                "render in 50 ms from 300 ms after the change\n",
                vWhole.peakOverStatic, vSplit.peakOverStatic, gap);
    EXPECT_LE(vWhole.peakOverStatic, 3.0f) << "one block: dB over the louder static";
    EXPECT_LE(vSplit.peakOverStatic, 3.0f) << "two blocks: dB over the louder static";
    EXPECT_LE(gap, 0.5f) << "dB between the two-block and the one-block render, from 300 ms after the change";
}
