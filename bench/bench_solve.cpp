// The whole solve of a 20 s, 48 kHz recording of music-like test audio
// (every stage, Hand-off and Self-master), and the offline render through all
// nine modules per stereo sample.

#include "listen/Render.h"
#include "listen/Solver.h"
#include "params/Params.h"
#include "tests/SolverStage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

namespace
{

// 20 s of the test groove, recorded and analysed once.
const cv::test::Recorded& twentySeconds()
{
    static const cv::test::Recorded r = [] {
        cv::test::Recorded out;
        out.capture = cv::test::captureOf(cv::test::music(20.0, 48000.0, 3));
        out.analysis = cv::analyse(out.capture, false);
        return out;
    }();
    return r;
}

void solveTwentySeconds(benchmark::State& state)
{
    const auto& r = twentySeconds();
    cv::SolveSettings s;
    s.genre = cv::kBreaksElectro;
    s.style = cv::kWarm;
    s.mode = (int) state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::solve(r.analysis, &r.capture, s));
}

// The same solve stage by stage, each stage's wall time in ms as a counter
// (averaged over the iterations).
void solveStageByStage(benchmark::State& state)
{
    const auto& r = twentySeconds();
    const auto s = cv::test::settingsFor(cv::kBreaksElectro, cv::kWarm, 1, (int) state.range(0));
    std::map<std::string, double> totals;
    for (auto _ : state)
    {
        cv::test::StageRig rig(s, r.analysis);
        cv::test::runStages(rig, r.capture, [&](const char* name, const auto& run) {
            const auto start = std::chrono::steady_clock::now();
            run();
            totals[name] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        });
    }
    for (const auto& [name, ms] : totals)
        state.counters[name + "_ms"] = ms / (double) state.iterations();
}

void renderWholeChain(benchmark::State& state)
{
    const auto& r = twentySeconds();
    cv::AllP p;
    p.mode = cv::SelfMaster;
    for (bool& on : p.on)
        on = true;
    p.bc.thr = -24.0f;
    p.cl.ceil = -6.0f;
    const int n = 5 * 48000;
    std::vector<float> l, rr;
    cv::RenderStats stats;
    for (auto _ : state)
        cv::render(p, r.capture.left.data(), r.capture.right.data(), n, 48000.0, 124.0, l, rr, stats, 0, 9);
    state.counters["ns_per_sample"] = benchmark::Counter((double) state.iterations() * n,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// Argument: the mode, 0 Hand-off, 1 Self-master.
BENCHMARK(solveTwentySeconds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(solveStageByStage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(renderWholeChain)->Unit(benchmark::kMillisecond);
