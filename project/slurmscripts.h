#pragma once

#include "model/pdbprotein.h"
#include "project/gromacsprojectsettings.h"

#include <QString>
#include <QStringList>

#include <vector>

// One file of a project's slurm/ folder as generation writes it.
struct SlurmScriptFile
{
    QString name;            // relative to the project folder, e.g. "slurm/job_production.sh"
    QString text;            // the file's text
    bool executable = false; // a shell script
};

// The Slurm job scripts of a project generated for a cluster: preparation and equilibration,
// production, and the trajectory exports with the analysis, chained by afterok dependencies, plus
// submit.sh and the functions they share. Every mdrun stage runs in segments that stop before
// the job's time limit and continue from their checkpoint in a new job of the same script, so a
// short wall time never fails a run. The stages print the same markers, FAILED and DONE lines as
// run_project.sh, whose stage commands they reuse. Stateless.
class SlurmScripts
{
public:
    static const QString folderName;    // "slurm"
    static const QStringList jobNames;  // "prepare", "production", "analysis", in run order
    static const QString cancelMarkName; // "slurm/CANCEL_REQUESTED": no job continues once it exists
    // A replicate set's jobs: "prepare", "replicate" (the job array, one task per replicate) and
    // "statistics", which the last replicate to finish submits.
    static const QString replicateJobName;    // "replicate"
    static const QString statisticsJobName;   // "statistics"
    // "slurm/state/statistics.submitted": the folder whose creation lets one replicate submit the
    // statistics job; a new submission removes it.
    static const QString statisticsClaimName;

    // The job script of a job name, relative to the project folder: "slurm/job_<name>.sh".
    static QString jobScriptName(const QString& jobName);
    // The output file of one job: "slurm/<name>-<job id>.out".
    static QString outputFileName(const QString& jobName, const QString& jobId);

    // Seconds of a wall time written HH:MM:SS (hours of any length); -1 when it is not.
    static int wallTimeSeconds(const QString& wallTime);
    // How long before the job's time limit each mdrun segment stops: a tenth of the wall time,
    // at least 15 s and at most 10 minutes.
    static int segmentMarginSeconds(int wallSeconds);

    // Why the cluster settings cannot be generated (a sentence naming the value), empty when
    // they can.
    static QString settingsProblem(const SlurmRunSettings& slurm);

    // The #SBATCH header of a job's script.
    static QString jobHeader(const GromacsProjectSettings& settings, const QString& jobName);
    // The lines that choose how the cluster's engine starts mdrun: srun inside a job and
    // mpirun outside one for an MPI build, the engine's own ranks for a thread-MPI build.
    static QString launcherLines(const GromacsProjectSettings& settings);

    // The protein units the last job's derived metrics compare: those of the settings' two
    // analysis chains, else the first two units; by their names in the segment map.
    static QStringList derivedUnits(const GromacsProjectSettings& settings, const std::vector<PdbProtein>& units);

    // Every file of the slurm/ folder. False, with the reason, when the settings cannot be
    // generated.
    static bool files(const GromacsProjectSettings& settings, const std::vector<PdbProtein>& units,
                      std::vector<SlurmScriptFile>* files, QString* error = nullptr);

    // The README's "Running on a cluster" section, heading first.
    static QStringList readmeSection(const GromacsProjectSettings& settings);

    // Every file of a replicate set's slurm/ folder: job_common.sh as for one run; job_prepare.sh,
    // which prepares the system in the set folder (stages [0/12] to [6/12]); job_replicate.sh, a
    // job array of tasks 1 to replicates whose task K runs rep_K from NVT to its analysis, a segment
    // continuing in a new job of task K alone; job_statistics.sh, the derived metrics of the set;
    // submit.sh. False, with the reason, when the settings cannot be generated.
    static bool setFiles(const GromacsProjectSettings& settings, int replicates, const std::vector<PdbProtein>& units,
                         std::vector<SlurmScriptFile>* files, QString* error = nullptr);
    // The set README's "Running on a cluster" section, heading first.
    static QStringList setReadmeSection(const GromacsProjectSettings& settings, int replicates);
    // Makes a replicate set generated with the cluster settings in settings.projectDir run on Slurm:
    // the set's slurm/ files replace the single run's, the replicates lose their own job chains, and
    // the READMEs tell how the set runs.
    static bool writeReplicateSet(const GromacsProjectSettings& settings, int replicates,
                                  const std::vector<PdbProtein>& units, QString* error = nullptr);
};
