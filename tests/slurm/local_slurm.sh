#!/usr/bin/env bash
# The documented Slurm job array (scripts/slurm/submit.sh) on a Slurm of its
# own: munged, slurmctld and slurmd on this machine, with every file in a
# scratch directory and ports no one else uses, started for the test and
# torn down after it, whatever happens. The merged report must be the
# unsharded run's, byte for byte.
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
        for log in "$scratch"/*.log "$scratch"/work/parts/*.log; do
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

cd "$scratch/work"
study=(campaign --runs 700 --faults 1 --seed 21)
"$command" "${study[@]}" -o unsharded.csv >unsharded.txt
VESPERLANTHORN=$command SBATCH_CPUS_PER_TASK=1 "$source/scripts/slurm/submit.sh" 5 report.csv "${study[@]}" \
    >merge-job.txt
merge=$(tail -1 merge-job.txt)
# The merge job leaves the queue last; then it must have completed.
for _ in $(seq 600); do
    [ -z "$(squeue -h 2>/dev/null)" ] && break
    sleep 0.2
done
state=$(scontrol show job "$merge" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p')
[ "$state" = COMPLETED ] || { echo "the merge job ended $state"; exit 1; }
ls parts/part-{1,2,3,4,5}.csv >/dev/null
cmp unsharded.csv report.csv
# The summary: the same but for the workers, the time, the workers' speed-up
# and the report's name.
normal() { sed -E '/^  speed-up /d; s/[0-9]+ workers?, [0-9.]+ s/W workers, T s/; s/(report +).*/\1R/' "$1"; }
diff <(normal unsharded.txt) <(normal summary.txt)
echo "5 array tasks and their merge on a local Slurm: the unsharded report, byte for byte"
