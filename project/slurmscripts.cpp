// The slurm/ folder of a project generated for a cluster: the job scripts, their shared
// functions and submit.sh, built around the stage commands of the project's run_project.sh.
#include "project/slurmscripts.h"

#include "project/enginekind.h"
#include "project/gromacsproject.h"
#include "project/replicateproject.h"
#include "project/replicateset.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>
#include <utility>

// Relative to the project folder, like the other paths here. The shell templates below spell
// slurm/ out themselves, so a change of this name has to be made in their text as well.
const QString SlurmScripts::folderName = QStringLiteral("slurm");
// The single run's jobs in the order they depend on each other. A name here is also part of the
// script and output file names, the argument of submit in runSubmissions and the key purposeOf and
// bodyOf choose by, where a name they do not know gets the analysis text.
const QStringList SlurmScripts::jobNames = {QStringLiteral("prepare"), QStringLiteral("production"),
                                            QStringLiteral("analysis")};
// The mark stops new submissions, not running jobs: continue_in_new_job and finish_replicate look
// for it just before they call sbatch, and submit.sh removes it so that a new run can continue
// again. job_common.sh puts PROJECT_DIR in front of it, because a replicate's task works in its
// rep_ folder, where the relative path would point elsewhere.
const QString SlurmScripts::cancelMarkName = QStringLiteral("slurm/CANCEL_REQUESTED");
// setJobScript gives the array header to the job of this name alone. setSubmissions spells the
// name out in its shell text, so both must change together.
const QString SlurmScripts::replicateJobName = QStringLiteral("replicate");
const QString SlurmScripts::statisticsJobName = QStringLiteral("statistics");
// A folder, not a file: finish_replicate claims the submission with mkdir, which fails for
// everyone after the first. A set's submit.sh removes it, otherwise the replicates of a second
// submission would find the claim taken and no statistics job would be submitted.
const QString SlurmScripts::statisticsClaimName = QStringLiteral("slurm/state/statistics.submitted");

namespace
{

using Substitutions = std::initializer_list<std::pair<const char*, QString>>;

// Replaces every @@NAME@@ of text by its value in one pass, so nothing a value brings in (a
// path, a sliced script section) is read as a placeholder.
QString filled(const char* text, Substitutions substitutions)
{
    // Only capitals and underscores count as a name between the @@ pairs. Two placeholders may
    // therefore touch: in @@ARRAY@@@@RESOURCES@@ the first match ends at its own closing pair and
    // the second starts right after it.
    static const QRegularExpression placeholder(QStringLiteral("@@[A-Z_]+@@"));
    const QString source = QString::fromUtf8(text);
    QString result;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(source))
    {
        // Copies the plain text between the previous placeholder and this one. Positions always
        // refer to source, not to result, whose length shifts with each value put in.
        result += QStringView(source).mid(copied, match.capturedStart() - copied);
        // Starts as the placeholder itself, so a name without a substitution stays visible in the
        // output as @@NAME@@. Since values are not searched again, a template that goes in as a
        // value must be filled by its caller first, as setFiles does with replicateBody and
        // setSubmitPurpose.
        QString value = match.captured();
        for (const auto& [name, given] : substitutions)
        {
            if (value == QLatin1String(name))
            {
                value = given;
                break;
            }
        }
        result += value;
        copied = match.capturedEnd();
    }
    // The rest after the last placeholder, or the whole text when there was none.
    result += QStringView(source).mid(copied);
    return result;
}

// text as one word of a shell command, taken literally.
QString shellQuoted(const QString& text)
{
    // Inside single quotes the shell reads no character specially except the closing quote, so
    // each quote in the text closes the word, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'. An empty text becomes '' and still counts as one word.
    QString quoted = text;
    return "'" + quoted.replace(QLatin1String("'"), QLatin1String("'\\''")) + "'";
}

// The settings run_project.sh would have on the cluster: its engine, no GPU probe, no -nt.
GromacsProjectSettings clusterRunSettings(const GromacsProjectSettings& settings)
{
    // Works on a copy, so the project's own settings keep their local engine and threads.
    // runScriptPieces and preparedSystemCopy both generate their source script from these
    // settings, which keeps the lines cut from the two scripts in agreement about the engine.
    GromacsProjectSettings cluster = settings;
    cluster.gmxPath = settings.slurm.gmxPath.trimmed();
    cluster.gmxReport.clear();
    cluster.useGpu = false;
    cluster.cpuThreads = 0;
    return cluster;
}

// The answer selects the launcher lines and is written into job_common.sh as ENGINE_KIND. On the
// cluster check_engine compares that with what the engine's own --version output says and fails
// the job when they differ, because the launcher lines fit one kind only.
EngineKind clusterEngineKind(const GromacsProjectSettings& settings)
{
    return EngineKinds::of(settings.slurm.gmxPath);
}

// For example 2 nodes with 4 ranks each give 8 ranks. A thread-MPI build has its ranks on one
// node, since settingsProblem refuses more nodes for it.
int totalRanks(const SlurmRunSettings& slurm)
{
    return slurm.nodes * slurm.ranksPerNode;
}

// The pieces of run_project.sh the jobs reuse, cut at its stage markers and definitions, so
// that a cluster run prepares, exports and checks exactly as a local run does.
struct RunScriptPieces
{
    // The two single lines and the grompp lines come from lineMatching and carry no line end,
    // because the template puts them inside lines of its own. The longer pieces come from cut and
    // do end with one.
    QString gmxLine;             // GMX="..."
    QString pdbTrajectoriesLine; // PDB_TRAJECTORIES="..."
    QString helpers;             // folder_writable() to optional_view_failed()
    // Ends with a line end, which the template relies on: the brace that closes prepare_system
    // follows the placeholder directly and must stand on a new line.
    QString preparation;         // stages 1 to 5: topology, box, solvent, ions
    // Indexed by stage number less 6, so stage 6, the minimisation, is 0 and stage 9, production,
    // is 3.
    QString grompp[4];           // the grompp lines of minimisation, NVT, NPT and production
    // Also ends with a line end, for the closing brace of export_trajectories.
    QString exports;             // stage 10: the trajectory views
};

// The text from the first line starting with from up to the line starting with to (excluded).
bool cut(const QString& text, const QString& from, const QString& to, QString* piece)
{
    // Searching with the line end in front matches only at the start of a line, so the same words
    // further along a line do not count. The very first line of the text has no line end before it
    // and cannot be found.
    const qsizetype start = text.indexOf("\n" + from);
    // Looks behind the start, so an earlier line that begins with the same words is passed over.
    // If the start was not found this searches from the beginning, but the check below then
    // refuses the result and leaves piece untouched. Example: in "x\nA\nB\n", cutting from A to B
    // gives start 1 and end 3, and the two characters from position 2 are "A\n", its line end
    // included.
    const qsizetype end = text.indexOf("\n" + to, start + 1);
    if (start < 0 || end < 0)
        return false;
    *piece = text.mid(start + 1, end - start);
    return true;
}

// Gives the first matching line. The multiline option lets ^ and $ stand for the ends of each
// line, and since a dot does not match a line end, .* cannot run on into the next one. Without a
// match line becomes empty and the result is false.
bool lineMatching(const QString& text, const QString& pattern, QString* line)
{
    const QRegularExpressionMatch match =
        QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text);
    *line = match.captured(0);
    return match.hasMatch();
}

// The opening of a stage's echo line up to the bracket, without the stage title, so a title may be
// reworded in run_project.sh without breaking the cuts. The slash after the number keeps stage 1
// apart from stages 10, 11 and 12.
QString marker(int stage)
{
    return QString("echo \"[%1/12]").arg(stage);
}

// Stops at the first piece it cannot find, so after a false result some pieces may be filled and
// others empty. files() then reports an error and uses none of them.
bool runScriptPieces(const GromacsProjectSettings& settings, RunScriptPieces* pieces)
{
    const QString script = GromacsProject::runShell(clusterRunSettings(settings));
    // These anchors are literal text of the generated run_project.sh: the comment that opens its
    // helpers, its title line and its stage markers. Rewording one of them there makes this search
    // fail, and then no Slurm scripts can be generated. The stage cuts end at the bare echo before
    // the next marker, so the blank line that introduces the next stage is left out.
    bool found = lineMatching(script, QStringLiteral("^GMX=\".*\"$"), &pieces->gmxLine)
                 && lineMatching(script, QStringLiteral("^PDB_TRAJECTORIES=\".*\"$"), &pieces->pdbTrajectoriesLine)
                 && cut(script, QStringLiteral("# True when the run folder still takes new data"),
                        QStringLiteral("echo \"=== Quor MD GROMACS Pipeline"), &pieces->helpers)
                 && cut(script, marker(1), QStringLiteral("echo\n") + marker(6), &pieces->preparation)
                 && cut(script, marker(10), QStringLiteral("echo\n") + marker(11), &pieces->exports);
    // The section of the stage is cut out first and the grompp line is searched only within it. A
    // search over the whole script would return its first grompp line for all four stages.
    for (int stage = 6; found && stage <= 9; ++stage)
    {
        QString section;
        found = cut(script, marker(stage), QStringLiteral("echo\n") + marker(stage + 1), &section)
                && lineMatching(section, QStringLiteral("^\"\\$GMX\" grompp .*$"), &pieces->grompp[stage - 6]);
    }
    return found;
}

// sbatch stops reading #SBATCH lines at the first command, so nothing but comments may come before
// or between them. The output path is relative to the job's working folder, which the submissions
// set to the project folder with --chdir. The array and resource values bring their own line ends,
// so a job without an array leaves no empty line.
const char* const jobHeaderTemplate = R"sh(#!/usr/bin/env bash
#SBATCH --job-name=quormd-@@JOB@@
#SBATCH --output=slurm/@@JOB@@-@@OUTPUT_ID@@.out
#SBATCH --time=@@WALL_TIME@@
@@ARRAY@@@@RESOURCES@@# A job waiting for one that failed is cancelled instead of waiting for ever.
#SBATCH --kill-on-invalid-dep=yes
)sh";

// What one job asks for: the mdrun jobs the ranks and threads of the settings, the analysis and
// the statistics one task with the threads of one rank.
QString resourceLines(const SlurmRunSettings& slurm, const QString& jobName)
{
    // With 2 nodes, 4 ranks per node and 8 threads, the mdrun jobs ask for 2 nodes, 4 tasks per
    // node and 8 CPUs per task, while the analysis and the statistics ask for 1 node, 1 task and 8
    // CPUs. A replicate job counts as an mdrun job, although it also runs the exports and the
    // analysis of its replicate.
    const bool analysis = jobName == QLatin1String("analysis") || jobName == SlurmScripts::statisticsJobName;
    QStringList lines;
    // Without this line sbatch falls back to the cluster's default partition; an empty value in
    // the line would not mean the same. The account below is left out in the same way.
    if (!slurm.partition.trimmed().isEmpty())
        lines << "#SBATCH --partition=" + slurm.partition.trimmed();
    if (!slurm.account.trimmed().isEmpty())
        lines << "#SBATCH --account=" + slurm.account.trimmed();
    lines << "#SBATCH --nodes=" + QString::number(analysis ? 1 : slurm.nodes);
    lines << (analysis ? QStringLiteral("#SBATCH --ntasks=1")
                       : "#SBATCH --ntasks-per-node=" + QString::number(slurm.ranksPerNode));
    lines << "#SBATCH --cpus-per-task=" + QString::number(slurm.threadsPerRank);
    // The preparation gets GPUs too, since in a single run it includes NVT and NPT.
    if (slurm.gpusPerNode > 0 && !analysis)
        lines << "#SBATCH --gpus-per-node=" + QString::number(slurm.gpusPerNode);
    // The last line needs its own line end, because the template goes on directly after the
    // placeholder with the comment on failed dependencies.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The #SBATCH header of a job; an array of tasks 1 to arrayTasks when that is above 0, its output
// files named by array job and task id as squeue names the tasks.
QString headerOf(const GromacsProjectSettings& settings, const QString& jobName, int arrayTasks)
{
    // Slurm replaces %j by the job id, and %A_%a by the array job id and the task id. Task 2 of
    // array job 1235 thus writes slurm/replicate-1235_2.out, the path outputFileName gives for the
    // id 1235_2. The two must stay in step, or a job's output can no longer be found from its id.
    return filled(jobHeaderTemplate,
                  {{"@@JOB@@", jobName},
                   {"@@OUTPUT_ID@@", arrayTasks > 0 ? QStringLiteral("%A_%a") : QStringLiteral("%j")},
                   {"@@WALL_TIME@@", settings.slurm.wallTime.trimmed()},
                   {"@@ARRAY@@", arrayTasks > 0 ? "#SBATCH --array=1-" + QString::number(arrayTasks) + "\n" : QString()},
                   {"@@RESOURCES@@", resourceLines(settings.slurm, jobName)}});
}

// Must come after JOBREF is set in job_common.sh, because that decides between srun and the
// launcher for a run by hand. The launcher is an array so that it can be put before the engine as
// separate words, or as no word at all when it is empty. The job's environment lines run earlier
// in the same shell, so a QUORMD_SRUN_MPI set there is seen even if it was not exported.
const char* const mpiLauncherTemplate = R"sh(# @@GMX_NAME@@ is an MPI build: mdrun takes its ranks from the launcher (@@RANKS@@: @@NODES@@ node(s) x @@PER_NODE@@ per
# node) and its OpenMP threads per rank from -ntomp (@@THREADS@@); the other tools run as a single rank.
# srun's MPI plugin is pmix unless the job's environment lines set QUORMD_SRUN_MPI (e.g. pmi2).
QUORMD_SRUN_MPI=${QUORMD_SRUN_MPI:-pmix}
if [ -n "$JOBREF" ]; then
    MDRUN_LAUNCHER=(srun --mpi="$QUORMD_SRUN_MPI" --nodes=@@NODES@@ --ntasks=@@RANKS@@ --cpus-per-task=@@THREADS@@)
else
    MDRUN_LAUNCHER=(@@OUTSIDE_LAUNCHER@@)
fi
MDRUN_THREADS=(-ntomp @@THREADS@@)
)sh";

// The launcher array is empty, so where run_md_stage and run_minimization put it before the
// engine, the engine itself becomes the command. The ranks go to mdrun through -ntmpi instead.
const char* const threadMpiLauncherTemplate = R"sh(# @@GMX_NAME@@ is a thread-MPI build: mdrun starts its own ranks (-ntmpi @@RANKS@@) with their OpenMP threads
# (-ntomp @@THREADS@@) on the one node.
MDRUN_LAUNCHER=()
MDRUN_THREADS=(-ntmpi @@RANKS@@ -ntomp @@THREADS@@)
)sh";

// Expects the strict mode and JOB_NAME from the script that sources it; with -E the ERR trap also
// holds inside functions. PROJECT_DIR is taken from the working folder at once, before a
// replicate's task changes folder. With a wall time of 24:00:00, WALL_SECONDS is 86400 and the
// margin 600, so a segment that had the full time left would get -maxh 23.8333. When a stage
// continues, the waiting jobs are moved to the new job before this one exits with 0; otherwise
// that exit would release them too early.
const char* const jobCommonTemplate = R"sh(# shellcheck shell=bash
# Sourced by this project's Slurm job scripts: failure handling, the engine and how mdrun is
# launched, mdrun segments that stop before the job's time limit, continuation jobs and the jobs
# record slurm/JOBS.tsv. Generated by Quor MD v1.0.0.

# Ends the job, saying what failed. A command that failed because Slurm is ending the job (a
# cancel, or the time limit) ends it as stopped_by_slurm decides instead.
fail() {
    if slurm_ends_this_job; then
        stopped_by_slurm
    fi
    echo
    echo "FAILED. $1"
    echo "If the log reports Long Bond or excluded-atom distance warnings, repair the input structure; do not bypass them."
    exit 1
}

# Every failing command ends the job here, named with its line and how it ended.
command_failed() {
    local status=$1 line=$2 command=$3
    if [ "$status" -gt 128 ]; then
        fail "The command on line $line was ended by signal $((status - 128)): $command"
    fi
    fail "The command on line $line exited with status $status: $command"
}
trap 'command_failed "$?" "$LINENO" "$BASH_COMMAND"' ERR

@@GMX_LINE@@
@@PDB_TRAJECTORIES_LINE@@
ENGINE_KIND="@@ENGINE_KIND@@"
# The jobs' time limit as their headers ask for it, for when Slurm cannot tell the time left.
WALL_TIME="@@WALL_TIME@@"
WALL_SECONDS=@@WALL_SECONDS@@
# Each mdrun segment stops this long before the job's time limit, which leaves the time to write
# the checkpoint, check it and submit the continuation.
SEGMENT_MARGIN_SECONDS=@@MARGIN@@
# A shorter segment is not worth starting: the job continues in a new one instead.
MINIMUM_SEGMENT_SECONDS=10
MD_FLAGS=(@@MD_FLAGS@@)
# The last job's derived interface metrics: the quormd-cli that generated the project, unless
# the job's environment lines set QUORMD_CLI to its path on the cluster.
if [ -z "${QUORMD_CLI:-}" ]; then
    QUORMD_CLI=@@CLI@@
fi
UNIT_A=@@UNIT_A@@
UNIT_B=@@UNIT_B@@
PROJECT_DIR=$PWD
CANCEL_MARK=$PROJECT_DIR/@@CANCEL_MARK@@
JOBS_RECORD=$PROJECT_DIR/slurm/JOBS.tsv
# Where the steps a job completed are marked; a replicate's task marks them for its replicate.
STATE_DIR=$PROJECT_DIR/slurm/state
# The array task a continuation job runs: the job's own task, empty for a job of no array.
ARRAY_TASK=
CONTINUING=no
MINIMIZING=no
# The job as squeue and scontrol name it: an array task by its array job and task id.
JOBREF=${SLURM_JOB_ID:-}
if [ -n "${SLURM_ARRAY_JOB_ID:-}" ]; then
    JOBREF=${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}
fi

@@LAUNCHER@@
@@HELPERS@@
# Seconds of a Slurm time text ([D-]HH:MM:SS, MM:SS or SS); nothing for UNLIMITED, NOT_SET or INVALID.
slurm_time_seconds() {
    awk -v text="$1" 'BEGIN {
        days = 0
        if (index(text, "-") > 0) { split(text, parts, "-"); days = parts[1]; text = parts[2] }
        if (text !~ /^[0-9]+(:[0-9]+)?(:[0-9]+)?$/) exit
        count = split(text, fields, ":")
        seconds = 0
        for (i = 1; i <= count; i++) seconds = seconds * 60 + fields[i]
        print days * 86400 + seconds
    }'
}

# When this job must have stopped: now plus the time Slurm says is left, else the whole wall time.
job_deadline() {
    local left
    left=$(slurm_time_seconds "$(squeue -h -j "$JOBREF" -o %L 2> /dev/null || true)")
    echo $(($(date +%s) + ${left:-$WALL_SECONDS}))
}

# Opens every job: checks the folder, names the job and its engine, and notes its deadline.
start_job() {
    mkdir -p "$STATE_DIR"
    echo "=== Quor MD GROMACS Pipeline v1.0.0 / Slurm job $JOB_NAME ==="
    if [ -n "$JOBREF" ]; then
        echo "Slurm job $JOBREF on $(hostname), wall time $WALL_TIME"
        DEADLINE=$(job_deadline)
    else
        echo "Not a Slurm job: running on $(hostname) without a time limit"
        DEADLINE=
    fi
    echo "GROMACS executable: $GMX ($ENGINE_KIND build), @@RANKS@@ MPI ranks x @@THREADS@@ OpenMP threads"
    trap stopped_by_slurm TERM
}

# True while Slurm is ending this job: it then reports the job as COMPLETING.
slurm_ends_this_job() {
    [ -n "$JOBREF" ] && [ "$(squeue -h -j "$JOBREF" -o %T 2> /dev/null || true)" = COMPLETING ]
}

# Slurm sends TERM when it cancels the job and when the job reaches its time limit; mdrun then
# writes its checkpoint and stops. Only the time limit continues in a new job.
stopped_by_slurm() {
    if [ "$CONTINUING" = yes ]; then
        return 0
    fi
    trap - ERR
    if [ "$(squeue -h -j "$JOBREF" -o %r 2> /dev/null || true)" = TimeLimit ]; then
        if [ "$MINIMIZING" = yes ]; then
            minimization_reached_the_time_limit
        fi
        continue_in_new_job "The job reached its time limit: continuing from checkpoint in a new job."
    fi
    echo "The job was cancelled: no continuation job is submitted."
    exit 1
}

# Adds a job to the project's jobs record, in the record's own line format.
record_job() {
    printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$(date -Iseconds)" "$3" >> "$JOBS_RECORD"
}

# The pending jobs that wait for the job given to complete successfully; an array whose tasks
# all wait is named by its array job id.
dependents_of() {
    squeue -h -t PENDING -u "$(id -un)" -o '%i %E' | awk -v wanted="afterok:$1(" 'index($2, wanted) == 1 { sub(/_\[.*$/, "", $1); print $1 }'
}

# Submits this job's script again, from the project folder, to start once this job has ended and
# go on from the checkpoints; the jobs that wait for this one wait for the new one instead. An
# array task submits only its own task again. Ends this job.
continue_in_new_job() {
    local new_id dependent
    local -a array=()
    CONTINUING=yes
    echo "$1"
    if [ -e "$CANCEL_MARK" ]; then
        echo "The project's jobs were cancelled: no continuation job is submitted."
        exit 1
    fi
    if [ -n "$ARRAY_TASK" ]; then
        array=(--array="$ARRAY_TASK")
    fi
    new_id=$(cd "$PROJECT_DIR" && sbatch --parsable --chdir "$PROJECT_DIR" "${array[@]}" --dependency="afterany:$JOBREF" "slurm/job_$JOB_NAME.sh")
    new_id=${new_id%%;*}${ARRAY_TASK:+_$ARRAY_TASK}
    record_job "$new_id" "$JOB_NAME" "afterany:$JOBREF"
    for dependent in $(dependents_of "$JOBREF"); do
        scontrol update JobId="$dependent" Dependency="afterok:$new_id"
        echo "Job $dependent now waits for job $new_id."
    done
    echo "CONTINUES IN JOB $new_id"
    exit 0
}

# Runs a step an earlier job of this project may have completed; its mark is written only once
# the step succeeded.
once() {
    local step=$1
    shift
    if [ -e "$STATE_DIR/$step.done" ]; then
        echo "$step: completed by an earlier job."
        return 0
    fi
    "$@"
    : > "$STATE_DIR/$step.done"
}

# The engine must run here and be of the kind these scripts were written for. An MPI build's
# start-up can fail for a moment on a busy node, so it is tried three times before the job fails
# with the engine's last words.
check_engine() {
    local version kind=thread-MPI attempt
    for attempt in 1 2 3; do
        if version=$("$GMX" --version 2>&1); then
            break
        fi
        if [ "$attempt" -eq 3 ]; then
            fail "GROMACS executable not found or not working: $GMX: $(printf '%s\n' "$version" | awk 'NF { last = $0 } END { print last }')"
        fi
        echo "$GMX did not start (attempt $attempt of 3): trying again in 5 s."
        sleep 5
    done
    if printf '%s\n' "$version" | grep -E '^MPI library: +MPI *$' > /dev/null; then
        kind=MPI
    fi
    if [ "$1" = show ]; then
        printf '%s\n' "$version"
    fi
    if [ "$kind" != "$ENGINE_KIND" ]; then
        fail "$GMX is a $kind build, but these job scripts were written for a $ENGINE_KIND build: generate the project again for this engine."
    fi
}

# The step a checkpoint reached (-1 without one) and the steps a run input asks for. gmx dump is
# read to the end of its output: stopping early would end it by SIGPIPE, a failure under pipefail.
checkpoint_step() {
    if [ ! -e "$1" ]; then
        echo -1
        return 0
    fi
    "$GMX" dump -cp "$1" 2> /dev/null | awk '$1 == "step" && $2 == "=" { step = $3 } END { print (step == "" ? -1 : step) }'
}
input_steps() {
    "$GMX" dump -s "$1" 2> /dev/null | awk '$1 == "nsteps" && $2 == "=" { steps = $3 } END { print (steps == "" ? -1 : steps) }'
}

# mdrun's -maxh for the next segment: the job's time left less the margin, in hours; fails when
# too little is left.
segment_hours() {
    local left=$((DEADLINE - $(date +%s) - SEGMENT_MARGIN_SECONDS))
    [ "$left" -ge "$MINIMUM_SEGMENT_SECONDS" ] || return 1
    awk -v seconds="$left" 'BEGIN { printf "%.4f", seconds / 3600 }'
}

# An mdrun stage in segments: each goes on from the stage's checkpoint and stops before the
# job's time limit. The stage is complete once its checkpoint reaches the run input's nsteps; the
# .gro file is written at every stop and tells nothing.
run_md_stage() {
    local name=$1 deffnm=$2 target reached before hours=""
    shift 2
    target=$(input_steps "$deffnm.tpr")
    if [ "$target" -lt 0 ]; then
        fail "$deffnm.tpr asks for an endless run (nsteps = $target): a run in segments needs a length."
    fi
    before=$(checkpoint_step "$deffnm.cpt")
    if [ "$before" -ge "$target" ]; then
        echo "$name: all $target steps completed by an earlier job."
        return 0
    fi
    # mdrun refuses -append without a checkpoint to append to.
    local -a limit=() restart=(-cpi "$deffnm.cpt")
    if [ "$before" -ge 0 ]; then
        restart+=(-append)
    fi
    if [ -n "$DEADLINE" ]; then
        hours=$(segment_hours) || continue_in_new_job "$name: too little of this job's time is left for a segment: continuing in a new job."
        limit=(-maxh "$hours")
    fi
    if [ "$before" -ge 0 ]; then
        echo "$name: continuing from checkpoint at step $before of $target${hours:+, for at most $hours h}"
    else
        echo "$name: $target steps${hours:+, this segment for at most $hours h}"
    fi
    "${MDRUN_LAUNCHER[@]}" "$GMX" mdrun -deffnm "$deffnm" "${MDRUN_THREADS[@]}" "$@" "${restart[@]}" "${limit[@]}"
    reached=$(checkpoint_step "$deffnm.cpt")
    if [ "$reached" -ge "$target" ]; then
        echo "$name: all $target steps done."
        return 0
    fi
    if [ "$reached" -le "$before" ]; then
        fail "$name made no progress in a segment of $hours h (checkpoint at step $reached): ask for a longer wall time."
    fi
    continue_in_new_job "$name: the segment stopped at step $reached of $target before the job's time limit: continuing from checkpoint in a new job."
}

# A minimisation the time limit stopped starts again from the beginning in the next job; stopped a
# second time, it does not fit into one job and never will.
minimization_reached_the_time_limit() {
    if [ -e "$STATE_DIR/minimization.stopped" ]; then
        CONTINUING=yes
        echo
        echo "FAILED. The minimization reached the job's time limit twice; it cannot continue from a checkpoint, so ask for a longer wall time."
        exit 1
    fi
    : > "$STATE_DIR/minimization.stopped"
}

# Minimisation has no checkpoint and may converge before nsteps: it is complete once its log
# says how it ended. A job that ends during it runs it again from the start.
minimization_complete() {
    [ -s em.gro ] && grep -E '(converged|did not converge) to' em.log > /dev/null 2>&1
}

run_minimization() {
    echo
    echo "[6/12] minimization"
    if minimization_complete; then
        echo "Minimization: completed by an earlier job."
        return 0
    fi
    @@GROMPP_EM@@
    MINIMIZING=yes
    "${MDRUN_LAUNCHER[@]}" "$GMX" mdrun -deffnm em "${MDRUN_THREADS[@]}" -nb cpu
    MINIMIZING=no
    minimization_complete || fail "The minimization ended without saying in em.log that it converged or used its steps."
}

# Stages 1 to 5 of run_project.sh: topology, box, solvent and ions.
prepare_system() {
@@PREPARATION@@}

run_nvt() {
    echo
    echo "[7/12] NVT"
    @@GPU_MODE@@
    once nvt_input @@GROMPP_NVT@@
    run_md_stage NVT nvt "${MD_FLAGS[@]}"
}

run_npt() {
    echo
    echo "[8/12] NPT"
    once npt_input @@GROMPP_NPT@@
    run_md_stage NPT npt "${MD_FLAGS[@]}"
}

run_production() {
    echo
    echo "[9/12] production MD"
    once production_input @@GROMPP_MD@@
    run_md_stage "Production MD" md "${MD_FLAGS[@]}"
}

# Stage 10 of run_project.sh: the trajectory views.
export_trajectories() {
@@EXPORTS@@}

derive_metrics() {
    echo "Derived interface metrics: $UNIT_A against $UNIT_B"
    if ! command -v "$QUORMD_CLI" > /dev/null; then
        fail "quormd-cli not found: $QUORMD_CLI; set QUORMD_CLI to its path on the cluster in the job's environment lines."
    fi
    "$QUORMD_CLI" derive "$PROJECT_DIR" --unit-a "$UNIT_A" --unit-b "$UNIT_B"
}
)sh";

// start_job has to come first: it creates the state folder that once writes its marks to and sets
// DEADLINE, which run_md_stage reads and which strict mode would report as unset. A continuation
// job runs this whole body again and passes over what is finished, by the marks of once, by the
// ending recorded in em.log and by the steps the NVT and NPT checkpoints have reached.
const char* const prepareBody = R"sh(start_job
echo
echo "[0/12] Check GROMACS"
check_engine show
once preparation prepare_system
run_minimization
run_nvt
run_npt
echo
echo "Preparation and equilibration complete: production follows."
)sh";

// The closing message appears only in the job whose checkpoint reaches nsteps. In an earlier
// segment run_md_stage ends the job itself through continue_in_new_job, so nothing after
// run_production is executed there.
const char* const productionBody = R"sh(start_job
check_engine quiet
run_production
echo
echo "Production complete: the trajectory exports and the analysis follow."
)sh";

// Each step has its own mark, so when the metrics fail, a new submission repeats only them and not
// the exports and the analysis. once runs the step as a plain command, so a failure inside it
// still ends the job before the mark is written. DONE comes last because it tells the status query
// that the whole pipeline is complete.
const char* const analysisBody = R"sh(start_job
check_engine quiet
once trajectory_exports export_trajectories
once gromacs_analysis bash run_analysis.sh
once derived_metrics derive_metrics
echo
echo "[11/12] pipeline complete"
echo DONE
)sh";

// The header ends with a line end, so the purpose starts its own comment line; a purpose of
// several lines must bring the comment sign for each further line itself. JOB_NAME must equal the
// name in the script's file name, since continue_in_new_job submits slurm/job_$JOB_NAME.sh again.
// The folder is checked before the source line so that a job started elsewhere says what is wrong
// rather than ending on a missing file.
const char* const jobScriptTemplate = R"sh(@@HEADER@@# @@PURPOSE@@
# Submit it from the project folder: bash slurm/submit.sh submits @@SUBMITTED@@.
@@JOB_SETUP@@set -Eeuo pipefail
JOB_NAME=@@JOB@@
if [ ! -f slurm/job_common.sh ]; then
    echo "FAILED. This job runs in its project folder: submit it from there (bash slurm/submit.sh does); $PWD is none."
    exit 1
fi
# shellcheck source=slurm/job_common.sh
source slurm/job_common.sh
@@BODY@@)sh";

// submit.sh: @@PURPOSE@@ is its opening comment, @@CLEAR_STATE@@ what a new submission removes
// besides the cancel mark, @@SUBMISSIONS@@ its submit calls.
const char* const submitScriptTemplate = R"sh(#!/usr/bin/env bash
@@PURPOSE@@set -Eeuo pipefail
cd "$(dirname "$0")/.."
PROJECT_DIR=$PWD
JOBS_RECORD=slurm/JOBS.tsv

# The recorded jobs that Slurm still queues or runs.
active_jobs() {
    local ids
    ids=$(awk -F '\t' '!/^#/ && NF >= 4 { printf "%s%s", sep, $1; sep = "," }' "$JOBS_RECORD")
    [ -z "$ids" ] || squeue -h -j "$ids" -o %i 2> /dev/null || true
}

if [ -e "$JOBS_RECORD" ] && [ -n "$(active_jobs)" ]; then
    echo "Jobs of this project are still queued or running: cancel them first (quormd-cli cancel $PROJECT_DIR)." >&2
    exit 1
fi
[ -e "$JOBS_RECORD" ] || printf '#job_id\tname\tsubmitted\tdependency\n' > "$JOBS_RECORD"
rm -f @@CANCEL_MARK@@
@@CLEAR_STATE@@
# Submits one job, after the job given when there is one, and records it.
submit() {
    local name=$1 after=$2 id recorded=none
    local -a dependency=()
    if [ -n "$after" ]; then
        dependency=(--dependency="afterok:$after")
        recorded=afterok:$after
    fi
    id=$(sbatch --parsable --chdir "$PROJECT_DIR" "${dependency[@]}" "slurm/job_$name.sh")
    id=${id%%;*}
    printf '%s\t%s\t%s\t%s\n' "$id" "$name" "$(date -Iseconds)" "$recorded" >> "$JOBS_RECORD"
    echo "$id"
}

@@SUBMISSIONS@@)sh";

// Must end with a line end: the template puts the script's strict mode line directly behind it.
const char* const runSubmitPurpose = R"sh(# Submits this project's Slurm jobs: preparation and equilibration, production, then the trajectory
# exports and the analysis, each starting once the one before it completed successfully. Run it on
# the cluster's login node: bash slurm/submit.sh. Each job id goes into slurm/JOBS.tsv; the jobs
# that continue a stage from its checkpoint add theirs.
)sh";
// submit prints nothing but the new job's id on its standard output, since that output becomes the
// next job's dependency here. If the preparation gets id 101 and production 102, production is
// recorded with afterok:101 and the analysis with afterok:102. A message added to submit would
// have to go to standard error.
const char* const runSubmissions = R"sh(prepare=$(submit prepare "")
production=$(submit production "$prepare")
analysis=$(submit analysis "$production")
echo "Submitted job $prepare (prepare), job $production (production) and job $analysis (analysis)."
)sh";
// Holds a placeholder of its own, so setFiles fills it before handing it to the submit template,
// which would leave it as it is.
const char* const setSubmitPurpose = R"sh(# Submits this replicate set's Slurm jobs: the preparation of the system, then the job array of the
# @@REPLICATES@@ replicates (task K runs rep_K), once the preparation completed successfully. The
# last replicate to finish submits the statistics across the replicates. Run it on the cluster's
# login node: bash slurm/submit.sh. Each job id goes into slurm/JOBS.tsv; the jobs that continue a
# replicate from its checkpoint, and the statistics job, add theirs.
)sh";
// The array is submitted as one job, so a single afterok holds back all its tasks. If the
// preparation has to continue in a new job, dependents_of names the waiting array by its array job
// id, and one scontrol call moves the whole array to the new job.
const char* const setSubmissions = R"sh(prepare=$(submit prepare "")
replicates=$(submit replicate "$prepare")
echo "Submitted job $prepare (prepare) and job array $replicates (replicate, tasks 1-@@REPLICATES@@); the last replicate to finish submits the statistics."
)sh";

// The lines go in unquoted, as shell code of the job script. Because they run before strict mode
// is switched on, a command that fails there does not by itself end the job. They share the shell
// with job_common.sh, which reads QUORMD_CLI and QUORMD_SRUN_MPI after them.
QString jobSetupLines(const SlurmRunSettings& slurm)
{
    // Lines of nothing but white space count as none, and then the explaining comment is left out
    // of the script too.
    const QString lines = slurm.jobSetup.trimmed();
    if (lines.isEmpty())
        return QString();
    return "# The job's environment lines, as given at generation; they run before the strict mode below,\n"
           "# which setup commands such as module load often do not expect.\n"
           + lines + "\n";
}

// For the jobs of a single run only; setFiles passes the purposes of a replicate set's jobs
// itself. Each text is one line, as the template supplies just one comment sign.
QString purposeOf(const QString& jobName)
{
    if (jobName == QLatin1String("prepare"))
        return QStringLiteral("Preparation and equilibration: topology, box, solvent, ions, minimization, NVT and NPT.");
    if (jobName == QLatin1String("production"))
        return QStringLiteral("Production MD, in segments that continue from the checkpoint in new jobs.");
    return QStringLiteral("Trajectory exports, the GROMACS analysis and the derived interface metrics.");
}

// The bodies returned here must hold no placeholder, because jobScript passes them in as a value
// and values are not filled again.
const char* bodyOf(const QString& jobName)
{
    if (jobName == QLatin1String("prepare"))
        return prepareBody;
    if (jobName == QLatin1String("production"))
        return productionBody;
    return analysisBody;
}

// Shared by the three jobs of a single run, which differ in header, purpose, name and body. The
// header comes from jobHeader and therefore has no array line.
QString jobScript(const GromacsProjectSettings& settings, const QString& jobName)
{
    return filled(jobScriptTemplate, {{"@@HEADER@@", SlurmScripts::jobHeader(settings, jobName)},
                                      {"@@PURPOSE@@", purposeOf(jobName)},
                                      {"@@SUBMITTED@@", QStringLiteral("the three jobs in order")},
                                      {"@@JOB_SETUP@@", jobSetupLines(settings.slurm)},
                                      {"@@JOB@@", jobName},
                                      {"@@BODY@@", QString::fromUtf8(bodyOf(jobName))}});
}

// GPUs take the non-bonded work of NVT, NPT and production; the minimisation stays on CPUs.
QString gpuModeLine(const SlurmRunSettings& slurm)
{
    // Decided by the same test as MD_FLAGS in jobCommon, so the note in the file and the -nb
    // option given to mdrun agree.
    const QString mode = slurm.gpusPerNode > 0
                             ? QString("GPU non-bonded acceleration on %1 GPUs per node for the Slurm jobs.")
                                   .arg(slurm.gpusPerNode)
                             : QStringLiteral("CPU mode selected for the Slurm jobs.");
    // Becomes a line of run_nvt, so the file is written to the folder the stage works in: the
    // project folder for a single run, the rep_ folder for a replicate's task.
    return "echo \"" + mode + "\" > GPU_RUNTIME_MODE.txt";
}

// Makes the one file that all job scripts of a project source. A replicate set uses the same text
// as a single run, so functions that only one of the two calls are in it for both.
QString jobCommon(const GromacsProjectSettings& settings, const RunScriptPieces& pieces, const QString& unitA,
                  const QString& unitB)
{
    const SlurmRunSettings& slurm = settings.slurm;
    // files() calls settingsProblem first, so the wall time is known to be readable here. A text
    // that cannot be read would give -1 and end up in the script as a negative time.
    const int wallSeconds = SlurmScripts::wallTimeSeconds(slurm.wallTime);
    // The CLI path and the unit labels stand without quotes in the template and get them from
    // shellQuoted, so a space in a path does not split the assignment. A wall time of 00:10:00
    // gives WALL_SECONDS=600 and a margin of 60.
    return filled(jobCommonTemplate,
                  {{"@@GMX_LINE@@", pieces.gmxLine},
                   {"@@PDB_TRAJECTORIES_LINE@@", pieces.pdbTrajectoriesLine},
                   {"@@ENGINE_KIND@@", EngineKinds::name(clusterEngineKind(settings))},
                   {"@@WALL_TIME@@", slurm.wallTime.trimmed()},
                   {"@@WALL_SECONDS@@", QString::number(wallSeconds)},
                   {"@@MARGIN@@", QString::number(SlurmScripts::segmentMarginSeconds(wallSeconds))},
                   {"@@MD_FLAGS@@", slurm.gpusPerNode > 0 ? QStringLiteral("-nb gpu") : QStringLiteral("-nb cpu")},
                   {"@@CLI@@", shellQuoted(slurm.cliPath)},
                   {"@@UNIT_A@@", shellQuoted(unitA)},
                   {"@@UNIT_B@@", shellQuoted(unitB)},
                   {"@@CANCEL_MARK@@", SlurmScripts::cancelMarkName},
                   {"@@LAUNCHER@@", SlurmScripts::launcherLines(settings)},
                   {"@@HELPERS@@", pieces.helpers},
                   {"@@RANKS@@", QString::number(totalRanks(slurm))},
                   {"@@THREADS@@", QString::number(slurm.threadsPerRank)},
                   {"@@GROMPP_EM@@", pieces.grompp[0]},
                   {"@@GPU_MODE@@", gpuModeLine(slurm)},
                   {"@@GROMPP_NVT@@", pieces.grompp[1]},
                   {"@@GROMPP_NPT@@", pieces.grompp[2]},
                   {"@@GROMPP_MD@@", pieces.grompp[3]},
                   {"@@PREPARATION@@", pieces.preparation},
                   {"@@EXPORTS@@", pieces.exports}});
}

// Returns false so that a caller can report and leave in one statement. A caller that passes no
// error pointer still gets the false result, only without the text.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// A replicate set on the cluster: the set folder's preparation job, then one job array whose task
// K runs replicate rep_K (NVT, NPT, production, the exports and the analysis), then the statistics
// across the replicates.
const char* const setPrepareBody = R"sh(start_job
echo
echo "[0/12] Check GROMACS"
check_engine show
once preparation prepare_system
run_minimization
echo
echo "Preparation complete: the replicates follow, as the tasks of one job array."
)sh";

// SET_STATE_DIR is kept before enter_replicate points STATE_DIR at the replicate, and that happens
// before start_job, which creates the folder. 10# makes the shell read a task number such as 08 as
// decimal. finish_replicate writes its own mark before it counts the others; counting first could
// let two replicates that end together both miss each other. With a wall time of 24 hours the
// exports start in the same job only if at least 43200 seconds are left. A fresh job has nearly
// all its time, so this does not repeat endlessly.
const char* const replicateBody = R"sh(REPLICATES=@@REPLICATES@@
SET_STATE_DIR=$STATE_DIR

# The replicate of this array task, rep_01 for task 1; outside Slurm the task number is the first
# argument. The task works in the replicate's folder and marks its steps there.
enter_replicate() {
    local task=${SLURM_ARRAY_TASK_ID:-${1:-}}
    if ! [[ "$task" =~ ^[0-9]+$ ]] || [ "$task" -lt 1 ] || [ "$task" -gt "$REPLICATES" ]; then
        echo "FAILED. This job runs replicate 1 to $REPLICATES of the set: as a task of its job array, or with the replicate's number as its argument."
        exit 1
    fi
    TASK=$((10#$task))
    REPLICATE=$(printf 'rep_%02d' "$TASK")
    ARRAY_TASK=${SLURM_ARRAY_TASK_ID:+$TASK}
    STATE_DIR=$SET_STATE_DIR/$REPLICATE
    echo "=== Replicate $TASK/$REPLICATES: $REPLICATE ==="
    cd "$PROJECT_DIR/$REPLICATE"
}

copy_prepared_system() {
@@PREPARED_SYSTEM_COPY@@}

# The replicates run side by side and each may go on in continuation jobs, so no job submitted
# beforehand can wait for all of them: each replicate marks its end in the set's state, and the
# one that finds every replicate marked submits the statistics job. mkdir succeeds for only one
# of them, so it is submitted once.
finish_replicate() {
    local number missing=0 id
    : > "$SET_STATE_DIR/$REPLICATE.finished"
    for number in $(seq 1 "$REPLICATES"); do
        if [ ! -e "$SET_STATE_DIR/$(printf 'rep_%02d' "$number").finished" ]; then
            missing=$((missing + 1))
        fi
    done
    echo
    echo "Replicate $TASK/$REPLICATES complete."
    if [ "$missing" -gt 0 ]; then
        echo "$missing replicate(s) still to finish: the last to finish submits the set's statistics."
        return 0
    fi
    if [ -e "$CANCEL_MARK" ]; then
        echo "The project's jobs were cancelled: the statistics job is not submitted."
        exit 1
    fi
    if ! mkdir "$PROJECT_DIR/@@STATISTICS_CLAIM@@" 2> /dev/null; then
        echo "Every replicate is complete; another replicate's job submitted the statistics."
        return 0
    fi
    if [ -z "$JOBREF" ]; then
        echo "Every replicate is complete: bash slurm/job_statistics.sh computes the set's statistics."
        return 0
    fi
    # Every replicate's work is complete: the statistics wait only for this job to end, however
    # Slurm records its end.
    id=$(cd "$PROJECT_DIR" && sbatch --parsable --chdir "$PROJECT_DIR" --dependency="afterany:$JOBREF" slurm/job_statistics.sh)
    id=${id%%;*}
    record_job "$id" statistics "afterany:$JOBREF"
    echo "Every replicate is complete."
    echo "STATISTICS IN JOB $id"
}

enter_replicate "$@"
start_job
check_engine quiet
once prepared_system copy_prepared_system
run_nvt
run_npt
run_production
# The exports and the analysis are no mdrun stage and cannot stop before the time limit: like a
# single run's analysis job, they get a new job of their own unless half of this one is left.
if [ -n "$DEADLINE" ] && [ ! -e "$STATE_DIR/gromacs_analysis.done" ] && [ $((DEADLINE - $(date +%s))) -lt $((WALL_SECONDS / 2)) ]; then
    continue_in_new_job "Replicate $TASK/$REPLICATES: production complete; the trajectory exports and the analysis continue in a new job."
fi
once trajectory_exports export_trajectories
once gromacs_analysis bash run_analysis.sh
finish_replicate
)sh";

// Runs in the set folder, so derive gets the set as its project. It closes with the same two lines
// as a single run's analysis, so that DONE means the end of the pipeline for both kinds of run.
const char* const statisticsBody = R"sh(start_job
echo "=== Statistics across the @@REPLICATES@@ replicates ==="
once derived_metrics derive_metrics
echo
echo "[11/12] pipeline complete"
echo DONE
)sh";


// Replaces the one occurrence of from in a text file by to.
bool replaceInFile(const QString& path, const QString& from, const QString& to, QString* error)
{
    // Changes nothing on disk unless the section was found. A missing section is an error, so a
    // README that does not match the expected text is reported instead of being left with the
    // wrong instructions.
    QFile file(path);
    // Text mode turns Windows line ends into plain ones on reading. The section searched for spans
    // several lines joined with plain line ends and would not match otherwise.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(error, "Cannot read: " + path);
    QString text = QString::fromUtf8(file.readAll());
    // Closed here because writeFile below opens the same path for writing.
    file.close();
    const qsizetype at = text.indexOf(from);
    if (at < 0)
        return fail(error, "Cannot find the section to replace in: " + path);
    // Replaces by position and length, so only the first occurrence changes.
    return GromacsProject::writeFile(path, text.replace(at, from.size(), to), error);
}

QString setJobScript(const GromacsProjectSettings& settings, const QString& jobName, int replicates,
                     const QString& body, const QString& purpose)
{
    // The count matters only for the replicate job. The preparation and the statistics get 0,
    // which headerOf takes as a plain job without an array.
    const int arrayTasks = jobName == SlurmScripts::replicateJobName ? replicates : 0;
    // body and purpose go in as values, so any placeholder of theirs, such as the number of
    // replicates, must have been filled before.
    return filled(jobScriptTemplate,
                  {{"@@HEADER@@", headerOf(settings, jobName, arrayTasks)},
                   {"@@PURPOSE@@", purpose},
                   {"@@SUBMITTED@@", QStringLiteral("the preparation, then the replicates' job array")},
                   {"@@JOB_SETUP@@", jobSetupLines(settings.slurm)},
                   {"@@JOB@@", jobName},
                   {"@@BODY@@", body}});
}

// The replicate's copy of the set's prepared system, as its own run_project.sh makes it.
bool preparedSystemCopy(const GromacsProjectSettings& settings, QString* copy)
{
    // Taken from the script of a replicate, not of the set, because only that one has the copying
    // step. The cut stops at the bare echo before stage 7, as run_nvt prints its own blank line
    // and marker.
    const QString script = ReplicateProject::replicateRunShell(clusterRunSettings(settings));
    return cut(script, QStringLiteral("echo \"Prepared system"), QStringLiteral("echo\n") + marker(7), copy);
}


} // namespace

// Gives slurm/job_prepare.sh for prepare. submit.sh and continue_in_new_job build the same path in
// shell text, so the pattern cannot be changed here alone.
QString SlurmScripts::jobScriptName(const QString& jobName)
{
    return folderName + "/job_" + jobName + ".sh";
}

// Must follow the --output line of the job header. The job id is the one squeue shows: 1234 gives
// slurm/production-1234.out, and task 2 of an array gives slurm/replicate-1235_2.out.
QString SlurmScripts::outputFileName(const QString& jobName, const QString& jobId)
{
    return folderName + "/" + jobName + "-" + jobId + ".out";
}

// Gives -1 for any text that is not in the expected form, so a caller can tell it from a real
// time.
int SlurmScripts::wallTimeSeconds(const QString& wallTime)
{
    // Narrower than what Slurm itself accepts: forms such as 1-00:00:00 or 90:00 are refused.
    // Limiting the hours to five digits keeps the sum within an int, as 99999:59:59 is 359999999
    // seconds.
    static const QRegularExpression hhmmss(QStringLiteral("^(\\d{1,5}):([0-5]\\d):([0-5]\\d)$"));
    const QRegularExpressionMatch match = hhmmss.match(wallTime.trimmed());
    if (!match.hasMatch())
        return -1;
    // For example 24:00:00 gives 86400 and 01:30:00 gives 5400.
    return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
}

// A tenth of the wall time, but at least 15 and at most 600 seconds. One minute would give 6 and
// is raised to 15, one hour gives 360, and 24 hours would give 8640 and is lowered to 600.
int SlurmScripts::segmentMarginSeconds(int wallSeconds)
{
    return std::clamp(wallSeconds / 10, 15, 600);
}

// Returns the first problem found as a sentence for the user, or an empty text when there is none.
// files() calls it before any script text is made, and the generating functions rely on what it
// has checked.
QString SlurmScripts::settingsProblem(const SlurmRunSettings& slurm)
{
    // Partition and account go into #SBATCH lines as they are, so spaces, quotes and line ends are
    // refused; they would split the value or start a line of their own. An empty name passes,
    // since resourceLines then leaves the line out.
    static const QRegularExpression headerWord(QStringLiteral("^[A-Za-z0-9_.+-]*$"));
    const int wallSeconds = wallTimeSeconds(slurm.wallTime);
    // Catches both the -1 of an unreadable text and a time that is too short. At the minimum of 60
    // seconds the margin is 15, which leaves at most 45 seconds for a segment, still above the 10
    // that MINIMUM_SEGMENT_SECONDS asks for.
    if (wallSeconds < 60)
        return "The wall time per job must be HH:MM:SS and at least 00:01:00, not \"" + slurm.wallTime + "\".";
    if (!headerWord.match(slurm.partition.trimmed()).hasMatch())
        return "The partition name may hold only letters, digits and . _ + -: \"" + slurm.partition + "\".";
    if (!headerWord.match(slurm.account.trimmed()).hasMatch())
        return "The account name may hold only letters, digits and . _ + -: \"" + slurm.account + "\".";
    // Zero GPUs is a valid choice and means CPU runs; a zero in one of the other three would ask
    // Slurm for a job without resources.
    if (slurm.nodes < 1 || slurm.ranksPerNode < 1 || slurm.threadsPerRank < 1 || slurm.gpusPerNode < 0)
        return QStringLiteral("Nodes, MPI ranks per node and OpenMP threads per rank must be at least 1, GPUs per "
                              "node at least 0.");
    if (slurm.gmxPath.trimmed().isEmpty())
        return QStringLiteral("Name the GROMACS executable on the cluster (for example gmx_mpi).");
    // Thread-MPI ranks are threads of one process and cannot reach a second node, so further nodes
    // would be reserved and stay idle.
    if (EngineKinds::of(slurm.gmxPath) == EngineKind::ThreadMpi && slurm.nodes > 1)
        return "A thread-MPI GROMACS build (" + slurm.gmxPath.trimmed()
               + ") runs on one node: choose 1 node, or an MPI build such as gmx_mpi.";
    return QString();
}

// For plain jobs; the header of the replicate array needs the number of tasks and is made by
// setJobScript through headerOf.
QString SlurmScripts::jobHeader(const GromacsProjectSettings& settings, const QString& jobName)
{
    return headerOf(settings, jobName, 0);
}

QString SlurmScripts::launcherLines(const GromacsProjectSettings& settings)
{
    const SlurmRunSettings& slurm = settings.slurm;
    const int ranks = totalRanks(slurm);
    // Both templates get the same substitutions. A name that the chosen template does not contain,
    // such as the outside launcher for thread-MPI, is simply not used.
    const bool mpi = clusterEngineKind(settings) == EngineKind::Mpi;
    // Outside Slurm, 2 nodes with 4 ranks each give mpirun -np 8. With a single rank the launcher
    // stays empty and the engine is started directly.
    return filled(mpi ? mpiLauncherTemplate : threadMpiLauncherTemplate,
                  {{"@@GMX_NAME@@", slurm.gmxPath.trimmed()},
                   {"@@RANKS@@", QString::number(ranks)},
                   {"@@NODES@@", QString::number(slurm.nodes)},
                   {"@@PER_NODE@@", QString::number(slurm.ranksPerNode)},
                   {"@@THREADS@@", QString::number(slurm.threadsPerRank)},
                   {"@@OUTSIDE_LAUNCHER@@", ranks > 1 ? "mpirun -np " + QString::number(ranks) : QString()}});
}

// Chooses the two unit labels the last job compares, unit A's first. The result has fewer than two
// entries when the units carry fewer than two different labels, and the caller has to check for
// that.
QStringList SlurmScripts::derivedUnits(const GromacsProjectSettings& settings, const std::vector<PdbProtein>& units)
{
    // The two lists run in parallel: the label at an index belongs to the chain at the same index.
    QStringList chains;
    QStringList labels;
    for (const QString& row : GromacsProject::displaySegmentMapText(units, settings.exploratoryTerSplit).split('\n'))
    {
        const QStringList fields = row.split(QLatin1Char('\t'));
        // The size is tested before the third field is read, which also passes over an empty last
        // row. A label that was already taken is skipped, so each one stands once, with the chain
        // of its first row.
        if (row.startsWith(QLatin1Char('#')) || fields.size() < 3 || labels.contains(fields[2]))
            continue;
        chains << fields[0];
        labels << fields[2];
    }
    QStringList chosen;
    // Goes through the chosen chains in the order A, B, because files() passes the first label as
    // UNIT_A and the second as UNIT_B. A chain that is not in the list is passed over here, and
    // two chains with the same label count once.
    for (const QString& chain : {settings.unitAChain, settings.unitBChain})
    {
        const qsizetype index = chains.indexOf(chain);
        if (index >= 0 && !chosen.contains(labels[index]))
            chosen << labels[index];
    }
    // Fills up with the first labels not chosen yet. If the map lists chains A, B and C, unit A is
    // set to C and unit B's chain is not found, the result is the label of C, then the label of A.
    for (qsizetype index = 0; chosen.size() < 2 && index < labels.size(); ++index)
    {
        if (!chosen.contains(labels[index]))
            chosen << labels[index];
    }
    return chosen;
}

// Makes the texts only and writes nothing to disk. Every check comes before the list is cleared,
// so after a false result the caller's list is as it was.
bool SlurmScripts::files(const GromacsProjectSettings& settings, const std::vector<PdbProtein>& units,
                         std::vector<SlurmScriptFile>* files, QString* error)
{
    const QStringList derived = derivedUnits(settings, units);
    // derive is called with --unit-a and --unit-b, so the last job could not be written with just
    // one label.
    if (derived.size() < 2)
        return fail(error, QStringLiteral("A cluster run needs two protein units for its derived interface metrics."));
    const QString problem = settingsProblem(settings.slurm);
    if (!problem.isEmpty())
        return fail(error, problem);
    RunScriptPieces pieces;
    // Fails when run_project.sh no longer has the text runScriptPieces looks for, which is a
    // mismatch between the two generators and not a matter of the user's settings.
    if (!runScriptPieces(settings, &pieces))
        return fail(error, QStringLiteral("The Slurm job scripts cannot be written: run_project.sh lacks a stage "
                                          "they reuse."));
    files->clear();
    // Must stay the first entry, as setFiles takes it from the front of this list. It is not
    // marked executable because the job scripts source it and do not run it.
    files->push_back({folderName + "/job_common.sh", jobCommon(settings, pieces, derived[0], derived[1]), false});
    for (const QString& jobName : jobNames)
        files->push_back({jobScriptName(jobName), jobScript(settings, jobName), true});
    // A single run clears no state on a new submission: the marks in slurm/state stay, so jobs
    // submitted after a failure pass over the completed steps.
    files->push_back({folderName + "/submit.sh",
                      filled(submitScriptTemplate, {{"@@PURPOSE@@", QString::fromUtf8(runSubmitPurpose)},
                                                    {"@@CANCEL_MARK@@", cancelMarkName},
                                                    {"@@CLEAR_STATE@@", QString()},
                                                    {"@@SUBMISSIONS@@", QString::fromUtf8(runSubmissions)}}),
                      true});
    return true;
}

// Depends on the settings alone, so a second call gives the same text again. writeReplicateSet
// counts on that when it searches the written README for this section.
QStringList SlurmScripts::readmeSection(const GromacsProjectSettings& settings)
{
    const SlurmRunSettings& slurm = settings.slurm;
    const EngineKind kind = clusterEngineKind(settings);
    // setReadmeSection works with fixed positions in this list: entry 2 is the description it
    // replaces, and entry 3, the engine line, is where it inserts its own paragraph. Neighbouring
    // literals without a comma form one entry, so a comma added or lost among the first entries
    // shifts those positions.
    QStringList lines = {
        "Running on a cluster",
        "",
        "This project was generated for a Slurm cluster: slurm/ holds job_prepare.sh (preparation, minimization, "
        "NVT and NPT), job_production.sh (production MD) and job_analysis.sh (trajectory exports, run_analysis.sh "
        "and the derived interface metrics), chained so that each starts once the one before it completed "
        "successfully, and submit.sh.",
        "Cluster engine: " + slurm.gmxPath.trimmed() + " (" + EngineKinds::name(kind) + " build); "
            + QString("%1 node(s) x %2 MPI rank(s) per node x %3 OpenMP thread(s) per rank")
                  .arg(slurm.nodes)
                  .arg(slurm.ranksPerNode)
                  .arg(slurm.threadsPerRank)
            + (slurm.gpusPerNode > 0 ? QString(", %1 GPU(s) per node").arg(slurm.gpusPerNode) : QString())
            + "; wall time per job " + slurm.wallTime.trimmed()
            + (slurm.partition.trimmed().isEmpty() ? QString() : "; partition " + slurm.partition.trimmed())
            + (slurm.account.trimmed().isEmpty() ? QString() : "; account " + slurm.account.trimmed()) + ".",
        "The shell scripts of this folder call the cluster engine.",
        "1. Generate on a workstation or on the cluster's login node, then copy the whole folder to the cluster "
        "(for example with rsync -a).",
        "2. On the login node: bash PROJECT_DIR/slurm/submit.sh from any folder (or quormd-cli submit PROJECT_DIR). "
        "Each job id goes into slurm/JOBS.tsv.",
        "3. Follow the run with quormd-cli status PROJECT_DIR (one line per job; exit status 0 done, 1 failed, "
        "3 still running) or in the workbench; each job writes its output to slurm/<job>-<job id>.out. "
        "quormd-cli cancel PROJECT_DIR cancels every job of the run.",
        "Every mdrun stage stops " + QString::number(segmentMarginSeconds(wallTimeSeconds(slurm.wallTime)))
            + " s before the job's time limit (mdrun -maxh) and continues from its checkpoint (-cpi -append) in "
              "a new job of the same script, until the checkpoint reaches the stage's nsteps; the minimization, "
              "which GROMACS cannot continue, must fit into one job. Submitting again after a failure goes on "
              "from the steps already completed (slurm/state/).",
        "The last job runs quormd-cli derive with the quormd-cli recorded at generation (" + slurm.cliPath
            + "); where it lies elsewhere on the cluster, set QUORMD_CLI=/path/to/quormd-cli in the job's "
              "environment lines, or export it before submitting.",
        "srun starts the MPI ranks with --mpi=pmix; set QUORMD_SRUN_MPI (for example pmi2) in the environment "
        "lines for a cluster that uses another plugin.",
    };
    // Uses the same test for empty lines as jobSetupLines, so the README tells what the scripts
    // contain. Given lines are added one entry each, in their original order.
    if (slurm.jobSetup.trimmed().isEmpty())
        lines << "Environment lines: none; the jobs find the engine on the PATH the cluster gives them.";
    else
        lines << "Environment lines: every job runs these lines verbatim first, as the user's own commands:"
              << slurm.jobSetup.trimmed().split(QLatin1Char('\n'));
    return lines;
}

bool SlurmScripts::setFiles(const GromacsProjectSettings& settings, int replicates, const std::vector<PdbProtein>& units,
                            std::vector<SlurmScriptFile>* files, QString* error)
{
    // The single run's files are generated in full first, for their checks and for the shared
    // job_common.sh. The class name before files is needed because the parameter of that name
    // hides the method.
    std::vector<SlurmScriptFile> single;
    if (!SlurmScripts::files(settings, units, &single, error))
        return false;
    QString copy;
    if (!preparedSystemCopy(settings, &copy))
        return fail(error, QStringLiteral("The Slurm job scripts cannot be written: a replicate's run_project.sh lacks "
                                          "the copy of the prepared system."));
    const QString count = QString::number(replicates);
    // Filled here because setJobScript passes the body on as a value. The copy of the prepared
    // system becomes the content of copy_prepared_system, and its line end puts the closing brace
    // on its own line.
    const QString replicate = filled(replicateBody, {{"@@REPLICATES@@", count},
                                                     {"@@PREPARED_SYSTEM_COPY@@", copy},
                                                     {"@@STATISTICS_CLAIM@@", statisticsClaimName}});
    const QString statistics = filled(statisticsBody, {{"@@REPLICATES@@", count}});
    // From here on nothing can fail, so the caller's list is cleared only once all the pieces are
    // at hand.
    files->clear();
    // Takes job_common.sh unchanged from the single run. The single run's job scripts and its
    // submit.sh are dropped and replaced by the set's own below.
    files->push_back(single.front());
    files->push_back({jobScriptName(QStringLiteral("prepare")),
                      setJobScript(settings, QStringLiteral("prepare"), replicates, QString::fromUtf8(setPrepareBody),
                                   QStringLiteral("Preparation of the replicate set's system: topology, box, solvent, "
                                                  "ions and minimization.")),
                      true});
    // The purpose runs over three lines and therefore carries the comment sign after each line
    // break. Without it the job script would try to run the second line as a command.
    files->push_back({jobScriptName(replicateJobName),
                      setJobScript(settings, replicateJobName, replicates, replicate,
                                   "The replicates as one job array: task K runs rep_K's NVT, NPT and production, in\n"
                                   "# segments that continue from the checkpoint in new jobs of task K alone, then its\n"
                                   "# trajectory exports and analysis."),
                      true});
    files->push_back({jobScriptName(statisticsJobName),
                      setJobScript(settings, statisticsJobName, replicates, statistics,
                                   QStringLiteral("Every replicate's derived interface metrics, then the statistics "
                                                  "across the replicates.")),
                      true});
    // The purpose and the submissions are filled before they go in, so that the number of
    // replicates reaches them. Unlike a single run, a set clears the claim on the statistics at
    // each submission, while the marks of completed steps stay and save the work already done.
    files->push_back({folderName + "/submit.sh",
                      filled(submitScriptTemplate,
                             {{"@@PURPOSE@@", filled(setSubmitPurpose, {{"@@REPLICATES@@", count}})},
                              {"@@CANCEL_MARK@@", cancelMarkName},
                              {"@@CLEAR_STATE@@", "rm -rf " + statisticsClaimName + "\n"},
                              {"@@SUBMISSIONS@@", filled(setSubmissions, {{"@@REPLICATES@@", count}})}}),
                      true});
    return true;
}

QStringList SlurmScripts::setReadmeSection(const GromacsProjectSettings& settings, int replicates)
{
    // Builds on the single run's section, so that engine, limits and environment lines read the
    // same in both.
    QStringList lines = readmeSection(settings);
    lines[2] = QString("This replicate set was generated for a Slurm cluster: slurm/ holds job_prepare.sh (the "
                       "system's preparation and minimization in this folder, stages [0/12] to [6/12]), "
                       "job_replicate.sh (one job array of %1 tasks, started once the preparation completed "
                       "successfully: task K runs rep_K's NVT, NPT, production, trajectory exports and "
                       "run_analysis.sh), job_statistics.sh (quormd-cli derive of the set: every replicate's derived "
                       "interface metrics, then REPLICATE_SUMMARY.tsv and the replicates_*.xvg overlays) and "
                       "submit.sh.")
                   .arg(replicates);
    // Inserted after the replaced description and before the engine line, which moves on by one.
    // The replacement of entry 2 above does not change the positions.
    lines.insert(3, QStringLiteral(
                        "A replicate whose segment stops before the time limit continues in a new job of its own task "
                        "only (sbatch --array=K). The replicates therefore end at different times and in jobs no one "
                        "could name beforehand: each marks its end in slurm/state/, and the last one to finish submits "
                        "the statistics job, which prints DONE. quormd-cli status lists every replicate's task with its "
                        "stage and the set's verdict."));
    return lines;
}

// Turns a folder that was generated as a single cluster project, with its replicate folders
// already in place, into a set that runs as one job array. It works on freshly generated folders:
// a second call would no longer find the single run's README section and would fail.
bool SlurmScripts::writeReplicateSet(const GromacsProjectSettings& settings, int replicates,
                                     const std::vector<PdbProtein>& units, QString* error)
{
    std::vector<SlurmScriptFile> files;
    // All texts are made before the first change on disk, so settings that are refused leave the
    // folder as it was.
    if (!setFiles(settings, replicates, units, &files, error))
        return false;
    const QDir set(settings.projectDir);
    // A set has no production or analysis job of its own, and scripts left behind could still be
    // submitted by hand. The preparation script is removed as well and written anew below.
    for (const QString& name : jobNames)
        QFile::remove(set.filePath(jobScriptName(name)));
    // Stops at the first file that cannot be written; those written before it stay in place.
    for (const SlurmScriptFile& file : files)
    {
        const QString path = set.filePath(file.name);
        if (!(file.executable ? GromacsProject::writeExecutableFile(path, file.text, error)
                              : GromacsProject::writeFile(path, file.text, error)))
            return false;
    }
    // Made again from the settings and searched for word for word, so the settings must be the
    // ones the README was written with. The same text is looked for in each replicate's README
    // below.
    const QString singleSection = readmeSection(settings).join(QLatin1Char('\n'));
    if (!replaceInFile(set.filePath(QStringLiteral("README_QUOR_MD.txt")), singleSection,
                       setReadmeSection(settings, replicates).join(QLatin1Char('\n')), error))
        return false;
    // Counts from 1 like the tasks of the job array, so the number in each README is the task id
    // that squeue and the output file names show.
    for (int number = 1; number <= replicates; ++number)
    {
        // A replicate's own slurm folder is removed whole, and one that does not exist counts as
        // removed. The README is changed only afterwards, so it does not send the user to the set
        // folder while the old scripts are still there.
        const QDir replicate(set.filePath(ReplicateSet::replicateFolderName(number)));
        // A replicate runs as a task of the set's array; a job chain of its own would prepare anew.
        if (!QDir(replicate.filePath(folderName)).removeRecursively())
            return fail(error, "Cannot remove: " + replicate.filePath(folderName));
        const QString section =
            QString("Running on a cluster\n\nThis replicate runs as task %1 of the replicate set's Slurm job array "
                    "(../slurm/job_replicate.sh): submit and follow the set folder (bash SET_DIR/slurm/submit.sh, "
                    "quormd-cli status SET_DIR), not this folder.")
                .arg(number);
        if (!replaceInFile(replicate.filePath(QStringLiteral("README_QUOR_MD.txt")), singleSection, section, error))
            return false;
    }
    return true;
}
