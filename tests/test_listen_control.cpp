/*
 * Tests the LISTEN workflow on CorvaneProcessor: recording audio through processBlock, analysing
 * and solving on the worker, applying the plan, and keeping notes, recipes, fit arming, meter
 * resets, the parameter hash and prompt teardown consistent. fillMusic and BoomAndBurst synthesise
 * deterministic stereo audio from an absolute sample index, so consecutive blocks join without
 * seams. startRecording resets the capture counters and sets the state to Capturing. listenToMusic
 * then feeds blocks through runListen until the state returns to Idle. Tests read the processor's
 * analysis, notes, settings and headline under listenLock, because the worker writes them.
 */
#include "tests/ProcessorRig.h"

#include "dsp/Filters.h"
#include "listen/Profiles.h"
#include "tests/Signals.h"
#include "tests/SolverStage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using namespace cv::testing;

namespace
{
// Music-like stereo test audio: a decaying kick every 500 ms, a bass line, a chord and noise.
void fillMusic(juce::AudioBuffer<float>& b, long start, double rate, juce::Random& random)
{
    const double pi = juce::MathConstants<double>::pi;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        // Time comes from the absolute sample index, so a later block continues the signal exactly
        // where the previous one stopped.
        const double t = (double) (start + i) / rate;
        // Seconds since the last kick; for example, t = 1.3 s gives beat = 0.3.
        const double beat = std::fmod(t, 0.5);
        // The tone's frequency term starts at 110 Hz at each onset and falls toward 50 Hz, while
        // the level decays with a time constant of 1/18 s.
        const double kick = std::exp(-beat * 18.0) * std::sin(2.0 * pi * (50.0 + 60.0 * std::exp(-beat * 30.0)) * beat);
        const double bass = 0.25 * std::sin(2.0 * pi * 55.0 * t);
        // Three sines at 0.08 each, so the chord alone can reach 0.24.
        const double chord = 0.08 * (std::sin(2.0 * pi * 440.0 * t) + std::sin(2.0 * pi * 554.4 * t)
                                     + std::sin(2.0 * pi * 659.3 * t));
        // The one Random draws every noise sample across all blocks, so results depend on blocks
        // being filled in order.
        const double noise = 0.03 * (random.nextDouble() * 2.0 - 1.0);
        // Added to the left channel and subtracted from the right, so the channels differ only by
        // twice this value.
        const double side = 0.02 * (random.nextDouble() * 2.0 - 1.0);
        b.setSample(0, i, (float) (0.5 * kick + bass + chord + noise + side));
        b.setSample(1, i, (float) (0.5 * kick + bass + chord + noise - side));
    }
}

// Fills a block with the audio from sample `start` on.
using Source = std::function<void(juce::AudioBuffer<float>&, long start)>;

// A test mix in 4 s cycles over pink noise: a boomy 62 Hz bass note that dies away over the first 1.6 s,
// and a harsh burst of noise around 3.15 kHz that dies away from 2.0 s to 3.0 s. Loops seamlessly.
struct BoomAndBurst
{
    // Length of one cycle in seconds; the event times below are positions within it.
    static constexpr double kCycle = 4.0;
    // Whole cycles are precomputed, so fill only copies and wraps.
    std::vector<float> left, right;

    explicit BoomAndBurst(int cycles)
    {
        // Total length in samples. For example, 6 cycles hold 24 s of audio at kRate.
        const int n = (int) (cycles * kCycle * kRate);
        left.resize((size_t) n);
        right.resize((size_t) n);
        // Fixed seeds keep the mix identical on every run. Separate pink sources make the noise
        // differ between channels, while the note and the burst are the same in both.
        cv::test::Pink pinkL(11), pinkR(12);
        juce::Random random(13);
        // A second-order filter centred on 3150 Hz that shapes white noise into the burst.
        const auto bandPass = cv::dsp::matchedSecondOrder(3150.0, kRate, { 0.0, 0.25, 0.0, 1.0, 0.25, 1.0 });
        cv::dsp::BiquadState burstState;
        for (int i = 0; i < n; ++i)
        {
            // Position within the 4 s cycle, so the events repeat every cycle.
            const double t = std::fmod(i / kRate, kCycle);
            // A 5 ms linear ramp at both ends of [0, 1.6) so the note starts and stops without a
            // click; t = 0.0025 gives 0.5.
            const double ramp = [](double x, double end) { return std::clamp(std::min(x, end - x) / 0.005, 0.0, 1.0); }(
                t, 1.6);
            // A 62 Hz sine that decays with a 0.8 s time constant, and is silent after 1.6 s.
            const double note = t < 1.6 ? 0.4 * ramp * std::exp(-t / 0.8) * std::sin(2.0 * cv::dsp::kPi * 62.0 * t) : 0.0;
            const double white = random.nextDouble() * 2.0 - 1.0;
            // The filter runs on every sample, even outside the burst, so its state stays
            // continuous and is already settled when the burst begins.
            const double band = bandPass.process(white, burstState);
            // The same 5 ms edge ramp, applied over [2.0, 3.0).
            const double inBurst = t >= 2.0 && t < 3.0 ? std::clamp(std::min(t - 2.0, 3.0 - t) / 0.005, 0.0, 1.0) : 0.0;
            // Decays with a 0.3 s time constant from 2.0 s; by 3.0 s it has fallen to about 0.036
            // of its starting level.
            const double burst = 1.5 * inBurst * std::exp(-(t - 2.0) / 0.3) * band;
            left[(size_t) i] = (float) (pinkL.next() + note + burst);
            right[(size_t) i] = (float) (pinkR.next() + note + burst);
        }
    }
    void fill(juce::AudioBuffer<float>& b, long start) const
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            // The index wraps modulo the table length; because the table holds whole cycles, the
            // wrap is seamless.
            const auto at = (size_t) ((start + i) % (long) left.size());
            b.setSample(0, i, left[at]);
            b.setSample(1, i, right[at]);
        }
    }
};

// Counts parameter gesture begins and ends, so a test can check that every gesture opened is also
// closed.
struct EditCounter : juce::AudioProcessorListener
{
    std::atomic<int> begins { 0 }, ends { 0 };
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};

// reference selects learning a reference curve instead of solving (see the LearnRef test). The
// state is stored last, after the counters are reset.
void startRecording(CorvaneProcessor& p, bool reference = false)
{
    p.captureIsReference.store(reference);
    p.captured.store(0);
    p.captureFull.store(false);
    p.listenState.store(CorvaneProcessor::Capturing);
}

// Feeds seconds of music through processBlock on an audio thread while this
// thread plays the message thread, until the LISTEN state is Idle again. With
// pressAgain the recording is ended after the music, as the key pressed again would.
// The audio is fillMusic unless a source is given.
bool listenToMusic(CorvaneProcessor& p, double seconds, bool pressAgain = false, double timeoutSeconds = 60.0,
                   const Source& source = {})
{
    return runListen(
        p,
        [&] {
            // Blocks of 512 stereo samples. The loop rounds up, so 21 s (1,008,000 samples) runs
            // 1969 blocks.
            juce::AudioBuffer<float> b(2, 512);
            juce::MidiBuffer midi;
            // Fixed seed, so the music is the same on every run.
            juce::Random random(5);
            const long total = (long) (seconds * 48000.0);
            for (long done = 0; done < total; done += 512)
            {
                if (source)
                    source(b, done);
                else
                    fillMusic(b, done, 48000.0, random);
                // The buffer is processed in place and reused; each block overwrites every sample
                // before processing.
                p.processBlock(b, midi);
            }
        },
        pressAgain, timeoutSeconds);
}
} // namespace

TEST(Listen, EndToEndFromRecordingToAppliedPlan)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    EditCounter edits;
    // The qualified name calls the base AudioProcessor's listener registration directly.
    p.juce::AudioProcessor::addListener(&edits);
    const int versionBefore = p.notesVersion.load();

    startRecording(p);
    // 21 s of audio more than fills the 20 s recording checked below.
    ASSERT_TRUE(listenToMusic(p, 21.0));
    p.juce::AudioProcessor::removeListener(&edits);

    EXPECT_TRUE(p.hasAnalysis.load());
    EXPECT_TRUE(p.hasCapture.load());
    EXPECT_GT(p.notesVersion.load(), versionBefore);
    EXPECT_GT(edits.begins.load(), 0);
    // Applying the plan must close every gesture it opens.
    EXPECT_EQ(edits.begins.load(), edits.ends.load());
    {
        std::lock_guard<std::recursive_mutex> lock(p.listenLock);
        EXPECT_TRUE(p.analysis.valid);
        EXPECT_NEAR(p.analysis.seconds, 20.0f, 0.01f);
        // 20 s at 48 kHz is 960,000 samples.
        EXPECT_EQ(p.lastCapture.left.size(), (size_t) 20 * 48000);
        EXPECT_NE(p.headline, "Corvane");
        EXPECT_FALSE(p.notes.empty());
    }
    cv::AllP now;
    p.readParams(now);
    // The dynamic-EQ bands the plan leaves alone take the fresh plan's 1000 Hz, not the host defaults.
    ASSERT_FALSE(now.de.band[3].on);
    EXPECT_NEAR(now.de.band[3].f, 1000.0f, 0.5f);
    // The default module order 0 to 8, packed one entry per nibble from the lowest nibble up.
    EXPECT_EQ(p.requestedOrder.load(), 0x8000000876543210ull);
}

TEST(Listen, AppliedDynamicEqCatchesTheBoomyNoteAndTheHarshBurstOnlyWhileTheyPlay)
{
    CorvaneProcessor p;
    p.prepareToPlay(kRate, 512);
    // Six cycles (24 s) cover the 21 s recording without wrapping.
    const BoomAndBurst mix(6);
    const auto source = [&mix](juce::AudioBuffer<float>& b, long start) { mix.fill(b, start); };
    startRecording(p);
    ASSERT_TRUE(listenToMusic(p, 21.0, false, 60.0, source));

    cv::AllP now;
    p.readParams(now);
    ASSERT_TRUE(now.on[cv::kDynEq]);
    int boom = -1, burst = -1;
    // Only the first four dynamic-EQ bands are searched for type-0 bands placed near 62 Hz and
    // near 3.15 kHz.
    for (int b = 0; b < 4; ++b)
    {
        const auto& band = now.de.band[b];
        if (band.on && band.type == 0 && band.f >= 55.0f && band.f <= 70.0f)
            boom = b;
        if (band.on && band.type == 0 && band.f >= 2500.0f && band.f <= 4000.0f)
            burst = b;
    }
    // On failure, the messages print band frequencies to help show where the bands landed.
    ASSERT_GE(boom, 0) << now.de.band[0].f;
    ASSERT_GE(burst, 0) << now.de.band[1].f;

    // The same audio again: each band cuts while its problem plays and rests, at 0 dB, in the quiet parts
    // (its release given half a second or more).
    juce::AudioBuffer<float> b(2, 512);
    juce::MidiBuffer midi;
    struct Span { double from, to; };
    const auto during = [](double t, Span s) { return t >= s.from && t < s.to; };
    // The boom's rest begins 0.6 s after the note ends.
    const Span boomPlays { 0.0, 1.6 }, boomRests { 2.2, 4.0 };
    // The burst's rests leave 0.1 s before the burst and 0.5 s after it.
    const Span burstPlays { 2.0, 3.0 }, burstRests1 { 0.0, 1.9 }, burstRests2 { 3.5, 4.0 };
    const int cycles = 3;
    // Each cycle's minimum starts at 0, so a band that never cuts fails the -1 check.
    std::vector<float> deepestBoom(cycles, 0.0f), deepestBurst(cycles, 0.0f);
    float boomAtRest = 0.0f, burstAtRest = 0.0f;
    // Starts at one cycle's offset; the loop then plays three more cycles.
    long start = (long) (BoomAndBurst::kCycle * kRate); // one cycle in, after the modules have faded in
    for (long done = 0; done < (long) (cycles * BoomAndBurst::kCycle * kRate); done += 512, start += 512)
    {
        mix.fill(b, start);
        p.processBlock(b, midi);
        // The cycle position at the end of the block just processed, matching the gain read after
        // it. For example, start = 4 s gives t = 512 / kRate.
        const double t = std::fmod((start + 512) / kRate, BoomAndBurst::kCycle);
        // Cycle index 0, 1 or 2, counted from the replay's own start.
        const int cycle = (int) (done / (long) (BoomAndBurst::kCycle * kRate));
        // Each band's live gain is read after every block.
        const float g1 = p.chain().dynEq.bandGain[(size_t) boom].load(), g2 = p.chain().dynEq.bandGain[(size_t) burst].load();
        if (during(t, boomPlays))
            deepestBoom[(size_t) cycle] = std::min(deepestBoom[(size_t) cycle], g1);
        if (during(t, boomRests))
            boomAtRest = std::max(boomAtRest, std::abs(g1));
        if (during(t, burstPlays))
            deepestBurst[(size_t) cycle] = std::min(deepestBurst[(size_t) cycle], g2);
        if (during(t, burstRests1) || during(t, burstRests2))
            burstAtRest = std::max(burstAtRest, std::abs(g2));
    }
    for (int c = 0; c < cycles; ++c)
    {
        EXPECT_LT(deepestBoom[(size_t) c], -1.0f) << c;
        EXPECT_LT(deepestBurst[(size_t) c], -1.0f) << c;
    }
    EXPECT_LT(boomAtRest, 0.05f);
    EXPECT_LT(burstAtRest, 0.05f);
}

TEST(Listen, TheFirstListenBuildsForTheModeSwitchedBeforeIt)
{
    // MODE switched to Self-master before anything was heard asks for no solve; the LISTEN
    // that follows still builds for Self-master.
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    // A normalised value of 1.0 sets the mode parameter to the top of its range, which is
    // Self-master.
    p.apvts.getParameter("mode")->setValueNotifyingHost(1.0f);
    startRecording(p);
    // 8 s of music, then the key is pressed again to end the recording early.
    ASSERT_TRUE(listenToMusic(p, 8.0, true));
    const std::lock_guard<std::recursive_mutex> lock(p.listenLock);
    // The solve takes its mode from the parameter set before recording.
    EXPECT_EQ(p.settings.mode, cv::SelfMaster);
    bool selfMasterNote = false, handOffNote = false;
    for (const auto& note : p.notes)
    {
        selfMasterNote = selfMasterNote || note.text.startsWith("SELF-MASTER");
        handOffNote = handOffNote || note.text.startsWith("HAND-OFF");
    }
    EXPECT_TRUE(selfMasterNote);
    EXPECT_FALSE(handOffNote);
}

TEST(Listen, TooLittleSignalGivesTheFailureNoteAndIdle)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    startRecording(p);
    EXPECT_TRUE(listenToMusic(p, 2.0, true)); // the key pressed again after 6 s of mostly silence
    EXPECT_FALSE(p.hasAnalysis.load());
    std::lock_guard<std::recursive_mutex> lock(p.listenLock);
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_EQ(p.notes[0].text, "Not enough signal to listen to. Play the main part of the track for at least 6 seconds.");
}

TEST(Listen, LearnRefLearnsAReferenceCurveWithoutSolving)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    // true selects a reference recording, which learns a curve instead of solving.
    startRecording(p, true);
    EXPECT_TRUE(listenToMusic(p, 8.0, true));
    EXPECT_FALSE(p.hasAnalysis.load());
    std::lock_guard<std::recursive_mutex> lock(p.listenLock);
    EXPECT_TRUE(p.hasReference);
    EXPECT_TRUE(p.settings.useRef);
    double mid = 0.0;
    // The curve is expected to be normalised so that the seven bands 14 to 20 average to zero.
    for (int band = 14; band <= 20; ++band)
        mid += p.settings.ref[band];
    EXPECT_NEAR(mid / 7.0, 0.0, 1e-4);
    ASSERT_GE(p.notes.size(), 2u);
    EXPECT_TRUE(p.notes[0].text.startsWith("Reference learned from ")) << p.notes[0].text;
    EXPECT_TRUE(p.notes[0].text.endsWith(" LUFS). TARGET now follows it; switch back to GENRE any time."));
}

TEST(Listen, GenreChangeWithoutAnalysisAppliesTheStartingChainAtOnce)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    startRecording(p); // a first recording under way does not stop it
    auto order = cv::kDefaultOrder;
    std::swap(order[3], order[4]);
    p.setOrder(order);
    {
        std::lock_guard<std::recursive_mutex> lock(p.listenLock);
        p.settings.genre = 2;
    }
    const int version = p.notesVersion.load();
    p.requestSolve();
    // The solve updates the notes exactly once.
    EXPECT_EQ(p.notesVersion.load(), version + 1);
    EXPECT_EQ(p.listenState.load(), CorvaneProcessor::Capturing);
    EXPECT_EQ(p.requestedOrder.load(), 0x8000000876543210ull);
    cv::SolveSettings s;
    s.genre = 2;
    // genericPlan is fed the same genre and input level as the processor, so its plan can be
    // compared note by note.
    s.levelNow = p.inLoudness.shortTerm.load();
    const auto expected = cv::genericPlan(s);
    std::lock_guard<std::recursive_mutex> lock(p.listenLock);
    EXPECT_EQ(p.headline, expected.headline);
    // The starting chain's notes, then one for the saturation it switched on without a note.
    ASSERT_TRUE(expected.params.on[cv::kSaturation]);
    // One extra note, placed after the starting chain's notes.
    ASSERT_EQ(p.notes.size(), expected.notes.size() + 1);
    for (size_t i = 0; i < expected.notes.size(); ++i)
        EXPECT_EQ(p.notes[i].text, expected.notes[i].text);
    EXPECT_EQ(p.notes.back().mod, cv::kSaturation);
    EXPECT_EQ(p.notes.back().text, "From the genre's starting chain.");
}

TEST(Listen, PlanKeepsInputGainModeAndArmedOrder)
{
    CorvaneProcessor p;
    // Input gain is set to 3 dB through its normalised value.
    p.apvts.getParameter("in")->setValueNotifyingHost(p.apvts.getParameter("in")->convertTo0to1(3.0f));
    p.apvts.getParameter("mode")->setValueNotifyingHost(1.0f);
    cv::Plan plan;
    plan.params.in = -9.0f;
    plan.params.mode = 0;
    plan.params.out = 2.0f;
    plan.keepOrder = true;
    p.fitOrder = { 2, 0, 1, 3, 4, 5, 6, 7, 8 };
    // The plan's input gain and mode are ignored while its output gain is applied.
    p.applyPlan(plan);
    cv::AllP now;
    p.readParams(now);
    EXPECT_NEAR(now.in, 3.0f, 1e-4f);
    EXPECT_EQ(now.mode, 1);
    EXPECT_NEAR(now.out, 2.0f, 1e-4f);
    // Nibbles from the lowest read 2, 0, 1, 3, ... 8, which is fitOrder in order.
    EXPECT_EQ(p.requestedOrder.load(), 0x8000000876543102ull);

    // A repeated entry falls back to the default order.
    p.fitOrder = { 2, 2, 1, 3, 4, 5, 6, 7, 8 }; // not a permutation: the default order
    p.applyPlan(plan);
    EXPECT_EQ(p.requestedOrder.load(), 0x8000000876543210ull);
    // With keepOrder false, fitOrder is ignored even though it is a valid permutation.
    plan.keepOrder = false;
    p.fitOrder = { 2, 0, 1, 3, 4, 5, 6, 7, 8 };
    p.applyPlan(plan);
    EXPECT_EQ(p.requestedOrder.load(), 0x8000000876543210ull);
    // Applying a plan disarms the fit and clears the active snapshot.
    EXPECT_FALSE(p.fitArmed.load());
    EXPECT_EQ(p.activeSnap.load(), -1);
}

TEST(Listen, MetersClearWhenAPlanIsAppliedAndAgain1500msLater)
{
    CorvaneProcessor p;
    p.inPeak.hold.store(0.5f);
    const auto before = juce::Time::getMillisecondCounter();
    // The plan clears the peak hold at once and schedules another clear at least 1500 ms later.
    p.applyPlan(cv::Plan {});
    EXPECT_FLOAT_EQ(p.inPeak.hold.load(), 0.0f);
    EXPECT_GE(p.meterResetAt, before + 1500);
    p.inPeak.hold.store(0.5f);
    // Before the deadline, the timer leaves the meter untouched.
    p.timerCallback();
    EXPECT_FLOAT_EQ(p.inPeak.hold.load(), 0.5f);
    // Setting the deadline to now makes the next timer tick fire it.
    p.meterResetAt = juce::Time::getMillisecondCounter(); // the deadline has come
    p.timerCallback();
    EXPECT_FLOAT_EQ(p.inPeak.hold.load(), 0.0f);
    // After firing, the deadline returns to 0, and 0 marks that no clear is pending.
    EXPECT_EQ(p.meterResetAt, 0u);
}

TEST(Listen, RecipesExcludeEachOtherAndLeaveOneHint)
{
    CorvaneProcessor p;
    const juce::String hint = "Recipes take effect when LISTEN builds the chain.";
    const auto hints = [&] {
        std::lock_guard<std::recursive_mutex> lock(p.listenLock);
        return (int) std::count_if(p.notes.begin(), p.notes.end(), [](const cv::Note& n) {
            return n.text.startsWith("Recipes");
        });
    };
    p.fitArmed.store(true);
    // Setting recipe 6 disarms a fit.
    p.setRecipe(6, true);
    EXPECT_FALSE(p.fitArmed.load());
    p.setRecipe(5, true);
    // Only bit 5 remains, so recipe 6, set just before, was cleared.
    EXPECT_EQ(p.settings.recipes, 1 << 5);
    p.setRecipe(0, true);
    // Two recipes are set, but they leave only one hint.
    EXPECT_EQ(hints(), 1);
    EXPECT_EQ(p.notes.back().text, hint);
    p.setRecipe(0, false);
    EXPECT_EQ(p.settings.recipes, 1 << 5);
    p.setRecipe(5, false);
    EXPECT_EQ(p.settings.recipes, 0);
    // The hint disappears once no recipe is set.
    EXPECT_EQ(hints(), 0);
    // Indices outside 0 to 7 leave the mask unchanged.
    p.setRecipe(8, true);
    p.setRecipe(-1, true);
    EXPECT_EQ(p.settings.recipes, 0);
}

TEST(Listen, ArmFitWithAndWithoutABasis)
{
    CorvaneProcessor p;
    cv::AllP cur;
    p.readParams(cur);
    p.basis.valid = true;
    p.basis.params = cur;
    // The hash matches the current parameters, so basisName reports the snapshot's name.
    p.basis.hash = cv::hashParams(cur);
    p.basis.name = "snapshot B";
    p.basis.amKnown = true;
    p.basis.amBc = 2.5f;
    p.basis.amMb[1] = 1.5f;
    p.basis.amClip = 0.7f;
    auto order = cv::kDefaultOrder;
    std::swap(order[0], order[1]);
    p.setOrder(order);

    EXPECT_EQ(p.basisName(), "snapshot B");
    p.armFit();
    EXPECT_TRUE(p.fitArmed.load());
    EXPECT_TRUE(p.fitSettings.fit);
    EXPECT_EQ(p.fitSettings.basisName, "snapshot B");
    EXPECT_FLOAT_EQ(p.fitSettings.amBc, 2.5f);
    EXPECT_FLOAT_EQ(p.fitSettings.amMb[1], 1.5f);
    // armFit copies the order set above into fitOrder.
    EXPECT_EQ(p.fitOrder, order);

    // One parameter moves: the basis no longer holds and the amounts are measured now.
    auto* thr = p.apvts.getParameter("bc_thr");
    const float old = thr->getValue();
    // Any moved parameter changes the hash, so the basis no longer matches.
    thr->setValueNotifyingHost(0.9f);
    EXPECT_EQ(p.basisName(), "the current settings");
    p.armFit();
    EXPECT_EQ(p.fitSettings.basisName, "the current settings");
    EXPECT_FALSE(p.fitSettings.amKnown);
    EXPECT_FLOAT_EQ(p.fitSettings.amBc, 0.0f);
    // Restoring the value restores the hash, so the basis matches again by value.
    thr->setValueNotifyingHost(old);
    EXPECT_EQ(p.basisName(), "snapshot B");
    // Applying a plan drops the basis.
    p.applyPlan(cv::Plan {});
    EXPECT_EQ(p.basisName(), "the current settings");
}

// The notes on one module, in order.
std::vector<cv::Note> notesOnModule(const std::vector<cv::Note>& notes, int m)
{
    // Keeps the notes' original order.
    std::vector<cv::Note> on;
    for (const auto& n : notes)
        if (n.mod == m)
            on.push_back(n);
    return on;
}

std::vector<cv::Note> notesOf(CorvaneProcessor& p)
{
    // A copy is taken under the lock, so callers can read it without holding the lock.
    std::lock_guard<std::recursive_mutex> lock(p.listenLock);
    return p.notes;
}

// Techno / Warm / Self-master solved from the test groove and applied, then that chain fitted to
// the same recording and applied: every module the fit leaves on has a note, so none reads as set
// by hand. A module the fit keeps without a note of its own (saturation, transient) keeps the
// basis' notes on it, unless the user had changed it by hand since: then it was kept from the
// chain fitted.
TEST(Listen, AFitSaysWhereEveryModuleItKeepsCameFrom)
{
    // The whole scenario runs twice: once untouched, and once with saturation changed by hand
    // before the fit.
    for (const bool changedByHand : { false, true })
    {
        SCOPED_TRACE(changedByHand ? "saturation changed by hand before the fit" : "nothing changed");
        CorvaneProcessor p;
        p.prepareToPlay(kRate, 512);
        auto* mode = p.apvts.getParameter("mode");
        mode->setValueNotifyingHost(mode->convertTo0to1(1.0f));
        {
            std::lock_guard<std::recursive_mutex> lock(p.listenLock);
            p.settings.genre = cv::kTechno;
            p.settings.style = cv::kWarm;
            p.analysis = cv::test::groove().analysis;
            p.lastCapture = cv::test::groove().capture;
        }
        p.hasAnalysis.store(true);
        p.hasCapture.store(true);
        // Runs no audio; it only waits, for up to 120 s, for the worker to finish and the state to
        // return to Idle.
        const auto settle = [&p] { return runListen(p, [] {}, false, 120.0); };

        p.requestSolve();
        ASSERT_TRUE(settle());
        const auto basis = notesOf(p);
        // Saturation must be on after the solve, or the kept-module comparison below has nothing
        // to check.
        ASSERT_GT(p.onRaw[cv::kSaturation]->load(), 0.5f);
        if (changedByHand)
        {
            auto* drive = p.apvts.getParameter("sa_drive");
            drive->setValueNotifyingHost(drive->getValue() * 0.5f);
            std::lock_guard<std::recursive_mutex> lock(p.listenLock);
            cv::markChangedByHand(p.notes, cv::kSaturation); // as the panel records the change
        }

        p.fitToLastListen();
        ASSERT_TRUE(settle());
        const auto fitted = notesOf(p);
        ASSERT_TRUE(std::any_of(fitted.begin(), fitted.end(), [](const cv::Note& n) { return n.text.startsWith("Fitted "); }));
        for (int m = 0; m < cv::kNumModules; ++m)
        {
            // A raw value above 0.5 counts as on.
            if (p.onRaw[m]->load() > 0.5f)
                EXPECT_FALSE(notesOnModule(fitted, m).empty()) << cv::kModName[m];
        }
        for (const int m : { (int) cv::kSaturation, (int) cv::kTransient })
        {
            // Modules the fit switched off are skipped.
            if (p.onRaw[m]->load() < 0.5f)
                continue;
            std::vector<juce::String> expected, texts;
            if (changedByHand && m == cv::kSaturation)
                expected = { "Kept from the chain you fitted." };
            else
                for (const auto& n : notesOnModule(basis, m))
                    expected.push_back(n.text);
            for (const auto& n : notesOnModule(fitted, m))
            {
                texts.push_back(n.text);
                // No fitted note carries the changed-by-hand flag.
                EXPECT_FALSE(n.changedByHand);
            }
            EXPECT_EQ(texts, expected) << cv::kModName[m];
        }
    }
}

TEST(Listen, HashTellsSetsApart)
{
    cv::AllP a;
    cv::AllP b = a;
    EXPECT_EQ(cv::hashParams(a), cv::hashParams(b));
    // A one-step float change must alter the hash, so every bit of the value counts.
    b.eq.b_f[1] = std::nextafter(b.eq.b_f[1], 1e9f);
    EXPECT_NE(cv::hashParams(a), cv::hashParams(b));

    // A choice at 2 and a float at 2.0 give the same word: swapping them keeps the hash.
    cv::AllP c = a, d = a;
    c.bc.relmode = 2;
    c.bc.rat = 3.0f;
    d.bc.relmode = 3;
    d.bc.rat = 2.0f;
    // Swapping the two values must change the hash, so each word's position counts.
    EXPECT_NE(cv::hashParams(c), cv::hashParams(d));
    cv::AllP e = a;
    e.on[0] = true;
    EXPECT_NE(cv::hashParams(a), cv::hashParams(e));
    // Pins the hash of default parameters, so any change to the hashing scheme fails this test.
    EXPECT_EQ(cv::hashParams(cv::AllP {}), 0x52b67b6b619908b4ull) << std::hex << cv::hashParams(cv::AllP {});
}

TEST(Listen, DestroyingTheProcessorMidPassEndsPromptly)
{
    // Only the destruction is timed: the worker must leave its pass when asked,
    // well before the destructor's 5 s wait would give up on it.
    auto owner = std::make_unique<CorvaneProcessor>();
    {
        auto& p = *owner;
        cv::Capture capture;
        juce::Random random(9);
        // 20 s at 192 kHz is 3,840,000 samples, enough to keep the analysis pass running past the
        // teardown.
        capture.left.resize(20 * 192000);
        for (auto& x : capture.left)
            x = random.nextFloat() * 0.5f - 0.25f;
        capture.right = capture.left;
        capture.sampleRate = 192000.0;
        {
            std::lock_guard<std::recursive_mutex> lock(p.listenLock);
            p.pendingCapture = std::move(capture);
        }
        // Skips the recording and hands the worker a finished capture directly.
        p.listenState.store(CorvaneProcessor::Analysing);
        p.analyseRequested.store(true);
        {
            // The wake flag is set under workerMutex before the notify, so a worker waiting on
            // workerCv cannot miss it.
            std::lock_guard<std::mutex> lock(p.workerMutex);
            p.workerWake.store(true);
        }
        p.workerCv.notify_all();
        // 50 ms lets the worker start its pass before the destruction is timed.
        juce::Thread::sleep(50);
        EXPECT_TRUE(p.workerBusy.load());
    }
    const auto start = juce::Time::getMillisecondCounterHiRes();
    owner.reset();
    // 2500 ms is half of the destructor's 5 s wait.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 2500.0);
}
