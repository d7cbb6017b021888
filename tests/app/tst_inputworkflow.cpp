/*
 * Runs a main window through the handling of its input structures: loading PDB files, arranging
 * the units, checking them, removing them and starting a new task. Small PDB files are written to
 * a temporary folder, their paths are queued as the answer to the next file dialog, and then the
 * window's own method is called. Results are read straight from the window's members, its widgets
 * and its log text, and from the list of dialogs it asked for. An answer has to be queued before
 * the call that opens the dialog. The window keeps loaded coordinates apart from arranged ones,
 * and several tests compare the two.
 */
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "pdblines.h"
#include "testsettings.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>

#include <algorithm>

// Qt Test runs the private slots as test functions in the order of declaration, except
// initTestCase, which runs once before them, and init, which runs before each one.
class InputWorkflowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void oneComplexFileKeepsItsPose();
    void twoFilesKeepTheChosenMode();
    void unreadableFileIsReportedAndOthersStillLoad();
    void cancelledDialogChangesNothing();
    void arrangementAlwaysStartsFromLoadedCoordinates();
    void thirteenthUnitReusesFirstColour();
    void equalFileNamesBecomeDistinctUnits();
    void unwritableCoordinateIsAPreflightError();
    void removeSelected();
    void newTaskIsRefusedWhileAProcessRuns();
    void newTaskClearsEverything();
    void showInputResetsPlayback();

private:
    QString singleChainFile(const QString& name, double x);
    QString twoChainFile(const QString& name);

    QTemporaryDir settingsFolder;
    // Shared by the whole run, so a file name used twice is written again in the same place. The
    // name missing.pdb works as an absent file only while no test writes it.
    QTemporaryDir pdbFolder;
};

void InputWorkflowTest::initTestCase()
{
    // A failure here keeps Qt Test from running the test functions at all, so none of them runs
    // without the temporary settings folder.
    QVERIFY(settingsFolder.isValid());
    isolateUserSettings(settingsFolder);
}

void InputWorkflowTest::init()
{
    // Settings stored by one test would otherwise be there when the next one builds its window.
    clearStoredSettings();
}

// Gives three atoms in two residues of chain A, all on the x axis and shifted by x. The two CA
// atoms lie at x + 1.5 and x + 5.3, which is 3.8 apart.
QString InputWorkflowTest::singleChainFile(const QString& name, double x)
{
    return writeTextFile(pdbFolder, name,
                         pdbAtomLine("ATOM", 1, "N", "GLY", 'A', 1, x, 0, 0, "N") + "\n"
                             + pdbAtomLine("ATOM", 2, "CA", "GLY", 'A', 1, x + 1.5, 0, 0) + "\n"
                             + pdbAtomLine("ATOM", 3, "CA", "ALA", 'A', 2, x + 5.3, 0, 0) + "\n");
}

// Gives two atoms in chain A and one in chain B, with B at y = 9. Loading it yields two units,
// named after the file and the chain.
QString InputWorkflowTest::twoChainFile(const QString& name)
{
    return writeTextFile(pdbFolder, name,
                         pdbAtomLine("ATOM", 1, "CA", "GLY", 'A', 1, 0, 0, 0) + "\n"
                             + pdbAtomLine("ATOM", 2, "CA", "GLY", 'A', 2, 3.8, 0, 0) + "\n"
                             + "TER\n" + pdbAtomLine("ATOM", 3, "CA", "LYS", 'B', 1, 0, 9, 0) + "\n");
}

void InputWorkflowTest::oneComplexFileKeepsItsPose()
{
    MainWindow window;
    DialogRecorder dialogs;
    // Starts from a mode that moves units, so the switch to original coordinates checked below can
    // only come from the load.
    window.poseModeCombo->setCurrentText("Auto separated (exploratory only)");
    dialogs.answerNext({twoChainFile("complex.pdb")});
    window.loadPdbFiles();

    QCOMPARE(dialogs.requests.front().kind, DialogRequest::OpenFiles);
    QCOMPARE(dialogs.requests.front().title, QString("Load PDB files"));
    QCOMPARE(dialogs.requests.front().filter, QString("PDB files (*.pdb *.ent);;All files (*.*)"));
    QCOMPARE(window.poseModeCombo->currentText(), QString("Keep original coordinates (research workflow)"));
    QCOMPARE(window.proteins.size(), size_t(2));
    // Chain B still has the position written in the file, which shows that the relative pose of
    // the two chains survived the load.
    QCOMPARE(window.proteins[1].atoms[0].position, QVector3D(0, 9, 0));
    QCOMPARE(window.pdbList->count(), 2);
    QCOMPARE(window.pdbList->item(0)->text(), QString("complex_chain_A | 2 atoms | 2 residues"));
    QCOMPARE(window.pdbList->item(1)->text(), QString("complex_chain_B | 1 atoms | 1 residues"));
    QCOMPARE(window.pdbList->item(1)->foreground().color(), QColor(255, 120, 80));
    QVERIFY(window.runLog.contains("Loaded complex_chain_A as separate unit: 2 atoms\n"));
    QVERIFY(window.runLog.contains("Loaded complex_chain_B as separate unit: 1 atoms\n"));
    // The pose line has to be the last entry, after the lines for both units.
    QVERIFY(window.runLog.endsWith("Initial pose mode: keeping original PDB coordinates.\n"));
}

void InputWorkflowTest::twoFilesKeepTheChosenMode()
{
    MainWindow window;
    DialogRecorder dialogs;
    window.poseModeCombo->setCurrentText("Near-contact (exploratory only)");
    dialogs.answerNext({twoChainFile("complex.pdb"), singleChainFile("partner.pdb", 50)});
    window.loadPdbFiles();

    QCOMPARE(window.poseModeCombo->currentText(), QString("Near-contact (exploratory only)"));
    // The complex contributes two units and the partner one. With a second file in the selection
    // the exploratory mode stays as chosen, unlike the load of a single complex.
    QCOMPARE(window.proteins.size(), size_t(3));
    QCOMPARE(window.proteins[2].name, QString("partner"));
    QVERIFY(window.runLog.contains("Loaded partner: 3 atoms\n"));
    QVERIFY(window.runLog.endsWith(
        "Auto arranged 3 proteins using mode: Near-contact (exploratory only) | gap = 6.0 Å\n"));
    // The loaded copy keeps x = 50 while the displayed copy has been moved, so arranging must not
    // write back into loadedProteins.
    QCOMPARE(window.loadedProteins[2].atoms[0].position, QVector3D(50, 0, 0));
    QVERIFY(window.proteins[2].atoms[0].position != QVector3D(50, 0, 0));
}

void InputWorkflowTest::unreadableFileIsReportedAndOthersStillLoad()
{
    MainWindow window;
    DialogRecorder dialogs;
    // Only the path is built and nothing is written, so opening it fails. The next file does open
    // but holds no coordinate records, which leads to the other message.
    const QString missing = pdbFolder.filePath("missing.pdb");
    const QString empty = writeTextFile(pdbFolder, "empty.pdb", "TER\nEND\n");
    dialogs.answerNext({missing, empty, singleChainFile("good.pdb", 0)});
    window.loadPdbFiles();

    // The recorder also holds the request for the file dialog, so the warnings are filtered out
    // before they are counted. They are expected in the order of the selected files.
    std::vector<DialogRequest> warnings;
    for (const DialogRequest& request : dialogs.requests)
        if (request.kind == DialogRequest::Warning)
            warnings.push_back(request);
    QCOMPARE(warnings.size(), size_t(2));
    QCOMPARE(warnings[0].title, QString("PDB load failed"));
    QCOMPARE(warnings[0].text, "Cannot open PDB: " + missing);
    QCOMPARE(warnings[1].text, QString("No ATOM/HETATM coordinate records found."));
    QCOMPARE(window.proteins.size(), size_t(1));
    QCOMPARE(window.proteins[0].name, QString("good"));
}

void InputWorkflowTest::cancelledDialogChangesNothing()
{
    MainWindow window;
    DialogRecorder dialogs;
    // No answer is queued here, which stands for a cancelled dialog. The log is compared with its
    // earlier content because it may already hold start-up entries.
    const QString logBefore = window.runLog;
    window.loadPdbFiles();
    QVERIFY(window.proteins.empty());
    QCOMPARE(window.runLog, logBefore);
}

void InputWorkflowTest::arrangementAlwaysStartsFromLoadedCoordinates()
{
    MainWindow window;
    DialogRecorder dialogs;
    dialogs.answerNext({singleChainFile("one.pdb", 0), singleChainFile("two.pdb", 100)});
    window.loadPdbFiles();
    QCOMPARE(window.proteins[1].atoms[0].position, QVector3D(100, 0, 0));

    window.poseModeCombo->setCurrentText("Auto separated (exploratory only)");
    const QVector3D autoPosition = window.proteins[1].atoms[0].position;
    window.poseModeCombo->setCurrentText("Near-contact (exploratory only)");
    const QVector3D nearPosition = window.proteins[1].atoms[0].position;
    // Going back to the first mode must give exactly the first position. If each layout started
    // from the previous one, the passage through the near-contact mode would show up here.
    window.poseModeCombo->setCurrentText("Auto separated (exploratory only)");
    QCOMPARE(window.proteins[1].atoms[0].position, autoPosition);
    // Radii are below 5 A, so the second unit's centre lies at gap / 2 + 5 on either layout.
    QCOMPARE(window.proteins[1].center(true).x(), 25.0f);
    // The near-contact gap is 6, so its centre lies at 6 / 2 + 5 = 8. The separated layout puts it
    // at 25, that is 40 / 2 + 5, and 8 - 25 = -17.
    QCOMPARE(nearPosition.x() - autoPosition.x(), -17.0f);

    window.poseModeCombo->setCurrentText("Keep original coordinates (research workflow)");
    QCOMPARE(window.proteins[1].atoms[0].position, QVector3D(100, 0, 0));
}

void InputWorkflowTest::thirteenthUnitReusesFirstColour()
{
    MainWindow window;
    DialogRecorder dialogs;
    QStringList files;
    for (int index = 0; index < 13; ++index)
        files << singleChainFile(QString("unit%1.pdb").arg(index), 10.0 * index);
    dialogs.answerNext(files);
    window.loadPdbFiles();
    QCOMPARE(window.proteins.size(), size_t(13));
    // Index 12 is the first to go past the twelve colours and starts over, while index 11 still
    // has the last colour of the set.
    QCOMPARE(window.proteins[12].color, QColor(70, 130, 255));
    QCOMPARE(window.proteins[11].color, QColor(210, 160, 255));
}

void InputWorkflowTest::equalFileNamesBecomeDistinctUnits()
{
    MainWindow window;
    DialogRecorder dialogs;
    QVERIFY(QDir(pdbFolder.path()).mkpath("a") && QDir(pdbFolder.path()).mkpath("b"));
    dialogs.answerNext({singleChainFile("a/model.pdb", 0)});
    window.loadPdbFiles();
    // The path is kept because the log entry about the renamed unit quotes it. This second load
    // adds to the units already there, so the name clash is with a unit from an earlier dialog.
    const QString second = singleChainFile("b/model.pdb", 30);
    dialogs.answerNext({second});
    window.loadPdbFiles();

    QCOMPARE(window.proteins.size(), size_t(2));
    QCOMPARE(window.proteins[0].name, QString("model"));
    QCOMPARE(window.proteins[1].name, QString("model_2"));
    QVERIFY(window.runLog.contains("Unit name model is already in use; the unit from " + second
                                   + " is named model_2.\nLoaded model_2: 3 atoms\n"));
    // The file itself uses chain A, so the letter B in the selector is not taken from the file.
    QCOMPARE(window.contactProtein2Combo->itemText(1), QString("model_2 (chain B)"));
}

void InputWorkflowTest::unwritableCoordinateIsAPreflightError()
{
    MainWindow window;
    DialogRecorder dialogs;
    QString text = pdbAtomLine("ATOM", 1, "CA", "GLY", 'A', 1, 0, 0, 0) + "\n";
    // Offset 38 with 8 characters is the y field of an ATOM record. The replacement is exactly 8
    // characters wide, so the fields after it stay in their columns.
    text.replace(38, 8, "   1e39 ");
    dialogs.answerNext({writeTextFile(pdbFolder, "huge.pdb", text), singleChainFile("partner.pdb", 30)});
    window.loadPdbFiles();

    QCOMPARE(window.proteins[0].atomCount(), 1);
    const auto issue = std::find_if(window.preflightReport.issues.begin(), window.preflightReport.issues.end(),
                                    [](const PreflightIssue& i) { return i.category == "Coordinate range"; });
    QVERIFY(issue != window.preflightReport.issues.end());
    QCOMPARE(issue->severity, IssueSeverity::Error);
    QCOMPARE(issue->source, QString("huge"));
    // 1e39 is beyond the range of a float. The expected digits are the beginning of the largest
    // finite float, about 3.4e38, so the value reaches the report as that limit and not as
    // infinity.
    QVERIFY2(issue->message.contains("atom CA (serial 1) of GLY1, chain A: y = 34028234663852885981170418348451692"),
             qPrintable(issue->message));
    QVERIFY(!window.generateButton->isEnabled());
}

void InputWorkflowTest::removeSelected()
{
    MainWindow window;
    DialogRecorder dialogs;
    dialogs.answerNext({singleChainFile("one.pdb", 0), singleChainFile("two.pdb", 30)});
    window.loadPdbFiles();

    // Row -1 means no selection, and removing must then leave both units in place.
    window.pdbList->setCurrentRow(-1);
    window.removeSelectedPdb();
    QCOMPARE(window.proteins.size(), size_t(2));

    window.pdbList->setCurrentRow(0);
    window.removeSelectedPdb();
    QCOMPARE(window.proteins.size(), size_t(1));
    // Both the arranged and the loaded list have to shrink together, since a later arrangement
    // starts from the loaded one.
    QCOMPARE(window.loadedProteins.size(), size_t(1));
    QCOMPARE(window.proteins[0].name, QString("two"));
    QCOMPARE(window.pdbList->count(), 1);

    window.pdbList->setCurrentRow(0);
    window.removeSelectedPdb();
    QVERIFY(window.proteins.empty());
    QVERIFY(window.loadedProteins.empty());
    QCOMPARE(window.pdbList->count(), 0);
}

void InputWorkflowTest::newTaskIsRefusedWhileAProcessRuns()
{
    MainWindow window;
    DialogRecorder dialogs;
    dialogs.answerNext({singleChainFile("one.pdb", 0)});
    window.loadPdbFiles();

    // A plain sleep stands in for an analysis, because the refusal depends on the process running
    // and not on what it does.
    window.analysisProcess.start("sleep", {"30"});
    QVERIFY(window.analysisProcess.waitForStarted());
    window.resetForNewTask();
    // The process is ended before the comparisons, since a failing QCOMPARE leaves the function at
    // once and would skip the clean-up.
    window.analysisProcess.kill();
    window.analysisProcess.waitForFinished();

    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests.back().title, QString("Task running"));
    QCOMPARE(dialogs.requests.back().text,
             QString("Stop or wait for the current simulation/analysis task before starting a new task."));
    QCOMPARE(window.proteins.size(), size_t(1));
}

void InputWorkflowTest::newTaskClearsEverything()
{
    MainWindow window;
    DialogRecorder dialogs;
    dialogs.answerNext({twoChainFile("complex.pdb")});
    window.loadPdbFiles();
    // These paths are used as text only. They differ so that the folder field can be seen to fall
    // back from the run folder to the workspace.
    window.workspaceDir = "/data/workspace";
    window.currentProjectDir = "/data/workspace/run_20261220_101500";
    window.projectDirEdit->setText(window.currentProjectDir);
    window.poseModeCombo->setCurrentText("Near-contact (exploratory only)");

    window.resetForNewTask();

    QVERIFY(window.proteins.empty());
    QVERIFY(window.loadedProteins.empty());
    QCOMPARE(window.pdbList->count(), 0);
    QCOMPARE(window.preflightTable->rowCount(), 0);
    QCOMPARE(window.preflightSummaryLabel->text(), QString("No task loaded."));
    QCOMPARE(window.currentProjectDir, QString());
    QCOMPARE(window.projectDirEdit->text(), QString("/data/workspace"));
    QCOMPARE(window.poseModeCombo->currentText(), QString("Near-contact (exploratory only)"));
    QCOMPARE(window.logView->toPlainText(),
             QString("New task ready. Load new PDB files. Each run will be saved in a new isolated subfolder of "
                     "the selected workspace."));
    // Only the log pane starts afresh. The stored log text still holds the entries of the previous
    // task.
    QVERIFY(window.runLog.contains("Loaded complex_chain_A"));
}

void InputWorkflowTest::showInputResetsPlayback()
{
    MainWindow window;
    // Sets up a playback in progress by hand: ten frames, numbered 0 to 9 on the slider, with
    // value 4 shown to the user as frame 5.
    window.viewerShowsSimulation = true;
    window.playButton->setText("Pause");
    window.playbackTimer.start();
    window.trajectorySlider->setRange(0, 9);
    window.trajectorySlider->setValue(4);
    window.viewerStatusLabel->setText("Viewer: trajectory frame 5/10");

    window.showInputProteins();

    QVERIFY(!window.viewerShowsSimulation);
    QVERIFY(!window.playbackTimer.isActive());
    QCOMPARE(window.playButton->text(), QString("Play"));
    // A maximum of 0 leaves no frame to move to, so the slider cannot point into the trajectory
    // that is no longer shown.
    QCOMPARE(window.trajectorySlider->maximum(), 0);
    QCOMPARE(window.viewerStatusLabel->text(), QString("Viewer: input PDBs"));
}

// The test class is declared in a .cpp file, so the moc output has to be included at its end,
// after the class is complete.
QTEST_MAIN(InputWorkflowTest)
#include "tst_inputworkflow.moc"
