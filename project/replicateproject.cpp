// The folder layout and the scripts of a replicate set.
#include "project/replicateproject.h"

#include "project/gromacsproject.h"
#include "project/replicateset.h"
#include "project/slurmscripts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

namespace
{

// Returns false so that a caller can store the reason and give up in one statement, return
// failWith(...). A null error means the caller does not want the reason.
bool failWith(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// Where the single run's scripts change from one part to the next: the end of the header, the
// start of the NVT stage, and in the batch file the start of its failure block.
const QString shellStagesStart = QStringLiteral("\necho\necho \"[0/12] Check GROMACS\"");
// The markers must match the text of GromacsProject::runShell and runBatch to the character,
// because the scripts are cut at the position indexOf finds for them. Each marker begins with a
// line break, so the blank line before a stage goes with the later part.
const QString shellNvtStart = QStringLiteral("\necho\necho \"[7/12] NVT\"");
const QString batchStagesStart = QStringLiteral("\necho.\necho [0/12] Check GROMACS");
const QString batchNvtStart = QStringLiteral("\necho.\necho [7/12] NVT");
const QString batchFailBlock = QStringLiteral("\n:fail\n");

QString replicateLine(int number, int replicates)
{
    return QString("=== Replicate %1/%2: %3 ===").arg(number).arg(replicates).arg(ReplicateSet::replicateFolderName(number));
}

// The files of the prepared system a replicate reads: the minimised structure, the topology with
// the include files pdb2gmx wrote beside it, and the chain-preserving structure the exports use.
const char* const shellPreparedSystemCopy = R"sh(
echo
echo "Prepared system of the replicate set: em.gro, topol.top and its include files, processed.pdb"
cp ../em.gro ../topol.top ../processed.pdb .
cp ../*.itp .
)sh";

// cmd goes on after a failed command, so each copy is followed by its own errorlevel test. The
// label fail is not in this text: it comes with the tail of the single run's batch file, which
// replicateRunBatch puts after it.
const char* const batchPreparedSystemCopy = R"(
echo.
echo Prepared system of the replicate set: em.gro, topol.top and its include files, processed.pdb
copy ..\em.gro em.gro >nul
if errorlevel 1 goto fail
copy ..\topol.top topol.top >nul
if errorlevel 1 goto fail
copy ..\processed.pdb processed.pdb >nul
if errorlevel 1 goto fail
copy ..\*.itp . >nul
if errorlevel 1 goto fail
)";

// Each replicate runs in a bash of its own, so a change of folder or variable there does not reach
// the set's script. Testing the command with if keeps control here when it fails, so that fail can
// name the replicate; fail itself must come from the part of the single run's script kept before
// these lines.
QString shellReplicateRuns(int replicates)
{
    QString text;
    for (int number = 1; number <= replicates; ++number)
    {
        const QString folder = ReplicateSet::replicateFolderName(number);
        text += "\necho\necho \"" + replicateLine(number, replicates) + "\"\n";
        text += "if ! bash " + folder + "/run_project.sh; then\n";
        text += "    fail \"Replicate " + folder + " failed; see its messages above.\"\n";
        text += "fi\n";
    }
    return text;
}

// Runs the replicates one after the other in the same cmd process. Without call, cmd would not
// come back from the first replicate's batch file.
QString batchReplicateRuns(int replicates)
{
    QString text;
    for (int number = 1; number <= replicates; ++number)
    {
        const QString folder = ReplicateSet::replicateFolderName(number);
        text += "\necho.\necho " + replicateLine(number, replicates) + "\n";
        // %~dp0 ends with a backslash, so the folder name follows it directly.
        text += "call \"%~dp0" + folder + "\\run_project.bat\"\n";
        text += "if errorlevel 1 goto fail\n";
        // The called file may leave another working folder behind, so the set's folder is made
        // current again before the next step.
        text += "cd /d \"%~dp0\"\n";
    }
    return text;
}

// Expects the replicate's own settings, with the seed already derived by generateReplicate, not
// the settings of the set.
QString replicateReadme(const GromacsProjectSettings& settings, int number, int replicates)
{
    const QString seed = settings.randomSeed < 0
                             ? QStringLiteral("random (the base seed is negative: GROMACS draws every replicate's seed)")
                             : QString::number(settings.randomSeed);
    return QString("\nReplicate set:\nReplicate %1 of %2 (%3); the set folder above prepared the system once.\n"
                   "Seed of this replicate (gen_seed and ld_seed): %4\n")
        .arg(number)
        .arg(replicates)
        .arg(ReplicateSet::replicateFolderName(number), seed);
}

// For a base seed of 10 and three replicates the seed line reads 11, 12, 13. A base seed of -1
// gives random, random, random and adds the closing sentence.
QString setReadme(const ReplicateSetRecord& record)
{
    QStringList seeds;
    for (const int seed : record.seeds)
        seeds << (seed < 0 ? QStringLiteral("random") : QString::number(seed));
    QString text = QString("\nReplicate set:\n%1 independent replicates in %2 ... %3. This folder prepares the system "
                           "once (stages [0/12] to [6/12]); each replicate runs its own NVT with new velocities, NPT "
                           "and production. The nvt.mdp, npt.mdp and md.mdp here are not run.\n"
                           "Replicate seeds: %4\n")
                       .arg(record.replicates)
                       .arg(ReplicateSet::replicateFolderName(1), ReplicateSet::replicateFolderName(record.replicates),
                            seeds.join(", "));
    if (record.baseSeed < 0)
        text += "The base seed is negative: every replicate's velocities come from a random seed, so the set cannot "
                "be reproduced exactly.\n";
    return text;
}

// Adds text by reading the whole file and writing it again through GromacsProject::writeFile. A
// file that cannot be opened counts as empty, so the result is then text alone.
bool appendToFile(const QString& path, const QString& text, QString* error)
{
    QFile file(path);
    QString existing;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        existing = QString::fromUtf8(file.readAll());
    // Closed first, because writeFile takes the same path next.
    file.close();
    return GromacsProject::writeFile(path, existing + text, error);
}

// Hidden and system entries count as content, because generate empties this folder after a failure
// and would delete them too. A path that names a file is neither new nor empty.
bool isNewOrEmptyFolder(const QString& path)
{
    return !QFileInfo::exists(path)
           || (QFileInfo(path).isDir()
               && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
}

// Leaves a folder that was new or empty before a failed generation empty again.
void emptyFolder(const QString& path)
{
    QDir folder(path);
    // The same filter as in isNewOrEmptyFolder, so whatever makes a folder count as filled is also
    // what gets removed. The list is taken before the first deletion.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
    {
        // isDir follows a symbolic link, so a link to a folder is told apart here and removed as a
        // link; the contents of its target stay.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

// Must run after GromacsProject::generate has filled the set folder, so that the set's own scripts
// are the ones that stand under these names. The chain stops at the first failed write, whose
// reason stays in error.
bool writeSetScripts(const GromacsProjectSettings& settings, int replicates, QString* error)
{
    const QDir set(settings.projectDir);
    return GromacsProject::writeExecutableFile(set.filePath("run_project.sh"),
                                               ReplicateProject::setRunShell(settings, replicates), error)
           && GromacsProject::writeFile(set.filePath("run_project.bat"), ReplicateProject::setRunBatch(settings, replicates),
                                        error)
           && GromacsProject::writeExecutableFile(set.filePath("run_analysis.sh"),
                                                  ReplicateProject::setAnalysisShell(replicates), error)
           && GromacsProject::writeFile(set.filePath("run_analysis.bat"), ReplicateProject::setAnalysisBatch(replicates),
                                        error);
}

// Builds a replicate as a full single-run project in its own subfolder and then puts the
// replicate's run scripts in place. Folder and seed are changed in a copy of the settings, so the
// set's settings serve unchanged for the next replicate.
bool generateReplicate(const GromacsProjectSettings& setSettings, int number, int replicates,
                       const std::vector<PdbProtein>& units, const PreflightReport& report, QString* error)
{
    GromacsProjectSettings settings = setSettings;
    settings.projectDir = QDir(setSettings.projectDir).filePath(ReplicateSet::replicateFolderName(number));
    settings.randomSeed = ReplicateProject::replicateSeed(setSettings.randomSeed, number);
    const QDir folder(settings.projectDir);
    // The order matters: the run scripts and the README addition are written over or onto what
    // generate has put into the folder.
    return GromacsProject::generate(settings, units, report, error)
           && GromacsProject::writeExecutableFile(folder.filePath("run_project.sh"),
                                                  ReplicateProject::replicateRunShell(settings), error)
           && GromacsProject::writeFile(folder.filePath("run_project.bat"), ReplicateProject::replicateRunBatch(settings),
                                        error)
           && appendToFile(folder.filePath("README_QUOR_MD.txt"), replicateReadme(settings, number, replicates), error);
}

bool writeSet(const GromacsProjectSettings& settings, int replicates, const std::vector<PdbProtein>& units,
              const PreflightReport& report, QString* error)
{
    ReplicateSetRecord record;
    record.replicates = replicates;
    record.baseSeed = settings.randomSeed;
    // The set folder is itself generated as a single-run project; its scripts are then cut down to
    // the preparation and the replicate calls.
    if (!GromacsProject::generate(settings, units, report, error) || !writeSetScripts(settings, replicates, error))
        return false;
    for (int number = 1; number <= replicates; ++number)
    {
        if (!generateReplicate(settings, number, replicates, units, report, error))
            return false;
        // One seed is added for each number in turn, so seeds[0] belongs to rep_01 and the list
        // has exactly the length ReplicateSet::write demands.
        record.seeds.push_back(ReplicateProject::replicateSeed(settings.randomSeed, number));
    }
    // The record is written after every replicate folder is in place, so it does not name a folder
    // that was not generated.
    return appendToFile(QDir(settings.projectDir).filePath("README_QUOR_MD.txt"), setReadme(record), error)
           && ReplicateSet::write(settings.projectDir, record, error);
}

} // namespace

// The sum is taken in 64 bits because it can pass the int range. With base seed 2147483647,
// replicate 1 gets 2147483648 % 2147483648 = 0 and replicate 2 gets 1; with base seed 10 they get
// 11 and 12.
int ReplicateProject::replicateSeed(int baseSeed, int number)
{
    if (baseSeed < 0)
        return -1;
    // Past the largest int the seeds wrap to 0, 1, ...: still distinct for any allowed count.
    return int((qint64(baseSeed) + number) % (qint64(INT_MAX) + 1));
}

QString ReplicateProject::setRunShell(const GromacsProjectSettings& settings, int replicates)
{
    const QString single = GromacsProject::runShell(settings);
    // Everything from the NVT marker on is dropped, the single run's own ending included, so a new
    // closing message has to be added.
    return single.left(single.indexOf(shellNvtStart)) + shellReplicateRuns(replicates)
           + "\necho\necho \"=== Replicate set complete: " + QString::number(replicates) + " replicates ===\"\necho DONE\n";
}

QString ReplicateProject::setRunBatch(const GromacsProjectSettings& settings, int replicates)
{
    const QString single = GromacsProject::runBatch(settings);
    // The single run's failure block is put back at the end, since the kept stages and the
    // replicate calls jump to fail. The exit /b 0 before it keeps a successful run from falling
    // into that block.
    return single.left(single.indexOf(batchNvtStart)) + batchReplicateRuns(replicates)
           + "\necho.\necho === Replicate set complete: " + QString::number(replicates)
           + " replicates ===\necho DONE\nexit /b 0\n" + single.mid(single.indexOf(batchFailBlock));
}

QString ReplicateProject::replicateRunShell(const GromacsProjectSettings& settings)
{
    const QString single = GromacsProject::runShell(settings);
    // The preparation stages between the two markers are replaced by the copy step. Its ../ paths
    // need the replicate folder, directly below the set folder, as working folder.
    return single.left(single.indexOf(shellStagesStart)) + QString::fromUtf8(shellPreparedSystemCopy)
           + single.mid(single.indexOf(shellNvtStart));
}

QString ReplicateProject::replicateRunBatch(const GromacsProjectSettings& settings)
{
    const QString single = GromacsProject::runBatch(settings);
    // The tail from the NVT marker on brings the failure block along, so the errorlevel tests of
    // the copy step have their label.
    return single.left(single.indexOf(batchStagesStart)) + QString::fromUtf8(batchPreparedSystemCopy)
           + single.mid(single.indexOf(batchNvtStart));
}

QString ReplicateProject::setAnalysisShell(int replicates)
{
    // This script shares nothing with the single run's script, so it sets its own strict mode and
    // goes to its own folder, from which the replicate paths below are relative.
    QString text = QStringLiteral("#!/usr/bin/env bash\nset -Eeuo pipefail\n\ncd \"$(dirname \"$0\")\"\n\n"
                                  "echo \"=== Quor MD Analysis of a replicate set ===\"\n");
    for (int number = 1; number <= replicates; ++number)
    {
        const QString folder = ReplicateSet::replicateFolderName(number);
        text += "\necho \"" + replicateLine(number, replicates) + "\"\n";
        text += "if ! bash " + folder + "/run_analysis.sh; then\n";
        text += "    echo \"Analysis failed in replicate " + folder + "; see its messages above.\"\n";
        text += "    exit 1\nfi\n";
    }
    return text;
}

QString ReplicateProject::setAnalysisBatch(int replicates)
{
    // With delayed expansion off, an exclamation mark in a folder path stays as it is.
    QString text = QStringLiteral("@echo off\nsetlocal DisableDelayedExpansion\ncd /d \"%~dp0\"\n\n"
                                  "echo === Quor MD Analysis of a replicate set ===\n");
    for (int number = 1; number <= replicates; ++number)
    {
        const QString folder = ReplicateSet::replicateFolderName(number);
        text += "\necho " + replicateLine(number, replicates) + "\n";
        text += "call \"%~dp0" + folder + "\\run_analysis.bat\"\n";
        text += "if errorlevel 1 goto fail\n";
        text += "cd /d \"%~dp0\"\n";
    }
    // The replicates share one label, so its message names none of them; the replicate line
    // printed last shows which one failed.
    text += "exit /b 0\n\n:fail\necho Analysis failed in a replicate; see its messages above.\nexit /b 1\n";
    return text;
}

bool ReplicateProject::generate(const GromacsProjectSettings& settings, int replicates,
                                const std::vector<PdbProtein>& units, const PreflightReport& report, QString* error)
{
    // Checked before anything touches the disk, so a wrong count leaves even a filled folder
    // alone.
    if (replicates < 1 || replicates > maximumReplicates)
        return failWith(error, QString("Replicates must be from 1 to %1, not %2; nothing was written.")
                                   .arg(maximumReplicates)
                                   .arg(replicates));
    // This test has to come before any write: the cleanup below deletes whatever is in the folder,
    // which must then be nothing but this call's own files.
    if (!isNewOrEmptyFolder(settings.projectDir))
        return failWith(error, "The replicate set folder exists and is not empty: " + settings.projectDir);
    // The Slurm scripts are written only when enabled and after the set itself; if they fail, the
    // whole set is removed as well.
    if (writeSet(settings, replicates, units, report, error)
        && (!settings.slurm.enabled || SlurmScripts::writeReplicateSet(settings, replicates, units, error)))
        return true;
    emptyFolder(settings.projectDir);
    return false;
}
