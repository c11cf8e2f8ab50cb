#!/usr/bin/env bash
# Builds everything and runs every check, the independent parts side by
# side in one job pool (make's jobserver: every build, and clang-tidy's one
# job per source, take their jobs from it; below eight cores one part after
# another, each with every core):
#   build, ctest            the normal build (Octave MEX tests, the Python
#                           module's tests and the install check included)
#   sanitize, sanitize-ctest  the same under AddressSanitizer and UBSan
#   fuzz-build, fuzz        the fuzz targets, 30 s each, side by side
#   clang-build             the command built by Clang
#   nan-compare             NaN signs and payloads across those builds
#   march-native-build, march-native  the twin, plant and flight built with
#                           -march=native: their tests, and the same files
#   coverage                the block's line and branch coverage (last line)
#   static-analysis         clang-tidy (remembering sources that passed) and cppcheck
#   ./scripts/test.sh [PART...]   only these parts and what they need
#   ./scripts/test.sh fast        every part but the long ones (fuzz, static-analysis)
#   ./scripts/test.sh long        the long ones
# Each part's output goes to build-logs/<part>.log; its name, result and
# times are printed as it ends, and at the end a summary and, for a failed
# part, the tail of its log and its failed tests. Exits 1 if any part fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
logs=build-logs
self="$(pwd)/scripts/test.sh"

# The parts: name, the parts it needs, what it runs.
part_build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERLANTHORN_REQUIRE_TESTS=ON \
          -DVESPERLANTHORN_REQUIRE_BENCHMARKS=ON -DVESPERLANTHORN_REQUIRE_OCTAVE=ON \
          -DVESPERLANTHORN_REQUIRE_PYTHON=ON -DVESPERLANTHORN_REQUIRE_SLURM=ON >/dev/null
    cmake --build build $(build_jobs)
}
# CTest starts the tests it knows to be long first, from the timings of its
# last run; a clean clone has none, so it gets the long ones' timings of a
# measured run (tests/costs/), and its long tests no longer start last.
seed_test_costs() {
    mkdir -p "$1/Testing/Temporary"
    [ -e "$1/Testing/Temporary/CTestCostData.txt" ] || cp "tests/costs/$2.txt" "$1/Testing/Temporary/CTestCostData.txt"
}
part_ctest() {
    seed_test_costs build normal
    ctest --test-dir build -j "$(ctest_jobs)" --output-on-failure --timeout 600
}
part_sanitize() {
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVESPERLANTHORN_SANITIZE=ON \
          -DVESPERLANTHORN_REQUIRE_TESTS=ON -DVESPERLANTHORN_BENCHMARKS=OFF >/dev/null
    cmake --build build-sanitize $(build_jobs)
}
part_sanitize_ctest() {
    seed_test_costs build-sanitize sanitize
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-sanitize -j "$(ctest_jobs)" --output-on-failure --timeout 900 -E "$SAMPLE_TESTS"
}
part_fuzz_build() { ./scripts/fuzz.sh --build; }
part_fuzz() { ./scripts/fuzz.sh 30; }
part_clang_build() {
    cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
          -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF -DVESPERLANTHORN_BENCHMARKS=OFF >/dev/null
    cmake --build build-clang $(build_jobs) --target vesperlanthorn
}
part_nan_compare() {
    # GCC -O2, GCC -O0 with sanitizers, Clang -O2, Clang -O2 with the
    # fuzzer's instrumentation and sanitizers.
    tests/cross_build/compare.sh build-clang/nan-comparison build/command/vesperlanthorn \
        build-sanitize/command/vesperlanthorn build-clang/command/vesperlanthorn \
        build-fuzz/command/vesperlanthorn
}
part_march_native_build() { tests/cross_build/march_native.sh --build build-native build/command/vesperlanthorn; }
part_march_native() { tests/cross_build/march_native.sh build-native build/command/vesperlanthorn; }
part_coverage() {
    # Outside the pool (its script sets its own -j): a share of the cores.
    VESPERLANTHORN_JOBS=$(ctest_jobs) ./scripts/coverage.sh
}
part_static_analysis() { ./scripts/static-analysis.sh; }

# Longest first, so that make starts them first.
parts=(coverage sanitize sanitize-ctest build ctest static-analysis march-native-build march-native
       fuzz-build fuzz clang-build nan-compare)
declare -A needs=(
    [ctest]="build" [sanitize-ctest]="sanitize" [fuzz]="fuzz-build"
    [nan-compare]="build sanitize clang-build fuzz-build" [march-native]="build march-native-build"
)
# ctest runs beside the rest of the pool: half the cores, and at least two
# (many tests wait more than they compute: Octave under memcheck, the
# browser, Slurm, Dask).
ctest_jobs() { local n=$(( ($(nproc) + 1) / 2 )); echo $(( n < 2 ? 2 : n )); }

# One part, as a job of the pool: its log, times and result.
if [ "${1:-}" = --part ]; then
    name="$2"
    start=$(date +%s%N)
    status=0
    /usr/bin/time -f '%e %U %S' -o "$logs/$name.time" "$self" --run "$name" >"$logs/$name.log" 2>&1 ||
        status=$?
    # The last line: time puts "Command exited with non-zero status" first.
    read -r wall cpu < <(tail -1 "$logs/$name.time" | awk '{ printf "%.0f %.0f\n", $1, $2 + $3 }')
    result=passed
    [ $status -eq 0 ] || result=FAILED
    echo "$result $wall $cpu" >"$logs/$name.result"
    printf '== %-18s %-7s %4d s (CPU %5d s)\n' "$name" "$result" "$wall" "$cpu"
    if [ $status -ne 0 ]; then
        {
            echo "-- $name: last lines of $logs/$name.log"
            # Without ctest's lines of tests that started or passed.
            grep -vE '^ *(Start +[0-9]+: |[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed )' "$logs/$name.log" |
                tail -40 | sed 's/^/   | /'
            failures=$(sed -n '/The following tests FAILED:/,/^Errors while running/p' "$logs/$name.log" |
                       grep -E '^\s+[0-9]+ - ' || true)
            if [ -n "$failures" ]; then
                echo "-- $name: failed tests"
                echo "$failures"
            fi
        } >"$logs/$name.failure"
    fi
    exit $status
fi
if [ "${1:-}" = --run ]; then
    "part_${2//-/_}"
    exit
fi

require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" time gcovr
long=(fuzz static-analysis)
selected=()
[ $# -gt 0 ] || set -- fast long
for p in "$@"; do
    case "$p" in
        fast) for q in "${parts[@]}"; do
                  printf '%s\n' "${long[@]}" | grep -qx "$q" || selected+=("$q")
              done ;;
        long) selected+=("${long[@]}") ;;
        *) selected+=("$p") ;;
    esac
done
for p in "${selected[@]}"; do
    declare -F "part_${p//-/_}" >/dev/null || { echo "test.sh: no part '$p' (parts: ${parts[*]}; groups: fast, long)" >&2; exit 2; }
done
# What runs: the selected parts and what they need.
declare -A runs=()
add() { [ -n "${runs[$1]:-}" ] && return; runs[$1]=1; local n; for n in ${needs[$1]:-}; do add "$n"; done; }
for p in "${selected[@]}"; do add "$p"; done

rm -rf "$logs"
mkdir -p "$logs"
# The make file of the pool: one target per part.
{
    echo ".PHONY: all ${parts[*]}"
    echo "all: ${selected[*]}"
    for p in "${parts[@]}"; do
        echo "$p: ${needs[$p]:-}"
        printf '\t+@%s --part %s\n' "$self" "$p"
    done
} >"$logs/parts.mk"
unset CMAKE_BUILD_PARALLEL_LEVEL MAKEFLAGS MFLAGS
# Below eight cores the parts run one after another, each with every core:
# side by side they would leave the tests too little of the machine for
# their timeouts (the Slurm test's 120 s).
if [ "$(jobs)" -ge 8 ]; then
    pool=(-j "$(jobs)")
    echo "test.sh: ${#runs[@]} parts side by side, $(jobs) jobs at a time; logs in $logs/"
else
    pool=(-j1)
    echo "test.sh: ${#runs[@]} parts one after another, $(jobs) jobs each; logs in $logs/"
fi
start=$(date +%s)
status=0
make -k -s "${pool[@]}" -f "$logs/parts.mk" all 2>"$logs/make.log" || status=1
# make's own word on a failed part is the part's line above.
grep -vE '^make: (\*\*\* \[|Target .all. not remade)' "$logs/make.log" >&2 || true
wall=$(( $(date +%s) - start ))

# The summary: every part that was to run, in the order of the list above.
echo "== Summary"
cpu=0
for p in "${parts[@]}"; do
    [ -n "${runs[$p]:-}" ] || continue
    if [ -e "$logs/$p.result" ]; then
        read -r result seconds part_cpu <"$logs/$p.result"
        printf '   %-18s %-7s %4d s (CPU %5d s)\n' "$p" "$result" "$seconds" "$part_cpu"
        cpu=$((cpu + part_cpu))
    else
        printf '   %-18s %-7s (needs: %s)\n' "$p" "skipped" "${needs[$p]:-}"
        status=1
    fi
done
if [ -e "$logs/coverage.result" ]; then
    echo "   coverage of the block: $(grep -v '^[-=[:space:]]*$' "$logs/coverage.log" | tail -1)"
fi
printf '   %d s in all, CPU %d s, %d cores (load average now: %s)\n' "$wall" "$cpu" "$(nproc)" \
       "$(cut -d' ' -f1-3 /proc/loadavg)"
for f in "$logs"/*.failure; do
    [ -e "$f" ] && { echo; cat "$f"; }
done
if [ $status -eq 0 ]; then
    echo "test.sh: every part passed"
else
    echo "test.sh: failures above" >&2
fi
exit $status
