// The fine points of a crossover, each one a way it could go subtly wrong: what arrives during the fade waits
// for the sample where the chains swap roles and is taken exactly there (a recall then crosses over again);
// the warm-up lasts until every detector that needs it (the resonance suppressor's too) has settled, also
// for a compressor that keeps its state and only sees a louder input, because the order, a module before it
// or the input gain changed; a new order during a warm-up or a fade reaches the chain heard next; and the
// host's bypass fades both ways.
#include "tests/TransitionRig.h"

#include "dsp/Resonance.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
using namespace cv::test;

constexpr double kRate = 48000.0;
constexpr size_t kFiftyMs = 2400, kTenMs = 480, kOneMs = 48; // at kRate

Play blocksOf(int block, double seconds, bool offline = false) { return playAt(kRate, block, offline, seconds); }

std::string ms(size_t samples, double rate = kRate)
{
    return std::to_string((int) std::lround(1000.0 * (double) samples / rate)) + " ms";
}

// One jump at `at` from a light chain to a heavy one (several modules switched on, input +12 dB), next to
// the old settings held still: where its fade begins and where the chains swap roles.
struct Jump
{
    Play how;
    Music music;
    Norms from, to;
    size_t at;
    Output old, alone;
    size_t fadeStart = 0, swap = 0;

    Jump(Play h, size_t changeAt) : how(std::move(h)), music(cv::test::music(how.seconds, how.rate)), at(changeAt)
    {
        from = chainOf({ cv::kEq, cv::kBusComp }, false, 0.0f);
        setPlainIn(from, "bc_thr", -26.0f);
        to = chainOf({ cv::kEq, cv::kBusComp, cv::kMultiband, cv::kSaturation, cv::kClipper }, true, 12.0f);
        setPlainIn(to, "bc_thr", -26.0f);
        old = play(how, music, from);
        alone = with({});
        fadeStart = firstDifference(alone, old, at);
        swap = fadeStart + fadeSamples(how.rate);
    }
    // The jump, and more after it, played as `other` says (of the same length).
    Output with(std::vector<Event> more, const Play& other) const
    {
        more.push_back(writesAt(at, to));
        return play(other, music, from, more);
    }
    Output with(std::vector<Event> more) const { return with(std::move(more), how); }
};
} // namespace

// A change that is no jump, or a recall, arriving while the new chain fades in, reaches nothing until the
// chains have swapped roles: the whole output is that of the same change made exactly at the swap sample
// (the recall crossing over from there). (What a chain is given reaches its output a latency later, so a
// change given to the chain fading in would be heard after the swap too, only sooner than it may be.) Host
// blocks of one sample, so each change lands where it is made.
TEST(FadeRule, AChangeDuringTheFadeWaitsForTheSwap)
{
    const Jump jump(blocksOf(1, 0.42), 9600);
    ASSERT_LT(jump.swap, jump.at + (size_t) (0.3 * kRate)) << "the jump never faded in";
    const size_t during = jump.fadeStart + fadeSamples(kRate) / 2;
    const std::vector<std::pair<std::string, std::function<Event(size_t)>>> changes = {
        { "input +0.5 dB", [](size_t at) { return movesAt(at, "in", 0.5f); } },
        { "EQ bell 2 +1 dB", [](size_t at) { return movesAt(at, "eq_b2_g", 1.0f); } },
        // One switch on its own moves smoothly: the module holds, then fades in over 15 ms.
        { "resonance suppressor switched on", [](size_t at) { return switchesAt(at, "rs_on", true); } },
        // A recall is taken at the swap as it came, as one batch: it crosses over again, not into the chain
        // playing as an ordinary edit.
        { "a state load of the new settings with EQ bell 2 +1 dB", [&](size_t at) {
             auto recalled = jump.to;
             setPlainIn(recalled, "eq_b2_g", 1.0f);
             return loadsAt(at, stateOf(recalled));
         } },
    };
    const auto afterSwap = [&](size_t sample) { return ms(sample - jump.swap); };
    for (const auto& [name, change] : changes)
    {
        const auto inFade = jump.with({ change(during) });
        const auto atSwap = jump.with({ change(jump.swap) });
        EXPECT_LE(largestDifference(inFade, atSwap, 0, inFade.left.size()), 1e-6f)
            << name << " " << ms(during - jump.fadeStart) << " into the fade: heard "
            << afterSwap(firstDifference(inFade, jump.alone, jump.at)) << " after the swap (made at the swap: "
            << afterSwap(firstDifference(atSwap, jump.alone, jump.at)) << "); the two first differ "
            << afterSwap(firstDifference(inFade, atSwap, 0)) << " after the swap, largest gap in 50 ms windows "
            << largestLevelGap(inFade, atSwap, jump.at, inFade.left.size(), kFiftyMs, kTenMs) << " dB";
    }
}

// What waits for the fade is taken at the sample where the chains swap, inside whichever block it falls:
// an offline render of a jump with a smooth change or a second jump during its fade is the same at any host
// block size (the host block cut at each change).
TEST(FadeRule, WhatWaitsForTheFadeRendersTheSameAtAnyBlockSize)
{
    auto how = blocksOf(512, 0.9, true);
    how.splitAtChanges = true;
    const Jump reference(how, 24000);
    ASSERT_LT(reference.swap, reference.at + (size_t) (0.3 * kRate)) << "the jump never faded in";
    const size_t during = reference.fadeStart + fadeSamples(kRate) / 3;
    auto third = chainOf({ cv::kEq, cv::kSaturation }, false, -6.0f);
    setPlainIn(third, "sa_drive", 12.0f);
    const std::vector<std::pair<std::string, Event>> waiting = {
        { "input +0.5 dB", movesAt(during, "in", 0.5f) },
        { "a second jump", writesAt(during, third) },
    };
    for (const auto& [name, change] : waiting)
    {
        const auto at512 = reference.with({ change });
        for (int block : { 1, 7, 37, 1000, 4096 })
        {
            auto other = how;
            other.block = block;
            const auto render = reference.with({ change }, other);
            const size_t n = std::min(render.left.size(), at512.left.size());
            EXPECT_LE(largestDifference(render, at512, 0, n), 1e-6f)
                << name << " during the fade, blocks of " << block << " against 512: first differs "
                << ms(firstDifference(render, at512, 0) - reference.swap) << " after the swap; largest gap in "
                << "50 ms windows " << largestLevelGap(render, at512, reference.at, n, kFiftyMs, kTenMs) << " dB";
        }
    }
}

// The resonance suppressor switched on at speed 0 (its slowest attack, 60 ms) in a jump with nothing slower:
// the new chain fades in only once the suppressor has settled, the chain's latency plus twice its attack
// after the change.
TEST(SettleTime, TheResonanceSuppressorsAttackHoldsTheFade)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        Play how;
        how.rate = rate;
        how.seconds = 0.6;
        const auto music = cv::test::music(how.seconds, rate);
        const auto from = chainOf({}, false, 0.0f);
        auto to = chainOf({ cv::kEq, cv::kResonance }, false, 0.0f);
        setPlainIn(to, "rs_speed", 0.0f);
        setPlainIn(to, "rs_depth", 12.0f);
        setPlainIn(to, "eq_b2_g", 6.0f);
        const size_t at = (size_t) (0.1 * rate) / 512 * 512;
        const auto old = play(how, music, from);
        const auto changing = play(how, music, from, { writesAt(at, to) });
        const auto settled = (size_t) latencyAt(rate) + (size_t) std::ceil(2.0 * cv::dsp::Resonance::attackSeconds(0.0) * rate);
        const size_t fadeStart = firstDifference(changing, old, at);
        EXPECT_GE(fadeStart - at, settled) << rate << " Hz: the fade begins " << ms(fadeStart - at, rate)
                                           << " after the change; latency plus twice 60 ms is " << ms(settled, rate);
        EXPECT_LT(fadeStart - at, settled + (size_t) (0.1 * rate)) << rate << " Hz: the change was not heard";
    }
}

// A new order that arrives while a jump's new chain warms up reaches that chain, and one that arrives while
// it fades in waits for the swap and then reaches it: it plays the new settings in the new order, the
// clipper first and a 12 dB bell after it (in the old order the clipper tames the bell). From the end of the
// fade on (100 ms later for the order that waited, whose own dip in the chain playing is over by then), the
// output is that of the new settings held still in the new order.
TEST(OrderDuringACrossover, ReachesTheChainHeardNext)
{
    const auto how = blocksOf(512, 1.0);
    const auto music = cv::test::music(how.seconds, kRate);
    const auto from = chainOf({}, true, 0.0f);
    const auto to = bellAndClipper();
    const auto clipperFirst = withFirst(cv::kClipper);
    const size_t at = 12 * 512;
    const auto old = play(how, music, from);
    const auto oldOrder = play(how, music, to);
    const auto newOrder = play(how, music, to, { ordersAt(0, clipperFirst) });
    const auto end = oldOrder.left.size();
    ASSERT_GE(largestLevelGap(oldOrder, newOrder, at, end, kFiftyMs, kTenMs), 3.0f) << "the order makes no difference";
    // The order dips the playing chain at once, so the fade is found from the jump alone.
    const size_t fadeStart = firstDifference(play(how, music, from, { writesAt(at, to) }), old, at);
    const size_t faded = fadeStart + fadeSamples(kRate);
    ASSERT_LT(faded, at + (size_t) (0.3 * kRate)) << "the jump never faded in";

    struct When
    {
        std::string name;
        size_t orderAt, checkFrom;
    };
    const When orders[] = {
        { "1 block into the warm-up", at + 512, faded },
        { "4 blocks into the warm-up", at + 4 * 512, faded },
        { "in the fade", (fadeStart / 512 + 1) * 512, faded + 2 * kFiftyMs },
    };
    for (const auto& when : orders)
    {
        ASSERT_LT(when.orderAt, faded) << when.name;
        const auto changing = play(how, music, from, { writesAt(at, to), ordersAt(when.orderAt, clipperFirst) });
        const float gap = largestLevelGap(changing, newOrder, when.checkFrom, end, kFiftyMs, kTenMs);
        const float toOld = largestLevelGap(changing, oldOrder, when.checkFrom, end, kFiftyMs, kTenMs);
        EXPECT_LE(gap, 0.5f) << "order " << when.name << ": from " << ms(when.checkFrom - at) << " after the jump "
                             << "the largest gap in 50 ms windows to the new settings in the new order, dB (to the "
                             << "old order " << toOld << " dB)";
    }
}

// The host's bypass crossfades both ways between the chain's output and the input delayed by the latency:
// the share of the dry signal in the output moves by no more than three times what a 20 ms fade moves it in
// 1 ms (5 %), never from one to the other at once, going on and off, and on and off 10 ms apart.
TEST(Bypass, FadesInAndOutWithoutAStep)
{
    auto how = blocksOf(64, 1.3);
    const auto music = cv::test::music(how.seconds, kRate);
    auto settings = chainOf({ cv::kEq, cv::kBusComp, cv::kSaturation }, false, 0.0f);
    setPlainIn(settings, "eq_b2_g", 4.0f);
    setPlainIn(settings, "bc_thr", -30.0f);
    setPlainIn(settings, "bc_rat", 4.0f);
    const auto never = play(how, music, settings);
    const auto dry = delayedInput(how, music, (size_t) latencyAt(kRate));
    const size_t on = 14400, off = 38400, twiceOn = 48000, twiceOff = twiceOn + 512;
    how.bypassed = { { on, off }, { twiceOn, twiceOff } };
    const auto toggled = play(how, music, settings);
    const std::pair<const char*, size_t> toggles[] = { { "on", on }, { "off", off }, { "on, 10 ms before off", twiceOn },
                                                       { "off, 10 ms after on", twiceOff } };
    for (auto [name, at] : toggles)
        EXPECT_LE(largestShareStep(toggled, never, dry, at - kTenMs, at + 3 * kTenMs, kOneMs), 0.15)
            << "bypass " << name << ": the largest change of the dry signal's share in the output from one "
            << "1 ms window to the next";
    EXPECT_LE(largestDifference(toggled, dry, on + 3 * kTenMs, off), 1e-6f) << "bypassed, from 30 ms on";
    EXPECT_LE(largestDifference(toggled, never, off + 3 * kTenMs, twiceOn), 1e-6f) << "from 30 ms after bypass off";
}

namespace
{
// The multiband as one slow compressor (every band 8:1 from -20 dB, 100 ms attack, 1 s release), with the
// saturation at full drive and +12 dB trim, or the EQ with every band at +12 dB, set: each adds about 12 dB
// when it is on.
Norms compressorWith(int boost, bool boostOn)
{
    auto n = chainOf(boostOn ? std::vector<int> { boost, cv::kMultiband } : std::vector<int> { cv::kMultiband }, false,
                     0.0f);
    setEveryBand(n, -20.0f, 8.0f, 100.0f, 1000.0f);
    if (boost == cv::kSaturation)
    {
        setPlainIn(n, "sa_drive", 24.0f);
        setPlainIn(n, "sa_trim", 12.0f);
    }
    else
        for (const char* gain : { "eq_ls_g", "eq_b1_g", "eq_b2_g", "eq_b3_g", "eq_hs_g" })
            setPlainIn(n, gain, 12.0f);
    return n;
}

// A state load that leaves the slow multiband's own settings as they are but gives it a louder input: the
// settings and order before and after (the output of `after` is matched to the level before).
struct LouderInput
{
    std::string name;
    Norms before;
    std::array<int, cv::kNumModules> orderBefore;
    Norms after;
    std::array<int, cv::kNumModules> orderAfter;
};

std::vector<LouderInput> louderInputs()
{
    const auto mbFirst = withFirst(cv::kMultiband);
    auto louder = compressorWith(cv::kEq, false);
    setPlainIn(louder, "in", 5.0f);
    return {
        { "moved after the saturation", compressorWith(cv::kSaturation, true), mbFirst,
          compressorWith(cv::kSaturation, true), withFirst(cv::kSaturation) },
        { "moved after the EQ", compressorWith(cv::kEq, true), mbFirst, compressorWith(cv::kEq, true),
          withFirst(cv::kEq) },
        // Nothing before it moves but the input gain, by less than a step that restarts it: it carries its
        // state, and still settles on the louder input.
        { "after the input gain moved +5 dB", compressorWith(cv::kEq, false), cv::kDefaultOrder, louder,
          cv::kDefaultOrder },
        // The EQ before it switches on (and restarts); the multiband carries its state.
        { "after the EQ switched on", compressorWith(cv::kEq, false), cv::kDefaultOrder, compressorWith(cv::kEq, true),
          cv::kDefaultOrder },
    };
}
} // namespace

// A state load that gives the slow multiband a louder input without touching its own settings: it moves
// from before a module that adds 12 dB to after it, a module before it switches on, or the input gain rises;
// the output is brought to the level before. The multiband now works on a much louder input, so the new
// chain fades in only once its 100 ms attack has settled there: no sooner than the latency and two attacks
// after the load, and no 50 ms window more than 3 dB over the louder of the two settings held still.
TEST(SettleTime, ACompressorGivenALouderInputSettlesBeforeTheFade)
{
    // The change 0.64 s in, once the compressors have settled on the music.
    const auto how = blocksOf(512, 1.3);
    const auto music = cv::test::music(how.seconds, kRate);
    const size_t at = 60 * 512;
    for (const auto& c : louderInputs())
    {
        const size_t settled = fullWarmUp(c.after, kRate);
        const auto old = play(how, music, c.before, { ordersAt(0, c.orderBefore) });
        const auto unmatched = play(how, music, c.after, { ordersAt(0, c.orderAfter) });
        const float makeUp = dbOf(rmsOf(old, at, old.left.size()) / rmsOf(unmatched, at, unmatched.left.size()));
        auto after = c.after;
        setPlainIn(after, "out", makeUp);
        const auto now = play(how, music, after, { ordersAt(0, c.orderAfter) });
        const auto changing
            = play(how, music, c.before, { ordersAt(0, c.orderBefore), loadsAt(at, stateOf(after, c.orderAfter)) });

        const size_t fadeStart = firstDifference(changing, old, at);
        const size_t end = at + (size_t) (0.6 * kRate);
        const float rise = largestRiseOver(changing, { &old, &now }, at, end, kFiftyMs, kTenMs);
        const float peak = judgeAgainst(changing, { &old, &now }, now, at, end, at, kRate).peakOverStatic;
        const auto where = "the multiband " + c.name + " (output " + juce::String(makeUp, 1).toStdString()
                           + " dB), the fade " + ms(fadeStart - at) + " after the load";
        std::printf("%s: largest 50 ms rise %+.2f dB, peak %+.2f dB over the louder static\n", where.c_str(), rise,
                    peak);
        EXPECT_GE(fadeStart - at, settled) << where << ": settled from " << ms(settled);
        EXPECT_LE(rise, 3.0f) << where << ": the most a 50 ms window rises over the louder static, dB";
        EXPECT_LE(peak, 3.0f) << where << ": peak over the louder static, dB";
    }
}
