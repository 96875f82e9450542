#!/usr/bin/env bash
# Installs the build dependencies and builds the VST3 bundle into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target Corvane_VST3
echo "Bundle: $(pwd)/build/Corvane_artefacts/Release/VST3/Corvane.vst3"
