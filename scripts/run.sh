#!/usr/bin/env bash
# Builds the vesperlanthorn command and runs it: with no arguments on its
# built-in default scenario, otherwise with the arguments given
# (for example: scripts/run.sh run my-scenario.csv -o out.csv).
#   scripts/run.sh install
# builds the command, the Python module and the Octave package in the same
# tree and installs them for the user, without root (install-user.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
. scripts/deps.sh
targets=(vesperlanthorn)
options=()
if [ "${1:-}" = install ]; then
    require_packages "${BUILD_PACKAGES[@]}" "${INSTALL_PACKAGES[@]}"
    targets+=(vesperlanthorn_python vesperlanthorn_python_package vesperlanthorn_octave_package)
    options=(-DVESPERLANTHORN_REQUIRE_PYTHON=ON -DVESPERLANTHORN_REQUIRE_OCTAVE=ON)
else
    require_packages "${BUILD_PACKAGES[@]}"
fi

log=build-run/build.log
mkdir -p build-run
if ! { cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
             -DVESPERLANTHORN_BENCHMARKS=OFF "${options[@]}" &&
       cmake --build build-run -j "$(jobs)" --target "${targets[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "error: the build failed (log: $log)" >&2
    exit 1
fi
[ "${1:-}" = install ] && exec "$root/scripts/install-user.sh" "$root/build-run"
[ $# -eq 0 ] && set -- run
exec "$root/build-run/command/vesperlanthorn" "$@"
