#!/bin/sh
# A study as a Slurm job array and a merge that runs once every shard has
# succeeded:
#   submit.sh N REPORT.csv STUDY ARGS...
# e.g. submit.sh 64 report.csv upset --fly mission.toml --rates 1e-6,1e-5 --runs 100000
# Run it in a directory every node sees; the parts go to parts/, the
# report to REPORT.csv and the summary to summary.txt. VESPERLANTHORN names
# the command when it is not on PATH; extra sbatch options (a partition, an
# account) come from SBATCH_* variables such as SBATCH_PARTITION. A task
# that fails leaves the merge pending; run its shard again with
#   sbatch --array=I scripts/slurm/shards.sbatch N STUDY ARGS...
# and merge by hand.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
shards=$1 report=$2
shift 2
mkdir -p parts  # the tasks' logs go there from their start
array=$(sbatch --parsable --array="1-$shards" "$here/shards.sbatch" "$shards" "$@")
array=${array%%;*}
# afterok: the merge starts only when every task of the array succeeded.
sbatch --parsable --job-name=vesperlanthorn-merge --dependency="afterok:$array" \
    --output=parts/merge.log \
    --wrap "\"\${VESPERLANTHORN:-vesperlanthorn}\" merge parts/part-*.csv -o '$report' > summary.txt"
