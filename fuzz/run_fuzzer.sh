#!/usr/bin/env bash
# run_fuzzer.sh TARGET SEEDS WORKDIR SECONDS: runs one libFuzzer target for
# SECONDS from the seed corpus SEEDS (only read), keeping what it finds in
# WORKDIR/corpus and any failing input in WORKDIR/. Exits non-zero on any
# finding: a crash, a sanitizer report, a leak, a timeout (10 s an input)
# or running out of memory (2.5 GB).
set -euo pipefail
target="$1" seeds="$2" work="$3" seconds="$4"
mkdir -p "$work/corpus"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=8192 \
     -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds"
