// Non-finite host blocks never stick, and the filter designs stay stable at 44.1 to 192 kHz.
#include "dsp/Filters.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr double kSweepRates[] = { 44100.0, 88200.0, 96000.0, 176400.0, 192000.0 };

void setNorm(CorvaneProcessor& p, const char* id, float norm)
{
    p.apvts.getParameter(id)->setValueNotifyingHost(norm);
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

// All parameters of a module at one end of their ranges (0 or 1 normalised).
void moduleAt(CorvaneProcessor& p, int module, float norm)
{
    for (const auto& row : cv::kSpecs)
        if (belongsTo(row, module) && juce::String(row.id) != juce::String(cv::kModCode[module]) + "_on")
            setNorm(p, row.id, norm);
}

struct Drive
{
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
    std::mt19937 rng { 7 };

    // Runs seconds of noise at amplitude amp (0 for silence); the largest output magnitude, inf when not finite.
    double run(CorvaneProcessor& p, double rate, double seconds, float amp)
    {
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        double peak = 0.0;
        for (int done = 0, total = (int) (seconds * rate); done < total; done += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, amp * u(rng));
            p.processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    const float v = buffer.getSample(ch, i);
                    peak = std::isfinite(v) ? std::max(peak, (double) std::abs(v)) : INFINITY;
                }
        }
        return peak;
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

// A high shelf boost near Nyquist is the reciprocal of a designed cut whose
// numerator zeros the three-point match could put outside the unit circle:
// every shelf and bell of the EQ's ranges, boost and cut, keeps its poles inside.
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
