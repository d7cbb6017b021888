#pragma once

#include "platform/slurmclient.h"
#include "project/runsettings.h"

#include <QString>
#include <QStringList>

#include <vector>

// One recorded job of a project's cluster run, as Slurm and the job's output file tell it.
struct ClusterJobStatus
{
    SlurmJobRecord record;    // its line of slurm/JOBS.tsv
    SlurmJobState state;      // Slurm's account of it; UNKNOWN when no Slurm command knows the job
    QString stageLine;        // the last stage marker line it printed ("[9/12] production MD"); empty before any
    int stagePercent = -1;    // how far its running mdrun stage has come, 0 to 100; negative when unknown
    QString continuedIn;      // the job that goes on with its work from the checkpoint; empty when none
    bool printedDone = false; // it printed the pipeline's closing DONE line
    QString failureReason;    // the failing step's error it printed; empty when it printed none
    int replicate = 0;        // a replicate set's task: the replicate it runs (1 for rep_01); 0 for a job of the whole run
    int replicates = 0;       // a replicate set's task: how many replicates the set has
    bool replicateComplete = false; // a replicate set's task: it printed that its replicate is complete
};

enum class ClusterRunVerdict
{
    Running, // jobs still wait or run
    Done,    // every job completed and the last one printed DONE
    Failed   // a job ended without completing, or waits for one that did
};

// A project's cluster run as a whole.
struct ClusterRunStatus
{
    std::vector<ClusterJobStatus> jobs; // in the order recorded
    ClusterRunVerdict verdict = ClusterRunVerdict::Running;
    int failedJob = -1; // the index of the job whose failure failed the run; -1 while none has
    QString reason;     // why it failed: that job's error, else Slurm's account of that job
    int percent = 0; // how far the whole run has come, 0 to 100
    int replicates = 0;         // a replicate set: how many replicates it has; 0 for a single run
    int replicatesFinished = 0; // a replicate set: how many of them completed
    size_t recordCount = 0;     // how many lines of the jobs record it was made of
};

// Submitting, following and cancelling the Slurm jobs of a project generated for a cluster: the
// jobs record slurm/JOBS.tsv is what the window, the command line and the job scripts share.
// Stateless.
class SlurmRun
{
public:
    // True for a project folder generated for Slurm (it has slurm/job_common.sh).
    static bool isClusterProject(const QString& projectFolder);
    // True for a replicate set generated for Slurm (it has slurm/job_replicate.sh).
    static bool isClusterReplicateSet(const QString& projectFolder);
    // The names of the jobs submit() submits, in run order: a single run's three, or a replicate
    // set's preparation and job array (the last replicate to finish submits the statistics).
    static QStringList submittedJobNames(const QString& projectFolder);

    // Submits the project's jobs (submittedJobNames), each waiting for the one before it to
    // complete successfully, and records each as it is submitted. Refused while recorded jobs
    // still wait or run. jobIds gets the ids in run order.
    static bool submit(const QString& projectFolder, QStringList* jobIds, QString* error = nullptr);

    // Stops every job of the run: first marks the project so that no job submits a
    // continuation, then cancels each recorded job that has not ended, again for any job recorded
    // meanwhile. cancelled gets the ids cancelled.
    static bool cancel(const QString& projectFolder, QStringList* cancelled, QString* error = nullptr);

    // The run from its records, Slurm's states of those jobs and the jobs' output files. A
    // replicate set's job array counts as one job per task, each task with its replicate.
    static ClusterRunStatus status(const QString& projectFolder, const std::vector<SlurmJobRecord>& records,
                                   const std::vector<SlurmJobState>& states);
    // status() with the record read and Slurm asked, each Slurm command within its time limit.
    // False, with the reason, when the record cannot be read, holds no job, or Slurm cannot be asked.
    static bool queryStatus(const QString& projectFolder, ClusterRunStatus* status, QString* error = nullptr);

    // "production job 1234: RUNNING · [9/12] production MD · 45%", "replicate 2/3 job 1235_2: ..."
    // for a replicate set's task; the failure, the continuation
    // or what to do after Slurm ended the job where there is one to tell. In Traditional Chinese
    // for the window's Chinese mode.
    static QString jobLine(const ClusterJobStatus& job, bool chinese = false);
    // "Cluster run: DONE", "Cluster run: RUNNING · 45%" or "Cluster run: FAILED · <reason>"; a
    // replicate set's running line adds "replicates finished 1/3", its failure names the replicate.
    static QString verdictLine(const ClusterRunStatus& run, bool chinese = false);
    // Why the run failed, in English or Traditional Chinese; the engine's error as it printed it.
    static QString failureText(const ClusterRunStatus& run, bool chinese = false);

    // The validation report's account of where the run ran (this computer, or Slurm with its
    // job ids), with which engine, ranks and threads and in how many production segments, then
    // whether the production trajectory is continuous: no md.partNNNN files, and md.xtc holds
    // the frames md.mdp asks for.
    static QStringList reportLines(const QString& projectFolder, const GromacsProjectSettings& settings,
                                   const std::vector<MdpFileValues>& mdpFiles);

    // The failing step's error in a job's output, as a local run reports it: the engine's error
    // block, else the FAILED line's own words; empty when the output has no FAILED line.
    static QString failureReason(const QString& output);
};
