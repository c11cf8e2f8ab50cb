#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz/: Clang, libFuzzer, ASan, UBSan) and
# runs each for SECONDS (default 30, as in the test command), side by side,
# one per core:
#   ./scripts/fuzz.sh [SECONDS] [REGEX]
# e.g. ./scripts/fuzz.sh 3600 for an hour each, ./scripts/fuzz.sh 600 mex
# for the MEX entry alone; ./scripts/fuzz.sh --build only builds them (and
# the command, for the cross-build comparison). The targets are fuzz/'s
# CTest entries fuzz.<target>, however many there are. What a target finds
# stays in build-fuzz/fuzz/runs/<target>/ (its corpus, and a crash-* or
# leak-* file for a failing input, which the target replays when given it
# as argument).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
require_packages "${BUILD_PACKAGES[@]}" clang libfuzzer-14-dev
build_only=0
if [ "${1:-}" = --build ]; then
    build_only=1
    shift
fi
seconds="${1:-30}"
regex="${2:-}"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVESPERLANTHORN_FUZZ=ON -DVESPERLANTHORN_FUZZ_SECONDS="$seconds" \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DVESPERLANTHORN_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz $(build_jobs) --target fuzz_targets vesperlanthorn
[ $build_only -eq 1 ] && exit 0
targets=$(ctest --test-dir build-fuzz -N -R "^fuzz\..*${regex}" | grep -c 'Test *#' || true)
[ "$targets" -gt 0 ] || { echo "fuzz: no target matches '${regex}'" >&2; exit 1; }
parallel=$(jobs)
[ "$targets" -lt "$parallel" ] && parallel=$targets
echo "fuzz: $targets targets, ${seconds} s each, $parallel at a time"
ctest --test-dir build-fuzz -R "^fuzz\..*${regex}" -j "$parallel" --output-on-failure
