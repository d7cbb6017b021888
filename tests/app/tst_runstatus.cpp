/*
 * Feeds a MainWindow made-up engine output and checks what its progress bar, banner and detail
 * line show, without starting a run. Text enters through appendLog, while mdp and log files in
 * temporary folders are read by pollStageProgress. Where a stage is followed, the order matters:
 * the run is set to running, a marker opens the stage, then log data moves the bar inside that
 * stage's share. The later tests pass whole logs to extractFailureReason and runFailureReason,
 * which must find the cause in the step that stopped.
 */
#include "app/mainwindow.h"
#include "testsettings.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Creates the file if it is missing and otherwise adds to its end, so a log can grow between two
// polls. A failed open or a short write gives false. The file is closed on return, which flushes
// the text before it is read back.
bool appendText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// An energy block of an mdrun log as GROMACS 2022 writes it every nstlog steps.
QString logBlock(qint64 step, double dtPs)
{
    // Both columns are 15 characters wide and right-aligned: step 250 at 0.002 ps ends in 250 and
    // 0.50000.
    return QString("           Step           Time\n%1%2\n\n   Energies (kJ/mol)\n")
        .arg(step, 15)
        .arg(QString::number(double(step) * dtPs, 'f', 5), 15);
}

} // namespace

// Qt Test pairs a slot with the table filled by the slot of the same name plus _data, so both must
// be renamed together. Each test function builds its own MainWindow, which gives every table row a
// fresh bar, timer and run state. Stored settings are cleared once, not between tests.
class RunStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void stageMarkersOnlyMoveTheBarForward_data();
    void stageMarkersOnlyMoveTheBarForward();
    void doneCompletesTheBar();
    void stepLinesNudgeWithinTheirStage();
    void progressIsClamped();
    void statesShowTheirBannerAndDetail();
    void newRunStartsFromAnEmptyNeutralBar();
    void mdrunStageMovesTheBarWithinItsShare_data();
    void mdrunStageMovesTheBarWithinItsShare();
    void productionStageIsFollowedToItsEnd();
    void replicateSetRunNamesTheReplicateOnOneBar();
    void runningDotsCycle();
    void failureReasonPicksTheTellingLines_data();
    void failureReasonPicksTheTellingLines();
    void failureReasonComesFromTheFailingStep_data();
    void failureReasonComesFromTheFailingStep();
    void runFailureReasonNamesStopAndEngine_data();
    void runFailureReasonNamesStopAndEngine();

private:
    QTemporaryDir settingsFolder;
};

void RunStatusTest::initTestCase()
{
    // The redirection comes first, so that the clearing hits the isolated settings and not the
    // user's own.
    isolateUserSettings(settingsFolder);
    clearStoredSettings();
}

// Each marker stands for a fixed point on the bar: number 3 for 15, number 1 for 5, number 10 for
// 94. From 20, the marker worth 15 therefore changes nothing, and a chunk with markers 0 and 1
// ends at 5.
void RunStatusTest::stageMarkersOnlyMoveTheBarForward_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("after");
    QTest::newRow("solvate from 2") << 2 << "[3/12] solvate" << 15;
    QTest::newRow("solvate from 20 stays") << 20 << "[3/12]" << 20;
    QTest::newRow("several markers end at the largest") << 0 << "[0/12] Check GROMACS\n[1/12] pdb2gmx" << 5;
    QTest::newRow("viewer stage") << 80 << "\n[10/12] Continuous no-jump trajectory" << 94;
    QTest::newRow("no marker") << 12 << "Reading file topol.top" << 12;
}

void RunStatusTest::stageMarkersOnlyMoveTheBarForward()
{
    QFETCH(int, before);
    QFETCH(QString, text);
    QFETCH(int, after);
    MainWindow window;
    window.setRunProgress(before);
    window.appendLog(text);
    QCOMPARE(window.runProgressBar->value(), after);
    QCOMPARE(window.runProgressBar->format(), QString("%1%").arg(after));
}

void RunStatusTest::doneCompletesTheBar()
{
    MainWindow window;
    window.setRunProgress(40);
    // DONE counts in the middle of a line too, and takes the bar from 40 to 100 with no marker in
    // between.
    window.appendLog("all DONE here");
    QCOMPARE(window.runProgressBar->value(), 100);
    QVERIFY(window.runProgressBar->styleSheet().contains("background: #16833a; }"));
}

// No mdp file or log is set up here, so a chunk with a step line can only nudge the bar by one
// point, as from 48 to 49.
void RunStatusTest::stepLinesNudgeWithinTheirStage()
{
    MainWindow window;
    window.appendLog("[6/12] minimization");
    QCOMPARE(window.runProgressBar->value(), 36);
    // Fourteen nudges from 36 would reach 50, but minimisation stops at 47, one below the 48 where
    // NVT starts.
    for (int chunk = 0; chunk < 14; ++chunk)
        window.appendLog(QString("Step %1, Epot= -1.2e+05").arg(chunk * 100));
    QCOMPARE(window.runProgressBar->value(), 47);
    window.appendLog("[7/12] NVT");
    QCOMPARE(window.runProgressBar->value(), 48);
    window.appendLog("imb F  2% step 500, will finish Sun Dec 20");
    QCOMPARE(window.runProgressBar->value(), 49);

    // 30 lies below 36, where the first mdrun stage begins, so a step line does not count as
    // progress there.
    window.setRunProgress(30);
    window.appendLog("step 100");
    QCOMPARE(window.runProgressBar->value(), 30);
    // 40 is inside the minimisation share of 36 to 47. The word step must stand alone, and a
    // number of eleven digits, too large for a 32-bit int, moves nothing.
    window.setRunProgress(40);
    window.appendLog("footstep 100");
    window.appendLog("step 99999999999");
    QCOMPARE(window.runProgressBar->value(), 40);
}

// Label and border colour follow the clamped value: 150 shows 100% in green, -5 shows 0% in grey.
// Unlike a stage marker, setRunProgress may also move the bar back.
void RunStatusTest::progressIsClamped()
{
    MainWindow window;
    window.setRunProgress(150);
    QCOMPARE(window.runProgressBar->value(), 100);
    QCOMPARE(window.runProgressBar->format(), QString("100%"));
    QVERIFY(window.runProgressBar->styleSheet().startsWith("QProgressBar { border: 1px solid #16833a;"));
    window.setRunProgress(-5);
    QCOMPARE(window.runProgressBar->value(), 0);
    QCOMPARE(window.runProgressBar->format(), QString("0%"));
    QVERIFY(window.runProgressBar->styleSheet().startsWith("QProgressBar { border: 1px solid #aab0ba;"));
}

// One window goes through running, failed, done and idle, because each state must also undo what
// the one before it left, such as the dots timer, the failure reason or the filled bar.
void RunStatusTest::statesShowTheirBannerAndDetail()
{
    MainWindow window;
    window.setRunStatusRunning();
    QCOMPARE(window.runStatusLabel->text(), QString("● Running."));
    QVERIFY(window.runningDotsTimer.isActive());
    window.setRunProgress(60);

    // A failure leaves the bar at the 60 it had reached and changes only its colour. The reason is
    // trimmed before the prefix goes in front.
    window.setRunStatusFail("  Fatal error: Residue 'XYZ' not found  ");
    QCOMPARE(window.runStatusLabel->text(), QString("● FAIL"));
    QVERIFY(!window.runningDotsTimer.isActive());
    QCOMPARE(window.runProgressBar->value(), 60);
    QVERIFY(window.runProgressBar->styleSheet().contains("#d97800"));
    QCOMPARE(window.runStatusDetailLabel->text(), QString("Failure reason: Fatal error: Residue 'XYZ' not found"));
    QVERIFY(window.runStatusDetailLabel->styleSheet().contains("#e0a24a"));

    // A reason made of blanks counts as none and gives the general hint.
    window.setRunStatusFail(" ");
    QCOMPARE(window.runStatusDetailLabel->text(),
             QString("Failure reason: GROMACS failed. Check the log above for the first Fatal error or "
                     "Inconsistency message."));

    window.setRunStatusDone();
    QCOMPARE(window.runStatusLabel->text(), QString("● DONE"));
    QCOMPARE(window.runProgressBar->value(), 100);
    QCOMPARE(window.runStatusDetailLabel->text(), QString());

    window.setRunStatusIdle();
    QCOMPARE(window.runStatusLabel->text(), QString("READY"));
    QCOMPARE(window.runProgressBar->value(), 0);
    QVERIFY(window.runStatusLabel->styleSheet().contains("#7a8492"));
}

// The last run's green 100 % or failure colours must not carry over into the next run, and
// running is shown without the alarm red.
void RunStatusTest::newRunStartsFromAnEmptyNeutralBar()
{
    MainWindow window;
    window.setRunStatusDone();
    window.setRunStatusRunning();
    QCOMPARE(window.runProgressBar->value(), 0);
    QCOMPARE(window.runProgressBar->format(), QString("0%"));
    QVERIFY(window.runProgressBar->styleSheet().startsWith("QProgressBar { border: 1px solid #aab0ba;"));

    window.setRunProgress(62);
    window.setRunStatusFail("Fatal error: box too small");
    window.setRunStatusRunning();
    QCOMPARE(window.runProgressBar->value(), 0);
    QVERIFY(!window.runProgressBar->styleSheet().contains("#d97800"));
    QCOMPARE(window.runStatusDetailLabel->text(), QString());
    QVERIFY(!window.runStatusDetailLabel->styleSheet().contains("#e0a24a"));

    // The bar's style depends on its value, so it is checked in mid-run as well as at 0.
    window.setRunProgress(50);
    for (const QString& style : {window.runStatusLabel->styleSheet(), window.runProgressBar->styleSheet()})
        QVERIFY2(!style.contains("#b00020") && !style.contains("#d97800"), qPrintable(style));
}

// Each row plans 500 steps of 0.002 ps, 1 ps in all, and its log reaches step 250. The halfway
// value is the midpoint between this stage's start and the next one's: 36 and 48 give 42, 48 and
// 62 give 55, 62 and 76 give 69, 76 and 94 give 85. Minimisation has no simulated time, so its
// detail counts steps.
void RunStatusTest::mdrunStageMovesTheBarWithinItsShare_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("mdpFile");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("halfway");
    QTest::addColumn<QString>("detail");
    QTest::newRow("minimisation") << "[6/12] minimization" << "minim.mdp" << "em.log" << 36 << 42
                                  << "Minimization · step 250 / 500";
    QTest::newRow("NVT") << "[7/12] NVT" << "nvt.mdp" << "nvt.log" << 48 << 55 << "NVT equilibration · 0.5 / 1 ps";
    QTest::newRow("NPT") << "[8/12] NPT" << "npt.mdp" << "npt.log" << 62 << 69 << "NPT equilibration · 0.5 / 1 ps";
    QTest::newRow("production") << "[9/12] production MD" << "md.mdp" << "md.log" << 76 << 85
                                << "Production MD · 0.5 / 1 ps";
}

void RunStatusTest::mdrunStageMovesTheBarWithinItsShare()
{
    QFETCH(QString, marker);
    QFETCH(QString, mdpFile);
    QFETCH(QString, logFile);
    QFETCH(int, start);
    QFETCH(int, halfway);
    QFETCH(QString, detail);
    QTemporaryDir run;
    // The mdp file is written before the marker arrives, because the stage's length comes from it.
    QVERIFY(appendText(run.filePath(mdpFile), "nsteps = 500\ndt = 0.002\n"));
    MainWindow window;
    // The working directory is where the stage's mdp and log are looked up; the process itself is
    // never started.
    window.runProcess.setWorkingDirectory(run.path());
    window.setRunStatusRunning();
    window.appendLog(marker);
    QCOMPARE(window.runProgressBar->value(), start);
    QVERIFY(window.stageProgressTimer.isActive());

    // Both blocks are read in one poll, so the later one counts, and with no earlier progress to
    // compare the detail shows no speed. Calling the poll directly avoids waiting for the timer.
    QVERIFY(appendText(run.filePath(logFile), logBlock(0, 0.002) + logBlock(250, 0.002)));
    window.pollStageProgress();
    QCOMPARE(window.runProgressBar->value(), halfway);
    QCOMPARE(window.runStatusDetailLabel->text(), detail);
}

// A production of 10 ps: its log, then an mdrun -v step line, an older step that must not move
// anything back, the last step, and the next stage's marker.
void RunStatusTest::productionStageIsFollowedToItsEnd()
{
    QTemporaryDir run;
    QVERIFY(appendText(run.filePath("md.mdp"), "integrator = md\ndt = 0.002\nnsteps = 5000\n"));
    const QString log = run.filePath("md.log");
    MainWindow window;
    window.runProcess.setWorkingDirectory(run.path());
    window.setRunStatusRunning();
    window.appendLog("\n[9/12] production MD\n");
    // The total of 10 ps, 5000 steps of 0.002 ps, is known from the mdp before any log exists.
    QCOMPARE(window.runStatusDetailLabel->text(), QString("Production MD · 0.0 / 10 ps"));

    QVERIFY(appendText(log, "Started mdrun\n" + logBlock(0, 0.002)));
    window.pollStageProgress();
    QCOMPARE(window.runProgressBar->value(), 76);
    // The speed needs progress between two readings, so some real time has to pass. Its value
    // depends on the machine, hence the pattern below instead of a fixed text.
    QTest::qWait(20);
    QVERIFY(appendText(log, logBlock(2500, 0.002)));
    window.pollStageProgress();
    QCOMPARE(window.runProgressBar->value(), 85);
    const QString detail = window.runStatusDetailLabel->text();
    QVERIFY2(QRegularExpression("^Production MD · 5\\.0 / 10 ps · \\d+\\.\\d ns/day · "
                                "(less than 1 min|about \\d+ min|about \\d+ h( \\d+ min)?) left$")
                 .match(detail)
                 .hasMatch(),
             qPrintable(detail));

    // mdrun -v rewrites its console line with carriage returns, so one chunk holds two steps and
    // the later one counts. Step 4000 of 5000 is 8 ps, and 0.8 of the 18 points from 76 to 94
    // gives 90.4, shown as 90.
    window.appendLog("\rstep 3900, will finish Mon Dec 21 05:40:01 2026\rstep 4000, will finish Mon Dec 21");
    QCOMPARE(window.runProgressBar->value(), 90);
    QVERIFY(window.runStatusDetailLabel->text().startsWith("Production MD · 8.0 / 10 ps"));
    // The log lags behind the console: its step 3000 would mean 6 ps, so the higher step already
    // seen is kept.
    QVERIFY(appendText(log, logBlock(3000, 0.002)));
    window.pollStageProgress();
    QCOMPARE(window.runProgressBar->value(), 90);
    QVERIFY(window.runStatusDetailLabel->text().startsWith("Production MD · 8.0 / 10 ps"));
    // The last step stops at 93, since 94 belongs to the next marker. The first number of the
    // Performance line replaces the estimated speed, and the time left disappears.
    QVERIFY(appendText(log, logBlock(5000, 0.002) + "Performance:       41.321        0.581\n"));
    window.pollStageProgress();
    QCOMPARE(window.runProgressBar->value(), 93);
    QCOMPARE(window.runStatusDetailLabel->text(), QString("Production MD · 10.0 / 10 ps · 41.3 ns/day"));

    // This stage has no mdrun log to follow, so the timer stops and the trimmed marker line
    // becomes the detail.
    window.appendLog("\n[10/12] Continuous no-jump trajectory for dissociation inspection and interface metrics\n");
    QCOMPARE(window.runProgressBar->value(), 94);
    QCOMPARE(window.runStatusDetailLabel->text(),
             QString("[10/12] Continuous no-jump trajectory for dissociation inspection and interface metrics"));
    QVERIFY(!window.stageProgressTimer.isActive());
}

// The output of a set of two as its run script prints it, in chunks as the pipe delivers them:
// one replicate's end and the next one's start may arrive together. The bar names the replicate
// and its stage, follows the running replicate's own logs, and is full only at the set's end.
void RunStatusTest::replicateSetRunNamesTheReplicateOnOneBar()
{
    QTemporaryDir set;
    QVERIFY(QDir(set.path()).mkpath("rep_01") && QDir(set.path()).mkpath("rep_02"));
    // The set folder plans 9000 steps, 18 ps, and rep_02 only 500, 1 ps. The 1 ps expected further
    // down proves that the replicate's own mdp is read.
    QVERIFY(appendText(set.filePath("md.mdp"), "dt = 0.002\nnsteps = 9000\n"));
    QVERIFY(appendText(set.filePath("rep_02/md.mdp"), "dt = 0.002\nnsteps = 500\n"));
    MainWindow window;
    window.runProcess.setWorkingDirectory(set.path());
    window.setRunStatusRunning();
    window.followReplicatesOf(set.path());
    // The first 48 points are shared by the set and the other 52 count once per replicate, 152 in
    // all. Marker 5 is worth 28 points, and 28 / 152 is 18.4 %, cut to 18.
    window.appendLog("[0/12] Check GROMACS\n[5/12] Add the requested neutral background salt\n");
    QCOMPARE(window.runProgressBar->format(), QString("18%")); // 28 of 48 + 2 * 52
    window.appendLog("[6/12] Energy minimization\n");
    // The replicate's headline closes the shared part: 48 of 152 is 31.6 %, cut to 31. NVT also
    // starts at 48, so its marker changes the label but not the value.
    window.appendLog("\n=== Replicate 1/2: rep_01 ===\n");
    QCOMPARE(window.runProgressBar->value(), 31);
    QCOMPARE(window.runProgressBar->format(), QString("Replicate 1/2 · 31%"));
    window.appendLog("[7/12] NVT\n");
    QCOMPARE(window.runProgressBar->format(), QString("Replicate 1/2 · [7/12] NVT · 31%"));
    window.appendLog("[10/12] Continuous no-jump trajectory\n");
    // The chunk has to be taken in the order of its text. Its DONE and marker 11 belong to
    // replicate 1; reading them as the end of the run, or keeping the chunk's largest marker,
    // would push the bar past 84.
    window.appendLog("[11/12] pipeline complete\nDONE\n\n=== Replicate 2/2: rep_02 ===\n"
                     "Prepared system of the replicate set\n\n[9/12] production MD\n");
    QCOMPARE(window.runProgressBar->value(), 84); // 48 + 52 + 28 of 152
    QCOMPARE(window.runProgressBar->format(), QString("Replicate 2/2 · [9/12] production MD · 84%"));
    QCOMPARE(window.stageProgress.logPath, set.filePath("rep_02/md.log"));
    QCOMPARE(window.runStatusDetailLabel->text(), QString("Production MD · 0.0 / 1 ps"));
    // Half of production is 85 on a single run's bar, 37 points beyond 48, so 48 + 52 + 37 = 137
    // of 152 gives 90.
    QVERIFY(appendText(set.filePath("rep_02/md.log"), logBlock(0, 0.002) + logBlock(250, 0.002)));
    window.pollStageProgress();
    QCOMPARE(window.runProgressBar->value(), 90);

    // A language change rebuilds the label during the run, stage name included, and leaves the
    // numbers alone.
    window.applyLanguage("繁體中文");
    QCOMPARE(window.runProgressBar->format(), QString("重複模擬 2/2 · [9/12] 正式MD模擬 · 90%"));
    window.applyLanguage("English");

    window.appendLog("[11/12] pipeline complete\n");
    QCOMPARE(window.runProgressBar->value(), 98);
    // The first DONE ends replicate 2 and the second ends the set; the value is checked after
    // both.
    window.appendLog("DONE\n\n=== Replicate set complete: 2 replicates ===\nDONE\n");
    QCOMPARE(window.runProgressBar->value(), 100);
    window.setRunStatusDone();
    QCOMPARE(window.runProgressBar->format(), QString("100%"));

    // The next run is a single run again.
    window.setRunStatusRunning();
    window.appendLog("[9/12] production MD\n");
    QCOMPARE(window.runProgressBar->format(), QString("76%"));
}

void RunStatusTest::runningDotsCycle()
{
    MainWindow window;
    window.setRunStatusRunning();
    QStringList banners;
    // The banner starts with one dot, so four ticks show two, three, one and two: the count wraps
    // after three.
    for (int tick = 0; tick < 4; ++tick)
    {
        window.updateRunningDots();
        banners << window.runStatusLabel->text();
    }
    QCOMPARE(banners, QStringList({"● Running..", "● Running...", "● Running.", "● Running.."}));
}

// A line such as Fatal error starts the reason, and the lines after it are joined on with single
// blanks, seven at most. Without such a line the last one that is not blank, the FAILED banner or
// a Common causes hint is used, and an empty log gives an empty reason.
void RunStatusTest::failureReasonPicksTheTellingLines_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("reason");
    QStringList tenLines;
    for (int line = 1; line <= 10; ++line)
        tenLines << QString("detail %1").arg(line);
    QTest::newRow("fatal error and the next seven lines")
        << "step 1\n  Fatal error:\n" + tenLines.join('\n')
        << "Fatal error: detail 1 detail 2 detail 3 detail 4 detail 5 detail 6 detail 7";
    QTest::newRow("empty line inside the window is skipped")
        << "x\nFatal error:\n\ndetail 1\ndetail 2" << "Fatal error: detail 1 detail 2";
    QTest::newRow("residue not found, case-insensitive")
        << "ok\nresidue 'ACE' NOT FOUND in rtp\nmore" << "residue 'ACE' NOT FOUND in rtp more";
    QTest::newRow("bash command not found")
        << "run_project.sh: line 19: gmx: command not found\n\nFAILED. See the first GROMACS error above."
        << "run_project.sh: line 19: gmx: command not found";
    QTest::newRow("Windows message in Traditional Chinese")
        << "'gmx' 不是內部或外部命令、可執行的程式或批次檔。" << "'gmx' 不是內部或外部命令、可執行的程式或批次檔。";
    QTest::newRow("no keyword: last line that is not the FAILED banner")
        << "Process finished with exit code 1\nFAILED. See the first GROMACS error above.\n\n"
        << "Process finished with exit code 1";
    QTest::newRow("common causes line skipped") << "real cause\nCommon causes: x\n" << "real cause";
    QTest::newRow("empty log") << "" << "";
}

void RunStatusTest::failureReasonPicksTheTellingLines()
{
    QFETCH(QString, log);
    QFETCH(QString, reason);
    MainWindow window;
    QCOMPARE(window.extractFailureReason(log), reason);
}

namespace
{

// A GROMACS error block as the engine prints it, with its banner line first.
QString engineError(const QString& program, const QString& message)
{
    // The first two lines are the banner and a blank one, which a caller can cut off with
    // section('\n', 2). A blank line parts the message from the hint below it, which must stay out
    // of the reason.
    return ":-) GROMACS - gmx " + program + ", 2022.5 (-:\n\n"
           "-------------------------------------------------------\n"
           "Program:     gmx " + program + ", version 2022.5\n"
           "Source file: src/gromacs/gmxpreprocess/grompp.cpp (line 2661)\n\n"
           "Fatal error:\n" + message + "\n\n"
           "For more information and tips for troubleshooting, please check the GROMACS\n"
           "website at http://www.gromacs.org/Documentation/Errors\n"
           "-------------------------------------------------------\n";
}

const QString failedBanner = QStringLiteral("\nFAILED. See the first GROMACS error above.\n");

// The neutralisation step of a charged complex: grompp stops at the expected net-charge
// warning, the script prints its log and retries with -maxwarn 1, which succeeds.
const QString chargedIonStep =
    "[4/12] neutralize protein net charge\n" +
    engineError("grompp", "Too many warnings (1).\nIf you are sure all warnings are harmless, use the -maxwarn option.") +
    "Retrying neutralisation preprocessing with -maxwarn 1 for the single expected net-charge warning only.\n"
    ":-) GROMACS - gmx grompp, 2022.5 (-:\nThere was 1 warning\n"
    "[5/12] add requested neutral background salts\n";

} // namespace

// chargedIonStep opens its rows with a Fatal error that the run recovered from. A search from the
// top of the log would report that one, so the reason has to come from the step that stopped.
void RunStatusTest::failureReasonComesFromTheFailingStep_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("reason");
    // The Fatal error here only counts the input errors, so the ERROR 1 block above it is the
    // reason, its three lines joined. section('\n', 2) drops a second banner and so keeps both
    // messages in the output of one grompp call.
    QTest::newRow("bad MDP after the ion step: grompp's input error")
        << chargedIonStep + "[6/12] minimization\n:-) GROMACS - gmx grompp, 2022.5 (-:\n\n"
                            "ERROR 1 [file minim.mdp, line 14]:\n"
                            "  Right hand side 'abc' for parameter 'nsteps' in parameter file is not an\n"
                            "  integer value\n\n\n\n" +
               engineError("grompp", "There was 1 error in input file(s)").section('\n', 2) + failedBanner
        << "ERROR 1 [file minim.mdp, line 14]: Right hand side 'abc' for parameter 'nsteps' in parameter file is "
           "not an integer value";
    // Seven lines after Fatal error would take in the hint as well, so the reason has to end with
    // the message.
    QTest::newRow("later step's fatal error, without the troubleshooting hint")
        << chargedIonStep + "[7/12] NVT\n" + engineError("mdrun", "The X-size of the box (2.1) times the triclinic skew\nfactor is too small.") + failedBanner
        << "Fatal error: The X-size of the box (2.1) times the triclinic skew factor is too small.";
    // Both errors lie in step 4, so the step marker cannot tell them apart; the last grompp call
    // decides.
    QTest::newRow("the failed retry inside the ion step, not the expected warning")
        << "[4/12] neutralize protein net charge\n" + engineError("grompp", "Too many warnings (1).") +
               "Retrying neutralisation preprocessing with -maxwarn 1\n" +
               engineError("grompp", "No such moleculetype SOL") + failedBanner
        << "Fatal error: No such moleculetype SOL";
    QTest::newRow("later step without an error line: its last line, not the warning")
        << chargedIonStep + "[8/12] NPT\n:-) GROMACS - gmx mdrun, 2022.5 (-:\nstep 200\n" + failedBanner +
               "\nProcess finished with exit code 1\n"
        << "Process finished with exit code 1";
    QTest::newRow("lost trajectory after the last engine command")
        << chargedIonStep + "[10/12] Continuous no-jump trajectory\n:-) GROMACS - gmx trjconv, 2022.5 (-:\n"
                            "Last frame 1000 time 2.000\nCannot write: /runs/run_1/md_gui_continuous_trajectory.pdb\n" +
               failedBanner
        << "Cannot write: /runs/run_1/md_gui_continuous_trajectory.pdb";
    // This FAILED line carries its own cause and is used without the label, unlike the fixed
    // banner. The advice after it is left out although it stands later in the log.
    QTest::newRow("failure label that names the failure")
        << chargedIonStep + "[10/12] Continuous no-jump trajectory\n:-) GROMACS - gmx trjconv, 2022.5 (-:\n\n"
                            "FAILED. A trajectory conversion was ended by signal 9.\n"
                            "If the log reports Long Bond or excluded-atom distance warnings, repair the input.\n"
        << "A trajectory conversion was ended by signal 9.";
}

void RunStatusTest::failureReasonComesFromTheFailingStep()
{
    QFETCH(QString, log);
    QFETCH(QString, reason);
    MainWindow window;
    QCOMPARE(window.extractFailureReason(log), reason);
}

// A stop by the user wins over whatever the log holds, even the Fatal error inside chargedIonStep.
// Next comes an engine the shell could not start, reported by its path for a missing file and a
// denied permission alike. Otherwise the log is searched as above.
void RunStatusTest::runFailureReasonNamesStopAndEngine_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("reason");
    const QString missingEngine = "[0/12] Check GROMACS\nrun_project.sh: line 58: /opt/gromacs/bin/gmx: No such file "
                                  "or directory\n" + failedBanner;
    QTest::newRow("stop after the ion step") << true << chargedIonStep + "[7/12] NVT\nProcess killed.\n"
                                             << "Stopped by user";
    QTest::newRow("stop while checking the engine") << true << "[0/12] Check GROMACS\n" << "Stopped by user";
    QTest::newRow("engine missing") << false << missingEngine << "GROMACS executable not found: /opt/gromacs/bin/gmx";
    QTest::newRow("engine that does not start")
        << false << "[0/12] Check GROMACS\nrun_project.sh: line 58: /opt/gromacs/bin/gmx: Permission denied\n"
        << "GROMACS executable not found: /opt/gromacs/bin/gmx";
    // The engine printed its banner, so it did start; the words not found in the pdb2gmx error
    // must not be taken for a missing engine.
    QTest::newRow("failure after the engine check")
        << false << "[0/12] Check GROMACS\n:-) GROMACS - gmx, 2022.5 (-:\n[1/12] pdb2gmx\n" +
                        engineError("pdb2gmx", "Residue 'XYZ' not found in residue topology database")
        << "Fatal error: Residue 'XYZ' not found in residue topology database";
}

void RunStatusTest::runFailureReasonNamesStopAndEngine()
{
    QFETCH(bool, stopped);
    QFETCH(QString, log);
    QFETCH(QString, reason);
    MainWindow window;
    window.runLog = log;
    window.runEngine = "/opt/gromacs/bin/gmx";
    window.runStoppedByUser = stopped;
    QCOMPARE(window.runFailureReason(), reason);
}

QTEST_MAIN(RunStatusTest)
#include "tst_runstatus.moc"
