/*
 * Drives the processor's audio path through the Rig harness and checks sample-exact behaviour:
 * modules fading in and out around the shared latency, order changes, capture, loudness-matched
 * compare, meters and the Tap ring. Each test builds a Rig, sets parameters by id, runs a count of
 * samples of a constant or a sine, and compares the returned output at chosen indices against
 * lengths derived from kRate. The global operator new and delete are replaced so that allocations
 * are counted only while countAllocations is set. The last tests use this to require zero
 * allocations across processBlock, a fully switched-on chain and a chain state copy.
 */
#include "tests/ProcessorRig.h"
#include "tests/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

namespace
{
using namespace cv::testing;
// Rounded up, so index kFade + 1 is always past the end of the fade.
const int kFade = (int) std::ceil(0.015 * kRate); // 720 samples
} // namespace

TEST(AudioPath, ZeroLatencyModuleFadesInOver15msInTheSameChunk)
{
    StandIn doubler(0, 2.0f);
    Rig rig({ { cv::kEq, &doubler } });
    // The module is still off here, so this run must never call it.
    rig.run(512, 1.0f);
    EXPECT_EQ(doubler.calls, 0);

    rig.set("eq_on", 1.0f);
    const auto out = rig.run(2048, 1.0f);
    EXPECT_EQ(doubler.resets, 1);
    // The fade adds one step of wet per sample: at 48 kHz the step is 1/720. Mixing dry 1 with wet
    // 2 gives 1 + step at sample 0 and 1 + 360 * step = 1.5 at sample 359, halfway.
    const float step = (float) (1.0 / (0.015 * kRate));
    EXPECT_NEAR(out[0], 1.0f + step, 1e-4f);
    EXPECT_NEAR(out[359], 1.0f + 360 * step, 1e-3f);
    EXPECT_LT(out[kFade - 10], 2.0f);
    EXPECT_FLOAT_EQ(out[kFade + 1], 2.0f);
    EXPECT_FLOAT_EQ(out[2047], 2.0f);
}

TEST(AudioPath, ModuleWithLatencyHoldsForWholeChunksThenFadesIn)
{
    StandIn late(2048, -1.0f); // inverted so its output is told apart from the dry signal
    Rig rig({ { cv::kResonance, &late } });
    EXPECT_EQ(rig.p.getLatencySamples(), 2048);
    rig.run(4096, 1.0f); // the dry line is full of ones

    rig.set("rs_on", 1.0f);
    // 2112 rounded up to whole 512-sample chunks is 5, so the fade can start no earlier than
    // sample 2560.
    const auto out = rig.run(5 * 512 + 2048, 1.0f);
    // Five chunks (2112 samples to discard, counted in whole chunks) play the delayed dry signal.
    for (int i = 0; i < 5 * 512; i += 64)
        ASSERT_FLOAT_EQ(out[(size_t) i], 1.0f) << i;
    // Then the module (which ran, discarded, all along) fades in over 15 ms.
    EXPECT_LT(out[5 * 512], 1.0f);
    // At the first fade sample, dry 1 and wet -1 mix to 1 - 2/720, about 0.9972, which is just
    // under 1.
    EXPECT_GT(out[5 * 512], 0.99f);
    EXPECT_FLOAT_EQ(out[5 * 512 + kFade + 10], -1.0f);
    // Switching the module on leaves the reported latency unchanged.
    EXPECT_EQ(rig.p.getLatencySamples(), 2048);
}

TEST(AudioPath, SwitchingOffFadesToTheDelayedDrySignalAndStopsCalling)
{
    StandIn late(100, 3.0f);
    Rig rig({ { cv::kBusComp, &late } });
    rig.set("bc_on", 1.0f);
    // One second lets the module's 100-sample delay fill, so the steady output is 3 * 0.5.
    rig.run(48000, 0.5f);
    const auto steady = rig.run(512, 0.5f);
    EXPECT_FLOAT_EQ(steady.back(), 1.5f);

    rig.set("bc_on", 0.0f);
    const auto out = rig.run(2048, 0.5f);
    // Just after switching off, the output is still fading down from 1.5.
    EXPECT_GT(out[10], 0.5f);
    EXPECT_FLOAT_EQ(out[kFade + 5], 0.5f);
    // The fade is over by now, so a further run must add no calls.
    const int calls = late.calls;
    rig.run(2048, 0.5f);
    EXPECT_EQ(late.calls, calls);
    EXPECT_EQ(rig.p.getLatencySamples(), 100);
}

TEST(AudioPath, TotalLatencyIsTheSumWhateverIsOn)
{
    StandIn a(64, 1.0f), b(1000, 1.0f), c(7, 1.0f);
    Rig rig({ { cv::kDynEq, &a }, { cv::kSaturation, &b }, { cv::kClipper, &c } });
    // 64 + 1000 + 7, with every module still off.
    EXPECT_EQ(rig.p.getLatencySamples(), 1071);
    rig.set("de_on", 1.0f);
    // The clipper runs only with mode 1, as ClipperIsOutInHandOff shows.
    rig.set("mode", 1.0f);
    rig.set("cl_on", 1.0f);
    rig.run(4096, 0.25f);
    EXPECT_EQ(rig.p.getLatencySamples(), 1071);
    // Off or on, every path is delayed by the same 1071 samples: a step arrives at once.
    Rig fresh({ { cv::kDynEq, &a }, { cv::kSaturation, &b }, { cv::kClipper, &c } });
    // In a rig with all three modules off, the step still reaches the output at exactly sample
    // 1071.
    const auto out = fresh.run(2048, 1.0f);
    EXPECT_FLOAT_EQ(out[1070], 0.0f);
    EXPECT_FLOAT_EQ(out[1071], 1.0f);
}

TEST(AudioPath, OrderChangeDipsToSilenceAndBack)
{
    Rig rig;
    rig.run(1024, 1.0f);
    auto order = cv::kDefaultOrder;
    // Swaps the first and last of the nine slots.
    std::swap(order[0], order[8]);
    rig.p.setOrder(order);
    const auto out = rig.run(1024, 1.0f);
    // 0.006 * 48000 = 288, so the level reaches near 0 at sample 287 and is fully back by 2 * 288
    // + 10 = 586.
    const int dip = (int) std::round(0.006 * kRate); // 288 samples down, 288 up
    EXPECT_LT(out[100], 1.0f);
    EXPECT_NEAR(out[(size_t) dip - 1], 0.0f, 0.01f);
    EXPECT_GT(out[(size_t) dip + 100], 0.0f);
    EXPECT_FLOAT_EQ(out[(size_t) 2 * dip + 10], 1.0f);
    EXPECT_EQ(rig.p.order(), order);

    // The current order again: nothing happens.
    rig.p.setOrder(order);
    const auto same = rig.run(512, 1.0f);
    for (float v : same)
        ASSERT_FLOAT_EQ(v, 1.0f);

    // Not a permutation: refused.
    const auto before = rig.p.requestedOrder.load();
    // One word repeats module 7 and the other names a module 9 that is out of range. setOrder must
    // leave requestedOrder untouched for both.
    rig.p.setOrder({ 0, 1, 2, 3, 4, 5, 6, 7, 7 });
    rig.p.setOrder({ 0, 1, 2, 3, 4, 5, 6, 7, 9 });
    EXPECT_EQ(rig.p.requestedOrder.load(), before);
    // Slot k's module sits in the k-th hex digit from the right, as the word with two 7s in the
    // next test shows.
    EXPECT_EQ(CorvaneProcessor::packOrder(cv::kDefaultOrder), 0x8000000876543210ull);
}

TEST(AudioPath, BadOrderWordIsNotAdopted)
{
    Rig rig;
    // Storing the word directly skips setOrder's check, so the audio path must refuse it by
    // itself.
    rig.p.requestedOrder.store(0x8000000776543210ull); // module 7 twice
    rig.run(2048, 1.0f);
    EXPECT_EQ(rig.p.order(), cv::kDefaultOrder);
}

TEST(AudioPath, ClipperIsOutInHandOff)
{
    StandIn clipper(0, 0.5f);
    Rig rig({ { cv::kClipper, &clipper } });
    rig.set("cl_on", 1.0f);
    // Mode 0: the clipper is never called, even though cl_on is set.
    const auto handOff = rig.run(2048, 1.0f);
    EXPECT_EQ(clipper.calls, 0);
    EXPECT_FLOAT_EQ(handOff.back(), 1.0f);
    rig.set("mode", 1.0f);
    const auto selfMaster = rig.run(2048, 1.0f);
    EXPECT_GT(clipper.calls, 0);
    EXPECT_FLOAT_EQ(selfMaster.back(), 0.5f);
}

TEST(AudioPath, RecordingSkipsSilenceAndFillsAfter20sOfSignal)
{
    Rig rig;
    rig.p.listenState.store(CorvaneProcessor::Capturing);
    rig.run(48000, 0.0f);
    rig.run(4800, 0.00005f); // below the gate
    EXPECT_EQ(rig.p.captured.load(), 0);
    rig.set("in", 6.0f);      // the gate looks after the input gain
    // Preparing again drops the capture (see the next test), so Capturing has to be set once more
    // below.
    rig.p.prepareToPlay(kRate, 512);
    rig.p.listenState.store(CorvaneProcessor::Capturing);
    // With the 6 dB input gain the signal is about twice as large and passes the gate, so all 10 *
    // 512 samples are kept.
    rig.run(512 * 10, 0.00008f);
    EXPECT_EQ(rig.p.captured.load(), 5120);
    // 5120 + 19 * 48000 = 917120 is still below the 960000 capacity; the next second fills it.
    rig.run(19 * 48000, 0.5f);
    EXPECT_FALSE(rig.p.captureFull.load());
    rig.run(48000, 0.5f);
    EXPECT_TRUE(rig.p.captureFull.load());
    EXPECT_EQ(rig.p.captured.load(), rig.p.captureCapacity.load());
    EXPECT_EQ(rig.p.captureCapacity.load(), 20 * 48000);
}

TEST(AudioPath, PreparingAgainDropsARecordingInProgress)
{
    Rig rig;
    rig.p.listenState.store(CorvaneProcessor::Capturing);
    rig.run(4096, 0.5f);
    rig.p.prepareToPlay(96000.0, 512);
    EXPECT_EQ(rig.p.listenState.load(), CorvaneProcessor::Idle);
    EXPECT_EQ(rig.p.captured.load(), 0);
    // Capacity follows the new rate: 20 s at 96 kHz.
    EXPECT_EQ(rig.p.captureCapacity.load(), 20 * 96000);
}

TEST(AudioPath, CompareMatchesTheOutputLoudnessWithinLimits)
{
    struct Case { float in, out, expectedDb; };
    for (const auto& c : { Case { 0.0f, 8.0f, 8.0f }, Case { 6.0f, 24.0f, 24.0f } })
    {
        Rig rig;
        rig.set("in", c.in);
        rig.set("out", c.out);
        // Four seconds of sine give the loudness measurement time to settle on matchDb.
        rig.sine(48000 * 4, 0.1f);
        EXPECT_NEAR(rig.p.matchDb.load(), c.expectedDb, 0.05f);

        rig.p.compareOn.store(true);
        const auto out = rig.sine(48000, 0.1f);
        float peak = 0.0f;
        // Only the last 100 ms are measured, so any switching fade is over.
        for (size_t i = out.size() - 4800; i < out.size(); ++i)
            peak = std::max(peak, std::abs(out[i]));
        EXPECT_NEAR(juce::Decibels::gainToDecibels(peak / 0.1f), c.expectedDb, 0.1f);
    }
}

TEST(AudioPath, CompareHoldsAt0dBUntilBothSidesAreMeasured)
{
    Rig rig;
    rig.set("out", 8.0f);
    rig.p.compareOn.store(true);
    rig.run(48000, 0.0f);
    EXPECT_FLOAT_EQ(rig.p.matchDb.load(), 0.0f);
    const auto out = rig.sine(4608, 0.1f); // before the first loudness block of signal completes
    float peak = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
        peak = std::max(peak, std::abs(out[i]));
    EXPECT_FLOAT_EQ(rig.p.matchDb.load(), 0.0f);
    EXPECT_NEAR(peak, 0.1f, 0.002f); // the dry signal at 0 dB
}

TEST(AudioPath, OfflineRenderingForcesCompareOut)
{
    Rig rig;
    rig.set("out", 6.0f);
    rig.p.compareOn.store(true);
    // Offline, the output is the input times the 6 dB output gain (about 1.995), whatever
    // compareOn says.
    rig.p.setNonRealtime(true);
    const auto out = rig.run(48000, 0.25f);
    EXPECT_NEAR(out.back(), 0.25f * std::pow(10.0f, 6.0f / 20.0f), 1e-4f);
}

TEST(AudioPath, MetersCorrelationAndTaps)
{
    Rig rig;
    rig.run(4800, 0.0f);
    // Silence reads as full correlation.
    EXPECT_FLOAT_EQ(rig.p.correlation.load(), 1.0f);

    rig.sine(48000, 0.5f);
    EXPECT_NEAR(rig.p.correlation.load(), 1.0f, 1e-3f);
    EXPECT_GT(rig.p.outLoudness.shortTerm.load(), -10.0f);
    EXPECT_GT(rig.p.inPeak.hold.load(), 0.49f);
    // The tap position counts every sample processed: 4800 + 48000.
    EXPECT_EQ(rig.p.inTap.pos.load(), 4800u + 48000u);
    EXPECT_EQ(rig.p.outTap.pos.load(), rig.p.inTap.pos.load());
}

TEST(Tap, CountPast2to31StillIndexesCorrectly)
{
    cv::dsp::Tap tap;
    // Starts 10 below 2^31, so the write of 100 crosses it. The read of 30 must return the newest
    // values, 70 to 99.
    tap.pos.store((1ull << 31) - 10);
    std::vector<float> l(100), r(100);
    for (int i = 0; i < 100; ++i)
    {
        l[(size_t) i] = (float) i;
        r[(size_t) i] = (float) -i;
    }
    tap.write(l.data(), r.data(), 100);
    EXPECT_EQ(tap.pos.load(), (1ull << 31) + 90);
    std::vector<float> gotL(30), gotR(30);
    tap.read(gotL.data(), gotR.data(), 30);
    for (int k = 0; k < 30; ++k)
    {
        EXPECT_FLOAT_EQ(gotL[(size_t) k], (float) (70 + k));
        EXPECT_FLOAT_EQ(gotR[(size_t) k], (float) -(70 + k));
    }
}

TEST(Tap, AReadAcrossTheRingsEndKeepsTheOrder)
{
    cv::dsp::Tap tap;
    std::vector<float> l(1000), r(1000);
    // Writing more than kSize wraps the ring, so some read lengths below span the wrap point and
    // one takes the whole ring.
    for (int written = 0; written < cv::dsp::Tap::kSize + 300; written += 1000)
    {
        for (int i = 0; i < 1000; ++i)
        {
            l[(size_t) i] = (float) (written + i);
            r[(size_t) i] = (float) -(written + i);
        }
        tap.write(l.data(), r.data(), 1000);
    }
    const auto end = (int) tap.pos.load(); // 33000: the newest sample sits at ring index 231
    for (int n : { 200, 232, 500, cv::dsp::Tap::kSize })
    {
        std::vector<float> gotL((size_t) n), gotR((size_t) n);
        // read returns the total count written, and each read must give the newest n values,
        // oldest first.
        EXPECT_EQ(tap.read(gotL.data(), gotR.data(), n), (std::uint64_t) end);
        for (int k = 0; k < n; ++k)
        {
            ASSERT_EQ(gotL[(size_t) k], (float) (end - n + k)) << n << " " << k;
            ASSERT_EQ(gotR[(size_t) k], (float) -(end - n + k)) << n << " " << k;
        }
    }
}

TEST(Tap, SamplesBeforeTheFirstWriteReadAsZeros)
{
    cv::dsp::Tap tap;
    // Filling the ring with 9s shows that read gives zeros for positions before the first write
    // instead of the ring's stale contents.
    std::fill(tap.left.begin(), tap.left.end(), 9.0f);
    const float three[3] = { 1, 2, 3 };
    tap.write(three, three, 3);
    std::vector<float> l(5), r(5);
    tap.read(l.data(), r.data(), 5);
    EXPECT_EQ(l, (std::vector<float> { 0, 0, 1, 2, 3 }));
}

// ---- no allocation on the audio path -------------------------------------------
namespace
{
// Set only around the code under test, so gtest's own allocations go uncounted.
std::atomic<bool> countAllocations { false };
std::atomic<int> allocations { 0 };
} // namespace

void* operator new(std::size_t size)
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    // Size 0 is turned into 1 so that each call still gets a distinct non-null block.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// The nothrow form too (the standard library's temporary buffers take it), so every plain delete frees what
// these gave.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (countAllocations.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
// Every replaced new takes its memory from malloc, so each form of delete hands it back to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(AudioPath, ProcessBlockDoesNotAllocate)
{
    StandIn late(300, 1.0f);
    // A latency module, compare, capture and a pending order change together make processBlock
    // take its busiest path.
    Rig rig({ { cv::kTransient, &late } });
    rig.set("tr_on", 1.0f);
    rig.set("mode", 1.0f);
    rig.p.compareOn.store(true);
    rig.p.listenState.store(CorvaneProcessor::Capturing);
    // A stereo and a mono buffer of different lengths, alternated below.
    juce::AudioBuffer<float> stereo(2, 1100), mono(1, 700);
    stereo.clear();
    mono.clear();
    stereo.setSample(0, 5, 0.5f);
    auto order = cv::kDefaultOrder;
    std::swap(order[1], order[2]);
    // Set before counting, so the swap is adopted inside the counted processBlock calls.
    rig.p.setOrder(order);

    countAllocations = true;
    for (int i = 0; i < 50; ++i)
    {
        rig.p.processBlock(stereo, rig.midi);
        rig.p.processBlock(mono, rig.midi);
    }
    countAllocations = false;
    EXPECT_EQ(allocations.load(), 0);
}

TEST(AudioPath, TheRealChainDoesNotAllocate)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    // Switches on every parameter whose id is two characters followed by "_on".
    for (const auto& row : cv::kSpecs)
        if (std::string(row.id).size() == 5 && std::string(row.id).substr(2) == "_on")
            p.apvts.getRawParameterValue(row.id)->store(1.0f);
    for (const char* id : { "mode", "de_1_on", "de_2_on", "de_3_on", "de_4_on", "eq_hp_on", "eq_lp_on", "de_4_ms" })
        p.apvts.getRawParameterValue(id)->store(1.0f);
    p.resonanceDelta.store(true);
    p.compareOn.store(true);
    p.loudOn.store(true);
    p.soloBand.store(cv::SoloMid);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    juce::Random random(4);
    const auto fillNoise = [&] {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i, random.nextFloat() * 0.5f - 0.25f);
    };
    // Thirty blocks of warm-up run before counting starts.
    for (int i = 0; i < 30; ++i)
    {
        fillNoise();
        p.processBlock(buffer, midi);
    }

    // Jumps of settings on the way (input +18 dB with three modules off, and back): at 20, back at 22 while
    // the first warms up, at 60, and back at 72 while that one fades in; each jump back follows the
    // crossover it came during.
    // Then the host's bypass on and off, and a reset.
    const auto jump = [&](bool up) {
        p.apvts.getRawParameterValue("in")->store(up ? 18.0f : 0.0f);
        for (const char* id : { "bc_on", "mb_on", "sa_on" })
            p.apvts.getRawParameterValue(id)->store(up ? 0.0f : 1.0f);
    };
    int swaps = 0;
    countAllocations = true;
    for (int i = 0; i < 110; ++i)
    {
        // Up at 20 and 60, back at 22 and 72.
        if (i == 20 || i == 22 || i == 60 || i == 72)
            jump(i == 20 || i == 60);
        if (i == 105)
            p.reset();
        fillNoise();
        // A change in playing marks one crossover. The expected total of 4 means each jump and
        // each jump back caused exactly one.
        const int before = p.playing.load();
        if (i >= 90 && i < 95)
            p.processBlockBypassed(buffer, midi);
        else
            p.processBlock(buffer, midi);
        swaps += p.playing.load() != before ? 1 : 0;
    }
    countAllocations = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(swaps, 4) << "one crossover for each jump";
}

// A chain takes over the running state of another prepared the same way (every module, slot and line)
// without allocating, at a rate of each oversampling factor and transform size.
TEST(AudioPath, StateCopiesDoNotAllocate)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        auto from = std::make_unique<cv::Chain>(), to = std::make_unique<cv::Chain>();
        from->prepare(rate, 512, cv::AllP {});
        to->prepare(rate, 512, cv::AllP {});
        // Noise through each module leaves every one with running state to copy.
        for (cv::dsp::Module* m : from->modules)
        {
            auto noise = cv::test::noise(3000, 0.5f, 5);
            cv::test::run(*m, noise, 300);
        }
        countAllocations = true;
        // Only the copy itself is counted.
        to->copyStateFrom(*from);
        countAllocations = false;
        EXPECT_EQ(allocations.load(), 0) << rate;
    }
}
