#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks of .clang-tidy (bugprone-* and
# cert-*, the noisy ones named and left out there, every finding an error)
# and cppcheck (warning, performance and portability checks; the findings
# that are not faults are in cppcheck-suppressions.txt with their reasons).
#   ./scripts/static-analysis.sh            every source of the project
#   ./scripts/static-analysis.sh FILE...    only these (new code, say)
# A finding the code cannot avoid gets an inline NOLINT(check) with its
# reason, or a line in cppcheck-suppressions.txt. Exits 1 on any finding.
#
# clang-tidy runs one job per source, in the caller's make job pool when
# there is one (the test command's), otherwise on every core. A source that
# passed is remembered in ~/.cache/vesperlanthorn/clang-tidy (or
# $XDG_CACHE_HOME) under a hash of the clang-tidy version, the .clang-tidy
# files, its compile commands and its preprocessed text with comments (every header it
# reads, NOLINTs included), the checkout's path taken out; a remembered
# source is not analysed again. VESPERLANTHORN_TIDY_CACHE=off analyses all.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd -P)"
work=build-analysis/tidy

# One source (the job of the generated makefile): its cache key, then
# clang-tidy unless the key is remembered. Its findings go to its log.
if [ "${1:-}" = --tidy-one ]; then
    index="$2"
    file="$3"
    log="$work/$index.log"
    cache="$4"
    key="$( {
        echo "$5"
        while IFS= read -r directory && IFS= read -r command; do
            echo "$command"
            eval "args=($command)"
            # The compile command without its output, preprocessing only.
            pp=()
            skip=0
            for a in "${args[@]}"; do
                if [ $skip -eq 1 ]; then skip=0; continue; fi
                case "$a" in -o) skip=1 ;; -c) ;; *) pp+=("$a") ;; esac
            done
            (cd "$directory" && "${pp[@]}" -E -C -o - 2>&1) || true
        done <"$work/$index.commands"
    } | sed "s|$root|@|g" | sha256sum | cut -c1-64)"
    if [ -n "$cache" ] && [ -e "$cache/$key" ]; then
        echo cached >"$log"
        exit 0
    fi
    if clang-tidy -p build-analysis -quiet "$file" >"$log" 2>&1; then
        [ -n "$cache" ] && mkdir -p "$cache" && touch "$cache/$key"
        exit 0
    fi
    exit 1
fi

. scripts/deps.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

# Every folder holding a header must be one whose headers clang-tidy reads.
regex="$(sed -n "s/^HeaderFilterRegex: '\(.*\)'$/\1/p" .clang-tidy)"
unread=()
for folder in $(git ls-files '*.h' 2>/dev/null | cut -d/ -f1 | sort -u); do
    grep -Eq "$regex" <<<"$root/$folder/x.h" || unread+=("$folder")
done
if [ ${#unread[@]} -gt 0 ]; then
    echo "clang-tidy: HeaderFilterRegex of .clang-tidy leaves out the headers of: ${unread[*]}" >&2
    exit 1
fi

# The compile commands of every target, the fuzz targets and tests included.
cmake -S . -B build-analysis -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVESPERLANTHORN_FUZZ=ON -DVESPERLANTHORN_REQUIRE_TESTS=ON \
      >/dev/null
# Headers the build generates (the version of --version, the IGRF table) must exist to be read.
cmake --build build-analysis $(build_jobs) --target vesperlanthorn_studies_version vesperlanthorn_environment_table >/dev/null
if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(python3 -c '
import json, os
for e in json.load(open("build-analysis/compile_commands.json")):
    print(os.path.relpath(e["file"]))' | grep -v '^build' | sort -u)
fi
relative=()
for f in "${files[@]}"; do
    relative+=("$(realpath --relative-to=. "$f")")
done

cache="${XDG_CACHE_HOME:-$HOME/.cache}/vesperlanthorn/clang-tidy"
[ "${VESPERLANTHORN_TIDY_CACHE:-on}" = off ] && cache=""
rm -rf "$work"
mkdir -p "$work"
# Each source's compile commands (directory and command line, two lines per
# entry) and one make rule per source.
python3 - "$work" "${relative[@]}" <<'EOF'
import json, os, sys
work, files = sys.argv[1], sys.argv[2:]
entries = {}
for e in json.load(open("build-analysis/compile_commands.json")):
    entries.setdefault(os.path.relpath(e["file"]), []).append(e)
with open(os.path.join(work, "tidy.mk"), "w") as mk:
    mk.write("all:")
    for i in range(len(files)):
        mk.write(f" {i}")
    mk.write("\n.PHONY: all" + "".join(f" {i}" for i in range(len(files))) + "\n")
    for i, f in enumerate(files):
        with open(os.path.join(work, f"{i}.commands"), "w") as out:
            for e in entries.get(f, []):
                out.write(e["directory"] + "\n" + e["command"] + "\n")
        mk.write(f"{i}:\n\t@./scripts/static-analysis.sh --tidy-one {i} {f} \"$(CACHE)\" $(CONFIG)\n")
EOF

echo "clang-tidy: ${#files[@]} files"
status=0
# The tool and its configuration files, part of every source's key.
config="$( { clang-tidy --version; cat .clang-tidy
             git ls-files -co --exclude-standard '*/.clang-tidy' 2>/dev/null | xargs -r cat || true
           } | sha256sum | cut -c1-64)"
make -s -k $(build_jobs) -f "$work/tidy.mk" CACHE="$cache" CONFIG="$config" all >"$work/make.log" 2>&1 || status=1
cached=$(cat "$work"/*.log 2>/dev/null | grep -cx cached || true)
echo "clang-tidy: $cached of ${#files[@]} files unchanged since they last passed (${cache:-no cache})"
cat "$work"/*.log | grep -E '(warning|error): ' | sed 's/\x1b\[[0-9;]*m//g' | sort -u || true
if [ $status -ne 0 ]; then
    grep -v '^make' "$work/make.log" >&2 || true
    echo "clang-tidy: findings above (logs: $work/<n>.log, sources in $work/tidy.mk)" >&2
fi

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
