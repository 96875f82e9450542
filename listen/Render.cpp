/*
 * Replays a stereo recording offline through freshly built modules and measures the result.
 * renderInPlace trims both channels to the shorter length, reserves room for latency tails, drops
 * the clipper outside Self-master and calls renderModule for each switched-on slot of the range in
 * index order. renderModule builds the module on the heap, copies its parameter block in, hands it
 * to runFresh to remove the latency, then reads the module's accumulators into RenderStats.
 * measureRender feeds a loudness meter and a true-peak meter after a warm-up. render resets the
 * stats, runs both on a copy of the input and passes no stop check.
 */
#include "listen/Render.h"

#include "dsp/BusComp.h"
#include "dsp/Clipper.h"
#include "dsp/DynEq.h"
#include "dsp/Eq.h"
#include "dsp/Meters.h"
#include "dsp/Multiband.h"
#include "dsp/Resonance.h"
#include "dsp/Saturation.h"
#include "dsp/Stereo.h"
#include "dsp/Transient.h"
#include "params/Params.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace cv
{
namespace
{
constexpr int kBlock = kRenderBlock;
constexpr int kMeasureBlock = 4096;
constexpr std::size_t kLatencyRoom = 1 << 16; // more than any module's latency at any rate

// Runs a prepared-to-be module over the first n samples of both channels in
// place: prepares it, appends its latency L in zeros, processes n + L samples
// in blocks and drops the first L, so the output lines up with the input.
void runFresh(dsp::Module& module, std::vector<float>& left, std::vector<float>& right, int n, double sampleRate,
              const StopCheck& stop)
{
    module.prepare(sampleRate, kBlock);
    // A negative reported latency counts as none, so total never drops below n.
    const int latency = std::max(0, module.latency());
    const auto total = (std::size_t) n + (std::size_t) latency;
    // The grown part is zero-filled and flushes the module's delayed tail out. Through
    // renderInPlace the capacity was already reserved, so this resize does not reallocate.
    left.resize(total, 0.0f);
    right.resize(total, 0.0f);
    for (std::size_t start = 0; start < total; start += kBlock)
    {
        if (stopAsked(stop))
            break;
        // The last block may be short: n = 1000 with latency 64 gives total 1064, processed as
        // 512, 512 and 40.
        const int count = (int) std::min<std::size_t>(kBlock, total - start);
        module.process(left.data() + start, right.data() + start, count);
    }
    // Shifting left by the latency realigns the output: with L = 64, processed sample 64 becomes
    // sample 0, and the vectors are cut back to n. With no latency they already hold exactly n
    // samples.
    if (latency > 0)
    {
        std::copy(left.begin() + latency, left.end(), left.begin());
        std::copy(right.begin() + latency, right.end(), right.begin());
        left.resize((std::size_t) n);
        right.resize((std::size_t) n);
    }
}

float meanOf(double sum, std::int64_t count)
{
    // A module that counted no samples reports 0 rather than dividing by zero.
    return count > 0 ? (float) (sum / (double) count) : 0.0f;
}

// Builds module `index` fresh with its block of p, runs it and reads its accumulators into stats.
void renderModule(int index, const AllP& p, double bpm, std::vector<float>& l, std::vector<float>& r, int n,
                  double rate, RenderStats& stats, const StopCheck& stop)
{
    // Heap-built: some modules hold large buffers and tables.
    switch (index)
    {
        case kEq:
        {
            auto m = std::make_unique<dsp::Eq>();
            m->params = p.eq;
            runFresh(*m, l, r, n, rate, stop);
            break;
        }
        case kDynEq:
        {
            auto m = std::make_unique<dsp::DynEq>();
            m->params = p.de;
            runFresh(*m, l, r, n, rate, stop);
            break;
        }
        case kResonance:
        {
            auto m = std::make_unique<dsp::Resonance>();
            m->params = p.rs;
            m->delta = false;
            runFresh(*m, l, r, n, rate, stop);
            break;
        }
        case kBusComp:
        {
            auto m = std::make_unique<dsp::BusComp>();
            m->params = p.bc;
            m->bpm = bpm;
            runFresh(*m, l, r, n, rate, stop);
            stats.bcGr = meanOf(m->grSum, m->grCount);
            break;
        }
        case kMultiband:
        {
            auto m = std::make_unique<dsp::Multiband>();
            m->params = p.mb;
            runFresh(*m, l, r, n, rate, stop);
            // All three bands share one sample count, so each band's mean is its own sum over the
            // same divisor.
            for (int b = 0; b < 3; ++b)
                stats.mbGr[b] = meanOf(m->grSum[(std::size_t) b], m->grCount);
            break;
        }
        case kTransient:
        {
            auto m = std::make_unique<dsp::Transient>();
            m->params = p.tr;
            runFresh(*m, l, r, n, rate, stop);
            break;
        }
        case kSaturation:
        {
            auto m = std::make_unique<dsp::Saturation>();
            m->params = p.sa;
            runFresh(*m, l, r, n, rate, stop);
            break;
        }
        case kStereo:
        {
            auto m = std::make_unique<dsp::Stereo>();
            m->params = p.st;
            runFresh(*m, l, r, n, rate, stop);
            break;
        }
        case kClipper:
        {
            auto m = std::make_unique<dsp::Clipper>();
            m->params = p.cl;
            runFresh(*m, l, r, n, rate, stop);
            // The clipped share is a plain ratio; a clipper that saw no samples reports 0.
            stats.clipFraction = m->sampleTotal > 0.0 ? (float) (m->clipCount / m->sampleTotal) : 0.0f;
            break;
        }
        // An index outside the known modules leaves both the samples and the stats untouched.
        default:
            break;
    }
}
} // namespace

void measureRender(const float* left, const float* right, int n, double sampleRate, RenderStats& stats,
                   const StopCheck& stop)
{
    dsp::Loudness loudness;
    loudness.prepare(sampleRate);
    dsp::TruePeak truePeak;

    // Worked example: at 48 kHz, 10 s of audio (n = 480000) gives min(120000, 24000) = 24000
    // warm-up samples, while n = 10000 gives 2500. The warm-up samples settle the meters' filters,
    // then the histograms and the peak hold are cleared, so only later samples count.
    const int warmUp = std::min(n / 4, (int) (0.5 * sampleRate));
    loudness.process(left, right, warmUp);
    truePeak.process(left, right, warmUp);
    loudness.clearHistograms();
    truePeak.hold.store(0.0f);

    for (int start = warmUp; start < n; start += kMeasureBlock)
    {
        // Returning here leaves integrated and truePeak as they were before the call.
        if (stopAsked(stop))
            return;
        const int count = std::min(kMeasureBlock, n - start);
        loudness.process(left + start, right + start, count);
        truePeak.process(left + start, right + start, count);
    }
    stats.integrated = (float) loudness.integrated();
    // Silence holds 0, which the floor turns into -240 dBTP instead of minus infinity.
    stats.truePeak = (float) (20.0 * std::log10(std::max((double) truePeak.hold.load(), 1e-12)));
}

void renderInPlace(const AllP& params, std::vector<float>& left, std::vector<float>& right, double sampleRate,
                   double bpm, RenderStats& stats, int fromSlot, int toSlot, const StopCheck& stop)
{
    // The shorter channel sets n; the longer one is cut to match.
    const int n = (int) std::min(left.size(), right.size());
    left.resize((std::size_t) n);
    right.resize((std::size_t) n);
    // Room for the modules' latencies, so appending the zero tail never moves the samples.
    left.reserve((std::size_t) n + kLatencyRoom);
    right.reserve((std::size_t) n + kLatencyRoom);
    // A local copy lets the clipper be switched off without changing the caller's parameters.
    AllP p = params;
    if (p.mode != SelfMaster)
        p.on[kClipper] = false; // as on the audio path

    // The range is clamped to 0..kNumModules; an empty range leaves the samples untouched.
    for (int i = std::max(fromSlot, 0); i < std::min(toSlot, (int) kNumModules); ++i)
        if (p.on[i])
            renderModule(i, p, bpm, left, right, n, sampleRate, stats, stop);
}

void render(const AllP& params, const float* left, const float* right, int n, double sampleRate, double bpm,
            std::vector<float>& outLeft, std::vector<float>& outRight, RenderStats& stats, int fromSlot,
            int toSlot)
{
    // A negative count is treated as zero. Resetting stats first means modules that do not run
    // report their defaults, such as bcGr 0.
    n = std::max(n, 0);
    stats = RenderStats {};
    outLeft.assign(left, left + n);
    outRight.assign(right, right + n);
    renderInPlace(params, outLeft, outRight, sampleRate, bpm, stats, fromSlot, toSlot);
    measureRender(outLeft.data(), outRight.data(), n, sampleRate, stats);
}

} // namespace cv
