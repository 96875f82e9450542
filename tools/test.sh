#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
ctest --test-dir build --output-on-failure -j2

# The processor, the audio path, LISTEN and the vectorised DSP paths again under ASan and UBSan.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON
cmake --build build-asan --target corvane_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./build-asan/corvane_tests --gtest_filter='ProcessorFrame.*:PlainBinding.*:AudioPath.*:Monitoring.*:Listen.*:Solver*:Snapshots.*:HostState*:ParamGate.*:AbsurdRecord.ReaderLimits*:StateXml.*:PlanRaces.*:Stability.NonFinite*:Stability.Broken*:Stability.Absurd*:Stability.ChainsStay*:Oversampler.*:VectorMath.*:Fft*:TruePeak.*:PanelActions.*:Presets.*:PresetsPage.*:Files.*:RoundTrip.*:Transitions.ABatch*:Transitions.Recalls*:StateCopy.*:SecondChanges*:FirstBlock.*:FollowRule.*:SplitChanges.TheSecondHalf*:RecallDynamics.AJump*'

# The editor against a host restoring state on another thread, under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON
cmake --build build-tsan --target corvane_tests
TSAN_OPTIONS=halt_on_error=1 ./build-tsan/corvane_tests --gtest_filter='PanelThreads.*:PresetsPage.ScansRunBesideTheTickAndAStaleOneIsDropped:Transitions.RecallsWhileTheAudioRuns'
