#pragma once

#include <QString>
#include <QStringList>

// How far one mdrun stage of a run folder has come.
struct MdStageState
{
    QString name;           // nvt, npt or md: the -deffnm of the stage
    int stageNumber = 0;    // its marker number: 7, 8 or 9 of [N/12]
    bool started = false;   // its .tpr file is there
    qint64 checkpointStep = -1; // the step of its checkpoint; negative without one
    qint64 lastStep = -1;   // init-step + nsteps of its .tpr; negative when unknown
    double dtPs = 0.002;    // its time step, ps
    bool complete = false;  // the checkpoint reached lastStep
};

// Continuing a stopped run from its last checkpoint, and extending a finished production run.
// Both write a shell script into the run folder that the window and quormd-cli run with live
// output, as they run run_project.sh; every continuation and extension that succeeds adds a row
// to RUN_CONTINUATIONS.tsv. Stateless.
class RunContinuation
{
public:
    static const QString recordFileName;      // "RUN_CONTINUATIONS.tsv"
    static const QString continueScriptName;  // "continue_run.sh"
    static const QString extendScriptName;    // "extend_run.sh"
    static const QString extensionBackupName; // "md_before_extension": the files an extension may change

    // The state of stage name (nvt, npt or md) in folder, asked of gmx dump; a stage counts as
    // complete only when its checkpoint step reaches the run's last step.
    static bool stageState(const QString& gmx, const QString& folder, const QString& name, MdStageState& state,
                           QString* error = nullptr);

    // Writes continue_run.sh: the stopped stage from its checkpoint (mdrun -cpi -append), or from
    // its start when it has none, then the remaining stages. gmx empty: the run's own executable.
    // False, with a message that says why, when nothing is to be continued (a complete run) or the
    // folder cannot be continued; nothing is written then.
    static bool writeContinueScript(const QString& folder, const QString& gmx, QString* summary = nullptr,
                                    QString* error = nullptr);

    // Writes extend_run.sh: md.tpr extended by ns nanoseconds (gmx convert-tpr -extend), the
    // production continued from md.cpt with -append at the same output interval, md.mdp's nsteps
    // raised, then the trajectory exports again. A failed extension cuts md.xtc back to its
    // earlier length and restores md.cpt, md_prev.cpt, md.tpr, md.gro, md.mdp, md.log and md.edr
    // from md_before_extension/. False, with the reason, for a run without a finished production
    // checkpoint or a length that is not positive; nothing is written then.
    static bool writeExtendScript(const QString& folder, double ns, const QString& gmx, QString* summary = nullptr,
                                  QString* error = nullptr);

    // The validation report's lines about RUN_CONTINUATIONS.tsv: one per continuation and
    // extension (time, action, stage, steps before and after), or a line saying there was none.
    static QStringList reportLines(const QString& folder);
};
