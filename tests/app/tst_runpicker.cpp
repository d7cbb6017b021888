// The run picker of the trajectory, results and validation tabs: one list of the workspace's run
// and prepared folders, the only place besides a new generation or run where the current run
// changes, and what the tabs do with the run chosen there.
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "plot/analysisplotwidget.h"
#include "testsettings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

namespace
{

const QString trajectoryData = QStringLiteral(QUORMD_TEST_DATA "/trajectory");

// Replaces any existing content and does not create folders, so the parent has to exist. A short
// write counts as a failure, because the number of bytes is compared with the length of the text.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QString readText(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from one that is empty, and makes a
    // failed comparison easy to read.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

// A project folder as generation leaves it (the two markers, md.mdp of 2 ps), with copies of test
// data: pairs of (file under tests/data, name in the folder).
bool makeRun(const QString& folder, const QByteArray& status, const QStringList& dataAndNames)
{
    // The conditions stop at the first failure, and the folder is made first because the files are
    // written into it. The md.mdp gives 1000 steps of 0.002 ps, the 2 ps that the picker's
    // description shows.
    if (!QDir().mkpath(folder) || !writeText(folder + "/README_QUOR_MD.txt", "Quor MD v1.0.0 project\n")
        || !writeText(folder + "/STRUCTURE_INTEGRITY_MODE.txt", "RESEARCH-GRADE INTACT-PROTEIN MODE\n")
        || !writeText(folder + "/md.mdp", "nsteps = 1000\ndt = 0.002\n"))
        return false;
    // With an empty status no status file is written at all, which is how a folder that was
    // generated but not run looks.
    if (!status.isEmpty() && !writeText(folder + "/PIPELINE_STATUS.txt", status))
        return false;
    // Advances by two and looks one ahead, so a last name without its partner is ignored instead
    // of being read past the end.
    for (int index = 0; index + 1 < dataAndNames.size(); index += 2)
    {
        const QString target = folder + "/" + dataAndNames[index + 1];
        // The target may lie in a subfolder, such as console_results/run_1, which QFile::copy
        // would not create.
        if (!QDir().mkpath(QFileInfo(target).path())
            || !QFile::copy(QStringLiteral(QUORMD_TEST_DATA "/") + dataAndNames[index], target))
            return false;
    }
    return true;
}

QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int index = 0; index < combo->count(); ++index)
        texts << combo->itemText(index);
    return texts;
}

QStringList unitNames(const std::vector<PdbProtein>& units)
{
    QStringList names;
    for (const PdbProtein& unit : units)
        names << unit.name;
    return names;
}

// Searches the window at every depth and counts exact matches only, so a text that occurs once per
// picker should give 3. W has to be a widget type with a text() method.
template <typename W>
int countTexts(const MainWindow& window, const QString& text)
{
    int count = 0;
    for (const W* widget : window.findChildren<W*>())
        count += widget->text() == text ? 1 : 0;
    return count;
}

} // namespace

// Every test starts from the same three folders, which init builds anew in a temporary workspace,
// and changes the current run through choose or through the window itself.
class RunPickerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void everyTabShowsTheSameRunList();
    void choosingARunShowsThatRunOnEveryTab();
    void tabsActOnTheChosenRunNotOnTheWorkspaceField();
    void currentRunStaysListedAfterTheWorkspaceChanges();
    void withoutAChosenRunNothingIsReadFromTheWorkingFolder();
    void busyAnalysisKeepsTheCurrentRun();
    void newRunLandsBesideARunNamedAsTheWorkspace();
    void restartRemembersTheChosenRun();
    void pickerTextsFollowTheLanguage();

private:
    // The picker is an index into the window's list of pickers, not a tab number: 0, 1 and 2 stand
    // on tabs 0, 2 and 3.
    void choose(MainWindow& window, int picker, const QString& folder);

    QTemporaryDir settingsFolder;
    // A pointer, so that init can replace the folder for each test; resetting it deletes the
    // previous workspace with all its runs.
    QScopedPointer<QTemporaryDir> workspace;
    QString finishedRun; // DONE, analysed: trajectory, results, a console result
    QString failedRun;   // FAIL, other units, a trajectory but no results
    QString prepared;    // generated only
};

void RunPickerTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    isolateUserSettings(settingsFolder);
}

void RunPickerTest::init()
{
    // Clearing comes before the workspace is stored at the end of this function, which would
    // otherwise be wiped again.
    clearStoredSettings();
    workspace.reset(new QTemporaryDir);
    finishedRun = workspace->filePath("run_20251220_101500");
    failedRun = workspace->filePath("run_20251221_090000");
    prepared = workspace->filePath("prepared_20251222_080000");
    // The two runs come from different samples, so their unit names differ and anything left over
    // from the other run shows up in a comparison.
    QVERIFY(makeRun(finishedRun, "DONE\nexit code 0\n",
                    {"trajectory/3al1/display_segment_map.tsv", "display_segment_map.tsv", "trajectory/3al1/processed.pdb",
                     "processed.pdb", "trajectory/3al1/md_gui_continuous_trajectory.pdb",
                     "md_gui_continuous_trajectory.pdb", "xvg/rmsd.xvg", "rmsd.xvg", "xvg/energy3.xvg",
                     "console_results/run_1/my_energy.xvg"}));
    QVERIFY(makeRun(failedRun, "FAIL\nexit code 1\n",
                    {"trajectory/1hpv/display_segment_map.tsv", "display_segment_map.tsv", "trajectory/1hpv/processed.pdb",
                     "processed.pdb", "trajectory/1hpv/md_gui_continuous_trajectory.pdb",
                     "md_gui_continuous_trajectory.pdb"}));
    QVERIFY(makeRun(prepared, QByteArray(),
                    {"trajectory/3al1/display_segment_map.tsv", "display_segment_map.tsv"}));
    // A window takes its workspace from the settings when it is constructed, so this has to be
    // stored before a test creates one.
    QSettings("Tessaline", "Quor MD").setValue("workspaceDir", workspace->path());
}

// What a user does: pick the entry of the folder in the picker of one tab.
void RunPickerTest::choose(MainWindow& window, int picker, const QString& folder)
{
    QComboBox* combo = window.runPickerCombos.at(size_t(picker));
    // Searches by the full folder path kept as item data, since the visible text also carries the
    // status and changes with it.
    const int index = combo->findData(folder);
    // A failed check leaves only this helper; the test that called it carries on with its next
    // line.
    QVERIFY2(index >= 0, qPrintable(folder));
    combo->setCurrentIndex(index);
}

void RunPickerTest::everyTabShowsTheSameRunList()
{
    MainWindow window;
    QCOMPARE(window.runPickerCombos.size(), size_t(3));
    // Tab 1 is left out, as it has the workspace field instead of a picker.
    const int tabOfPicker[] = {0, 2, 3};
    // Runs and prepared folders share one list in descending order of the stamps in their names.
    // The prefix does not group them, so the prepared folder stands first here.
    const QStringList entries = {"prepared_20251222_080000  [generated]", "run_20251221_090000  [FAIL]",
                                 "run_20251220_101500  [DONE]"};
    for (size_t picker = 0; picker < 3; ++picker)
    {
        QComboBox* combo = window.runPickerCombos[picker];
        QVERIFY(window.tabs->widget(tabOfPicker[picker])->isAncestorOf(combo));
        QCOMPARE(itemTexts(combo), entries);
        // No run is chosen on the user's behalf, not even the first one. Index -1 is also what
        // makes the combo box show its placeholder.
        QCOMPARE(combo->currentIndex(), -1);
        QCOMPARE(combo->placeholderText(), QString("No run chosen"));
        QCOMPARE(window.runPickerDescriptions[picker]->text(),
                 "No run chosen | 3 run or prepared folders in the workspace: " + workspace->path());
    }
    QVERIFY(window.currentProjectDir.isEmpty());

    // Added after the window was built, so it can only enter the lists through a refresh. The
    // button is pressed on one tab, and all three pickers have to follow.
    QVERIFY(makeRun(workspace->filePath("run_20251223_070000"), "running\n", {}));
    const QList<QPushButton*> refreshButtons = window.tabs->widget(3)->findChildren<QPushButton*>();
    const auto refresh = std::find_if(refreshButtons.begin(), refreshButtons.end(),
                                      [](const QPushButton* button) { return button->text() == "Refresh run list"; });
    // Checked before the iterator is dereferenced, as the button is found by its English text and
    // a changed label would give the end of the list.
    QVERIFY(refresh != refreshButtons.end());
    (*refresh)->click();
    // Left "running" by a window that is gone.
    for (QComboBox* combo : window.runPickerCombos)
        QCOMPARE(combo->itemText(0), QString("run_20251223_070000  [unfinished]"));
}

void RunPickerTest::choosingARunShowsThatRunOnEveryTab()
{
    MainWindow window;
    choose(window, 1, finishedRun);
    QCOMPARE(window.currentProjectDir, finishedRun);
    for (size_t picker = 0; picker < 3; ++picker)
    {
        QCOMPARE(window.runPickerCombos[picker]->currentData().toString(), finishedRun);
        // The length comes from md.mdp, 1000 * 0.002 = 2 ps, and the unit names from the segment
        // map of the run.
        QCOMPARE(window.runPickerDescriptions[picker]->text(),
                 "Production MD: 2 ps | Units: 3al1_protein_chain_A, 3al1_protein_chain_B | Folder: " + finishedRun);
    }
    QCOMPARE(QSettings("Tessaline", "Quor MD").value("projectDir").toString(), finishedRun);
    // Choosing the run also loads the selected result, which is rmsd.xvg in a new window, so no
    // click is needed here.
    QCOMPARE(window.analysisPlot->sourcePath, finishedRun + "/rmsd.xvg");
    QCOMPARE(window.contactProtein1Combo->currentText(), QString("3al1_protein_chain_A"));
    // The entry uses the path relative to the run, the form in which console results are listed.
    QVERIFY(window.analysisCombo->findData("console_results/run_1/my_energy.xvg") >= 0);
    window.loadTrajectoryButton->click();
    QCOMPARE(window.trajectoryFrames.frameCount(), 3);
    window.runValidationChecks();
    QVERIFY(window.validationView->toPlainText().contains("\nProject directory: " + finishedRun + "\n"));

    // Nothing of the first run stays on show.
    choose(window, 0, failedRun);
    QCOMPARE(window.runPickerCombos[2]->currentData().toString(), failedRun);
    QCOMPARE(unitNames(window.viewerProteins),
             QStringList({"1hpv_protease_dimer_chain_A", "1hpv_protease_dimer_chain_B"}));
    QCOMPARE(window.contactProtein2Combo->currentText(), QString("1hpv_protease_dimer_chain_B"));
    QVERIFY(window.analysisPlot->series.isEmpty());
    // The order matters: the log names the new run first and reports the absent result after it.
    QVERIFY(window.analysisLog->toPlainText().endsWith("Current run: " + failedRun
                                                       + "\nSelected result is not available: " + failedRun
                                                       + "/rmsd.xvg"));
    QCOMPARE(window.analysisCombo->findData("console_results/run_1/my_energy.xvg"), -1);
    // The report described the previous run, so it gives way to the initial prompt instead of
    // staying beside the new folder.
    QVERIFY(window.validationView->toPlainText().startsWith("Run validation checks after GROMACS finishes."));

    // A prepared folder has no trajectory, so the frames of the failed run must go and the viewer
    // must stop showing a simulation.
    choose(window, 2, prepared);
    QVERIFY(!window.viewerShowsSimulation);
    QVERIFY(window.trajectoryFrames.empty());
    QVERIFY(window.runLog.endsWith("No protein trajectory found yet. Run GROMACS first.\nFolder: " + prepared
                                   + "\n"));
}

// The road: the user types a run's folder into the field of tab 2 to analyse it.
void RunPickerTest::tabsActOnTheChosenRunNotOnTheWorkspaceField()
{
    MainWindow window;
    choose(window, 1, failedRun);
    window.projectDirEdit->setText(finishedRun);
    // setText does not emit editingFinished, which normally comes from Enter or a loss of focus,
    // so the test emits it.
    emit window.projectDirEdit->editingFinished();
    // The typed folder is a run inside the workspace, so the workspace stays what it was and the
    // current run does not move.
    QCOMPARE(window.workspaceDir, workspace->path());
    QCOMPARE(window.currentProjectDir, failedRun);

    DialogRecorder dialogs;
    window.runAnalysis();
    window.exportTrajectoryPdb();
    // Both actions refuse, each with one dialog. The folder they name is the failed run chosen in
    // the picker, although the finished run in the field has results.
    QCOMPARE(dialogs.requests.size(), size_t(2));
    QCOMPARE(dialogs.requests[0].title, QString("Analysis unavailable"));
    QCOMPARE(dialogs.requests[0].text,
             "Run Production MD successfully before generating analysis results.\nFolder: " + failedRun);
    QCOMPARE(dialogs.requests[1].title, QString("No trajectory PDB"));
    QVERIFY(dialogs.requests[1].text.endsWith("Expected file:\n" + failedRun + "/md_vmd_pbc_protein_trajectory.pdb"));
}

void RunPickerTest::currentRunStaysListedAfterTheWorkspaceChanges()
{
    QTemporaryDir otherWorkspace;
    QVERIFY(makeRun(otherWorkspace.filePath("run_20251101_120000"), "DONE\nexit code 0\n", {}));
    MainWindow window;
    choose(window, 0, finishedRun);
    window.projectDirEdit->setText(otherWorkspace.path());
    emit window.projectDirEdit->editingFinished();

    QCOMPARE(window.workspaceDir, otherWorkspace.path());
    QCOMPARE(window.currentProjectDir, finishedRun);
    for (const QComboBox* combo : window.runPickerCombos)
    {
        // The chosen run lies outside the new workspace but is still listed, in front of the new
        // workspace's own run, so the pickers can show what the tabs are working on.
        QCOMPARE(itemTexts(combo), QStringList({"run_20251220_101500  [DONE]", "run_20251101_120000  [DONE]"}));
        QCOMPARE(combo->currentIndex(), 0);
    }
    choose(window, 1, otherWorkspace.filePath("run_20251101_120000"));
    // Once a run of the new workspace is current, the entry from the old one has no reason to stay
    // and disappears from every picker.
    QCOMPARE(itemTexts(window.runPickerCombos[2]), QStringList({"run_20251101_120000  [DONE]"}));
}

void RunPickerTest::withoutAChosenRunNothingIsReadFromTheWorkingFolder()
{
    const QString workingFolder = QDir::currentPath();
    // With no run chosen, a path built from an empty folder would resolve against the working
    // folder. Making that a finished run turns any such read into a visible trajectory, plot or
    // script.
    QVERIFY(QDir::setCurrent(finishedRun));
    MainWindow window;
    DialogRecorder dialogs;
    window.loadTrajectoryFromProject();
    window.loadLatestStageStructure();
    window.loadSelectedAnalysis();
    QVERIFY(!window.generateAnalysisScript());
    window.runValidationChecks();
    window.exportReleaseValidationPackage();
    // Restored before the remaining checks, as a failed check returns at once and would leave
    // later tests in a folder that init deletes.
    QVERIFY(QDir::setCurrent(workingFolder));

    const QString none = "(no run chosen; choose one in the run picker)";
    QVERIFY(window.trajectoryFrames.empty());
    QVERIFY(window.runLog.contains("No protein trajectory found yet. Run GROMACS first.\nFolder: " + none + "\n"));
    QVERIFY(window.runLog.endsWith("No GROMACS structure file found yet. Run GROMACS first.\nFolder: " + none + "\n"));
    QVERIFY(window.analysisPlot->series.isEmpty());
    QVERIFY(window.analysisLog->toPlainText().contains("Selected result is not available: rmsd.xvg\nFolder: " + none));
    QVERIFY(window.analysisLog->toPlainText().endsWith("Project folder not found: " + none));
    // The script would have landed here if its name had been joined to an empty folder.
    QVERIFY(!QFileInfo::exists(finishedRun + "/run_analysis.sh"));
    // Only the validation check and the package export open a dialog; the other calls report in
    // the logs, which were checked above.
    QCOMPARE(dialogs.requests.size(), size_t(2));
    QCOMPARE(dialogs.requests[0].title, QString("No run chosen"));
    QCOMPARE(dialogs.requests[0].text,
             "Choose a run in the run picker before running validation checks.\nWorkspace: " + workspace->path());
    QCOMPARE(dialogs.requests[1].text, "Choose a run in the run picker before exporting a release validation "
                                       "package.\nWorkspace: " + workspace->path());
}

// The analysis and the console write into the current run until they end.
void RunPickerTest::busyAnalysisKeepsTheCurrentRun()
{
    MainWindow window;
    choose(window, 0, finishedRun);
    // A harmless process that lasts longer than the test keeps the analysis busy without running
    // GROMACS. The wait makes sure that it is running before the other run is picked.
    window.analysisProcess.start("sleep", {"30"});
    QVERIFY(window.analysisProcess.waitForStarted());
    DialogRecorder dialogs;
    choose(window, 2, failedRun);
    // Ended before the comparisons, so that a failed one does not leave the process running when
    // the window is destroyed.
    window.analysisProcess.kill();
    window.analysisProcess.waitForFinished();

    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Information);
    QCOMPARE(dialogs.requests[0].title, QString("Analysis running"));
    QCOMPARE(dialogs.requests[0].text,
             "Wait for the current analysis task to finish before choosing another run.\nFolder: " + finishedRun);
    QCOMPARE(window.currentProjectDir, finishedRun);
    // Includes the picker in which the other run was selected: it has to jump back, or it would
    // name a run that is not current.
    for (QComboBox* combo : window.runPickerCombos)
        QCOMPARE(combo->currentData().toString(), finishedRun);
}

// A run folder in the workspace field: the new run goes beside it, shows as running while the
// window runs it, and its folder keeps how it ended.
void RunPickerTest::newRunLandsBesideARunNamedAsTheWorkspace()
{
    QTemporaryDir tools;
    const QString engine = tools.filePath("gmx");
    // A shell script takes the place of the engine. It only sleeps, so the run stays active until
    // the test stops it.
    QVERIFY(writeText(engine, "#!/bin/sh\nsleep 30\n"));
    // Adds the owner's execute bit to the existing permissions, without which the script could not
    // be started.
    QVERIFY(QFile::setPermissions(engine, QFile::permissions(engine) | QFileDevice::ExeOwner));

    MainWindow window;
    DialogRecorder dialogs;
    // Queued first, because loadPdbFiles opens the chooser that takes this answer.
    dialogs.answerNext({QUORMD_TEST_DATA "/3al1_protein.pdb"});
    window.loadPdbFiles();
    window.gmxPathEdit->setText(engine);
    // No editingFinished follows here, so runProject itself has to recognise the run folder in the
    // field and go up to its workspace.
    window.projectDirEdit->setText(finishedRun);
    window.runProject();
    QVERIFY2(window.runProcess.state() != QProcess::NotRunning, qPrintable(window.runLog.right(2000)));

    const QString run = window.currentProjectDir;
    // The path is escaped, as it may hold characters with a meaning in a pattern. The optional
    // number at the end allows for a name that is already taken.
    QVERIFY(QRegularExpression("^" + QRegularExpression::escape(workspace->path()) + "/run_\\d{8}_\\d{6}(_\\d+)?$")
                .match(run)
                .hasMatch());
    // A run folder nested in the finished run would mean that the field had been used as the
    // workspace.
    QVERIFY(QDir(finishedRun).entryList({"run_*"}, QDir::Dirs).isEmpty());
    QCOMPARE(window.workspaceDir, workspace->path());
    QCOMPARE(window.projectDirEdit->text(), workspace->path());
    QVERIFY(window.logView->toPlainText().contains("The workspace field named a run or prepared folder: " + finishedRun
                                                   + "\nNew folders go into the workspace that holds it: "
                                                   + workspace->path()));
    const QString entry = QFileInfo(run).fileName();
    // The same status text is shown as unfinished when no process of this window belongs to the
    // folder, as the refresh test shows.
    QCOMPARE(window.runPickerCombos[0]->itemText(0), entry + "  [running]");
    QCOMPARE(window.runPickerCombos[0]->currentIndex(), 0);
    QCOMPARE(readText(run + "/PIPELINE_STATUS.txt"), QString("running\n"));

    // Created before the stop, so that a signal sent while stopRun is still working is recorded
    // too.
    QSignalSpy finished(&window.runProcess, &QProcess::finished);
    window.stopRun();
    // wait returns true only for a signal that arrives during the wait; the second condition
    // accepts one that came earlier.
    QVERIFY(finished.wait(30000) || !finished.isEmpty());
    QVERIFY(readText(run + "/PIPELINE_STATUS.txt").startsWith("FAIL\nexit code "));
    // The reason is kept in the folder itself, so a stopped run can be told from one that failed
    // by itself after the window is closed.
    QVERIFY(readText(run + "/PIPELINE_STATUS.txt").endsWith("\nFailure reason: Stopped by user\n"));
    for (QComboBox* combo : window.runPickerCombos)
        QCOMPARE(combo->itemText(0), entry + "  [FAIL]");
}

void RunPickerTest::restartRemembersTheChosenRun()
{
    {
        MainWindow window;
        // The inner block destroys this window before the next one is built, as closing and
        // starting the program would.
        choose(window, 2, failedRun);
    }
    MainWindow restarted;
    QCOMPARE(restarted.currentProjectDir, failedRun);
    QCOMPARE(restarted.runPickerCombos[1]->currentData().toString(), failedRun);
    QCOMPARE(restarted.workspaceDir, workspace->path());

    // Stores a run folder that was never created. A new window then starts without a current run
    // instead of keeping a path that leads nowhere.
    QSettings("Tessaline", "Quor MD").setValue("projectDir", workspace->filePath("run_20251219_000000"));
    MainWindow gone;
    QVERIFY(gone.currentProjectDir.isEmpty());
}

void RunPickerTest::pickerTextsFollowTheLanguage()
{
    MainWindow window;
    window.applyLanguage("繁體中文");
    // One label and one button for each of the three pickers. The comparison is exact, so the
    // full-width colon has to match too.
    QCOMPARE(countTexts<QLabel>(window, "目前的執行："), 3);
    QCOMPARE(countTexts<QPushButton>(window, "重新整理執行清單"), 3);
    QCOMPARE(countTexts<QLabel>(window, "工作區資料夾"), 1);
    for (const QComboBox* combo : window.runPickerCombos)
        QCOMPARE(combo->placeholderText(), QString("尚未選擇執行"));

    // The way back to English shows that the texts are replaced on every switch and not only on
    // the first.
    window.applyLanguage("English");
    QCOMPARE(countTexts<QLabel>(window, "Current run:"), 3);
    QCOMPARE(countTexts<QPushButton>(window, "Refresh run list"), 3);
    QCOMPARE(countTexts<QLabel>(window, "Workspace folder"), 1);
    for (const QComboBox* combo : window.runPickerCombos)
        QCOMPARE(combo->placeholderText(), QString("No run chosen"));
}

// Provides main and the application object. The moc output is included here because the class with
// Q_OBJECT is declared in this source file.
QTEST_MAIN(RunPickerTest)
#include "tst_runpicker.moc"
