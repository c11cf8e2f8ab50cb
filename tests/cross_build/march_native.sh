#!/usr/bin/env bash
# march_native.sh [--build] BUILD_DIR REFERENCE_COMMAND [JOBS]: builds the block, the
# single-copy twin, the plant, the closed loop, the law kit and the command with
# -march=native (GCC, every instruction set this machine has, FMA
# included) into BUILD_DIR and requires the same results to the bit:
#  - the block against the twin, the plant's and the flights' tests, the
#    upsets' tests, the kit laws' tests, all run from that build;
#  - the built-in scenario (outputs, twin outputs, stores), the built-in
#    mission's trajectory (and its twin's), a sweep report, a kit law's
#    trajectory and a kit law's upset report written by
#    that build's command byte for byte as REFERENCE_COMMAND (the normal
#    build's) writes them.
# With --build it only builds (REFERENCE_COMMAND need not exist yet), and
# without JOBS a build takes its jobs from the caller's make job pool when
# there is one.
set -euo pipefail
build_only=0
if [ "${1:-}" = --build ]; then
    build_only=1
    shift
fi
[ $# -ge 2 ] || { echo "usage: march_native.sh [--build] BUILD_DIR REFERENCE_COMMAND [JOBS]" >&2; exit 2; }
build="$1"
reference="$2"
if [ $# -ge 3 ]; then
    jobs=(-j "$3")
else
    case "${MAKEFLAGS:-}" in *jobserver*) jobs=() ;; *) jobs=(-j "$(nproc)") ;; esac
fi
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"

cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-march=native \
      -DVESPERLANTHORN_REQUIRE_TESTS=ON -DVESPERLANTHORN_BENCHMARKS=OFF >/dev/null
tests=(tests/single_copy_equality/single_copy_equality_test plant/plant_test flight/flight_test
       upsets/upsets_test tests/kit/kit_test)
targets=(vesperlanthorn)
for t in "${tests[@]}"; do targets+=("$(basename "$t")"); done
cmake --build "$build" "${jobs[@]}" --target "${targets[@]}" >"$build/build.log" 2>&1 ||
    { tail -30 "$build/build.log"; exit 1; }
[ $build_only -eq 1 ] && exit 0
reference="$(realpath "$reference")"

status=0
for t in "${tests[@]}"; do
    if ! "$build/$t" --gtest_brief=1 >"$build/$(basename "$t").log" 2>&1; then
        echo "-march=native: $(basename "$t") fails:" >&2
        grep -E '^\[  FAILED  \]' "$build/$(basename "$t").log" | sort -u >&2
        status=1
    fi
done

work="$build/march-native-outputs"
rm -rf "$work"
mkdir -p "$work"
native="$build/command/vesperlanthorn"
i=0
for command in "$reference" "$native"; do
    "$command" run --seed 7 -o "$work/run-$i.csv" --twin-output "$work/twin-$i.csv" \
        --stores "$work/stores-$i.csv" >/dev/null
    "$command" fly --twin -o "$work/fly-$i.csv" >/dev/null
    "$command" sweep --steps 3 -o "$work/sweep-$i.csv" >/dev/null
    "$command" fly --law quaternion_pd -o "$work/law-fly-$i.csv" >/dev/null
    "$command" upset --fly --law quaternion_pd --rates 1e-5 --runs 4 --seed 3 -o "$work/law-upset-$i.csv" >/dev/null
    i=$((i + 1))
done
for name in run twin stores fly sweep law-fly law-upset; do
    if ! cmp -s "$work/$name-0.csv" "$work/$name-1.csv"; then
        echo "-march=native: $name output differs from $reference's ($work/$name-{0,1}.csv)" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "-march=native: the twin, plant, flight, upset and kit tests pass;" \
    "run, fly, sweep and law outputs are the normal build's byte for byte"
exit $status
