// Finding and probing the GROMACS engine, the GPU decision and the packaged engine.
#include "app/mainwindow.h"

bool MainWindow::checkGmxExecutable(const QString&, QString*) const
{
    return false;
}

QString MainWindow::queryWindowsVideoControllers() const
{
    return QString();
}

void MainWindow::updateGmxGpuCompatibility()
{
}

void MainWindow::detectGmx()
{
}

void MainWindow::browseGmx()
{
}

QString MainWindow::internalGmxPath() const
{
    return QString();
}

QString MainWindow::findGmxUnderDirectory(const QString&) const
{
    return QString();
}

void MainWindow::installBundledGmx()
{
}
