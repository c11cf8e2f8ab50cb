#!/bin/sh
# One shard of a study per task of a Slurm job array:
#   sbatch --array=1-N shards.sbatch STUDY ARGS...
# e.g. sbatch --array=1-64 shards.sbatch campaign scenario.csv --runs 10000000 --seed 7
# Task I of the array runs `vesperlanthorn STUDY ARGS --shard I/N` on the
# task's cores and writes parts/part-I.csv (in the submit directory); a job
# that depends on the array joins the parts (submit.sh does both).
#SBATCH --job-name=vesperlanthorn-shards
#SBATCH --cpus-per-task=4
#SBATCH --output=parts/shard-%a.log
set -eu
vesperlanthorn=${VESPERLANTHORN:-vesperlanthorn}
# Shards count from 1, whatever the array's first index.
index=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))
count=$SLURM_ARRAY_TASK_COUNT
mkdir -p parts
exec "$vesperlanthorn" "$@" --shard "$index/$count" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    -o "parts/part-$index.csv"
