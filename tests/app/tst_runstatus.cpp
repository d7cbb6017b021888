#include "app/mainwindow.h"
#include "testsettings.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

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
    void runningDotsCycle();
    void failureReasonPicksTheTellingLines_data();
    void failureReasonPicksTheTellingLines();

private:
    QTemporaryDir settingsFolder;
};

void RunStatusTest::initTestCase()
{
    isolateUserSettings(settingsFolder);
    clearStoredSettings();
}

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
    window.appendLog("all DONE here");
    QCOMPARE(window.runProgressBar->value(), 100);
    QVERIFY(window.runProgressBar->styleSheet().contains("background: #16833a; }"));
}

void RunStatusTest::stepLinesNudgeWithinTheirStage()
{
    MainWindow window;
    window.appendLog("[6/12] minimization");
    QCOMPARE(window.runProgressBar->value(), 36);
    for (int chunk = 0; chunk < 14; ++chunk)
        window.appendLog(QString("Step %1, Epot= -1.2e+05").arg(chunk * 100));
    QCOMPARE(window.runProgressBar->value(), 47);
    window.appendLog("[7/12] NVT");
    QCOMPARE(window.runProgressBar->value(), 48);
    window.appendLog("imb F  2% step 500, will finish Sun Dec 20");
    QCOMPARE(window.runProgressBar->value(), 49);

    window.setRunProgress(30);
    window.appendLog("step 100");
    QCOMPARE(window.runProgressBar->value(), 30);
    window.setRunProgress(40);
    window.appendLog("footstep 100");
    window.appendLog("step 99999999999");
    QCOMPARE(window.runProgressBar->value(), 40);
}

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

void RunStatusTest::statesShowTheirBannerAndDetail()
{
    MainWindow window;
    window.setRunProgress(60);
    window.setRunStatusRunning();
    QCOMPARE(window.runStatusLabel->text(), QString("● Running."));
    QVERIFY(window.runningDotsTimer.isActive());
    QCOMPARE(window.runProgressBar->value(), 60);

    window.setRunStatusFail("  Fatal error: Residue 'XYZ' not found  ");
    QCOMPARE(window.runStatusLabel->text(), QString("● FAIL"));
    QVERIFY(!window.runningDotsTimer.isActive());
    QCOMPARE(window.runProgressBar->value(), 60);
    QVERIFY(window.runProgressBar->styleSheet().contains("#d97800"));
    QCOMPARE(window.runStatusDetailLabel->text(), QString("Failure reason: Fatal error: Residue 'XYZ' not found"));
    QVERIFY(window.runStatusDetailLabel->styleSheet().contains("#e0a24a"));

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

void RunStatusTest::runningDotsCycle()
{
    MainWindow window;
    window.setRunStatusRunning();
    QStringList banners;
    for (int tick = 0; tick < 4; ++tick)
    {
        window.updateRunningDots();
        banners << window.runStatusLabel->text();
    }
    QCOMPARE(banners, QStringList({"● Running..", "● Running...", "● Running.", "● Running.."}));
}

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
        << "run_project.sh: line 19: gmx: command not found FAILED. See the first GROMACS error above.";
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

QTEST_MAIN(RunStatusTest)
#include "tst_runstatus.moc"
