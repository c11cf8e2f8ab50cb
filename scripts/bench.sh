#!/usr/bin/env bash
# Builds the benchmark program in a release build and runs it. Extra
# arguments go to Google Benchmark, e.g.
#   scripts/bench.sh --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. scripts/deps.sh
require_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev libeigen3-dev

log=build-bench/build.log
mkdir -p build-bench
if ! { cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
             -DVESPERLANTHORN_REQUIRE_BENCHMARKS=ON &&
       cmake --build build-bench -j "$(jobs)" --target vesperlanthorn_bench; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "error: the build failed (log: $log)" >&2
    exit 1
fi
exec "$root/build-bench/benchmarks/vesperlanthorn_bench" "$@"
