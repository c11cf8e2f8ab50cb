#!/usr/bin/env bash
# compare.sh WORKDIR COMMAND... : runs every given build of the vesperlanthorn
# command on the same NaN-rich scenarios (both paths, with faults from a
# fixed seed) and requires the output files and stores dumps to be the same
# byte for byte: NaN signs and payloads included, since the files write
# every NaN with its sign and payload.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$1"
shift
[ $# -ge 2 ] || { echo "compare.sh: give a work folder and at least two commands" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work"
python3 "$here/nan_scenarios.py" "$work" 20000

commands=("$@")
status=0
for scenario in "$work"/nan-*.csv; do
    name="$(basename "$scenario" .csv)"
    for path in direct block; do
        flags=()
        [ "$path" = block ] && flags=(--via-block)
        i=0
        for command in "$@"; do
            "$command" run "$scenario" --seed 7 "${flags[@]}" -o "$work/$name-$path-$i.out.csv" \
                --stores "$work/$name-$path-$i.stores.csv" >/dev/null
            i=$((i + 1))
        done
        for ((j = 1; j < i; ++j)); do
            for kind in out stores; do
                a="$work/$name-$path-0.$kind.csv"
                b="$work/$name-$path-$j.$kind.csv"
                if ! cmp -s "$a" "$b"; then
                    values=$(paste -d' ' <(tr ',' '\n' <"$a") <(tr ',' '\n' <"$b") |
                             awk '$1 != $2' | wc -l)
                    echo "NaN comparison: $name ($path path) $kind: $values values differ" \
                         "between ${commands[0]} and ${commands[j]}" >&2
                    status=1
                fi
            done
        done
    done
done
nans=$(cat "$work"/nan-*-direct-0.out.csv | tr ',' '\n' | grep -c nan || true)
if [ $status -eq 0 ]; then
    echo "NaN comparison: $# builds agree bit for bit on 3 scenarios x 20000 steps, both" \
         "paths ($nans NaN output values)"
fi
exit $status
