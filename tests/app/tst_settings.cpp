#include "app/mainwindow.h"
#include "platform/workspace.h"
#include "testsettings.h"

#include <QComboBox>
#include <QLineEdit>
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

private:
    QTemporaryDir settingsFolder;
};

void SettingsTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    isolateUserSettings(settingsFolder);
    // No engine on the search path, so start-up detection leaves the stored path alone.
    qputenv("PATH", settingsFolder.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
}

void SettingsTest::init()
{
    clearStoredSettings();
}

void SettingsTest::firstStartUsesDefaults()
{
    MainWindow window;
    QCOMPARE(window.gmxPathEdit->text(), QString());
    QCOMPARE(window.workspaceDir, Platform::defaultWorkspaceDir());
    QCOMPARE(window.projectDirEdit->text(), Platform::defaultWorkspaceDir());
    QCOMPARE(window.currentProjectDir, QString());
    QCOMPARE(window.integrityModeCombo->currentText(), QString("Research-grade intact protein"));
#ifndef Q_OS_WIN
    QVERIFY(Platform::defaultWorkspaceDir().endsWith("/Quor_MD_Project"));
    QVERIFY(!Platform::defaultWorkspaceDir().startsWith("C:"));
#endif
}

void SettingsTest::olderProjectDirKeyRestoresWorkspace()
{
    QSettings("Tessaline", "Quor MD").setValue("projectDir", "/data/older");
    MainWindow window;
    QCOMPARE(window.workspaceDir, QString("/data/older"));
    QCOMPARE(window.projectDirEdit->text(), QString("/data/older"));
}

void SettingsTest::blankWorkspaceFallsBackToDefaultNotProjectDir()
{
    QSettings stored("Tessaline", "Quor MD");
    stored.setValue("projectDir", "/data/older");
    stored.setValue("workspaceDir", "   ");
    stored.sync();
    MainWindow window;
    QCOMPARE(window.workspaceDir, Platform::defaultWorkspaceDir());
}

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
        emit window.gmxPathEdit->editingFinished();
    }
    MainWindow restarted;
    QCOMPARE(restarted.gmxPathEdit->text(), QString("/usr/bin/gmx"));
    QCOMPARE(restarted.integrityModeCombo->currentText(), QString("Exploratory TER gap auto-split"));
    QCOMPARE(restarted.integrityModeCombo->currentData().toBool(), true);
}

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
