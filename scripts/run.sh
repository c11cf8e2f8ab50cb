#!/usr/bin/env bash
# Builds the vesperlanthorn command and runs it: with no arguments on its
# built-in default scenario, otherwise with the arguments given
# (for example: scripts/run.sh run my-scenario.csv -o out.csv).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. scripts/deps.sh
require_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DVESPERLANTHORN_BENCHMARKS=OFF >/dev/null
cmake --build build-run -j "$(jobs)" --target vesperlanthorn >/dev/null
[ $# -eq 0 ] && set -- run
exec "$root/build-run/tools/vesperlanthorn/vesperlanthorn" "$@"
