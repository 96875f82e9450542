/*
 * Checks the processor's host-facing frame: its identity, how host blocks are cut and routed, bus
 * layouts, tempo from the play head, parameter binding, saved state and shutdown. ChunkRecorder
 * stands in for the audio path by overriding processChunk. It logs each chunk's length and scales
 * left by 3 and right by 1, so every output sample shows which channel it came through.
 * EditCounter observes the host notifications that writeParams sends, and FixedTempo is a play
 * head whose tempo a test can set or clear between blocks.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Records the chunks the frame hands to the audio path; left x3, right x1.
class ChunkRecorder : public CorvaneProcessor
{
public:
    // Length of each processChunk call, in call order.
    std::vector<int> chunks;

protected:
    // The trailing bool is ignored; only the lengths and the samples matter here.
    void processChunk(float* left, float* right, int n, bool) override
    {
        chunks.push_back(n);
        for (int i = 0; i < n; ++i)
        {
            // Distinct gains per side let a test tell the two channels apart after routing, e.g.
            // 0.25 in gives 0.75 on the left.
            left[i] *= 3.0f;
            right[i] *= 1.0f;
        }
    }
};

// Counts host edits: begin and end gestures and value changes per parameter.
struct EditCounter : juce::AudioProcessorListener
{
    int begins = 0, ends = 0, changes = 0;
    // Parameter index of each value change, in the order the host saw them.
    std::vector<int> changed;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        ++changes;
        changed.push_back(index);
    }
    // Non-parameter changes are deliberately not counted.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};

struct FixedTempo : juce::AudioPlayHead
{
    // Empty by default, so a block sees a position with no tempo reported.
    juce::Optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // An empty optional leaves the tempo unset, which is how the test simulates a host that
        // does not report it.
        info.setBpm(bpm);
        return info;
    }
};

// Writes the same constant to every channel and sample.
void fill(juce::AudioBuffer<float>& b, float value)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill(b.getWritePointer(ch), value, b.getNumSamples());
}
} // namespace

TEST(ProcessorFrame, Identity)
{
    CorvaneProcessor p;
    EXPECT_EQ(p.getName(), "Corvane");
    EXPECT_EQ(p.getProgramName(0), "Corvane");
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    // The host-visible parameter list and the processor's own field table must agree in size.
    EXPECT_EQ(p.getParameters().size(), 129);
    EXPECT_EQ(p.fields.size(), 129u);
    EXPECT_EQ(p.headline, "Corvane");
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_EQ(p.notes[0].mod, -1);
    EXPECT_TRUE(p.notes[0].text.startsWith("Choose a genre and style"));
    // The worker thread and timer are already running after construction, before prepareToPlay.
    EXPECT_TRUE(p.isThreadRunning());
    EXPECT_TRUE(p.isTimerRunning());
    for (auto* raw : p.onRaw)
        EXPECT_NE(raw, nullptr);
    EXPECT_NE(p.modeRaw, nullptr);
}

TEST(ProcessorFrame, HostBlocksAreCutIntoChunks)
{
    ChunkRecorder p;
    p.prepareToPlay(48000.0, 1100);
    juce::AudioBuffer<float> buffer(2, 1100);
    fill(buffer, 0.25f);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // The host block of 1100 is split into chunks of at most 512, and the remainder is 1100 -
    // 2×512 = 76.
    EXPECT_EQ(p.chunks, (std::vector<int> { 512, 512, 76 }));
    EXPECT_EQ(p.sampleCount.load(), 1100u);
    // Left 0.25 × 3 = 0.75 and right stays 0.25, so the channels were not swapped.
    EXPECT_FLOAT_EQ(buffer.getSample(0, 1099), 0.75f);
    EXPECT_FLOAT_EQ(buffer.getSample(1, 1099), 0.25f);
}

TEST(ProcessorFrame, MonoIsTheMeanOfThePair)
{
    ChunkRecorder p;
    p.prepareToPlay(44100.0, 600);
    juce::AudioBuffer<float> buffer(1, 600);
    fill(buffer, 0.1f);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // A single channel is fed to both sides: 0.1 × 3 and 0.1 × 1 average to (0.3 + 0.1) / 2 = 0.2.
    for (int i = 0; i < 600; i += 97)
        EXPECT_FLOAT_EQ(buffer.getSample(0, i), 0.2f);
}

TEST(ProcessorFrame, ExtraChannelsAreSilencedAndEmptyBlocksIgnored)
{
    ChunkRecorder p;
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(4, 64);
    fill(buffer, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // Channel 0 is processed as left (0.5 × 3) and channels beyond the pair are zeroed.
    EXPECT_FLOAT_EQ(buffer.getSample(0, 10), 1.5f);
    EXPECT_FLOAT_EQ(buffer.getSample(2, 10), 0.0f);
    EXPECT_FLOAT_EQ(buffer.getMagnitude(3, 0, 64), 0.0f);

    // Zero-sample and zero-channel blocks neither advance sampleCount nor reach processChunk.
    juce::AudioBuffer<float> empty(2, 0);
    p.processBlock(empty, midi);
    juce::AudioBuffer<float> none(0, 32);
    p.processBlock(none, midi);
    EXPECT_EQ(p.sampleCount.load(), 64u);
    EXPECT_EQ(p.chunks.size(), 1u);
}

TEST(ProcessorFrame, TempoComesFromThePlayHeadWhenReported)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    FixedTempo head;
    p.setPlayHead(&head);
    p.processBlock(buffer, midi);
    // With no tempo reported, hostBpm reads 120.
    EXPECT_DOUBLE_EQ(p.hostBpm.load(), 120.0);
    head.bpm = 128.0;
    p.processBlock(buffer, midi);
    EXPECT_DOUBLE_EQ(p.hostBpm.load(), 128.0);
    head.bpm = {};
    p.processBlock(buffer, midi);
    // Losing the tempo, or the play head itself, keeps the last reported value instead of
    // resetting it.
    EXPECT_DOUBLE_EQ(p.hostBpm.load(), 128.0);
    p.setPlayHead(nullptr);
    p.processBlock(buffer, midi);
    EXPECT_DOUBLE_EQ(p.hostBpm.load(), 128.0);
}

TEST(ProcessorFrame, BusLayouts)
{
    CorvaneProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool ok; };
    // Only mono→mono and stereo→stereo pass; mismatched, surround and disabled layouts are
    // rejected.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true }, { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::mono(), false },  { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false }, { Set::disabled(), Set::disabled(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(PlainBinding, RawValuesRoundIntoMembers)
{
    CorvaneProcessor p;
    cv::AllP a;
    // Raw values are stored directly, bypassing normalisation, to test how readParams rounds them.
    p.apvts.getRawParameterValue("bc_relmode")->store(1.5f);
    p.apvts.getRawParameterValue("bc_knee")->store(0.49f);
    p.apvts.getRawParameterValue("eq_on")->store(0.5f);
    p.apvts.getRawParameterValue("de_on")->store(0.51f);
    p.apvts.getRawParameterValue("bc_thr")->store(-7.25f);
    p.readParams(a);
    // Choice 1.5 rounds up to 2 and 0.49 rounds down to 0.
    EXPECT_EQ(a.bc.relmode, 2);
    EXPECT_EQ(a.bc.knee, 0);
    // A switch needs more than 0.5: 0.5 reads off and 0.51 reads on.
    EXPECT_FALSE(a.on[cv::kEq]);
    EXPECT_TRUE(a.on[cv::kDynEq]);
    EXPECT_FLOAT_EQ(a.bc.thr, -7.25f);
    // Rows not stored keep their host defaults, here 3000 Hz for dynamic-EQ band index 2.
    EXPECT_FLOAT_EQ(a.de.band[2].f, 3000.0f);
}

TEST(PlainBinding, WriteParamsSendsOneHostEditPerChange)
{
    CorvaneProcessor p;
    EditCounter counter;
    p.juce::AudioProcessor::addListener(&counter);

    // A fresh set differs from the host defaults only in the dynamic-EQ frequencies.
    p.writeParams(cv::AllP {});
    // Each differing parameter costs exactly one begin, one change and one end.
    EXPECT_EQ(counter.begins, 4);
    EXPECT_EQ(counter.ends, 4);
    EXPECT_EQ(counter.changes, 4);
    cv::AllP now;
    p.readParams(now);
    for (const auto& band : now.de.band)
        EXPECT_NEAR(band.f, 1000.0f, 0.01f);

    // Writing back what is there changes nothing, logarithmic rows included.
    counter = {};
    // Equal values must send nothing, so rounding through logarithmic rows must reproduce the
    // stored value exactly.
    p.writeParams(now);
    EXPECT_EQ(counter.begins + counter.ends + counter.changes, 0);

    now.bc.thr = -10.0f;
    now.mb.hi.g = 3.0f;
    now.on[cv::kClipper] = true;
    now.sa.type = 2;
    p.writeParams(now);
    EXPECT_EQ(counter.begins, 4);
    EXPECT_EQ(counter.ends, 4);
    // cl_on comes first although it was set third, so the order does not follow the assignments.
    EXPECT_EQ(counter.changed, (std::vector<int> { cv::specIndex("cl_on"), cv::specIndex("bc_thr"),
                                                   cv::specIndex("mb_hi_g"), cv::specIndex("sa_type") }));
    cv::AllP back;
    p.readParams(back);
    EXPECT_NEAR(back.bc.thr, -10.0f, 1e-4f);
    EXPECT_EQ(back.sa.type, 2);
    EXPECT_TRUE(back.on[cv::kClipper]);
    p.juce::AudioProcessor::removeListener(&counter);
}

TEST(ProcessorFrame, StateRoundTripKeepsParameters)
{
    CorvaneProcessor a;
    cv::AllP set;
    set.eq.b_f[1] = 2345.0f;
    set.bc.relmode = 4;
    set.on[cv::kStereo] = true;
    a.writeParams(set);
    juce::MemoryBlock blob;
    a.getStateInformation(blob);

    CorvaneProcessor b;
    b.setStateInformation(blob.getData(), (int) blob.getSize());
    cv::AllP got;
    b.readParams(got);
    EXPECT_NEAR(got.eq.b_f[1], 2345.0f, 0.05f);
    EXPECT_EQ(got.bc.relmode, 4);
    EXPECT_TRUE(got.on[cv::kStereo]);

    // Garbage leaves the state alone.
    const char junk[] = "not a state";
    // An unparseable blob is ignored, and relmode stays 4 from the earlier load.
    b.setStateInformation(junk, (int) sizeof junk);
    b.readParams(got);
    EXPECT_EQ(got.bc.relmode, 4);
}

TEST(ProcessorFrame, DestructionStopsTheWorkerPromptly)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        CorvaneProcessor p;
        juce::Thread::sleep(20);
    }
    // A destructor that waits on the worker must return well within a second.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
}
