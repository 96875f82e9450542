// The message-thread and worker halves of LISTEN inside the processor: the
// timer tick, plan application, fitting and the worker thread's passes.
#include "plugin/PluginProcessor.h"

#include "listen/Solver.h"

#include <algorithm>

namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr int kReferenceFirstBand = 14; // 500 Hz
constexpr int kReferenceLastBand = 20;  // 2 kHz

bool hasNoteOn(const std::vector<cv::Note>& notes, int m)
{
    return std::any_of(notes.begin(), notes.end(), [m](const cv::Note& n) { return n.mod == m; });
}

// What a fit says of a module it keeps without a note of its own: the basis' notes on it while they
// still describe it (nobody has changed the module by hand since), else where it came from.
std::vector<cv::Note> keptNotes(const std::vector<cv::Note>& basisNotes, int m)
{
    std::vector<cv::Note> kept;
    for (const auto& n : basisNotes)
        if (n.mod == m)
        {
            if (n.changedByHand)
                return { { m, "Kept from the chain you fitted." } };
            kept.push_back(n);
        }
    if (kept.empty())
        kept.push_back({ m, "Kept from the chain you fitted." });
    return kept;
}

// The plan's notes, plus notes for every module it switches on without a note of its own (the
// starting chain's saturation and clipper, the modules a fit keeps as they were), so that nothing
// a plan switched on reads as set by hand.
std::vector<cv::Note> notesOfPlan(const cv::Plan& plan, const std::vector<cv::Note>& basisNotes)
{
    auto notes = plan.notes;
    for (int m = 0; m < cv::kNumModules; ++m)
    {
        if (! plan.params.on[m] || hasNoteOn(plan.notes, m))
            continue;
        if (plan.keepOrder)
        {
            const auto kept = keptNotes(basisNotes, m);
            notes.insert(notes.end(), kept.begin(), kept.end());
        }
        else
            notes.push_back({ m, plan.solved ? "Switched on by LISTEN." : "From the genre's starting chain." });
    }
    return notes;
}
} // namespace

// ---- message thread ------------------------------------------------------------

void CorvaneProcessor::resetMeters()
{
    inLoudness.clearHistograms();
    outLoudness.clearHistograms();
    inPeak.hold.store(0.0f);
    outPeak.hold.store(0.0f);
}

void CorvaneProcessor::timerCallback()
{
    if (meterResetAt != 0 && juce::Time::getMillisecondCounter() >= meterResetAt)
    {
        meterResetAt = 0;
        resetMeters();
    }

    matchSnapshotLoudness();

    if (listenState.load() == Capturing && captureFull.load())
        handOverRecording();

    if (planReady.exchange(false))
    {
        cv::Plan plan;
        bool current = false;
        {
            Lock lock(listenLock);
            current = resultEpoch == planEpoch.load();
            if (current)
                plan = result;
        }
        if (current)
            applyPlan(plan);
    }

    if (! planReady.load() && ! solveRequested.load() && ! workerBusy.load())
        advanceListenState(Building, Idle);
}

bool CorvaneProcessor::advanceListenState(int from, int to)
{
    return listenState.compare_exchange_strong(from, to);
}

void CorvaneProcessor::discardPendingPlans()
{
    Lock lock(listenLock);
    solveRequested.store(false); // before the epoch moves on (see run)
    planEpoch.fetch_add(1);
    planReady.store(false);
}

void CorvaneProcessor::handOverRecording()
{
    const auto n = (size_t) std::min(captured.load(), captureCapacity.load());
    cv::Capture capture;
    capture.left.assign(captureL.begin(), captureL.begin() + (std::ptrdiff_t) n);
    capture.right.assign(captureR.begin(), captureR.begin() + (std::ptrdiff_t) n);
    capture.sampleRate = sampleRate.load();
    capture.bpm = (float) hostBpm.load();
    {
        Lock lock(listenLock);
        pendingCapture = std::move(capture);
        // The plan is built for the mode in force now, also when MODE was switched before
        // anything had been listened to (which asks for no solve).
        settings.mode = (int) std::lround(modeRaw->load());
    }
    listenState.store(Analysing);
    analyseRequested.store(true);
    wakeWorker();
}

void CorvaneProcessor::requestSolve()
{
    {
        Lock lock(listenLock);
        settings.mode = (int) std::lround(modeRaw->load());
    }
    if (! hasAnalysis.load())
    {
        cv::SolveSettings copy;
        {
            Lock lock(listenLock);
            copy = settings;
        }
        copy.levelNow = inLoudness.shortTerm.load();
        applyPlan(cv::genericPlan(copy));
        return;
    }
    // Any state but Capturing becomes Building; the LISTEN under way builds with the new settings.
    int state = listenState.load();
    do
    {
        if (state == Capturing)
            return;
    } while (! listenState.compare_exchange_weak(state, Building));
    solveRequested.store(true);
    wakeWorker();
}

void CorvaneProcessor::applyPlan(const cv::Plan& plan)
{
    cv::AllP p = plan.params;
    p.in = apvts.getRawParameterValue("in")->load();
    p.mode = (int) std::lround(modeRaw->load());
    {
        // The parameters and the order reach the audio path together, as one change.
        const cv::SettingsBatch::Scope together(batch);
        writeParams(p);
        std::uint64_t word = packOrder(cv::kDefaultOrder);
        if (plan.keepOrder && isPermutation(fitOrder))
            word = packOrder(fitOrder);
        requestedOrder.store(word);
    }

    fitArmed.store(false);
    {
        Lock lock(listenLock);
        basis.valid = false;
    }
    activeSnap.store(-1);

    resetMeters();
    meterResetAt = juce::Time::getMillisecondCounter() + 1500;

    {
        Lock lock(listenLock);
        headline = plan.headline;
        notes = notesOfPlan(plan, notes);
    }
    ++notesVersion;
}

void CorvaneProcessor::measureAmounts(cv::SolveSettings& into) const
{
    into.amKnown = inLoudness.shortTerm.load() > -50.0f;
    into.amBc = 0.0f;
    for (float& a : into.amMb)
        a = 0.0f;
    into.amClip = 0.0f;
    measureModuleAmounts(into);
}

void CorvaneProcessor::armFit()
{
    cv::AllP cur;
    readParams(cur);
    {
        Lock lock(listenLock);
        fitSettings.fit = true;
        fitSettings.fitParams = cur;
        if (basis.valid && cv::hashParams(cur) == basis.hash)
        {
            fitSettings.amKnown = basis.amKnown;
            fitSettings.amBc = basis.amBc;
            std::copy(std::begin(basis.amMb), std::end(basis.amMb), std::begin(fitSettings.amMb));
            fitSettings.amClip = basis.amClip;
            fitSettings.basisName = basis.name;
        }
        else
        {
            measureAmounts(fitSettings);
            fitSettings.basisName = "the current settings";
        }
    }
    const std::uint64_t word = requestedOrder.load();
    for (int i = 0; i < cv::kNumModules; ++i)
        fitOrder[(size_t) i] = (int) ((word >> (4 * i)) & 0xf);
    fitArmed.store(true);
}

void CorvaneProcessor::setRecipe(int index, bool on)
{
    if (index < 0 || index > 7)
        return;
    {
        Lock lock(listenLock);
        int& bits = settings.recipes;
        if (on)
        {
            // "Keep dynamics" and "Loud and dense" exclude each other.
            if (index == 5)
                bits &= ~(1 << 6);
            if (index == 6)
                bits &= ~(1 << 5);
            bits |= 1 << index;
        }
        else
        {
            bits &= ~(1 << index);
        }
    }
    fitArmed.store(false);
    if (hasAnalysis.load())
    {
        requestSolve();
        return;
    }
    Lock lock(listenLock);
    notes.erase(std::remove_if(notes.begin(), notes.end(),
                               [](const cv::Note& n) { return n.mod == -1 && n.text.startsWith("Recipes"); }),
                notes.end());
    if (settings.recipes != 0)
        notes.push_back({ -1, "Recipes take effect when LISTEN builds the chain." });
    ++notesVersion;
}

void CorvaneProcessor::fitToLastListen()
{
    if (! hasAnalysis.load())
        return;
    armFit();
    requestSolve();
}

juce::String CorvaneProcessor::basisName() const
{
    cv::AllP cur;
    readParams(cur);
    Lock lock(listenLock);
    if (basis.valid && cv::hashParams(cur) == basis.hash)
        return basis.name;
    return "the current settings";
}

// ---- worker thread ---------------------------------------------------------------

void CorvaneProcessor::run()
{
    for (;;)
    {
        if (threadShouldExit())
            return;
        {
            std::unique_lock<std::mutex> lock(workerMutex);
            workerCv.wait(lock, [this] { return workerWake.load(); });
            workerWake.store(false);
        }
        if (threadShouldExit())
            return;

        workerBusy.store(true);
        // The epoch is read before each request is taken: a restore clears the
        // requests before it moves the epoch on, so a request taken here either
        // came after the restore or is discarded with an older epoch.
        std::uint32_t epoch = planEpoch.load();
        if (analyseRequested.exchange(false))
            analysisPass(epoch);
        epoch = planEpoch.load();
        if (solveRequested.exchange(false) && ! threadShouldExit())
            solvePass(epoch);
        workerBusy.store(false);
    }
}

void CorvaneProcessor::analysisPass(std::uint32_t epoch)
{
    cv::Capture capture;
    {
        Lock lock(listenLock);
        capture.left = std::move(pendingCapture.left);
        capture.right = std::move(pendingCapture.right);
        pendingCapture.left.clear();
        pendingCapture.right.clear();
        capture.sampleRate = pendingCapture.sampleRate;
        capture.bpm = pendingCapture.bpm;
    }
    const bool reference = captureIsReference.load();
    const auto measured = cv::analyse(capture, reference, [this] { return threadShouldExit(); });
    if (threadShouldExit())
        return;

    bool current = false; // no restore or recall came while this recording was analysed
    {
        Lock lock(listenLock);
        current = epoch == planEpoch.load();
        if (reference && measured.valid)
        {
            double mid = 0.0;
            for (int b = kReferenceFirstBand; b <= kReferenceLastBand; ++b)
                mid += measured.bandDb[b];
            mid /= (kReferenceLastBand - kReferenceFirstBand + 1);
            for (int b = 0; b < cv::kNumBands; ++b)
                settings.ref[b] = (float) (measured.bandDb[b] - mid);
            hasReference = true;
            settings.useRef = true;
            notes.insert(notes.begin(), { -1, "Reference learned from " + cv::oneDecimal(measured.seconds) + " s ("
                                                  + cv::oneDecimal(measured.integrated)
                                                  + " LUFS). TARGET now follows it; switch back to GENRE any time." });
            ++notesVersion;
        }
        else if (reference)
        {
            notes.insert(notes.begin(), { -1, "Not enough signal to learn a reference. Play at least 6 seconds." });
            ++notesVersion;
        }
        else if (measured.valid)
        {
            analysis = measured;
            lastCapture = std::move(capture);
            hasAnalysis.store(true);
            hasCapture.store(true);
        }
        else
        {
            notes.clear();
            notes.push_back(
                { -1, "Not enough signal to listen to. Play the main part of the track for at least 6 seconds." });
            ++notesVersion;
        }
    }

    // After a restore or recall the analysis is kept, but no plan may overwrite what was restored.
    if (measured.valid && hasAnalysis.load() && current)
        solveRequested.store(true);
    else
        advanceListenState(Analysing, Idle); // a LISTEN pressed meanwhile keeps its Capturing
}

void CorvaneProcessor::solvePass(std::uint32_t epoch)
{
    advanceListenState(Analysing, Building);
    cv::Analysis analysed;
    cv::SolveSettings solveWith;
    cv::Capture replay;
    const bool withCapture = hasCapture.load();
    {
        Lock lock(listenLock);
        analysed = analysis;
        solveWith = settings;
        if (withCapture)
            replay = lastCapture;
        if (fitArmed.load())
        {
            solveWith.fit = true;
            solveWith.fitParams = fitSettings.fitParams;
            solveWith.amKnown = fitSettings.amKnown;
            solveWith.amBc = fitSettings.amBc;
            std::copy(std::begin(fitSettings.amMb), std::end(fitSettings.amMb), std::begin(solveWith.amMb));
            solveWith.amClip = fitSettings.amClip;
            solveWith.basisName = fitSettings.basisName;
        }
    }

    auto plan = cv::solve(analysed, withCapture ? &replay : nullptr, solveWith,
                          [this] { return threadShouldExit(); });
    if (threadShouldExit())
        return; // closing: the plan is of no use

    Lock lock(listenLock);
    if (epoch != planEpoch.load())
        return; // a restore or recall came while solving: its settings stand
    result = std::move(plan);
    resultEpoch = epoch;
    planReady.store(true);
}
