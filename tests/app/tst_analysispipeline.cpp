/*
 * Checks how the main window prepares, refuses and runs the analysis of a finished simulation. The
 * tests build a temporary run folder with makeFinishedRun, point a fresh MainWindow at it, and
 * read the outcome from the window's members, the files left in the folder and the requests kept
 * by a DialogRecorder. The run inputs are empty files: enough for checks that look for their
 * presence, yet a script that really starts fails at its first GROMACS step, which the stage tests
 * rely on. Settings are moved to a private folder once and cleared before each test, so the tests
 * share no stored values.
 */
#include "app/mainwindow.h"
#include "project/runsettings.h"
#include "dialogrecorder.h"
#include "testsettings.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

namespace
{

// Creates the file or truncates an existing one, so a test can replace a file that makeFinishedRun
// already wrote. Without content it leaves an empty file, which is enough where only existence
// counts.
void writeFile(const QString& path, const QByteArray& content = QByteArray())
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A finished run as far as the analysis guards look: run inputs, chain reference, segment map.
void makeFinishedRun(const QString& folder, bool withProcessedPdb = true)
{
    for (const char* name : {"md.tpr", "md.xtc"})
        writeFile(QDir(folder).filePath(name));
    if (withProcessedPdb)
        writeFile(QDir(folder).filePath("processed.pdb"));
    // Unit 1 is split over two chains, A and C, as segments 1 and 2 of 2, while unit 2 is chain B
    // alone. This makes the tests cover a unit whose selection has to join several chains.
    writeFile(QDir(folder).filePath("display_segment_map.tsv"),
              "# chemical_chain\tparent_protein_unit\tparent_label\tsegment_index\tsegment_count\n"
              "A\t1\treceptor\t1\t2\n"
              "C\t1\treceptor\t2\t2\n"
              "B\t2\tligand\t1\t1\n");
}

} // namespace

class AnalysisPipelineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void scriptNamesTheChainsOfEachUnit();
    void guardsRefuseUnsuitableProjects_data();
    void guardsRefuseUnsuitableProjects();
    void busyProcessesRefuseTheAnalysis();
    void failedScriptStopsBeforeTheDerivedMetrics();
    void busyStateFollowsTheStages();
    void derivedMetricsRefuseOneNameForBothUnits();
    void scriptCallsTheEngineTheRunWasMadeWith();

private:
    // A member rather than a local, because the folder is deleted with its QTemporaryDir and has
    // to outlast every test function that reads or writes settings.
    QTemporaryDir settingsFolder;
};

void AnalysisPipelineTest::initTestCase()
{
    // Has to come before the first MainWindow or QSettings object, since QSettings::setPath does
    // not affect QSettings objects that already exist.
    isolateUserSettings(settingsFolder);
}

void AnalysisPipelineTest::init()
{
    // Qt Test calls init before every test function and again before every data row, so each row
    // of the guard table also starts with an empty store.
    clearStoredSettings();
}

void AnalysisPipelineTest::scriptNamesTheChainsOfEachUnit()
{
    QTemporaryDir run;
    makeFinishedRun(run.path());
    MainWindow window;
    window.setCurrentRun(run.path());
    // Installed once the window has its run, so the empty request list checked below speaks for
    // generateAnalysisScript alone.
    DialogRecorder dialogs;
    QVERIFY(window.generateAnalysisScript());
    QVERIFY(dialogs.requests.empty());
    // The names and chains come from the segment map: rows A and C share parent unit 1, labelled
    // receptor, and are joined with "or", while row B gives ligand. The expected text is one
    // continuous block, so the order of the lines is checked too.
    const QString log = window.analysisLog->toPlainText();
    QVERIFY2(log.contains("Analysis group A: receptor = chain A or chain C\n"
                          "Analysis group B: ligand = chain B\n"
                          "RMSD is whole-complex conformational deviation after fitting; use trajectory-derived "
                          "contacts, minimum distance and center distance to evaluate separation.\n"
                          "Generated analysis script: "),
             qPrintable(log));
    QVERIFY(QFileInfo::exists(run.filePath("run_analysis.bat")));
    QVERIFY(QFileInfo(run.filePath("run_analysis.sh")).isExecutable());
}

// Each row names the one thing wrong with the run, the title of the expected dialog and a line
// expected in the log. An empty title means that no dialog may appear, and an empty log line means
// that the log is not checked. The problem string also steers the setup in the test body.
void AnalysisPipelineTest::guardsRefuseUnsuitableProjects_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("missing folder") << "folder" << "" << "Project folder not found: ";
    QTest::newRow("no production run") << "md.xtc" << "Analysis unavailable" << "";
    QTest::newRow("legacy run") << "processed.pdb" << "Chain identity unavailable"
                                << "Analysis blocked: legacy run lacks processed.pdb required for "
                                   "chain-identity-preserving trajectory analysis.";
    QTest::newRow("same unit twice") << "selectors" << "Invalid contact groups" << "";
    // Different units, so different chains or unit numbers, but one name for both.
    QTest::newRow("two map units of one label") << "labels" << "Invalid contact groups" << "";
    QTest::newRow("two loaded units of one name") << "loaded" << "Invalid contact groups" << "";
}

void AnalysisPipelineTest::guardsRefuseUnsuitableProjects()
{
    QFETCH(QString, problem);
    QFETCH(QString, title);
    QFETCH(QString, logLine);
    QTemporaryDir run;
    // For the legacy row the file is never written, whereas md.xtc is written and then removed.
    makeFinishedRun(run.path(), problem != "processed.pdb");
    if (problem == "md.xtc")
        QVERIFY(QFile::remove(run.filePath("md.xtc")));
    // Rewrites the map so that units 1 and 2 remain different units with different chains but
    // carry the same label, model.
    if (problem == "labels")
        writeFile(run.filePath("display_segment_map.tsv"),
                  "# chemical_chain\tparent_protein_unit\tparent_label\tsegment_index\tsegment_count\n"
                  "A\t1\tmodel\t1\t1\n"
                  "B\t2\tmodel\t1\t1\n");
    MainWindow window;
    // The folder "gone" is never created inside the temporary folder, so its path is well formed
    // but leads nowhere.
    window.setCurrentRun(problem == "folder" ? run.filePath("gone") : run.path());
    if (problem == "selectors")
    {
        // The selectors are filled from the map first, so that the index copied from the first to
        // the second stands for a real unit.
        window.ensureContactSelectorsFromProjectMap();
        window.contactProtein2Combo->setCurrentIndex(window.contactProtein1Combo->currentIndex());
    }
    if (problem == "loaded")
    {
        // Here the equal names come from the loaded proteins instead of the map; refreshPdbList is
        // called after the names are set so that the window takes them up.
        window.proteins.resize(2);
        window.proteins[0].name = window.proteins[1].name = "model";
        window.refreshPdbList();
    }
    DialogRecorder dialogs;
    window.runAnalysis();
    // The size_t cast is needed because QCOMPARE wants both sides to have the same type. The count
    // is checked before requests[0] is read, and a failed check leaves the function, so the index
    // is valid.
    QCOMPARE(dialogs.requests.size(), size_t(title.isEmpty() ? 0 : 1));
    if (!title.isEmpty())
        QCOMPARE(dialogs.requests[0].title, title);
    if (problem == "labels" || problem == "loaded")
        QCOMPARE(dialogs.requests[0].text,
                 QString("Both selected protein units are named model. Select two different protein units for "
                         "contact analysis."));
    if (!logLine.isEmpty())
        QVERIFY(window.analysisLog->toPlainText().contains(logLine));
    // A refusal has to come early: neither a script on disk nor a started process may remain.
    QVERIFY(!QFileInfo::exists(run.filePath("run_analysis.bat")));
    QCOMPARE(window.analysisProcess.state(), QProcess::NotRunning);
}

void AnalysisPipelineTest::busyProcessesRefuseTheAnalysis()
{
    QTemporaryDir run;
    makeFinishedRun(run.path());
    struct Busy
    {
        // A pointer to member, since every case gets its own window: the same table entry then
        // picks the matching process out of whichever window the loop has just built.
        QProcess MainWindow::*process;
        DialogRequest::Kind kind;
        const char* title;
        const char* text;
    };
    const Busy cases[] = {
        {&MainWindow::runProcess, DialogRequest::Warning, "Simulation running",
         "Wait for the GROMACS simulation to finish before starting analysis."},
        {&MainWindow::analysisProcess, DialogRequest::Information, "Analysis running",
         "An analysis task is already running."},
        {&MainWindow::consoleProcess, DialogRequest::Information, "Console analysis running",
         "Stop the console analysis command before running the standard analysis pipeline."},
    };
    for (const Busy& busy : cases)
    {
        MainWindow window;
        window.setCurrentRun(run.path());
        QProcess& process = window.*busy.process;
        // A plain sleep keeps the process in the running state without needing GROMACS. Its 30
        // seconds are far more than the check takes, and waitForStarted makes sure that it is
        // running before runAnalysis looks.
        process.start("sleep", {"30"});
        QVERIFY(process.waitForStarted());
        DialogRecorder dialogs;
        window.runAnalysis();
        // Stopped before the comparisons, because a failing QCOMPARE returns at once and would
        // skip any cleanup placed after it.
        process.kill();
        process.waitForFinished();
        QCOMPARE(dialogs.requests.size(), size_t(1));
        QCOMPARE(dialogs.requests[0].kind, busy.kind);
        QCOMPARE(dialogs.requests[0].title, QString(busy.title));
        QCOMPARE(dialogs.requests[0].text, QString(busy.text));
    }
    QVERIFY(!QFileInfo::exists(run.filePath("run_analysis.bat")));
}

void AnalysisPipelineTest::failedScriptStopsBeforeTheDerivedMetrics()
{
    QTemporaryDir run;
    makeFinishedRun(run.path());
    MainWindow window;
    window.setCurrentRun(run.path());
    DialogRecorder dialogs;
    // The spy is attached before the start so that the end of the process cannot be missed. Its
    // wait runs the event loop for up to 60 seconds and returns false if no signal arrives.
    QSignalSpy finished(&window.analysisProcess, &QProcess::finished);
    // The script refuses: md.tpr is empty, so trjconv fails at once.
    window.runAnalysis();
    QVERIFY(finished.wait(60000));
    const QString log = window.analysisLog->toPlainText();
    QVERIFY(log.contains("Running analysis..."));
    QVERIFY(log.contains("Official GROMACS analysis finished with exit code 1"));
    QVERIFY(log.contains("Analysis stopped before downstream result files could be generated."));
    // The derived step must not even be mentioned, since a failed script leaves it nothing to work
    // on.
    QVERIFY(!log.contains("Derived interface"));
}

// Tab 3 shows the running stage beside a busy bar, and how the analysis ended without it.
void AnalysisPipelineTest::busyStateFollowsTheStages()
{
    QTemporaryDir run;
    makeFinishedRun(run.path());
    MainWindow window;
    window.setCurrentRun(run.path());
    DialogRecorder dialogs;
    QCOMPARE(window.analysisStageLabel->text(), QString("Analysis: idle"));
    // The window is never shown, so isVisible would be false for every child. isHidden tells
    // whether the bar itself was hidden, which is the state the window controls.
    QVERIFY(window.analysisBusyBar->isHidden());

    QStringList shownStages;
    // Qt calls slots in the order they were connected, so this one reads the label after slots
    // connected earlier to the same signal have run. Collecting every text matters because a stage
    // may be replaced before the test could look at it.
    connect(&window.analysisProcess, &QProcess::readyReadStandardOutput, &window,
            [&] { shownStages << window.analysisStageLabel->text(); });
    QSignalSpy finished(&window.analysisProcess, &QProcess::finished);
    window.runAnalysis();
    // Checked before the event loop runs again, so this text and the bar come from runAnalysis
    // itself and not from script output.
    QCOMPARE(window.analysisStageLabel->text(), QString("Running analysis..."));
    QVERIFY(!window.analysisBusyBar->isHidden());
    // A progress bar whose minimum and maximum are both 0 shows a moving busy indicator instead of
    // a percentage.
    QCOMPARE(window.analysisBusyBar->maximum(), 0);
    QVERIFY(finished.wait(60000));
    QVERIFY2(shownStages.contains("Running analysis: [1/7] Build continuous no-jump protein trajectory for "
                                  "interaction analysis"),
             qPrintable(shownStages.join("\n")));
    QCOMPARE(window.analysisStageLabel->text(), QString("Analysis failed (exit code 1). See the analysis log."));
    QVERIFY(window.analysisBusyBar->isHidden());

    // A script that succeeded but left no continuous trajectory: the derived step is named as not done.
    emit window.analysisProcess.finished(0, QProcess::NormalExit);
    // The finished signal was emitted by hand with exit code 0, which takes the success path
    // without a working GROMACS. makeFinishedRun writes no md_analysis_continuous file, hence the
    // "not computed" ending.
    QCOMPARE(window.analysisStageLabel->text(),
             QString("GROMACS analysis complete; derived interface metrics not computed. See the analysis log."));
    QVERIFY(window.analysisBusyBar->isHidden());

    // A script that never started ends the busy state too.
    window.runAnalysis();
    QVERIFY(!window.analysisBusyBar->isHidden());
    // The real process is ended first, so that its own signals are delivered before the emitted
    // FailedToStart and cannot overwrite the label checked next.
    window.analysisProcess.kill();
    window.analysisProcess.waitForFinished();
    emit window.analysisProcess.errorOccurred(QProcess::FailedToStart);
    QVERIFY(window.analysisStageLabel->text().startsWith("Analysis could not start: "));
    QVERIFY(window.analysisBusyBar->isHidden());
}

void AnalysisPipelineTest::derivedMetricsRefuseOneNameForBothUnits()
{
    QTemporaryDir run;
    makeFinishedRun(run.path());
    // An empty trajectory file is put in place so that the refusal is about the names and not
    // about a missing trajectory, as the exact message below confirms.
    writeFile(run.filePath("md_analysis_continuous.pdb"));
    MainWindow window;
    window.setCurrentRun(run.path());
    window.proteins.resize(2);
    window.proteins[0].name = window.proteins[1].name = "model";
    window.refreshPdbList();
    QString message;
    QVERIFY(!window.runDerivedInteractionMetrics(&message));
    QCOMPARE(message, QString("Derived interface metric generation failed: both selected protein units are named "
                              "model. Select two different protein units for contact analysis."));
    // The audit file is an output of the derived step, so its absence shows that the refusal came
    // before anything was written.
    QVERIFY(!QFileInfo::exists(run.filePath("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt")));
}

// The form may name another engine by now; the run's analysis must use the one that made it.
void AnalysisPipelineTest::scriptCallsTheEngineTheRunWasMadeWith()
{
    QTemporaryDir run;
    makeFinishedRun(run.path());
    SetupFormValues generated;
    // This path goes into the run's own settings file, while the form is given a different one
    // below. Neither program has to exist, because the script is only generated and read as text.
    generated.gmxPath = "/opt/gromacs-2022.5/bin/gmx";
    writeFile(run.filePath(RunSettings::fileName),
              RunSettings::jsonText(generated.projectSettings(), QDateTime::currentDateTime()).toUtf8());
    MainWindow window;
    window.setCurrentRun(run.path());
    // Set after setCurrentRun, so that the form still holds the other engine when the script is
    // generated, whatever choosing the run did to the field.
    window.gmxPathEdit->setText("/usr/local/gromacs-2026/bin/gmx");
    DialogRecorder dialogs;
    QVERIFY(window.generateAnalysisScript());

    QFile script(run.filePath("run_analysis.sh"));
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    // On failure only the first 2000 characters of the script are printed, to keep the test output
    // readable.
    QVERIFY2(text.contains("GMX=\"/opt/gromacs-2022.5/bin/gmx\""), qPrintable(text.left(2000)));
    QVERIFY(!text.contains("gromacs-2026"));
}

QTEST_MAIN(AnalysisPipelineTest)
#include "tst_analysispipeline.moc"
