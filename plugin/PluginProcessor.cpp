/*
 * The plug-in's audio processor: host blocks are cut into chunks of kChunk samples, and each chunk
 * first takes the parameters and the packed module order as one whole batch, then decides through
 * followSettings and the crossover whether the new settings go straight to a chain, wait, or start
 * a second chain that fades in beside the playing one. Around the chains each chunk meters input
 * and output, records for LISTEN, plays the level-matched compare, runs the monitoring (solo band,
 * side, mono, small speaker, loud preview with its lookahead limiter, snapshot match) and mixes
 * bypass last. The message thread writes through writeParams and setOrder inside a SettingsBatch
 * scope, and the audio thread only takes values when no batch is half written. The constructor
 * starts the worker thread and a 66 ms timer, and the destructor stops the timer before it wakes
 * the worker to exit.
 */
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
    // The target is set before snap so the smoother lands on value and does not glide toward it
    // from whatever it held.
    s.coeff = cv::dsp::onePoleCoeff(sampleRate, seconds);
    s.target = value;
    s.snap();
}

// Band solo edges in Hz by solo value: Off, Sub, Low, Mid, High, Air.
constexpr float kSoloEdges[6][2] = { { 0, 0 }, { 20, 60 }, { 60, 250 }, { 250, 2000 }, { 2000, 6000 }, { 6000, 20000 } };

void CorvaneProcessor::Limiter::prepare(double sampleRate)
{
    // Lookahead is 2 ms and at least 8 samples: at 48 kHz lround(96) gives 96. At 2 kHz it would
    // give 4, so 8 is used. The buffers hold lookahead + 1 entries, so a sample is read back
    // lookahead + 1 steps after it was written, and the gain window covers it for that whole time.
    lookahead = std::max(8, (int) std::lround(sampleRate * 0.002));
    delayL.assign((size_t) lookahead + 1, 0.0f);
    delayR.assign((size_t) lookahead + 1, 0.0f);
    gains.assign((size_t) lookahead + 1, 1.0f);
    // The attack time constant is 0.2 × lookahead samples, so the gain has about five time
    // constants to come down before a peak leaves the delay. For 96 samples this is 1 −
    // exp(−1/19.2) ≈ 0.051. Release has an 80 ms time constant.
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
    // This is the gain this sample alone would need. For example, p = 1.2 gives 0.891 / 1.2 ≈
    // 0.743, and any p at or below the ceiling gives 1.
    gains[(size_t) pos] = p > ceiling ? (float) (ceiling / p) : 1.0f;
    const double delayedL = delayL[(size_t) pos], delayedR = delayR[(size_t) pos];
    delayL[(size_t) pos] = (float) x;
    delayR[(size_t) pos] = (float) y;
    // The smallest gain anywhere in the window is the target, so reduction starts before the loud
    // sample comes out of the delay. This is a linear scan of lookahead + 1 values on every
    // sample.
    const double m = *std::min_element(gains.begin(), gains.end());
    // When the gain moves down toward m it uses attack, and when it moves up it uses release.
    gain += (m - gain) * (gain > m ? attack : release);
    // The clamp holds the ceiling even while the smoothed gain is still on its way down.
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
    // Fields must be bound first: readParams, storeLive and prepareToPlay all index fields in
    // visitParams order.
    bindFields();
    for (int i = 0; i < cv::kNumModules; ++i)
        onRaw[i] = apvts.getRawParameterValue(juce::String(cv::kModCode[i]) + "_on");
    modeRaw = apvts.getRawParameterValue("mode");

    settings.genre = 0;
    settings.style = 1;
    settings.intensity = 1;
    // The fit settings start as a copy of the same defaults.
    fitSettings = settings;
    notes.push_back({ -1, kFirstNote });

    // The worker starts only after the shared LISTEN state is set up, because run reads it.
    startThread();
    startTimer(66);
}

CorvaneProcessor::~CorvaneProcessor()
{
    // The timer stops first so no callback can request new work. The worker waits on workerCv
    // until workerWake is set, not on the exit flag, so it must be woken after the exit signal or
    // stopThread would wait out its 5 s.
    stopTimer();
    signalThreadShouldExit();
    wakeWorker();
    stopThread(5000);
}

void CorvaneProcessor::bindFields()
{
    // One Field is stored for each member whose id has a raw value. The order of fields is the
    // order visitParams walks the members.
    fields.reserve(cv::kNumParams);
    cv::visitParams(live, [this](const char* id, auto& member) {
        auto* raw = apvts.getRawParameterValue(id);
        if (raw == nullptr)
            return;
        Field field;
        // Exactly one of f, i and b is set, chosen by the member's type. Any type other than float
        // and int is taken as bool.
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
    // k counts fields in the same walk order as bindFields, and members past the end of fields are
    // left as they were.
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
    // The ranges are applied to a copy, so the caller's values stay untouched.
    cv::limitToRanges(copy);
    // Everything written here forms one batch. takeParameters refuses to take values while the
    // scope is open, so the audio path never sees half of this write.
    const cv::SettingsBatch::Scope together(batch);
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
        // Values already in place within 1e-7 are skipped, so the host gets no gesture for them.
        if (std::abs(param->getValue() - norm) < 0.0000001f)
            return;
        // Each value is wrapped in its own begin/end gesture, so the host records it as one edit.
        param->beginChangeGesture();
        param->setValueNotifyingHost(norm);
        param->endChangeGesture();
    });
}

void CorvaneProcessor::prepareToPlay(double newRate, int)
{
    sampleRate.store(newRate, std::memory_order_release);
    // The host's maximum block size is ignored: chunks are always kChunk long.
    blockSize = kChunk;

    // The settings in force now, taken without a crossover.
    float now[cv::kNumParams];
    for (size_t k = 0; k < fields.size(); ++k)
        now[k] = fields[k].src->load();
    // Live takes the raw values at once, and changes is reset to them, so the first chunk sees
    // nothing as moved.
    storeLive(now);
    changes.reset(now);
    // This records the current batch generation, so the first take does not read as a batch that
    // has just ended.
    batch.open(takenBatch);
    // With both equal, handOrder finds no pending order.
    takenOrder = orderSeen = requestedOrder.load();
    // If the requested word is not a valid permutation, the playing chain keeps its own order.
    const auto orderNow = requestedOrderOr(playingChain().order);
    for (auto& c : chains)
    {
        c.order = orderNow;
        c.prepare(newRate, kChunk, live);
    }
    // The latency of chain 0 is reported to the host, and the compare's dry delays use the same
    // figure so dry lines up with wet.
    totalLatency = chains[0].latency();
    setLatencySamples(totalLatency);
    crossover.prepare(newRate);
    bypass.prepare(newRate);
    waitingBatch = false;
    started = false;
    resetBefore = false;
    processed = 0;
    restartRequested.store(false);

    // The scratch channels are used as follows: 0 and 1 carry the warming chain's copy, 2 and 3
    // the delayed dry signal, and 4 the second half of a mono pair.
    scratch.setSize(5, kChunk, false, true, false);
    scratch.clear();

    setUp(matchGain, newRate, 0.250, 1.0);
    setUp(compareMix, newRate, 0.012, 0.0);
    compareDryL.prepare(totalLatency);
    compareDryR.prepare(totalLatency);

    inLoudness.prepare(newRate);
    outLoudness.prepare(newRate);
    inPeak.reset();
    outPeak.reset();

    // This is a 300 ms one-pole per sample. At 48 kHz it is 1 − exp(−1/14400) ≈ 6.9e-5.
    corrAlpha = 1.0 - std::exp(-1.0 / (0.3 * newRate));
    avgLR = avgLL = avgRR = 0.0;
    correlation.store(1.0f, std::memory_order_release);

    // −1 is never a clamped band, so the first chunk always designs and clears the solo filters.
    lastSolo = -1;

    // The small-speaker chain is a high-pass at 170 Hz, a low-pass at 7 kHz and a bell at 1200 Hz,
    // run in that order.
    speaker = { cv::dsp::matchedHighPass(170.0, newRate, 0.7071), cv::dsp::matchedLowPass(7000.0, newRate, 0.7071),
                cv::dsp::matchedBell(1200.0, newRate, 4.0, 1.2) };
    for (auto& state : speakerState)
        state.clear();
    setUp(loudGain, newRate, 0.800, 1.0);
    // The gain starts at the snapshot match already in force: −6 dB gives about 0.501.
    setUp(snapGain, newRate, 0.150, std::pow(10.0, snapMatchDb.load() / 20.0));
    limiter.prepare(newRate);

    // A recording still being made is dropped; one already handed over was copied.
    if (listenState.load() == Capturing)
        listenState.store(Idle, std::memory_order_release);
    // The recording buffer holds 20 seconds per channel, for example 960000 samples at 48 kHz. It
    // is allocated here so recordForListen never allocates.
    const int capacity = (int) (newRate * 20.0);
    captureL.assign((size_t) capacity, 0.0f);
    captureR.assign((size_t) capacity, 0.0f);
    captureCapacity.store(capacity, std::memory_order_release);
    captured.store(0, std::memory_order_release);
    captureFull.store(false, std::memory_order_release);
}

void CorvaneProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockAs(buffer, false);
}

void CorvaneProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockAs(buffer, true);
}

void CorvaneProcessor::reset()
{
    // This only raises a flag. The next processBlock does the restart on the audio thread.
    restartRequested.store(true, std::memory_order_release);
}

void CorvaneProcessor::processBlockAs(juce::AudioBuffer<float>& buffer, bool bypassedBlock)
{
    juce::ScopedNoDenormals noDenormals;
    const int channels = buffer.getNumChannels();
    const int total = buffer.getNumSamples();
    // An empty block returns before anything else, so sampleCount does not advance for it.
    if (channels == 0 || total == 0)
        return;
    bypassed = bypassedBlock;
    // After a restart, started is false and resetBefore is true, so the next followSettings puts
    // the playing chain straight onto the settings and starts it fresh.
    if (restartRequested.exchange(false, std::memory_order_acq_rel))
    {
        // Without allocating, back to the start of playback: the settings in force are taken at once
        // and the chain starts from silence.
        crossover.stop();
        compareDryL.clear();
        compareDryR.clear();
        waitingBatch = false;
        started = false;
        resetBefore = true;
    }

    // When the host gives no tempo, the last BPM stays in place.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm())
                hostBpm.store(*bpm, std::memory_order_release);

    const bool offline = isNonRealtime();
    float* left = buffer.getWritePointer(0);
    // Each pass takes blockSize samples, and the last one takes whatever remains.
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
            // The one channel is also copied into scratch 4 to serve as the right side. Both
            // halves run through the chain and are then averaged back into the channel.
            std::copy(left + start, left + start + n, pair);
            processChunk(left + start, pair, n, offline);
            for (int i = 0; i < n; ++i)
                left[start + i] = 0.5f * (left[start + i] + pair[i]);
        }
    }

    // Any channels past the first two are silenced.
    for (int ch = 2; ch < channels; ++ch)
        buffer.clear(ch, 0, total);

    sampleCount.fetch_add((std::uint64_t) total, std::memory_order_relaxed);
}

std::uint64_t CorvaneProcessor::packOrder(const std::array<int, cv::kNumModules>& o)
{
    // Each position p holds the module index in 4 bits at 4·p, and bit 63 is set in every packed
    // word. For example, an order starting {2, 0, …} has 2 in the lowest nibble. unpackOrder
    // ignores bit 63.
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
        // Any index out of range or seen twice is refused: {0, 0, …} fails on the second 0.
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
    // The caller's order is changed only when the whole word decodes to a permutation.
    if (! isPermutation(candidate))
        return false;
    o = candidate;
    return true;
}

void CorvaneProcessor::setOrder(const std::array<int, cv::kNumModules>& newOrder)
{
    // An order that is not a permutation is dropped without any change.
    if (isPermutation(newOrder))
        requestedOrder.store(packOrder(newOrder));
}

void CorvaneProcessor::storeLive(const float* values)
{
    for (size_t k = 0; k < fields.size(); ++k)
    {
        const auto& field = fields[k];
        if (field.f != nullptr)
            storeRaw(values[k], *field.f);
        else if (field.i != nullptr)
            storeRaw(values[k], *field.i);
        else
            storeRaw(values[k], *field.b);
    }
    // In Hand-off the clipper behaves exactly as if it were switched off.
    if (live.mode != cv::SelfMaster)
        live.on[cv::kClipper] = false;
}

CorvaneProcessor::Take CorvaneProcessor::takeParameters()
{
    std::uint32_t generation = 0;
    // open fails while a writer is inside a SettingsBatch scope.
    if (! batch.open(generation))
        return Take::Nothing; // a batch is being written: it is taken whole in a later chunk
    float now[cv::kNumParams];
    for (size_t k = 0; k < fields.size(); ++k)
        now[k] = fields[k].src->load(std::memory_order_relaxed);
    const std::uint64_t word = requestedOrder.load(std::memory_order_relaxed);
    // If a batch began while the values were being read, they may mix old and new, so nothing is
    // taken this chunk.
    if (! batch.stillWhole(generation))
        return Take::Nothing;

    takenOrder = word;
    // A generation other than the one last taken means a batch finished in between.
    const bool batchEnded = generation != takenBatch;
    takenBatch = generation;
    const bool moved = changes.changed(now);
    if (moved)
    {
        storeLive(now);
        changes.reset(now);
    }
    // Batch is reported only when a batch ended and either a value or the order moved. Otherwise
    // the result is Changed when values moved, else Nothing.
    if (batchEnded && (moved || word != orderSeen))
        return Take::Batch;
    return moved ? Take::Changed : Take::Nothing;
}

std::array<int, cv::kNumModules> CorvaneProcessor::requestedOrderOr(const std::array<int, cv::kNumModules>& fallback) const
{
    auto o = fallback;
    unpackOrder(takenOrder, o); // a refused word leaves the order as it is
    return o;
}

void CorvaneProcessor::handOrder()
{
    // orderSeen moves on before the decode, so a word that fails to decode is not tried again.
    if (takenOrder == orderSeen || ! crossover.takesOrder())
        return; // a new order waits for the end of a fade, like every other setting
    orderSeen = takenOrder;
    std::array<int, cv::kNumModules> o {};
    if (! unpackOrder(takenOrder, o))
        return;
    playingChain().wantOrder(o);
    // While a second chain is warming it gets the same order, so the chain heard next matches.
    if (crossover.warming())
        otherChain().wantOrder(o);
}

void CorvaneProcessor::followSettings(Take take)
{
    // Before the first chunk or after a restart, no crossover is used: the settings go straight
    // into the playing chain.
    if (! started)
    {
        // Nothing has played yet: the chain starts as if it had been prepared with these settings, or
        // after a reset as from silence with them.
        auto& c = playingChain();
        c.params = live;
        c.setOrderNow(requestedOrderOr(c.order));
        if (resetBefore)
            c.startFresh();
        else
            c.clear();
        orderSeen = takenOrder;
        return;
    }
    if (take == Take::Nothing)
        return handOrder();

    // The chain heard next is the warming one while a crossover runs, else the playing one. Its
    // jump is measured against live.
    auto& heardNext = crossover.warming() ? otherChain() : playingChain();
    const auto plan = planCrossover();
    auto offer = plan.offer;
    offer.batch = take == Take::Batch;
    offer.jump = &heardNext == &playingChain() ? plan.move.jump : changes.measure(heardNext.params, live).jump;
    const auto decision = crossover.route(offer, processed);
    if (decision.action == cv::Crossover::Action::Wait)
    {
        // While waiting, a pending batch is remembered so followWaiting can offer it again.
        waitingBatch = waitingBatch || offer.batch;
        return;
    }
    if (decision.action == cv::Crossover::Action::Hand)
    {
        // Hand gives the new settings straight to the chain heard next, with no second chain.
        heardNext.params = live;
        return handOrder();
    }
    waitingBatch = false;
    startCrossover(plan);
}

void CorvaneProcessor::followWaiting()
{
    const auto plan = planCrossover();
    auto offer = plan.offer;
    offer.batch = waitingBatch;
    offer.jump = plan.move.jump;
    const bool waited = crossover.waiting();
    waitingBatch = false;
    if (crossover.afterSwap(offer, processed).action == cv::Crossover::Action::Start)
        return startCrossover(plan);
    // If the crossover had been waiting and does not start a fade now, the playing chain takes
    // live directly.
    if (waited)
        playingChain().params = live;
    handOrder();
}

CorvaneProcessor::CrossoverPlan CorvaneProcessor::planCrossover() const
{
    const auto& from = playingChain();
    CrossoverPlan plan;
    // The plan measures how far live is from the playing chain, which modules that and the order
    // change reach, and how long their warm-up needs.
    plan.move = changes.measure(from.params, live);
    plan.order = requestedOrderOr(from.order);
    plan.reach = cv::reachOf(plan.move, from.order, plan.order);
    const auto warm = cv::warmUpOf(live, plan.reach.reached, sampleRate.load(std::memory_order_relaxed), totalLatency);
    plan.offer.jumpFromPlaying = plan.move.jump;
    plan.offer.sameAsPlaying = ! plan.move.any && plan.order == from.order;
    plan.offer.fullWarm = warm.full;
    plan.offer.floorWarm = warm.floor;
    return plan;
}

void CorvaneProcessor::startCrossover(const CrossoverPlan& plan)
{
    auto& next = otherChain();
    // The other chain takes a copy of the playing chain's state, then the new settings and order.
    // Only the modules the change reaches are restarted.
    next.copyStateFrom(playingChain());
    next.params = live;
    next.setOrderNow(plan.order);
    // A new input level starts both gains at their targets together, so the output gain stays matched to
    // the input gain.
    next.restartModules(plan.reach.restart, plan.move.inputMoved);
    orderSeen = takenOrder;
}

void CorvaneProcessor::measureModuleAmounts(cv::SolveSettings& into) const
{
    float ring[cv::dsp::MeterRing::kSize];
    const auto& c = chain();
    // For the bus compressor, the amount is the mean of its meter ring.
    if (onRaw[cv::kBusComp]->load() > 0.5f)
    {
        c.busComp.ring.read(ring);
        double sum = 0.0;
        for (float v : ring)
            sum += v;
        into.amBc = (float) (sum / cv::dsp::MeterRing::kSize);
    }
    if (onRaw[cv::kMultiband]->load() > 0.5f)
        for (int k = 0; k < 3; ++k)
            into.amMb[k] = c.multiband.grAvg[(size_t) k].load();
    // The clipper is read only while it is switched on and the raw mode is above 0.5. Its amount
    // is the largest value in its ring, never below 0.
    if (onRaw[cv::kClipper]->load() > 0.5f && modeRaw->load() > 0.5f)
    {
        c.clipper.ring.read(ring);
        into.amClip = std::max(0.0f, *std::max_element(std::begin(ring), std::end(ring)));
    }
}

void CorvaneProcessor::recordForListen(const float* left, const float* right, int n)
{
    // Recording happens only while Capturing and only until the buffer is full.
    if (listenState.load(std::memory_order_acquire) != Capturing || n < 1
        || captureFull.load(std::memory_order_acquire))
        return;

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::max(std::abs(left[i]), std::abs(right[i])));
    // 0.0001 is −80 dBFS. A chunk whose peak is at or below it is skipped as a whole.
    if (peak <= 0.0001f)
        return; // silent stretches are not recorded

    const int capacity = captureCapacity.load(std::memory_order_relaxed);
    const int done = captured.load(std::memory_order_relaxed);
    // The count is cut to the room left. For example, with capacity 960000, done 959900 and n 256,
    // 100 samples are copied and captureFull is set.
    const int count = std::min(capacity - done, n);
    if (count > 0)
    {
        std::copy(left, left + count, captureL.begin() + done);
        std::copy(right, right + count, captureR.begin() + done);
        // The release store follows the copy, so handOverRecording, which reads captured, sees the
        // samples written.
        captured.store(done + count, std::memory_order_release);
    }
    if (done + std::max(count, 0) >= capacity)
        captureFull.store(true, std::memory_order_release);
}

void CorvaneProcessor::measureCorrelation(const float* left, const float* right, int n)
{
    const double a = corrAlpha;
    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        // These are three exponential averages. The correlation is avgLR / √(avgLL·avgRR), which
        // lies between −1 and 1. When the signal is near silent it reads 1.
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
    // Out minus in, clamped to ±24 dB, sets the dry gain. For example, out −8 and in −14 give 6
    // dB, about 1.995, so the compare plays dry at the processed loudness.
    const float d = juce::jlimit(-24.0f, 24.0f, out - in);
    matchGain.target = std::pow(10.0, d / 20.0);
    matchDb.store(d, std::memory_order_relaxed);
}

void CorvaneProcessor::playCompare(float* left, float* right, int n, bool offline)
{
    // Offline renders never include the compare.
    const bool wanted = compareOn.load(std::memory_order_acquire) && ! offline;
    compareMix.target = wanted ? 1.0 : 0.0;
    // Once the mix has faded to zero the loop is skipped, and the match gain jumps to its target
    // so a later compare starts matched.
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
        // This is a crossfade: mix 0 leaves the processed signal, and mix 1 gives the gained dry
        // signal.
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
    // The value is clamped to the table's rows. A value of 0 or less turns the solo off, and the
    // states are cleared all the same.
    const int band = juce::jlimit(0, 5, value);
    const double sr = sampleRate.load(std::memory_order_relaxed);
    if (band != lastSolo)
    {
        lastSolo = band;
        if (value > 0)
        {
            // The high-pass edge is at least 20 Hz and at most 0.49 × rate. The low-pass edge is
            // at most 0.45 × rate, so Mid at 44.1 kHz keeps 2000 Hz.
            soloHp.design(std::min(std::max((double) kSoloEdges[band][0], 20.0), 0.49 * sr), sr);
            soloLp.design(std::min((double) kSoloEdges[band][1], 0.45 * sr), sr);
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            // Filter memory from the previous band is dropped when the band changes.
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
        // Side gives (L − R)/2, otherwise the mono sum (L + R)/2 is used. The small speaker alone
        // also folds the signal to mono.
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
        // The preview gain is −9 minus short-term loudness, clamped to 0–18 dB. For example, −20
        // LUFS gives 11 dB, and a level at or below −60 gives 11 dB.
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
    // A limiter that was not running is cleared first, so no old samples are left in its delay.
    if (! limiter.running)
        limiter.clear();
    limiter.running = true;
    for (int i = 0; i < n; ++i)
        limiter.step(left[i], right[i], loud ? loudGain.step() : 1.0);
}

void CorvaneProcessor::snapshotMatch(float* left, float* right, int n)
{
    snapGain.target = std::pow(10.0, snapMatchDb.load(std::memory_order_relaxed) / 20.0);
    // When the gain is at unity and has settled, the loop is skipped.
    if (std::abs(snapGain.target - 1.0) <= 0.000001 && std::abs(snapGain.value - 1.0) <= 0.00001)
        return;
    for (int i = 0; i < n; ++i)
    {
        const auto g = (float) snapGain.step();
        left[i] *= g;
        right[i] *= g;
    }
}

void CorvaneProcessor::runChain(cv::Chain& c, float* left, float* right, int n, bool offline, bool heard)
{
    // Only the chain being heard records for LISTEN, and it records after its input gain.
    c.applyInputGain(left, right, n);
    if (heard)
        recordForListen(left, right, n);
    c.handBlocks(resonanceDelta.load(std::memory_order_acquire) && ! offline, hostBpm.load(std::memory_order_acquire));
    c.runModules(left, right, n);
    c.fadeOrder(left, right, n);
    c.applyOutputGain(left, right, n);
}

void CorvaneProcessor::runChains(float* left, float* right, int n, bool offline)
{
    for (int done = 0; done < n;)
    {
        float* l = left + done;
        float* r = right + done;
        // Without a crossover, the rest of the chunk runs through the playing chain in one call.
        if (! crossover.running())
            return runChain(playingChain(), l, r, n - done, offline, true);

        // The new settings run beside the old ones on the same input, unheard until they fade in.
        const int len = crossover.samplesUntilSwap(n - done);
        float* nextL = scratch.getWritePointer(0);
        float* nextR = scratch.getWritePointer(1);
        std::copy(l, l + len, nextL);
        std::copy(r, r + len, nextR);
        runChain(otherChain(), nextL, nextR, len, offline, false);
        runChain(playingChain(), l, r, len, offline, true);
        done += len;
        // mix returns true at the swap: the other chain becomes the playing one, and any settings
        // that waited are offered.
        if (crossover.mix(l, r, nextL, nextR, len))
        {
            playing.store(1 - playing.load(std::memory_order_relaxed), std::memory_order_release);
            followWaiting();
        }
    }
}

void CorvaneProcessor::processChunk(float* left, float* right, int n, bool offline)
{
    // Settings are taken once per chunk, before any audio passes through.
    followSettings(takeParameters());

    // A host block with NaN, inf or an absurd level must not reach a meter, a delay line or a filter state.
    cv::dsp::zeroBroken(left, n);
    cv::dsp::zeroBroken(right, n);

    inLoudness.process(left, right, n);
    inPeak.process(left, right, n);
    inTap.write(left, right, n);

    // The input delayed by the latency: the compare's and the bypass's dry signal.
    float* dryL = scratch.getWritePointer(2);
    float* dryR = scratch.getWritePointer(3);
    // The dry signal is the input delayed by the reported latency.
    for (int i = 0; i < n; ++i)
    {
        dryL[i] = (float) compareDryL.step(left[i]);
        dryR[i] = (float) compareDryR.step(right[i]);
    }

    runChains(left, right, n, offline);

    outLoudness.process(left, right, n);
    outPeak.process(left, right, n);
    measureCorrelation(left, right, n);
    outTap.write(left, right, n);

    updateMatchLevel();
    playCompare(left, right, n, offline);

    // Monitoring is left out of offline renders. The bypass mix comes last, so bypass always fades
    // toward the delayed dry signal.
    if (! offline)
        runMonitoring(left, right, n);
    bypass.mix(left, right, dryL, dryR, n, bypassed);

    started = true;
    processed += n;
}

bool CorvaneProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Only matching mono or stereo input and output buses are accepted.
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
        // The flag is set under the mutex, so the worker cannot miss it between checking the
        // predicate and going to sleep.
        workerWake = true;
    }
    workerCv.notify_all();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneProcessor();
}
