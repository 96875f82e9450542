// How promptly LISTEN's worker gives way when the plug-in is destroyed: the
// destructor's time at random moments of a whole pass (the analysis of a 20 s,
// 48 kHz recording, then the solve), the longest and the mean over the rounds.

#include "plugin/PluginProcessor.h"
#include "tests/SolverStage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

const cv::Capture& recording()
{
    static const cv::Capture c = cv::test::captureOf(cv::test::music(20.0, 48000.0, 3));
    return c;
}

// Hands a recording to the processor's worker as the timer does after a LISTEN.
void startListening(CorvaneProcessor& p)
{
    {
        std::lock_guard<std::recursive_mutex> lock(p.listenLock);
        p.pendingCapture = recording();
    }
    p.listenState.store(CorvaneProcessor::Analysing);
    p.analyseRequested.store(true);
    {
        std::lock_guard<std::mutex> lock(p.workerMutex);
        p.workerWake.store(true);
    }
    p.workerCv.notify_all();
}

// The length of one whole pass, ms.
double passLength()
{
    CorvaneProcessor p;
    const auto start = Clock::now();
    startListening(p);
    while (! p.planReady.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return msBetween(start, Clock::now());
}

void destroyWhileListening(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double pass = passLength();
    std::mt19937 random(26);
    std::uniform_real_distribution<double> moment(0.0, pass);
    double longest = 0.0, sum = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = std::make_unique<CorvaneProcessor>();
        startListening(*p);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(moment(random)));
        state.ResumeTiming();
        const auto start = Clock::now();
        p.reset();
        const double ms = msBetween(start, Clock::now());
        longest = std::max(longest, ms);
        sum += ms;
    }
    state.counters["pass_ms"] = pass;
    state.counters["longest_ms"] = longest;
    state.counters["mean_ms"] = sum / (double) state.iterations();
}

} // namespace

BENCHMARK(destroyWhileListening)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
