/*
 * Checks which settings a MainWindow reads when it is built and which it writes back, by filling
 * or reading QSettings around it. The restart tests change one window, destroy it and build a
 * second, so a value can only pass between them through the store. The store is emptied before
 * each test, which keeps the tests independent of their order.
 */
#include "app/mainwindow.h"
#include "platform/workspace.h"
#include "testsettings.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void firstStartUsesDefaults();
    void olderProjectDirKeyRestoresWorkspace();
    void blankWorkspaceFallsBackToDefaultNotProjectDir();
    void savingKeepsWorkspaceWhileFieldShowsRunFolder();
    void savingWithoutWorkspaceStoresTrimmedField();
    void choicesSurviveRestart();
    void clusterChoicesSurviveRestart();

private:
    QTemporaryDir settingsFolder;
};

// All of this has to happen before the first MainWindow is built, since its constructor already
// reads the settings and looks for an engine.
void SettingsTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    isolateUserSettings(settingsFolder);
    // No engine on the search path, so start-up detection leaves the stored path alone.
    qputenv("PATH", settingsFolder.path().toUtf8());
    // Makes QStandardPaths answer with test locations instead of the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
}

void SettingsTest::init()
{
    clearStoredSettings();
}

// With nothing stored, the folder field shows the default workspace, but currentProjectDir stays
// empty because no run folder exists yet.
void SettingsTest::firstStartUsesDefaults()
{
    MainWindow window;
    QCOMPARE(window.gmxPathEdit->text(), QString());
    QCOMPARE(window.workspaceDir, Platform::defaultWorkspaceDir());
    QCOMPARE(window.projectDirEdit->text(), Platform::defaultWorkspaceDir());
    QCOMPARE(window.currentProjectDir, QString());
    QCOMPARE(window.integrityModeCombo->currentText(), QString("Research-grade intact protein"));
    QCOMPARE(window.replicatesSpin->value(), 1);
#ifndef Q_OS_WIN
    QVERIFY(Platform::defaultWorkspaceDir().endsWith("/Quor_MD_Project"));
    QVERIFY(!Platform::defaultWorkspaceDir().startsWith("C:"));
#endif
}

void SettingsTest::olderProjectDirKeyRestoresWorkspace()
{
    // Only the older key is present, so it supplies the workspace. The temporary QSettings writes
    // its value out at the end of the statement, before the window reads it.
    QSettings("Tessaline", "Quor MD").setValue("projectDir", "/data/older");
    MainWindow window;
    QCOMPARE(window.workspaceDir, QString("/data/older"));
    QCOMPARE(window.projectDirEdit->text(), QString("/data/older"));
}

void SettingsTest::blankWorkspaceFallsBackToDefaultNotProjectDir()
{
    QSettings stored("Tessaline", "Quor MD");
    stored.setValue("projectDir", "/data/older");
    // A key that is present but blank leads to the default, and the older key is not consulted.
    // The sync is needed because this QSettings object is still alive when the window is built.
    stored.setValue("workspaceDir", "   ");
    stored.sync();
    MainWindow window;
    QCOMPARE(window.workspaceDir, Platform::defaultWorkspaceDir());
}

// During a run the field shows the run folder, while workspaceDir keeps its parent. Both keys must
// get the workspace; otherwise the next start would take a single run's folder for it.
void SettingsTest::savingKeepsWorkspaceWhileFieldShowsRunFolder()
{
    {
        MainWindow window;
        window.workspaceDir = "/data/workspace";
        window.projectDirEdit->setText("/data/workspace/run_20261220_101500");
        window.saveSettings();
    }
    QSettings stored("Tessaline", "Quor MD");
    QCOMPARE(stored.value("workspaceDir").toString(), QString("/data/workspace"));
    QCOMPARE(stored.value("projectDir").toString(), QString("/data/workspace"));
}

void SettingsTest::savingWithoutWorkspaceStoresTrimmedField()
{
    {
        MainWindow window;
        // A workspace of blanks counts as unset, so the field is stored in its place, trimmed. The
        // engine path is stored exactly as typed, blanks included.
        window.workspaceDir = " ";
        window.projectDirEdit->setText("  /data/typed  ");
        window.gmxPathEdit->setText(" /opt/gmx/bin/gmx ");
        window.saveSettings();
    }
    QSettings stored("Tessaline", "Quor MD");
    QCOMPARE(stored.value("workspaceDir").toString(), QString("/data/typed"));
    QCOMPARE(stored.value("gmxPath").toString(), QString(" /opt/gmx/bin/gmx "));
}

void SettingsTest::choicesSurviveRestart()
{
    {
        MainWindow window;
        window.gmxPathEdit->setText("/usr/bin/gmx");
        window.integrityModeCombo->setCurrentText("Exploratory TER gap auto-split");
        window.replicatesSpin->setValue(3);
        // setText does not emit editingFinished, so the test emits it, after the other choices are
        // made. No saveSettings call follows: the choices must reach the store without one.
        emit window.gmxPathEdit->editingFinished();
    }
    MainWindow restarted;
    QCOMPARE(restarted.gmxPathEdit->text(), QString("/usr/bin/gmx"));
    QCOMPARE(restarted.integrityModeCombo->currentText(), QString("Exploratory TER gap auto-split"));
    QCOMPARE(restarted.integrityModeCombo->currentData().toBool(), true);
    QCOMPARE(restarted.replicatesSpin->value(), 3);
}

void SettingsTest::clusterChoicesSurviveRestart()
{
    {
        MainWindow window;
        // Index 1 selects the cluster, which the restarted window must show by slurm.enabled and
        // by its visible settings box.
        window.whereToRunCombo->setCurrentIndex(1);
        window.partitionEdit->setText("long");
        window.accountEdit->setText("lab7");
        window.wallTimeEdit->setText("12:00:00");
        window.nodesSpin->setValue(2);
        window.ranksPerNodeSpin->setValue(16);
        window.threadsPerRankSpin->setValue(2);
        window.gpusPerNodeSpin->setValue(1);
        window.clusterGmxEdit->setText("gmx_mpi_d");
        window.jobSetupEdit->setPlainText("module load gromacs\nexport QUORMD_SRUN_MPI=pmi2");
        window.saveSettings();
    }
    MainWindow restarted;
    // The window is never shown, so isVisible would be false in either case; isHidden tells
    // whether the box itself was hidden.
    QVERIFY(!restarted.clusterSettingsBox->isHidden());
    const SlurmRunSettings slurm = restarted.currentProjectSettings().slurm;
    QVERIFY(slurm.enabled);
    QCOMPARE(QStringList({slurm.partition, slurm.account, slurm.wallTime, slurm.gmxPath, slurm.jobSetup}),
             QStringList({"long", "lab7", "12:00:00", "gmx_mpi_d", "module load gromacs\nexport QUORMD_SRUN_MPI=pmi2"}));
    QCOMPARE(QList<int>({slurm.nodes, slurm.ranksPerNode, slurm.threadsPerRank, slurm.gpusPerNode}),
             QList<int>({2, 16, 2, 1}));
}

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
