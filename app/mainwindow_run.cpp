// Project generation, the pipeline run and its progress display.
#include "app/mainwindow.h"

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
