#!/usr/bin/env bash
# The documented Slurm job array (scripts/slurm/submit.sh) on a Slurm of its
# own: munged, slurmctld and slurmd on this machine, with every file in a
# scratch directory and ports no one else uses, started for the test and
# torn down after it, whatever happens. The merged report must be the
# unsharded run's, byte for byte, also after a failed task is run again by
# hand as the scripts say.
#   local_slurm.sh VESPERLANTHORN_COMMAND SOURCE_DIR
set -euo pipefail
command=$(realpath "$1") source=$(realpath "$2")
scratch=$(mktemp -d /tmp/vesperlanthorn-slurm-XXXXXX)
chmod 755 "$scratch"
export SLURM_CONF=$scratch/slurm.conf
pids=()
cleanup() {
    status=$?
    scancel --quiet --full --user="$(id -un)" 2>/dev/null || true
    for name in slurmd slurmctld munge/munged; do
        [ -f "$scratch/$name.pid" ] && kill "$(cat "$scratch/$name.pid")" 2>/dev/null || true
    done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    # The daemons fork; wait until their pid files' processes are gone.
    for name in slurmd slurmctld munge/munged; do
        [ -f "$scratch/$name.pid" ] || continue
        pid=$(cat "$scratch/$name.pid")
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    if [ "$status" -ne 0 ]; then
        for log in "$scratch"/*.log "$scratch"/work*/parts/*.log; do
            [ -f "$log" ] && { echo "== $log"; tail -20 "$log"; }
        done
    fi
    rm -rf "$scratch"
    exit "$status"
}
trap cleanup EXIT

# Three free ports on loopback, from the kernel.
read -r ctld slurmd_port <<<"$(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*(x.getsockname()[1] for x in s))')"

mkdir -m 755 "$scratch/munge"
mkdir -m 755 "$scratch/munge/socket"
head -c 1024 /dev/urandom >"$scratch/munge/munge.key"
chmod 400 "$scratch/munge/munge.key"
munged --force --socket="$scratch/munge/socket/munge.socket" --key-file="$scratch/munge/munge.key" \
    --log-file="$scratch/munged.log" --pid-file="$scratch/munge/munged.pid" \
    --seed-file="$scratch/munge/munged.seed"

host=$(hostname -s)
user=$(id -un)
cpus=$(nproc)
mkdir "$scratch/state" "$scratch/spool" "$scratch/work"
cat >"$SLURM_CONF" <<CONF
ClusterName=vesperlanthorn-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$scratch/munge/socket/munge.socket
CredType=cred/munge
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
ReturnToService=2
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=10 State=UP
CONF
slurmctld -i
slurmd -N "$host"
for _ in $(seq 100); do
    sinfo -h -o %t 2>/dev/null | grep -qx idle && break
    sleep 0.2
done
sinfo -h -o %t | grep -qx idle || { echo "the node did not come up"; exit 1; }

# Waits until the queue holds nothing but the jobs given (none: empty).
wait_for_queue() {
    local want
    want=$(printf '%s\n' "$@" | sort)
    for _ in $(seq 600); do
        [ "$(squeue -h -o %i 2>/dev/null | sort)" = "$want" ] && return
        sleep 0.2
    done
    echo "the queue did not come to '$*': $(squeue -h 2>&1)"
    exit 1
}
state_of() { scontrol show job "$1" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -1; }

mkdir "$scratch/work2"
cd "$scratch/work"
study=(campaign --runs 700 --faults 1 --seed 21)
"$command" "${study[@]}" -o unsharded.csv >unsharded.txt
VESPERLANTHORN=$command SBATCH_CPUS_PER_TASK=1 "$source/scripts/slurm/submit.sh" 5 report.csv "${study[@]}" \
    >merge-job.txt
merge=$(tail -1 merge-job.txt)
# The merge job leaves the queue last; then it must have completed.
wait_for_queue
state=$(state_of "$merge")
[ "$state" = COMPLETED ] || { echo "the merge job ended $state"; exit 1; }
ls parts/part-{1,2,3,4,5}.csv >/dev/null
cmp unsharded.csv report.csv
# The summary: the same but for the workers, the time, the workers' speed-up
# and the report's name.
normal() { sed -E '/^  speed-up /d; s/[0-9]+ workers?, [0-9.]+ s/W workers, T s/; s/(report +).*/\1R/' "$1"; }
diff <(normal unsharded.txt) <(normal summary.txt)
echo "5 array tasks and their merge on a local Slurm: the unsharded report, byte for byte"

# A task that fails, and the recovery the scripts give: the merge waits for
# good; task 3 run again alone is shard 3 of 5 into parts/part-3.csv, and
# touches no other part.
cd "$scratch/work2"
cat >flaky.sh <<FLAKY
#!/bin/sh
# Shard 3 fails once, as on a node that went down.
case " \$* " in *" --shard 3/5 "*) if [ -e '$PWD/fail-once' ]; then rm '$PWD/fail-once'; exit 1; fi ;; esac
exec '$command' "\$@"
FLAKY
chmod +x flaky.sh
touch fail-once
VESPERLANTHORN=$PWD/flaky.sh SBATCH_CPUS_PER_TASK=1 "$source/scripts/slurm/submit.sh" 5 report.csv "${study[@]}" \
    >merge-job.txt
merge=$(tail -1 merge-job.txt)
wait_for_queue "$merge"
# Slurm marks the dependency as failed at its next pass.
for _ in $(seq 300); do
    reason=$(squeue -h -j "$merge" -o %r)
    [ "$reason" = DependencyNeverSatisfied ] && break
    sleep 0.2
done
[ "$reason" = DependencyNeverSatisfied ] || { echo "the merge job waits for '$reason'"; exit 1; }
scancel "$merge"
wait_for_queue
[ ! -e parts/part-3.csv ] || { echo "the failed task left a part"; exit 1; }
ls parts/part-{1,2,4,5}.csv >/dev/null
before=$(sha256sum parts/part-*.csv)
export VESPERLANTHORN=$command SBATCH_CPUS_PER_TASK=1
# Without the shard count the task cannot know its shard: refused, nothing written.
job=$(sbatch --parsable --array=3 "$source/scripts/slurm/shards.sbatch" "${study[@]}")
wait_for_queue
[ "$(state_of "${job%%;*}")" = FAILED ] || { echo "a task without the shard count ran"; exit 1; }
grep -q "the first argument must be the number of shards N" parts/shard-3.log
[ "$(sha256sum parts/part-*.csv)" = "$before" ] || { echo "a task without the shard count wrote a part"; exit 1; }
# The documented rerun.
job=$(sbatch --parsable --array=3 "$source/scripts/slurm/shards.sbatch" 5 "${study[@]}")
wait_for_queue
[ "$(state_of "${job%%;*}")" = COMPLETED ] || { echo "the rerun of task 3 ended $(state_of "${job%%;*}")"; exit 1; }
[ "$(sha256sum parts/part-{1,2,4,5}.csv)" = "$before" ] || { echo "the rerun changed another shard's part"; exit 1; }
grep -qx '# shard 3/5' parts/part-3.csv
"$command" merge parts/part-*.csv -o report.csv >summary.txt
cmp ../work/unsharded.csv report.csv
echo "task 3 failed, run again by hand as shard 3 of 5, merged by hand: the unsharded report, byte for byte"
