// Continuing a stopped run and extending a finished one.
#include "project/runcontinuation.h"

#include "project/gromacsproject.h"
#include "project/runsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>

const QString RunContinuation::recordFileName = QStringLiteral("RUN_CONTINUATIONS.tsv");
const QString RunContinuation::continueScriptName = QStringLiteral("continue_run.sh");
const QString RunContinuation::extendScriptName = QStringLiteral("extend_run.sh");
const QString RunContinuation::extensionBackupName = QStringLiteral("md_before_extension");

namespace
{

bool failWith(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

struct MdStage
{
    const char* name;
    int number;
};

const MdStage mdStages[] = {{"nvt", 7}, {"npt", 8}, {"md", 9}};

// The whole text gmx dump prints for one file; empty when it fails.
QString dumpText(const QString& gmx, const QString& option, const QString& path)
{
    QProcess process;
    process.start(gmx, {QStringLiteral("dump"), option, path});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The number after "key =" on the first line that holds it; negative when none does.
qint64 dumpedInteger(const QString& text, const QString& key)
{
    const QRegularExpression pattern("^\\s*" + QRegularExpression::escape(key) + "\\s*=\\s*(-?\\d+)\\s*$",
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

double dumpedReal(const QString& text, const QString& key, double fallback)
{
    const QRegularExpression pattern("^\\s*" + QRegularExpression::escape(key) + "\\s*=\\s*([-+0-9.eE]+)\\s*$",
                                     QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(text);
    bool ok = false;
    const double value = match.hasMatch() ? match.captured(1).toDouble(&ok) : fallback;
    return ok ? value : fallback;
}

// The single run's script cut at its stage markers.
const QString shellStagesStart = QStringLiteral("\necho\necho \"[0/12] Check GROMACS\"");
const QString gpuModeReset = QStringLiteral("echo \"CPU mode selected before runtime GPU probe.\" > GPU_RUNTIME_MODE.txt\n");

QString stageStart(int number)
{
    return QString("\necho\necho \"[%1/12]").arg(number);
}

// The script's functions and settings, without the line that forgets the GPU probe's result:
// a continued run keeps the mode its NVT stage chose.
QString continuationHeader(const QString& single)
{
    QString header = single.left(single.indexOf(shellStagesStart));
    header.remove(gpuModeReset);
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
    return single.mid(single.indexOf(stageStart(first)));
}

bool readRunSettings(const QString& folder, GromacsProjectSettings& settings, QString* error)
{
    RunSettingsRecord record;
    QString reason;
    if (!RunSettings::read(folder, record, &reason))
        return failWith(error, "Cannot continue this run: " + reason);
    settings = record.settings;
    settings.projectDir = folder;
    return true;
}

QString chosenGmx(const GromacsProjectSettings& settings, const QString& gmx)
{
    if (!gmx.trimmed().isEmpty())
        return gmx.trimmed();
    return settings.gmxPath.trimmed().isEmpty() ? QStringLiteral("gmx") : settings.gmxPath.trimmed();
}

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

bool writeScript(const QString& folder, const QString& name, const QString& text, QString* error)
{
    return GromacsProject::writeExecutableFile(QDir(folder).filePath(name), text, error);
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
    rm -f md_extended.tpr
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
sed -i -E "s/^(nsteps[[:space:]]*=[[:space:]]*)-?[0-9]+/\1@@NSTEPS_AFTER@@/" md.mdp
EXTENDING=no
record_run_change extend md @@STEPS_BEFORE@@ @@STEPS_AFTER@@
echo "The production run is longer now: run the GROMACS analysis again for results that cover it."
)sh";

} // namespace

bool RunContinuation::stageState(const QString& gmx, const QString& folder, const QString& name, MdStageState& state,
                                 QString* error)
{
    const QDir dir(folder);
    state = MdStageState();
    state.name = name;
    for (const MdStage& stage : mdStages)
        if (name == QLatin1String(stage.name))
            state.stageNumber = stage.number;
    state.started = QFileInfo::exists(dir.filePath(name + ".tpr"));
    if (!state.started)
        return true;
    const QString tpr = dumpText(gmx, QStringLiteral("-s"), dir.filePath(name + ".tpr"));
    const qint64 nsteps = dumpedInteger(tpr, QStringLiteral("nsteps"));
    if (nsteps < 0)
        return failWith(error, "Cannot read the run length of " + dir.filePath(name + ".tpr") + " with " + gmx + " dump");
    state.lastStep = std::max<qint64>(0, dumpedInteger(tpr, QStringLiteral("init-step"))) + nsteps;
    state.dtPs = dumpedReal(tpr, QStringLiteral("dt"), 0.002);
    const QString checkpoint = dir.filePath(name + ".cpt");
    if (!QFileInfo::exists(checkpoint))
        return true;
    state.checkpointStep = dumpedInteger(dumpText(gmx, QStringLiteral("-cp"), checkpoint), QStringLiteral("step"));
    if (state.checkpointStep < 0)
        return failWith(error, "Cannot read the step of the checkpoint " + checkpoint + " with " + gmx + " dump");
    state.complete = state.checkpointStep >= state.lastStep;
    return true;
}

bool RunContinuation::writeContinueScript(const QString& folder, const QString& gmx, QString* summary, QString* error)
{
    GromacsProjectSettings settings;
    if (!readRunSettings(folder, settings, error))
        return false;
    settings.gmxPath = chosenGmx(settings, gmx);
    if (!QFileInfo::exists(QDir(folder).filePath("em.gro")))
        return failWith(error, "Cannot continue this run: its preparation did not finish (no em.gro). Run the "
                               "project again.");
    const QString single = GromacsProject::runShell(settings);
    QString stages;
    for (const MdStage& stage : mdStages)
    {
        MdStageState state;
        if (!stageState(settings.gmxPath, folder, QString::fromLatin1(stage.name), state, error))
            return false;
        if (state.complete)
            continue;
        if (state.checkpointStep >= 0)
        {
            stages = continuedStageText(state) + stagesFrom(single, stage.number + 1);
            if (summary)
                *summary = QString("%1 continues from its checkpoint at step %2 of %3.")
                               .arg(state.name)
                               .arg(state.checkpointStep)
                               .arg(state.lastStep);
        }
        else
        {
            stages = stagesFrom(single, stage.number);
            if (summary)
                *summary = QString("%1 starts again from its beginning: it has no checkpoint.").arg(state.name);
        }
        break;
    }
    if (stages.isEmpty())
    {
        if (QFileInfo::exists(QDir(folder).filePath("md_gui_nojump.xtc")))
            return failWith(error, "The run is complete: every MD stage reached its last step and the trajectory "
                                   "exports are there. Nothing was changed.");
        stages = stagesFrom(single, 10);
        if (summary)
            *summary = QStringLiteral("Every MD stage is complete; the trajectory exports run again.");
    }
    return writeScript(folder, continueScriptName, continuationHeader(single) + stages, error);
}

bool RunContinuation::writeExtendScript(const QString& folder, double ns, const QString& gmx, QString* summary,
                                        QString* error)
{
    if (!(ns > 0.0))
        return failWith(error, "The extension must be longer than 0 ns. Nothing was changed.");
    GromacsProjectSettings settings;
    if (!readRunSettings(folder, settings, error))
        return false;
    settings.gmxPath = chosenGmx(settings, gmx);
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath("md.cpt")) || !QFileInfo::exists(dir.filePath("md.tpr")))
        return failWith(error, "Cannot extend this run: it has no production checkpoint (md.cpt and md.tpr). "
                               "Nothing was changed.");
    MdStageState production;
    if (!stageState(settings.gmxPath, folder, QStringLiteral("md"), production, error))
        return false;
    if (!production.complete)
        return failWith(error, "Cannot extend this run: its production stopped at step "
                                   + QString::number(production.checkpointStep) + " of "
                                   + QString::number(production.lastStep)
                                   + ". Continue the run first. Nothing was changed.");
    const double extendPs = ns * 1000.0;
    const qint64 stepsAfter = production.lastStep + qint64(std::llround(extendPs / production.dtPs));
    // The last-frame export is taken at the new end of the production.
    settings.productionPs = int(std::lround(double(stepsAfter) * production.dtPs));
    const QString single = GromacsProject::runShell(settings);
    QString extension = QString::fromUtf8(extensionStageText);
    extension.replace(QLatin1String("@@EXTEND_PS@@"), QString::number(extendPs, 'g', 12))
        .replace(QLatin1String("@@STEPS_BEFORE@@"), QString::number(production.lastStep))
        .replace(QLatin1String("@@STEPS_AFTER@@"), QString::number(stepsAfter))
        .replace(QLatin1String("@@NSTEPS_AFTER@@"), QString::number(stepsAfter));
    if (summary)
        *summary = QString("Production extends by %1 ps: step %2 to %3.")
                       .arg(QString::number(extendPs, 'g', 12))
                       .arg(production.lastStep)
                       .arg(stepsAfter);
    return writeScript(folder, extendScriptName, continuationHeader(single) + extension + stagesFrom(single, 10), error);
}

QStringList RunContinuation::reportLines(const QString& folder)
{
    QFile file(QDir(folder).filePath(recordFileName));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("Continuations and extensions: none (the run ran in one go).")};
    QStringList lines = {QStringLiteral("Continuations and extensions (") + recordFileName + QStringLiteral("):")};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
    {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (line.startsWith(QLatin1Char('#')) || fields.size() < 5)
            continue;
        lines << QString("- %1: %2 of %3, step %4 to %5").arg(fields[0], fields[1], fields[2], fields[3], fields[4]);
    }
    return lines;
}
