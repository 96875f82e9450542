// Broken host blocks never stick, and every module stays stable at every setting at 44.1 to 192 kHz.
#include "Music.h"
#include "dsp/Filters.h"
#include "listen/Render.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kSweepRates[] = { 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 };

void setNorm(CorvaneProcessor& p, const char* id, float norm)
{
    p.apvts.getParameter(id)->setValueNotifyingHost(norm);
}

void setPlain(CorvaneProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

void switchOn(CorvaneProcessor& p, int module)
{
    setNorm(p, (juce::String(cv::kModCode[module]) + "_on").toRawUTF8(), 1.0f);
}

// Every parameter back to its default, every module off, Self-master (so the clipper runs).
void defaults(CorvaneProcessor& p)
{
    for (const auto& row : cv::kSpecs)
    {
        auto* param = p.apvts.getParameter(row.id);
        param->setValueNotifyingHost(param->getDefaultValue());
    }
    setNorm(p, "mode", 1.0f);
}

bool belongsTo(const cv::ParamSpec& row, int module)
{
    return juce::String(row.id).startsWith(juce::String(cv::kModCode[module]) + "_");
}

// A module's own settings: its parameters except its switch.
bool isSettingOf(const cv::ParamSpec& row, int module)
{
    return belongsTo(row, module) && juce::String(row.id) != juce::String(cv::kModCode[module]) + "_on";
}

// All parameters of a module at one end of their ranges (0 or 1 normalised).
void moduleAt(CorvaneProcessor& p, int module, float norm)
{
    for (const auto& row : cv::kSpecs)
        if (isSettingOf(row, module))
            setNorm(p, row.id, norm);
}

// All parameters of a module at random normalised positions.
void moduleRandom(CorvaneProcessor& p, int module, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (const auto& row : cv::kSpecs)
        if (isSettingOf(row, module))
            setNorm(p, row.id, u(rng));
}

struct Drive
{
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
    std::mt19937 rng { 7 };

    const cv::test::Music* music = nullptr; // played instead of noise when set
    std::size_t musicPos = 0;

    // Runs seconds of noise (or the music) at amplitude amp (0 for silence); the largest output magnitude,
    // inf when not finite.
    double run(CorvaneProcessor& p, double rate, double seconds, float amp)
    {
        double peak = 0.0;
        for (int done = 0, total = (int) (seconds * rate); done < total; done += 512)
        {
            fill(amp);
            p.processBlock(buffer, midi);
            peak = std::max(peak, peakOfBlock());
        }
        return peak;
    }

    // Fills the block with noise or the next stretch of the music at amplitude amp.
    void fill(float amp)
    {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < 512; ++i, ++musicPos)
            for (int ch = 0; ch < 2; ++ch)
            {
                const float v = music == nullptr ? u(rng)
                                                 : (ch == 0 ? music->left : music->right)[musicPos % music->left.size()];
                buffer.setSample(ch, i, amp * v);
            }
    }

    double peakOfBlock() const
    {
        double peak = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float v = buffer.getSample(ch, i);
                peak = std::isfinite(v) ? std::max(peak, (double) std::abs(v)) : INFINITY;
            }
        return peak;
    }

    double rmsOfBlock() const
    {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                sum += (double) buffer.getSample(ch, i) * buffer.getSample(ch, i);
        return std::sqrt(sum / 1024.0);
    }

    // One block of the given non-finite value on both channels, then clean blocks:
    // how many clean blocks it took until a block came out entirely finite.
    int blocksToRecover(CorvaneProcessor& p, float poison)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(ch, i, i % 3 == 0 ? poison : 0.3f);
        p.processBlock(buffer, midi);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        for (int block = 1; block <= 40; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, u(rng));
            p.processBlock(buffer, midi);
            bool finite = true;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    finite = finite && std::isfinite(buffer.getSample(ch, i));
            if (finite)
                return block;
        }
        return 1000;
    }
};
} // namespace

// A NaN or inf block from the host, through every module alone and all of them
// together, at default, minimum and maximum settings: the output is finite again
// within one block of clean input.
TEST(Stability, NonFiniteBlocksDoNotStick)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    Drive drive;
    for (int module = -1; module < cv::kNumModules; ++module)
        for (float setting : { -1.0f, 0.0f, 1.0f })
        {
            defaults(p);
            for (int m = 0; m < cv::kNumModules; ++m)
                if (module == -1 || m == module)
                {
                    setNorm(p, (juce::String(cv::kModCode[m]) + "_on").toRawUTF8(), 1.0f);
                    if (setting >= 0.0f)
                        moduleAt(p, m, setting);
                }
            drive.run(p, 48000.0, 0.2, 0.3f); // past every switch-on hold and fade
            for (float poison : { NAN, INFINITY, -INFINITY })
                EXPECT_LE(drive.blocksToRecover(p, poison), 1)
                    << (module < 0 ? "all modules" : cv::kModName[module]) << " setting " << setting << " poison " << poison;
        }
}

// Broken samples are NaN, the infinities and magnitudes above +160 dBFS, of either sign; the bound itself
// and everything below it (denormals included) are sound.
TEST(Stability, BrokenSamplesAreNonFiniteOrBeyondTheBrokenLevel)
{
    using cv::dsp::kBrokenLevel;
    const float above = std::nextafter(kBrokenLevel, INFINITY);
    for (float v : { NAN, -NAN, INFINITY, -INFINITY, above, -above, 1e30f, -3e38f })
        EXPECT_TRUE(cv::dsp::isBroken(v)) << v;
    for (float v : { 0.0f, -0.0f, 1e-40f, 1.0f, -1.0f, 1e7f, kBrokenLevel, -kBrokenLevel })
        EXPECT_FALSE(cv::dsp::isBroken(v)) << v;

    float block[37];
    std::fill(std::begin(block), std::end(block), 0.5f);
    EXPECT_TRUE(cv::dsp::allSound(block, 37));
    block[36] = -above; // the last of an odd count: past any group of four
    EXPECT_FALSE(cv::dsp::allSound(block, 37));
    cv::dsp::zeroBroken(block, 37);
    EXPECT_TRUE(cv::dsp::allSound(block, 37));
    EXPECT_EQ(block[36], 0.0f);
    EXPECT_EQ(block[35], 0.5f);
}

// Every shelf and bell of the EQ's ranges, boost and cut, keeps its poles inside the unit
// circle at every rate, up to Nyquist (a boost is the reciprocal of a designed cut, so this
// holds the cuts' zeros inside too).
TEST(Stability, ShelvesAndBellsKeepTheirPolesInsideAtEveryRate)
{
    const auto stable = [](const cv::dsp::Biquad& c) { return std::abs(c.a2) < 1.0 && std::abs(c.a1) < 1.0 + c.a2; };
    for (double rate : kSweepRates)
        for (double f : { 20.0, 100.0, 1000.0, 9000.0, 15000.0, 18000.0, 20000.0 })
            for (double q : { 0.2, 0.3, 0.8, 1.5, 8.0 })
                for (double g : { -12.0, -6.0, -0.5, 0.5, 6.0, 12.0 })
                {
                    EXPECT_TRUE(stable(cv::dsp::matchedHighShelf(f, rate, g, q))) << "high shelf " << f << " " << rate << " " << q << " " << g;
                    EXPECT_TRUE(stable(cv::dsp::matchedLowShelf(f, rate, g, q))) << "low shelf " << f << " " << rate << " " << q << " " << g;
                    EXPECT_TRUE(stable(cv::dsp::matchedBell(f, rate, g, q))) << "bell " << f << " " << rate << " " << q << " " << g;
                }
}

namespace
{
// Sets a member of a plain parameter block by its parameter ID, as the processor's binding stores it.
void setField(cv::AllP& p, const char* id, float value)
{
    cv::visitParams(p, [&](const char* name, auto& member) {
        if (std::strcmp(name, id) != 0)
            return;
        using T = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<T, float>)
            member = value;
        else if constexpr (std::is_same_v<T, int>)
            member = (int) std::lround(value);
        else
            member = value > 0.5f;
    });
}

void setNormField(cv::AllP& p, const cv::ParamSpec& row, float norm)
{
    setField(p, row.id, cv::rangeFor(row).convertFrom0to1(norm));
}

struct SweepCase
{
    std::string name;
    cv::AllP params;
};

// The module alone at the ends of its ranges: everything at its minimum, everything at its maximum, each
// setting alone at either end against the defaults, and seeded random sets. The dynamic EQ's bands start
// switched on (they are off by default, and an idle band would hide its settings).
std::vector<SweepCase> rangeEndCases(int module, std::mt19937& rng)
{
    cv::AllP base;
    for (const auto& row : cv::kSpecs)
        setField(base, row.id, row.def);
    base.mode = cv::SelfMaster;
    base.on[module] = true;
    if (module == cv::kDynEq)
        for (auto& band : base.de.band)
            band.on = true;

    std::vector<SweepCase> cases;
    for (float end : { 0.0f, 1.0f })
    {
        const std::string endName = end > 0.5f ? " at maximum" : " at minimum";
        SweepCase all { "everything" + endName, base };
        for (const auto& row : cv::kSpecs)
            if (isSettingOf(row, module))
            {
                setNormField(all.params, row, end);
                SweepCase alone { row.id + endName, base };
                setNormField(alone.params, row, end);
                cases.push_back(alone);
            }
        cases.push_back(all);
    }
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int set = 0; set < 4; ++set)
    {
        SweepCase random { "random set " + std::to_string(set), base };
        for (const auto& row : cv::kSpecs)
            if (isSettingOf(row, module))
                setNormField(random.params, row, u(rng));
        cases.push_back(random);
    }
    return cases;
}

// The largest output magnitude of a fresh module playing the signal (inf when not finite).
double peakThroughModule(int module, const cv::AllP& params, std::vector<float> left, std::vector<float> right,
                         double rate)
{
    cv::RenderStats stats;
    cv::renderInPlace(params, left, right, rate, 120.0, stats, module, module + 1);
    double peak = 0.0;
    for (const auto* channel : { &left, &right })
        for (float v : *channel)
            peak = std::isfinite(v) ? std::max(peak, (double) std::abs(v)) : INFINITY;
    return peak;
}
} // namespace

// Every module alone, every setting at the ends of its range and in random sets, at 44.1 to 192 kHz, on
// noise peaking at 0 dBFS: the output stays below +40 dBFS. The largest healthy figure is the EQ's with
// every band at +12 dB and the highest Q, about +30 dBFS; every other module (the bus compressor's +18 dB
// makeup, the multiband's +12 dB band gains, the dynamic EQ's boosting bands) stays under +20 dBFS.
// A filter that runs away passes the bound within milliseconds.
TEST(Stability, EveryModuleStaysBoundedAtItsRangeEnds)
{
    constexpr double kBound = 100.0; // +40 dBFS
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (double rate : kSweepRates)
    {
        const int n = (int) (0.15 * rate);
        std::vector<float> left((std::size_t) n), right((std::size_t) n);
        for (int i = 0; i < n; ++i)
        {
            left[(std::size_t) i] = u(rng);
            right[(std::size_t) i] = u(rng);
        }
        for (int module = 0; module < cv::kNumModules; ++module)
            for (const auto& c : rangeEndCases(module, rng))
                EXPECT_LT(peakThroughModule(module, c.params, left, right, rate), kBound)
                    << cv::kModName[module] << ", " << c.name << ", " << rate << " Hz";
    }
}

// The chains that ran away in the field, with their settings jumping every 60 ms between the defaults,
// the ends of every range and random sets (so the smoothing sweeps between far-apart designs): the output
// stays finite and below +80 dBFS. With +16 to +24 dB of input gain into stacked boosting modules a
// healthy chain peaks near +41 dBFS here; the faults reported reached 2e8 and 4e14.
TEST(Stability, ChainsStayBoundedWhileSettingsJump)
{
    struct Scenario
    {
        const char* name;
        double rate;
        std::vector<int> modules;
        bool handOff;
        float inputDb;
        bool music;
    };
    const std::vector<int> every { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
    const Scenario scenarios[] = {
        { "EQ, dynamic EQ, bus comp, saturation, stereo, noise +16 dB", 176400.0, { 0, 1, 3, 6, 7 }, false, 16.0f, false },
        { "every module in Hand-off, noise +24 dB", 88200.0, every, true, 24.0f, false },
        { "EQ on music", 44100.0, { 0 }, false, 0.0f, true },
        { "EQ on music", 96000.0, { 0 }, false, 0.0f, true },
        { "EQ on music", 192000.0, { 0 }, false, 0.0f, true },
    };
    constexpr double kBound = 1e4; // +80 dBFS
    for (const auto& s : scenarios)
    {
        CorvaneProcessor p;
        p.prepareToPlay(s.rate, 512);
        defaults(p);
        setNorm(p, "mode", s.handOff ? 0.0f : 1.0f);
        setPlain(p, "in", s.inputDb);
        for (int m : s.modules)
            switchOn(p, m);
        const auto music = cv::test::music(4.0, s.rate);
        Drive drive;
        drive.music = s.music ? &music : nullptr;
        std::mt19937 rng(99);
        double peak = drive.run(p, s.rate, 0.2, 1.0f);
        for (int jump = 0; jump < 16 && peak < kBound; ++jump)
        {
            for (int m : s.modules)
                if (jump % 4 < 2)
                    moduleRandom(p, m, rng);
                else
                    moduleAt(p, m, jump % 4 == 2 ? 0.0f : 1.0f);
            peak = std::max(peak, drive.run(p, s.rate, 0.06, 1.0f));
        }
        EXPECT_LT(peak, kBound) << s.name << " at " << s.rate << " Hz";
    }
}

// A finite but absurd host block (1e30 passes any NaN test) must not leave the chain ringing at that scale
// for seconds: the EQ with every setting at its minimum (four -12 dB cuts at 20 Hz, decaying by about
// 100 dB a second) is back at the clean input's level in the first output block that follows the spike
// through the chain's latency. The last spike comes in below the guard on the input and passes it only
// after +24 dB of input gain, inside the chain.
TEST(Stability, AbsurdFiniteBlocksDoNotLinger)
{
    struct Spike
    {
        float level, inputDb;
    };
    for (const Spike spike : { Spike { 1e30f, 0.0f }, Spike { 1e12f, 0.0f }, Spike { 5e7f, 24.0f } })
    {
        CorvaneProcessor p;
        p.prepareToPlay(48000.0, 512);
        defaults(p);
        setPlain(p, "in", spike.inputDb);
        switchOn(p, cv::kEq);
        moduleAt(p, cv::kEq, 0.0f);
        Drive drive;
        drive.run(p, 48000.0, 0.3, 0.3f);
        const double settled = drive.rmsOfBlock();

        drive.fill(spike.level);
        p.processBlock(drive.buffer, drive.midi);
        for (int block = 0, behind = p.getLatencySamples() / 512 + 1; block < behind; ++block)
            drive.run(p, 48000.0, 0.001, 0.3f);
        const double after = drive.run(p, 48000.0, 0.001, 0.3f);
        EXPECT_LT(after, 10.0 * settled) << "spike " << spike.level << " input gain " << spike.inputDb;
        EXPECT_LT(drive.rmsOfBlock(), 2.0 * settled) << "spike " << spike.level << " input gain " << spike.inputDb;
    }
}
