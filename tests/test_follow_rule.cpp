// The crossover's rule for changes that arrive while one runs, driven alone, and two of its consequences
// heard through the processor: a smooth change during the warm-up is in the new chain when it fades in,
// and a smooth change that waited for the fade is handed over at the swap rather than crossed over again.
#include "plugin/Transition.h"
#include "tests/TransitionRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using cv::Crossover;
using Action = Crossover::Action;

constexpr double kRate = 48000.0;
const int kFade = (int) cv::test::fadeSamples(kRate); // 20 ms
constexpr int kWithin = 9600;    // 200 ms: the deadline, at least
constexpr int kLatest = 12000;   // 250 ms: the latest a restart may end
constexpr int kFull = 8000, kFloor = 3600;

// Runs the crossover's clock on by n samples.
void advance(Crossover& x, int n)
{
    std::vector<float> a((size_t) n), b((size_t) n), c((size_t) n), d((size_t) n);
    x.mix(a.data(), b.data(), c.data(), d.data(), n);
}

Crossover::Offer smooth() { return {}; }

Crossover::Offer jumpTo(bool newToPlaying = true)
{
    Crossover::Offer o;
    o.jump = true;
    o.jumpFromPlaying = newToPlaying;
    o.fullWarm = kFull;
    o.floorWarm = kFloor;
    return o;
}

Crossover::Offer batchOf(bool sameAsPlaying)
{
    auto o = jumpTo(false);
    o.batch = true;
    o.jump = false;
    o.sameAsPlaying = sameAsPlaying;
    return o;
}

struct RuleCase
{
    std::string name;
    int firstJumpAt;   // -1: no crossover runs
    int offerAt;
    Crossover::Offer offer;
    Action action;
    int warm = 0;      // Start and Restart
    int since = 0;
};

std::vector<RuleCase> ruleCases()
{
    return {
        { "idle, a smooth change goes to the playing chain", -1, 0, smooth(), Action::Hand },
        { "idle, a jump starts a full warm-up", -1, 100, jumpTo(), Action::Start, kFull, 100 },
        { "idle, a batch starts one even when close", -1, 100, batchOf(false), Action::Start, kFull, 100 },
        { "warming, a smooth change goes to the warming chain", 0, 512, smooth(), Action::Hand },
        // The deadline is the later of 200 ms after the first change (9600) and its full crossover (8960).
        { "warming, a jump one block in restarts in full", 0, 512, jumpTo(), Action::Restart, kFull, 0 },
        { "warming, a jump later restarts shortened to the deadline", 0, 2048, jumpTo(), Action::Restart,
          kWithin - 2048 - kFade, 0 },
        { "warming, a jump past the deadline restarts at its floor", 0, 6000, jumpTo(), Action::Restart, kFloor, 0 },
        { "warming, a jump whose floor would end later than 250 ms after the first change waits", 0,
          kLatest - kFade - kFloor + 1, jumpTo(), Action::Wait },
        { "warming, a jump whose floor just ends by then still restarts", 0, kLatest - kFade - kFloor, jumpTo(),
          Action::Restart, kFloor, 0 },
        { "warming, a jump back to the settings playing waits", 0, 512, jumpTo(false), Action::Wait },
        { "warming, a batch of the settings playing waits", 0, 512, batchOf(true), Action::Wait },
        { "warming, a batch of other settings restarts", 0, 512, batchOf(false), Action::Restart, kFull, 0 },
        { "fading, a smooth change waits", 0, kFull + 10, smooth(), Action::Wait },
        { "fading, a jump waits", 0, kFull + 10, jumpTo(), Action::Wait },
    };
}
} // namespace

TEST(FollowRule, WhatIsHandedRestartedOrWaits)
{
    for (const auto& c : ruleCases())
    {
        Crossover x;
        x.prepare(kRate);
        if (c.firstJumpAt >= 0)
        {
            ASSERT_EQ(x.route(jumpTo(), c.firstJumpAt).action, Action::Start) << c.name;
            advance(x, c.offerAt - c.firstJumpAt);
        }
        const auto d = x.route(c.offer, c.offerAt);
        EXPECT_EQ((int) d.action, (int) c.action) << c.name;
        if (c.action == Action::Start || c.action == Action::Restart)
        {
            EXPECT_EQ(d.warmSamples, c.warm) << c.name;
            EXPECT_EQ(d.since, c.since) << c.name;
            EXPECT_TRUE(x.warming()) << c.name;
        }
        EXPECT_EQ(x.waiting(), c.action == Action::Wait) << c.name;
    }
}

// Jumps every block from sample 0: each restarts the warm-up until even its floor would end later than
// 250 ms after the first; then they wait, the warm-up runs out on the newest settings it took, and the
// crossover ends by then. At the swap the settings that waited cross over again, counted from the oldest.
TEST(FollowRule, JumpsThatKeepComingEndWithin250msAndThenCrossOverAgain)
{
    Crossover x;
    x.prepare(kRate);
    std::int64_t now = 0, lastRestart = -1, firstWait = -1;
    x.route(jumpTo(), now);
    while (x.running() && now < 10 * kLatest)
    {
        const int step = x.samplesUntilSwap(512);
        advance(x, step);
        now += step;
        if (! x.running())
            break;
        const auto d = x.route(jumpTo(), now);
        if (d.action == Action::Restart)
            lastRestart = now;
        if (d.action == Action::Wait && firstWait < 0)
            firstWait = now;
        EXPECT_TRUE(d.action == Action::Restart || x.fading() || firstWait >= 0)
            << "a jump at " << now << " neither restarted nor waited";
    }
    EXPECT_EQ(x.deadline(), kWithin);
    EXPECT_LE(now, kLatest) << "the crossover ended later than 250 ms after the first change";
    EXPECT_GT(lastRestart, 0);
    EXPECT_GT(firstWait, lastRestart);
    const auto d = x.afterSwap(jumpTo(), now);
    EXPECT_EQ((int) d.action, (int) Action::Start);
    EXPECT_EQ(d.since, firstWait);
    EXPECT_FALSE(x.waiting());
}

TEST(FollowRule, AfterTheSwap)
{
    Crossover x;
    x.prepare(kRate);
    EXPECT_EQ((int) x.afterSwap(jumpTo(), 0).action, (int) Action::Hand) << "nothing waited";

    x.route(jumpTo(), 0);
    advance(x, kFull + 10);
    x.route(smooth(), kFull + 10);
    advance(x, kFade);
    ASSERT_FALSE(x.running());
    EXPECT_EQ((int) x.afterSwap(smooth(), kFull + kFade).action, (int) Action::Hand)
        << "a smooth change that waited goes to the chain now playing";
    EXPECT_FALSE(x.running());
    EXPECT_FALSE(x.waiting());
}

namespace
{
using namespace cv::test;

// An EQ chain, then the EQ, saturation and stereo module (two switches: a jump), then the same with the
// output 0.9 dB up (a smooth change). Nothing in them keeps a long memory, so once a crossover has faded in,
// its output is the static output of its settings.
struct SmoothAfterJump
{
    static constexpr int kBlock = 64;
    static constexpr size_t kJump = 19200;
    Music music = cv::test::music(1.0, kRate);
    Play how;
    Norms x = chainOf({ cv::kEq }, true, 0.0f), y = chainOf({ cv::kEq, cv::kSaturation, cv::kStereo }, true, 0.0f);
    Norms z = y;
    Output staticX, staticZ, jumpAlone;

    SmoothAfterJump()
    {
        how.rate = kRate;
        how.block = kBlock;
        how.seconds = 1.0;
        setPlainIn(y, "st_wh", 130.0f);
        z = y;
        setPlainIn(z, "out", 0.9f);
        staticX = play(how, music, x);
        staticZ = play(how, music, z);
        jumpAlone = play(how, music, x, { writesAt(kJump, y) });
    }
    // Where the jump's fade begins, and where the roles swap.
    size_t fadeStart() const { return firstDifference(jumpAlone, staticX, kJump); }
    size_t swap() const { return fadeStart() + fadeSamples(kRate); }
    // The largest gap to the static output of z in 5 ms windows from `from` on.
    float gapToZ(const Output& o, size_t from) const
    {
        return largestLevelGap(o, staticZ, from, o.left.size(), 240, 240);
    }
};
} // namespace

// During the warm-up a smooth change goes to the warming chain, so the crossover fades in on it.
TEST(FollowRule, ASmoothChangeDuringTheWarmUpIsInTheChainThatFadesIn)
{
    const SmoothAfterJump rig;
    ASSERT_LT(rig.fadeStart(), SmoothAfterJump::kJump + 12000u);
    const auto changing = play(rig.how, rig.music, rig.x,
                               { writesAt(SmoothAfterJump::kJump, rig.y),
                                 writesAt(SmoothAfterJump::kJump + 2 * SmoothAfterJump::kBlock, rig.z) });
    EXPECT_LE(rig.gapToZ(changing, rig.swap()), 0.05f) << "dB off the static output from the swap on";
}

// A smooth change that arrives during the fade waits for the swap and is then handed to the chain playing:
// heard through the output gain's glide (behind the latency), not after another crossover.
TEST(FollowRule, ASmoothChangeThatWaitedForTheFadeIsHandedOverAtTheSwap)
{
    const SmoothAfterJump rig;
    const size_t during = rig.fadeStart() / SmoothAfterJump::kBlock * SmoothAfterJump::kBlock
                          + 4 * SmoothAfterJump::kBlock;
    ASSERT_LT(during, rig.swap());
    const auto changing = play(rig.how, rig.music, rig.x, { writesAt(SmoothAfterJump::kJump, rig.y),
                                                            writesAt(during, rig.z) });
    const size_t heard = rig.swap() + (size_t) latencyAt(kRate) + (size_t) (0.080 * kRate);
    EXPECT_LE(rig.gapToZ(changing, heard), 0.05f) << "dB off the static output 80 ms after the swap and the latency";
}
