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

// Continuing a stopped run from its last checkpoint, and extending a finished production run, of
// a run folder or of every replicate of a replicate set. Both write a shell script and a batch
// file of the same name (continue_run.bat, extend_run.bat) into the folder, which the window and
// quormd-cli run with live output, as they run run_project.sh or run_project.bat; every
// continuation and extension that succeeds adds a row to the run folder's RUN_CONTINUATIONS.tsv.
// Stateless.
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

    // Writes continue_run.sh and .bat: the stopped stage from its checkpoint (mdrun -cpi -append),
    // or from its start when it has none, then the remaining stages. gmx empty: the run's own
    // executable. For a replicate set: its preparation again from the beginning when it did not
    // finish, then every replicate; else each replicate that is not complete, one after the other
    // after its "=== Replicate k/N: rep_0k ===" line (the stopped one from its checkpoint, one
    // that has not begun its NVT from its beginning), through continue scripts written into its
    // folder. False, with a message that says why, when nothing is to be continued (a complete run
    // or set) or the folder cannot be continued; nothing is written then.
    static bool writeContinueScript(const QString& folder, const QString& gmx, QString* summary = nullptr,
                                    QString* error = nullptr);

    // Writes extend_run.sh and .bat, and md_extended.mdp (md.mdp with the raised nsteps, which
    // replaces it when the extension succeeds): md.tpr extended by ns nanoseconds (gmx
    // convert-tpr -extend), the production continued from md.cpt with -append at the same output
    // interval, then the trajectory exports again. A failed extension restores md.cpt,
    // md_prev.cpt, md.tpr, md.gro, md.mdp, md.log and md.edr from md_before_extension/ and md.xtc
    // as it was: the shell script cuts it back to its earlier length, the batch file, as cmd.exe
    // cannot cut a file, copies back the copy it kept. For a replicate set every replicate is
    // extended so, one after the other; the set's script stops at the first failure and says which
    // were extended. False, with the reason, for a run (or any replicate of a set) without a
    // finished production checkpoint or a length that is not positive; nothing is written then.
    static bool writeExtendScript(const QString& folder, double ns, const QString& gmx, QString* summary = nullptr,
                                  QString* error = nullptr);

    // The validation report's lines about RUN_CONTINUATIONS.tsv: one per continuation and
    // extension (time, action, stage, steps before and after), or a line saying there was none.
    static QStringList reportLines(const QString& folder);
};
