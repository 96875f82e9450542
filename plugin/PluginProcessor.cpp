#include "plugin/PluginProcessor.h"

#include "ui/PluginEditor.h"

namespace
{
const char* const kFirstNote =
    "Choose a genre and style, play the main part of the track and press LISTEN. Nothing is switched on until then.";

// Raw value into a plain member: ints round halves away from zero, switches are on above 0.5.
void storeRaw(float v, float& m) { m = v; }
void storeRaw(float v, int& m) { m = (int) std::lround(v); }
void storeRaw(float v, bool& m) { m = v > 0.5f; }
} // namespace

// A smoother with time constant seconds, sitting at value.
void setUp(cv::dsp::Smoother& s, double sampleRate, double seconds, double value)
{
    s.coeff = cv::dsp::onePoleCoeff(sampleRate, seconds);
    s.target = value;
    s.snap();
}

// Band solo edges in Hz by solo value: Off, Sub, Low, Mid, High, Air.
constexpr float kSoloEdges[6][2] = { { 0, 0 }, { 20, 60 }, { 60, 250 }, { 250, 2000 }, { 2000, 6000 }, { 6000, 20000 } };

void CorvaneProcessor::Limiter::prepare(double sampleRate)
{
    lookahead = std::max(8, (int) std::lround(sampleRate * 0.002));
    delayL.assign((size_t) lookahead + 1, 0.0f);
    delayR.assign((size_t) lookahead + 1, 0.0f);
    gains.assign((size_t) lookahead + 1, 1.0f);
    attack = 1.0 - std::exp(-1.0 / (0.2 * lookahead));
    release = 1.0 - std::exp(-1.0 / (0.08 * sampleRate));
    clear();
}

void CorvaneProcessor::Limiter::clear() noexcept
{
    std::fill(delayL.begin(), delayL.end(), 0.0f);
    std::fill(delayR.begin(), delayR.end(), 0.0f);
    std::fill(gains.begin(), gains.end(), 1.0f);
    pos = 0;
    gain = 1.0;
    running = false;
}

void CorvaneProcessor::Limiter::step(float& left, float& right, double inputGain) noexcept
{
    constexpr double ceiling = 0.8912509381337456; // -1 dBFS
    const double x = inputGain * left, y = inputGain * right;
    const double p = std::max(std::abs(x), std::abs(y));
    gains[(size_t) pos] = p > ceiling ? (float) (ceiling / p) : 1.0f;
    const double delayedL = delayL[(size_t) pos], delayedR = delayR[(size_t) pos];
    delayL[(size_t) pos] = (float) x;
    delayR[(size_t) pos] = (float) y;
    const double m = *std::min_element(gains.begin(), gains.end());
    gain += (m - gain) * (gain > m ? attack : release);
    left = (float) juce::jlimit(-ceiling, ceiling, gain * delayedL);
    right = (float) juce::jlimit(-ceiling, ceiling, gain * delayedR);
    if (++pos == lookahead + 1)
        pos = 0;
}


CorvaneProcessor::CorvaneProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread("Corvane listen"),
      apvts(*this, nullptr, "PARAMS", cv::makeLayout())
{
    modules = { &eq, &dynEq, &resonance, &busComp, &multiband, &transient, &saturation, &stereo, &clipper };
    bindFields();
    for (int i = 0; i < cv::kNumModules; ++i)
        onRaw[i] = apvts.getRawParameterValue(juce::String(cv::kModCode[i]) + "_on");
    modeRaw = apvts.getRawParameterValue("mode");

    settings.genre = 0;
    settings.style = 1;
    settings.intensity = 1;
    fitSettings = settings;
    notes.push_back({ -1, kFirstNote });

    startThread();
    startTimer(66);
}

CorvaneProcessor::~CorvaneProcessor()
{
    stopTimer();
    signalThreadShouldExit();
    wakeWorker();
    stopThread(5000);
}

void CorvaneProcessor::bindFields()
{
    fields.reserve(cv::kNumParams);
    cv::visitParams(live, [this](const char* id, auto& member) {
        auto* raw = apvts.getRawParameterValue(id);
        if (raw == nullptr)
            return;
        Field field;
        field.src = raw;
        using T = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<T, float>)
            field.f = &member;
        else if constexpr (std::is_same_v<T, int>)
            field.i = &member;
        else
            field.b = &member;
        fields.push_back(field);
    });
}

void CorvaneProcessor::readParams(cv::AllP& out) const
{
    size_t k = 0;
    cv::visitParams(out, [this, &k](const char*, auto& member) {
        if (k < fields.size())
            storeRaw(fields[k++].src->load(), member);
    });
}

void CorvaneProcessor::writeParams(const cv::AllP& p)
{
    // Whoever calls (a plan, a fit, the editor), no value that is not finite or
    // out of its range reaches the host.
    cv::AllP copy = p;
    cv::limitToRanges(copy);
    cv::visitParams(copy, [this](const char* id, auto& member) {
        auto* param = apvts.getParameter(id);
        if (param == nullptr)
            return;
        using T = std::decay_t<decltype(member)>;
        float norm;
        if constexpr (std::is_same_v<T, float>)
            norm = param->convertTo0to1(member);
        else if constexpr (std::is_same_v<T, int>)
            norm = param->convertTo0to1((float) member);
        else
            norm = member ? 1.0f : 0.0f;
        if (std::abs(param->getValue() - norm) < 0.0000001f)
            return;
        param->beginChangeGesture();
        param->setValueNotifyingHost(norm);
        param->endChangeGesture();
    });
}

void CorvaneProcessor::prepareToPlay(double newRate, int)
{
    sampleRate.store(newRate, std::memory_order_release);
    blockSize = kChunk;
    totalLatency = 0;
    for (int i = 0; i < cv::kNumModules; ++i)
    {
        auto* module = modules[(size_t) i];
        module->prepare(newRate, kChunk);
        const int latency = module->latency();
        latencies[(size_t) i] = latency;
        totalLatency += latency;
        auto& slot = slots[(size_t) i];
        slot.dryL.prepare(latency);
        slot.dryR.prepare(latency);
        slot.active = false;
        slot.mix = 0.0f;
        slot.hold = 0;
    }
    setLatencySamples(totalLatency);

    scratch.setSize(5, kChunk, false, true, false);
    scratch.clear();

    setUp(inGain, newRate, 0.020, std::pow(10.0, apvts.getRawParameterValue("in")->load() / 20.0));
    setUp(outGain, newRate, 0.020, std::pow(10.0, apvts.getRawParameterValue("out")->load() / 20.0));
    setUp(matchGain, newRate, 0.250, 1.0);
    setUp(compareMix, newRate, 0.012, 0.0);
    compareDryL.prepare(totalLatency);
    compareDryR.prepare(totalLatency);

    inLoudness.prepare(newRate);
    outLoudness.prepare(newRate);
    inPeak.reset();
    outPeak.reset();

    corrAlpha = 1.0 - std::exp(-1.0 / (0.3 * newRate));
    avgLR = avgLL = avgRR = 0.0;
    correlation.store(1.0f, std::memory_order_release);

    orderGain = 1.0f;
    orderFading = false;
    jumpPending = false;
    jumpSilence = 0;
    readParams(live); // the settings in force now, taken without a dip
    if (live.mode != cv::SelfMaster)
        live.on[cv::kClipper] = false;
    lastSolo = -1;

    speaker = { cv::dsp::matchedHighPass(170.0, newRate, 0.7071), cv::dsp::matchedLowPass(7000.0, newRate, 0.7071),
                cv::dsp::matchedBell(1200.0, newRate, 4.0, 1.2) };
    for (auto& state : speakerState)
        state.clear();
    setUp(loudGain, newRate, 0.800, 1.0);
    setUp(snapGain, newRate, 0.150, std::pow(10.0, snapMatchDb.load() / 20.0));
    limiter.prepare(newRate);

    // A recording still being made is dropped; one already handed over was copied.
    if (listenState.load() == Capturing)
        listenState.store(Idle, std::memory_order_release);
    const int capacity = (int) (newRate * 20.0);
    captureL.assign((size_t) capacity, 0.0f);
    captureR.assign((size_t) capacity, 0.0f);
    captureCapacity.store(capacity, std::memory_order_release);
    captured.store(0, std::memory_order_release);
    captureFull.store(false, std::memory_order_release);
}

void CorvaneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const int channels = buffer.getNumChannels();
    const int total = buffer.getNumSamples();
    if (channels == 0 || total == 0)
        return;

    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                hostBpm.store(*bpm, std::memory_order_release);

    const bool offline = isNonRealtime();
    float* left = buffer.getWritePointer(0);
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min(blockSize, total - start);
        if (channels >= 2)
        {
            processChunk(left + start, buffer.getWritePointer(1) + start, n, offline);
        }
        else
        {
            // A mono bus runs as a stereo pair of its one channel, summed back.
            float* pair = scratch.getWritePointer(4);
            std::copy(left + start, left + start + n, pair);
            processChunk(left + start, pair, n, offline);
            for (int i = 0; i < n; ++i)
                left[start + i] = 0.5f * (left[start + i] + pair[i]);
        }
    }

    for (int ch = 2; ch < channels; ++ch)
        buffer.clear(ch, 0, total);

    sampleCount.fetch_add((std::uint64_t) total, std::memory_order_relaxed);
}

std::uint64_t CorvaneProcessor::packOrder(const std::array<int, cv::kNumModules>& o)
{
    std::uint64_t word = 1ull << 63;
    for (int p = 0; p < cv::kNumModules; ++p)
        word |= (std::uint64_t) (o[(size_t) p] & 0xf) << (4 * p);
    return word;
}

bool CorvaneProcessor::isPermutation(const std::array<int, cv::kNumModules>& o)
{
    bool seen[cv::kNumModules] {};
    for (int m : o)
    {
        if (m < 0 || m >= cv::kNumModules || seen[m])
            return false;
        seen[m] = true;
    }
    return true;
}

bool CorvaneProcessor::unpackOrder(std::uint64_t word, std::array<int, cv::kNumModules>& o)
{
    std::array<int, cv::kNumModules> candidate {};
    for (int p = 0; p < cv::kNumModules; ++p)
        candidate[(size_t) p] = (int) ((word >> (4 * p)) & 0xf);
    if (! isPermutation(candidate))
        return false;
    o = candidate;
    return true;
}

void CorvaneProcessor::setOrder(const std::array<int, cv::kNumModules>& newOrder)
{
    if (isPermutation(newOrder))
        requestedOrder.store(packOrder(newOrder));
}

void CorvaneProcessor::copyParameters()
{
    incoming = live; // the settings in force, while the bindings fill live with the new ones
    for (const auto& field : fields)
    {
        const float v = field.src->load(std::memory_order_relaxed);
        if (field.f != nullptr)
            storeRaw(v, *field.f);
        else if (field.i != nullptr)
            storeRaw(v, *field.i);
        else
            storeRaw(v, *field.b);
    }
    // In Hand-off the clipper behaves exactly as if it were switched off.
    if (live.mode != cv::SelfMaster)
        live.on[cv::kClipper] = false;
    std::swap(live, incoming);

    if (jumpPending)
    {
        if (! orderFading && orderGain <= 0.0f) // the dip reached its bottom in the last chunk
        {
            live = incoming;
            takeJump();
        }
    }
    else if (isJump(live, incoming))
    {
        jumpPending = true; // live keeps the old settings while the dip goes down
        orderFading = true;
    }
    else
    {
        live = incoming;
    }
}

namespace
{
// Where a value sits in its row's range, 0 to 1 (logarithmic rows in log frequency).
float positionInRange(const cv::ParamSpec& row, float v)
{
    if (row.log != 0)
        return std::log(std::max(v, row.min) / row.min) / std::log(row.max / row.min);
    return (v - row.min) / (row.max - row.min);
}

// The positions of all members of a set in their ranges; switches read 0, as they count on their own.
void settingPositions(const cv::AllP& set, float (&out)[cv::kNumParams])
{
    size_t k = 0;
    cv::visitParams(set, [&](const char*, const auto& member) {
        const auto& row = cv::kSpecs[k];
        using T = std::decay_t<decltype(member)>;
        out[k++] = std::is_same_v<T, bool> || row.unit == cv::Toggle ? 0.0f : positionInRange(row, (float) member);
    });
}
} // namespace

bool CorvaneProcessor::isJump(const cv::AllP& from, const cv::AllP& to)
{
    int switched = 0;
    for (int m = 0; m < cv::kNumModules; ++m)
        switched += from.on[m] != to.on[m] ? 1 : 0;
    const float gainMoved = std::abs(to.in - from.in) + std::abs(to.out - from.out);
    if (switched >= 2 || (switched == 1 && gainMoved >= 6.0f))
        return true;
    float a[cv::kNumParams], b[cv::kNumParams];
    settingPositions(from, a);
    settingPositions(to, b);
    float moved = 0.0f;
    for (int k = 0; k < cv::kNumParams; ++k)
        moved += std::abs(a[k] - b[k]);
    return moved >= 2.0f;
}

void CorvaneProcessor::takeJump()
{
    jumpPending = false;
    jumpSilence = 0;
    inGain.target = std::pow(10.0, live.in / 20.0);
    inGain.snap();
    outGain.target = std::pow(10.0, live.out / 20.0);
    outGain.snap();
    handBlocks(false); // the modules reset with their new settings
    for (int m = 0; m < cv::kNumModules; ++m)
    {
        auto& slot = slots[(size_t) m];
        const int latency = latencies[(size_t) m];
        slot.active = live.on[m];
        slot.mix = live.on[m] ? 1.0f : 0.0f; // silent now: no crossfade from the dry signal is needed
        slot.hold = 0;
        if (! live.on[m])
            continue;
        modules[(size_t) m]->reset();
        slot.hold = latency >= 1 ? latency + 64 : 0;
        jumpSilence = std::max(jumpSilence, slot.hold);
    }
}

void CorvaneProcessor::handBlocks(bool offline)
{
    eq.params = live.eq;
    dynEq.params = live.de;
    resonance.params = live.rs;
    resonance.delta = resonanceDelta.load(std::memory_order_acquire) && ! offline;
    busComp.params = live.bc;
    busComp.bpm = hostBpm.load(std::memory_order_acquire);
    multiband.params = live.mb;
    transient.params = live.tr;
    saturation.params = live.sa;
    stereo.params = live.st;
    clipper.params = live.cl;
}

void CorvaneProcessor::measureModuleAmounts(cv::SolveSettings& into) const
{
    float ring[cv::dsp::MeterRing::kSize];
    if (onRaw[cv::kBusComp]->load() > 0.5f)
    {
        busComp.ring.read(ring);
        double sum = 0.0;
        for (float v : ring)
            sum += v;
        into.amBc = (float) (sum / cv::dsp::MeterRing::kSize);
    }
    if (onRaw[cv::kMultiband]->load() > 0.5f)
        for (int k = 0; k < 3; ++k)
            into.amMb[k] = multiband.grAvg[(size_t) k].load();
    if (onRaw[cv::kClipper]->load() > 0.5f && modeRaw->load() > 0.5f)
    {
        clipper.ring.read(ring);
        into.amClip = std::max(0.0f, *std::max_element(std::begin(ring), std::end(ring)));
    }
}

void CorvaneProcessor::recordForListen(const float* left, const float* right, int n)
{
    if (listenState.load(std::memory_order_acquire) != Capturing || n < 1
        || captureFull.load(std::memory_order_acquire))
        return;

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::max(std::abs(left[i]), std::abs(right[i])));
    if (peak <= 0.0001f)
        return; // silent stretches are not recorded

    const int capacity = captureCapacity.load(std::memory_order_relaxed);
    const int done = captured.load(std::memory_order_relaxed);
    const int count = std::min(capacity - done, n);
    if (count > 0)
    {
        std::copy(left, left + count, captureL.begin() + done);
        std::copy(right, right + count, captureR.begin() + done);
        captured.store(done + count, std::memory_order_release);
    }
    if (done + std::max(count, 0) >= capacity)
        captureFull.store(true, std::memory_order_release);
}

void CorvaneProcessor::runSlot(int m, float* left, float* right, int n)
{
    auto& slot = slots[(size_t) m];
    auto* module = modules[(size_t) m];
    const int latency = latencies[(size_t) m];
    const bool on = live.on[m];
    float* dryL = scratch.getWritePointer(0);
    float* dryR = scratch.getWritePointer(1);

    // The dry lines run every chunk so they never go stale.
    if (latency >= 1)
        for (int i = 0; i < n; ++i)
        {
            dryL[i] = (float) slot.dryL.step(left[i]);
            dryR[i] = (float) slot.dryR.step(right[i]);
        }

    if (! slot.active)
    {
        if (! on)
        {
            // Out of the path, but its latency stays in it.
            if (latency >= 1)
            {
                std::copy(dryL, dryL + n, left);
                std::copy(dryR, dryR + n, right);
            }
            return;
        }
        module->reset();
        slot.active = true;
        slot.hold = latency >= 1 ? latency + 64 : 0;
        slot.mix = 0.0f;
    }

    const bool fading = slot.hold > 0 || ! on || slot.mix < 1.0f;
    if (latency == 0 && fading)
    {
        std::copy(left, left + n, dryL);
        std::copy(right, right + n, dryR);
    }

    module->process(left, right, n);
    if (! cv::dsp::allSound(left, n) || ! cv::dsp::allSound(right, n))
    {
        // Its state has run away or holds a broken level: start it afresh and play silence for this chunk.
        module->reset();
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
    }

    if (slot.hold >= 1)
    {
        // Just switched on: its output is thrown away until the hold runs out.
        slot.hold -= n;
        std::copy(dryL, dryL + n, left);
        std::copy(dryR, dryR + n, right);
        return;
    }
    if (! fading)
        return;

    const float step = (float) (1.0 / (0.015 * sampleRate.load(std::memory_order_relaxed)));
    const float target = on ? 1.0f : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        slot.mix = on ? std::min(slot.mix + step, target) : std::max(slot.mix - step, target);
        left[i] = dryL[i] + slot.mix * (left[i] - dryL[i]);
        right[i] = dryR[i] + slot.mix * (right[i] - dryR[i]);
    }
    if (! on && slot.mix <= 0.0f)
        slot.active = false;
}

void CorvaneProcessor::fadeOrder(float* left, float* right, int n, std::uint64_t word)
{
    if (! orderFading && orderGain >= 1.0f)
        return;
    if (jumpSilence > 0)
    {
        // Silent in whole chunks, as long as the reset modules' first output is thrown away.
        jumpSilence -= n;
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        return;
    }
    const float step = (float) (1.0 / (0.006 * sampleRate.load(std::memory_order_relaxed)));
    for (int i = 0; i < n; ++i)
    {
        const bool down = orderFading || jumpPending; // a jump stays at the bottom until the next chunk takes it
        orderGain = down ? std::max(orderGain - step, 0.0f) : std::min(orderGain + step, 1.0f);
        left[i] *= orderGain;
        right[i] *= orderGain;
        if (orderFading && orderGain <= 0.0f)
        {
            // Swap at the bottom of the dip; the checked word becomes the order from the next chunk.
            unpackOrder(word, order);
            orderFading = false;
        }
    }
}

void CorvaneProcessor::measureCorrelation(const float* left, const float* right, int n)
{
    const double a = corrAlpha;
    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        avgLR += (l * r - avgLR) * a;
        avgLL += (l * l - avgLL) * a;
        avgRR += (r * r - avgRR) * a;
    }
    const double d = std::sqrt(avgLL * avgRR);
    correlation.store(d > 1e-12 ? (float) (avgLR / d) : 1.0f, std::memory_order_release);
}

void CorvaneProcessor::updateMatchLevel()
{
    const float in = inLoudness.shortTerm.load(std::memory_order_relaxed);
    const float out = outLoudness.shortTerm.load(std::memory_order_relaxed);
    if (in <= -60.0f || out <= -60.0f)
        return; // keep the last match while either side is near silent
    const float d = juce::jlimit(-24.0f, 24.0f, out - in);
    matchGain.target = std::pow(10.0, d / 20.0);
    matchDb.store(d, std::memory_order_relaxed);
}

void CorvaneProcessor::playCompare(float* left, float* right, int n, bool offline)
{
    const bool wanted = compareOn.load(std::memory_order_acquire) && ! offline;
    compareMix.target = wanted ? 1.0 : 0.0;
    if (! wanted && compareMix.value <= 0.00001)
    {
        compareMix.value = 0.0;
        matchGain.value = matchGain.target; // follows its target at once while the compare is silent
        return;
    }
    const float* dryL = scratch.getReadPointer(2);
    const float* dryR = scratch.getReadPointer(3);
    for (int i = 0; i < n; ++i)
    {
        const double mix = compareMix.step();
        const double gain = matchGain.step();
        left[i] = (float) (left[i] + mix * (dryL[i] * gain - left[i]));
        right[i] = (float) (right[i] + mix * (dryR[i] * gain - right[i]));
    }
}

void CorvaneProcessor::runMonitoring(float* left, float* right, int n)
{
    soloBandFilter(left, right, n);
    sideMonoSpeaker(left, right, n);
    // While the limiter runs, the snapshot match gain goes before it so the ceiling holds.
    if (loudPreviewRuns())
    {
        snapshotMatch(left, right, n);
        loudPreview(left, right, n);
    }
    else
    {
        limiter.running = false;
        snapshotMatch(left, right, n);
    }
}

bool CorvaneProcessor::loudPreviewRuns() const
{
    return loudOn.load(std::memory_order_acquire) || loudGain.value > 1.0001;
}

void CorvaneProcessor::soloBandFilter(float* left, float* right, int n)
{
    const int value = soloBand.load(std::memory_order_acquire);
    const int band = juce::jlimit(0, 5, value);
    const double sr = sampleRate.load(std::memory_order_relaxed);
    if (band != lastSolo)
    {
        lastSolo = band;
        if (value > 0)
        {
            soloHp.design(std::min(std::max((double) kSoloEdges[band][0], 20.0), 0.49 * sr), sr);
            soloLp.design(std::min((double) kSoloEdges[band][1], 0.45 * sr), sr);
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            soloHpState[ch].clear();
            soloLpState[ch].clear();
        }
    }
    if (value <= 0)
        return;

    const bool highPass = kSoloEdges[band][0] > 25.0f;
    const bool lowPass = kSoloEdges[band][1] < 19000.0f;
    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            double x = channels[ch][i];
            if (highPass)
                x = soloHpState[ch].highPass(soloHp, x);
            if (lowPass)
                x = soloLpState[ch].lowPass(soloLp, x);
            channels[ch][i] = (float) x;
        }
}

void CorvaneProcessor::sideMonoSpeaker(float* left, float* right, int n)
{
    const bool side = sideOn.load(std::memory_order_acquire);
    const bool small = smallOn.load(std::memory_order_acquire);
    const bool mono = monoOn.load(std::memory_order_acquire);
    if (! side && ! small && ! mono)
        return;
    for (int i = 0; i < n; ++i)
    {
        double x = side ? 0.5 * ((double) left[i] - right[i]) : 0.5 * ((double) left[i] + right[i]);
        if (small)
            for (size_t k = 0; k < speaker.size(); ++k)
                x = speaker[k].process(x, speakerState[k]);
        left[i] = right[i] = (float) x;
    }
}

void CorvaneProcessor::loudPreview(float* left, float* right, int n)
{
    const bool loud = loudOn.load(std::memory_order_acquire);
    if (loud)
    {
        const float shortTerm = outLoudness.shortTerm.load(std::memory_order_relaxed);
        const double g = juce::jlimit(0.0, 18.0, shortTerm > -60.0f ? -9.0 - shortTerm : 11.0);
        loudGain.target = std::pow(10.0, g / 20.0);
    }
    else
    {
        loudGain.target = 1.0;
        if (loudGain.value <= 1.0001)
            return;
        loudGain.value = 1.0; // drops to unity at once; the limiter runs out this chunk
    }
    if (! limiter.running)
        limiter.clear();
    limiter.running = true;
    for (int i = 0; i < n; ++i)
        limiter.step(left[i], right[i], loud ? loudGain.step() : 1.0);
}

void CorvaneProcessor::snapshotMatch(float* left, float* right, int n)
{
    snapGain.target = std::pow(10.0, snapMatchDb.load(std::memory_order_relaxed) / 20.0);
    if (std::abs(snapGain.target - 1.0) <= 0.000001 && std::abs(snapGain.value - 1.0) <= 0.00001)
        return;
    for (int i = 0; i < n; ++i)
    {
        const auto g = (float) snapGain.step();
        left[i] *= g;
        right[i] *= g;
    }
}

void CorvaneProcessor::processChunk(float* left, float* right, int n, bool offline)
{
    copyParameters();

    // A host block with NaN, inf or an absurd level must not reach a meter, a delay line or a filter state.
    cv::dsp::zeroBroken(left, n);
    cv::dsp::zeroBroken(right, n);

    inLoudness.process(left, right, n);
    inPeak.process(left, right, n);
    inTap.write(left, right, n);

    float* compareL = scratch.getWritePointer(2);
    float* compareR = scratch.getWritePointer(3);
    for (int i = 0; i < n; ++i)
    {
        compareL[i] = (float) compareDryL.step(left[i]);
        compareR[i] = (float) compareDryR.step(right[i]);
    }

    inGain.target = std::pow(10.0, live.in / 20.0);
    for (int i = 0; i < n; ++i)
    {
        const auto g = (float) inGain.step();
        left[i] *= g;
        right[i] *= g;
    }

    recordForListen(left, right, n);
    handBlocks(offline);

    const std::uint64_t word = requestedOrder.load(std::memory_order_relaxed);
    if (! orderFading && word != packOrder(order))
        orderFading = true;

    for (int p = 0; p < cv::kNumModules; ++p)
        runSlot(order[(size_t) p], left, right, n);
    fadeOrder(left, right, n, word);

    outGain.target = std::pow(10.0, live.out / 20.0);
    for (int i = 0; i < n; ++i)
    {
        const auto g = (float) outGain.step();
        left[i] *= g;
        right[i] *= g;
    }

    outLoudness.process(left, right, n);
    outPeak.process(left, right, n);
    measureCorrelation(left, right, n);
    outTap.write(left, right, n);

    updateMatchLevel();
    playCompare(left, right, n, offline);

    if (! offline)
        runMonitoring(left, right, n);
}

bool CorvaneProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorEditor* CorvaneProcessor::createEditor()
{
    return new CorvaneEditor(*this);
}

void CorvaneProcessor::wakeWorker()
{
    {
        std::lock_guard<std::mutex> lock(workerMutex);
        workerWake = true;
    }
    workerCv.notify_all();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneProcessor();
}
