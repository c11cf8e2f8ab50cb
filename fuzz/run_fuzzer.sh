#!/usr/bin/env bash
# run_fuzzer.sh TARGET SEEDS WORKDIR SECONDS [MAX_LEN]: runs one libFuzzer
# target for SECONDS from the seed corpus SEEDS (only read), on inputs up to
# MAX_LEN bytes (default 8192), keeping what it finds in
# WORKDIR/corpus and any failing input in WORKDIR/. Exits non-zero on any
# finding: a crash, a sanitizer report, a leak, a timeout (10 s an input)
# or running out of memory (2.5 GB).
set -euo pipefail
target="$1" seeds="$2" work="$3" seconds="$4" max_len="${5:-8192}"
mkdir -p "$work/corpus"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len="$max_len" \
     -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds"
