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

void CorvaneProcessor::Delay::prepare(int samples)
{
    delay = std::max(samples, 0);
    size = delay + 1;
    buf.assign((size_t) size, 0.0f);
    pos = 0;
}

CorvaneProcessor::CorvaneProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread("Corvane listen"),
      apvts(*this, nullptr, "PARAMS", cv::makeLayout())
{
    bindFields();
    for (int i = 0; i < cv::kNumModules; ++i)
        onRaw[i] = apvts.getRawParameterValue(juce::String(cv::kModCode[i]) + "_on");
    modeRaw = apvts.getRawParameterValue("mode");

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
    cv::AllP copy = p;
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
    scratch.setSize(5, kChunk, false, true, false);
    scratch.clear();
    setLatencySamples(0);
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

void CorvaneProcessor::processChunk(float*, float*, int, bool)
{
}

bool CorvaneProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

void CorvaneProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void CorvaneProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary(data, sizeInBytes))
        if (xml->hasTagName(apvts.state.getType()))
            apvts.replaceState(juce::ValueTree::fromXml(*xml));
}

juce::AudioProcessorEditor* CorvaneProcessor::createEditor()
{
    return new CorvaneEditor(*this);
}

void CorvaneProcessor::timerCallback()
{
}

void CorvaneProcessor::wakeWorker()
{
    {
        std::lock_guard<std::mutex> lock(workerMutex);
        workerWake = true;
    }
    workerCv.notify_all();
}

void CorvaneProcessor::run()
{
    while (! threadShouldExit())
    {
        {
            std::unique_lock<std::mutex> lock(workerMutex);
            workerCv.wait(lock, [this] { return workerWake.load() || threadShouldExit(); });
            workerWake = false;
        }
        if (threadShouldExit())
            return;
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneProcessor();
}
