// The run and prepared folders of a workspace and their state.
#include "project/runfolders.h"

#include "project/gromacsproject.h"
#include "project/runsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <map>

// Answers what state each generated folder of a workspace is in and keeps the small status file
// that records it. The lister filters subfolders by name and marker files, builds one record for
// each through read, then sorts them newest first. A record combines the status file, the MD
// output files, md.mdp and the segment map, so it reflects the disk at the moment of the call.
// markRunning and markEnded write the word that a later read takes from the first line of the
// status file. The text methods work from a finished record and touch no files.
const QString RunFolders::statusFileName = QStringLiteral("PIPELINE_STATUS.txt");

namespace
{

// prefix, time stamp, optional number: run_20261220_101500_2
const QRegularExpression& isolatedFolderName()
{
    static const QRegularExpression name(QStringLiteral("^(run|prepared)_(\\d{8}_\\d{6})(?:_(\\d+))?$"));
    return name;
}

// Makes the path absolute and removes "." parts, ".." parts and doubled or trailing slashes, so
// that two spellings of a folder compare equal. Symbolic links are not resolved.
QString cleanAbsolute(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

QString firstLineOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readLine()).trimmed();
}

// A run the window did not see end: its status file says DONE or FAIL once the window saw it end,
// "running" stays behind a window that was killed, and a run started outside the window has none.
QString runStatus(const QDir& folder, bool runningHere)
{
    if (runningHere)
        return QStringLiteral("running");
    // Only the first line counts, because markEnded puts its detail lines below the word. A
    // missing or unreadable file gives an empty string, which the check on the output files below
    // relies on.
    const QString recorded = firstLineOf(folder.filePath(RunFolders::statusFileName));
    if (recorded == QLatin1String("DONE") || recorded == QLatin1String("FAIL"))
        return recorded;
    const bool continuousView = QFileInfo::exists(folder.filePath("md_gui_nojump.xtc"))
                                || QFileInfo::exists(folder.filePath("md_gui_continuous_trajectory.pdb"));
    // Output files are taken as proof of a finished run only when no status was recorded. A folder
    // whose file still says "running" stays "unfinished" even when md.gro exists.
    if (recorded.isEmpty() && QFileInfo::exists(folder.filePath("md.gro")) && continuousView)
        return QStringLiteral("DONE");
    return QStringLiteral("unfinished");
}

// nsteps x dt of the folder's md.mdp, the file the engine runs; RUN_SETTINGS.json's production
// length when md.mdp does not tell.
double productionLengthPs(const QString& folder)
{
    QFile file(QDir(folder).filePath("md.mdp"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        // This fallback applies when md.mdp cannot be opened. A file that opens but lacks a usable
        // nsteps or dt gives -1.0 instead.
        RunSettingsRecord stored;
        return RunSettings::read(folder, stored) ? stored.settings.productionPs : -1.0;
    }
    const QString mdp = QString::fromUtf8(file.readAll());
    bool stepsRead = false;
    bool dtRead = false;
    const double steps = MdpReader::value(mdp, "nsteps").toDouble(&stepsRead);
    const double dt = MdpReader::value(mdp, "dt").toDouble(&dtRead);
    // nsteps -1 asks GROMACS for an endless run.
    const bool known = stepsRead && dtRead && steps >= 0.0 && std::isfinite(steps * dt);
    // For example, nsteps 5000 and dt 0.002 give 10 ps. The -1.0 is the "unknown" that
    // descriptionText tests for.
    return known ? steps * dt : -1.0;
}

// The parent labels of the segment map, one per protein unit in unit-number order; the first
// line of a unit names it.
QStringList unitNamesOf(const QString& folder)
{
    // The ordered map sorts the units by number, and emplace leaves an existing entry alone, which
    // is what makes the first row of a unit win.
    std::map<int, QString> units;
    for (const QStringList& fields :
         GromacsProject::readSegmentMapRows(QDir(folder).filePath("display_segment_map.tsv")))
    {
        bool ok = false;
        // Rows with fewer than three fields leave ok false. Like a header row, whose second field
        // is no number, they are skipped.
        const int unit = fields.size() >= 3 ? fields[1].toInt(&ok, 10) : 0;
        if (ok && unit >= 1)
            units.emplace(unit, fields[2].trimmed());
    }
    QStringList names;
    for (const auto& [unit, name] : units)
        names << name;
    return names;
}

bool writeStatusFile(const QString& folder, const QString& text, QString* error)
{
    const QString path = QDir(folder).filePath(RunFolders::statusFileName);
    // QSaveFile writes to a temporary file and replaces the target on commit. A reader therefore
    // sees the old status or the complete new one, and a failed write leaves the old file in
    // place.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(bytes) == bytes.size()
                         && file.commit();
    if (!written && error)
        *error = QStringLiteral("Cannot write: ") + path;
    return written;
}

// Newest first: a later stamp, then a higher number after the same stamp.
bool newerFirst(const RunFolder& first, const RunFolder& second)
{
    const QRegularExpressionMatch a = isolatedFolderName().match(first.name);
    const QRegularExpressionMatch b = isolatedFolderName().match(second.name);
    // The stamp has a fixed width with the largest unit first, so comparing the text orders it by
    // time.
    if (a.captured(2) != b.captured(2))
        return a.captured(2) > b.captured(2);
    // A name without a number captures nothing and counts as 0. Comparing as integers puts _10
    // ahead of _2, which a text comparison would reverse.
    const int numberA = a.captured(3).toInt();
    const int numberB = b.captured(3).toInt();
    if (numberA != numberB)
        return numberA > numberB;
    // A run_ and a prepared_ folder can share stamp and number. The name then decides, run_ first,
    // which keeps the order definite for std::sort.
    return first.name > second.name;
}

} // namespace

bool RunFolders::isProjectFolder(const QString& folder)
{
    const QDir dir(folder);
    // The empty check matters because QDir treats an empty path as the current directory, which
    // might itself hold the marker files.
    return !folder.trimmed().isEmpty() && QFileInfo(dir.filePath("README_QUOR_MD.txt")).isFile()
           && QFileInfo(dir.filePath("STRUCTURE_INTEGRITY_MODE.txt")).isFile();
}

QString RunFolders::workspaceFor(const QString& folder)
{
    QString workspace = cleanAbsolute(folder);
    // Climbs while the folder is a project folder, so naming /data/ws/run_20261220_101500 gives
    // /data/ws. The root test ends the loop where there is no parent left.
    while (isProjectFolder(workspace) && !QDir(workspace).isRoot())
        workspace = QFileInfo(workspace).path();
    return workspace;
}

std::vector<RunFolder> RunFolders::list(const QString& workspace, const QString& runningFolder)
{
    std::vector<RunFolder> runs;
    if (workspace.trimmed().isEmpty())
        return runs;
    const QDir dir(workspace);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        const QString path = dir.filePath(name);
        // The name is tested first because it costs no file access. It also guarantees that
        // newerFirst finds a stamp in each name it sorts.
        if (isolatedFolderName().match(name).hasMatch() && isProjectFolder(path))
            runs.push_back(read(path, runningFolder));
    }
    std::sort(runs.begin(), runs.end(), newerFirst);
    return runs;
}

RunFolder RunFolders::read(const QString& folder, const QString& runningFolder)
{
    RunFolder run;
    run.path = cleanAbsolute(folder);
    run.name = QFileInfo(run.path).fileName();
    run.kind = run.name.startsWith(QLatin1String("prepared_")) ? RunFolder::Prepared : RunFolder::Run;
    const bool runningHere = !runningFolder.isEmpty() && cleanAbsolute(runningFolder) == run.path;
    // A prepared folder gets its fixed status without a look at its files, even when it is passed
    // as the running folder.
    run.status = run.kind == RunFolder::Prepared ? QStringLiteral("generated") : runStatus(QDir(run.path), runningHere);
    run.productionPs = productionLengthPs(run.path);
    run.unitNames = unitNamesOf(run.path);
    return run;
}

bool RunFolders::markRunning(const QString& folder, QString* error)
{
    return writeStatusFile(folder, QStringLiteral("running\n"), error);
}

bool RunFolders::markEnded(const QString& folder, bool succeeded, const QString& detail, QString* error)
{
    // The word must stand alone on the first line, since runStatus compares that whole line with
    // DONE and FAIL.
    return writeStatusFile(folder, (succeeded ? "DONE\n" : "FAIL\n") + detail.trimmed() + "\n", error);
}

namespace
{

// The recorded status words as the window's Chinese mode shows them.
QString chineseStatus(const QString& status)
{
    static const std::pair<const char*, const char*> words[] = {
        {"running", "執行中"}, {"DONE", "完成"}, {"FAIL", "失敗"}, {"unfinished", "未完成"}, {"generated", "已產生"},
    };
    for (const auto& [english, chinese] : words)
    {
        if (status == QLatin1String(english))
            return QString::fromUtf8(chinese);
    }
    // A status outside the table is shown as it is rather than dropped.
    return status;
}

} // namespace

QString RunFolders::entryText(const RunFolder& run, bool chinese)
{
    return run.name + "  [" + (chinese ? chineseStatus(run.status) : run.status) + "]";
}

QString RunFolders::descriptionText(const RunFolder& run, bool chinese)
{
    // Three decimals with the trailing zeros removed, so 2.0 reads "2 ps". For a negative length
    // this text is built but replaced by the "unknown" wording below.
    const QString known = RunSettings::plainNumber(run.productionPs, 3) + " ps";
    if (chinese)
    {
        const QString length = run.productionPs < 0.0 ? QStringLiteral("未知") : known;
        const QString units = run.unitNames.isEmpty() ? QStringLiteral("未列出") : run.unitNames.join("、");
        return QStringLiteral("正式MD模擬：") + length + QStringLiteral(" | 單元：") + units
               + QStringLiteral(" | 資料夾：") + run.path;
    }
    const QString length = run.productionPs < 0.0 ? QStringLiteral("unknown") : known;
    const QString units = run.unitNames.isEmpty() ? QStringLiteral("none listed") : run.unitNames.join(", ");
    return "Production MD: " + length + " | Units: " + units + " | Folder: " + run.path;
}
