#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/: Clang, libFuzzer, ASan, UBSan) and
# runs each for SECONDS (default 30, as in the test command), all at once:
#   ./scripts/fuzz.sh [SECONDS] [REGEX]
# e.g. ./scripts/fuzz.sh 3600 for an hour each, ./scripts/fuzz.sh 600 mex
# for the MEX entry alone. What a target finds stays in
# build-fuzz/fuzz/runs/<target>/ (its corpus, and a crash-* or leak-* file
# for a failing input, which the target replays when given it as argument).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
require_packages "${BUILD_PACKAGES[@]}" clang libfuzzer-14-dev
seconds="${1:-30}"
regex="${2:-}"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVESPERLANTHORN_FUZZ=ON -DVESPERLANTHORN_FUZZ_SECONDS="$seconds" \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DVESPERLANTHORN_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j "$(jobs)" --target fuzz_targets vesperlanthorn
ctest --test-dir build-fuzz -R "^fuzz\..*${regex}" -j 4 --output-on-failure
