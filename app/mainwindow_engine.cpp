// Finding and probing the GROMACS engine, the GPU decision and the packaged engine.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "platform/engineprocess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace
{

// Settles which GROMACS executable the window uses and whether GPU use is offered for it.
// Candidates are tried in a fixed order by running them with --version; the printed report both
// identifies the engine and names its GPU backend, which is then compared with the hardware found
// on the machine. The path field links the steps: a found engine is written there first, and
// updateGmxGpuCompatibility reads it back. An optional archive beside the application can be
// unpacked and then goes through the same check. The probes are blocking calls with time limits.
constexpr int versionQueryLimitMs = 10000;
constexpr int hardwareQueryLimitMs = 8000;
constexpr int reportCapacity = 4000;
constexpr int withoutTimeLimit = -1;

// Engine names the system search path resolves; they are tried without a file of that name.
QStringList bareEngineNames()
{
    // The order is the order of preference, since detectGmx stops at the first name that answers.
    return {QStringLiteral("gmx"), QStringLiteral("gmx_mpi"), QStringLiteral("gmx_d")};
}

// Outcome of the comparison in updateGmxGpuCompatibility. The first two values both leave the box
// cleared and disabled; they differ only in the explanation the user gets.
enum class GpuDecision
{
    NoBackend,  // the engine reports no enabled GPU backend
    NoEvidence, // a backend is reported, but no matching hardware was found
    GpuOffered  // backend and candidate hardware: the GPU box is offered, ticked
};

// The first captured group of the case-insensitive pattern in the report, trimmed.
QString reportField(const QString& report, const QString& pattern)
{
    // The pattern must contain a group. With the GPU pattern used below, the line "GPU support:
    // disabled" gives "disabled"; a report without such a line gives an empty string, which
    // callers treat as not reported.
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    return expression.match(report).captured(1).trimmed();
}

// A report without a GPU line counts as no backend. The words are searched for anywhere in the
// text, so extra wording around "disabled" does not matter.
bool reportsNoBackend(const QString& backend)
{
    return backend.isEmpty() || backend.contains("disabled", Qt::CaseInsensitive) ||
           backend.contains("none", Qt::CaseInsensitive);
}

bool nvidiaGpuListed()
{
    // The query is asked for without a header line, so any text left after trimming is a listed
    // GPU and not a column title.
    const Platform::ProcessOutcome outcome = Platform::runBlocking(
        {"nvidia-smi", {"--query-gpu=name,driver_version", "--format=csv,noheader"}}, hardwareQueryLimitMs);
    return outcome.succeeded && !outcome.standardOutput.trimmed().isEmpty();
}

// The first matching backend decides, so a text naming both HIP and SYCL is judged by the AMD
// rule. CUDA ignores the controller list and asks the NVIDIA tool instead; SYCL and OpenCL accept
// any listed controller. A backend of another name never matches.
bool hardwareMatchesBackend(const QString& backend, const QString& videoControllers)
{
    if (backend.contains("CUDA", Qt::CaseInsensitive))
        return nvidiaGpuListed();
    if (backend.contains("HIP", Qt::CaseInsensitive))
        return videoControllers.contains("AMD", Qt::CaseInsensitive) ||
               videoControllers.contains("Radeon", Qt::CaseInsensitive);
    if (backend.contains("SYCL", Qt::CaseInsensitive) || backend.contains("OpenCL", Qt::CaseInsensitive))
        return !videoControllers.trimmed().isEmpty();
    return false;
}

QString decisionSentence(GpuDecision decision, const QString& backend)
{
    // All values are listed and there is no default, so a compiler can warn when a new one is
    // added. GpuOffered leaves the switch for the return below it.
    switch (decision)
    {
    case GpuDecision::NoBackend:
        return "CPU mode: selected GROMACS does not report an enabled GPU backend.";
    case GpuDecision::NoEvidence:
        return QString("CPU mode: GROMACS reports %1 support, but matching local GPU/runtime evidence was not "
                       "detected.")
            .arg(backend);
    case GpuDecision::GpuOffered:
        break;
    }
    return QString("GPU preliminarily enabled: GROMACS reports %1 support and candidate hardware was detected. The "
                   "run performs a one-step GPU compatibility probe and automatically falls back to CPU if this "
                   "engine cannot execute on that device.")
        .arg(backend);
}

QString chineseDecisionToolTip(GpuDecision decision, const QString& version, const QString& backend)
{
    switch (decision)
    {
    case GpuDecision::NoBackend:
        return QString("已偵測 GROMACS：%1\n目前選擇的 GROMACS 未回報已啟用的 GPU 後端，將使用 CPU 模式。").arg(version);
    case GpuDecision::NoEvidence:
        // Both values go in through one arg call, so a percent sign followed by a digit inside the
        // version text is not taken for the second placeholder.
        return QString("已偵測 GROMACS：%1\nGROMACS 回報 %2 支援，但未偵測到相符的本機 GPU／執行環境證據，將使用 CPU 模式。")
            .arg(version, backend);
    case GpuDecision::GpuOffered:
        break;
    }
    return QString("已偵測 GROMACS：%1\n已勾選 GPU：GROMACS 回報 %2 支援且偵測到候選硬體。執行時會實測相容性；失敗時自動改用 CPU。")
        .arg(version, backend);
}

// Puts a found engine into the path field, logs how it was found, remembers it and
// re-evaluates the GPU decision for it.
void selectFoundEngine(MainWindow& window, const QString& path, const QString& logText)
{
    // The field has to be set first: saving and the GPU decision come after it, and the latter
    // reads the path from this field. That means the engine is asked for its version a second
    // time.
    window.gmxPathEdit->setText(path);
    window.appendLog(logText);
    window.saveSettings();
    window.updateGmxGpuCompatibility();
}

QString firstExistingEngineArchive()
{
    const QDir applicationFolder(QCoreApplication::applicationDirPath());
    // The candidates' order is their priority. An empty result means that none of them lies in the
    // application folder.
    for (const QString& candidate : Platform::engineArchiveCandidates())
    {
        if (QFileInfo::exists(applicationFolder.filePath(candidate)))
            return applicationFolder.filePath(candidate);
    }
    return QString();
}

} // namespace

// The caller's report is filled only if the process finished, and then even when the text does not
// identify GROMACS. Otherwise it keeps its former content, so only a true result makes it usable.
bool MainWindow::checkGmxExecutable(const QString& path, QString* report) const
{
    if (path.trimmed().isEmpty())
        return false;
    // A bare name has no file in the current folder to test, so it is let through for the process
    // start to resolve. Other missing paths are rejected without starting anything.
    if (!QFileInfo::exists(path) && !bareEngineNames().contains(path))
        return false;
    const Platform::ProcessOutcome outcome = Platform::runBlocking({path, {"--version"}}, versionQueryLimitMs);
    if (!outcome.finished)
        return false;
    // Both streams are joined, so it does not matter which of them the engine prints to. The text
    // handed back is cut to 4000 characters, while the test below sees all of it.
    const QString output = outcome.standardOutput + outcome.standardError;
    if (report)
        *report = output.left(reportCapacity);
    // The report's text alone identifies the engine; the exit code is not looked at.
    return output.contains("GROMACS", Qt::CaseInsensitive) || output.contains("gmx", Qt::CaseInsensitive);
}

// What is asked is chosen by Platform. A query that does not finish gives an empty list, which
// leads to NoEvidence for HIP, SYCL and OpenCL.
QString MainWindow::queryWindowsVideoControllers() const
{
    const Platform::ProcessOutcome outcome = Platform::runBlocking(Platform::videoControllerQuery(), hardwareQueryLimitMs);
    return outcome.finished ? Platform::videoControllerNames(outcome.standardOutput) : QString();
}

void MainWindow::updateGmxGpuCompatibility()
{
    if (!gpuCheck || !gmxPathEdit)
        return;
    const bool chinese = chineseUi();
    const QString path = gmxPathEdit->text().trimmed();

    // Blocks the box's signals until this method returns, so neither the reset here nor the tick
    // at the end looks like a click by the user.
    const QSignalBlocker quietGpuCheck(gpuCheck);
    gpuCheck->setChecked(false);
    gpuCheck->setEnabled(false);
    detectedGmxReport.clear();
    // The CPU state is set up completely before the engine is probed, so the early return below
    // leaves the box, the texts and the tool tip in agreement.
    gpuDecisionText = "CPU mode: no validated GPU acceleration selected.";
    gpuCheck->setToolTip(chinese ? QString("尚未選擇有效的 GROMACS 執行檔；目前使用 CPU 模式。")
                                 : QString("No valid GROMACS executable is selected; CPU mode is used."));

    QString report;
    if (!checkGmxExecutable(path, &report))
        return;
    // Despite its name this keeps only the version text from the report, or a fixed phrase if the
    // report has no version line.
    detectedGmxReport = reportField(report, R"(GROMACS\s+version\s*:\s*([^\r\n]+))");
    if (detectedGmxReport.isEmpty())
        detectedGmxReport = "GROMACS executable detected";
    const QString backend = reportField(report, R"(GPU\s+support\s*:\s*([^\r\n]+))");

    // The hardware is queried only when a backend is reported. For CUDA both queries run, so the
    // limits of this method add up to 10000 + 8000 + 8000 = 26000 ms.
    GpuDecision decision = GpuDecision::NoBackend;
    if (!reportsNoBackend(backend))
        decision = hardwareMatchesBackend(backend, queryWindowsVideoControllers()) ? GpuDecision::GpuOffered
                                                                                    : GpuDecision::NoEvidence;

    gpuDecisionText = decisionSentence(decision, backend);
    gpuCheck->setToolTip(chinese ? chineseDecisionToolTip(decision, detectedGmxReport, backend)
                                 : QString("Detected GROMACS: %1\n%2").arg(detectedGmxReport, gpuDecisionText));
    if (decision == GpuDecision::GpuOffered)
    {
        gpuCheck->setEnabled(true);
        gpuCheck->setChecked(true);
    }
}

// Tries the path in the field, then the packaged engine, then the bare names, and stops at the
// first that answers. A working path in the field therefore wins, and it is neither rewritten nor
// saved again.
void MainWindow::detectGmx()
{
    QString report;
    const QString selected = gmxPathEdit->text().trimmed();
    if (!selected.isEmpty() && checkGmxExecutable(selected, &report))
    {
        appendLog("GROMACS detected from selected path:\n" + report);
        updateGmxGpuCompatibility();
        return;
    }

    const QString packaged = internalGmxPath();
    if (checkGmxExecutable(packaged, &report))
    {
        selectFoundEngine(*this, packaged, "Installed Quor MD engine detected:\n" + report);
        return;
    }

    for (const QString& name : bareEngineNames())
    {
        if (checkGmxExecutable(name, &report))
        {
            selectFoundEngine(*this, name, "System GROMACS detected:\n" + report);
            return;
        }
    }

    // The path field is left as it was; this call only brings the GPU box and its texts back to
    // the CPU state.
    updateGmxGpuCompatibility();
    appendLog(QString("GROMACS not detected. Use Browse to select any compatible %1 GROMACS executable, or install an "
                      "optional packaged engine.")
                  .arg(Platform::systemName()));
}

void MainWindow::browseGmx()
{
    const QString file = Dialogs::openFileName(this, uiText("Select GROMACS executable", "選擇 GROMACS 執行檔"), QString(),
                                               Platform::engineFileFilter());
    if (file.isEmpty())
        return;
    gmxPathEdit->setText(file);
    // Saved before the check. If the chosen file does not answer as GROMACS, detectGmx goes on to
    // the other places, and an engine found there replaces this path in the field and the
    // settings.
    saveSettings();
    detectGmx();
}

// Returns a path even when nothing is installed, namely where the standard executable would be, so
// a caller has to check that it works.
QString MainWindow::internalGmxPath() const
{
    const QString folder = Platform::packagedEngineFolder();
    const QString found = findGmxUnderDirectory(folder);
    return found.isEmpty() ? QDir(folder).filePath(Platform::standardEngineExecutable()) : found;
}

QString MainWindow::findGmxUnderDirectory(const QString& folder) const
{
    // A blank folder has to be caught first, because an empty path given to QDir means the current
    // directory and the walk would search that.
    if (folder.trimmed().isEmpty() || !QDir(folder).exists())
        return QString();
    // Only files the user may run count; on Windows an .exe always qualifies.
    QDirIterator walk(folder, Platform::engineExecutableNames(), QDir::Files | QDir::Executable,
                      QDirIterator::Subdirectories);
    // The first match ends the walk. With several engines below the folder, the order of the walk
    // decides which one is returned.
    return walk.hasNext() ? walk.next() : QString();
}

void MainWindow::installBundledGmx()
{
    const QString archive = firstExistingEngineArchive();
    if (archive.isEmpty())
    {
        // constFirst requires at least one candidate name from Platform; it is used here to tell
        // the user where the package is expected.
        Dialogs::warning(this, uiText("No optional GROMACS package", "沒有選用的 GROMACS 套件"),
                         QString(uiText("No optional packaged GROMACS archive was found next to the application.\n"
                                        "Place a compatible %1 GROMACS package at %2, or use Browse to select an "
                                        "existing executable.\n"
                                        "When an engine is distributed with Quor MD, retain the license and "
                                        "corresponding-source materials for that exact package.",
                                        "在應用程式旁找不到選用的 GROMACS 封裝檔。\n"
                                        "請將相容的 %1 GROMACS 套件放在 %2，或按「瀏覽」選擇現有的執行檔。\n"
                                        "若隨 Quor MD 散布引擎，請保留該套件的授權與對應原始碼資料。"))
                             .arg(Platform::systemName(), Platform::engineArchiveCandidates().constFirst()));
        return;
    }

    const QString engineFolder = Platform::packagedEngineFolder();
    QDir().mkpath(engineFolder);
    appendLog("Installing optional packaged GROMACS engine; Quor MD will detect the installed engine version and "
              "CPU/GPU capability after extraction. See licenses/ for any engine included with this distribution.");
    // A full engine package may take minutes to unpack; the window waits for it.
    const Platform::ProcessOutcome extraction =
        Platform::runBlocking(Platform::archiveExtraction(archive, engineFolder), withoutTimeLimit);
    // Both streams are logged before the result is judged, so the extraction tool's own messages
    // are in the log when the warning below appears.
    appendLog(extraction.standardOutput);
    appendLog(extraction.standardError);

    // Only a working executable decides; the extraction's exit code does not.
    const QString executable = findGmxUnderDirectory(engineFolder);
    QString report;
    // Finding a file with the right name is not enough: it must also run and identify itself
    // before it replaces the path in the field. Otherwise the field and the settings stay
    // unchanged.
    if (!executable.isEmpty() && checkGmxExecutable(executable, &report))
    {
        selectFoundEngine(*this, executable, "Packaged GROMACS engine installed and detected:\n" + report);
        return;
    }
    Dialogs::warning(this, uiText("Install failed", "安裝失敗"),
                     QString(uiText("Archive was extracted, but no executable %1 could be detected.",
                                    "封裝檔已解壓縮，但偵測不到可執行的 %1。"))
                         .arg(Platform::engineExecutableNamesText()));
}
