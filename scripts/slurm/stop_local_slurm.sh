#!/usr/bin/env bash
# Stops the private cluster that start_local_slurm.sh started in BASE: cancels its jobs, then
# stops slurmd, slurmctld and munged by the PIDs in their PID files. The configuration, the munge
# key and the logs stay; env.sh goes first, so nobody picks up a cluster that is going away.
#
# Usage: bash scripts/slurm/stop_local_slurm.sh [BASE]      (BASE: ${TMPDIR:-/tmp}/quormd-slurm)
set -uo pipefail

BASE=${1:-${TMPDIR:-/tmp}/quormd-slurm}
case $BASE in
    /*) ;;
    *) BASE=$(pwd)/$BASE ;;
esac
CONF=$BASE/etc/slurm.conf
STARTED=$(date +%s.%N)

say() { printf '[stop_local_slurm] %s\n' "$*"; }
elapsed() { awk -v from="$STARTED" -v to="$(date +%s.%N)" 'BEGIN { printf "%.1f", to - from }'; }

# The PID of one of this cluster's daemons: only a live process with this base folder on its
# command line counts, so a reused PID is never signalled.
our_pid() {
    local pid
    [ -s "$1" ] || return 1
    pid=$(cat "$1")
    [ -r "/proc/$pid/cmdline" ] && tr '\0' ' ' < "/proc/$pid/cmdline" | grep -F -- "$BASE/" >/dev/null || return 1
    printf '%s' "$pid"
}

any_alive() {
    local pid
    for pid in "$@"; do
        kill -0 "$pid" 2>/dev/null && return 0
    done
    return 1
}

# Sends TERM to each named daemon at once, then waits up to 10 s for all of them to end; one
# still running then gets KILL. Arguments: name=pidfile ...
stop_daemons() {
    local entry name pidfile pid
    local -a names=() pids=()
    for entry in "$@"; do
        name=${entry%%=*}
        pidfile=${entry#*=}
        if pid=$(our_pid "$pidfile"); then
            kill -TERM "$pid" 2>/dev/null
            names+=("$name")
            pids+=("$pid")
        else
            say "$name not running"
        fi
        rm -f "$pidfile"
    done
    for _ in $(seq 1 100); do
        any_alive "${pids[@]}" || break
        sleep 0.1
    done
    for index in "${!pids[@]}"; do
        if kill -0 "${pids[index]}" 2>/dev/null; then
            say "${names[index]} (pid ${pids[index]}) still running 10 s after TERM: killing it"
            kill -KILL "${pids[index]}" 2>/dev/null
        fi
        say "stopped ${names[index]} (pid ${pids[index]})"
    done
}

jobs_still_running() { [ -n "$(squeue -h -t RUNNING,COMPLETING -o '%i' 2>/dev/null)" ]; }

# Ends every job, whoever submitted it, so that no job step outlives its slurmd.
cancel_all_jobs() {
    local jobs
    export SLURM_CONF=$CONF
    jobs=$(squeue -h -o '%A' 2>/dev/null | tr '\n' ' ')
    # shellcheck disable=SC2086 # one argument per job id
    [ -z "$jobs" ] || scancel $jobs 2>/dev/null || true
    for _ in $(seq 1 50); do
        jobs_still_running || return 0
        sleep 0.1
    done
    say "jobs still running 5 s after scancel"
}

rm -f "$BASE/env.sh"
if [ -s "$CONF" ] && our_pid "$BASE/run/slurmctld.pid" >/dev/null && our_pid "$BASE/run/slurmd.pid" >/dev/null; then
    cancel_all_jobs
fi
stop_daemons slurmd="$BASE/run/slurmd.pid" slurmctld="$BASE/run/slurmctld.pid" munged="$BASE/run/munged.pid"
say "stopped in $(elapsed) s"
