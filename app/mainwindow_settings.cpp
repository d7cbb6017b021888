// The few choices remembered between program starts.
#include "app/mainwindow.h"

#include "platform/workspace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

// Widgets are written without null tests except integrityModeCombo, so the form must be built
// first.
void MainWindow::loadSettings()
{
    gmxPathEdit->setText(settings.value("gmxPath", QString()).toString());

    // Older versions kept the workspace under "projectDir"; this one keeps the current run there.
    const QString storedProjectDir = settings.value("projectDir", Platform::defaultWorkspaceDir()).toString();
    // Only the fallback for a missing "workspaceDir" key: a stored run folder yields its
    // workspace, and another path is taken as the workspace itself.
    const QString legacyWorkspace =
        RunFolders::isProjectFolder(storedProjectDir) ? RunFolders::workspaceFor(storedProjectDir) : storedProjectDir;
    workspaceDir = settings.value("workspaceDir", legacyWorkspace).toString();
    // The default given to value() covers a missing key, not one stored blank.
    if (workspaceDir.trimmed().isEmpty())
        workspaceDir = Platform::defaultWorkspaceDir();

    currentProjectDir.clear();
    projectDirEdit->setText(workspaceDir);

    if (integrityModeCombo)
        integrityModeCombo->setCurrentIndex(settings.value("structureIntegrityMode", 0).toInt());
    pdbTrajectoriesCheck->setChecked(settings.value("writePdbTrajectories", false).toBool());
    replicatesSpin->setValue(settings.value("replicates", 1).toInt());
    loadClusterSettings();

    refreshRunPicker();
    // Selected last, after the cleared run, the workspace and the picker are in place.
    if (RunFolders::isProjectFolder(storedProjectDir))
        setCurrentRun(storedProjectDir);
}

void MainWindow::saveSettings()
{
    settings.setValue("gmxPath", gmxPathEdit->text());
    const QString workspace = workspaceDir.trimmed().isEmpty() ? projectDirEdit->text().trimmed() : workspaceDir;
    settings.setValue("workspaceDir", workspace);
    // With no current run the workspace is stored here too; loadSettings then finds no project
    // folder in it and selects no run.
    settings.setValue("projectDir", currentProjectDir.isEmpty() ? workspace : currentProjectDir);
    if (integrityModeCombo)
        settings.setValue("structureIntegrityMode", integrityModeCombo->currentIndex());
    settings.setValue("writePdbTrajectories", pdbTrajectoriesCheck->isChecked());
    settings.setValue("replicates", replicatesSpin->value());
    saveClusterSettings();
}
