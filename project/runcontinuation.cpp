// Continuing a stopped run and extending a finished one.
#include "project/runcontinuation.h"

#include "project/gromacsproject.h"
#include "project/replicateproject.h"
#include "project/replicateset.h"
#include "project/runsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

// Works out how far the MD stages of a run folder have come and writes the shell and batch scripts
// that finish a stopped run or lengthen a finished one; the only program it starts itself is the
// GROMACS dump command. Stage states come from the run input and checkpoint files, and the new
// scripts are the single run's scripts cut at their stage markers, with a resumed or extended
// stage put between header and remaining stages. For a replicate set the same is done for each
// replicate, and a set script calls the results in order. The written scripts log each change in a
// table, which is read back for the report.
const QString RunContinuation::recordFileName = QStringLiteral("RUN_CONTINUATIONS.tsv");
const QString RunContinuation::continueScriptName = QStringLiteral("continue_run.sh");
const QString RunContinuation::extendScriptName = QStringLiteral("extend_run.sh");
// The extension script templates below spell out this folder name, and the record's file name, as
// plain text, so a change here must be made there too.
const QString RunContinuation::extensionBackupName = QStringLiteral("md_before_extension");

namespace
{

// Stores the reason, if the caller wants one, and gives the false to return.
bool failWith(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

struct MdStage
{
    // The base name of the stage's files, as in nvt.tpr and nvt.cpt.
    const char* name;
    // The number in the stage's marker, such as 7 in [7/12].
    int number;
};

// Kept in the order the stages run, because continuationOf resumes at the first one that is not
// complete.
const MdStage mdStages[] = {{"nvt", 7}, {"npt", 8}, {"md", 9}};

// The whole text gmx dump prints for one file; empty when it fails.
QString dumpText(const QString& gmx, const QString& option, const QString& path)
{
    QProcess process;
    // The arguments go to the program as a list without a shell, so a path with spaces needs no
    // quoting.
    process.start(gmx, {QStringLiteral("dump"), option, path});
    // Waits at most two minutes. A program that cannot be started, runs too long, crashes or ends
    // with an error code gives empty text, in which the searches below find nothing.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The number after "key =" on the first line that holds it; negative when none does.
qint64 dumpedInteger(const QString& text, const QString& key)
{
    // The key is anchored to the start of its line, so looking for step does not stop at
    // init-step. A line "nsteps = 50000" gives 50000.
    const QRegularExpression pattern("^\\s*" + QRegularExpression::escape(key) + "\\s*=\\s*(-?\\d+)\\s*$",
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(text);
    // A value of -1 in the dump and a missing key look the same to the caller, so this suits only
    // numbers that are not negative when valid.
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

double dumpedReal(const QString& text, const QString& key, double fallback)
{
    const QRegularExpression pattern("^\\s*" + QRegularExpression::escape(key) + "\\s*=\\s*([-+0-9.eE]+)\\s*$",
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(text);
    // ok becomes true only through a successful conversion, so both a missing key and text that is
    // not a number end in the fallback.
    bool ok = false;
    const double value = match.hasMatch() ? match.captured(1).toDouble(&ok) : fallback;
    return ok ? value : fallback;
}

// The single run's script cut at its stage markers.
const QString shellStagesStart = QStringLiteral("\necho\necho \"[0/12] Check GROMACS\"");
// Must equal the line in the single run's script exactly, line break included, or remove finds
// nothing to take out.
const QString gpuModeReset = QStringLiteral("echo \"CPU mode selected before runtime GPU probe.\" > GPU_RUNTIME_MODE.txt\n");

// Leaves out the stage's title, so a stage can be found by number alone: 8 gives the start of the
// line with [8/12].
QString stageStart(int number)
{
    return QString("\necho\necho \"[%1/12]").arg(number);
}

// The script's functions and settings, without the line that forgets the GPU probe's result:
// a continued run keeps the mode its NVT stage chose.
QString continuationHeader(const QString& single)
{
    // Ends just before stage 0, so the functions and settings are kept and no stage runs yet.
    QString header = single.left(single.indexOf(shellStagesStart));
    header.remove(gpuModeReset);
    // The single run's header starts with MD_FLAGS for the CPU; a recorded successful probe turns
    // -nb cpu into -nb gpu. A missing mode file makes grep fail quietly and the CPU flags stay.
    // The record function writes the heading only when the table does not exist yet, so later
    // changes add rows to the same file.
    header += QStringLiteral(R"sh(if grep -q "probe passed" GPU_RUNTIME_MODE.txt 2> /dev/null; then
    MD_FLAGS="${MD_FLAGS/-nb cpu/-nb gpu}"
fi

# Adds a row to the record of continuations and extensions the validation report lists.
record_run_change() {
    if [ ! -e RUN_CONTINUATIONS.tsv ]; then
        printf '# time\taction\tstage\tsteps before\tsteps after\n' > RUN_CONTINUATIONS.tsv
    fi
    printf '%s\t%s\t%s\t%s\t%s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" "$2" "$3" "$4" >> RUN_CONTINUATIONS.tsv
}
)sh");
    return header;
}

// The stages of the single run's script from stage number first on, to its end.
QString stagesFrom(const QString& single, int first)
{
    // Starts at the blank line before the stage, so the result can follow any text that ends with
    // a line break. Stage 10, the first after production MD, is where the callers start the
    // trajectory exports.
    return single.mid(single.indexOf(stageStart(first)));
}

// The same cuts of the single run's batch file.
const QString batchStagesStart = QStringLiteral("\necho.\necho [0/12] Check GROMACS");
// Like its shell counterpart, this has to match the batch file's line to the character.
const QString batchGpuModeReset = QStringLiteral("echo CPU mode selected before runtime GPU probe.> GPU_RUNTIME_MODE.txt\n");

// The blank line is echo. here, where the shell script has a plain echo; otherwise the marker is
// built in the same way.
QString batchStageStart(int number)
{
    return QString("\necho.\necho [%1/12]").arg(number);
}

QString batchStagesFrom(const QString& singleBatch, int first)
{
    return singleBatch.mid(singleBatch.indexOf(batchStageStart(first)));
}

// The engine as the batch file's commands call it, between their double quotes: taken from its
// version check, where it is already quoted for cmd.
QString batchGmx(const QString& singleBatch)
{
    // Relies on the version check being the first command after the stage 0 heading. From a line
    // "C:\gromacs\gmx.exe" --version, with its quotes, the search starts after the opening quote
    // and ends before the closing one, which leaves C:\gromacs\gmx.exe.
    const QString checkStart = batchStagesStart + QStringLiteral("\n\"");
    const qsizetype start = singleBatch.indexOf(checkStart) + checkStart.size();
    return singleBatch.mid(start, singleBatch.indexOf(QLatin1String("\" --version"), start) - start);
}

QString batchContinuationHeader(const QString& singleBatch)
{
    // Cut before stage 0 and freed of the reset line in the same way as the shell header.
    QString header = singleBatch.left(singleBatch.indexOf(batchStagesStart));
    header.remove(batchGpuModeReset);
    // GPU_MODE is cleared first so that a value inherited from the environment does not count. set
    // /p reads the first line of the file, and the comparison needs the whole sentence, so any
    // other text leaves the CPU flags in place.
    header += QStringLiteral("set \"GPU_MODE=\"\n"
                             "if exist GPU_RUNTIME_MODE.txt set /p GPU_MODE=<GPU_RUNTIME_MODE.txt\n"
                             "if \"%GPU_MODE%\"==\"GPU runtime probe passed; MD stages use GPU non-bonded "
                             "acceleration.\" set \"MD_FLAGS=%MD_FLAGS:-nb cpu=-nb gpu%\"\n");
    return header;
}

// The batch form of record_run_change, called as a subroutine after the script's last exit: the
// time from PowerShell, else cmd's own date and time, which follow the locale. The redirections
// come first: a row ends with a digit, which cmd would take for a handle number before ">>".
QString batchRecordSubroutine()
{
    // Within the for command the redirection needs its caret, or cmd would apply it to the for
    // line itself. When PowerShell gives nothing the variable stays undefined and the next line
    // fills it from cmd. The final exit /b returns to the line after the call.
    return QStringLiteral("\n:record_run_change\n"
                          "set \"RUN_CHANGE_TIME=\"\n"
                          "for /f \"delims=\" %%t in ('powershell -NoProfile -Command \"Get-Date -Format "
                          "'yyyy-MM-dd HH:mm:ss'\" 2^>nul') do set \"RUN_CHANGE_TIME=%%t\"\n"
                          "if not defined RUN_CHANGE_TIME set \"RUN_CHANGE_TIME=%DATE% %TIME:~0,8%\"\n"
                          "if not exist RUN_CONTINUATIONS.tsv > RUN_CONTINUATIONS.tsv echo # time\taction\tstage\t"
                          "steps before\tsteps after\n"
                          ">> RUN_CONTINUATIONS.tsv echo %RUN_CHANGE_TIME%\t%~1\t%~2\t%~3\t%~4\n"
                          "exit /b 0\n");
}

// A run folder's continue or extend script in its two forms.
struct Scripts
{
    QString shell;
    QString batch;
};

// settings is changed only when the record could be read.
bool readRunSettings(const QString& folder, GromacsProjectSettings& settings, QString* error)
{
    RunSettingsRecord record;
    QString reason;
    if (!RunSettings::read(folder, record, &reason))
        return failWith(error, "Cannot continue this run: " + reason);
    settings = record.settings;
    // The folder as it is now takes the place of the recorded one, so a run folder that was moved
    // is worked on where it lies.
    settings.projectDir = folder;
    return true;
}

// The caller's engine comes first, then the one from the run's settings, and last plain gmx, which
// the system looks up on its search path. Text of spaces alone counts as not given.
QString chosenGmx(const GromacsProjectSettings& settings, const QString& gmx)
{
    if (!gmx.trimmed().isEmpty())
        return gmx.trimmed();
    return settings.gmxPath.trimmed().isEmpty() ? QStringLiteral("gmx") : settings.gmxPath.trimmed();
}

// Valid only for a stage with a checkpoint. For md stopped at step 25000 of 50000, the heading
// reads [9/12] production MD ... step 25000 of 50000, and the last line becomes record_run_change
// continue md 25000 50000. With -append, mdrun goes on writing to the stage's existing output
// files.
QString continuedStageText(const MdStageState& state)
{
    return QString("\necho\necho \"[%1/12] %2 continued from its checkpoint: step %3 of %4\"\n"
                   "# shellcheck disable=SC2086 # MD_FLAGS must split into words.\n"
                   "\"$GMX\" mdrun -deffnm %5 -cpi %5.cpt -append $MD_FLAGS\n"
                   "record_run_change continue %5 %3 %4\n")
        .arg(state.stageNumber)
        .arg(state.name == QLatin1String("md") ? QStringLiteral("production MD") : state.name.toUpper())
        .arg(state.checkpointStep)
        .arg(state.lastStep)
        .arg(state.name);
}

// The same stage for cmd, with an errorlevel test so that only a successful mdrun reaches the
// record. %MD_FLAGS% survives the arg calls because they replace only a percent sign followed by a
// digit.
QString batchContinuedStageText(const MdStageState& state, const QString& gmx)
{
    return QString("\necho.\necho [%1/12] %2 continued from its checkpoint: step %3 of %4\n"
                   "\"%6\" mdrun -deffnm %5 -cpi %5.cpt -append %MD_FLAGS%\n"
                   "if errorlevel 1 goto fail\n"
                   "call :record_run_change continue %5 %3 %4\n")
        .arg(state.stageNumber)
        .arg(state.name == QLatin1String("md") ? QStringLiteral("production MD") : state.name.toUpper())
        .arg(state.checkpointStep)
        .arg(state.lastStep)
        .arg(state.name, gmx);
}

// Writes the shell script as name (….sh) and the batch file beside it as the same name with .bat.
bool writeScripts(const QString& folder, const QString& name, const Scripts& scripts, QString* error)
{
    // completeBaseName drops only the last suffix, so continue_run.sh gets continue_run.bat beside
    // it.
    const QDir dir(folder);
    return GromacsProject::writeExecutableFile(dir.filePath(name), scripts.shell, error)
           && GromacsProject::writeFile(dir.filePath(QFileInfo(name).completeBaseName() + ".bat"), scripts.batch,
                                        error);
}

// The production part of an extension: every file mdrun -append may change is kept first, and
// the failure handler puts them back as they were while the extension runs.
const char* const extensionStageText = R"sh(
echo
echo "[9/12] production MD extended by @@EXTEND_PS@@ ps: step @@STEPS_BEFORE@@ to @@STEPS_AFTER@@"
BACKUP=md_before_extension
rm -rf "$BACKUP"
mkdir "$BACKUP"
# mdrun -append cuts md.log back to the checkpoint's length before it appends, so the log and
# the energies are kept whole; the trajectory, which ends at the checkpoint, by its length.
for kept in md.cpt md_prev.cpt md.tpr md.gro md.mdp md.log md.edr; do
    if [ -e "$kept" ]; then
        cp -p "$kept" "$BACKUP/"
    fi
done
stat -c %s md.xtc > "$BACKUP/md.xtc.size"
EXTENDING=yes
# md.gro is kept above; GROMACS' own numbered backup of it would be left behind by a failure.
export GMX_MAXBACKUP=-1
restore_before_extension() {
    truncate -s "$(cat "$BACKUP/md.xtc.size")" md.xtc
    if [ ! -e "$BACKUP/md_prev.cpt" ]; then
        rm -f md_prev.cpt
    fi
    cp -p "$BACKUP"/md*.cpt "$BACKUP"/md.tpr "$BACKUP"/md.gro "$BACKUP"/md.mdp "$BACKUP"/md.log "$BACKUP"/md.edr .
    rm -f md_extended.tpr md_extended.mdp
}
fail() {
    if [ "$EXTENDING" = yes ]; then
        EXTENDING=no
        restore_before_extension
        echo "The extension failed; the run is as it was before it."
    fi
    echo
    echo "FAILED. $1"
    exit 1
}
"$GMX" convert-tpr -s md.tpr -extend @@EXTEND_PS@@ -o md_extended.tpr
mv md_extended.tpr md.tpr
# shellcheck disable=SC2086 # MD_FLAGS must split into words.
"$GMX" mdrun -deffnm md -cpi md.cpt -append $MD_FLAGS
mv md_extended.mdp md.mdp
EXTENDING=no
record_run_change extend md @@STEPS_BEFORE@@ @@STEPS_AFTER@@
echo "The production run is longer now: run the GROMACS analysis again for results that cover it."
)sh";

// The batch form: cmd.exe cannot cut a file back to a length, so the trajectory is kept as a
// copy too, which needs nothing beyond cmd itself.
const char* const batchExtensionStageText = R"(
echo.
echo [9/12] production MD extended by @@EXTEND_PS@@ ps: step @@STEPS_BEFORE@@ to @@STEPS_AFTER@@
if exist md_before_extension rmdir /s /q md_before_extension
mkdir md_before_extension
if errorlevel 1 goto fail
rem mdrun -append cuts md.log back to the checkpoint's length before it appends, so the log and
rem the energies are kept whole, as is the trajectory.
@@KEEP_FILES@@set "GMX_MAXBACKUP=-1"
"@@GMX@@" convert-tpr -s md.tpr -extend @@EXTEND_PS@@ -o md_extended.tpr
if errorlevel 1 goto extension_failed
move /y md_extended.tpr md.tpr >nul
if errorlevel 1 goto extension_failed
"@@GMX@@" mdrun -deffnm md -cpi md.cpt -append %MD_FLAGS%
if errorlevel 1 goto extension_failed
move /y md_extended.mdp md.mdp >nul
if errorlevel 1 goto extension_failed
call :record_run_change extend md @@STEPS_BEFORE@@ @@STEPS_AFTER@@
echo The production run is longer now: run the GROMACS analysis again for results that cover it.
goto extension_done
:extension_failed
@@RESTORE_FILES@@if not exist md_before_extension\md_prev.cpt if exist md_prev.cpt del /q md_prev.cpt
if exist md_extended.tpr del /q md_extended.tpr
if exist md_extended.mdp del /q md_extended.mdp
echo The extension failed; the run is as it was before it.
goto fail
:extension_done
)";

// The files an extension may change, kept before it and put back when it fails.
const char* const extensionKeptFiles[] = {"md.cpt", "md_prev.cpt", "md.tpr", "md.gro", "md.mdp", "md.log", "md.edr",
                                          "md.xtc"};

// Makes two lines for each kept file; md_prev.cpt, for example, is copied only if it exists. A
// failed copy jumps to fail and not to extension_failed, because at this point the run's own files
// are unchanged and there is nothing to put back.
QString batchKeepLines()
{
    QString lines;
    for (const char* name : extensionKeptFiles)
        lines += QString("if exist %1 copy /b /y %1 md_before_extension\\%1 >nul\nif errorlevel 1 goto fail\n")
                     .arg(QLatin1String(name));
    return lines;
}

// The reverse of batchKeepLines: only files found in the backup folder are copied back. No line
// jumps away on an error, so the remaining files are still tried. A md_prev.cpt that the extension
// itself created has no backup; the template deletes it after these lines.
QString batchRestoreLines()
{
    QString lines;
    for (const char* name : extensionKeptFiles)
        lines += QString("if exist md_before_extension\\%1 copy /b /y md_before_extension\\%1 %1 >nul\n")
                     .arg(QLatin1String(name));
    return lines;
}

// md.mdp with the production's new step count, written beside it for the extension to take
// once mdrun has succeeded.
QString extendedMdp(const QString& mdp, qint64 stepsAfter)
{
    // The name, the equals sign and the spacing are captured and kept; only the number is
    // replaced, and whatever follows it on the line stays.
    static const QRegularExpression nsteps(QStringLiteral("^(nsteps\\s*=\\s*)-?\\d+"),
                                           QRegularExpression::MultilineOption);
    QString text = mdp;
    // The step digits follow \1 directly. The pattern has a single group, so \175000 is still read
    // as group 1 followed by 75000, and "nsteps = 50000" becomes "nsteps = 75000".
    return text.replace(nsteps, "\\1" + QString::number(stepsAfter));
}

// What continuing one run folder takes: the stages of its scripts after their headers, or nothing
// when every MD stage is complete and the trajectory exports are there.
struct FolderContinuation
{
    // When true, stages and summary are empty and no script is to be written for the folder.
    bool complete = false;
    Scripts stages;
    QString summary;
};

// Walks the stages in run order and stops at the first incomplete one, which decides the result.
// The caller makes sure that the preparation is finished and passes in the single run's scripts
// already built with the chosen engine.
bool continuationOf(const QString& folder, const Scripts& single, const QString& gmx,
                    FolderContinuation& continuation, QString* error)
{
    // Clears what an earlier call may have left, so complete and stages belong to this folder
    // alone.
    continuation = FolderContinuation();
    for (const MdStage& stage : mdStages)
    {
        MdStageState state;
        if (!RunContinuation::stageState(gmx, folder, QString::fromLatin1(stage.name), state, error))
            return false;
        if (state.complete)
            continue;
        if (state.checkpointStep >= 0)
        {
            // The resumed stage replaces the script's own text for it, so the rest begins one
            // stage later: an interrupted NPT, stage 8, is followed by everything from stage 9 on.
            continuation.stages = {continuedStageText(state) + stagesFrom(single.shell, stage.number + 1),
                                   batchContinuedStageText(state, batchGmx(single.batch))
                                       + batchStagesFrom(single.batch, stage.number + 1)};
            continuation.summary = QString("%1 continues from its checkpoint at step %2 of %3.")
                                       .arg(state.name)
                                       .arg(state.checkpointStep)
                                       .arg(state.lastStep);
        }
        else
        {
            // Nothing can be resumed without a checkpoint, so the script's own text for this stage
            // is used from its start. This also covers a stage whose .tpr does not exist yet.
            continuation.stages = {stagesFrom(single.shell, stage.number),
                                   batchStagesFrom(single.batch, stage.number)};
            continuation.summary = QString("%1 starts again from its beginning: it has no checkpoint.").arg(state.name);
        }
        return true;
    }
    // This trajectory file stands for the finished exports. If it is missing although production
    // is complete, the script starts at stage 10 and runs no MD.
    if (QFileInfo::exists(QDir(folder).filePath("md_gui_nojump.xtc")))
    {
        continuation.complete = true;
        return true;
    }
    continuation.stages = {stagesFrom(single.shell, 10), batchStagesFrom(single.batch, 10)};
    continuation.summary = QStringLiteral("Every MD stage is complete; the trajectory exports run again.");
    return true;
}

// The single run's scripts with the chosen engine.
Scripts singleRunScripts(const GromacsProjectSettings& settings)
{
    // The caller must have put the chosen engine into settings.gmxPath before, since the script
    // text is built from it.
    return {GromacsProject::runShell(settings), GromacsProject::runBatch(settings)};
}

// The whole continue scripts of a run folder from its continuation.
Scripts continueScripts(const Scripts& single, const FolderContinuation& continuation)
{
    // The batch subroutine goes to the very end, where only a call reaches it.
    return {continuationHeader(single.shell) + continuation.stages.shell,
            batchContinuationHeader(single.batch) + continuation.stages.batch + batchRecordSubroutine()};
}

// The production extension of one run folder: its scripts, md.mdp as it is to be after the
// extension, and what it does; nothing is written yet.
struct FolderExtension
{
    Scripts scripts;
    // Written as md_extended.mdp; the script moves it over md.mdp after mdrun has succeeded, so a
    // failed extension leaves the old step count in place.
    QString extendedMdp;
    QString summary;
};

// Only reads the folder and fills extension, which lets the set version check every replicate
// before it writes to any of them.
bool extensionOf(const QString& folder, double ns, const QString& gmx, FolderExtension& extension, QString* error)
{
    GromacsProjectSettings settings;
    if (!readRunSettings(folder, settings, error))
        return false;
    // Set before the scripts are built, so the dump calls here and the commands in the scripts use
    // the same engine.
    settings.gmxPath = chosenGmx(settings, gmx);
    const QDir dir(folder);
    // convert-tpr needs the old run input and mdrun the checkpoint, so both must be there.
    if (!QFileInfo::exists(dir.filePath("md.cpt")) || !QFileInfo::exists(dir.filePath("md.tpr")))
        return failWith(error, "Cannot extend this run: it has no production checkpoint (md.cpt and md.tpr). "
                               "Nothing was changed.");
    MdStageState production;
    if (!RunContinuation::stageState(settings.gmxPath, folder, QStringLiteral("md"), production, error))
        return false;
    // An extension starts from the end of the planned run. A production that stopped early has to
    // be continued first, or the step numbers worked out below would not fit its checkpoint.
    if (!production.complete)
        return failWith(error, "Cannot extend this run: its production stopped at step "
                                   + QString::number(production.checkpointStep) + " of "
                                   + QString::number(production.lastStep)
                                   + ". Continue the run first. Nothing was changed.");
    QFile mdp(dir.filePath("md.mdp"));
    if (!mdp.open(QIODevice::ReadOnly | QIODevice::Text))
        return failWith(error, "Cannot extend this run: cannot read " + mdp.fileName() + ". Nothing was changed.");
    const double extendPs = ns * 1000.0;
    // Rounded and not cut, because a quotient of decimal fractions can come out just below a whole
    // number. With 10 ns, a time step of 0.002 ps and a last step of 50000, extendPs is 10000,
    // which adds 5000000 steps and gives 5050000.
    const qint64 stepsAfter = production.lastStep + qint64(std::llround(extendPs / production.dtPs));
    // The last-frame export is taken at the new end of the production.
    settings.productionPs = int(std::lround(double(stepsAfter) * production.dtPs));
    // Built only after productionPs has its new value, so that the export stage in these scripts
    // uses it: in the example above, 5050000 steps of 0.002 ps make 10100 ps.
    const Scripts single = singleRunScripts(settings);
    const std::initializer_list<std::pair<const char*, QString>> values = {
        {"@@EXTEND_PS@@", QString::number(extendPs, 'g', 12)},
        {"@@STEPS_BEFORE@@", QString::number(production.lastStep)},
        {"@@STEPS_AFTER@@", QString::number(stepsAfter)},
        {"@@KEEP_FILES@@", batchKeepLines()},
        {"@@RESTORE_FILES@@", batchRestoreLines()},
        {"@@GMX@@", batchGmx(single.batch)}};
    QString shellStage = QString::fromUtf8(extensionStageText);
    QString batchStage = QString::fromUtf8(batchExtensionStageText);
    // Both templates go through the whole list, and a placeholder that one of them lacks changes
    // nothing there. The engine is the last entry, so its path is not searched for the other
    // placeholders.
    for (const auto& [placeholder, value] : values)
    {
        shellStage.replace(QLatin1String(placeholder), value);
        batchStage.replace(QLatin1String(placeholder), value);
    }
    // The new production part takes the place of stage 9, and the exports from stage 10 on follow,
    // so they cover the longer trajectory. In the batch file the record subroutine must again come
    // last.
    extension.scripts = {continuationHeader(single.shell) + shellStage + stagesFrom(single.shell, 10),
                         batchContinuationHeader(single.batch) + batchStage + batchStagesFrom(single.batch, 10)
                             + batchRecordSubroutine()};
    extension.extendedMdp = extendedMdp(QString::fromUtf8(mdp.readAll()), stepsAfter);
    extension.summary = QString("Production extends by %1 ps: step %2 to %3.")
                            .arg(QString::number(extendPs, 'g', 12))
                            .arg(production.lastStep)
                            .arg(stepsAfter);
    return true;
}

// The new md.mdp text is written first, so an extend script is not left without the file it moves
// into place at its end.
bool writeExtension(const QString& folder, const FolderExtension& extension, QString* error)
{
    return GromacsProject::writeFile(QDir(folder).filePath("md_extended.mdp"), extension.extendedMdp, error)
           && writeScripts(folder, RunContinuation::extendScriptName, extension.scripts, error);
}

// Gives the same text as the run script of the set, so a continued set prints the same headings:
// replicate 2 of 3 reads "=== Replicate 2/3: rep_02 ===".
QString replicateLine(int number, int replicates)
{
    return QString("=== Replicate %1/%2: %3 ===")
        .arg(number)
        .arg(replicates)
        .arg(ReplicateSet::replicateFolderName(number));
}

// A replicate set's continue or extend scripts, put together step by step: they run scripts of
// its replicates, each after the line the set's run script prints for it.
struct SetScripts
{
    QString shell;
    QString batch;
    QString batchFailures; // the batch file's failure labels, after its last exit
};

// Both headers go to the script's own folder, since the replicate scripts are called by paths
// relative to the set. The failure labels start empty.
SetScripts setScriptsStart(const QString& title)
{
    return {"#!/usr/bin/env bash\nset -Eeuo pipefail\n\ncd \"$(dirname \"$0\")\"\n\necho \"=== " + title + " ===\"\n",
            "@echo off\nsetlocal DisableDelayedExpansion\ncd /d \"%~dp0\"\n\necho === " + title + " ===\n", QString()};
}

// The lines are put into the scripts as they are, inside double quotes for the shell and bare for
// cmd, so they must be plain text without characters that either would interpret.
void addSetLines(SetScripts& scripts, const QStringList& lines)
{
    scripts.shell += QStringLiteral("\necho\n");
    scripts.batch += QStringLiteral("\necho.\n");
    for (const QString& line : lines)
    {
        scripts.shell += "echo \"" + line + "\"\n";
        scripts.batch += "echo " + line + "\n";
    }
}

// The replicate's script (a .sh name; the batch file calls the .bat beside it); when it fails,
// the set's script prints failureLines and FAILED with failure, and stops.
void addSetReplicateStep(SetScripts& scripts, int number, int replicates, const QString& scriptName,
                         const QStringList& failureLines, const QString& failure)
{
    const QString folder = ReplicateSet::replicateFolderName(number);
    const QString line = replicateLine(number, replicates);
    // The if keeps the set's script running after a failed replicate long enough to print the
    // failure lines, despite its set -e.
    scripts.shell += "\necho\necho \"" + line + "\"\nif ! bash " + folder + "/" + scriptName + "; then\n    echo\n";
    for (const QString& failureLine : failureLines)
        scripts.shell += "    echo \"" + failureLine + "\"\n";
    scripts.shell += "    echo \"FAILED. " + failure + "\"\n    exit 1\nfi\n";
    // Each replicate gets its own label, such as failed_rep_02, because the message differs from
    // one to the next. After a success the set's folder is made current again for the next call.
    scripts.batch += "\necho.\necho " + line + "\ncall \"%~dp0" + folder + "\\"
                     + QFileInfo(scriptName).completeBaseName() + ".bat\"\nif errorlevel 1 goto failed_" + folder
                     + "\ncd /d \"%~dp0\"\n";
    // Collected apart from the main text: the label blocks may only follow the script's last exit,
    // or a successful run would pass through them.
    scripts.batchFailures += "\n:failed_" + folder + "\necho.\n";
    for (const QString& failureLine : failureLines)
        scripts.batchFailures += "echo " + failureLine + "\n";
    scripts.batchFailures += "echo FAILED. " + failure + "\nexit /b 1\n";
}

// Takes its own copy of the parts and closes them. In the batch file DONE and exit /b 0 come
// before the collected failure labels, which are then reached only by goto.
Scripts finishedSetScripts(SetScripts scripts, const QStringList& endLines)
{
    addSetLines(scripts, endLines);
    return {scripts.shell + "echo DONE\n", scripts.batch + "echo DONE\nexit /b 0\n" + scripts.batchFailures};
}

// Reads the set folder's own settings and its replicate folders. The engine chosen here also
// serves for the replicates, in place of any their own settings name.
bool setFolders(const QString& setDir, GromacsProjectSettings& settings, QStringList& folders, const QString& gmx,
                QString* error)
{
    if (!readRunSettings(setDir, settings, error) || !ReplicateSet::replicateFolders(setDir, folders, error))
        return false;
    settings.gmxPath = chosenGmx(settings, gmx);
    return true;
}

// A set whose preparation did not finish runs it again from its beginning, then every replicate:
// no replicate can have started without the minimised structure.
bool writeSetPreparationAgain(const QString& setDir, const GromacsProjectSettings& settings, int replicates,
                              QString* summary, QString* error)
{
    // The summary is optional, as in the other writers. Only the set's script is written; it calls
    // the replicates' run scripts, which are already in their folders.
    if (summary)
        *summary = QStringLiteral("The preparation of the replicate set did not finish (no em.gro): it runs again "
                                  "from its beginning, then every replicate.");
    return writeScripts(setDir, RunContinuation::continueScriptName,
                        {ReplicateProject::setRunShell(settings, replicates),
                         ReplicateProject::setRunBatch(settings, replicates)},
                        error);
}

// Works in two passes: the first reads every replicate and collects its scripts, the second writes
// them. A replicate that cannot be read therefore ends the call before any script has been
// written.
bool writeSetContinueScript(const QString& setDir, const QString& gmx, QString* summary, QString* error)
{
    GromacsProjectSettings settings;
    QStringList folders;
    if (!setFolders(setDir, settings, folders, gmx, error))
        return false;
    const int replicates = int(folders.size());
    // em.gro is the end product of the preparation that the replicates copy, so without it no
    // replicate can be continued.
    if (!QFileInfo::exists(QDir(setDir).filePath("em.gro")))
        return writeSetPreparationAgain(setDir, settings, replicates, summary, error);
    QStringList notes;
    std::vector<std::pair<QString, Scripts>> replicateScripts; // a folder and its continue scripts
    SetScripts set = setScriptsStart(QStringLiteral("Quor MD: continuing a replicate set"));
    for (int index = 0; index < replicates; ++index)
    {
        const QString& folder = folders[index];
        const QString name = QFileInfo(folder).fileName();
        GromacsProjectSettings replicate;
        if (!readRunSettings(folder, replicate, error))
            return false;
        replicate.gmxPath = settings.gmxPath;
        Scripts scripts;
        // Before its NVT a replicate holds at most a part of the prepared system: it starts afresh.
        if (!QFileInfo::exists(QDir(folder).filePath("nvt.tpr")))
        {
            // The replicate's full run script is used as its continue script. It copies the
            // prepared system again, so a copy that broke off halfway does no harm.
            scripts = {ReplicateProject::replicateRunShell(replicate), ReplicateProject::replicateRunBatch(replicate)};
            notes << name + " starts from its beginning.";
        }
        else
        {
            const Scripts single = singleRunScripts(replicate);
            FolderContinuation continuation;
            if (!continuationOf(folder, single, settings.gmxPath, continuation, error))
                return false;
            if (continuation.complete)
            {
                notes << name + " is complete; it is left as it is.";
                // A complete replicate gets a line in the set's script but no step, so its scripts
                // and files are not touched.
                addSetLines(set, {notes.last()});
                continue;
            }
            scripts = continueScripts(single, continuation);
            notes << name + ": " + continuation.summary;
        }
        replicateScripts.emplace_back(folder, scripts);
        addSetReplicateStep(set, index + 1, replicates, RunContinuation::continueScriptName, {},
                            "Replicate " + name + " failed; see its messages above.");
    }
    // Nothing left to do is reported as a failure, so the caller does not take an old continue
    // script for a new one.
    if (replicateScripts.empty())
        return failWith(error, "The replicate set is complete: every replicate reached its last step and has its "
                               "trajectory exports. Nothing was changed.");
    // The replicates' scripts are written before the set's script that calls them.
    for (const auto& [folder, scripts] : replicateScripts)
        if (!writeScripts(folder, RunContinuation::continueScriptName, scripts, error))
            return false;
    if (summary)
        *summary = notes.join(QLatin1Char('\n'));
    return writeScripts(setDir, RunContinuation::continueScriptName,
                        finishedSetScripts(set, {QString("=== Replicate set complete: %1 replicates ===").arg(replicates)}),
                        error);
}

// Every replicate must have a finished production before any is extended; the set's script
// extends one after the other and stops at the first failure (a failed extension leaves its
// replicate as it was), saying which were extended and which not begun.
bool writeSetExtendScript(const QString& setDir, double ns, const QString& gmx, QString* summary, QString* error)
{
    GromacsProjectSettings settings;
    QStringList folders;
    if (!setFolders(setDir, settings, folders, gmx, error))
        return false;
    const int replicates = int(folders.size());
    QStringList names;
    QStringList notes;
    std::vector<FolderExtension> extensions;
    for (const QString& folder : folders)
    {
        const QString name = QFileInfo(folder).fileName();
        FolderExtension extension;
        // The reason is caught separately so that the replicate's name can be put before it.
        QString reason;
        if (!extensionOf(folder, ns, settings.gmxPath, extension, &reason))
            return failWith(error, "Cannot extend the replicate set: " + name + ": " + reason);
        names << name;
        notes << name + ": " + extension.summary;
        extensions.push_back(extension);
    }
    SetScripts set = setScriptsStart(QStringLiteral("Quor MD: extending every replicate of a set"));
    // Writes none for an empty list, which occurs before the first replicate and after the last.
    auto listed = [](const QStringList& list) { return list.isEmpty() ? QStringLiteral("none") : list.join(", "); };
    // A second loop, because each failure message needs the names of the later replicates too.
    // With three replicates, the step for index 1 says "Extended: rep_01. Not begun: rep_03."; for
    // index 0 it says "Extended: none."
    for (int index = 0; index < replicates; ++index)
        addSetReplicateStep(set, index + 1, replicates, RunContinuation::extendScriptName,
                            {"Extended: " + listed(names.mid(0, index)) + ". Not begun: "
                             + listed(names.mid(index + 1)) + "."},
                            names[index] + " failed; see its messages above (a failed extension leaves it as it "
                                           "was).");
    // Reached only when every replicate has passed its checks, so a replicate that cannot be
    // extended keeps the others from getting new scripts as well.
    for (int index = 0; index < replicates; ++index)
        if (!writeExtension(folders[index], extensions[size_t(index)], error))
            return false;
    if (summary)
        *summary = "Every replicate's production extends: " + notes.join(" ");
    return writeScripts(setDir, RunContinuation::extendScriptName,
                        finishedSetScripts(set, {"Extended: " + names.join(", ") + "."}), error);
}

} // namespace

bool RunContinuation::stageState(const QString& gmx, const QString& folder, const QString& name, MdStageState& state,
                                 QString* error)
{
    const QDir dir(folder);
    state = MdStageState();
    state.name = name;
    // A name that is not in the table leaves the stage number at its default.
    for (const MdStage& stage : mdStages)
        if (name == QLatin1String(stage.name))
            state.stageNumber = stage.number;
    state.started = QFileInfo::exists(dir.filePath(name + ".tpr"));
    // A stage without a .tpr has not begun. That is a valid state and not an error, so the call
    // succeeds with complete unset.
    if (!state.started)
        return true;
    const QString tpr = dumpText(gmx, QStringLiteral("-s"), dir.filePath(name + ".tpr"));
    const qint64 nsteps = dumpedInteger(tpr, QStringLiteral("nsteps"));
    // Also refuses a run input with nsteps = -1, which in GROMACS means a run without an end: it
    // has no last step to compare with.
    if (nsteps < 0)
        return failWith(error, "Cannot read the run length of " + dir.filePath(name + ".tpr") + " with " + gmx + " dump");
    // The step count is relative to the first step: init-step 10000 with nsteps 50000 ends at
    // 60000. When init-step is not found the search gives -1, and max turns that into 0.
    state.lastStep = std::max<qint64>(0, dumpedInteger(tpr, QStringLiteral("init-step"))) + nsteps;
    state.dtPs = dumpedReal(tpr, QStringLiteral("dt"), 0.002);
    const QString checkpoint = dir.filePath(name + ".cpt");
    // Started but without a checkpoint is valid too; continuationOf then runs the stage from its
    // beginning.
    if (!QFileInfo::exists(checkpoint))
        return true;
    state.checkpointStep = dumpedInteger(dumpText(gmx, QStringLiteral("-cp"), checkpoint), QStringLiteral("step"));
    // A checkpoint that is there but cannot be read is an error. Taken for a missing one, it would
    // make the stage start over.
    if (state.checkpointStep < 0)
        return failWith(error, "Cannot read the step of the checkpoint " + checkpoint + " with " + gmx + " dump");
    state.complete = state.checkpointStep >= state.lastStep;
    return true;
}

bool RunContinuation::writeContinueScript(const QString& folder, const QString& gmx, QString* summary, QString* error)
{
    // Asked first, because a set has its own script structure and its replicates are judged one by
    // one.
    if (ReplicateSet::isReplicateSet(folder))
        return writeSetContinueScript(folder, gmx, summary, error);
    GromacsProjectSettings settings;
    if (!readRunSettings(folder, settings, error))
        return false;
    settings.gmxPath = chosenGmx(settings, gmx);
    // A single run without the minimised structure is sent back to its project script; only a
    // replicate set has its preparation repeated from here.
    if (!QFileInfo::exists(QDir(folder).filePath("em.gro")))
        return failWith(error, "Cannot continue this run: its preparation did not finish (no em.gro). Run the "
                               "project again.");
    const Scripts single = singleRunScripts(settings);
    FolderContinuation continuation;
    if (!continuationOf(folder, single, settings.gmxPath, continuation, error))
        return false;
    // A finished run gives false with the reason, and no script is written.
    if (continuation.complete)
        return failWith(error, "The run is complete: every MD stage reached its last step and the trajectory "
                               "exports are there. Nothing was changed.");
    if (summary)
        *summary = continuation.summary;
    return writeScripts(folder, continueScriptName, continueScripts(single, continuation), error);
}

bool RunContinuation::writeExtendScript(const QString& folder, double ns, const QString& gmx, QString* summary,
                                        QString* error)
{
    // Written as a negation so that a value that is not a number is refused too. It comes before
    // the set is told from the single run, so it holds for both.
    if (!(ns > 0.0))
        return failWith(error, "The extension must be longer than 0 ns. Nothing was changed.");
    if (ReplicateSet::isReplicateSet(folder))
        return writeSetExtendScript(folder, ns, gmx, summary, error);
    FolderExtension extension;
    if (!extensionOf(folder, ns, gmx, extension, error))
        return false;
    if (summary)
        *summary = extension.summary;
    return writeExtension(folder, extension, error);
}

QStringList RunContinuation::reportLines(const QString& folder)
{
    QFile file(QDir(folder).filePath(recordFileName));
    // The table is created by the scripts at the first change, so a file that cannot be opened is
    // taken as a run without changes.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("Continuations and extensions: none (the run ran in one go).")};
    QStringList lines = {QStringLiteral("Continuations and extensions (") + recordFileName + QStringLiteral("):")};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
    {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Skips the heading row, the empty piece after the last line break, and rows with fewer
        // than the five fields used below.
        if (line.startsWith(QLatin1Char('#')) || fields.size() < 5)
            continue;
        // All five fields are filled in at once, so a percent sign in one is not taken for a
        // placeholder. A row with continue, md, 25000 and 50000 after its time reads "continue of
        // md, step 25000 to 50000".
        lines << QString("- %1: %2 of %3, step %4 to %5").arg(fields[0], fields[1], fields[2], fields[3], fields[4]);
    }
    return lines;
}
