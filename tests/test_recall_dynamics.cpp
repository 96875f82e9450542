// A recall, or a jump, that changes only modules before a working bus compressor sounds, once its crossover
// has faded in, as the same switches made one per block on one running chain: the compressor carries on
// with the level it was working on rather than building it up again from silence. Only an input step of
// 12 dB or more starts it afresh, on its new level.
#include "tests/TransitionRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
using namespace cv::test;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr size_t kFiftyMs = 2400, kTenMs = 480;
const size_t kFade = fadeSamples(kRate);   // the crossover's 20 ms fade
constexpr double kHeardWithin = 0.3;       // s from a change until its fade has begun
constexpr double kFirstRecall = 0.6;       // s into the render
constexpr double kRecallEvery = 1.0;       // s
constexpr int kRecalls = 20;

size_t roundUp(size_t sample) { return (sample + (size_t) kBlock - 1) / (size_t) kBlock * (size_t) kBlock; }

std::string ms(size_t samples) { return std::to_string((int) std::lround(1000.0 * (double) samples / kRate)) + " ms"; }

// The bus comp alone, compressing the test music by a few dB (Auto release, or a 1 s release), in Hand-off;
// the EQ's and the saturation's values set but both off.
Norms compressorAlone(bool autoRelease)
{
    auto n = chainOf({ cv::kBusComp }, false, 0.0f);
    setPlainIn(n, "bc_thr", -30.0f);
    setPlainIn(n, "bc_rat", 3.0f);
    setPlainIn(n, "bc_relmode", autoRelease ? 1.0f : 0.0f);
    setPlainIn(n, "bc_rel", 1000.0f);
    setPlainIn(n, "eq_ls_g", 4.0f);
    setPlainIn(n, "eq_b2_g", -3.0f);
    setPlainIn(n, "eq_hs_g", 3.0f);
    setPlainIn(n, "de_1_f", 2500.0f);
    setPlainIn(n, "de_1_thr", -45.0f);
    setPlainIn(n, "de_1_rng", -6.0f);
    n[(size_t) cv::specIndex("de_1_on")] = 1.0f;
    return n;
}

// The switches from one set to the other, one per block from `at` on, as ordinary changes of one chain.
std::vector<Event> switchesOneByOne(size_t at, const Norms& to, const std::vector<const char*>& ids)
{
    std::vector<Event> events;
    for (const char* id : ids)
    {
        events.push_back(writesRowsAt(at, to, { cv::specIndex(id) }));
        at += (size_t) kBlock;
    }
    return events;
}

// The largest gap in 50 ms windows over [from, to), and the level in dB of a against b over the first
// 500 ms of it (positive: a louder).
struct Gap
{
    float largest = 0.0f, first500 = 0.0f;
};

Gap gapOf(const Output& a, const Output& b, size_t from, size_t to)
{
    const size_t half = std::min(to, from + (size_t) (0.5 * kRate));
    return { largestLevelGap(a, b, from, to, kFiftyMs, kTenMs), dbOf(rmsOf(a, from, half) / rmsOf(b, from, half)) };
}

// Checks that the bus comp of a set takes a few dB off the test music, so its running state matters.
void expectCompressing(const Play& how, const Music& music, const Norms& n, const std::string& where)
{
    auto open = n;
    open[(size_t) cv::specIndex("bc_on")] = 0.0f;
    const auto with = play(how, music, n), without = play(how, music, open);
    const size_t from = (size_t) (0.5 * kRate), to = with.left.size();
    const float reduction = dbOf(rmsOf(without, from, to) / rmsOf(with, from, to));
    EXPECT_GE(reduction, 2.0f) << where << ": dB the bus comp takes off";
    EXPECT_LE(reduction, 10.0f) << where << ": dB the bus comp takes off";
}
} // namespace

// Snapshot A (EQ, bus comp, saturation) and B (the same bus comp alone) recalled in turn 20 times, a second
// apart, while the music plays; against one chain on which the EQ and then the saturation are switched, one
// per block, at the same moments. From the end of each recall's fade until the next recall every 50 ms is
// within 0.5 dB of that chain. The snapshots' loudness matching stays out of it: its gain comes from the
// message thread's timer, which no test here runs (checked below), so only the chain is measured.
TEST(RecallDynamics, ARecallKeepsTheBusCompsRunningLevel)
{
    const auto music = cv::test::music(4.0, kRate);
    std::vector<size_t> recallAt;
    for (int k = 0; k < kRecalls; ++k)
        recallAt.push_back(roundUp((size_t) ((kFirstRecall + kRecallEvery * k) * kRate)));
    const size_t end = recallAt.back() + (size_t) (kRecallEvery * kRate);
    auto how = playAt(kRate, kBlock, false, (double) end / kRate);

    for (bool autoRelease : { true, false })
    {
        const auto release = std::string(autoRelease ? "Auto release" : "1 s release");
        const auto b = compressorAlone(autoRelease);
        const auto a = switchedOn(b, { "eq_on", "sa_on" });
        expectCompressing(playAt(kRate, kBlock, false, 1.5), music, b, release);

        // Stores B in slot 1 and A in slot 0 on the processor that plays, starting on A.
        const Event store { 0, [a, b](CorvaneProcessor& p) {
                               hostWrites(p, b);
                               p.storeSnap(1);
                               hostWrites(p, a);
                               p.storeSnap(0);
                           } };
        const auto recallsBefore = [&](int count) {
            std::vector<Event> events { store };
            for (int k = 0; k < count; ++k)
                events.push_back({ recallAt[(size_t) k], [k](CorvaneProcessor& p) {
                                      p.recallSnap(k % 2 == 0 ? 1 : 0);
                                      ASSERT_EQ(p.snapMatchDb.load(), 0.0f) << "the snapshots' loudness matching ran";
                                  } });
            return events;
        };
        const auto recalled = play(how, music, a, recallsBefore(kRecalls));

        std::vector<Event> switches;
        for (int k = 0; k < kRecalls; ++k)
            for (auto& e : switchesOneByOne(recallAt[(size_t) k], k % 2 == 0 ? b : a, { "eq_on", "sa_on" }))
                switches.push_back(std::move(e));
        const auto reference = play(how, music, a, switches);

        Gap worst[2];
        for (int k = 0; k < kRecalls; ++k)
        {
            // Where the recall's fade begins: where the output first leaves what it would have been without
            // that recall (the same render, stopped a little after it, with the recall left out).
            const size_t at = recallAt[(size_t) k];
            auto until = how;
            until.seconds = (double) at / kRate + kHeardWithin + 0.05;
            const auto without = play(until, music, a, recallsBefore(k));
            const size_t fadeStart = firstDifference(recalled, without, at);
            const auto where = release + ", recall " + std::to_string(k + 1) + (k % 2 == 0 ? " (A to B)" : " (B to A)");
            ASSERT_LT(fadeStart, at + (size_t) (kHeardWithin * kRate)) << where << ": the recall was not heard";
            const size_t next = k + 1 < kRecalls ? recallAt[(size_t) k + 1] : end;
            const auto gap = gapOf(recalled, reference, fadeStart + kFade, next);
            EXPECT_LE(gap.largest, 0.5f) << where << ": the largest gap to the switches made on one chain, in 50 ms "
                                         << "windows from the end of the fade (" << ms(fadeStart + kFade - at)
                                         << " after the recall) to the next recall, dB; over the first 500 ms the "
                                         << "recall plays " << gap.first500 << " dB against it";
            auto& w = worst[k % 2];
            w.largest = std::max(w.largest, gap.largest);
            w.first500 = std::max(w.first500, std::abs(gap.first500));
        }
        std::printf("%s: A to B worst gap %.2f dB in 50 ms (first 500 ms %.2f dB); B to A worst gap %.2f dB (first "
                    "500 ms %.2f dB)\n",
                    release.c_str(), worst[0].largest, worst[0].first500, worst[1].largest, worst[1].first500);
    }
}

// A jump that switches only modules before the bus comp (the EQ with the dynamic EQ, or with the resonance
// suppressor and its latency, in one host edit), both ways, against the same two switches made one per block on one running chain: from the end of the fade
// every 50 ms is within 0.5 dB of it.
TEST(RecallDynamics, AJumpBeforeTheBusCompKeepsItsRunningLevel)
{
    const auto music = cv::test::music(4.0, kRate);
    const auto how = playAt(kRate, kBlock, false, 2.8);
    const size_t at = roundUp((size_t) (1.0 * kRate));
    const std::vector<std::vector<const char*>> switchSets { { "eq_on", "de_on" }, { "eq_on", "rs_on" } };
    for (bool autoRelease : { true, false })
        for (const auto& switches : switchSets)
        {
            const auto alone = compressorAlone(autoRelease);
            const auto before = switchedOn(alone, switches);
            for (bool switchingOff : { true, false })
            {
                const auto& from = switchingOff ? before : alone;
                const auto& to = switchingOff ? alone : before;
                const auto where = std::string(autoRelease ? "Auto release, " : "1 s release, ") + switches[0] + " and "
                                   + switches[1] + (switchingOff ? " off" : " on");
                const auto staticFrom = play(how, music, from);
                const auto jumped = play(how, music, from, { writesAt(at, to) });
                const auto reference = play(how, music, from, switchesOneByOne(at, to, switches));
                const size_t fadeStart = firstDifference(jumped, staticFrom, at);
                ASSERT_LT(fadeStart, at + (size_t) (kHeardWithin * kRate)) << where << ": the jump was not heard";
                const auto gap = gapOf(jumped, reference, fadeStart + kFade, jumped.left.size());
                std::printf("%s: worst gap %.2f dB in 50 ms from the end of the fade (%s after the jump); first 500 ms "
                            "%+.2f dB\n",
                            where.c_str(), gap.largest, ms(fadeStart + kFade - at).c_str(), gap.first500);
                EXPECT_LE(gap.largest, 0.5f) << where << ": the largest gap to the switches made on one chain, in 50 ms "
                                             << "windows from the end of the fade, dB";
            }
        }
}

namespace
{
// An input step, down or up, alone or with the EQ and the saturation switched on with it, in front of the
// bus comp with Auto or a 1 s release.
struct InputStep
{
    float db;          // from 0 dB to db, or (rising) from db to 0 dB
    bool rising;
    bool withSwitches;
    bool autoRelease;

    float fromDb() const { return rising ? db : 0.0f; }
    float toDb() const { return rising ? 0.0f : db; }
};

std::string describe(const InputStep& s, bool recall)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s, input %+.0f dB to %+.0f dB%s, %s",
                  s.autoRelease ? "Auto release" : "1 s release", s.fromDb(), s.toDb(),
                  s.withSwitches ? " with the EQ and the saturation switched on" : " alone",
                  recall ? "recalled" : "host edits in one block");
    return text;
}

std::vector<InputStep> inputSteps()
{
    std::vector<InputStep> steps;
    for (bool autoRelease : { true, false })
        for (float db : { -9.0f, -18.0f, -24.0f })
            for (bool rising : { false, true })
                for (bool withSwitches : { false, true })
                    steps.push_back({ db, rising, withSwitches, autoRelease });
    return steps;
}
} // namespace

// The input gain stepping by 9, 18 and 24 dB, both ways, in front of the bus comp working hard, recalled
// from a snapshot or written by the host in one block. A step of 12 dB or more starts the compressor afresh
// on its new level, so from the end of the fade its first 500 ms play within 1.5 dB of the new settings
// held still, rather than carrying a gain reduction set by a level 18 dB away. A smaller move keeps the
// compressor's running state: after a 9 dB drop, from the end of the fade (or 100 ms after a glide), every
// 50 ms is within 0.5 dB of the same move and switches made over five blocks on one running chain, not of
// a compressor started cold. Whatever the step, no 50 ms window rises more than 3 dB over the louder of the
// two settings held still.
TEST(RecallDynamics, AnInputStepRestartsTheBusCompOnlyWhenItMust)
{
    const auto music = cv::test::music(2.4, kRate);
    const auto how = playAt(kRate, kBlock, false, 2.4);
    const size_t at = roundUp((size_t) (1.2 * kRate));
    for (const auto& step : inputSteps())
    {
        auto from = compressorAlone(step.autoRelease);
        setPlainIn(from, "bc_thr", -40.0f);
        setPlainIn(from, "in", step.fromDb());
        auto to = from;
        setPlainIn(to, "in", step.toDb());
        if (step.withSwitches)
            to = switchedOn(to, { "eq_on", "sa_on" });
        const auto staticFrom = play(how, music, from), staticTo = play(how, music, to);

        // The recall: both settings stored in snapshot slots before the first block, the new ones recalled.
        const Event store { 0, [from, to](CorvaneProcessor& p) {
                               hostWrites(p, to);
                               p.storeSnap(1);
                               hostWrites(p, from);
                               p.storeSnap(0);
                           } };
        const Event recall { at, [](CorvaneProcessor& p) { p.recallSnap(1); } };
        // On one running chain: the input gain moved by a third in each of three blocks (each far short of a
        // step), then each switch in a block of its own.
        std::vector<Event> moves;
        for (int k = 1; k <= 3; ++k)
        {
            auto part = from;
            setPlainIn(part, "in", step.fromDb() + (step.toDb() - step.fromDb()) * (float) k / 3.0f);
            moves.push_back(writesRowsAt(at + (size_t) ((k - 1) * kBlock), part, { cv::specIndex("in") }));
        }
        if (step.withSwitches)
            for (auto& e : switchesOneByOne(at + (size_t) (3 * kBlock), to, { "eq_on", "sa_on" }))
                moves.push_back(std::move(e));
        const auto oneChain = play(how, music, from, moves);
        for (bool recalled : { true, false })
        {
            const auto changing = play(how, music, from, recalled ? std::vector<Event> { store, recall }
                                                                  : std::vector<Event> { writesAt(at, to) });
            const auto where = describe(step, recalled);
            const size_t fadeStart = firstDifference(changing, staticFrom, at);
            ASSERT_LT(fadeStart, at + (size_t) (kHeardWithin * kRate)) << where << ": the change was not heard";
            const size_t faded = fadeStart + kFade, end = at + (size_t) (1.0 * kRate);
            const float rise = largestRiseOver(changing, { &staticFrom, &staticTo }, at, end, kFiftyMs, kTenMs);
            const float first500 = dbOf(rmsOf(changing, faded, faded + (size_t) (0.5 * kRate))
                                        / rmsOf(staticTo, faded, faded + (size_t) (0.5 * kRate)));
            // A host edit of the input alone is no crossover: it glides from the change on.
            const float carried = largestLevelGap(changing, oneChain, std::max(faded, at + (size_t) (0.1 * kRate)), end,
                                                  kFiftyMs, kTenMs);
            std::printf("%s: rise %+.2f dB, first 500 ms after the fade %+.2f dB against the new settings, %.2f dB "
                        "from one chain\n",
                        where.c_str(), rise, first500, carried);
            EXPECT_LE(rise, 3.0f) << where << ": the most a 50 ms window rises over the louder static, dB";
            if (std::abs(step.db) >= 12.0f)
                EXPECT_LE(std::abs(first500), 1.5f) << where << ": the first 500 ms from the end of the fade against "
                                                    << "the new settings held still, dB";
            else if (! step.rising)
                EXPECT_LE(carried, 0.5f) << where << ": the largest gap in 50 ms windows from the end of the fade to "
                                         << "the same move and switches made over five blocks on one chain, dB";
        }
    }
}
