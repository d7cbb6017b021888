// A whole cluster run on the private Slurm cluster with Debian's gmx_mpi: the window submits the
// 3AL1 complex with a one-minute wall time, so production must continue from its checkpoint in a
// new job; the run ends with DONE, one continuous md.xtc with the requested frames, the analysis
// and the derived metrics with their audit passing, the window's status lines and banner follow
// it, quormd-cli status reports it done, and a window started later finds the same state.
#include "app/mainwindow.h"
#include "clirunner.h"
#include "dialogrecorder.h"
#include "filetext.h"
#include "slurmcluster.h"
#include "testsettings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

const QString cleanedHelices = QStringLiteral(QUORMD_TEST_DATA "/3al1_protein.pdb");
constexpr int runTimeoutMs = 12 * 60 * 1000;

// gmx check's account of a trajectory, read to its end.
QString gmxCheck(const QString& path)
{
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start("gmx", {"check", "-f", path});
    check.waitForFinished(120000);
    return QString::fromLocal8Bit(check.readAll());
}

} // namespace

class SlurmRunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowRunsAProjectOnTheClusterToTheEnd();

private:
    QTemporaryDir settingsFolder;
    QTemporaryDir workspace;
};

void SlurmRunTest::initTestCase()
{
    const QString unavailable = slurmClusterUnavailable();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    isolateUserSettings(settingsFolder);
    clearStoredSettings();
    QSettings("Tessaline", "Quor MD").setValue("workspaceDir", workspace.path());
    // The window records the quormd-cli beside itself, which a test program does not have: the
    // jobs take this one from their environment, as on a cluster where it lies elsewhere.
    qputenv("QUORMD_CLI", QUORMD_CLI);
}

void SlurmRunTest::windowRunsAProjectOnTheClusterToTheEnd()
{
    QElapsedTimer clock;
    clock.start();
    QString folder;
    {
        MainWindow window;
        {
            DialogRecorder chooser;
            chooser.answerNext({cleanedHelices});
            window.loadPdbFiles();
        }
        DialogRecorder dialogs;
        window.minimizationStepsSpin->setValue(100);
        window.nvtSpin->setValue(1);
        window.nptSpin->setValue(1);
        // 7000 steps take about 85 s on two ranks here: more than one segment of a one-minute job
        // even on a machine nearly twice as fast.
        window.productionSpin->setValue(14);
        window.whereToRunCombo->setCurrentIndex(1);
        window.wallTimeEdit->setText("00:01:00");
        window.ranksPerNodeSpin->setValue(2);
        window.threadsPerRankSpin->setValue(1);
        window.submitSlurmButton->click();
        QVERIFY2(dialogs.requests.empty(), dialogs.requests.empty() ? "" : qPrintable(dialogs.requests[0].text));
        folder = window.currentProjectDir;
        QVERIFY(window.logView->toPlainText().contains("Submitted to Slurm: jobs "));

        QStringList seen;
        const bool ended = waitUntil(
            [&] {
                const QString lines = window.clusterJobsLabel->text();
                if (!lines.isEmpty() && (seen.isEmpty() || seen.last() != lines))
                    seen << lines;
                return window.clusterStatus.verdict != ClusterRunVerdict::Running;
            },
            runTimeoutMs);
        QVERIFY2(ended, qPrintable(seen.join("\n----\n")));
        QVERIFY2(window.clusterStatus.verdict == ClusterRunVerdict::Done,
                 qPrintable(window.clusterJobsLabel->text() + "\n" + readTextOrMissing(folder + "/slurm/JOBS.tsv")));
        QVERIFY(window.clusterJobsLabel->text().endsWith("Cluster run: DONE"));
        QCOMPARE(window.runStatusLabel->text(), QString("● DONE"));
        QCOMPARE(window.runProgressBar->value(), 100);
        // The window showed the run on its way: a running stage with its percentage.
        QVERIFY2(seen.join('\n').contains(QRegularExpression(": RUNNING · \\[\\d+/12\\] [^\\n]* · \\d+%")),
                 qPrintable(seen.join("\n----\n")));
    }
    qInfo("cluster run submitted and finished in %.0f s", clock.elapsed() / 1000.0);

    const CliResult status = runCli({"status", folder});
    QCOMPARE(status.exitCode, 0);
    QVERIFY2(status.out.endsWith("Cluster run: DONE\n"), qPrintable(status.out));

    std::vector<SlurmJobRecord> records;
    QVERIFY(SlurmClient::readJobs(folder, &records));
    QStringList production;
    for (const SlurmJobRecord& record : records)
        if (record.name == "production")
            production << record.jobId;
    QVERIFY2(production.size() >= 2, qPrintable(readTextOrMissing(folder + "/slurm/JOBS.tsv")));
    QVERIFY(readTextOrMissing(folder + "/slurm/production-" + production[0] + ".out").contains("CONTINUES IN JOB " + production[1]));
    QVERIFY(readTextOrMissing(folder + "/slurm/production-" + production[1] + ".out")
                .contains("Production MD: continuing from checkpoint at step "));
    QVERIFY(readTextOrMissing(folder + "/slurm/analysis-" + records[2].jobId + ".out").endsWith("[11/12] pipeline complete\nDONE\n"));

    // One continuous trajectory: 7000 steps saved every 7, with the starting frame.
    const QString check = gmxCheck(folder + "/md.xtc");
    QVERIFY2(check.contains(QRegularExpression("\\nCoords\\s+1001\\s")) && !check.contains("Incomplete frame"),
             qPrintable(check.right(2000)));
    QVERIFY(QDir(folder).entryList({"md.part*"}).isEmpty());
    QVERIFY(readTextOrMissing(folder + "/DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt").trimmed().endsWith("Status: PASS"));
    for (const char* name : {"rmsd.xvg", "protein_sasa.xvg", "ppi_contacts.xvg", "md_gui_nojump.xtc"})
        QVERIFY2(QFileInfo(QDir(folder).filePath(name)).size() > 0, name);

    const CliResult validation = runCli({"validate", folder});
    for (const QString& line : QStringList{
             QString("Where it ran: Slurm cluster, partition (the cluster's default), wall time per job 00:01:00"),
             "Engine: gmx_mpi (MPI build), 2 MPI ranks (1 nodes x 2 per node) x 1 OpenMP threads per rank",
             QString("Production segments: %1 (jobs %2)").arg(production.size()).arg(production.join(", ")),
             QString("[PASS] Production output is continuous: no md.partNNNN files."),
             QString("[PASS] md.xtc holds 1001 frames; md.mdp asks for 1001")})
        QVERIFY2(validation.out.contains("\n" + line), qPrintable(line));

    // A later start of the window finds the run it left, and its state, from the folder.
    MainWindow later;
    QCOMPARE(later.currentProjectDir, folder);
    QVERIFY(waitUntil([&] { return later.clusterStatus.verdict == ClusterRunVerdict::Done; }, 30000));
    QVERIFY(later.clusterJobsLabel->text().endsWith("Cluster run: DONE"));
}

QTEST_MAIN(SlurmRunTest)
#include "tst_slurmrun.moc"
