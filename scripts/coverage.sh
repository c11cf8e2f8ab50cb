#!/usr/bin/env bash
# Line and branch coverage of the block's own folders (core/ with core/step/,
# control/, faults/, sfunction/) by the whole test suite:
#   ./scripts/coverage.sh
# builds build-coverage/ (GCC, -O0, --coverage), runs the tests there (the
# studies' and reports' left out, see below) and
# prints gcovr's figures per file and in total, then one final line:
#   coverage: branches 97.6 % (575 of 589), lines 99.4 % (991 of 997) of core/, ...
# An HTML report with every line and branch goes to
# build-coverage/coverage/index.html. Branches that only the compiler made
# (exception paths) are left out of the figures, also in functions that one
# of the programs built from these sources never runs (scripts/coverage-gcov.py).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" gcovr
cmake -S . -B build-coverage -DCMAKE_BUILD_TYPE=Debug -DVESPERLANTHORN_REQUIRE_TESTS=ON \
      -DVESPERLANTHORN_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="--coverage" \
      -DCMAKE_C_FLAGS="--coverage" -DCMAKE_EXE_LINKER_FLAGS="--coverage" \
      -DCMAKE_SHARED_LINKER_FLAGS="--coverage" -DCMAKE_MODULE_LINKER_FLAGS="--coverage" >/dev/null
cmake --build build-coverage -j "$(jobs)" >build-coverage/build.log 2>&1 ||
    { tail -30 build-coverage/build.log; exit 1; }
find build-coverage -name '*.gcda' -delete
# The install check builds a consumer without --coverage: left out here.
# The tests of the studies and reports (the census, shards, checkpoints, the
# upset study and its laws, pages, Dask, Slurm, valgrind's runs) step the
# block thousands of times over and reach no line or branch of it that the
# other tests miss (the same figures with them and without: 520 of 536
# branches, 949 of 955 lines); at -O0 with counters they took six minutes.
ctest --test-dir build-coverage -j "$(jobs)" --timeout 900 \
    -E "^package\.|^python\.(test_report|test_census|test_distributed|test_upset|user_install|install|example)|^slurm\.|^octave\.memcheck|FlightCensus|UpsetStudy|Shards\.|Checkpoints\.|UpsetLaw|Census|Distributed|$SAMPLE_TESTS" >/dev/null ||
    { echo "coverage: some tests failed; run ctest --test-dir build-coverage" >&2; exit 1; }
mkdir -p build-coverage/coverage
# Read once (gcov through coverage-gcov.py, which marks the exception edges
# of functions that one of the programs built from these sources never runs),
# then every report from that.
data=build-coverage/coverage/coverage.json
gcovr -j "$(jobs)" --gcov-executable "python3 '$PWD/scripts/coverage-gcov.py'" \
      --root . --object-directory build-coverage --exclude-directories 'build-coverage/CMakeFiles' \
      --filter 'core/' --filter 'control/' --filter 'faults/' --filter 'sfunction/' \
      --exclude '.*_test\.(cpp|h)$' --exclude-unreachable-branches --exclude-throw-branches \
      --json "$data"
report=(gcovr --root . --add-tracefile "$data")
"${report[@]}" --html-details build-coverage/coverage/index.html >/dev/null
echo "== Lines"
"${report[@]}"
echo "== Branches"
"${report[@]}" --branches
"${report[@]}" --json-summary build-coverage/coverage/summary.json >/dev/null
python3 - build-coverage/coverage/summary.json <<'SUMMARY'
import json, sys
s = json.load(open(sys.argv[1]))
print(f"coverage: branches {s['branch_percent']:.1f} % ({s['branch_covered']} of {s['branch_total']}), "
      f"lines {s['line_percent']:.1f} % ({s['line_covered']} of {s['line_total']}) "
      "of core/, control/, faults/, sfunction/")
SUMMARY
