// Running on a Slurm cluster: the "Where to run" controls of the Setup tab, "Submit to Slurm",
// one status line per job, "Cancel cluster jobs", and following the current run's jobs. The
// window asks Slurm at most every 10 s, through child processes it never waits for.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "project/slurmrun.h"
#include "project/slurmscripts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace
{

using TextPair = std::pair<const char*, const char*>; // English, Traditional Chinese

// Serves as a lookup table by wording. The literals given to the widgets below must match an entry
// exactly, as retranslateCluster finds each text here and swaps it for its partner.
const TextPair clusterTexts[] = {
    {"Where to run", "執行位置"},
    {"This computer", "這台電腦"},
    {"Slurm cluster", "Slurm 叢集"},
    {"Partition", "分割區"},
    {"Account (optional)", "帳號（選填）"},
    {"Wall time per job", "每個工作的時間上限"},
    {"Nodes", "節點數"},
    {"MPI ranks per node", "每個節點的 MPI 行程數"},
    {"OpenMP threads per rank", "每個行程的 OpenMP 執行緒數"},
    {"GPUs per node", "每個節點的 GPU 數"},
    {"GROMACS on the cluster", "叢集上的 GROMACS"},
    {"Environment lines for the job", "工作的環境設定行"},
    {"Submit to Slurm", "提交至 Slurm"},
    {"Cancel cluster jobs", "取消叢集工作"},
    {"Empty: the cluster's default partition.", "留空：使用叢集的預設分割區。"},
    {"HH:MM:SS. Every mdrun stage stops before this limit and continues from its checkpoint in a new job.",
     "時:分:秒。每個 mdrun 階段會在此上限前停止，並在新的工作中從檢查點接續。"},
    {"For example module load gromacs; each job runs these lines first, exactly as written.",
     "例如載入環境模組的指令；每個工作都會先照原樣執行這些行。"},
    {"The GROMACS executable on the cluster: an MPI build such as gmx_mpi takes its ranks from srun.",
     "叢集上的 GROMACS 執行檔：如 gmx_mpi 之類的 MPI 版本由 srun 取得其行程。"},
    {"Writes the project into a new run folder and submits its Slurm jobs from this computer, which must be a "
     "login node of the cluster.",
     "將專案寫入新的執行資料夾，並從這台電腦提交其 Slurm 工作；這台電腦必須是叢集的登入節點。"},
    {"Cancels every job of the current run's cluster run.", "取消目前執行的所有叢集工作。"},
};

// Both halves are stored as UTF-8 bytes, so the Chinese one needs fromUtf8 to come out right.
QString chosen(const TextPair& pair, bool chinese)
{
    return QString::fromUtf8(chinese ? pair.second : pair.first);
}

// Matches either language, so a text can be switched whichever one it is in now. Returns null for
// text outside the table; the pointer refers to the static table and stays valid.
const TextPair* pairOf(const QString& text)
{
    for (const TextPair& pair : clusterTexts)
    {
        if (text == QString::fromUtf8(pair.first) || text == QString::fromUtf8(pair.second))
            return &pair;
    }
    return nullptr;
}

// The range is set before the value because a spin box clamps to its current range, which starts
// as 0 to 99: a default of 128 would otherwise become 99.
QSpinBox* countSpin(int minimum, int maximum, int value)
{
    auto* spin = new QSpinBox;
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    return spin;
}

// The quormd-cli beside the running program: the one the cluster's last job runs.
QString cliBesideProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("quormd-cli"));
}

bool hasJobsRecord(const QString& folder)
{
    // The empty test matters because a QDir built from an empty path stands for the working
    // directory, and a record lying there would be taken for the run's.
    return !folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(SlurmClient::jobsFileName));
}

} // namespace

// Builds the rows in English; retranslateCluster later finds the unnamed labels by their text.
// Start values come from a default SlurmRunSettings until loadClusterSettings replaces them.
void MainWindow::buildClusterRows(QFormLayout* form)
{
    const SlurmRunSettings defaults;
    whereToRunCombo = new QComboBox;
    // The bool stored with each entry is what clusterChosen reads, so translating the text changes
    // nothing. The order counts too: loadClusterSettings selects by index, 0 for this computer and
    // 1 for the cluster.
    whereToRunCombo->addItem("This computer", false);
    whereToRunCombo->addItem("Slurm cluster", true);
    form->addRow(new QLabel("Where to run"), whereToRunCombo);

    // The cluster fields sit in one container, so showWhereToRun can show or hide them with a
    // single call.
    clusterSettingsBox = new QWidget;
    auto* cluster = new QFormLayout(clusterSettingsBox);
    cluster->setContentsMargins(18, 0, 0, 0);
    cluster->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    partitionEdit = new QLineEdit;
    partitionEdit->setToolTip("Empty: the cluster's default partition.");
    cluster->addRow(new QLabel("Partition"), partitionEdit);
    accountEdit = new QLineEdit;
    cluster->addRow(new QLabel("Account (optional)"), accountEdit);
    wallTimeEdit = new QLineEdit(defaults.wallTime);
    // Takes one to five hour digits, then minutes and seconds from 00 to 59: 120:00:00 passes and
    // 12:60:00 can't be typed. A half-typed "12:" can still stand in the field, so submitToSlurm
    // checks the settings again.
    wallTimeEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{1,5}:[0-5]\\d:[0-5]\\d")), wallTimeEdit));
    wallTimeEdit->setToolTip(
        "HH:MM:SS. Every mdrun stage stops before this limit and continues from its checkpoint in a new job.");
    cluster->addRow(new QLabel("Wall time per job"), wallTimeEdit);
    nodesSpin = countSpin(1, 10000, defaults.nodes);
    cluster->addRow(new QLabel("Nodes"), nodesSpin);
    ranksPerNodeSpin = countSpin(1, 1024, defaults.ranksPerNode);
    cluster->addRow(new QLabel("MPI ranks per node"), ranksPerNodeSpin);
    threadsPerRankSpin = countSpin(1, 1024, defaults.threadsPerRank);
    cluster->addRow(new QLabel("OpenMP threads per rank"), threadsPerRankSpin);
    // This count may be 0, for a run on CPU alone; the others start at 1 because a job needs at
    // least one node, rank and thread.
    gpusPerNodeSpin = countSpin(0, 64, defaults.gpusPerNode);
    cluster->addRow(new QLabel("GPUs per node"), gpusPerNodeSpin);
    clusterGmxEdit = new QLineEdit(defaults.gmxPath);
    clusterGmxEdit->setToolTip(
        "The GROMACS executable on the cluster: an MPI build such as gmx_mpi takes its ranks from srun.");
    cluster->addRow(new QLabel("GROMACS on the cluster"), clusterGmxEdit);
    jobSetupEdit = new QPlainTextEdit;
    jobSetupEdit->setFixedHeight(64);
    jobSetupEdit->setToolTip("For example module load gromacs; each job runs these lines first, exactly as written.");
    cluster->addRow(new QLabel("Environment lines for the job"), jobSetupEdit);
    form->addRow(clusterSettingsBox);
    clusterSettingsBox->setVisible(false);
}

// Creates the buttons and the status label hidden; showWhereToRun and showClusterStatus decide
// later what appears.
QWidget* MainWindow::buildClusterRunRow()
{
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QGridLayout;
    buttons->setHorizontalSpacing(10);
    submitSlurmButton = new QPushButton("Submit to Slurm");
    submitSlurmButton->setToolTip("Writes the project into a new run folder and submits its Slurm jobs from this "
                                  "computer, which must be a login node of the cluster.");
    cancelClusterButton = new QPushButton("Cancel cluster jobs");
    cancelClusterButton->setToolTip("Cancels every job of the current run's cluster run.");
    buttons->addWidget(submitSlurmButton, 0, 0);
    buttons->addWidget(cancelClusterButton, 0, 1);
    layout->addLayout(buttons);
    clusterJobsLabel = new QLabel;
    clusterJobsLabel->setWordWrap(true);
    // Lets the user copy text such as job numbers out of the status lines.
    clusterJobsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(clusterJobsLabel);
    clusterJobsLabel->setVisible(false);
    submitSlurmButton->setVisible(false);
    cancelClusterButton->setVisible(false);
    return row;
}

// Needs buildClusterRows and buildClusterRunRow to have run, as it connects their widgets.
void MainWindow::connectClusterSignals()
{
    connect(whereToRunCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::showWhereToRun);
    connect(submitSlurmButton, &QPushButton::clicked, this, &MainWindow::submitToSlurm);
    connect(cancelClusterButton, &QPushButton::clicked, this, &MainWindow::cancelClusterJobs);
    connect(&clusterQueryProcess, &QProcess::finished, this, [this] { clusterQueryFinished(true); });
    connect(&clusterQueryProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that never started sends no finished signal, so this case is passed on by
        // hand. Other errors are followed by finished and arrive through the connection above.
        if (error == QProcess::FailedToStart)
            clusterQueryFinished(false);
    });
    connect(&clusterPollTimer, &QTimer::timeout, this, &MainWindow::pollClusterJobs);
    clusterPollTimer.setInterval(clusterPollIntervalMs);
    // The timer keeps running whether or not there is a cluster run; pollClusterJobs returns early
    // when there is nothing to ask.
    clusterPollTimer.start();
}

bool MainWindow::clusterChosen() const
{
    return whereToRunCombo->currentData().toBool();
}

void MainWindow::showWhereToRun()
{
    clusterSettingsBox->setVisible(clusterChosen());
    submitSlurmButton->setVisible(clusterChosen());
    // The cancel button also stays while status lines are shown, so jobs already submitted can be
    // cancelled after the user switches back to this computer.
    cancelClusterButton->setVisible(clusterChosen() || !clusterJobsLabel->text().isEmpty());
}

// The one place where the form becomes Slurm settings; saveClusterSettings uses it too, so stored
// and submitted values are trimmed alike.
void MainWindow::readClusterSettings(SetupFormValues& values) const
{
    SlurmRunSettings& slurm = values.slurm;
    slurm.enabled = clusterChosen();
    slurm.partition = partitionEdit->text().trimmed();
    slurm.account = accountEdit->text().trimmed();
    slurm.wallTime = wallTimeEdit->text().trimmed();
    slurm.nodes = nodesSpin->value();
    slurm.ranksPerNode = ranksPerNodeSpin->value();
    slurm.threadsPerRank = threadsPerRankSpin->value();
    slurm.gpusPerNode = gpusPerNodeSpin->value();
    slurm.gmxPath = clusterGmxEdit->text().trimmed();
    // Not trimmed, unlike the fields above: the job runs these lines exactly as written.
    slurm.jobSetup = jobSetupEdit->toPlainText();
    // Derived from the running program's folder and not from a field, which is why it isn't among
    // the saved settings.
    slurm.cliPath = cliBesideProgram();
}

// A key that was never saved gives the default of SlurmRunSettings. The keys have to stay the same
// as in saveClusterSettings.
void MainWindow::loadClusterSettings()
{
    const SlurmRunSettings defaults;
    whereToRunCombo->setCurrentIndex(settings.value("cluster/enabled", false).toBool() ? 1 : 0);
    partitionEdit->setText(settings.value("cluster/partition", defaults.partition).toString());
    accountEdit->setText(settings.value("cluster/account", defaults.account).toString());
    wallTimeEdit->setText(settings.value("cluster/wallTime", defaults.wallTime).toString());
    nodesSpin->setValue(settings.value("cluster/nodes", defaults.nodes).toInt());
    ranksPerNodeSpin->setValue(settings.value("cluster/ranksPerNode", defaults.ranksPerNode).toInt());
    threadsPerRankSpin->setValue(settings.value("cluster/threadsPerRank", defaults.threadsPerRank).toInt());
    gpusPerNodeSpin->setValue(settings.value("cluster/gpusPerNode", defaults.gpusPerNode).toInt());
    clusterGmxEdit->setText(settings.value("cluster/gmxPath", defaults.gmxPath).toString());
    jobSetupEdit->setPlainText(settings.value("cluster/jobSetup", defaults.jobSetup).toString());
    // Called directly because setting the index the combo already has sends no change signal, and
    // the fields would then keep their old visibility.
    showWhereToRun();
}

void MainWindow::saveClusterSettings()
{
    SetupFormValues values;
    readClusterSettings(values);
    settings.setValue("cluster/enabled", values.slurm.enabled);
    settings.setValue("cluster/partition", values.slurm.partition);
    settings.setValue("cluster/account", values.slurm.account);
    settings.setValue("cluster/wallTime", values.slurm.wallTime);
    settings.setValue("cluster/nodes", values.slurm.nodes);
    settings.setValue("cluster/ranksPerNode", values.slurm.ranksPerNode);
    settings.setValue("cluster/threadsPerRank", values.slurm.threadsPerRank);
    settings.setValue("cluster/gpusPerNode", values.slurm.gpusPerNode);
    settings.setValue("cluster/gmxPath", values.slurm.gmxPath);
    settings.setValue("cluster/jobSetup", values.slurm.jobSetup);
}

// Can be called again and again, in either direction, since pairOf recognises both languages.
void MainWindow::retranslateCluster(bool chinese)
{
    // Goes through every label of the window, as the row labels have no member of their own; a
    // label whose text isn't in the table stays as it is.
    for (QLabel* label : findChildren<QLabel*>())
    {
        if (const TextPair* pair = pairOf(label->text()))
            label->setText(chosen(*pair, chinese));
    }
    // The result of pairOf is used without a null test here and for the tooltips and combo entries
    // below, so each of those texts must have an entry in clusterTexts.
    for (QPushButton* button : {submitSlurmButton, cancelClusterButton})
        button->setText(chosen(*pairOf(button->text()), chinese));
    for (QWidget* widget : std::initializer_list<QWidget*>{partitionEdit, wallTimeEdit, clusterGmxEdit, jobSetupEdit,
                                                            submitSlurmButton, cancelClusterButton})
        widget->setToolTip(chosen(*pairOf(widget->toolTip()), chinese));
    for (int index = 0; index < whereToRunCombo->count(); ++index)
        whereToRunCombo->setItemText(index, chosen(*pairOf(whereToRunCombo->itemText(index)), chinese));
    // The status lines aren't in the table; they are built again from the stored status in the new
    // language.
    showClusterStatus();
}

// Checks, writes the project, submits, then polls. Each step returns on failure, so nothing
// reaches Slurm unless the settings, the preflight and the project all passed.
void MainWindow::submitToSlurm()
{
    if (!clusterChosen())
        return;
    const QString problem = SlurmScripts::settingsProblem(currentProjectSettings().slurm);
    if (!problem.isEmpty())
    {
        Dialogs::warning(this, uiText("Cluster settings", "叢集設定"), problem);
        return;
    }
    if (!preflightAllows(uiText("Blocking errors remain. Fix them before submitting the GROMACS project.",
                                "仍有阻擋性錯誤。請先修正，再提交 GROMACS 專案。")))
        return;
    GromacsProjectSettings projectSettings = currentProjectSettings();
    useWorkspaceField();
    if (!generateIsolatedProject("run", projectSettings))
        return;
    // Read after the project is generated, so the submission works on the run folder just written.
    const QString folder = currentProjectDir;
    appendLog("Generated the cluster run in " + folder);
    QStringList jobIds;
    QString error;
    // A failed submission is logged and shown, and the generated folder is left in place.
    if (!SlurmRun::submit(folder, &jobIds, &error))
    {
        appendLog("Submission to Slurm failed: " + error);
        Dialogs::warning(this, uiText("Submission failed", "提交失敗"), error);
        return;
    }
    appendLog("Submitted to Slurm: jobs " + jobIds.join(", ") + " (" + SlurmRun::submittedJobNames(folder).join(", ") + ")");
    // Drops the previous run's result, so pollClusterJobs doesn't judge the new jobs by an old
    // verdict and record count.
    clusterStatus = ClusterRunStatus();
    pollClusterJobs();
}

// Works from the jobs recorded in the run's folder, so it doesn't depend on what the status lines
// show at the moment.
void MainWindow::cancelClusterJobs()
{
    const QString folder = currentProjectDir;
    if (!hasJobsRecord(folder))
    {
        Dialogs::information(this, uiText("Cancel cluster jobs", "取消叢集工作"),
                             uiText("The current run has no cluster jobs.", "目前的執行沒有叢集工作。"));
        return;
    }
    if (!Dialogs::question(this, uiText("Cancel cluster jobs", "取消叢集工作"),
                           uiText("Cancel every Slurm job of this run? The files written so far are kept.",
                                  "要取消此執行的所有 Slurm 工作嗎？已寫出的檔案都會保留。")))
        return;
    QStringList cancelled;
    QString error;
    if (!SlurmRun::cancel(folder, &cancelled, &error))
    {
        Dialogs::warning(this, uiText("Cancel failed", "取消失敗"), error);
        return;
    }
    // Success with an empty list is a normal outcome: the jobs had ended before the request.
    appendLog(cancelled.isEmpty() ? "No job of " + folder + " was still queued or running."
                                  : "Cancelled Slurm jobs: " + cancelled.join(", "));
    // Asks at once so the lines can show the cancellation early; if a query is already under way,
    // the next timer tick asks instead.
    pollClusterJobs();
}

// Polls straight away when the current folder has changed; for an unchanged folder the timer is
// enough, and repeated calls cost nothing.
void MainWindow::followClusterRun()
{
    if (currentProjectDir != clusterFollowedDir)
        pollClusterJobs();
}

// Asks squeue about the current run's recorded jobs; the answer arrives in clusterQueryFinished.
// A run whose jobs all ended is not asked again until its record grows.
void MainWindow::pollClusterJobs()
{
    const QString folder = currentProjectDir;
    if (folder != clusterFollowedDir)
    {
        // The banner showed the cluster run left behind; it says nothing about the folder chosen now.
        if (!clusterStatus.jobs.empty() && runProcess.state() == QProcess::NotRunning)
            setRunStatusIdle();
        // The stored status and states belong to one folder, so they are dropped together before
        // the new folder's record is read; otherwise its lines would show the other run's jobs.
        clusterFollowedDir = folder;
        clusterStatus = ClusterRunStatus();
        clusterStates.clear();
        showClusterStatus();
    }
    // One process object serves all queries, so a poll during a running query is skipped and left
    // to the next tick.
    if (!hasJobsRecord(folder) || clusterQueryProcess.state() != QProcess::NotRunning)
        return;
    if (!SlurmClient::readJobs(folder, &clusterRecords) || clusterRecords.empty())
        return;
    // Example: a run that ended as Done with recordCount 4 isn't asked again while its record
    // holds 4 jobs; a fifth entry makes the counts differ and the query goes out.
    if (clusterStatus.verdict != ClusterRunVerdict::Running && clusterStatus.recordCount == clusterRecords.size())
        return;
    QStringList ids;
    for (const SlurmJobRecord& record : clusterRecords)
        ids << record.jobId;
    // Each round begins with squeue; the flag tells clusterQueryFinished which of the two commands
    // it is reading.
    clusterAskingAccounting = false;
    startClusterQuery(SlurmClient::queueQuery(ids));
}

// A query that has not answered within Slurm's command time limit is ended; the limit belongs to
// that query alone, not to one started after it.
void MainWindow::startClusterQuery(const Platform::ScriptCommand& command)
{
    // The number ties the timer below to this query. If query 7 is answered and 8 is running when
    // 7's timer fires, 7 differs from 8 and nothing is killed.
    const int query = ++clusterQueryCount;
    clusterQueryProcess.start(command.program, command.arguments, QIODevice::ReadOnly);
    QTimer::singleShot(SlurmClient::commandTimeLimitMs, &clusterQueryProcess, [this, query] {
        // A killed query still sends finished, with a crash exit, so it is handled like any other
        // query without an answer.
        if (query == clusterQueryCount && clusterQueryProcess.state() != QProcess::NotRunning)
            clusterQueryProcess.kill();
    });
}

// The window closes: no more polls, and no answer handled while it goes.
void MainWindow::stopClusterQuery()
{
    clusterPollTimer.stop();
    // Disconnected before the kill, because the kill itself would send finished and run
    // clusterQueryFinished while the window is going.
    disconnect(&clusterQueryProcess, nullptr, this, nullptr);
    if (clusterQueryProcess.state() == QProcess::NotRunning)
        return;
    clusterQueryProcess.kill();
    // Waits for the killed child to end, so the process object isn't destroyed while it is still
    // running. waitForFinished gives up after 30 seconds by default.
    clusterQueryProcess.waitForFinished();
}

// squeue's answer; the jobs it no longer lists are asked of sacct, then the run is shown. When
// squeue cannot answer, the lines say so and the run keeps its last known state.
void MainWindow::clusterQueryFinished(bool started)
{
    const QString output = started ? QString::fromLocal8Bit(clusterQueryProcess.readAllStandardOutput()) : QString();
    const QString errors = started ? QString::fromLocal8Bit(clusterQueryProcess.readAllStandardError()) : QString();
    // A normal exit with code 0 counts as an answer; a query ended by the time limit fails the
    // exitStatus test.
    const bool answered =
        started && clusterQueryProcess.exitStatus() == QProcess::NormalExit && clusterQueryProcess.exitCode() == 0;
    // squeue reports an invalid job id when it no longer knows the job asked for. That counts as
    // an answer without the job, so the flow goes on to sacct.
    if (!clusterAskingAccounting && !answered && !errors.contains(QLatin1String("Invalid job id specified")))
    {
        // Rebuilds the lines before the note is added, so repeated failures show one note and not
        // a growing list.
        showClusterStatus();
        // A process that never started wrote nothing to show, so the name of the program is given
        // instead.
        const QString reason = started ? errors.trimmed() : clusterQueryProcess.program();
        clusterJobsLabel->setText(clusterJobsLabel->text() + (clusterJobsLabel->text().isEmpty() ? "" : "\n")
                                  + uiText("Slurm cannot be asked now: ", "目前無法查詢 Slurm：") + reason);
        clusterJobsLabel->setVisible(true);
        return;
    }
    if (!clusterAskingAccounting)
    {
        clusterStates = SlurmClient::parseQueue(output);
        QStringList forgotten;
        for (const SlurmJobRecord& record : clusterRecords)
        {
            // squeue names a job array by its tasks: 123_1, or 123_[2-3] for those still waiting.
            const bool listed = std::any_of(clusterStates.begin(), clusterStates.end(), [&record](const SlurmJobState& state) {
                // The underscore keeps numbers apart: record 123 matches 123_1 but not 1234.
                return state.jobId == record.jobId || state.jobId.startsWith(record.jobId + "_");
            });
            if (!listed)
                forgotten << record.jobId;
        }
        if (!forgotten.isEmpty())
        {
            // The flag is set before the start because a failed start can call this method again
            // at once. The return leaves the display unchanged until that second answer is in.
            clusterAskingAccounting = true;
            startClusterQuery(SlurmClient::accountingQuery(forgotten));
            return;
        }
    }
    else if (answered)
    {
        const std::vector<SlurmJobState> accounted = SlurmClient::parseAccounting(output);
        // Added to squeue's states and not put in their place, as sacct was asked just for the
        // jobs squeue didn't list. If sacct gives no answer, the status is worked out from
        // squeue's states alone.
        clusterStates.insert(clusterStates.end(), accounted.begin(), accounted.end());
    }
    clusterStatus = SlurmRun::status(clusterFollowedDir, clusterRecords, clusterStates);
    showClusterStatus();
    showClusterVerdict();
}

// Draws the lines from the stored status without asking Slurm, so it also serves a change of
// language or folder.
void MainWindow::showClusterStatus()
{
    if (clusterStatus.jobs.empty())
    {
        clusterJobsLabel->clear();
        clusterJobsLabel->setVisible(false);
        showWhereToRun();
        return;
    }
    QStringList lines;
    for (const ClusterJobStatus& job : clusterStatus.jobs)
        lines << SlurmRun::jobLine(job, chineseUi());
    lines << SlurmRun::verdictLine(clusterStatus, chineseUi());
    clusterJobsLabel->setText(lines.join(QLatin1Char('\n')));
    clusterJobsLabel->setVisible(true);
    // Comes after the label is set, because showWhereToRun reads the label's text to decide
    // whether the cancel button stays.
    showWhereToRun();
}

// The run banner and bar follow the cluster run while no local pipeline uses them.
void MainWindow::showClusterVerdict()
{
    // A local run owns the banner and bar while it is active; the status lines above still show
    // the cluster's state.
    if (runProcess.state() != QProcess::NotRunning)
        return;
    switch (clusterStatus.verdict)
    {
    case ClusterRunVerdict::Done:
        setRunStatusDone();
        return;
    case ClusterRunVerdict::Failed:
        setRunStatusFail(SlurmRun::failureText(clusterStatus, chineseUi()));
        return;
    case ClusterRunVerdict::Running:
        break;
    }
    // Polls repeat every few seconds, so the running state is entered once and not restarted by
    // each answer.
    if (!runningDotsTimer.isActive())
        setRunStatusRunning();
    // Keeps the bar from moving back: at 40 with a reported 35 it stays at 40, and a reported 55
    // moves it on.
    setRunProgress(std::max(runProgressBar->value(), clusterStatus.percent));
}
