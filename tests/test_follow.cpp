// What the output does around changes that come close together or keep coming: a second jump while the first
// one's new chain warms up or fades in, crossovers one after the other, jumps every few blocks, a morph of
// many rows. It follows them all, with no burst, dip or click, and plays the newest settings soon after the
// last one; a change superseded before its fade is never heard, and the newest settings fade in only once
// their detectors have settled. A change keeps the running sound of what it leaves as it is; settings
// written before the first block are heard from the first sample; an offline render of a change is the same
// at any host block size.
#include "tests/TransitionRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
using namespace cv::test;

constexpr double kRate = 48000.0;
constexpr size_t kFiftyMs = 2400, kTenMs = 480; // at kRate
constexpr double kFollowSeconds = 0.3;          // the output reaches a change, or a later one, this soon

Play blocksOf(int block, double seconds, bool offline = false) { return playAt(kRate, block, offline, seconds); }

size_t roundUp(size_t sample, int block) { return (sample + (size_t) block - 1) / (size_t) block * (size_t) block; }

std::string ms(size_t samples) { return std::to_string((int) std::lround(1000.0 * (double) samples / kRate)) + " ms"; }

std::string describe(const Verdict& v)
{
    char text[200];
    std::snprintf(text, sizeof text, "peak %+.1f dB over the loudest static, dip %.1f dB, click %+.1f dB, %.0f ms "
                  "to the final sound%s", v.peakOverStatic, v.deepestDip, v.clickOverStatic, 1000.0 * v.secondsToNew,
                  v.zerosOfItsOwn ? ", zeros of its own" : "");
    return text;
}

// Burst, dip, click and the final sound within kFollowSeconds of the last change.
void expectFollows(const Verdict& v, const std::string& where)
{
    EXPECT_LE(v.peakOverStatic, 3.0f) << where << ": " << describe(v);
    EXPECT_LE(v.deepestDip, 20.0f) << where << ": " << describe(v);
    EXPECT_FALSE(v.zerosOfItsOwn) << where << ": " << describe(v);
    EXPECT_LE(v.clickOverStatic, 3.0f) << where << ": " << describe(v);
    EXPECT_LE(v.secondsToNew, kFollowSeconds) << where << ": " << describe(v);
}

// Three settings a stretch of jumps goes through: a, then b, then c.
struct Route
{
    std::string name;
    Norms a, b, c;
};

std::vector<Route> routes()
{
    // An empty chain at 0 dB; saturation and clipper taming +24 dB; a third chain at -6 dB.
    const auto empty = chainOf({}, true, 0.0f), loud = chainOf({ cv::kSaturation, cv::kClipper }, true, 24.0f);
    auto third = chainOf({ cv::kEq, cv::kSaturation, cv::kStereo }, false, -6.0f);
    setPlainIn(third, "eq_b2_g", 6.0f);
    setPlainIn(third, "st_wh", 150.0f);
    return { { "empty chain, saturation + clipper at +24 dB, back", empty, loud, empty },
             { "empty chain, saturation + clipper at +24 dB, EQ + saturation + stereo at -6 dB", empty, loud, third } };
}

// One route played in blocks of 64 with the first jump at t0, next to its three static renders and the
// render of the first jump alone.
struct RouteRig
{
    static constexpr int kBlock = 64;
    static constexpr size_t kT0 = 19200; // 0.4 s: a burst after the fade would land on a kick
    Route route;
    Music music = cv::test::music(1.3, kRate);
    Play how = blocksOf(kBlock, 1.3);
    Output a, b, c, first;

    explicit RouteRig(Route r) : route(std::move(r))
    {
        a = play(how, music, route.a);
        b = play(how, music, route.b);
        c = play(how, music, route.c);
        first = play(how, music, route.a, { writesAt(kT0, route.b) });
    }
    // The block in which the first jump's fade begins: where its output first leaves the old settings'.
    size_t fadeBlock() const { return firstDifference(first, a, kT0) / kBlock * kBlock; }

    // The route with its second jump at `second`, optionally followed a block later by a 0.001 dB move of
    // one EQ gain (a smooth change).
    Verdict secondJump(size_t second, bool thenSmooth) const
    {
        std::vector<Event> events { writesAt(kT0, route.b), writesAt(second, route.c) };
        if (thenSmooth)
            events.push_back(movesAt(second + kBlock, "eq_b1_g", 0.001f));
        const size_t last = events.back().at;
        const auto changing = play(how, music, route.a, events);
        return judgeAgainst(changing, { &a, &b, &c }, c, kT0, last + (size_t) (0.45 * kRate), last, kRate);
    }
};

// Offsets of the second jump, in blocks of 64.
const int kIntoWarmUp[] = { 1, 2, 4, 6, 8, 12, 16, 20 };
const int kIntoFade[] = { 0, 2, 4, 6, 8, 12, 16, 20 };
} // namespace

// A second jump 1 to 20 blocks of 64 into the first one's warm-up, or 0 to 20 blocks into its fade, with and
// without a smooth move right after it: one shard per route and phase.
class SecondJump : public ::testing::TestWithParam<int>
{
};

TEST_P(SecondJump, FollowsWithoutBurstDipOrClick)
{
    const RouteRig rig(routes()[(size_t) (GetParam() / 2)]);
    const bool intoFade = GetParam() % 2 == 1;
    const size_t fade = rig.fadeBlock();
    ASSERT_LT(fade, RouteRig::kT0 + (size_t) (0.3 * kRate)) << "the first jump alone never faded in";
    for (int k : intoFade ? std::vector<int>(std::begin(kIntoFade), std::end(kIntoFade))
                          : std::vector<int>(std::begin(kIntoWarmUp), std::end(kIntoWarmUp)))
        for (bool thenSmooth : { false, true })
        {
            const size_t second = (intoFade ? fade : RouteRig::kT0) + (size_t) (k * RouteRig::kBlock);
            const auto where = rig.route.name + ": second jump " + std::to_string(k) + " blocks of 64 into the "
                               + (intoFade ? "fade" : "warm-up") + " (" + ms(second - RouteRig::kT0)
                               + " after the first)" + (thenSmooth ? ", then a 0.001 dB EQ move" : "");
            expectFollows(rig.secondJump(second, thenSmooth), where);
        }
}

INSTANTIATE_TEST_SUITE_P(SecondChanges, SecondJump, ::testing::Range(0, 4));

// Two and three crossovers in a row, each jump right where the one before has faded in, with and without a
// smooth move after the last.
TEST(SecondChanges, CrossoversInARow)
{
    const RouteRig rig(routes()[1]);
    const size_t kFade = fadeSamples(kRate);
    const auto& r = rig.route;
    const size_t second = roundUp(rig.fadeBlock() + kFade, RouteRig::kBlock);
    const auto two = play(rig.how, rig.music, r.a, { writesAt(RouteRig::kT0, r.b), writesAt(second, r.c) });
    const size_t third = roundUp(firstDifference(two, rig.first, second) + kFade, RouteRig::kBlock);
    ASSERT_LT(third, second + (size_t) (0.3 * kRate)) << "the second crossover never faded in";

    for (bool thenSmooth : { false, true })
        for (int count : { 2, 3 })
        {
            std::vector<Event> events { writesAt(RouteRig::kT0, r.b), writesAt(second, r.c) };
            if (count == 3)
                events.push_back(writesAt(third, r.a));
            if (thenSmooth)
                events.push_back(movesAt(events.back().at + RouteRig::kBlock, "eq_b1_g", 0.001f));
            const size_t last = events.back().at;
            const auto changing = play(rig.how, rig.music, r.a, events);
            const auto& final = count == 3 ? rig.a : rig.c;
            const auto v = judgeAgainst(changing, { &rig.a, &rig.b, &rig.c }, final, RouteRig::kT0,
                                        last + (size_t) (0.45 * kRate), last, kRate);
            expectFollows(v, std::to_string(count) + " crossovers in a row, " + ms(second - RouteRig::kT0) + " and "
                                 + ms(third - second) + " apart" + (thenSmooth ? ", then a 0.001 dB EQ move" : ""));
        }
}

namespace
{
// The multiband as a slow compressor (every band 4:1 from -30 dB, 100 ms attack, 150 ms release) with the
// EQ and the transient shaper on: a crossover to it warms up for twice that attack.
Norms slowMultiband()
{
    auto n = chainOf({ cv::kEq, cv::kMultiband, cv::kTransient }, true, 0.0f);
    setEveryBand(n, -30.0f, 4.0f, 100.0f, 150.0f);
    setPlainIn(n, "eq_b2_g", 4.0f);
    return n;
}

// A second change while a jump's crossover runs, superseding it: a slow jump, or a state load of the
// settings playing in another order.
struct SecondChange
{
    enum When { BlocksAfter, InTheFade };
    std::string name;
    int block;
    When when;
    int blocks = 0;                   // BlocksAfter: host blocks after the first jump
    size_t after = 0;                 // BlocksAfter: or this many samples, when not 0
    bool reorderOnly = false;         // a state load of the settings playing with the clipper first
};

const SecondChange kSecondChanges[] = {
    // The sample clock runs in samples, not in host blocks: 20 ms is 15 blocks of 64, not 15 chunks.
    { "a slow jump 20 ms after a fast one, blocks of 64", 64, SecondChange::BlocksAfter, 0, 960 },
    // The restart keeps to a full crossover to the newest settings counted from the first change.
    { "a slow jump one block after a fast one, blocks of 512", 512, SecondChange::BlocksAfter, 1 },
    // What waited for the fade starts a full crossover at the swap.
    { "a slow jump during a fast one's fade, blocks of 512", 512, SecondChange::InTheFade },
    { "a slow jump during a fast one's fade, blocks of 64", 64, SecondChange::InTheFade },
    // Settings that differ from those playing only in their order are new settings, not a way back.
    { "a state load of the playing settings in another order, one block into a jump's warm-up", 512,
      SecondChange::BlocksAfter, 1, 0, true },
};
} // namespace

// The bell and clipper, a jump at 400 ms that switches on the saturation and the stereo module (fast: it
// warms up for 100 ms), then the second change. The output plays the old settings (or, when the second waits
// for the first one's fade, the first jump alone) until the newest settings fade in: the first jump, once
// superseded, is never heard. They fade in no sooner than their own full warm-up (the latency, and twice the
// multiband's 100 ms attack) counted from the first change, or from the swap when they waited for it; no
// burst, and within 300 ms of the second change the output sounds as the newest settings held still.
TEST(SecondChanges, TheNewestSettingsFadeInSettledAndTheSupersededAreNeverHeard)
{
    constexpr size_t kT0 = 19200;
    const auto music = cv::test::music(1.4, kRate);
    const auto light = bellAndClipper();
    auto fast = switchedOn(light, { "sa_on", "st_on" });
    setPlainIn(fast, "st_wh", 130.0f);
    const auto slow = slowMultiband();
    for (const auto& row : kSecondChanges)
    {
        const auto how = blocksOf(row.block, 1.4);
        const auto staticFrom = play(how, music, light), staticFirst = play(how, music, fast);
        const auto firstAlone = play(how, music, light, { writesAt(kT0, fast) });
        const size_t firstFade = firstDifference(firstAlone, staticFrom, kT0);
        ASSERT_LT(firstFade, kT0 + (size_t) (0.3 * kRate)) << row.name << ": the first jump alone never faded in";

        size_t second = kT0 + (row.after != 0 ? row.after : (size_t) (row.blocks * row.block));
        if (row.when == SecondChange::InTheFade)
            second = roundUp(firstFade + 1, row.block);
        const size_t swap = firstFade + fadeSamples(kRate);
        ASSERT_TRUE(row.when != SecondChange::InTheFade || second < swap) << row.name << ": not in the fade";

        const auto clipperFirst = withFirst(cv::kClipper);
        const auto newest = row.reorderOnly ? play(how, music, light, { ordersAt(0, clipperFirst) })
                                            : play(how, music, slow);
        const Event change = row.reorderOnly ? loadsAt(second, stateOf(light, clipperFirst)) : writesAt(second, slow);
        const auto changing = play(how, music, light, { writesAt(kT0, fast), change });

        const auto& before = row.when == SecondChange::InTheFade ? firstAlone : staticFrom;
        const size_t countedFrom = row.when == SecondChange::InTheFade ? swap : kT0;
        const size_t earliest = countedFrom + fullWarmUp(row.reorderOnly ? light : slow, kRate);
        const size_t fadeStart = firstDifference(changing, before, kT0);
        EXPECT_GE(fadeStart, earliest) << row.name << ": the output leaves what it played " << ms(fadeStart - kT0)
                                       << " after the first jump; the newest settings are settled from "
                                       << ms(earliest - kT0);

        const auto v = judgeAgainst(changing, { &staticFrom, &staticFirst, &newest }, newest, kT0,
                                    second + (size_t) (0.5 * kRate), second, kRate);
        std::printf("%s: fade %s after the first jump (settled from %s), %s\n", row.name.c_str(),
                    ms(fadeStart - kT0).c_str(), ms(earliest - kT0).c_str(), describe(v).c_str());
        EXPECT_LE(v.peakOverStatic, 3.0f) << row.name << ": " << describe(v);
        EXPECT_LE(v.secondsToNew, kFollowSeconds) << row.name << ": " << describe(v);
    }
}

namespace
{
// Two settings a host alternates between, each change a jump.
struct Alternation
{
    std::string name;
    Norms x, y;
};

std::vector<Alternation> alternations()
{
    auto clipped = chainOf({ cv::kSaturation, cv::kClipper }, true, 0.0f);
    setPlainIn(clipped, "sa_drive", 12.0f);
    setPlainIn(clipped, "cl_ceil", -9.0f);
    return { { "saturation and clipper switched together", clipped, chainOf({}, true, 0.0f) },
             { "input gain square of +-6 dB", chainOf({ cv::kEq }, true, 6.0f), chainOf({ cv::kEq }, true, -6.0f) } };
}

// How a render of changes from `old` to `last` followed them: it leaves the old settings' sound within
// kFollowSeconds of the first change and sounds like the last settings within kFollowSeconds of the last.
void expectHeard(const Output& changing, const Output& old, const Output& last, size_t first, size_t lastChange,
                 const std::string& where)
{
    const size_t left = firstDeparture(changing, old, first, changing.left.size(), kRate);
    EXPECT_LE(left + kFiftyMs, first + (size_t) (kFollowSeconds * kRate))
        << where << ": the first 50 ms that differ from the old settings' sound end "
        << ms(left + kFiftyMs - first) << " after the first change";
    const auto v = judgeAgainst(changing, { &old, &last }, last, first, changing.left.size(), lastChange, kRate);
    EXPECT_LE(v.secondsToNew, kFollowSeconds) << where << ": " << describe(v);
    EXPECT_LE(v.peakOverStatic, 3.0f) << where << ": " << describe(v);
    EXPECT_LE(v.deepestDip, 20.0f) << where << ": " << describe(v);
}
} // namespace

// Jumps every 1, 2, 4, 8 and 16 host blocks for 3 s, at 512 and at 4096-sample blocks: one shard per
// alternation and block size.
class Follow : public ::testing::TestWithParam<int>
{
};

TEST_P(Follow, JumpsThatKeepComing)
{
    const auto alternation = alternations()[(size_t) (GetParam() / 2)];
    const int block = GetParam() % 2 == 0 ? 512 : 4096;
    const auto music = cv::test::music(4.0, kRate);
    const size_t first = roundUp((size_t) (0.25 * kRate), block);
    const size_t until = first + (size_t) (3.0 * kRate);
    const auto how = blocksOf(block, (double) (until + (size_t) (0.7 * kRate)) / kRate);
    const auto x = play(how, music, alternation.x), y = play(how, music, alternation.y);
    for (int every : { 1, 2, 4, 8, 16 })
    {
        std::vector<Event> events;
        for (size_t at = first; at <= until; at += (size_t) (every * block))
            events.push_back(writesAt(at, events.size() % 2 == 0 ? alternation.y : alternation.x));
        const bool endsOnY = events.size() % 2 == 1;
        const auto changing = play(how, music, alternation.x, events);
        expectHeard(changing, x, endsOnY ? y : x, first, events.back().at,
                    alternation.name + ", every " + std::to_string(every) + " blocks of " + std::to_string(block)
                        + " (" + std::to_string(events.size()) + " jumps over 3 s)");
    }
}

INSTANTIATE_TEST_SUITE_P(Follow, Follow, ::testing::Range(0, 4));

// The input gain ramped from -24 to +24 dB by 12 dB per 4096-sample block: every block a jump.
TEST(Follow, InputRampOfLargeBlocks)
{
    const auto music = cv::test::music(1.5, kRate);
    const auto how = blocksOf(4096, 1.5);
    const auto from = chainOf({ cv::kEq }, true, -24.0f), to = chainOf({ cv::kEq }, true, 24.0f);
    std::vector<Event> events;
    const size_t first = 3 * 4096;
    for (int step = 1; step <= 4; ++step)
    {
        const auto gain = chainOf({ cv::kEq }, true, -24.0f + 12.0f * (float) step);
        events.push_back(writesAt(first + (size_t) ((step - 1) * 4096), gain));
    }
    Play quiet = how;
    quiet.amplitude = 0.05f;
    expectHeard(play(quiet, music, from, events), play(quiet, music, from), play(quiet, music, to), first,
                events.back().at, "input ramp of 12 dB per block of 4096");
}

// 90 rows each moving 4 % of its range every 2048-sample block for 0.5 s: heard while it runs.
TEST(Follow, AMorphOfManyRowsIsHeardWhileItRuns)
{
    auto start = chainOf({ cv::kEq, cv::kDynEq, cv::kResonance, cv::kBusComp, cv::kMultiband }, false, 0.0f);
    for (const char* band : { "de_1_on", "de_2_on", "de_3_on", "de_4_on" })
        start[(size_t) cv::specIndex(band)] = 1.0f;
    std::vector<int> rows;
    for (int k = 0; k < cv::kNumParams && rows.size() < 90; ++k)
    {
        const juce::String id(cv::kSpecs[(size_t) k].id);
        if (cv::kSpecs[(size_t) k].unit != cv::Toggle && id != "in" && id != "out" && id != "mode")
            rows.push_back(k);
    }
    ASSERT_EQ(rows.size(), 90u);

    constexpr int kBlock = 2048, kSteps = 12; // 0.51 s
    const size_t first = 6 * kBlock;
    std::vector<Event> events;
    auto now = start;
    for (int step = 1; step <= kSteps; ++step)
    {
        for (int k : rows)
        {
            const float direction = start[(size_t) k] < 0.5f ? 1.0f : -1.0f;
            now[(size_t) k] = start[(size_t) k] + direction * 0.04f * (float) step;
        }
        events.push_back(writesAt(first + (size_t) ((step - 1) * kBlock), now));
    }
    const auto music = cv::test::music(1.5, kRate);
    const auto how = blocksOf(kBlock, 1.5);
    const auto old = play(how, music, start);
    const auto morph = play(how, music, start, events);
    const size_t end = first + (size_t) (kSteps * kBlock);
    const size_t heard = firstDeparture(morph, old, first, morph.left.size(), kRate);
    EXPECT_LE(heard + kFiftyMs, end) << "the morph runs " << ms(end - first)
                                     << "; the first 50 ms that differ from the old settings' sound end "
                                     << ms(heard + kFiftyMs - first) << " after its start";
}

namespace
{
// Settings with the bus compressor working hard, for a seed: everything else at random.
Norms compressing(int seed)
{
    juce::Random random(seed);
    auto n = randomSet(random);
    n[(size_t) cv::specIndex("bc_on")] = 1.0f;
    setPlainIn(n, "bc_thr", -38.0f + 10.0f * random.nextFloat());
    setPlainIn(n, "bc_rat", 4.0f);
    setPlainIn(n, "bc_mix", 100.0f);
    setPlainIn(n, "bc_relmode", seed % 2 == 0 ? 1.0f : 0.0f); // Auto, or a time
    setPlainIn(n, "bc_rel", 300.0f + 1200.0f * random.nextFloat());
    setPlainIn(n, "in", -6.0f + 12.0f * random.nextFloat());
    setPlainIn(n, "out", -6.0f + 12.0f * random.nextFloat());
    return n;
}
} // namespace

// A state load of the settings in force with the output 0.1 dB up sounds as the same change made by
// automation: the chain keeps its compressors' history. Four shards of four seeded settings.
class Carry : public ::testing::TestWithParam<int>
{
};

TEST_P(Carry, AStateLoadThatChangesOnlyTheOutputSoundsAsItsAutomation)
{
    const auto music = cv::test::music(1.6, kRate);
    const auto how = blocksOf(512, 1.6);
    const size_t at = roundUp((size_t) (0.6 * kRate), 512);
    for (int seed = 4 * GetParam(); seed < 4 * GetParam() + 4; ++seed)
    {
        const auto settings = compressing(seed);
        juce::MemoryBlock state;
        {
            CorvaneProcessor source;
            auto nudged = settings;
            const auto* param = source.apvts.getParameter("out");
            const float out = param->convertFrom0to1(settings[(size_t) cv::specIndex("out")]);
            setPlainIn(nudged, "out", out + 0.1f);
            hostWrites(source, nudged);
            source.getStateInformation(state);
        }
        const Event load { at, [&](CorvaneProcessor& p) {
                              p.setStateInformation(state.getData(), (int) state.getSize());
                          } };
        const auto loaded = play(how, music, settings, { load });
        const auto automated = play(how, music, settings, { movesAt(at, "out", 0.1f) });
        EXPECT_LE(largestLevelGap(loaded, automated, at, loaded.left.size(), kFiftyMs, kTenMs), 0.2f)
            << "seed " << seed << ": the largest gap in 50 ms windows from the load on, in dB";
    }
}

INSTANTIATE_TEST_SUITE_P(Carry, Carry, ::testing::Range(0, 4));

// A jump that switches the transient shaper and the stereo module on after a bus compressor that is
// working with a long release and stays as it is: the compressor's state carries, so once the crossover has
// faded in, the output is the new static one.
TEST(Carry, AJumpAfterTheBusCompKeepsItsState)
{
    const auto music = cv::test::music(2.0, kRate);
    const auto how = blocksOf(512, 2.0);
    const size_t at = roundUp((size_t) (0.8 * kRate), 512);
    for (bool autoRelease : { true, false })
    {
        auto from = chainOf({ cv::kEq, cv::kBusComp }, false, 0.0f);
        setPlainIn(from, "bc_thr", -32.0f);
        setPlainIn(from, "bc_rat", 4.0f);
        setPlainIn(from, "bc_relmode", autoRelease ? 1.0f : 0.0f);
        setPlainIn(from, "bc_rel", 1000.0f);
        auto to = switchedOn(from, { "tr_on", "st_on" });
        setPlainIn(to, "tr_ha", 15.0f);
        setPlainIn(to, "st_wh", 120.0f);
        const auto staticFrom = play(how, music, from), staticTo = play(how, music, to);
        const auto changing = play(how, music, from, { writesAt(at, to) });
        const auto release = autoRelease ? "Auto release" : "1 s release";
        // Until its fade the crossover plays the old settings as they were; after it, only the new chain.
        const size_t faded = firstDifference(changing, staticFrom, at) + fadeSamples(kRate);
        ASSERT_LT(faded, at + (size_t) (kFollowSeconds * kRate)) << release << ": the change was not heard";
        EXPECT_LE(largestLevelGap(changing, staticTo, faded, changing.left.size(), kFiftyMs, kTenMs), 0.5f)
            << release << ": the largest gap to the new static output in 50 ms windows from the end of the fade ("
            << ms(faded - at) << " after the change) on, in dB";
    }
}

// Settings a host writes after prepareToPlay (or reset) but before the first block are heard from the first
// sample: the first 50 ms of sound are those of a processor prepared with them.
TEST(FirstBlock, SettingsWrittenBeforeItAreHeardFromTheFirstSample)
{
    const auto music = cv::test::music(1.0, kRate);
    const size_t latency = (size_t) latencyAt(kRate);
    const auto settings = chainOf({ cv::kEq, cv::kSaturation, cv::kClipper }, true, 9.0f);
    for (const auto& how : { blocksOf(512, 1.0), blocksOf(4096, 1.0, true) })
    {
        const auto where = std::string("blocks of ") + std::to_string(how.block) + (how.offline ? ", offline" : "");
        const auto prepared = play(how, music, settings);
        const auto written = play(how, music, defaults(), { writesAt(0, settings) });
        EXPECT_LE(largestLevelGap(written, prepared, latency, latency + kFiftyMs, kFiftyMs, kFiftyMs), 0.5f)
            << where << ": dB off the prepared output in the first 50 ms of sound";

        const size_t resetAt = roundUp((size_t) (0.5 * kRate), how.block);
        const auto afterReset = play(how, music, defaults(), { { resetAt, [&](CorvaneProcessor& p) {
                                                                    p.reset();
                                                                    hostWrites(p, settings);
                                                                } } });
        // After a reset the chain starts from silence in the middle of the music: its filters (the
        // saturation's clean split at 20 Hz among them) take a few ms to settle on a held bass note, so the
        // 50 ms windows start 20 ms after the sound is back.
        const size_t back = resetAt + latency + (size_t) (0.020 * kRate);
        EXPECT_LE(largestLevelGap(afterReset, prepared, back, back + kFiftyMs, kFiftyMs, kFiftyMs), 0.5f)
            << where << ": dB off the prepared output in the first 50 ms of sound after reset()";
    }
}

// The same jump rendered offline at sample 24000 (the host block that straddles it cut there) is the same
// at any host block size.
TEST(Offline, AChangeRendersTheSameAtAnyBlockSize)
{
    const auto music = cv::test::music(0.9, kRate);
    auto from = chainOf({ cv::kEq, cv::kBusComp }, false, 0.0f);
    setPlainIn(from, "bc_thr", -26.0f);
    auto to = chainOf({ cv::kEq, cv::kBusComp, cv::kMultiband, cv::kSaturation, cv::kClipper }, true, 12.0f);
    setPlainIn(to, "bc_thr", -26.0f);
    const size_t at = 24000;
    auto render = [&](int block) {
        auto how = blocksOf(block, 0.9, true);
        how.splitAtChanges = true;
        return play(how, music, from, { writesAt(at, to) });
    };
    const auto reference = render(512);
    for (int block : { 1, 7, 37, 1000, 4096 })
    {
        const auto other = render(block);
        const size_t n = std::min(other.left.size(), reference.left.size());
        EXPECT_LE(largestDifference(other, reference, 0, n), 1e-6f)
            << "blocks of " << block << " against 512: first differs " << ms(firstDifference(other, reference, 0))
            << " into the render (the change at 500 ms); largest gap in 50 ms windows "
            << largestLevelGap(other, reference, at, n, kFiftyMs, kTenMs) << " dB";
    }
}
