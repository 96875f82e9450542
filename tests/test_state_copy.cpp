// A module that takes over another instance's running state goes on exactly as that instance would.

#include "dsp/BusComp.h"
#include "dsp/Clipper.h"
#include "dsp/DynEq.h"
#include "dsp/Eq.h"
#include "dsp/Multiband.h"
#include "dsp/Resonance.h"
#include "dsp/Saturation.h"
#include "dsp/Stereo.h"
#include "dsp/Transient.h"
#include "tests/Music.h"
#include "tests/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace
{
using namespace cv;
using namespace cv::dsp;
using Audio = cv::test::Stereo; // dsp::Stereo is the module

constexpr int kMaxBlock = 512;
constexpr int kChunks[] = { 37, 512, 200, 1, 511, 64 }; // call lengths, by turns

// What a module publishes for other threads and its owner's counters, as one list.
struct Published
{
    std::vector<double> values;

    void add(double v) { values.push_back(v); }
    void add(const MeterRing& ring)
    {
        float cells[MeterRing::kSize];
        ring.read(cells);
        values.insert(values.end(), cells, cells + MeterRing::kSize);
        add(ring.pos.load());
    }
    template <typename T, std::size_t N>
    void add(const std::array<T, N>& list)
    {
        for (const auto& v : list)
            add(static_cast<double>(v));
    }
};

// A module type with settings that keep its state busy, the jumped settings the copies then run on, and the
// values it publishes beside its meter.
struct Case
{
    const char* name;
    std::function<std::unique_ptr<Module>()> make;
    std::function<void(Module&, bool jumped)> set;
    std::function<void(const Module&, Published&)> publish;
};

template <typename M>
Case row(const char* name, void (*set)(M&, bool), void (*publish)(const M&, Published&) = nullptr)
{
    return { name, [] { return std::make_unique<M>(); },
             [set](Module& m, bool jumped) { set(static_cast<M&>(m), jumped); },
             [publish](const Module& m, Published& out) {
                 if (publish != nullptr)
                     publish(static_cast<const M&>(m), out);
             } };
}

Published publishedBy(const Case& c, const Module& m)
{
    Published p;
    p.add(m.meter.load());
    c.publish(m, p);
    return p;
}

const std::vector<Case>& cases()
{
    static const std::vector<Case> table {
        row<Eq>("eq, every band boosted or cut, both cuts",
                [](Eq& m, bool jumped) {
                    EqP& p = m.params;
                    p.hp_on = p.lp_on = true;
                    p.hp_f = jumped ? 90.0f : 60.0f;
                    p.hp_sl = 3;
                    p.lp_f = jumped ? 9000.0f : 14000.0f;
                    p.lp_sl = 3;
                    p.ls_g = 5.0f;
                    p.b_g[0] = jumped ? 2.0f : 9.0f;
                    p.b_g[1] = -7.0f;
                    p.b_g[2] = jumped ? 8.0f : 4.0f;
                    p.b_ms[1] = 1;
                    p.b_ms[2] = 2;
                    p.hs_g = -5.0f;
                }),
        row<DynEq>("dynamic eq, four bands working",
                   [](DynEq& m, bool jumped) {
                       const int types[4] = { 1, 0, 0, 2 };
                       const float freqs[4] = { 90.0f, 400.0f, 2500.0f, 8000.0f };
                       for (int b = 0; b < 4; ++b)
                       {
                           DeBand& band = m.params.band[b];
                           band.on = true;
                           band.type = types[b];
                           band.f = freqs[b];
                           band.thr = jumped ? -34.0f : -42.0f;
                           band.rng = b % 2 == 0 ? -9.0f : 5.0f;
                           band.att = 4.0f;
                           band.rel = 400.0f;
                           band.ms = b % 3;
                       }
                   },
                   [](const DynEq& m, Published& out) { out.add(m.bandGain); }),
        row<Resonance>("resonance, linked, slow",
                       [](Resonance& m, bool jumped) {
                           m.params = { jumped ? 9.0f : 12.0f, 70.0f, 20.0f, 15.0f, 100.0f, 16000.0f, 0 };
                       },
                       [](const Resonance& m, Published& out) { out.add(m.reduction); }),
        row<Resonance>("resonance, mid and side, delta",
                       [](Resonance& m, bool jumped) {
                           m.params = { 12.0f, jumped ? 40.0f : 80.0f, 10.0f, 30.0f, 60.0f, 14000.0f, 1 };
                           m.delta = true;
                       },
                       [](const Resonance& m, Published& out) { out.add(m.reduction); }),
        row<BusComp>("bus compressor, hard, slow release by time",
                     [](BusComp& m, bool jumped) {
                         m.params = { jumped ? -26.0f : -32.0f, 6.0f, 3.0f, 1200.0f, BusComp::kTime, 1,
                                      150.0f, 20.0f, 4.0f, 80.0f };
                     },
                     [](const BusComp& m, Published& out) {
                         out.add(m.ring);
                         out.add(m.level.load());
                         out.add(m.detectorDb.load());
                         out.add(m.grSum);
                         out.add(static_cast<double>(m.grCount));
                     }),
        row<BusComp>("bus compressor, auto release",
                     [](BusComp& m, bool jumped) {
                         m.params = { -30.0f, 4.0f, 10.0f, 300.0f, BusComp::kAuto, 2, 20.0f, 12.0f,
                                      jumped ? 6.0f : 2.0f, 100.0f };
                     },
                     [](const BusComp& m, Published& out) {
                         out.add(m.ring);
                         out.add(m.grSum);
                     }),
        row<Multiband>("multiband, every band compressing, crossovers moving",
                       [](Multiband& m, bool jumped) {
                           MbP& p = m.params;
                           p.x1 = jumped ? 220.0f : 140.0f;
                           p.x2 = jumped ? 3000.0f : 4500.0f;
                           for (MbBand* b : { &p.lo, &p.mi, &p.hi })
                               *b = { jumped ? -30.0f : -38.0f, 5.0f, 5.0f, 700.0f, 3.0f };
                       },
                       [](const Multiband& m, Published& out) {
                           out.add(m.grPeak);
                           out.add(m.bandLevel);
                           out.add(m.grAvg);
                           out.add(m.grSum);
                           out.add(static_cast<double>(m.grCount));
                       }),
        row<Transient>("transient shaper, both bands shaped",
                       [](Transient& m, bool jumped) {
                           m.params = { jumped ? 300.0f : 180.0f, 80.0f, -60.0f, jumped ? 20.0f : 50.0f, -90.0f };
                       },
                       [](const Transient& m, Published& out) {
                           out.add(m.ringLow);
                           out.add(m.ringHigh);
                       }),
        row<Saturation>("saturation, tube driven hard",
                        [](Saturation& m, bool jumped) {
                            m.params = { 1, jumped ? 12.0f : 20.0f, 40.0f, jumped ? 150.0f : 80.0f, 70.0f, -3.0f };
                        },
                        [](const Saturation& m, Published& out) { out.add(m.level.load()); }),
        row<Saturation>("saturation, tape, dark tone",
                        [](Saturation& m, bool jumped) {
                            m.params = { 0, 18.0f, jumped ? -20.0f : -70.0f, 20.0f, 100.0f, 2.0f };
                        },
                        [](const Saturation& m, Published& out) { out.add(m.level.load()); }),
        row<Stereo>("stereo, widths and balance changed",
                    [](Stereo& m, bool jumped) {
                        m.params = { jumped ? 200.0f : 150.0f, 300.0f, 4000.0f, 60.0f, jumped ? 80.0f : 140.0f, 180.0f,
                                     jumped ? -20.0f : 10.0f };
                    }),
        row<Clipper>("clipper, driven into a low ceiling",
                     [](Clipper& m, bool jumped) { m.params = { jumped ? -4.0f : -7.0f, 60.0f, jumped ? 6.0f : 9.0f }; },
                     [](const Clipper& m, Published& out) {
                         out.add(m.ring);
                         out.add(m.clipCount);
                         out.add(m.sampleTotal);
                     }),
    };
    return table;
}

// Runs samples [from, to) of in through the module in calls of the kChunks lengths by turns, with the settings
// set before every call as an owner does; returns the output.
Audio play(Module& m, const Case& c, bool jumped, const Audio& in, int from, int to)
{
    Audio out(to - from);
    std::copy(in.left.begin() + from, in.left.begin() + to, out.left.begin());
    std::copy(in.right.begin() + from, in.right.begin() + to, out.right.begin());
    std::size_t turn = 0;
    for (int i = 0; i < out.size(); ++turn)
    {
        const int n = std::min(kChunks[turn % std::size(kChunks)], out.size() - i);
        c.set(m, jumped);
        m.process(out.left.data() + i, out.right.data() + i, n);
        i += n;
    }
    return out;
}

// The first sample at which the two outputs differ in either channel, or -1 when they are bit for bit the same.
int firstDifference(const Audio& a, const Audio& b)
{
    for (int i = 0; i < a.size(); ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        if (std::memcmp(&a.left[k], &b.left[k], sizeof(float)) != 0
            || std::memcmp(&a.right[k], &b.right[k], sizeof(float)) != 0)
            return i;
    }
    return -1;
}

// A module that was prepared and ran on other audio with the jumped settings: it has a history of its own that
// a copy must overwrite, as the chain that waits beside the playing one does.
std::unique_ptr<Module> primed(const Case& c, double rate)
{
    auto m = c.make();
    m->prepare(rate, kMaxBlock);
    const Audio other = cv::test::noise(static_cast<int>(0.3 * rate), 0.3f, 7);
    play(*m, c, true, other, 0, other.size());
    return m;
}
} // namespace

// For every module at a rate of each oversampling factor and transform size: A runs on music, a primed B takes
// over A's state, and both then run on the same music with jumped settings: the outputs are the same bit for bit
// for a second and so are the published values. B then runs on alone and A takes over from B in turn (a copy into
// a module that was itself a copy), and again both go on alike. A module primed the same way that took over
// nothing gives another output, so the copy is what makes them alike.
TEST(StateCopy, TheCopyGoesOnExactlyAsTheOriginal)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        const auto music = cv::test::music(3.2, rate, 3);
        Audio in;
        in.left = music.left;
        in.right = music.right;
        const auto at = [rate](double seconds) { return static_cast<int>(seconds * rate); };
        for (const Case& c : cases())
        {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rate);
            auto a = c.make();
            a->prepare(rate, kMaxBlock);
            play(*a, c, false, in, 0, at(1.3));

            auto b = primed(c, rate);
            b->copyStateFrom(*a);
            EXPECT_EQ(publishedBy(c, *b).values, publishedBy(c, *a).values) << "published right after the copy";
            const Audio outA = play(*a, c, true, in, at(1.3), at(2.3));
            const Audio outB = play(*b, c, true, in, at(1.3), at(2.3));
            EXPECT_EQ(firstDifference(outA, outB), -1);
            EXPECT_EQ(publishedBy(c, *b).values, publishedBy(c, *a).values);

            auto uncopied = primed(c, rate);
            EXPECT_NE(firstDifference(play(*uncopied, c, true, in, at(1.3), at(2.3)), outA), -1)
                << "the settings leave the state no part in the output";

            play(*b, c, false, in, at(2.3), at(2.6));
            a->copyStateFrom(*b);
            const Audio againA = play(*a, c, false, in, at(2.6), at(3.2));
            const Audio againB = play(*b, c, false, in, at(2.6), at(3.2));
            EXPECT_EQ(firstDifference(againA, againB), -1) << "copied back";
            EXPECT_EQ(publishedBy(c, *b).values, publishedBy(c, *a).values) << "copied back";
        }
    }
}
