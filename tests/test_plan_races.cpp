// A plan solved before a restore or a recall never overwrites it, and the
// LISTEN state changes of the worker never abandon a LISTEN pressed meanwhile.
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

float raw(CorvaneProcessor& p, const char* id) { return p.apvts.getRawParameterValue(id)->load(); }

void setParam(CorvaneProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// What the worker leaves behind once a solve is done: a plan in result and planReady.
void postPlan(CorvaneProcessor& p, float threshold)
{
    Lock lock(p.listenLock);
    p.result = {};
    p.result.params.bc.thr = threshold;
    p.result.headline = "late plan";
    p.resultEpoch = p.planEpoch.load();
    p.planReady.store(true);
}

cv::Analysis validAnalysis()
{
    cv::Analysis a;
    a.valid = true;
    a.seconds = 12.0f;
    a.integrated = -12.0f;
    a.truePeak = -1.0f;
    return a;
}

void waitForWorker(CorvaneProcessor& p)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (juce::Time::getMillisecondCounterHiRes() < deadline
           && (p.workerBusy.load() || p.solveRequested.load() || p.analyseRequested.load()))
        juce::Thread::sleep(2);
}
} // namespace

TEST(PlanRaces, PostedPlanIsDiscardedByARestore)
{
    CorvaneProcessor saved;
    setParam(saved, "bc_thr", -30.0f);
    saved.storeSnap(2);
    juce::MemoryBlock state;
    saved.getStateInformation(state);

    CorvaneProcessor p;
    postPlan(p, -5.0f);
    p.setStateInformation(state.getData(), (int) state.getSize());
    p.timerCallback();
    EXPECT_FLOAT_EQ(raw(p, "bc_thr"), -30.0f);
    EXPECT_EQ(p.activeSnap.load(), 2);
    EXPECT_NE(p.headline, "late plan");
}

TEST(PlanRaces, PostedPlanIsDiscardedByARecall)
{
    CorvaneProcessor p;
    setParam(p, "bc_thr", -30.0f);
    p.storeSnap(1);
    setParam(p, "bc_thr", -10.0f);
    postPlan(p, -5.0f);
    p.recallSnap(1);
    p.timerCallback();
    EXPECT_FLOAT_EQ(raw(p, "bc_thr"), -30.0f);
    EXPECT_EQ(p.activeSnap.load(), 1);
    EXPECT_EQ(p.basisName(), "snapshot B");
}

// A solve in flight when the restore comes: whenever the restore lands, the
// restored settings stand after the worker is done and the timer has ticked.
TEST(PlanRaces, SolveInFlightIsDiscardedByARestore)
{
    CorvaneProcessor saved;
    setParam(saved, "bc_thr", -30.0f);
    juce::MemoryBlock state;
    saved.getStateInformation(state);

    for (int delayMs : { 0, 1, 3, 10 })
    {
        CorvaneProcessor p;
        {
            Lock lock(p.listenLock);
            p.analysis = validAnalysis();
        }
        p.hasAnalysis.store(true);
        setParam(p, "bc_thr", -10.0f);
        p.requestSolve();
        juce::Thread::sleep(delayMs);
        p.setStateInformation(state.getData(), (int) state.getSize()); // a state without an analysis keeps it
        waitForWorker(p);
        // The timer ticks until Building has returned to Idle, as it would every 66 ms.
        for (int tick = 0; tick < 400 && p.listenState.load() != CorvaneProcessor::Idle; ++tick)
        {
            p.timerCallback();
            juce::Thread::sleep(5);
        }
        EXPECT_FLOAT_EQ(raw(p, "bc_thr"), -30.0f) << delayMs << " ms";
        EXPECT_EQ(p.listenState.load(), CorvaneProcessor::Idle) << delayMs << " ms";
    }
}

// A genre change during Analysing asks for a solve; the analysis then fails. A
// LISTEN pressed before the worker finishes keeps its recording going.
TEST(PlanRaces, ListenPressedDuringAFailingAnalysisIsNotAbandoned)
{
    CorvaneProcessor p;
    p.prepareToPlay(48000.0, 512);
    {
        Lock lock(p.listenLock);
        p.analysis = validAnalysis();
    }
    p.hasAnalysis.store(true);
    {
        // Holding the listen lock keeps the worker at the start of its analysis pass.
        Lock lock(p.listenLock);
        p.captureIsReference.store(false);
        p.captured.store(4800); // 0.1 s: too little to analyse
        p.listenState.store(CorvaneProcessor::Capturing);
        p.captureFull.store(true);
        p.timerCallback(); // hands the recording over: Analysing
        ASSERT_EQ(p.listenState.load(), CorvaneProcessor::Analysing);
        p.requestSolve(); // the genre setter
        // LISTEN pressed again: a new recording starts.
        p.captured.store(0);
        p.captureFull.store(false);
        p.listenState.store(CorvaneProcessor::Capturing);
    }
    waitForWorker(p);
    EXPECT_EQ(p.listenState.load(), CorvaneProcessor::Capturing);
}
