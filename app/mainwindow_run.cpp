// Project generation, the pipeline run and its progress display.
#include "app/mainwindow.h"

// The stage-marker parser arrives with run control (issue #7); appendLog already feeds it.
void MainWindow::updateRunProgressFromLog(const QString&)
{
}
