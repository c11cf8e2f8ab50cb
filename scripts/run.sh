#!/usr/bin/env bash
# Builds the vesperlanthorn command and runs it: with no arguments on its
# built-in default scenario, otherwise with the arguments given
# (for example: scripts/run.sh run my-scenario.csv -o out.csv).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. scripts/deps.sh
require_packages "${BUILD_PACKAGES[@]}"

log=build-run/build.log
mkdir -p build-run
if ! { cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
             -DVESPERLANTHORN_BENCHMARKS=OFF &&
       cmake --build build-run -j "$(jobs)" --target vesperlanthorn; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "error: the build failed (log: $log)" >&2
    exit 1
fi
[ $# -eq 0 ] && set -- run
exec "$root/build-run/command/vesperlanthorn" "$@"
