// Cluster runs that do not succeed, on the private Slurm cluster with Debian's gmx_mpi: a run
// cancelled while its first job runs mdrun ends with every job CANCELLED and no continuation,
// and a bad custom MDP text fails the first job with the GROMACS error line as the reason, in the
// window and in quormd-cli status. Nothing reports success.
#include "app/mainwindow.h"
#include "clirunner.h"
#include "dialogrecorder.h"
#include "filetext.h"
#include "slurmcluster.h"
#include "testsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

const QString cleanedHelices = QStringLiteral(QUORMD_TEST_DATA "/3al1_protein.pdb");

// An empty job list gives false, so a wait does not end before the jobs have been read at all.
bool allEnded(const ClusterRunStatus& run)
{
    for (const ClusterJobStatus& job : run.jobs)
    {
        if (!SlurmClient::isFinished(job.state.state))
            return false;
    }
    return !run.jobs.empty();
}

} // namespace

class SlurmFailuresTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cancelMidRunCancelsEveryJob();
    void badCustomMdpFailsWithTheEngineError();

private:
    QTemporaryDir settingsFolder;
    QTemporaryDir workspace;
};

void SlurmFailuresTest::initTestCase()
{
    const QString unavailable = slurmClusterUnavailable();
    // A skip in initTestCase skips the whole class, so a machine without the cluster reports no
    // failures.
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    isolateUserSettings(settingsFolder);
    clearStoredSettings();
    // Stored after the clearing, which would remove it again. Windows built later take this
    // temporary folder as their workspace.
    QSettings("Tessaline", "Quor MD").setValue("workspaceDir", workspace.path());
    qputenv("QUORMD_CLI", QUORMD_CLI);
}

void SlurmFailuresTest::cancelMidRunCancelsEveryJob()
{
    const QString folder = QDir(workspace.path()).filePath("cancelled");
    const CliResult generated =
        runCli({"generate", "--out", folder, "--slurm", "--time", "00:10:00", "--ranks-per-node", "1", "--nvt-ps", "20",
                "--production-ps", "20", cleanedHelices});
    QVERIFY2(generated.exitCode == 0, qPrintable(generated.err));
    // Submitted as on a login node without the workbench, from another folder.
    QProcess submit;
    submit.setWorkingDirectory(workspace.path());
    submit.start("bash", {folder + "/slurm/submit.sh"});
    QVERIFY(submit.waitForFinished(60000));
    QVERIFY2(submit.exitCode() == 0, submit.readAllStandardError().constData());
    std::vector<SlurmJobRecord> records;
    QVERIFY(SlurmClient::readJobs(folder, &records));
    // The records are in submission order: prepare, production, analysis. The count is checked
    // first because the lines below index them.
    QCOMPARE(int(records.size()), 3);
    QCOMPARE(QString::fromUtf8(submit.readAllStandardOutput()),
             QString("Submitted job %1 (prepare), job %2 (production) and job %3 (analysis).\n")
                 .arg(records[0].jobId, records[1].jobId, records[2].jobId));
    // With afterok, Slurm starts the analysis only if the production job ended successfully.
    QCOMPARE(records[2].dependency, "afterok:" + records[1].jobId);
    const QString prepareOutput = folder + "/slurm/prepare-" + records[0].jobId + ".out";
    // 20 ps in 10000 steps of 0.002 ps is the NVT length requested above. Waiting for this line
    // makes sure the cancel hits a running mdrun and not a job still in the queue.
    QVERIFY2(waitUntil([&] { return readText(prepareOutput).contains("NVT: 10000 steps"); }, 180000),
             qPrintable(readText(prepareOutput).right(3000)));

    const CliResult cancelled = runCli({"cancel", folder});
    QVERIFY2(cancelled.exitCode == 0, qPrintable(cancelled.err));
    QVERIFY(cancelled.out.startsWith("Cancelled jobs: "));
    ClusterRunStatus run;
    // The states change some time after the cancel command returns, so they are polled. The lambda
    // stores each reading in run, which leaves the final one for the checks below.
    QVERIFY(waitUntil([&] { return allEnded(run = clusterRunOf(folder)); }, 60000));
    QCOMPARE(int(run.jobs.size()), 3);
    for (const ClusterJobStatus& job : run.jobs)
        QVERIFY2(job.state.state == "CANCELLED", qPrintable(SlurmRun::jobLine(job)));
    // Read only after every job has ended, when a continuation would already have been announced.
    QVERIFY(!readText(prepareOutput).contains("CONTINUES IN JOB"));

    const CliResult status = runCli({"status", folder});
    // The exit code tells the outcome of the run, so a cancelled run gives 1 although the status
    // query itself worked.
    QCOMPARE(status.exitCode, 1);
    // The job line still names the stage that was running when the cancel came.
    QVERIFY2(status.out.contains("prepare job " + records[0].jobId + ": CANCELLED · [7/12] NVT"),
             qPrintable(status.out));
    QVERIFY(status.out.endsWith("Cluster run: FAILED · The job was cancelled before it finished (by scancel or by the "
                                "cluster's administrators); the files it wrote so far are kept, so submit it again to "
                                "run it.\n"));
    QVERIFY(!status.out.contains("DONE"));
}

void SlurmFailuresTest::badCustomMdpFailsWithTheEngineError()
{
    MainWindow window;
    {
        // This recorder only answers the file chooser. It ends with the block, so the one created
        // next holds just the dialogs that the submission opens.
        DialogRecorder chooser;
        chooser.answerNext({cleanedHelices});
        window.loadPdbFiles();
    }
    DialogRecorder dialogs;
    // The step count is set before the editors are filled, and the custom text is made from what
    // they then contain.
    window.minimizationStepsSpin->setValue(100);
    window.populateMdpEditors();
    window.useCustomMdpCheck->setChecked(true);
    // The pattern allows for any spacing around the equals sign. If it did not match, the text
    // would stay valid and the run would not fail as the checks below require.
    window.minimMdpEdit->setPlainText(
        window.minimMdpEdit->toPlainText().replace(QRegularExpression("integrator\\s*=\\s*steep"), "integrator = steap"));
    window.whereToRunCombo->setCurrentIndex(1);
    window.wallTimeEdit->setText("00:05:00");
    window.ranksPerNodeSpin->setValue(1);
    window.submitSlurmButton->click();
    // An unexpected dialog means that the submission was refused, and its text is printed. The
    // condition keeps requests[0] from being read when the list is empty.
    QVERIFY2(dialogs.requests.empty(), dialogs.requests.empty() ? "" : qPrintable(dialogs.requests[0].text));
    const QString folder = window.currentProjectDir;

    // Any verdict other than Running ends the wait, so an unexpected success shows up at once in
    // the next check instead of after four minutes.
    QVERIFY(waitUntil([&] { return window.clusterStatus.verdict != ClusterRunVerdict::Running; }, 240000));
    QVERIFY2(window.clusterStatus.verdict == ClusterRunVerdict::Failed, qPrintable(window.clusterJobsLabel->text()));
    // Cut off before the line number, which depends on the generated mdp text.
    const QString engineError = "ERROR 1 [file minim.mdp, line ";
    QVERIFY2(window.clusterStatus.reason.startsWith(engineError), qPrintable(window.clusterStatus.reason));
    QVERIFY(window.clusterStatus.reason.contains("steap"));
    QCOMPARE(window.runStatusLabel->text(), QString("● FAIL"));
    QVERIFY2(window.runStatusDetailLabel->text().startsWith("Failure reason: " + engineError),
             qPrintable(window.runStatusDetailLabel->text()));

    // The jobs that waited for the failed one are cancelled by Slurm a moment later.
    QVERIFY(waitUntil([&] { return allEnded(clusterRunOf(folder)); }, 60000));
    const CliResult status = runCli({"status", folder});
    QCOMPARE(status.exitCode, 1);
    // The empty part after the final newline is dropped, which leaves one line for each of the
    // three jobs and one for the verdict.
    const QStringList lines = status.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    // Only the first job has a stage and an error to report; the other two never started, and the
    // verdict repeats the first job's error.
    QVERIFY2(lines[0].contains(": FAILED · [6/12] minimization · " + engineError), qPrintable(status.out));
    QVERIFY2(lines[1].contains(": CANCELLED") && lines[2].contains(": CANCELLED"), qPrintable(status.out));
    QVERIFY(lines[3].startsWith("Cluster run: FAILED · " + engineError));
}

QTEST_MAIN(SlurmFailuresTest)
#include "tst_slurmfailures.moc"
