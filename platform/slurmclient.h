#pragma once

#include "platform/scriptrunner.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

// One job (or one task of a job array) as Slurm reports it.
struct SlurmJobState
{
    QString jobId;    // "123", "123_4" for an array task, "123_[5-9]" for array tasks not yet started
    QString state;    // Slurm's state word: PENDING, RUNNING, COMPLETING, COMPLETED, FAILED, TIMEOUT,
                      // CANCELLED, NODE_FAIL, OUT_OF_MEMORY, ...; UNKNOWN when Slurm no longer knows the job
    QString reason;   // why the job waits or ended as Slurm words it ("Dependency", "NonZeroExitCode",
                      // "None"); empty when not reported
    QString exitCode; // "<exit status>:<signal>" as Slurm prints it ("3:0", "0:15"); empty when not reported
};

// One line of a project's jobs record: a job the workbench or a job script submitted.
struct SlurmJobRecord
{
    QString jobId;        // as sbatch returned it
    QString name;         // what the job does: "prepare", "production", "analysis" or a segment name
    QDateTime submitted;  // when it was submitted, with its offset from UTC
    QString dependency;   // sbatch's dependency text ("afterok:123"); empty when the job waits for none
};

// What to hand to sbatch.
struct SlurmSubmission
{
    QString script;        // path of the job script
    QString workingFolder; // the job's working folder and the folder sbatch runs in (so also the
                           // job's SLURM_SUBMIT_DIR); empty: the caller's current folder
    QString afterOkJobId;  // the job starts only after this job completed successfully; empty: none
};

// Submitting, following and cancelling Slurm jobs through sbatch, squeue, scontrol, sacct and
// scancel, each started with an argument list and a short time limit; and the project's record
// of submitted jobs. The functions taking command output are pure. Stateless.
class SlurmClient
{
public:
    static const int commandTimeLimitMs;  // 10000: no Slurm command may block the caller longer
    static const QString jobsFileName;    // "slurm/JOBS.tsv", relative to the project folder
    static const QString jobsFileHeader;  // "#job_id\tname\tsubmitted\tdependency"

    // True for a job id Slurm hands out: digits, optionally "_" and an array task number.
    static bool isJobId(const QString& text);

    // sbatch --parsable [--dependency=afterok:ID] [--chdir DIR] script
    static Platform::ScriptCommand submitCommand(const SlurmSubmission& submission);
    // The job id in sbatch --parsable's output ("123" or "123;cluster"); empty when there is none.
    static QString parseSubmitOutput(const QString& output);
    // Submits the job script and returns the id Slurm gave the job.
    static bool submit(const SlurmSubmission& submission, QString* jobId, QString* error = nullptr);

    // squeue -h -t all -j ids -o "%i|%T|%r": every job the controller still holds, finished ones included.
    static Platform::ScriptCommand queueQuery(const QStringList& jobIds);
    // The records of squeue's "%i|%T|%r" lines.
    static std::vector<SlurmJobState> parseQueue(const QString& output);
    // scontrol -o show job ID: the job's (or the array's tasks') full record, with the exit code.
    static Platform::ScriptCommand jobQuery(const QString& jobId);
    // The records of scontrol show job, one-line (-o) or multi-line; array tasks are named
    // ArrayJobId_ArrayTaskId as squeue names them.
    static std::vector<SlurmJobState> parseJobDetails(const QString& output);
    // sacct -n -P -X -j ids -o JobID,State,ExitCode: jobs the controller has forgotten, when the
    // cluster keeps accounting.
    static Platform::ScriptCommand accountingQuery(const QStringList& jobIds);
    // The records of sacct's "JobID|State|ExitCode" lines; job steps ("123.batch") are left out and
    // "CANCELLED by 0" reads CANCELLED.
    static std::vector<SlurmJobState> parseAccounting(const QString& output);
    // The state of each job: squeue for all of them at once, then scontrol for each one that has
    // ended (for its exit code) or that squeue no longer lists, then sacct for any still unknown.
    // A job id of an array yields one record per task. A job no command knows is UNKNOWN.
    // Fails only when the controller cannot be asked at all.
    static bool queryStates(const QStringList& jobIds, std::vector<SlurmJobState>* states, QString* error = nullptr);

    // scancel ids
    static Platform::ScriptCommand cancelCommand(const QStringList& jobIds);
    static bool cancel(const QStringList& jobIds, QString* error = nullptr);

    // True once the job has ended for good: COMPLETED, FAILED, CANCELLED, TIMEOUT, NODE_FAIL,
    // OUT_OF_MEMORY, PREEMPTED, BOOT_FAIL, DEADLINE.
    static bool isFinished(const QString& state);
    // One plain sentence on what happened to the job and what to do about it, in English or in
    // Traditional Chinese; empty while the job waits or runs normally.
    static QString diagnosis(const SlurmJobState& job, bool chinese = false);

    // One line of the jobs record, newline included: the fields joined by tabs, the time as
    // "2026-12-21T07:30:38+01:00" (as date -Iseconds writes it; UTC as "Z"), "none" for no dependency.
    static QString jobsLine(const SlurmJobRecord& record);
    // The records of a jobs record's text. A last line without its newline is one still being
    // written and is left out, as are comment lines and lines with fewer than four fields.
    static std::vector<SlurmJobRecord> parseJobs(const QString& text);
    // Writes the project's jobs record anew (header, then one line per record) through a
    // temporary file, creating the slurm folder.
    static bool writeJobs(const QString& projectFolder, const std::vector<SlurmJobRecord>& records,
                          QString* error = nullptr);
    // Adds one line to the end of the project's jobs record with a single append, as the job
    // scripts do with ">>"; starts the record when there is none. A line an interrupted writer
    // left without its newline stays a line of its own.
    static bool appendJob(const QString& projectFolder, const SlurmJobRecord& record, QString* error = nullptr);
    // The records of the project's jobs record; an empty list when there is none yet.
    static bool readJobs(const QString& projectFolder, std::vector<SlurmJobRecord>* records, QString* error = nullptr);
};
