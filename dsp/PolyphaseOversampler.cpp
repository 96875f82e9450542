#include "dsp/PolyphaseOversampler.h"

#include "dsp/Lanes.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <tuple>

// The 32-byte vector values never leave this file (the helpers of dsp/Lanes.h are inlined); how they would be
// passed between files compiled for different CPUs does not arise.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace cv::dsp
{

namespace
{
// The framework's oversampler at maximum quality: per stage s (0 = the one at the base rate) the up filter has
// transition width 0.10 and stop band -90 + 10 s dB, the down filter 0.12 and -75 + 10 s dB; the first stage's
// transitions are half as wide.
constexpr float kUpTransition = 0.10f, kDownTransition = 0.12f;
constexpr float kUpStopDb = -90.0f, kDownStopDb = -75.0f, kStopStepDb = 10.0f;

using V8 = float __attribute__((vector_size(32)));

struct SumsJob
{
    const float* line[2]; // per channel: window i is line[i .. i + reach]
    const float* tail[2]; // per channel a sample added times tailTap after the sums, or null
    float* out[2];
    const float* taps;
    int count, reach;
    float tailTap;
};

// out[i] = sum over j = 0 .. count - 1 of (line[i + j] + line[i + reach - j]) x taps[j], added in that order from
// 0, then + tail[i] x tailTap: the framework's half-band sum, for 16 outputs of both channels at a time.
[[gnu::always_inline]] inline void symmetricSums(const SumsJob& job, int n)
{
    const int count = job.count, reach = job.reach;
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        const float* l = job.line[0] + i;
        const float* r = job.line[1] + i;
        V8 l0 {}, l1 {}, r0 {}, r1 {};
        for (int j = 0; j < count; ++j)
        {
            const V8 c = lanes::splat<V8>(job.taps[j]);
            l0 += (lanes::load<V8>(l + j) + lanes::load<V8>(l + reach - j)) * c;
            l1 += (lanes::load<V8>(l + 8 + j) + lanes::load<V8>(l + 8 + reach - j)) * c;
            r0 += (lanes::load<V8>(r + j) + lanes::load<V8>(r + reach - j)) * c;
            r1 += (lanes::load<V8>(r + 8 + j) + lanes::load<V8>(r + 8 + reach - j)) * c;
        }
        if (job.tail[0] != nullptr)
        {
            const V8 c = lanes::splat<V8>(job.tailTap);
            l0 += lanes::load<V8>(job.tail[0] + i) * c;
            l1 += lanes::load<V8>(job.tail[0] + i + 8) * c;
            r0 += lanes::load<V8>(job.tail[1] + i) * c;
            r1 += lanes::load<V8>(job.tail[1] + i + 8) * c;
        }
        lanes::store(job.out[0] + i, l0);
        lanes::store(job.out[0] + i + 8, l1);
        lanes::store(job.out[1] + i, r0);
        lanes::store(job.out[1] + i + 8, r1);
    }
    for (; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* w = job.line[ch] + i;
            float s = 0.0f;
            for (int j = 0; j < count; ++j)
                s += (w[j] + w[reach - j]) * job.taps[j];
            if (job.tail[ch] != nullptr)
                s += job.tail[ch][i] * job.tailTap;
            job.out[ch][i] = s;
        }
}

// The same code for every x86-64 CPU and, where the CPU has it, with 256-bit vectors. Neither uses fused
// multiply-adds, so both give the framework's roundings.
void sumsPortable(const SumsJob& job, int n)
{
    symmetricSums(job, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx"))) void sumsAvx(const SumsJob& job, int n)
{
    symmetricSums(job, n);
}

void runSums(const SumsJob& job, int n)
{
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        sumsAvx(job, n);
    else
        sumsPortable(job, n);
}
#else
void runSums(const SumsJob& job, int n)
{
    sumsPortable(job, n);
}
#endif

// Moves the newest `keep` samples of a line (after n new ones were appended) to its front.
void keepNewest(std::vector<float>& line, int n, int keep)
{
    std::copy(line.begin() + n, line.begin() + n + keep, line.begin());
}
} // namespace

// ---- one 2x stage ---------------------------------------------------------------------------

void PolyphaseOversampler::Stage::allocate(int maxInput)
{
    maxIn = maxInput;
    const auto in = static_cast<std::size_t>(maxInput);
    for (int ch = 0; ch < 2; ++ch)
    {
        upLine[ch].assign(static_cast<std::size_t>(upFilter.reach) + in, 0.0f);
        evenLine[ch].assign(static_cast<std::size_t>(downFilter.reach) + in, 0.0f);
        oddLine[ch].assign(static_cast<std::size_t>(downFilter.reach / 2 + 1) + in, 0.0f);
        buffer[ch].assign(2 * in, 0.0f);
    }
    sums.assign(2 * in, 0.0f);
}

void PolyphaseOversampler::Stage::clear()
{
    for (int ch = 0; ch < 2; ++ch)
        for (auto* v : { &upLine[ch], &evenLine[ch], &oddLine[ch], &buffer[ch] })
            std::fill(v->begin(), v->end(), 0.0f);
}

void PolyphaseOversampler::Stage::upsample(const float* const in[2], int n)
{
    const HalfBand& f = upFilter;
    const int centreAt = f.reach - (f.reach - 1) / 2; // where the centre tap meets the line
    SumsJob job { { upLine[0].data(), upLine[1].data() }, { nullptr, nullptr }, { sums.data(), sums.data() + maxIn },
                  f.taps.data(), static_cast<int>(f.taps.size()), f.reach, 0.0f };
    for (int ch = 0; ch < 2; ++ch)
    {
        float* line = upLine[ch].data() + f.reach;
        for (int i = 0; i < n; ++i)
            line[i] = 2.0f * in[ch][i]; // zero stuffing halves the level; the 2 restores it
    }
    runSums(job, n);
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* even = job.out[ch];
        const float* line = upLine[ch].data() + centreAt;
        float* out = buffer[ch].data();
        for (int i = 0; i < n; ++i)
        {
            out[2 * i] = even[i];
            out[2 * i + 1] = line[i] * f.centre;
        }
        keepNewest(upLine[ch], n, f.reach);
    }
}

void PolyphaseOversampler::Stage::downsample(float* const out[2], int n)
{
    const HalfBand& f = downFilter;
    const int oddDelay = f.reach / 2 + 1;
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* in = buffer[ch].data();
        float* even = evenLine[ch].data() + f.reach;
        float* odd = oddLine[ch].data() + oddDelay;
        for (int i = 0; i < n; ++i)
        {
            even[i] = in[2 * i];
            odd[i] = in[2 * i + 1];
        }
    }
    const SumsJob job { { evenLine[0].data(), evenLine[1].data() }, { oddLine[0].data(), oddLine[1].data() },
                        { out[0], out[1] }, f.taps.data(), static_cast<int>(f.taps.size()), f.reach, f.centre };
    runSums(job, n);
    for (int ch = 0; ch < 2; ++ch)
    {
        keepNewest(evenLine[ch], n, f.reach);
        keepNewest(oddLine[ch], n, oddDelay);
    }
}

// ---- the whole oversampler --------------------------------------------------------------------

struct PolyphaseOversampler::FractionalDelay
{
    // The framework's own compensation: a Thiran all-pass delay after the last down stage.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> line { 8 };

    FractionalDelay(float delay, int block)
    {
        line.prepare({ 0.0, static_cast<juce::uint32>(block), 2 });
        line.setDelay(delay);
    }
    void process(float* left, float* right, int n)
    {
        float* channels[2] = { left, right };
        juce::dsp::AudioBlock<float> block(channels, 2, static_cast<std::size_t>(n));
        line.process(juce::dsp::ProcessContextReplacing<float>(block));
    }
};

PolyphaseOversampler::PolyphaseOversampler() = default;
PolyphaseOversampler::~PolyphaseOversampler() = default;

PolyphaseOversampler& PolyphaseOversampler::operator=(const PolyphaseOversampler& other)
{
    stages = other.stages; // as many stages of the same sizes: every vector keeps its storage
    latency = other.latency;
    if (fractional != nullptr && other.fractional != nullptr)
        fractional->line = other.fractional->line;
    return *this;
}

namespace
{
std::vector<float> designHalfBand(float transition, float stopDb, int& reach, float& centre)
{
    const auto design = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod(transition, stopDb);
    const float* h = design->getRawCoefficients();
    const int length = static_cast<int>(design->getFilterOrder()) + 1;
    reach = length / 2;
    centre = h[reach];
    std::vector<float> taps;
    for (int k = 0; k < reach; k += 2)
        taps.push_back(h[k]);
    return taps;
}
} // namespace

void PolyphaseOversampler::prepare(double sampleRate, int maxBlock)
{
    const int count = oversamplingFactor(sampleRate) == 4 ? 2 : 1;
    const int block = oversamplingBlock(maxBlock);
    stages.assign(static_cast<std::size_t>(count), Stage {});
    float uncompensated = 0.0f; // the stages' latency in base-rate samples, summed as the framework sums it
    for (int s = 0; s < count; ++s)
    {
        Stage& st = stages[static_cast<std::size_t>(s)];
        const float widthScale = s == 0 ? 0.5f : 1.0f, stepDb = kStopStepDb * static_cast<float>(s);
        for (auto [filter, width, stop] : { std::tuple { &st.upFilter, kUpTransition, kUpStopDb },
                                            std::tuple { &st.downFilter, kDownTransition, kDownStopDb } })
        {
            filter->taps = designHalfBand(width * widthScale, stop + stepDb, filter->reach, filter->centre);
            filter->order = 2 * filter->reach;
        }
        st.allocate(block << s);
        const float stageLatency = static_cast<float>(st.upFilter.order + st.downFilter.order) * 0.5f;
        uncompensated += stageLatency / static_cast<float>(2 << s);
    }

    // The framework's oversampler set up the same way says what the latency is and how much of it is the
    // fractional compensation.
    const auto reference = makeOversampler(sampleRate, maxBlock);
    const float reported = reference->getLatencyInSamples();
    latency = reported;
    const float fraction = reported - uncompensated;
    fractional = fraction > 0.0f ? std::make_unique<FractionalDelay>(fraction, block) : nullptr;
    reset();
}

void PolyphaseOversampler::reset()
{
    for (Stage& s : stages)
        s.clear();
    if (fractional != nullptr)
        fractional->line.reset();
}

OversampledBlock PolyphaseOversampler::up(const float* left, const float* right, int n)
{
    const float* in[2] = { left, right };
    int length = n;
    for (Stage& s : stages)
    {
        s.upsample(in, length);
        in[0] = s.buffer[0].data();
        in[1] = s.buffer[1].data();
        length *= 2;
    }
    Stage& last = stages.back();
    return { last.buffer[0].data(), last.buffer[1].data(), length };
}

void PolyphaseOversampler::down(float* left, float* right, int n)
{
    for (std::size_t s = stages.size() - 1; s > 0; --s)
    {
        float* out[2] = { stages[s - 1].buffer[0].data(), stages[s - 1].buffer[1].data() };
        stages[s].downsample(out, n << s);
    }
    float* out[2] = { left, right };
    stages.front().downsample(out, n);
    if (fractional != nullptr)
        fractional->process(left, right, n);
}

} // namespace cv::dsp
