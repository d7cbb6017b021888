// Slurm job control: the scheduler's answers as Slurm 22.05 printed them, the project's jobs
// record, and real jobs on the private single-node cluster that ctest starts for this program.
#include "platform/slurmclient.h"
#include "filetext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

namespace
{

// Replaces an existing file. The folder must exist already, and a short write counts as failure.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Adds the bytes exactly as given, without a line end, so a test can imitate a writer that stopped
// in the middle of a line.
bool appendBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

QString captured(const QString& name)
{
    return readTextOrMissing(QStringLiteral(QUORMD_TEST_DATA "/slurm/") + name);
}

// The fields that are not empty, joined by blanks.
QString line(const QStringList& fields)
{
    // Works on a copy because removeAll changes the list. Dropping empty fields means an entry
    // gets shorter when a source lacks a field: squeue gives no exit code, so its jobs show as
    // three words.
    QStringList given = fields;
    given.removeAll(QString());
    return given.join(QLatin1Char(' '));
}

// "id state reason exit": one job per entry, so a failing comparison shows the job that differs.
QStringList described(const std::vector<SlurmJobState>& jobs)
{
    QStringList lines;
    for (const SlurmJobState& job : jobs)
        lines << line({job.jobId, job.state, job.reason, job.exitCode});
    return lines;
}

QStringList described(const std::vector<SlurmJobRecord>& records)
{
    QStringList lines;
    // Times are turned into UTC first, so records written with different offsets compare as plain
    // text: 07:30 at +02:00 reads 05:30:00Z.
    for (const SlurmJobRecord& record : records)
        lines << line({record.jobId, record.name, record.submitted.toUTC().toString(Qt::ISODate), record.dependency});
    return lines;
}

// A fixed day with a fixed offset from UTC, so the results do not depend on the time zone of the
// machine. For example, at(7, 30, 2) is 05:30 UTC.
QDateTime at(int hour, int minute, int offsetHours)
{
    return QDateTime(QDate(2026, 12, 21), QTime(hour, minute, 0), QTimeZone(offsetHours * 3600));
}

// Why the private cluster cannot be used, or empty once its env.sh (SLURM_CONF and the OpenMPI
// variables) is in this process's environment.
QString clusterUnavailable()
{
    // The static initialiser runs the lambda once per process. Every later call returns the stored
    // answer, so the environment is set at most once, and a cluster that comes up later is not
    // noticed.
    static QString reason = [] {
        for (const char* command : {"sbatch", "squeue", "scontrol", "scancel"})
        {
            if (QStandardPaths::findExecutable(command).isEmpty())
                return QStringLiteral("Slurm is not installed (no %1 on PATH): apt-get install slurm-wlm munge libpmix-dev")
                    .arg(command);
        }
        const QString envFile = qEnvironmentVariable("QUORMD_SLURM_ENV");
        if (envFile.isEmpty())
            return QStringLiteral("QUORMD_SLURM_ENV is not set: run this test through ctest, which starts the private cluster");
        if (!QFile::exists(envFile))
            return "no private Slurm cluster is running (" + envFile
                   + " is missing): its start was skipped or failed, see the test slurm_cluster_start";
        // Accepts only whole lines of the form export NAME='value' whose value holds no single
        // quote. The multiline option makes ^ and $ match at each line, so one pass over the file
        // finds them all and other lines are ignored.
        static const QRegularExpression exportLine(QStringLiteral("^export ([A-Za-z_][A-Za-z0-9_]*)='([^']*)'$"),
                                                   QRegularExpression::MultilineOption);
        for (QRegularExpressionMatchIterator line = exportLine.globalMatch(readTextOrMissing(envFile)); line.hasNext();)
        {
            const QRegularExpressionMatch variable = line.next();
            // The variables go into this process's own environment because the Slurm commands
            // started from it inherit them; that is how they find the private cluster's
            // configuration.
            qputenv(variable.captured(1).toLocal8Bit().constData(), variable.captured(2).toLocal8Bit());
        }
        return QString();
    }();
    return reason;
}

// A job script in folder: the #SBATCH header (output to <name>-<job id>.out), then body.
QString writeJobScript(const QString& folder, const QString& name, const QString& body,
                       const QString& extraHeader = QString())
{
    const QString path = QDir(folder).filePath(name + ".sh");
    // Slurm replaces %j by the job id. The extra header stands before the body because sbatch
    // stops reading #SBATCH lines at the first command, and it must end with a line break of its
    // own since the body follows directly.
    const QString text = "#!/bin/bash\n#SBATCH --job-name=quormd-test-" + name + "\n#SBATCH --output=" + name
                         + "-%j.out\n#SBATCH --ntasks=1\n#SBATCH --time=00:05:00\n" + extraHeader + body + "\n";
    // An empty path tells the caller that the script could not be written.
    return writeText(path, text.toUtf8()) ? path : QString();
}

QString submitJob(const QString& script, const QString& folder, const QString& afterOk = QString())
{
    QString jobId;
    QString error;
    // A failed submission is only logged here. The tests then check the returned id with isJobId,
    // which is where they stop.
    if (!SlurmClient::submit({script, folder, afterOk}, &jobId, &error))
        qWarning("%s", qPrintable(error));
    return jobId;
}

// An array job counts as finished when all its listed tasks are.
bool allFinished(const std::vector<SlurmJobState>& jobs)
{
    for (const SlurmJobState& job : jobs)
    {
        if (!SlurmClient::isFinished(job.state))
            return false;
    }
    // An empty list is not finished. Without this, a query that returned nothing would end the
    // polling at once.
    return !jobs.empty();
}

// Polls the job every 200 ms until condition holds for its records, for at most a minute; the
// states seen on the way are added to seen. The last records, empty when the time ran out.
template<typename Condition>
std::vector<SlurmJobState> statesOnceTrue(const QString& jobId, Condition condition, QStringList* seen = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000)
    {
        // The list starts empty in each round, so a failed query is logged and leads to another
        // try instead of a decision on old records. The condition must therefore cope with an
        // empty list.
        std::vector<SlurmJobState> jobs;
        QString error;
        if (!SlurmClient::queryStates({jobId}, &jobs, &error))
            qWarning("%s", qPrintable(error));
        for (const SlurmJobState& job : jobs)
        {
            // Notes changes and not every poll: a job seen pending twice and then running adds
            // PENDING and RUNNING once each. A short state that falls between two polls is missed.
            if (seen && (seen->isEmpty() || seen->last() != job.state))
                *seen << job.state;
        }
        // Tested after the states are noted, so the state that ends the wait is also in seen.
        if (condition(jobs))
            return jobs;
        QTest::qWait(200);
    }
    // Running out of time needs no separate check by the callers, since an empty list differs from
    // the records they expect.
    return {};
}

std::vector<SlurmJobState> finalStates(const QString& jobId, QStringList* seen = nullptr)
{
    return statesOnceTrue(jobId, allFinished, seen);
}

} // namespace

// The parsing, validation and jobs-record tests need no cluster. The five slots of the last group
// submit real jobs and skip themselves with the reason from clusterUnavailable.
class SlurmClientTest : public QObject
{
    Q_OBJECT

private slots:
    void submitOutputGivesTheJobId_data();
    void submitOutputGivesTheJobId();
    void queueListsEveryJobTheControllerHolds();
    void jobDetailsGiveStatesAndExitCodes_data();
    void jobDetailsGiveStatesAndExitCodes();
    void accountingLeavesOutStepsAndReadsTheStateWord_data();
    void accountingLeavesOutStepsAndReadsTheStateWord();
    void finishedStates_data();
    void finishedStates();
    void everyEndHasASentenceInBothLanguages();
    void malformedJobIdsAndMissingCommandsAreReported();

    void jobsRecordIsWrittenAppendedAndReadBack();
    void jobsRecordToleratesLinesOfInterruptedWriters();
    void jobsRecordRefusesFieldsThatNeedQuoting_data();
    void jobsRecordRefusesFieldsThatNeedQuoting();

    void jobRunsToCompletionInItsFolder();
    void dependentJobStartsAfterItsPredecessorCompleted();
    void failedJobKeepsItsExitCodeAndStrandsItsDependent();
    void cancelledRunningJobEndsCancelled();
    void arrayJobIsReportedTaskByTask();
};

void SlurmClientTest::submitOutputGivesTheJobId_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("jobId");
    QTest::newRow("plain") << "123\n" << "123";
    // With --parsable, sbatch may print the cluster name after a semicolon; only the id in front
    // of it is kept.
    QTest::newRow("federated cluster") << "4567;cluster\n" << "4567";
    QTest::newRow("nothing") << "" << "";
    // The sentence sbatch prints without --parsable is refused as a whole. The parser does not
    // search it for digits, so other text cannot turn into a job id by chance.
    QTest::newRow("not an id") << "Submitted batch job 12\n" << "";
}

void SlurmClientTest::submitOutputGivesTheJobId()
{
    QFETCH(QString, output);
    QFETCH(QString, jobId);
    QCOMPARE(SlurmClient::parseSubmitOutput(output), jobId);
}

void SlurmClientTest::queueListsEveryJobTheControllerHolds()
{
    // The comparison includes the order, which is not by number. Array tasks that have started are
    // listed one by one, such as 5_0, while an array still waiting is a single entry, 11_[0-2].
    // There are no exit codes in this output.
    const QStringList expected = {
        "4 CANCELLED None",
        "1 COMPLETED None",
        "5_0 COMPLETED None",
        "5_1 COMPLETED None",
        "5_2 COMPLETED None",
        "3 FAILED NonZeroExitCode",
        "9 PENDING DependencyNeverSatisfied",
        "11_[0-2] PENDING Dependency",
        "10 RUNNING None",
        "8 TIMEOUT TimeLimit",
    };
    QCOMPARE(described(SlurmClient::parseQueue(captured("squeue_all.txt"))), expected);
}

void SlurmClientTest::jobDetailsGiveStatesAndExitCodes_data()
{
    QTest::addColumn<QString>("file");
    // Both layouts of the scontrol output, several lines per job or one, must give the same
    // records.
    QTest::newRow("scontrol show job") << "scontrol_all.txt";
    QTest::newRow("scontrol -o show job") << "scontrol_all_oneline.txt";
}

void SlurmClientTest::jobDetailsGiveStatesAndExitCodes()
{
    QFETCH(QString, file);
    // The last field is exit code and signal, divided by a colon: 3:0 is a script that returned 3,
    // and 0:15 is a job ended by signal 15 (SIGTERM).
    const QStringList expected = {
        "1 COMPLETED None 0:0",
        "2 COMPLETED None 0:0",
        "3 FAILED NonZeroExitCode 3:0",
        "4 CANCELLED None 0:15",
        "5_0 COMPLETED None 0:0",
        "5_1 COMPLETED None 0:0",
        "5_2 COMPLETED None 0:0",
        "8 TIMEOUT TimeLimit 0:15",
        "9 PENDING DependencyNeverSatisfied 0:0",
        "10 CANCELLED None 0:15",
        "11_[0-2] CANCELLED Dependency 0:0",
    };
    QCOMPARE(described(SlurmClient::parseJobDetails(captured(file))), expected);
}

void SlurmClientTest::accountingLeavesOutStepsAndReadsTheStateWord_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("expected");
    // This source knows neither steps nor array tasks, so jobs 5 and 11 appear once each. It also
    // reports 0:0 for the timed-out job 8, where the scontrol capture has 0:15, so the exit codes
    // of the two sources are not interchangeable.
    QTest::newRow("jobcomp/filetxt, no slurmdbd")
        << captured("sacct_completion.txt")
        << QStringList{"3 FAILED 3:0",     "4 CANCELLED 0:0", "5 COMPLETED 0:0",  "1 COMPLETED 0:0",
                       "2 COMPLETED 0:0",  "8 TIMEOUT 0:0",   "10 CANCELLED 0:0", "11 CANCELLED 0:0"};
    // An id with a dot, such as 123.batch, is a step and is dropped, while 125_0 is an array task
    // and stays. Only the first word of the state is kept, so "CANCELLED by 0" becomes CANCELLED.
    // Accounting gives no reason, which leaves three words per entry.
    QTest::newRow("slurmdbd, with steps")
        << QString("123|COMPLETED|0:0\n123.batch|COMPLETED|0:0\n123.extern|COMPLETED|0:0\n"
                   "124|CANCELLED by 0|0:15\n124.batch|CANCELLED|0:15\n125_0|TIMEOUT|0:0\n"
                   "125_0.batch|CANCELLED|0:15\n126|OUT_OF_MEMORY|0:125\n127|NODE_FAIL|0:0\n")
        << QStringList{"123 COMPLETED 0:0", "124 CANCELLED 0:15", "125_0 TIMEOUT 0:0", "126 OUT_OF_MEMORY 0:125",
                       "127 NODE_FAIL 0:0"};
}

void SlurmClientTest::accountingLeavesOutStepsAndReadsTheStateWord()
{
    QFETCH(QString, output);
    QFETCH(QStringList, expected);
    QCOMPARE(described(SlurmClient::parseAccounting(output)), expected);
}

void SlurmClientTest::finishedStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("finished");
    for (const char* state : {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY",
                              "PREEMPTED", "BOOT_FAIL", "DEADLINE"})
        QTest::newRow(state) << state << true;
    // COMPLETING is not an end yet, so polling goes on until the final state is there. UNKNOWN is
    // not one either: waiting for such a job to finish lasts until the caller's own time limit.
    for (const char* state : {"PENDING", "RUNNING", "COMPLETING", "CONFIGURING", "SUSPENDED", "REQUEUED", "UNKNOWN"})
        QTest::newRow(state) << state << false;
}

void SlurmClientTest::finishedStates()
{
    QFETCH(QString, state);
    QFETCH(bool, finished);
    QCOMPARE(SlurmClient::isFinished(state), finished);
}

void SlurmClientTest::everyEndHasASentenceInBothLanguages()
{
    // The range covers the common Chinese characters. Finding one or none is how the test tells
    // the two languages apart without fixing the wording.
    static const QRegularExpression chineseText(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    std::vector<SlurmJobState> ends;
    // UNKNOWN is included although isFinished rejects it: nothing more can be learned about such a
    // job, so it needs a sentence too.
    for (const char* state : {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY",
                              "PREEMPTED", "BOOT_FAIL", "DEADLINE", "UNKNOWN"})
        ends.push_back({"7", state, "None", "0:0"});
    // This job is still pending, but its predecessor failed and it can never start, so it is
    // treated as an end on account of its reason.
    ends.push_back({"7", "PENDING", "DependencyNeverSatisfied", ""});
    QStringList english;
    for (const SlurmJobState& job : ends)
    {
        const QString sentence = SlurmClient::diagnosis(job);
        const QString chinese = SlurmClient::diagnosis(job, true);
        QVERIFY2(!sentence.isEmpty() && !sentence.contains(chineseText), qPrintable(job.state));
        QVERIFY2(chinese.contains(chineseText), qPrintable(job.state));
        english << sentence;
    }
    english.removeDuplicates();
    // Removing duplicates must not shorten the list: the eleven cases need eleven different
    // sentences.
    QCOMPARE(english.size(), int(ends.size()));
    QVERIFY(SlurmClient::diagnosis({"7", "OUT_OF_MEMORY", "OutOfMemory", "0:125"}).contains("more memory per node"));
    QVERIFY(SlurmClient::diagnosis({"7", "TIMEOUT", "TimeLimit", "0:15"}).contains("--time"));

    // Jobs still under way get an empty text. PENDING appears on both sides, and only the reason
    // separates ordinary waiting from a dependency that can no longer be met.
    for (const SlurmJobState& running : {SlurmJobState{"7", "PENDING", "Dependency", ""},
                                         SlurmJobState{"7", "RUNNING", "None", ""},
                                         SlurmJobState{"7", "COMPLETING", "None", ""}})
        QVERIFY2(SlurmClient::diagnosis(running, true).isEmpty(), qPrintable(running.reason));
}

void SlurmClientTest::malformedJobIdsAndMissingCommandsAreReported()
{
    std::vector<SlurmJobState> jobs;
    QString error;
    // One malformed id makes the whole call fail, even next to a valid one. On a command line,
    // --all would be read as an option and not as a job. These checks pass without Slurm
    // installed, so the ids are examined before any command is started.
    QVERIFY(!SlurmClient::queryStates({"12", "--all"}, &jobs, &error));
    QCOMPARE(error, QString("Not a Slurm job id: \"--all\""));
    // Several jobs have to be given as separate list entries; a comma-joined text is not an id.
    QVERIFY(!SlurmClient::cancel({"12,13"}, &error));
    QCOMPARE(error, QString("Not a Slurm job id: \"12,13\""));
    QString jobId;
    // The dependency is checked like any other job id, so a word such as "after" is refused.
    QVERIFY(!SlurmClient::submit({"job.sh", QString(), "after"}, &jobId, &error));
    QCOMPARE(error, QString("Not a Slurm job id: \"after\""));

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    const bool queried = SlurmClient::queryStates({"12"}, &jobs, &error);
    // PATH is restored before the result is checked. A failing QVERIFY returns from the function
    // at once and would leave the later tests without any Slurm command.
    qputenv("PATH", path);
    QVERIFY(!queried);
    QCOMPARE(error, QString("Cannot start squeue: the Slurm commands are not installed or not on PATH."));
}

void SlurmClientTest::jobsRecordIsWrittenAppendedAndReadBack()
{
    QTemporaryDir project;
    // The project folder is empty, so writing the record also has to create its slurm subfolder.
    QVERIFY(SlurmClient::writeJobs(project.path(), {{"101", "prepare", at(7, 30, 2), ""},
                                                    {"102", "production", at(7, 31, 2), "afterok:101"}}));
    QVERIFY(SlurmClient::appendJob(project.path(), {"103", "analysis", at(5, 32, 0), "afterok:102"}));

    // Times keep the offset they were given with, and offset 0 is written as Z. An empty
    // dependency is stored as the word none, so every line has four fields; reading turns it back
    // into an empty text, as the first record below shows.
    QCOMPARE(readTextOrMissing(project.filePath("slurm/JOBS.tsv")),
             QString("#job_id\tname\tsubmitted\tdependency\n"
                     "101\tprepare\t2026-12-21T07:30:00+02:00\tnone\n"
                     "102\tproduction\t2026-12-21T07:31:00+02:00\tafterok:101\n"
                     "103\tanalysis\t2026-12-21T05:32:00Z\tafterok:102\n"));
    std::vector<SlurmJobRecord> records;
    QVERIFY(SlurmClient::readJobs(project.path(), &records));
    QCOMPARE(described(records), (QStringList{"101 prepare 2026-12-21T05:30:00Z",
                                              "102 production 2026-12-21T05:31:00Z afterok:101",
                                              "103 analysis 2026-12-21T05:32:00Z afterok:102"}));

    QTemporaryDir fresh;
    // A project without a record is not an error. The list still holds the three jobs read above,
    // so this also shows that readJobs clears it first.
    QVERIFY(SlurmClient::readJobs(fresh.path(), &records));
    QVERIFY(records.empty());
}

void SlurmClientTest::jobsRecordToleratesLinesOfInterruptedWriters()
{
    // A job script's line still being written: four fields already, but no newline yet. The
    // scripts append with printf ... >> and take the time from date -Iseconds.
    QTemporaryDir project;
    const QString path = project.filePath("slurm/JOBS.tsv");
    QVERIFY(SlurmClient::appendJob(project.path(), {"201", "production_segment_1", at(8, 0, 0), ""}));
    // A complete line from a script is accepted like one from appendJob; 09:00 at +01:00 reads
    // back as 08:00 UTC.
    QVERIFY(appendBytes(path, "202\tproduction_segment_2\t2026-12-21T09:00:00+01:00\tafterany:201\n"));
    // The missing line break is the only sign that this line is unfinished. Accepting it would
    // give job 203 the cut-off dependency "after".
    QVERIFY(appendBytes(path, "203\tproduction_segment_3\t2026-12-21T10:00:00+01:00\tafter"));
    std::vector<SlurmJobRecord> records;
    QVERIFY(SlurmClient::readJobs(project.path(), &records));
    QCOMPARE(described(records), (QStringList{"201 production_segment_1 2026-12-21T08:00:00Z",
                                              "202 production_segment_2 2026-12-21T08:00:00Z afterany:201"}));

    // A writer that died mid-line: the next append starts a line of its own.
    QTemporaryDir other;
    QVERIFY(SlurmClient::appendJob(other.path(), {"301", "prepare", at(8, 0, 0), ""}));
    QVERIFY(appendBytes(other.filePath("slurm/JOBS.tsv"), "302\tproduction_seg"));
    // The append must first end the broken line. Otherwise 303 would be glued to "production_seg"
    // and be lost as well. The fragment stays in the file as a line of two fields, which the
    // reader passes over.
    QVERIFY(SlurmClient::appendJob(other.path(), {"303", "analysis", at(10, 0, 0), "afterok:301"}));
    QVERIFY(SlurmClient::readJobs(other.path(), &records));
    QCOMPARE(described(records),
             (QStringList{"301 prepare 2026-12-21T08:00:00Z", "303 analysis 2026-12-21T10:00:00Z afterok:301"}));
}

void SlurmClientTest::jobsRecordRefusesFieldsThatNeedQuoting_data()
{
    QTest::addColumn<QString>("jobId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dependency");
    QTest::addColumn<QString>("problem");
    // The file has no quoting: a tab ends a field and a line break ends a record. Either one
    // inside a value would shift the columns or forge a further record, so both are refused and
    // not escaped.
    QTest::newRow("tab in name") << "301" << "segment\t2" << "" << "its name or dependency holds a tab or a line break";
    QTest::newRow("line break in dependency") << "301" << "analysis" << "afterok:1\n302" << "its name or dependency holds a tab or a line break";
    // A name made of blanks counts as no name.
    QTest::newRow("no name") << "301" << " " << "" << "the job has no name";
    // A bracket pattern stands for several tasks and cannot be used as one id, although squeue
    // prints it in the id column.
    QTest::newRow("array pattern") << "301_[0-2]" << "replicates" << "" << "not a Slurm job id: \"301_[0-2]\"";
}

void SlurmClientTest::jobsRecordRefusesFieldsThatNeedQuoting()
{
    QFETCH(QString, jobId);
    QFETCH(QString, name);
    QFETCH(QString, dependency);
    QFETCH(QString, problem);
    QTemporaryDir project;
    // A valid record goes in first, so the comparison at the end can show that refused calls leave
    // existing content alone.
    QVERIFY(SlurmClient::writeJobs(project.path(), {{"300", "prepare", at(8, 0, 0), ""}}));
    const QString before = readTextOrMissing(project.filePath("slurm/JOBS.tsv"));
    QString error;
    QVERIFY(!SlurmClient::appendJob(project.path(), {jobId, name, at(8, 1, 0), dependency}, &error));
    QCOMPARE(error, "Cannot record job " + jobId + " in slurm/JOBS.tsv: " + problem);
    // writeJobs replaces the whole file, so it has to check its records before it opens the file;
    // otherwise a refusal would already have wiped job 300.
    QVERIFY(!SlurmClient::writeJobs(project.path(), {{jobId, name, at(8, 1, 0), dependency}}));
    QCOMPARE(readTextOrMissing(project.filePath("slurm/JOBS.tsv")), before);
}

void SlurmClientTest::jobRunsToCompletionInItsFolder()
{
    if (const QString unavailable = clusterUnavailable(); !unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    QTemporaryDir scratch;
    // The blank in the folder name shows that the path reaches sbatch and the job in one piece.
    const QString folder = scratch.filePath("project folder");
    QVERIFY(QDir().mkpath(folder));
    // The two-second sleep is ten times the polling interval, so the RUNNING state is certain to
    // last over several polls.
    const QString script =
        writeJobScript(folder, "marker", "sleep 2\necho \"QUORMD MARKER from $SLURM_SUBMIT_DIR in $PWD\"");

    const QString jobId = submitJob(script, folder);
    QVERIFY(SlurmClient::isJobId(jobId));
    QStringList seen;
    const std::vector<SlurmJobState> jobs = finalStates(jobId, &seen);
    QCOMPARE(described(jobs), QStringList{jobId + " COMPLETED None 0:0"});
    // The first poll may come after the job has started, so either state is allowed. Calling
    // first() needs a non-empty list, which holds because the comparison above has already found
    // the job.
    QVERIFY2(seen.first() == "PENDING" || seen.first() == "RUNNING", qPrintable(seen.join(", ")));
    QVERIFY2(seen.contains("RUNNING"), qPrintable(seen.join(", ")));
    // Both the submit directory and the working directory must be the given folder. The relative
    // output name is resolved there too, which is why the file is looked for in it.
    QCOMPARE(readTextOrMissing(QDir(folder).filePath("marker-" + jobId + ".out")),
             "QUORMD MARKER from " + folder + " in " + folder + "\n");
}

void SlurmClientTest::dependentJobStartsAfterItsPredecessorCompleted()
{
    if (const QString unavailable = clusterUnavailable(); !unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    QTemporaryDir folder;
    // The sleep keeps the first job busy long enough for the query below to find the second one
    // still waiting.
    const QString first = submitJob(writeJobScript(folder.path(), "first", "sleep 2\ntouch first.done"), folder.path());
    // If it started too early, first.done would be missing, the test in brackets would fail and
    // the job would end as FAILED instead of COMPLETED.
    const QString second = submitJob(
        writeJobScript(folder.path(), "second", "[ -e first.done ] && echo 'first was done'"), folder.path(), first);
    QVERIFY(SlurmClient::isJobId(first) && SlurmClient::isJobId(second));

    std::vector<SlurmJobState> waiting;
    QVERIFY(SlurmClient::queryStates({second}, &waiting));
    // A waiting job is described without an exit code, whereas the finished one below carries 0:0.
    QCOMPARE(described(waiting), QStringList{second + " PENDING Dependency"});
    QCOMPARE(described(finalStates(second)), QStringList{second + " COMPLETED None 0:0"});
    QCOMPARE(readTextOrMissing(folder.filePath("second-" + second + ".out")), QString("first was done\n"));
}

void SlurmClientTest::failedJobKeepsItsExitCodeAndStrandsItsDependent()
{
    if (const QString unavailable = clusterUnavailable(); !unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    QTemporaryDir folder;
    const QString failing = submitJob(writeJobScript(folder.path(), "failing", "echo before\nexit 3"), folder.path());
    // The dependency asks for success, so the exit code 3 of the first job means that this script
    // never runs.
    const QString stranded = submitJob(writeJobScript(folder.path(), "stranded", "echo never"), folder.path(), failing);
    QVERIFY(SlurmClient::isJobId(failing) && SlurmClient::isJobId(stranded));

    const std::vector<SlurmJobState> failed = finalStates(failing);
    QCOMPARE(described(failed), QStringList{failing + " FAILED NonZeroExitCode 3:0"});
    QCOMPARE(readTextOrMissing(folder.filePath("failing-" + failing + ".out")), QString("before\n"));

    // Slurm leaves such a job pending, so waiting for a final state would use up the whole minute.
    // The reason is what to wait for, and the size is checked first because the list may be empty.
    const auto neverStarts = [](const std::vector<SlurmJobState>& jobs) {
        return jobs.size() == 1 && jobs[0].reason == "DependencyNeverSatisfied";
    };
    const std::vector<SlurmJobState> waiting = statesOnceTrue(stranded, neverStarts);
    QCOMPARE(described(waiting), QStringList{stranded + " PENDING DependencyNeverSatisfied"});
    // Element 0 exists here because the comparison above ends the test when the list is empty.
    QVERIFY(!SlurmClient::diagnosis(waiting[0]).isEmpty());
    QString error;
    // The job would otherwise stay in the queue for good; cancelling is what gives it a final
    // state.
    QVERIFY2(SlurmClient::cancel({stranded}, &error), qPrintable(error));
    // It never ran, so no signal was sent and the exit code is 0:0. The old reason stays on the
    // cancelled job.
    QCOMPARE(described(finalStates(stranded)), QStringList{stranded + " CANCELLED DependencyNeverSatisfied 0:0"});
}

void SlurmClientTest::cancelledRunningJobEndsCancelled()
{
    if (const QString unavailable = clusterUnavailable(); !unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    QTemporaryDir folder;
    // exec: a cancel that lands while the script is starting cannot leave a sleeping child behind,
    // which the test cluster (processes tracked by parentage, no cgroups) sometimes does.
    const QString jobId = submitJob(writeJobScript(folder.path(), "long", "exec sleep 300"), folder.path());
    QVERIFY(SlurmClient::isJobId(jobId));
    const auto running = [](const std::vector<SlurmJobState>& jobs) {
        return jobs.size() == 1 && jobs[0].state == "RUNNING";
    };
    // The job has to be running before it is cancelled. Only then is there a process to signal,
    // which gives 0:15 below; the stranded job, cancelled while pending, ends with 0:0.
    QVERIFY(!statesOnceTrue(jobId, running).empty());

    QString error;
    QVERIFY2(SlurmClient::cancel({jobId}, &error), qPrintable(error));
    QCOMPARE(described(finalStates(jobId)), QStringList{jobId + " CANCELLED None 0:15"});
}

void SlurmClientTest::arrayJobIsReportedTaskByTask()
{
    if (const QString unavailable = clusterUnavailable(); !unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    QTemporaryDir folder;
    const QString script =
        writeJobScript(folder.path(), "replicate", "echo task $SLURM_ARRAY_TASK_ID", "#SBATCH --array=0-1\n");
    const QString jobId = submitJob(script, folder.path());
    QVERIFY(SlurmClient::isJobId(jobId));

    // The count matters because a waiting array is one entry, and a single finished task would
    // satisfy allFinished while the other is still missing from the list.
    const auto bothTasksFinished = [](const std::vector<SlurmJobState>& jobs) {
        return jobs.size() == 2 && allFinished(jobs);
    };
    QStringList tasks = described(statesOnceTrue(jobId, bothTasksFinished));
    // The order in which the tasks are reported is not fixed, so they are sorted before comparing.
    tasks.sort();
    QCOMPARE(tasks, (QStringList{jobId + "_0 COMPLETED None 0:0", jobId + "_1 COMPLETED None 0:0"}));

    std::vector<SlurmJobState> unknown;
    // An id the cluster does not know is no failure of the query. The call succeeds and returns a
    // record in state UNKNOWN, without reason or exit code, so the caller still gets an entry for
    // the id it asked about.
    QVERIFY(SlurmClient::queryStates({"99999999"}, &unknown));
    QCOMPARE(described(unknown), QStringList{"99999999 UNKNOWN"});
}

QTEST_GUILESS_MAIN(SlurmClientTest)
#include "tst_slurmclient.moc"
