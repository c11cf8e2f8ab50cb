#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks of .clang-tidy (bugprone-* and
# cert-*, the noisy ones named and left out there, every finding an error)
# and cppcheck (warning, performance and portability checks; the findings
# that are not faults are in cppcheck-suppressions.txt with their reasons).
#   ./scripts/static-analysis.sh            every source of the project
#   ./scripts/static-analysis.sh FILE...    only these (new code, say)
# A finding the code cannot avoid gets an inline NOLINT(check) with its
# reason, or a line in cppcheck-suppressions.txt. Exits 1 on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# The compile commands of every target, the fuzz targets and tests included.
cmake -S . -B build-analysis -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVESPERLANTHORN_FUZZ=ON -DVESPERLANTHORN_REQUIRE_TESTS=ON \
      >/dev/null
# Headers the build generates (the version of --version, the IGRF table) must exist to be read.
cmake --build build-analysis --target vesperlanthorn_command_version vesperlanthorn_environment_table >/dev/null
if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(python3 -c '
import json, os
for e in json.load(open("build-analysis/compile_commands.json")):
    print(os.path.relpath(e["file"]))' | grep -v '^build' | sort -u)
fi
absolute=()
relative=()
for f in "${files[@]}"; do
    absolute+=("$(realpath "$f")")
    relative+=("$(realpath --relative-to=. "$f")")
done

echo "clang-tidy: ${#files[@]} files"
status=0
run-clang-tidy -quiet -p build-analysis -j "$(jobs)" "${absolute[@]}" >build-analysis/clang-tidy.log 2>&1 ||
    status=1
grep -E '(warning|error): ' build-analysis/clang-tidy.log | sed 's/\x1b\[[0-9;]*m//g' | sort -u || true
[ $status -eq 0 ] || echo "clang-tidy: findings above (log: build-analysis/clang-tidy.log)" >&2

echo "cppcheck: ${#files[@]} files"
filter=()
if [ $# -gt 0 ]; then
    for f in "${relative[@]}"; do filter+=("--file-filter=$f"); done
fi
cppcheck --project=build-analysis/compile_commands.json "${filter[@]}" \
         --enable=warning,performance,portability --library=googletest --library=posix \
         --std=c++20 --inline-suppr --suppressions-list=cppcheck-suppressions.txt \
         --error-exitcode=1 -j "$(jobs)" -q -i build-analysis \
         --template='{file}:{line}: {severity} [{id}] {message}' || status=1
[ $status -eq 0 ] && echo "static analysis: no findings"
exit $status
