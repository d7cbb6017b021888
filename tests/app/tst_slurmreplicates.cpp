// A replicate set on the private Slurm cluster with Debian's gmx_mpi: two replicates of the 3AL1
// complex with a one-minute wall time, so each production continues from its checkpoint in new
// jobs of its own array task; the set ends with DONE, each replicate with one continuous md.xtc
// of the requested frames from its own seed, REPLICATE_SUMMARY.tsv written by the statistics job
// the last replicate submitted, quormd-cli status listing every replicate, and the window showing
// the set in English and Chinese.
#include "app/mainwindow.h"
#include "clirunner.h"
#include "filetext.h"
#include "slurmcluster.h"
#include "testsettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

const QString cleanedHelices = QStringLiteral(QUORMD_TEST_DATA "/3al1_protein.pdb");
constexpr int runTimeoutMs = 10 * 60 * 1000;

QByteArray sha256(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// gmx check's account of a trajectory, read to its end.
QString gmxCheck(const QString& path)
{
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start("gmx", {"check", "-f", path});
    check.waitForFinished(120000);
    return QString::fromLocal8Bit(check.readAll());
}

QString mdpValue(const QString& path, const QString& key)
{
    const QRegularExpression line("^" + QRegularExpression::escape(key) + "\\s*=\\s*(\\S+)",
                                  QRegularExpression::MultilineOption);
    return line.match(readTextOrMissing(path)).captured(1);
}

} // namespace

class SlurmReplicatesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replicateSetRunsAsAJobArrayToTheEnd();

private:
    QTemporaryDir settingsFolder;
    QTemporaryDir workspace;
};

void SlurmReplicatesTest::initTestCase()
{
    const QString unavailable = slurmClusterUnavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    isolateUserSettings(settingsFolder);
    clearStoredSettings();
    qputenv("QUORMD_CLI", QUORMD_CLI);
}

void SlurmReplicatesTest::replicateSetRunsAsAJobArrayToTheEnd()
{
    // A failed run's folder stays for a look at its jobs' output files.
    workspace.setAutoRemove(false);
    qInfo("replicate set folder: %s", qPrintable(workspace.path()));
    QElapsedTimer clock;
    clock.start();
    const QString folder = QDir(workspace.path()).filePath("set");
    // 5000 production steps take about 60 s on two ranks here: more than one segment of a
    // one-minute job, whose segments stop 15 s before its end.
    const CliResult generated =
        runCli({"generate", "--out", folder, "--slurm", "--time", "00:01:00", "--ranks-per-node", "2",
                "--threads-per-rank", "1", "--replicates", "2", "--seed", "100", "--minimization-steps", "100",
                "--nvt-ps", "1", "--npt-ps", "1", "--production-ps", "10", cleanedHelices});
    QVERIFY2(generated.exitCode == 0, qPrintable(generated.err));
    const CliResult submitted = runCli({"submit", folder});
    QVERIFY2(submitted.exitCode == 0, qPrintable(submitted.err));
    QVERIFY2(submitted.out.contains(QRegularExpression("^\\d+\\tprepare\\n\\d+\\treplicate\\n$")),
             qPrintable(submitted.out));

    QStringList seen;
    const bool ended = waitUntil(
        [&] {
            const ClusterRunStatus run = clusterRunOf(folder);
            QStringList lines;
            for (const ClusterJobStatus& job : run.jobs)
                lines << SlurmRun::jobLine(job);
            lines << SlurmRun::verdictLine(run);
            if (seen.isEmpty() || seen.last() != lines.join('\n'))
                seen << lines.join('\n');
            return !run.jobs.empty() && run.verdict != ClusterRunVerdict::Running;
        },
        runTimeoutMs, 3000);
    QVERIFY2(ended, qPrintable(seen.join("\n----\n")));
    qInfo("replicate set submitted and finished in %.0f s", clock.elapsed() / 1000.0);
    // The two tasks ran side by side, each with its own stage.
    QVERIFY2(seen.join('\n').contains(QRegularExpression("replicate 1/2 job \\d+_1: RUNNING · \\[\\d+/12\\]"))
                 && seen.join('\n').contains(QRegularExpression("replicate 2/2 job \\d+_2: RUNNING · \\[\\d+/12\\]")),
             qPrintable(seen.join("\n----\n")));

    const CliResult status = runCli({"status", folder});
    QVERIFY2(status.exitCode == 0 && status.out.endsWith("Cluster run: DONE\n"),
             qPrintable(status.out + readTextOrMissing(folder + "/slurm/JOBS.tsv")));

    std::vector<SlurmJobRecord> records;
    QVERIFY(SlurmClient::readJobs(folder, &records));
    QCOMPARE(records[1].name, QString("replicate"));
    const QString arrayId = records[1].jobId;
    QStringList continuations;
    QString statistics;
    for (const SlurmJobRecord& record : records)
    {
        if (record.name == "replicate" && record.jobId != arrayId)
            continuations << record.jobId;
        if (record.name == "statistics")
            statistics = record.jobId;
    }
    // A continuation is a new job of its own task alone, and goes on from the checkpoint.
    QVERIFY2(!continuations.isEmpty(), qPrintable(readTextOrMissing(folder + "/slurm/JOBS.tsv")));
    bool productionContinued = false;
    for (const QString& id : continuations)
    {
        QVERIFY2(QRegularExpression("^\\d+_[12]$").match(id).hasMatch(), qPrintable(id));
        const QString output = readTextOrMissing(folder + "/slurm/replicate-" + id + ".out");
        QVERIFY2(output.contains("=== Replicate " + id.section('_', 1) + "/2: rep_0" + id.section('_', 1) + " ==="),
                 qPrintable(output));
        productionContinued = productionContinued || output.contains("Production MD: continuing from checkpoint at step ");
    }
    QVERIFY(productionContinued);
    QVERIFY(!statistics.isEmpty());
    const QString statisticsOutput = readTextOrMissing(folder + "/slurm/statistics-" + statistics + ".out");
    QVERIFY2(statisticsOutput.contains("REPLICATE_SUMMARY.tsv") && statisticsOutput.endsWith("[11/12] pipeline complete\nDONE\n"),
             qPrintable(statisticsOutput));
    QVERIFY(readTextOrMissing(folder + "/REPLICATE_SUMMARY.tsv").contains("\nppi_mindist\t"));

    // Each replicate: its own seed, one continuous trajectory of 5000 steps saved every 5 with
    // the starting frame, its analysis and audit.
    QStringList seeds;
    for (const char* replicate : {"rep_01", "rep_02"})
    {
        const QDir run(QDir(folder).filePath(replicate));
        seeds << mdpValue(run.filePath("nvt.mdp"), "gen_seed");
        const QString check = gmxCheck(run.filePath("md.xtc"));
        QVERIFY2(check.contains(QRegularExpression("\\nCoords\\s+1001\\s")) && !check.contains("Incomplete frame"),
                 qPrintable(QString(replicate) + ": " + check.right(2000)));
        QVERIFY(run.entryList({"md.part*"}).isEmpty());
        QVERIFY2(readTextOrMissing(run.filePath("DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt")).trimmed().endsWith("Status: PASS"),
                 replicate);
        QVERIFY2(QFileInfo(run.filePath("rmsd.xvg")).size() > 0, replicate);
    }
    QCOMPARE(seeds, QStringList({"101", "102"}));
    QVERIFY(sha256(folder + "/rep_01/md.xtc") != sha256(folder + "/rep_02/md.xtc"));

    // The window, started on the set folder, shows every replicate's task and the set's verdict.
    QSettings("Tessaline", "Quor MD").setValue("projectDir", folder);
    MainWindow window;
    QCOMPARE(window.currentProjectDir, folder);
    QVERIFY(waitUntil([&] { return window.clusterStatus.verdict == ClusterRunVerdict::Done; }, 30000));
    const QString lines = window.clusterJobsLabel->text();
    QVERIFY2(lines.contains("replicate 1/2 job " + arrayId + "_1: COMPLETED") && lines.endsWith("Cluster run: DONE"),
             qPrintable(lines));
    // A set that has ended is not asked about again until its record grows.
    const int queries = window.clusterQueryCount;
    window.pollClusterJobs();
    QCOMPARE(window.clusterQueryCount, queries);
    window.applyLanguage("繁體中文");
    const QString chinese = window.clusterJobsLabel->text();
    QVERIFY2(chinese.contains("重複模擬 2/2 工作 " + arrayId + "_2：已完成") && chinese.contains("重複模擬統計 工作 " + statistics)
                 && chinese.endsWith("叢集執行：完成"),
             qPrintable(chinese));
    workspace.setAutoRemove(true);
}

QTEST_MAIN(SlurmReplicatesTest)
#include "tst_slurmreplicates.moc"
