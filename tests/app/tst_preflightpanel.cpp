/*
 * Drives a real main window through loading structures, changing modes and starting a new task,
 * and checks that the preflight report, its table and summary, and the Generate button agree. A
 * helper loads a two-protein example through a recorded file dialog, and two lookup functions turn
 * the table's category column into row numbers for the tests to compare. Stored settings are
 * cleared before each test, so a mode saved by one test does not carry over to the next.
 */
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "testsettings.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

namespace
{

const QString exampleDimer = QStringLiteral(QUORMD_TEST_DATA "/../../examples/1hpv_protease_dimer.pdb");

QStringList categories(const MainWindow& window)
{
    QStringList list;
    for (int row = 0; row < window.preflightTable->rowCount(); ++row)
        list << window.preflightTable->item(row, 2)->text();
    return list;
}

// Matches the whole category text and gives the first row holding it, or -1 when no row does, so
// the tests also use -1 to assert that a finding is absent.
int rowOf(const MainWindow& window, const QString& category)
{
    return int(categories(window).indexOf(category));
}

} // namespace

class PreflightPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void nothingLoadedBlocksGeneration();
    void keptComplexPoseIsReady();
    void arrangedPoseIsBlockedInResearchMode();
    void generatedSeedFollowsIntegrityMode();
    void storedExploratoryModeRunsPreflightAtStart();
    void newTaskEmptiesTheReport();

private:
    void loadExample(MainWindow& window);
    QTemporaryDir settingsFolder;
};

void PreflightPanelTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    isolateUserSettings(settingsFolder);
}

void PreflightPanelTest::init()
{
    clearStoredSettings();
}

// The path is queued before loadPdbFiles asks for it. The file has to give two proteins, because
// the pose tests work on a pair.
void PreflightPanelTest::loadExample(MainWindow& window)
{
    DialogRecorder dialogs;
    dialogs.answerNext({exampleDimer});
    window.loadPdbFiles();
    QCOMPARE(window.proteins.size(), size_t(2));
}

// The label text before the explicit run shows that a window with cleared settings does not check
// itself at start, unlike one with a stored exploratory mode.
void PreflightPanelTest::nothingLoadedBlocksGeneration()
{
    MainWindow window;
    QCOMPARE(window.preflightSummaryLabel->text(), QString("No preflight check yet."));
    window.runPreflight();
    QCOMPARE(window.preflightSummaryLabel->text(), QString("Errors: 1 | Warnings: 0 | Info: 0"));
    QCOMPARE(window.preflightTable->rowCount(), 1);
    QCOMPARE(window.preflightTable->item(0, 0)->text(), QString("Error"));
    QCOMPARE(window.preflightTable->item(0, 0)->background().color(), QColor(255, 180, 180));
    QCOMPARE(window.preflightTable->item(0, 1)->text(), QString("Project"));
    QCOMPARE(window.preflightTable->item(0, 3)->text(), QString("No PDB file loaded."));
    QVERIFY(!window.generateButton->isEnabled());
}

void PreflightPanelTest::keptComplexPoseIsReady()
{
    MainWindow window;
    loadExample(window);
    const int provenance = rowOf(window, "Initial pose provenance review");
    const int ready = rowOf(window, "Ready");
    // Workflow findings follow the structural ones, which end with "Ready".
    QCOMPARE(provenance, window.preflightTable->rowCount() - 1);
    // With 8 rows, for example, provenance has to be row 7 and Ready row 6.
    QCOMPARE(ready, provenance - 1);
    QCOMPARE(window.preflightTable->item(provenance, 0)->background().color(), QColor(255, 230, 150));
    QCOMPARE(window.preflightTable->item(ready, 0)->background().color(), QColor(210, 235, 255));
    // The provenance finding is not counted as an error, so it leaves generation enabled.
    QCOMPARE(window.preflightReport.errorCount, 0);
    QVERIFY(window.generateButton->isEnabled());
}

void PreflightPanelTest::arrangedPoseIsBlockedInResearchMode()
{
    MainWindow window;
    loadExample(window);
    // Read without a runPreflight call, because loading has already filled the report.
    const int infosWhenReady = window.preflightReport.infoCount;

    window.poseModeCombo->setCurrentText("Auto separated (exploratory only)");
    window.runPreflight();
    QVERIFY(rowOf(window, "Initial pose provenance / research mode blocked") >= 0);
    QCOMPARE(rowOf(window, "Ready"), -1);
    // The pair is 40 A apart now (far apart is a warning, not contact info) and Ready is gone.
    QCOMPARE(window.preflightReport.infoCount, infosWhenReady - 2);
    QVERIFY(!window.generateButton->isEnabled());

    // No runPreflight call follows: changing the integrity mode has to refresh the report and the
    // button by itself.
    window.integrityModeCombo->setCurrentText("Exploratory TER gap auto-split");
    QVERIFY(rowOf(window, "EXPLORATORY ONLY: generated initial pose") >= 0);
    QVERIFY(rowOf(window, "Ready") >= 0);
    QVERIFY(window.generateButton->isEnabled());
}

// A seed of -1 blocks generation in the default mode, while mode index 1 replaces that finding
// with one that leaves the button enabled.
void PreflightPanelTest::generatedSeedFollowsIntegrityMode()
{
    MainWindow window;
    loadExample(window);
    window.seedSpin->setValue(-1);
    window.runPreflight();
    QVERIFY(rowOf(window, "Random seed / reproducibility blocked") >= 0);
    QVERIFY(!window.generateButton->isEnabled());

    window.integrityModeCombo->setCurrentIndex(1);
    QCOMPARE(rowOf(window, "Random seed / reproducibility blocked"), -1);
    QVERIFY(rowOf(window, "Random seed not fixed") >= 0);
    QVERIFY(window.generateButton->isEnabled());
}

void PreflightPanelTest::storedExploratoryModeRunsPreflightAtStart()
{
    // Has to be stored before the window is constructed, since the test expects the constructor to
    // pick it up. With nothing loaded, the one error in the summary shows that the check ran
    // without being asked.
    QSettings("Tessaline", "Quor MD").setValue("structureIntegrityMode", 1);
    MainWindow window;
    QCOMPARE(window.integrityModeCombo->currentIndex(), 1);
    QCOMPARE(window.preflightSummaryLabel->text(), QString("Errors: 1 | Warnings: 0 | Info: 0"));
}

// Loading first fills the report, so the empty table and counts come from the reset.
void PreflightPanelTest::newTaskEmptiesTheReport()
{
    MainWindow window;
    loadExample(window);
    window.resetForNewTask();
    QVERIFY(window.preflightReport.issues.empty());
    QCOMPARE(window.preflightReport.infoCount + window.preflightReport.warningCount, 0);
    QCOMPARE(window.preflightSummaryLabel->text(), QString("No task loaded."));
    QCOMPARE(window.preflightTable->rowCount(), 0);
}

QTEST_MAIN(PreflightPanelTest)
#include "tst_preflightpanel.moc"
