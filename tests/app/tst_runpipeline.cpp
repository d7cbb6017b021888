// Runs the real pipeline with the installed GROMACS, driven through the window as a user would.
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "plot/analysisplotwidget.h"
#include "filetext.h"
#include "testsettings.h"
#include "trajectory/xtcfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace
{

// Drives a real MainWindow through complete and broken GROMACS runs, then checks its labels, its
// log and the files left in the run folder. A test prepares a short run, starts it with
// runProject() and lets the event loop turn while waiting, because the log and status change only
// as process signals arrive. shortRunCompletes hands its finished window on to the analysis
// helper, which hands it to the validation helper, so these form one chain on one run folder. The
// other tests each break, stop or crowd a run and check the reason shown to the user. The tests
// share the settings folder and the workspace, but each builds its own window.
const QString cleanedHelices = QStringLiteral(QUORMD_TEST_DATA "/3al1_protein.pdb");
// Ten minutes, counted anew for each wait that uses it and not for a whole test.
constexpr int runTimeoutMs = 600000;

// Collects the distinct chain letters of the ATOM records. In the fixed-column PDB format the
// chain is column 22, index 21 here, so a line must have at least 22 characters before that index
// may be read. HETATM lines do not count.
QSet<QChar> chainsOf(const QString& pdbText)
{
    QSet<QChar> chains;
    for (const QString& line : pdbText.split('\n'))
        if (line.startsWith("ATOM") && line.size() > 21)
            chains.insert(line.at(21));
    return chains;
}

// Compares the count written with the length in UTF-8 bytes, not in characters, so non-ASCII text
// is judged correctly. The file is closed when the function returns, so a caller may hand the path
// on at once.
bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// The helices without the N-terminal Glu of chain A: a complex of net charge +1, so the first
// neutralisation grompp stops at its net-charge warning and the script retries it.
QString writeChargedHelices(const QTemporaryDir& folder)
{
    QString text = readText(cleanedHelices);
    // The pattern follows the PDB columns: "ATOM" and 13 more characters reach index 17, where the
    // residue name starts, followed by the chain and the residue number. MultilineOption lets ^
    // match at every line start, and the dot stops at a line end, so each match removes one whole
    // atom line.
    text.remove(QRegularExpression("^ATOM.{13}GLU A 101.*\\n", QRegularExpression::MultilineOption));
    const QString path = folder.filePath("charged.pdb");
    // An empty path tells the caller that the file could not be written.
    return writeText(path, text) ? path : QString();
}

// True when no process of the group led by the pid is left.
bool processGroupIsGone(qint64 leader)
{
    QProcess pgrep;
    pgrep.start("pgrep", {"-g", QString::number(leader)});
    pgrep.waitForFinished();
    // pgrep exits with 0 when it found a process, 1 when it found none, and 2 or 3 on its own
    // errors, so only 1 proves the group empty.
    return pgrep.exitCode() == 1;
}

// Waits until the stage has started the engine process named, e.g. "mdrun".
bool waitForEngineInStage(MainWindow& window, const QString& marker, const QString& program)
{
    // section(marker, 1) is the text after the first marker, and is empty while the marker has not
    // been logged. Engine banners of earlier stages therefore cannot satisfy the wait. qWaitFor
    // keeps processing events, which lets the log grow meanwhile.
    return QTest::qWaitFor(
        [&] { return window.runLog.section(marker, 1).contains(":-) GROMACS - gmx " + program); }, runTimeoutMs);
}

} // namespace

// Qt Test calls the private slots in the order declared: initTestCase() once, init() before each
// test and each data row. The helpers stand outside the slots section so that they are not run as
// tests of their own.
class RunPipelineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void shortRunCompletes();
    void productionProgressIsShownWhileItRuns();
    void stopEndsTheRun();
    void engineErrorBecomesTheFailureReason();
    void failureAfterTheIonStepNamesTheFailingStep();
    void missingOrBrokenEngineIsNamed_data();
    void missingOrBrokenEngineIsNamed();
    void closingDuringARunStopsEveryEngineProcess();
    void cutShortContinuousTrajectoryFailsTheRun();
    void busyRunRefusesASecondRun();
    void missingInterpreterFailsTheRun();

private:
    void prepareShortRun(MainWindow& window, const QString& file);
    void analyseTheFinishedRun(MainWindow& window);
    void validateTheAnalysedRun(MainWindow& window);
    bool waitForFinish(MainWindow& window);

    QTemporaryDir settingsFolder;
    // Lives as long as the test object, so the run folders of all the tests gather here and are
    // removed together at the end.
    QTemporaryDir workspace;
};

void RunPipelineTest::initTestCase()
{
    // A skip in initTestCase() skips every test of the class, so a machine without GROMACS reports
    // no failures.
    if (QStandardPaths::findExecutable("gmx").isEmpty())
        QSKIP("GROMACS (gmx) is not installed");
    isolateUserSettings(settingsFolder);
}

void RunPipelineTest::init()
{
    // Clearing comes before the workspace entry is written, which it would otherwise remove, and
    // both happen before a test builds its window.
    clearStoredSettings();
    QSettings("Tessaline", "Quor MD").setValue("workspaceDir", workspace.path());
}

// Loads the file through the recorded dialog and fills in the smallest useful run. Tests that need
// a longer stage or another engine path change those fields after this call, because it would
// overwrite them.
void RunPipelineTest::prepareShortRun(MainWindow& window, const QString& file)
{
    // This recorder ends with the function, so the one a test creates afterwards holds only the
    // dialogs of the run itself.
    DialogRecorder dialogs;
    dialogs.answerNext({file});
    window.loadPdbFiles();
    window.gmxPathEdit->setText("gmx");
    window.minimizationStepsSpin->setValue(100);
    window.nvtSpin->setValue(1);
    window.nptSpin->setValue(1);
    // Gives 2 on a host with 8 cores and 1 on a single core; the inner max keeps the value from
    // falling below 1.
    window.productionSpin->setValue(2);
    // mdrun otherwise starts one thread per host core and oversubscribes a small machine.
    window.cpuThreadsSpin->setValue(std::min(2, std::max(1, QThread::idealThreadCount())));
}

// Returns true at once when the process has already ended or never started, cases in which no
// further finished signal would come. The spy is connected before the state is read, so no end can
// slip between the two. False means the time ran out.
bool RunPipelineTest::waitForFinish(MainWindow& window)
{
    QSignalSpy finished(&window.runProcess, &QProcess::finished);
    return window.runProcess.state() == QProcess::NotRunning || finished.wait(runTimeoutMs);
}

void RunPipelineTest::shortRunCompletes()
{
    MainWindow window;
    prepareShortRun(window, cleanedHelices);
    QCOMPARE(window.preflightReport.errorCount, 0);
    DialogRecorder dialogs;
    window.runProject();
    // The message can be evaluated even when the check passes, so requests[0] must not be touched
    // while the list is empty.
    QVERIFY2(dialogs.requests.empty(), dialogs.requests.empty() ? "" : qPrintable(dialogs.requests[0].text));
    // No events have been processed since runProject() returned, so the button, the status and the
    // opening log lines must be set within that call.
    QVERIFY(!window.newTaskButton->isEnabled());
    QVERIFY(window.runStatusLabel->text().startsWith("● Running"));
    // The numbers follow from the form: 2 ps at 0.002 ps per step is 1000 steps, and saving every
    // step gives about 1000 frames.
    QVERIFY(window.runLog.startsWith("Created isolated run directory: " + window.currentProjectDir + "\n"
                                     "Previous result folders are never overwritten or moved by a new run.\n"
                                     "Current Production MD setting: 2 ps | nsteps=1000 | target frames≈1000 | "
                                     "nstxout-compressed=1 | frame interval≈0.002 ps\n"));
    QVERIFY(waitForFinish(window));

    const QString folder = window.currentProjectDir;
    QVERIFY2(window.runStatusLabel->text() == "● DONE", qPrintable(window.runLog.right(3000)));
    QCOMPARE(window.runProgressBar->value(), 100);
    QVERIFY(window.runProgressBar->styleSheet().contains("#16833a"));
    QVERIFY(window.newTaskButton->isEnabled());
    // The name holds eight and six digits, with an optional numeric suffix.
    QVERIFY(QRegularExpression("/run_\\d{8}_\\d{6}(_\\d+)?$").match(folder).hasMatch());
    QVERIFY(window.runLog.contains("Process finished with exit code 0"));
    QCOMPARE(readText(folder + "/PIPELINE_STATUS.txt"), QString("DONE\nexit code 0\n"));
    QCOMPARE(window.runPickerCombos[0]->currentText(), QFileInfo(folder).fileName() + "  [DONE]");

    for (const char* name : {"md.xtc", "md.tpr", "md.edr"})
        QVERIFY2(QFileInfo::exists(folder + "/" + name), name);
    QCOMPARE(chainsOf(readText(folder + "/processed.pdb")), QSet<QChar>({'A', 'B'}));
    // 1000 steps saved every step, plus the starting frame; the views are XTC files, without PDB copies.
    XtcIndex continuous;
    QString error;
    QVERIFY2(XtcFile::scan(folder + "/md_gui_nojump.xtc", continuous, &error), qPrintable(error));
    QCOMPARE(int(continuous.frames.size()), 1001);
    QVERIFY(QFileInfo::exists(folder + "/md_gui_whole_reference.pdb"));
    QVERIFY(!QFileInfo::exists(folder + "/md_gui_continuous_trajectory.pdb"));
    QCOMPARE(readText(folder + "/GPU_RUNTIME_MODE.txt").trimmed(), QString("CPU mode selected by GUI capability check."));

    // Comes last because a failed check inside a helper returns only from the helper; statements
    // after this call would still run.
    analyseTheFinishedRun(window);
}

// The standard analysis on the run just made: the GROMACS script, then the derived metrics,
// then every listed result plots and the trajectory view shows the run.
void RunPipelineTest::analyseTheFinishedRun(MainWindow& window)
{
    const QString folder = window.currentProjectDir;
    DialogRecorder dialogs;
    QSignalSpy finished(&window.analysisProcess, &QProcess::finished);
    window.runAnalysis();
    QVERIFY2(dialogs.requests.empty(), dialogs.requests.empty() ? "" : qPrintable(dialogs.requests[0].text));
    QVERIFY(finished.wait(runTimeoutMs));
    // The log is read as soon as the wait ends, so the derived metrics must be made while the
    // finished signal is being handled, not at some later time.
    const QString log = window.analysisLog->toPlainText();
    QVERIFY2(log.contains("Official GROMACS analysis finished with exit code 0"), qPrintable(log.right(3000)));
    QVERIFY2(!log.contains("Derived interface metric generation failed"), qPrintable(log.right(3000)));
    QVERIFY(readText(folder + "/DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt").trimmed().endsWith("Status: PASS"));

    int plotted = 0;
    for (int index = 0; index < window.analysisCombo->count(); ++index)
    {
        const QString file = window.analysisCombo->itemData(index).toString();
        // Entries without a file name have nothing to load and do not count as plotted.
        if (file.isEmpty())
            continue;
        QVERIFY2(QFileInfo::exists(QDir(folder).filePath(file)), qPrintable(file));
        window.analysisCombo->setCurrentIndex(index);
        window.loadSelectedAnalysis();
        ++plotted;
        // The residue tables are drawn as the contact map and the occupancy bars.
        if (file.endsWith(".tsv"))
        {
            // Tables must switch the stacked widget away from the line plot. They leave no series
            // to inspect, so the closing log line serves as proof that this very file was
            // displayed.
            QVERIFY2(window.resultViews->currentWidget() != window.analysisPlot, qPrintable(file));
            QVERIFY2(window.analysisLog->toPlainText().endsWith("Displayed result file: " + file + " | path: "
                                                              + QDir(folder).filePath(file)),
                     qPrintable(file));
            continue;
        }
        QVERIFY2(!window.analysisPlot->series.isEmpty() && !window.analysisPlot->series[0].isEmpty(),
                 qPrintable(file));
    }
    // Keeps the loop from passing on an empty or nearly empty list, where none of its checks would
    // have run.
    QVERIFY(plotted >= 15);
    QVERIFY(window.viewerShowsSimulation);
    // The same count as in the continuous trajectory: 1000 saved steps and the starting frame.
    QCOMPARE(window.trajectoryFrames.frameCount(), 1001);

    validateTheAnalysedRun(window);
}

// The research-grade inputs, the fixed seed and a genuine run must pass every gate, and the
// exported package must verify with the standard checksum tool.
void RunPipelineTest::validateTheAnalysedRun(MainWindow& window)
{
    window.runValidationChecks();
    const QString report = window.validationView->toPlainText();
    // The verdict counts only at the very end of the report or at the start of a line, so a
    // mention in the middle of a sentence does not pass.
    QVERIFY2(report.trimmed().endsWith("[RESEARCH-WORKFLOW CHECK PASS]") ||
                 report.contains("\n[RESEARCH-WORKFLOW CHECK PASS]"),
             qPrintable(report.right(4000)));
    window.runReleaseValidationCenter();
    const QString release = window.releaseView->toPlainText();
    QVERIFY2(release.contains("[TESTED-WORKFLOW RUNTIME PASS]"), qPrintable(release.right(4000)));

    QTemporaryDir exportRoot;
    DialogRecorder dialogs;
    dialogs.answerNext({exportRoot.path()});
    window.exportReleaseValidationPackage();
    QCOMPARE(dialogs.requests.back().title, QString("Exported"));
    // The first line of the closing dialog is its message; everything after the first line break
    // is the path of the package.
    const QString package = dialogs.requests.back().text.section('\n', 1);
    QProcess check;
    // sha256sum resolves relative names in the manifest against its working directory, so it has
    // to run inside the package.
    check.setWorkingDirectory(package);
    // With -c the exit code is 0 only if the listed files can be read and match; --quiet leaves
    // just the failures in the output, which becomes the message below.
    check.start("sha256sum", {"-c", "--quiet", "RUN_FILE_SHA256_MANIFEST.txt"});
    QVERIFY(check.waitForFinished(60000));
    QVERIFY2(check.exitCode() == 0, qPrintable(QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError())));
}

// The line under the bar while the production stage runs, sampled as a user would see it: the
// simulated time of the 2 ps rises, the speed and time left appear once mdrun has logged two
// blocks, and the bar stays within the stage's share without going back.
void RunPipelineTest::productionProgressIsShownWhileItRuns()
{
    MainWindow window;
    prepareShortRun(window, cleanedHelices);
    QStringList details;
    QList<int> bars;
    QTimer sampler;
    sampler.setInterval(100);
    // Text and bar value are taken in the same callback and only when the text has changed, so the
    // two lists stay in step: bars[i] is the bar as it stood when details[i] first appeared.
    connect(&sampler, &QTimer::timeout, &window, [&] {
        const QString detail = window.runStatusDetailLabel->text();
        if (detail.startsWith("Production MD") && (details.isEmpty() || details.back() != detail))
        {
            details << detail;
            bars << window.runProgressBar->value();
        }
    });
    DialogRecorder dialogs;
    window.runProject();
    // The timer fires only while events are processed, so the sampling happens inside
    // waitForFinish().
    sampler.start();
    QVERIFY(waitForFinish(window));
    sampler.stop();
    QVERIFY2(window.runStatusLabel->text() == "● DONE", qPrintable(window.runLog.right(3000)));

    // The optional parts are nested: a time left may appear only behind a speed. Both "Production
    // MD · 0.0 / 2 ps" and "Production MD · 1.2 / 2 ps · 35.0 ns/day · less than 1 min left"
    // match.
    const QRegularExpression shown("^Production MD · (\\d+\\.\\d) / 2 ps"
                                   "( · \\d+\\.\\d ns/day( · (less than 1 min|about \\d+ min) left)?)?$");
    QVERIFY(!details.isEmpty());
    QCOMPARE(details.first(), QString("Production MD · 0.0 / 2 ps"));
    double previous = 0.0;
    for (const QString& detail : details)
    {
        const QRegularExpressionMatch match = shown.match(detail);
        QVERIFY2(match.hasMatch(), qPrintable(detail));
        // Equal times may follow each other, since a sample is also kept when only the speed or
        // the time left has changed.
        QVERIFY2(match.captured(1).toDouble() >= previous, qPrintable(details.join('\n')));
        previous = match.captured(1).toDouble();
    }
    QVERIFY2(previous > 0.0, qPrintable(details.join('\n')));
    QVERIFY2(details.filter("ns/day").size() > 0, qPrintable(details.join('\n')));
    // Production owns the bar from 76 up to, but not including, 94. is_sorted accepts repeated
    // values but no step back.
    QVERIFY2(std::is_sorted(bars.begin(), bars.end()) && bars.first() >= 76 && bars.last() < 94,
             qPrintable(details.join('\n')));
    // A bar resting at 76 would pass the check above, so it must also have moved.
    QVERIFY2(bars.last() > 76, qPrintable(details.join('\n')));
}

// A charged complex, so the log holds the neutralisation step's expected fatal warning.
void RunPipelineTest::stopEndsTheRun()
{
    QTemporaryDir inputs;
    MainWindow window;
    prepareShortRun(window, writeChargedHelices(inputs));
    // A NVT stage of 1000 ps instead of 1 keeps mdrun busy long enough for the stop to hit it at
    // work.
    window.nvtSpin->setValue(1000);
    DialogRecorder dialogs;
    window.runProject();
    QVERIFY(waitForEngineInStage(window, "[7/12] NVT", "mdrun"));
    // Makes sure the log really holds a fatal message that could be mistaken for the failure
    // reason once the run is stopped.
    QVERIFY(window.runLog.contains("Too many warnings (1)"));

    QSignalSpy finished(&window.runProcess, &QProcess::finished);
    // Read before the stop, because QProcess reports 0 as the pid once the process has ended.
    const qint64 scriptPid = window.runProcess.processId();
    window.stopRun();
    QVERIFY(window.runLog.endsWith("Process killed.\n"));
    // The status passes through two states: READY directly after stopRun(), then FAIL with its
    // reason once the end of the process has been handled.
    QCOMPARE(window.runStatusLabel->text(), QString("READY"));
    QVERIFY(window.newTaskButton->isEnabled());
    // wait() reports only a signal that arrives during the wait, so a finish already recorded
    // during stopRun() is accepted through the second condition.
    QVERIFY(finished.wait(30000) || !finished.isEmpty());
    QCOMPARE(window.runStatusLabel->text(), QString("● FAIL"));
    QCOMPARE(window.runStatusDetailLabel->text(), QString("Failure reason: Stopped by user"));

    // Stopping the script also stops the engine it started (its process group is empty).
    QTRY_VERIFY_WITH_TIMEOUT(processGroupIsGone(scriptPid), 10000);
}

void RunPipelineTest::engineErrorBecomesTheFailureReason()
{
    // A side-chain atom removed: exploratory mode lets it pass, pdb2gmx refuses it.
    QTemporaryDir inputs;
    QString text = readText(cleanedHelices);
    const QRegularExpression firstNz("^ATOM.{9}NZ  LYS A.*\\n", QRegularExpression::MultilineOption);
    QVERIFY(text.contains(firstNz));
    // Cuts out the first match only. Removing by the pattern itself would take the NZ atom from
    // every matching lysine of chain A, not just the first.
    text.remove(text.indexOf(firstNz), firstNz.match(text).capturedLength());
    const QString damaged = inputs.filePath("damaged.pdb");
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();

    MainWindow window;
    // The mode is chosen before the file is loaded, and the preflight result checked after loading
    // must then hold no errors, so that the run gets as far as pdb2gmx.
    window.integrityModeCombo->setCurrentIndex(1);
    prepareShortRun(window, damaged);
    QCOMPARE(window.preflightReport.errorCount, 0);
    DialogRecorder dialogs;
    window.runProject();
    QVERIFY(waitForFinish(window));
    QCOMPARE(window.runStatusLabel->text(), QString("● FAIL"));
    const QString detail = window.runStatusDetailLabel->text();
    // pdb2gmx's own message: the "Fatal error:" line and the lines after it.
    QVERIFY2(detail.startsWith("Failure reason: Fatal error: Residue 11 named LYS of a molecule in the input file"),
             qPrintable(detail));
    QVERIFY(detail.contains("the atom NZ used in that entry is not found in the input file."));
    QVERIFY(window.runButton->isEnabled());
    QVERIFY(window.newTaskButton->isEnabled());
}

// After the ion step of a charged complex recovered from its expected warning, a broken custom
// minimisation MDP must be named, not that warning.
void RunPipelineTest::failureAfterTheIonStepNamesTheFailingStep()
{
    QTemporaryDir inputs;
    MainWindow window;
    prepareShortRun(window, writeChargedHelices(inputs));
    window.populateMdpEditors();
    window.useCustomMdpCheck->setChecked(true);
    QString minim = window.minimMdpEdit->toPlainText();
    minim.replace(QRegularExpression("^nsteps\\s*=.*$", QRegularExpression::MultilineOption), "nsteps = abc");
    // Proves that the pattern found the nsteps line; a replacement without a match would leave
    // valid text and a run that succeeds.
    QVERIFY(minim.contains("nsteps = abc"));
    window.minimMdpEdit->setPlainText(minim);
    DialogRecorder dialogs;
    dialogs.answerNext({"Yes"}); // run the custom text although it differs from the form
    window.runProject();
    QVERIFY(waitForFinish(window));

    QVERIFY2(window.runLog.contains("Too many warnings (1)"), qPrintable(window.runLog.right(3000)));
    QCOMPARE(window.runStatusLabel->text(), QString("● FAIL"));
    const QString detail = window.runStatusDetailLabel->text();
    // The line number within minim.mdp is left open, so the test checks only the text before and
    // after it.
    QVERIFY2(detail.startsWith("Failure reason: ERROR 1 [file minim.mdp, line "), qPrintable(detail));
    QVERIFY2(detail.endsWith("]: Right hand side 'abc' for parameter 'nsteps' in parameter file is not an integer value"),
             qPrintable(detail));
}

void RunPipelineTest::missingOrBrokenEngineIsNamed_data()
{
    // Both rows expect the same message: in one the path does not exist, in the other a script
    // lies there without permission to execute, as writeText() does not set it.
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << false;
    QTest::newRow("not executable") << true;
}

void RunPipelineTest::missingOrBrokenEngineIsNamed()
{
    QFETCH(bool, exists);
    QTemporaryDir tools;
    const QString engine = tools.filePath("gmx");
    if (exists)
        QVERIFY(writeText(engine, "#!/bin/sh\necho 'GROMACS version: 2022.5'\n"));

    MainWindow window;
    prepareShortRun(window, cleanedHelices);
    window.gmxPathEdit->setText(engine);
    DialogRecorder dialogs;
    window.runProject();
    QVERIFY(waitForFinish(window));
    QCOMPARE(window.runStatusLabel->text(), QString("● FAIL"));
    QCOMPARE(window.runStatusDetailLabel->text(), "Failure reason: GROMACS executable not found: " + engine);
}

void RunPipelineTest::closingDuringARunStopsEveryEngineProcess()
{
    MainWindow window;
    window.show();
    prepareShortRun(window, cleanedHelices);
    // A million steps instead of 100, so that minimisation is still running when the window is
    // closed.
    window.minimizationStepsSpin->setValue(1000000);
    DialogRecorder dialogs;
    window.runProject();
    QVERIFY(waitForEngineInStage(window, "[6/12] minimization", "mdrun"));
    const qint64 scriptPid = window.runProcess.processId();

    // No answer is queued for this first attempt, so the question must end in a refusal: the
    // window stays open and the run goes on.
    QVERIFY(!window.close());
    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Question);
    QVERIFY(window.isVisible());
    QCOMPARE(window.runProcess.state(), QProcess::Running);

    dialogs.answerNext({"Yes"});
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    // Checked without waiting, so close() itself must see the script end; the engine processes are
    // given up to ten seconds more.
    QCOMPARE(window.runProcess.state(), QProcess::NotRunning);
    QTRY_VERIFY_WITH_TIMEOUT(processGroupIsGone(scriptPid), 10000);
}

// GROMACS writes a trajectory into a full disk without noticing and exits 0; a file-size limit
// on the real trjconv makes the same cut-short file without filling this machine's disk.
void RunPipelineTest::cutShortContinuousTrajectoryFailsTheRun()
{
    QTemporaryDir tools;
    const QString engine = tools.filePath("gmx");
    QFile wrapper(engine);
    QVERIFY(wrapper.open(QIODevice::WriteOnly));
    // Only the call that writes md_gui_nojump.xtc is limited; other calls pass straight to the
    // real program. In bash, ulimit -f counts blocks of 1024 bytes, so 64 allows 65536 bytes.
    // Ignoring XFSZ, which exec preserves, makes a write beyond the limit fail instead of killing
    // the process.
    wrapper.write("#!/usr/bin/env bash\n"
                  "case \"$*\" in *\"-o md_gui_nojump.xtc\"*) trap '' XFSZ; ulimit -f 64 ;; esac\n"
                  "exec " + QStandardPaths::findExecutable("gmx").toUtf8() + " \"$@\"\n");
    // The script must be written out and closed before it is run, since Linux refuses to execute a
    // file that is still open for writing.
    wrapper.close();
    QVERIFY(wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner));

    MainWindow window;
    prepareShortRun(window, cleanedHelices);
    window.gmxPathEdit->setText(engine);
    window.productionSpin->setValue(1);
    DialogRecorder dialogs;
    window.runProject();
    QVERIFY(waitForFinish(window));

    const QString trajectory = window.currentProjectDir + "/md_gui_nojump.xtc";
    // A size of exactly 64 KiB shows that the limit was reached, and that the failure below comes
    // from the cut and not from some other error.
    QCOMPARE(QFileInfo(trajectory).size(), qint64(64 * 1024));
    QVERIFY2(window.runStatusLabel->text() == "● FAIL", qPrintable(window.runLog.right(3000)));
    QVERIFY2(window.runStatusDetailLabel->text().startsWith("Failure reason: Cannot write: " + trajectory),
             qPrintable(window.runStatusDetailLabel->text()));
    QVERIFY(!window.runLog.contains("[11/12] pipeline complete"));
}

void RunPipelineTest::busyRunRefusesASecondRun()
{
    MainWindow window;
    prepareShortRun(window, cleanedHelices);
    window.minimizationStepsSpin->setValue(1000000);
    DialogRecorder dialogs;
    window.runProject();
    const QString firstRun = window.currentProjectDir;
    // The second call comes while the first run is still going. The single recorded dialog belongs
    // to it, and the unchanged folder shows that it was turned away before it made a run directory
    // its own.
    window.runProject();
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].title, QString("Running"));
    QCOMPARE(dialogs.requests[0].text, QString("A GROMACS process launched by this application is already running."));
    QCOMPARE(window.currentProjectDir, firstRun);
    // Ends the long run before the window is destroyed, so that the test leaves no run behind.
    window.stopRun();
    QVERIFY(waitForFinish(window));
}

void RunPipelineTest::missingInterpreterFailsTheRun()
{
    MainWindow window;
    prepareShortRun(window, cleanedHelices);
    window.setRunStatusDone(); // the last run's complete bar must not stay
    const QByteArray path = qgetenv("PATH");
    // PATH belongs to the whole test process, so it is replaced only around runProject() and put
    // back at once; later lookups of gmx and other tools depend on it.
    qputenv("PATH", "/nonexistent");
    DialogRecorder dialogs;
    window.runProject();
    qputenv("PATH", path);
    // The failed start may be reported only once events are processed, so the label is polled
    // instead of being compared once.
    QTRY_COMPARE(window.runStatusLabel->text(), QString("● FAIL"));
    QVERIFY(window.runStatusDetailLabel->text().startsWith(
        "Failure reason: Could not start the pipeline interpreter: "));
    QCOMPARE(window.runProgressBar->value(), 0);
    QCOMPARE(window.runProgressBar->format(), QString("0%"));
    QVERIFY(window.runButton->isEnabled());
    QVERIFY(window.newTaskButton->isEnabled());
}

// Builds an application object able to show widgets and runs the class. The moc output is included
// below because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(RunPipelineTest)
#include "tst_runpipeline.moc"
