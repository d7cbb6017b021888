// Progress of an mdrun stage: its length from the run's MDP file, the steps of a real GROMACS
// 2022 md.log read while it grows, mdrun's -v step lines, and the line shown under the bar.
#include "project/runprogress.h"

#include <QtTest>

// Lets a StageProgress be stored in a test data column and fetched again. It has to stand at
// global scope, outside the unnamed namespace, because it specialises a Qt template.
Q_DECLARE_METATYPE(StageProgress)

namespace
{

const QString realProductionLog = QStringLiteral(QUORMD_TEST_DATA "/runprogress/md.log");

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Append mode creates the file if it is missing, so the first piece starts the log. Closing it on
// return puts the bytes on disk before the next poll reads them.
bool appendBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// A production stage of 1000 ps (dt 0.002 ps) as the log and step lines leave it.
StageProgress productionStage(qint64 firstStep, double firstSeconds, qint64 step, double stepSeconds)
{
    StageProgress progress;
    progress.marker = "[9/12]";
    progress.name = "Production MD";
    progress.totalSteps = 500000;
    progress.dtPs = 0.002;
    // Speed comes from the distance between two points: the step and time where counting began,
    // and the latest step and its time. A step of -1 means that none has been seen.
    progress.firstStep = firstStep;
    progress.firstSeconds = firstSeconds;
    progress.step = step;
    progress.stepSeconds = stepSeconds;
    return progress;
}

} // namespace

// Times are passed to the functions as plain seconds, so the tests choose the clock and nothing
// waits for real time to pass.
class RunProgressTest : public QObject
{
    Q_OBJECT

private slots:
    void stageLengthComesFromTheRunMdpFile_data();
    void stageLengthComesFromTheRunMdpFile();
    void growingLogGivesEveryLoggedStep_data();
    void growingLogGivesEveryLoggedStep();
    void replacedLogIsReadFromItsStart();
    void stepLinesOfVerboseMdrun_data();
    void stepLinesOfVerboseMdrun();
    void detailTellsTimeSpeedAndTimeLeft_data();
    void detailTellsTimeSpeedAndTimeLeft();
    void stepsSeenTogetherCountFromTheLatest();
    void replicateLinesOfASetRun_data();
    void replicateLinesOfASetRun();
    void setPercentGivesEachReplicateItsShare_data();
    void setPercentGivesEachReplicateItsShare();
};

void RunProgressTest::stageLengthComesFromTheRunMdpFile_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("mdpFile");
    QTest::addColumn<QString>("mdpText");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("logFile");
    QTest::addColumn<qint64>("totalSteps");
    QTest::addColumn<double>("dtPs");
    QTest::addColumn<bool>("minimization");
    QTest::newRow("custom production") << "[9/12]" << "md.mdp" << "integrator = md\ndt = 0.004\nnsteps = 5000\n"
                                       << "Production MD" << "md.log" << qint64(5000) << 0.004 << false;
    // Without a dt line the step length is 0.001 ps, the engine's own default. The row also has no
    // spaces around the equals sign and a comment after the number.
    QTest::newRow("comment after the value, engine's default dt")
        << "[7/12]" << "nvt.mdp" << "; NVT\nnsteps=500 ; 1 ps\n" << "NVT equilibration" << "nvt.log" << qint64(500)
        << 0.001 << false;
    QTest::newRow("endless run") << "[8/12]" << "npt.mdp" << "nsteps = -1\ndt = 0.002\n" << "NPT equilibration"
                                 << "npt.log" << qint64(-1) << 0.002 << false;
    // A step count that is not a number ends as -1, the same value as for an endless run. The log
    // is em.log although the MDP file is minim.mdp, so neither name can be derived from the other.
    QTest::newRow("minimisation, steps not a number")
        << "[6/12]" << "minim.mdp" << "integrator = steep\nnsteps = abc\n" << "Minimization" << "em.log" << qint64(-1)
        << 0.001 << true;
    // The row writes other.mdp, so md.mdp is absent. The name and log path still come from the
    // marker; only the length is unknown.
    QTest::newRow("MDP file missing") << "[9/12]" << "other.mdp" << "nsteps = 5000\n" << "Production MD" << "md.log"
                                      << qint64(-1) << 0.001 << false;
    // md.mdp is there with a valid step count, yet it is not used, because this marker belongs to
    // no mdrun stage.
    QTest::newRow("not an mdrun stage") << "[10/12]" << "md.mdp" << "nsteps = 5000\n" << "" << "" << qint64(-1)
                                        << 0.001 << false;
}

void RunProgressTest::stageLengthComesFromTheRunMdpFile()
{
    QFETCH(QString, marker);
    QFETCH(QString, mdpFile);
    QFETCH(QString, mdpText);
    QFETCH(QString, name);
    QFETCH(QString, logFile);
    QFETCH(qint64, totalSteps);
    QFETCH(double, dtPs);
    QFETCH(bool, minimization);
    QTemporaryDir run;
    QVERIFY(writeText(run.filePath(mdpFile), mdpText.toUtf8()));
    const StageProgress progress = RunProgress::stageFor(run.path(), marker);
    QCOMPARE(progress.marker, marker);
    QCOMPARE(progress.name, name);
    // For a stage without a log the expected path is empty. Passing the empty name to filePath()
    // would give a path built from the run folder instead.
    QCOMPARE(progress.logPath, logFile.isEmpty() ? QString() : run.filePath(logFile));
    QCOMPARE(progress.totalSteps, totalSteps);
    QCOMPARE(progress.dtPs, dtPs);
    QCOMPARE(progress.minimization, minimization);
}

void RunProgressTest::growingLogGivesEveryLoggedStep_data()
{
    QTest::addColumn<int>("pieceSize");
    // Pieces of 7 and 97 bytes end inside the "Step Time" header, inside the values line below
    // it and between the two, the way mdrun's writes can meet a poll.
    QTest::newRow("7 bytes") << 7;
    QTest::newRow("97 bytes") << 97;
    QTest::newRow("whole log at once") << 1000000;
}

void RunProgressTest::growingLogGivesEveryLoggedStep()
{
    QFETCH(int, pieceSize);
    QFile source(realProductionLog);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray log = source.readAll();
    QTemporaryDir run;
    StageProgress progress = RunProgress::stageFor(run.path(), "[9/12]");
    // The log does not exist at this point, as when a stage has only just begun. Reading it must
    // leave the step at -1 and still allow later reads to find the file.
    RunProgress::readLogTail(progress, 0.0);
    QCOMPARE(progress.step, qint64(-1));

    QList<qint64> steps;
    for (qsizetype start = 0; start < log.size(); start += pieceSize)
    {
        QVERIFY(appendBytes(progress.logPath, log.mid(start, pieceSize)));
        // The start offset serves as a clock that rises with each poll; its value has no meaning
        // beyond that.
        RunProgress::readLogTail(progress, double(start));
        // Many polls bring no new step, so a step is recorded only when it differs from the last
        // one recorded.
        if (progress.step >= 0 && (steps.isEmpty() || steps.back() != progress.step))
            steps << progress.step;
    }
    // Small pieces let every logged step become the latest one in turn. A single read passes over
    // them all and leaves only the last, 1000.
    const QList<qint64> logged = pieceSize < log.size() ? QList<qint64>{0, 500, 1000} : QList<qint64>{1000};
    QCOMPARE(steps, logged);
    QCOMPARE(progress.loggedNsPerDay, 19.093);
    // All bytes must be counted as read at the end, including lines that arrived in several
    // pieces, so that a further poll would not read them again.
    QCOMPARE(progress.logOffset, log.size());
}

void RunProgressTest::replacedLogIsReadFromItsStart()
{
    QTemporaryDir run;
    StageProgress progress = RunProgress::stageFor(run.path(), "[9/12]");
    QVERIFY(writeText(progress.logPath, "padding line that makes the first log longer than the second\n"
                                        "           Step           Time\n"
                                        "            500        1.00000\n"));
    RunProgress::readLogTail(progress, 1.0);
    QCOMPARE(progress.step, qint64(500));
    // The second log is shorter than the offset reached in the first. Reading on from that offset
    // would find nothing, so a log that has shrunk has to be read from its beginning.
    QVERIFY(writeText(progress.logPath, "           Step           Time\n           1500        3.00000\n"));
    RunProgress::readLogTail(progress, 2.0);
    QCOMPARE(progress.step, qint64(1500));
}

void RunProgressTest::stepLinesOfVerboseMdrun_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("step");
    // mdrun -v rewrites one line with carriage returns.
    QTest::newRow("carriage-return updates: the last counts")
        << "\rstep 0\rstep 100, remaining wall clock time:     1 s          \rstep 200, remaining wall clock time:"
           "     1 s          \n"
        << qint64(200);
    QTest::newRow("load imbalance prefix") << "imb F  2% step 1200, will finish Mon Dec 21 05:40:01 2026" << qint64(1200);
    // 5000000000 exceeds even an unsigned 32-bit number (about 4.29 billion), so the step has to
    // be parsed as 64 bits.
    QTest::newRow("beyond 32 bits") << "step 5000000000, will finish" << qint64(5000000000);
    // Both lines hold a number near the word "steps", but neither has the form "step" followed by
    // a number, so they must not move the progress.
    QTest::newRow("step count of a summary") << "Number of steps    =          100\n1000 steps,      2.0 ps."
                                             << qint64(-1);
    QTest::newRow("inside a word") << "footstep 100" << qint64(-1);
}

void RunProgressTest::stepLinesOfVerboseMdrun()
{
    QFETCH(QString, text);
    QFETCH(qint64, step);
    QCOMPARE(RunProgress::lastStepLine(text), step);
}

void RunProgressTest::detailTellsTimeSpeedAndTimeLeft_data()
{
    QTest::addColumn<StageProgress>("progress");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<double>("fraction");

    QTest::newRow("before the first step") << productionStage(-1, 0, -1, 0) << 3.0 << "Production MD · 0.0 / 1000 ps"
                                           << 0.0;
    // The first and latest points are the same, so no time lies between them. A speed would mean
    // dividing by zero, and both speed and time left are omitted.
    QTest::newRow("one step seen: no speed yet")
        << productionStage(0, 2, 0, 2) << 3.0 << "Production MD · 0.0 / 1000 ps" << 0.0;
    // 250 steps/s of 0.002 ps: 0.5 ps/s, 43.2 ns/day; 400000 steps left take 1600 s.
    QTest::newRow("minutes left") << productionStage(0, 1, 100000, 401) << 401.0
                                  << "Production MD · 200.0 / 1000 ps · 43.2 ns/day · about 27 min left" << 0.2;
    // The same stage 60 s later without a new step: 1600 s minus 60 s leaves 1540 s, about 26 min.
    // Position and speed stay as they were.
    QTest::newRow("estimate counts down between log blocks")
        << productionStage(0, 1, 100000, 401) << 461.0
        << "Production MD · 200.0 / 1000 ps · 43.2 ns/day · about 26 min left" << 0.2;
    // 1000 steps in 100 s are 10 steps/s, so the 499000 left take 49900 s, or 832 min: 13 h 52
    // min.
    QTest::newRow("hours left") << productionStage(0, 0, 1000, 100) << 100.0
                                << "Production MD · 2.0 / 1000 ps · 1.7 ns/day · about 13 h 52 min left" << 0.002;
    // 250000 steps took 7200 s and as many are left, so exactly 2 h remain and the minutes are
    // omitted.
    QTest::newRow("whole hours") << productionStage(0, 0, 250000, 7200) << 7200.0
                                 << "Production MD · 500.0 / 1000 ps · 6.0 ns/day · about 2 h left" << 0.5;
    // At 500 steps/s the last 1000 steps take 2 s, and 2 s have already passed since the step was
    // seen. The estimate reaches zero and must still read as a sensible text.
    QTest::newRow("last seconds") << productionStage(0, 0, 499000, 998) << 1000.0
                                  << "Production MD · 998.0 / 1000 ps · 86.4 ns/day · less than 1 min left" << 0.998;

    // The two points alone would give 96.0 ns/day (500000 steps in 900 s), so the expected 96.1
    // proves that the speed from the log is preferred.
    StageProgress finished = productionStage(0, 0, 500000, 900);
    finished.loggedNsPerDay = 96.123;
    QTest::newRow("finished: the log's own speed") << finished << 901.0 << "Production MD · 1000.0 / 1000 ps · 96.1 ns/day"
                                                   << 1.0;

    // Without a total there is nothing to measure against, so the fraction is -1 rather than 0,
    // which would look like a stage that has not begun.
    StageProgress endless = productionStage(0, 0, 1500, 10);
    endless.totalSteps = -1;
    QTest::newRow("endless run: no total, no time left") << endless << 10.0 << "Production MD · 3.0 ps · 25.9 ns/day"
                                                         << -1.0;

    // 300 steps in 60 s are 5 steps/s; the 4700 left take 940 s, about 16 min. It reads "up to"
    // because a minimisation can converge before its step limit. Simulated time and ns/day have no
    // meaning here.
    StageProgress minimization = productionStage(0, 0, 300, 60);
    minimization.name = "Minimization";
    minimization.minimization = true;
    minimization.totalSteps = 5000;
    QTest::newRow("minimisation: steps and a bound") << minimization << 60.0
                                                     << "Minimization · step 300 / 5000 · up to 16 min left" << 0.06;
}

void RunProgressTest::detailTellsTimeSpeedAndTimeLeft()
{
    QFETCH(StageProgress, progress);
    QFETCH(double, seconds);
    QFETCH(QString, detail);
    QFETCH(double, fraction);
    QCOMPARE(RunProgress::detailText(progress, seconds), detail);
    QCOMPARE(RunProgress::fractionDone(progress), fraction);
}

// A log read late holds several blocks at once; their common time belongs to the latest, so the
// speed must count from it, and a step seen again (log and step line) changes nothing.
void RunProgressTest::stepsSeenTogetherCountFromTheLatest()
{
    StageProgress progress = productionStage(-1, 0, -1, 0);
    // Step 500 arrives at the same time as step 0, so counting starts over from 500. The repeated
    // 1000 at 12 s must not stretch the interval from 5 s to 7 s, and the lower step 900 must not
    // move the progress back.
    RunProgress::noteStep(progress, 0, 5.0);
    RunProgress::noteStep(progress, 500, 5.0);
    RunProgress::noteStep(progress, 1000, 10.0);
    RunProgress::noteStep(progress, 1000, 12.0);
    RunProgress::noteStep(progress, 900, 12.0);
    // 500 steps in 5 s: 100 steps/s of 0.002 ps.
    QCOMPARE(RunProgress::detailText(progress, 10.0), QString("Production MD · 2.0 / 1000 ps · 17.3 ns/day · about 1 h 23 min left"));
}

void RunProgressTest::replicateLinesOfASetRun_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found"); // "offset number/count folder"
    QTest::newRow("one line") << "=== Replicate 2/3: rep_02 ===\n" << QStringList{"0 2/3 rep_02"};
    // The offset counts from the start of the text: 26 characters for the first line with its line
    // end, 5 for DONE and 1 for the blank line make 32.
    QTest::newRow("a replicate's end, then the next one's start")
        << "[11/12] pipeline complete\nDONE\n\n=== Replicate 3/3: rep_03 ===\n[7/12] NVT\n"
        << QStringList{"32 3/3 rep_03"};
    QTest::newRow("two lines, the last without a line end")
        << "=== Replicate 1/12: rep_01 ===\nx\n=== Replicate 12/12: rep_12 ==="
        << QStringList{"0 1/12 rep_01", "33 12/12 rep_12"};
    QTest::newRow("the set's closing line") << "=== Replicate set complete: 3 replicates ===\nDONE\n" << QStringList{};
    // A script's echo command holds the same words, but only a line that begins with the equals
    // signs announces a replicate.
    QTest::newRow("not at a line start") << "echo \"=== Replicate 2/3: rep_02 ===\"\n" << QStringList{};
    QTest::newRow("number beyond the count") << "=== Replicate 4/3: rep_04 ===\n" << QStringList{};
    QTest::newRow("the analysis title") << "=== Quor MD Analysis of a replicate set ===\n" << QStringList{};
}

void RunProgressTest::replicateLinesOfASetRun()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    QStringList lines;
    for (const ReplicateLine& line : RunProgress::replicateLines(text))
        lines << QString("%1 %2/%3 %4").arg(line.offset).arg(line.position.number).arg(line.position.count).arg(
            line.position.folder);
    QCOMPARE(lines, found);
}

// A set of three: the preparation up to the NVT marker (48 of 204 parts), then 52 parts for each
// replicate's NVT marker to its DONE.
void RunProgressTest::setPercentGivesEachReplicateItsShare_data()
{
    QTest::addColumn<int>("runPercent");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("percent");
    // A count of 0 stands for a run without replicates: its own percent passes through, held to at
    // most 100.
    QTest::newRow("single run") << 57 << 0 << 0 << 57;
    QTest::newRow("single run, clamped") << 130 << 0 << 0 << 100;
    QTest::newRow("preparation: solvate") << 15 << 0 << 3 << 7;
    QTest::newRow("preparation: minimisation at its band's top") << 47 << 0 << 3 << 23;
    // The preparation's share is capped at 48 of 204 parts, 23.5, shown as 23. Percentages are
    // rounded down throughout.
    QTest::newRow("preparation never reaches a replicate's share") << 100 << 0 << 3 << 23;
    QTest::newRow("first replicate at NVT") << 48 << 1 << 3 << 23;
    QTest::newRow("first replicate's DONE") << 100 << 1 << 3 << 49;
    // Preparation 48, the first replicate's 52 and 76 - 48 = 28 of the second make 128 of 204
    // parts: 62.7, shown as 62.
    QTest::newRow("second replicate at production") << 76 << 2 << 3 << 62;
    // A percent below the NVT marker counts as 48, so the bar stays at the 49 where the first
    // replicate ended instead of falling back.
    QTest::newRow("second replicate before its NVT marker") << 20 << 2 << 3 << 49;
    // 203 of 204 parts are 99.5. Rounding down keeps the bar below 100 until the last replicate is
    // done.
    QTest::newRow("last replicate just before its DONE") << 99 << 3 << 3 << 99;
    QTest::newRow("last replicate's DONE") << 100 << 3 << 3 << 100;
    // With two replicates the whole is 48 + 2 x 52 = 152 parts, so 100 of them give 65.
    QTest::newRow("first of two: DONE") << 100 << 1 << 2 << 65;
}

void RunProgressTest::setPercentGivesEachReplicateItsShare()
{
    QFETCH(int, runPercent);
    QFETCH(int, number);
    QFETCH(int, count);
    QFETCH(int, percent);
    ReplicateRunPosition position;
    position.number = number;
    position.count = count;
    QCOMPARE(RunProgress::setPercent(runPercent, position), percent);
}

// No application object is created, so the functions tested here must work without one and without
// an event loop.
QTEST_APPLESS_MAIN(RunProgressTest)
#include "tst_runprogress.moc"
