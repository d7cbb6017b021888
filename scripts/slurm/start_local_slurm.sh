#!/usr/bin/env bash
# Starts a private single-node Slurm cluster on this machine (munged, slurmctld and slurmd on
# 127.0.0.1) for the tests that submit jobs. Its configuration, munge key, sockets, job state,
# spool, logs and PID files all live in one base folder; nothing outside it is touched.
#
# Usage: bash scripts/slurm/start_local_slurm.sh [BASE]     (BASE: ${TMPDIR:-/tmp}/quormd-slurm)
#        then: source BASE/env.sh; sbatch ...
#
# Running it again while the cluster runs leaves the daemons alone. A cluster started from
# nothing begins with an empty job list. The two ports are chosen free on every fresh start, so
# several clusters (one per build folder) and a system Slurm can run side by side.
# BASE/env.sh is written last, once the node accepts jobs: it exists only for a ready cluster.
#
# Exit status: 0 ready; 77 this machine cannot run it (Slurm or munge missing, not root: the
# tests then skip); 1 a daemon did not come up (see BASE/log/).
set -euo pipefail

BASE=${1:-${TMPDIR:-/tmp}/quormd-slurm}
NODE=localhost
PARTITION=debug
STARTED=$(date +%s.%N)

say() { printf '[start_local_slurm] %s\n' "$*"; }
unavailable() { say "$*"; exit 77; }
elapsed() { awk -v from="$STARTED" -v to="$(date +%s.%N)" 'BEGIN { printf "%.1f", to - from }'; }

for exe in slurmctld slurmd sinfo scontrol squeue sbatch scancel munged munge unmunge; do
    command -v "$exe" >/dev/null || unavailable "$exe not found: apt-get install slurm-wlm munge libpmix-dev"
done
# slurmd switches to each job owner's uid, which only root can do.
[ "$(id -u)" = 0 ] || unavailable "needs root (slurmd starts the jobs as their owners)"
case $BASE in
    /*) ;;
    *) BASE=$(pwd)/$BASE ;;
esac
case $BASE in
    *"'"* | *[[:space:]]*) say "the base folder may hold no quote or blank: $BASE"; exit 1 ;;
esac
# Unix socket paths hold at most 107 bytes; slurmd's step sockets add about 38 to the base.
[ ${#BASE} -le 68 ] || { say "base folder path too long for Unix sockets (${#BASE} > 68): $BASE"; exit 1; }

CONF=$BASE/etc/slurm.conf
KEY=$BASE/munge/munge.key
SOCKET=$BASE/munge/munge.socket.2

# A PID file names one of this cluster's daemons only while that process runs with this base
# folder on its command line: a reused PID is never taken for ours.
alive() {
    local pid
    [ -s "$1" ] || return 1
    pid=$(cat "$1")
    [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' < "/proc/$pid/cmdline" | grep -F -- "$BASE/" >/dev/null
}

wait_for() {   # seconds description command...
    local tries=$(( $1 * 10 )) what=$2
    shift 2
    until "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { say "no $what after $(elapsed) s; logs in $BASE/log"; return 1; }
        sleep 0.1
    done
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Two neighbouring free ports, starting from one derived from the base folder so that each build
# folder tends to keep its own pair.
choose_ports() {
    local port=$(( 20000 + ($(printf '%s' "$BASE" | cksum | cut -d' ' -f1) % 5000) * 2 ))
    for _ in $(seq 1 100); do
        if ! port_in_use "$port" && ! port_in_use $((port + 1)); then
            CTLD_PORT=$port
            SLURMD_PORT=$((port + 1))
            return 0
        fi
        port=$(( port + 2 > 29998 ? 20000 : port + 2 ))
    done
    say "no two free neighbouring ports between 20000 and 29999"
    return 1
}

write_munge_key() {
    [ -s "$KEY" ] || dd if=/dev/urandom of="$KEY" bs=1024 count=1 status=none
    # munged accepts only a key readable by its owner alone.
    chown root:root "$KEY"
    chmod 0400 "$KEY"
}

write_config() {
    local cpus mem_mb
    cpus=$(nproc --all)
    mem_mb=$(awk '/^MemTotal:/ { printf "%d", $2 / 1024 * 0.9 }' /proc/meminfo)
    cat > "$CONF.new" <<EOF
# Private single-node test cluster, written by start_local_slurm.sh.
ClusterName=quormd
SlurmctldHost=localhost
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$SOCKET
StateSaveLocation=$BASE/spool/ctld
SlurmdSpoolDir=$BASE/spool/d
SlurmctldPidFile=$BASE/run/slurmctld.pid
SlurmdPidFile=$BASE/run/slurmd.pid
SlurmctldLogFile=$BASE/log/slurmctld.log
SlurmdLogFile=$BASE/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
# No cgroups: processes are tracked by parentage and CPUs and memory are not confined.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$BASE/log/jobcomp.txt
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
MpiDefault=none
ReturnToService=2
# Finished jobs stay in scontrol's answers for a day: without slurmdbd, sacct knows little.
MinJobAge=86400
MailProg=/bin/true
KillWait=30
SlurmdTimeout=60
NodeName=$NODE NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem_mb State=UNKNOWN
PartitionName=$PARTITION Nodes=$NODE Default=YES MaxTime=INFINITE DefMemPerCPU=$((mem_mb / cpus)) State=UP
EOF
    mv "$CONF.new" "$CONF"
}

start_munged() {
    if alive "$BASE/run/munged.pid"; then
        say "munged already running (pid $(cat "$BASE/run/munged.pid"))"
    else
        munged --key-file="$KEY" --socket="$SOCKET" --pid-file="$BASE/run/munged.pid" \
            --log-file="$BASE/log/munged.log" --seed-file="$BASE/munge/munged.seed"
        wait_for 10 munged alive "$BASE/run/munged.pid"
        say "started munged (pid $(cat "$BASE/run/munged.pid"))"
    fi
    munge -n -S "$SOCKET" | unmunge -S "$SOCKET" >/dev/null \
        || { say "munge credential round trip failed; see $BASE/log/munged.log"; return 1; }
}

controller_answers() { alive "$BASE/run/slurmctld.pid" && scontrol ping; }

start_slurmctld() {
    # -c: a cluster started from nothing forgets the jobs of its previous run.
    slurmctld -c -f "$CONF"
    wait_for 20 slurmctld controller_answers
    say "started slurmctld (pid $(cat "$BASE/run/slurmctld.pid"), port $CTLD_PORT)"
}

start_slurmd() {
    # The node is called localhost whatever the machine's host name is.
    slurmd -f "$CONF" -N "$NODE"
    wait_for 10 slurmd alive "$BASE/run/slurmd.pid"
    say "started slurmd (pid $(cat "$BASE/run/slurmd.pid"), port $SLURMD_PORT)"
}

node_accepts_jobs() { sinfo -h -n "$NODE" -o '%t' | grep -E '^(idle|mix|alloc)$' >/dev/null; }

wait_until_node_accepts_jobs() {
    wait_for 30 "idle node" node_accepts_jobs && return 0
    scontrol update NodeName="$NODE" State=RESUME || true
    wait_for 10 "idle node" node_accepts_jobs
}

write_env() {
    cat > "$BASE/env.sh.new" <<EOF
export SLURM_CONF='$CONF'
# OpenMPI refuses to start as root unless both are set.
export OMPI_ALLOW_RUN_AS_ROOT='1'
export OMPI_ALLOW_RUN_AS_ROOT_CONFIRM='1'
EOF
    mv "$BASE/env.sh.new" "$BASE/env.sh"
}

mkdir -p "$BASE"/etc "$BASE"/munge "$BASE"/spool/ctld "$BASE"/spool/d "$BASE"/log "$BASE"/run
# munged refuses group- or world-writable folders on its key, socket and log paths, and its
# clients need to reach the socket folder.
chmod 0755 "$BASE" "$BASE"/etc "$BASE"/munge "$BASE"/spool "$BASE"/log "$BASE"/run
write_munge_key
export SLURM_CONF=$CONF

if alive "$BASE/run/slurmctld.pid" && [ -s "$CONF" ]; then
    CTLD_PORT=$(sed -n 's/^SlurmctldPort=//p' "$CONF")
    SLURMD_PORT=$(sed -n 's/^SlurmdPort=//p' "$CONF")
    start_munged
    say "slurmctld already running (pid $(cat "$BASE/run/slurmctld.pid"))"
else
    # Whatever is left of an earlier run (a slurmd without its slurmctld) goes first.
    bash "$(dirname "${BASH_SOURCE[0]}")/stop_local_slurm.sh" "$BASE" >/dev/null
    choose_ports
    write_config
    start_munged
    start_slurmctld
fi
if alive "$BASE/run/slurmd.pid"; then
    say "slurmd already running (pid $(cat "$BASE/run/slurmd.pid"))"
else
    start_slurmd
fi
wait_until_node_accepts_jobs
write_env
sinfo
say "ready in $(elapsed) s: source $BASE/env.sh"
