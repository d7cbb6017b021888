// Project generation, the pipeline run and its progress display.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "platform/workspace.h"
#include "project/gromacsproject.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

// The stage-marker parser arrives with run control (issue #7); appendLog already feeds it.
void MainWindow::updateRunProgressFromLog(const QString&)
{
}

// The status banner states arrive with run control (issue #7).
void MainWindow::setRunStatusIdle()
{
}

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
