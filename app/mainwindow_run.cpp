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

namespace
{

// The information boxes that refuse an action while a task runs, one text per task.
struct BusyRefusals
{
    const char* console;
    const char* analysis;
    const char* run;
};

const BusyRefusals runRefusals = {
    "Stop the console analysis command before launching a simulation.",
    "Wait for the current analysis task before running another simulation.",
    "A GROMACS process launched by this application is already running.",
};

const BusyRefusals generationRefusals = {
    "Stop the console analysis command before generating a project.",
    "Wait for the current analysis task before generating a project.",
    "Wait for the current GROMACS run to finish before generating a project.",
};

bool refusedWhileBusy(MainWindow& window, const BusyRefusals& refusals)
{
    if (window.consoleProcess.state() != QProcess::NotRunning)
        Dialogs::information(&window, "Console analysis running", refusals.console);
    else if (window.analysisProcess.state() != QProcess::NotRunning)
        Dialogs::information(&window, "Analysis running", refusals.analysis);
    else if (window.runProcess.state() != QProcess::NotRunning)
        Dialogs::information(&window, "Running", refusals.run);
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
        return "A GROMACS simulation";
    if (analysisProcess.state() != QProcess::NotRunning)
        return "The standard GROMACS analysis";
    return "A console analysis command";
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (anyTaskRunning()
        && !Dialogs::question(this, "Close Quor MD",
                              runningTaskName() + " is still running.\nClosing stops it and every GROMACS process "
                                                  "it started. Close Quor MD anyway?"))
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
    Dialogs::warning(this, "Preflight failed", refusal);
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
        Dialogs::warning(this, "Generate failed", error);
        return false;
    }
    setCurrentRun(settings.projectDir);
    return true;
}

void MainWindow::generateProject()
{
    if (refusedWhileBusy(*this, generationRefusals))
        return;
    if (!preflightAllows("Blocking errors remain. Fix them before generating a research-grade GROMACS project."))
        return;
    GromacsProjectSettings settings = currentProjectSettings();
    useWorkspaceField();
    if (!generateIsolatedProject("prepared", settings))
        return;
    const QString folder = currentProjectDir;
    appendLog("Generated isolated GROMACS project: " + folder);
    Dialogs::information(this, "Generated", "GROMACS project generated in a new isolated folder:\n" + folder);
}

void MainWindow::runProject()
{
    if (refusedWhileBusy(*this, runRefusals))
        return;
    if (!preflightAllows("Blocking errors remain. Fix them before running the GROMACS project."))
        return;

    GromacsProjectSettings projectSettings = currentProjectSettings();
    useWorkspaceField();
    if (!generateIsolatedProject("run", projectSettings))
        return;
    const QString folder = currentProjectDir;
    if (!QFileInfo(folder).isDir())
    {
        Dialogs::warning(this, "Run failed", "The isolated run directory was not created:\n" + folder);
        return;
    }

    runLog.clear();
    runStatusDetailLabel->clear();
    runEngine = projectSettings.gmxPath.trimmed().isEmpty() ? QString("gmx") : projectSettings.gmxPath.trimmed();
    runStoppedByUser = false;
    logRunSettings(folder, projectSettings);

    const QString script = Platform::scriptFileName("run_project");
    if (!QFileInfo::exists(QDir(folder).filePath(script)))
    {
        Dialogs::warning(this, "Run failed", script + " was not generated.");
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
