// Project generation, the pipeline run and its progress display.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "platform/scriptrunner.h"
#include "platform/workspace.h"
#include "project/gromacsproject.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

namespace
{

using TextPair = std::pair<const char*, const char*>; // English, Traditional Chinese

// The information boxes that refuse an action while a task runs, one text per task.
struct BusyRefusals
{
    TextPair console;
    TextPair analysis;
    TextPair run;
};

const BusyRefusals runRefusals = {
    {"Stop the console analysis command before launching a simulation.", "請先停止主控台分析指令，再啟動模擬。"},
    {"Wait for the current analysis task before running another simulation.", "請等目前的分析工作結束，再執行另一個模擬。"},
    {"A GROMACS process launched by this application is already running.", "本程式啟動的 GROMACS 程序已在執行中。"},
};

const BusyRefusals generationRefusals = {
    {"Stop the console analysis command before generating a project.", "請先停止主控台分析指令，再產生專案。"},
    {"Wait for the current analysis task before generating a project.", "請等目前的分析工作結束，再產生專案。"},
    {"Wait for the current GROMACS run to finish before generating a project.", "請等目前的 GROMACS 執行結束，再產生專案。"},
};

QString pick(const MainWindow& window, const TextPair& pair)
{
    return window.uiText(pair.first, pair.second);
}

bool refusedWhileBusy(MainWindow& window, const BusyRefusals& refusals)
{
    if (window.consoleProcess.state() != QProcess::NotRunning)
        Dialogs::information(&window, window.uiText("Console analysis running", "主控台分析執行中"),
                             pick(window, refusals.console));
    else if (window.analysisProcess.state() != QProcess::NotRunning)
        Dialogs::information(&window, window.uiText("Analysis running", "分析執行中"), pick(window, refusals.analysis));
    else if (window.runProcess.state() != QProcess::NotRunning)
        Dialogs::information(&window, window.uiText("Running", "執行中"), pick(window, refusals.run));
    else
        return false;
    return true;
}

} // namespace

bool MainWindow::anyTaskRunning() const
{
    return runProcess.state() != QProcess::NotRunning || analysisProcess.state() != QProcess::NotRunning
           || consoleProcess.state() != QProcess::NotRunning;
}

QString MainWindow::runningTaskName() const
{
    if (runProcess.state() != QProcess::NotRunning)
        return uiText("A GROMACS simulation", "GROMACS 模擬");
    if (analysisProcess.state() != QProcess::NotRunning)
        return uiText("The standard GROMACS analysis", "標準 GROMACS 分析");
    return uiText("A console analysis command", "主控台分析指令");
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (anyTaskRunning()
        && !Dialogs::question(this, uiText("Close Quor MD", "關閉 Quor MD"),
                              QString(uiText("%1 is still running.\nClosing stops it and every GROMACS process it "
                                             "started. Close Quor MD anyway?",
                                             "%1仍在執行中。\n關閉會停止它以及它啟動的所有 GROMACS 程序。仍要關閉 Quor MD 嗎？"))
                                  .arg(runningTaskName())))
    {
        event->ignore();
        return;
    }
    stopAllTasks();
    event->accept();
}

// Ends every task with all the engine processes it started. The window's handlers are
// disconnected first, so that no end-of-task handling runs while the window closes.
void MainWindow::stopAllTasks()
{
    runningDotsTimer.stop();
    stageProgressTimer.stop();
    stopClusterQuery();
    for (QProcess* process : {&runProcess, &analysisProcess, &consoleProcess})
    {
        disconnect(process, nullptr, this, nullptr);
        if (process->state() == QProcess::NotRunning)
            continue;
        Platform::killProcessTree(*process);
        process->waitForFinished();
    }
}

QString MainWindow::makeIsolatedRunDirectory(const QString& prefix) const
{
    QString root = workspaceDir.trimmed();
    if (root.isEmpty())
        root = projectDirEdit->text().trimmed();
    if (root.isEmpty())
        root = Platform::defaultWorkspaceDir();
    root = RunFolders::workspaceFor(root);
    QDir().mkpath(root);

    const QDir rootDir(root);
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss");
    QString candidate = rootDir.filePath(prefix + "_" + stamp);
    for (int suffix = 1; QFileInfo::exists(candidate); ++suffix)
        candidate = rootDir.filePath(QString("%1_%2_%3").arg(prefix, stamp).arg(suffix));
    return QDir::cleanPath(candidate);
}

bool MainWindow::preflightAllows(const QString& refusal)
{
    saveSettings();
    runPreflight();
    if (preflightReport.errorCount == 0)
        return true;
    Dialogs::warning(this, uiText("Preflight failed", "前置檢查未通過"), refusal);
    return false;
}

bool MainWindow::generateIsolatedProject(const QString& prefix, GromacsProjectSettings& settings)
{
    if (!customMdpTextsConfirmed(settings))
        return false;
    settings.projectDir = makeIsolatedRunDirectory(prefix);
    QString error;
    if (!GromacsProject::generate(settings, proteins, preflightReport, &error))
    {
        Dialogs::warning(this, uiText("Generate failed", "產生失敗"), error);
        return false;
    }
    setCurrentRun(settings.projectDir);
    return true;
}

void MainWindow::generateProject()
{
    if (refusedWhileBusy(*this, generationRefusals))
        return;
    if (!preflightAllows(uiText("Blocking errors remain. Fix them before generating a research-grade GROMACS project.",
                                "仍有阻擋性錯誤。請先修正，再產生研究等級的 GROMACS 專案。")))
        return;
    GromacsProjectSettings settings = currentProjectSettings();
    useWorkspaceField();
    if (!generateIsolatedProject("prepared", settings))
        return;
    const QString folder = currentProjectDir;
    appendLog("Generated isolated GROMACS project: " + folder);
    Dialogs::information(this, uiText("Generated", "已產生"),
                         uiText("GROMACS project generated in a new isolated folder:\n",
                                "GROMACS 專案已產生於新的獨立資料夾：\n")
                             + folder);
}

void MainWindow::runProject()
{
    if (refusedWhileBusy(*this, runRefusals))
        return;
    if (!preflightAllows(uiText("Blocking errors remain. Fix them before running the GROMACS project.",
                                "仍有阻擋性錯誤。請先修正，再執行 GROMACS 專案。")))
        return;

    GromacsProjectSettings projectSettings = currentProjectSettings();
    // "Run GROMACS" runs on this computer; "Submit to Slurm" is the cluster's way.
    projectSettings.slurm.enabled = false;
    useWorkspaceField();
    if (!generateIsolatedProject("run", projectSettings))
        return;
    const QString folder = currentProjectDir;
    if (!QFileInfo(folder).isDir())
    {
        Dialogs::warning(this, uiText("Run failed", "執行失敗"),
                         uiText("The isolated run directory was not created:\n", "未能建立獨立的執行資料夾：\n") + folder);
        return;
    }

    runLog.clear();
    setLiveText(runStatusDetailLabel, {});
    runEngine = projectSettings.gmxPath.trimmed().isEmpty() ? QString("gmx") : projectSettings.gmxPath.trimmed();
    runStoppedByUser = false;
    logRunSettings(folder, projectSettings);

    const QString script = Platform::scriptFileName("run_project");
    if (!QFileInfo::exists(QDir(folder).filePath(script)))
    {
        Dialogs::warning(this, uiText("Run failed", "執行失敗"),
                         QString(uiText("%1 was not generated.", "未產生 %1。")).arg(script));
        return;
    }
    QString error;
    if (!RunFolders::markRunning(folder, &error))
        appendLog(error);
    appendLog("Running " + script + " in " + folder);
    setRunStatusRunning();
    newTaskButton->setEnabled(false);
    const Platform::ScriptCommand command = Platform::scriptCommand(folder, "run_project");
    runProcess.setWorkingDirectory(folder);
    runProcess.start(command.program, command.arguments, QIODevice::ReadWrite);
    refreshRunPicker();
}

// The run folder keeps how its pipeline ended, for the run picker of this and later sessions.
void MainWindow::recordRunEnd(bool succeeded, const QString& detail)
{
    QString error;
    if (!RunFolders::markEnded(runProcess.workingDirectory(), succeeded, detail, &error))
        appendLog(error);
    refreshRunPicker();
}

void MainWindow::logRunSettings(const QString& folder, const GromacsProjectSettings& settings)
{
    const int interval = GromacsProject::productionOutputInterval(settings);
    appendLog("Created isolated run directory: " + folder);
    appendLog("Previous result folders are never overwritten or moved by a new run.");
    appendLog(QString("Current Production MD setting: %1 ps | nsteps=%2 | target frames≈%3 | nstxout-compressed=%4 | "
                      "frame interval≈%5 ps")
                  .arg(settings.productionPs)
                  .arg(GromacsProject::productionSteps(settings))
                  .arg(settings.approxFrames == 5000 ? 5000 : 1000)
                  .arg(interval)
                  .arg(QString::number(interval * 0.002, 'f', 3)));
}

void MainWindow::stopRun()
{
    if (runProcess.state() == QProcess::NotRunning)
        return;
    runStoppedByUser = true;
    Platform::killProcessTree(runProcess);
    setRunStatusIdle();
    newTaskButton->setEnabled(true);
    appendLog("Process killed.");
}

void MainWindow::runFinished(int exitCode)
{
    appendLog(QString("\nProcess finished with exit code %1\n").arg(exitCode));
    runningDotsTimer.stop();
    const QString exitLine = QString("exit code %1").arg(exitCode);
    if (exitCode != 0)
    {
        const QString reason = runFailureReason();
        setRunStatusFail(reason);
        recordRunEnd(false, exitLine + "\nFailure reason: " + reason);
    }
    else
    {
        setRunStatusDone();
        recordRunEnd(true, exitLine);
    }
    runButton->setEnabled(true);
    newTaskButton->setEnabled(true);
}

// Without an interpreter the process never starts, so no finished signal would end the run.
void MainWindow::runFailedToStart(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;
    const QString reason = "Could not start the pipeline interpreter: " + runProcess.program();
    setRunStatusFail(reason);
    recordRunEnd(false, "Failure reason: " + reason);
    runButton->setEnabled(true);
    newTaskButton->setEnabled(true);
}
