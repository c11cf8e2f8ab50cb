#!/bin/sh
# One shard of a study per task of a Slurm job array, the task's index the
# shard's number:
#   sbatch --array=1-N shards.sbatch N STUDY ARGS...
# e.g. sbatch --array=1-64 shards.sbatch 64 campaign scenario.csv --runs 10000000 --seed 7
# Task I of the array runs `vesperlanthorn STUDY ARGS --shard I/N` on the
# task's cores and writes parts/part-I.csv (in the submit directory); a job
# that depends on the array joins the parts (submit.sh does both). N is
# given, not taken from the array's size, so that a failed task runs again
# as itself, shard 17 of 64 into parts/part-17.csv and nothing else:
#   sbatch --array=17 shards.sbatch 64 campaign scenario.csv --runs 10000000 --seed 7
#SBATCH --job-name=vesperlanthorn-shards
#SBATCH --cpus-per-task=4
#SBATCH --output=parts/shard-%a.log
set -eu
vesperlanthorn=${VESPERLANTHORN:-vesperlanthorn}
usage="usage: sbatch --array=1-N shards.sbatch N STUDY ARGS... (a failed task again: --array=I, the same N)"
count=${1:-}
case $count in
    '' | *[!0-9]* | 0*)
        echo "shards.sbatch: the first argument must be the number of shards N, found '$count'; $usage" >&2
        exit 2
        ;;
esac
shift
index=${SLURM_ARRAY_TASK_ID:-}
case $index in
    '' | *[!0-9]*)
        echo "shards.sbatch: not a task of a job array; $usage" >&2
        exit 2
        ;;
esac
if [ "$index" -lt 1 ] || [ "$index" -gt "$count" ]; then
    echo "shards.sbatch: array task $index is no shard of $count (the array's indices are the shards, 1 to $count); $usage" >&2
    exit 2
fi
mkdir -p parts
exec "$vesperlanthorn" "$@" --shard "$index/$count" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    -o "parts/part-$index.csv"
