// Project generation, the pipeline run and its progress display.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "platform/scriptrunner.h"
#include "platform/workspace.h"
#include "project/gromacsproject.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

bool MainWindow::anyTaskRunning() const
{
    return runProcess.state() != QProcess::NotRunning || analysisProcess.state() != QProcess::NotRunning
           || consoleProcess.state() != QProcess::NotRunning;
}

QString MainWindow::makeIsolatedRunDirectory(const QString& prefix) const
{
    QString root = workspaceDir.trimmed();
    if (root.isEmpty())
        root = projectDirEdit->text().trimmed();
    if (root.isEmpty())
        root = Platform::defaultWorkspaceDir();
    QDir().mkpath(root);

    const QDir rootDir(root);
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss");
    QString candidate = rootDir.filePath(prefix + "_" + stamp);
    for (int suffix = 1; QFileInfo::exists(candidate); ++suffix)
        candidate = rootDir.filePath(QString("%1_%2_%3").arg(prefix, stamp).arg(suffix));
    return QDir::cleanPath(candidate);
}

void MainWindow::generateProject()
{
    saveSettings();
    runPreflight();
    if (preflightReport.errorCount != 0)
    {
        Dialogs::warning(this, "Preflight failed",
                         "Blocking errors remain. Fix them before generating a research-grade GROMACS project.");
        return;
    }

    GromacsProjectSettings settings = currentProjectSettings();
    if (workspaceDir.trimmed().isEmpty())
        workspaceDir = settings.projectDir;
    const QString folder = makeIsolatedRunDirectory("prepared");
    settings.projectDir = folder;

    QString error;
    if (!GromacsProject::generate(settings, proteins, preflightReport, &error))
    {
        Dialogs::warning(this, "Generate failed", error);
        return;
    }
    currentProjectDir = folder;
    projectDirEdit->setText(folder);
    appendLog("Generated isolated GROMACS project: " + folder);
    Dialogs::information(this, "Generated", "GROMACS project generated in a new isolated folder:\n" + folder);
}

void MainWindow::runProject()
{
    if (consoleProcess.state() != QProcess::NotRunning)
    {
        Dialogs::information(this, "Console analysis running",
                             "Stop the console analysis command before launching a simulation.");
        return;
    }
    if (analysisProcess.state() != QProcess::NotRunning)
    {
        Dialogs::information(this, "Analysis running", "Wait for the current analysis task before running another simulation.");
        return;
    }
    if (runProcess.state() != QProcess::NotRunning)
    {
        Dialogs::information(this, "Running", "A GROMACS process launched by this application is already running.");
        return;
    }
    saveSettings();
    runPreflight();
    if (preflightReport.errorCount != 0)
    {
        Dialogs::warning(this, "Preflight failed",
                         "Blocking errors remain. Fix them before running the GROMACS project.");
        return;
    }

    GromacsProjectSettings projectSettings = currentProjectSettings();
    const QString field = projectDirEdit->text().trimmed();
    // The field still showing the last generated folder means the workspace is unchanged.
    if (currentProjectDir.isEmpty() || currentProjectDir != field)
        workspaceDir = field;
    if (workspaceDir.trimmed().isEmpty())
        workspaceDir = Platform::defaultWorkspaceDir();
    settings.setValue("workspaceDir", workspaceDir);

    const QString folder = makeIsolatedRunDirectory("run");
    projectSettings.projectDir = folder;
    QString error;
    if (!GromacsProject::generate(projectSettings, proteins, preflightReport, &error))
    {
        Dialogs::warning(this, "Generate failed", error);
        return;
    }
    currentProjectDir = folder;
    projectDirEdit->setText(folder);
    if (!QFileInfo(folder).isDir())
    {
        Dialogs::warning(this, "Run failed", "The isolated run directory was not created:\n" + folder);
        return;
    }

    runLog.clear();
    runStatusDetailLabel->clear();
    logRunSettings(folder, projectSettings);

    const QString script = Platform::scriptFileName("run_project");
    if (!QFileInfo::exists(QDir(folder).filePath(script)))
    {
        Dialogs::warning(this, "Run failed", script + " was not generated.");
        return;
    }
    appendLog("Running " + script + " in " + folder);
    setRunStatusRunning();
    newTaskButton->setEnabled(false);
    const Platform::ScriptCommand command = Platform::scriptCommand(folder, "run_project");
    runProcess.setWorkingDirectory(folder);
    Platform::startInOwnProcessGroup(runProcess);
    runProcess.start(command.program, command.arguments, QIODevice::ReadWrite);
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
    Platform::killProcessTree(runProcess);
    setRunStatusIdle();
    newTaskButton->setEnabled(true);
    appendLog("Process killed.");
}

void MainWindow::runFinished(int exitCode)
{
    appendLog(QString("\nProcess finished with exit code %1\n").arg(exitCode));
    runningDotsTimer.stop();
    if (exitCode != 0)
        setRunStatusFail(extractFailureReason(runLog));
    else
        setRunStatusDone();
    runButton->setEnabled(true);
    newTaskButton->setEnabled(true);
}

// Without an interpreter the process never starts, so no finished signal would end the run.
void MainWindow::runFailedToStart(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart)
        return;
    setRunStatusFail("Could not start the pipeline interpreter: " + runProcess.program());
    runButton->setEnabled(true);
    newTaskButton->setEnabled(true);
}
