// The few choices remembered between program starts.
#include "app/mainwindow.h"

#include "platform/workspace.h"

#include <QComboBox>
#include <QLineEdit>

void MainWindow::loadSettings()
{
    gmxPathEdit->setText(settings.value("gmxPath", QString()).toString());

    const QString legacyProjectDir = settings.value("projectDir", Platform::defaultWorkspaceDir()).toString();
    workspaceDir = settings.value("workspaceDir", legacyProjectDir).toString();
    if (workspaceDir.trimmed().isEmpty())
        workspaceDir = Platform::defaultWorkspaceDir();

    currentProjectDir.clear();
    projectDirEdit->setText(workspaceDir);

    if (integrityModeCombo)
        integrityModeCombo->setCurrentIndex(settings.value("structureIntegrityMode", 0).toInt());
}

void MainWindow::saveSettings()
{
    settings.setValue("gmxPath", gmxPathEdit->text());
    // The project field may show the current run's own folder; the workspace is what persists.
    const QString folder = workspaceDir.trimmed().isEmpty() ? projectDirEdit->text().trimmed() : workspaceDir;
    settings.setValue("workspaceDir", folder);
    settings.setValue("projectDir", folder);
    if (integrityModeCombo)
        settings.setValue("structureIntegrityMode", integrityModeCombo->currentIndex());
}
