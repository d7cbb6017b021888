// A project's cluster run: submitting its jobs, reading what Slurm and the jobs' output files say
// about them, and cancelling them.
#include "project/slurmrun.h"

#include "project/enginekind.h"
#include "project/runprogress.h"
#include "project/slurmscripts.h"
#include "trajectory/xtcfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace
{

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString readOutput(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList recordedIds(const std::vector<SlurmJobRecord>& records)
{
    QStringList ids;
    for (const SlurmJobRecord& record : records)
        ids << record.jobId;
    return ids;
}

// The recorded jobs that Slurm still queues or runs.
bool activeJobs(const QString& projectFolder, QStringList* active, QString* error)
{
    std::vector<SlurmJobRecord> records;
    std::vector<SlurmJobState> states;
    if (!SlurmClient::readJobs(projectFolder, &records, error)
        || !SlurmClient::queryStates(recordedIds(records), &states, error))
        return false;
    active->clear();
    for (const SlurmJobState& state : states)
    {
        if (!SlurmClient::isFinished(state.state) && state.state != QLatin1String("UNKNOWN"))
            active->append(state.jobId);
    }
    return true;
}

QString lastStageLine(const QString& output)
{
    static const QRegularExpression stageLine(QStringLiteral("^\\[\\d+/12\\].*$"), QRegularExpression::MultilineOption);
    QString last;
    for (const QRegularExpressionMatch& match : stageLine.globalMatch(output))
        last = match.captured(0).trimmed();
    return last;
}

int stageNumber(const QString& stageLine)
{
    static const QRegularExpression number(QStringLiteral("^\\[(\\d+)/12\\]"));
    const QRegularExpressionMatch match = number.match(stageLine);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// How far the mdrun stage a running job is in has come, from the stage's log in the folder.
int runningStagePercent(const QString& projectFolder, const QString& stageLine)
{
    StageProgress progress = RunProgress::stageFor(projectFolder, stageLine.section(QLatin1Char(' '), 0, 0));
    if (progress.name.isEmpty())
        return -1;
    RunProgress::readLogTail(progress, 0.0);
    const double fraction = RunProgress::fractionDone(progress);
    return fraction < 0.0 ? -1 : std::clamp(int(fraction * 100.0), 0, 100);
}

SlurmJobState stateOf(const QString& jobId, const std::vector<SlurmJobState>& states)
{
    for (const SlurmJobState& state : states)
    {
        if (state.jobId == jobId)
            return state;
    }
    return {jobId, QStringLiteral("UNKNOWN"), QString(), QString()};
}

ClusterJobStatus jobStatus(const QString& projectFolder, const SlurmJobRecord& record,
                           const std::vector<SlurmJobState>& states)
{
    static const QRegularExpression continuation(QStringLiteral("^CONTINUES IN JOB (\\S+)$"),
                                                 QRegularExpression::MultilineOption);
    static const QRegularExpression doneLine(QStringLiteral("^DONE$"), QRegularExpression::MultilineOption);
    ClusterJobStatus job;
    job.record = record;
    job.state = stateOf(record.jobId, states);
    const QString output =
        readOutput(QDir(projectFolder).filePath(SlurmScripts::outputFileName(record.name, record.jobId)));
    job.stageLine = lastStageLine(output);
    job.continuedIn = continuation.match(output).captured(1);
    job.printedDone = doneLine.match(output).hasMatch();
    job.failureReason = SlurmRun::failureReason(output);
    if (job.state.state == QLatin1String("RUNNING") && !job.stageLine.isEmpty())
        job.stagePercent = runningStagePercent(projectFolder, job.stageLine);
    return job;
}

// What a job's end means for the run, when Slurm no longer knows the job: its output tells.
QString effectiveState(const ClusterJobStatus& job)
{
    if (job.state.state != QLatin1String("UNKNOWN"))
        return job.state.state;
    if (job.printedDone || !job.continuedIn.isEmpty())
        return QStringLiteral("COMPLETED");
    return job.failureReason.isEmpty() ? job.state.state : QStringLiteral("FAILED");
}

bool hasFailed(const ClusterJobStatus& job)
{
    const QString state = effectiveState(job);
    if (state == QLatin1String("PENDING"))
        return job.state.reason == QLatin1String("DependencyNeverSatisfied");
    return state == QLatin1String("UNKNOWN") || (SlurmClient::isFinished(state) && state != QLatin1String("COMPLETED"));
}

QString reasonOf(const ClusterJobStatus& job, bool chinese = false)
{
    if (!job.failureReason.isEmpty())
        return job.failureReason;
    return SlurmClient::diagnosis(job.state, chinese);
}

// The latest job of each name, the names in the order first recorded: the jobs that carry the
// run now; an earlier job of a name was continued by a later one or submitted before a
// resubmission.
std::vector<const ClusterJobStatus*> currentJobs(const std::vector<ClusterJobStatus>& jobs)
{
    QStringList names;
    std::map<QString, const ClusterJobStatus*> latest;
    for (const ClusterJobStatus& job : jobs)
    {
        if (!names.contains(job.record.name))
            names << job.record.name;
        latest[job.record.name] = &job;
    }
    std::vector<const ClusterJobStatus*> current;
    for (const QString& name : names)
        current.push_back(latest[name]);
    return current;
}

int runPercent(const std::vector<ClusterJobStatus>& jobs)
{
    double percent = 0.0;
    for (const ClusterJobStatus& job : jobs)
    {
        const int stage = stageNumber(job.stageLine);
        if (stage < 0)
            continue;
        const double within = job.stagePercent >= 0 ? job.stagePercent / 100.0 : 0.0;
        percent = std::max(percent, (stage + within) * 100.0 / 12.0);
    }
    return std::clamp(int(percent), 0, 99);
}

// Slurm's job states in the window's Chinese mode.
const std::pair<const char*, const char*> chineseStates[] = {
    {"PENDING", "等待中"},     {"RUNNING", "執行中"},     {"COMPLETING", "結束中"},     {"COMPLETED", "已完成"},
    {"FAILED", "失敗"},        {"CANCELLED", "已取消"},   {"TIMEOUT", "已達時間上限"}, {"NODE_FAIL", "節點故障"},
    {"OUT_OF_MEMORY", "記憶體不足"}, {"PREEMPTED", "被搶占"}, {"BOOT_FAIL", "節點啟動失敗"}, {"DEADLINE", "超過截止時間"},
    {"UNKNOWN", "狀態不明"},   {"SUSPENDED", "已暫停"},   {"REQUEUED", "重新排入佇列"}, {"CONFIGURING", "設定中"},
};

const std::pair<const char*, const char*> chineseJobNames[] = {
    {"prepare", "準備與平衡"},
    {"production", "正式MD模擬"},
    {"analysis", "軌跡輸出與分析"},
};

template <size_t N>
QString chineseOf(const QString& english, const std::pair<const char*, const char*> (&table)[N])
{
    for (const auto& [word, chinese] : table)
    {
        if (english == QLatin1String(word))
            return QString::fromUtf8(chinese);
    }
    return english;
}

// The Chinese stage names, by marker; the English line is the job's own marker line.
const std::pair<const char*, const char*> chineseStageLines[] = {
    {"[0/12]", "[0/12] 檢查 GROMACS"},       {"[1/12]", "[1/12] pdb2gmx 建立拓撲"},
    {"[2/12]", "[2/12] editconf 定義模擬盒"}, {"[3/12]", "[3/12] solvate 加入溶劑"},
    {"[4/12]", "[4/12] 中和蛋白質淨電荷"},   {"[5/12]", "[5/12] 加入指定的中性背景鹽"},
    {"[6/12]", "[6/12] 能量最小化"},         {"[7/12]", "[7/12] NVT 平衡"},
    {"[8/12]", "[8/12] NPT 平衡"},           {"[9/12]", "[9/12] 正式MD模擬"},
    {"[10/12]", "[10/12] 連續不跳躍軌跡（供解離檢查與界面指標）"}, {"[11/12]", "[11/12] 流程完成"},
};

QString shownStageLine(const QString& stageLine, bool chinese)
{
    return chinese ? chineseOf(stageLine.section(QLatin1Char(' '), 0, 0), chineseStageLines) : stageLine;
}

// What to tell beside a job's state: its continuation, its failure or Slurm's account of its end.
QString noteOf(const ClusterJobStatus& job, bool chinese)
{
    const QString& state = job.state.state;
    if (!job.continuedIn.isEmpty() && state == QLatin1String("TIMEOUT"))
        return chinese ? QString("已達時間上限，於工作 %1 從檢查點接續").arg(job.continuedIn)
                       : QString("continuing from checkpoint in job %1").arg(job.continuedIn);
    if (!job.continuedIn.isEmpty() && state == QLatin1String("COMPLETED"))
        return chinese ? QString("此段已在時間上限前停止，於工作 %1 從檢查點接續").arg(job.continuedIn)
                       : QString("segment stopped before the time limit, continued from checkpoint in job %1")
                             .arg(job.continuedIn);
    if (state == QLatin1String("FAILED") && !job.failureReason.isEmpty())
        return job.failureReason;
    if (state == QLatin1String("COMPLETED") || !hasFailed(job))
        return QString();
    return SlurmClient::diagnosis(job.state, chinese);
}

QString engineLine(const QString& engine, EngineKind kind, const QString& parallel)
{
    return "Engine: " + engine + " (" + EngineKinds::name(kind) + " build), " + parallel;
}

QStringList localRunLines(const GromacsProjectSettings& settings)
{
    const EngineKind kind = EngineKinds::of(settings.gmxPath, settings.gmxReport);
    const QString count = QString::number(settings.cpuThreads);
    QString parallel = kind == EngineKind::Mpi ? "1 MPI rank x " + count + " OpenMP threads (-ntomp " + count + ")"
                                               : count + " threads (-nt " + count + ")";
    if (settings.cpuThreads < 1)
        parallel = kind == EngineKind::Mpi ? QStringLiteral("1 MPI rank, OpenMP threads chosen by GROMACS")
                                           : QStringLiteral("threads chosen by GROMACS");
    return {"Where it ran: this computer (run_project)", engineLine(settings.gmxPath, kind, parallel),
            "Production segments: 1"};
}

QStringList clusterRunLines(const GromacsProjectSettings& settings, const std::vector<SlurmJobRecord>& records)
{
    const SlurmRunSettings& slurm = settings.slurm;
    QStringList jobs;
    QStringList production;
    for (const SlurmJobRecord& record : records)
    {
        jobs << record.jobId + " " + record.name;
        if (record.name == QLatin1String("production"))
            production << record.jobId;
    }
    const QString parallel = QString("%1 MPI ranks (%2 nodes x %3 per node) x %4 OpenMP threads per rank")
                                 .arg(slurm.nodes * slurm.ranksPerNode)
                                 .arg(slurm.nodes)
                                 .arg(slurm.ranksPerNode)
                                 .arg(slurm.threadsPerRank)
                             + (slurm.gpusPerNode > 0 ? QString(", %1 GPUs per node").arg(slurm.gpusPerNode) : QString());
    return {"Where it ran: Slurm cluster, partition "
                + (slurm.partition.isEmpty() ? QStringLiteral("(the cluster's default)") : slurm.partition)
                + ", wall time per job " + slurm.wallTime,
            "Slurm jobs: " + (jobs.isEmpty() ? QStringLiteral("none recorded in ") + SlurmClient::jobsFileName : jobs.join(", ")),
            engineLine(slurm.gmxPath, EngineKinds::of(slurm.gmxPath), parallel),
            QString("Production segments: %1").arg(production.size())
                + (production.isEmpty() ? QString() : " (jobs " + production.join(", ") + ")")};
}

// GROMACS writes md.partNNNN.* files when a continuation does not append.
QString continuityLine(const QDir& folder)
{
    const QStringList parts = folder.entryList({QStringLiteral("md.part[0-9][0-9][0-9][0-9].*")}, QDir::Files);
    if (parts.isEmpty())
        return QStringLiteral("[PASS] Production output is continuous: no md.partNNNN files.");
    return "[FAIL] Production output is split into parts (" + parts.join(", ")
           + "): a continuation did not append to md.xtc.";
}

// Frames md.mdp asks for: the starting frame, then one every nstxout-compressed steps.
QString frameCountLine(const QDir& folder, const std::vector<MdpFileValues>& mdpFiles)
{
    const MdpFileValues& production = mdpFiles.back();
    bool stepsValid = false;
    bool intervalValid = false;
    const qint64 steps = production.nsteps.toLongLong(&stepsValid);
    const qint64 interval = production.nstxoutCompressed.toLongLong(&intervalValid);
    const QString path = folder.filePath(QStringLiteral("md.xtc"));
    if (!stepsValid || !intervalValid || steps < 0 || interval <= 0)
        return QStringLiteral("[NOT CHECKED] md.xtc frame count: md.mdp states no nsteps and nstxout-compressed.");
    const qint64 expected = steps / interval + 1;
    XtcIndex index;
    QString error;
    if (!XtcFile::scan(path, index, &error))
        return "[FAIL] md.xtc cannot be read to its end: " + error;
    const qint64 frames = qint64(index.frames.size());
    const QString counted = QString("md.xtc holds %1 frames; md.mdp asks for %2 (nsteps %3, nstxout-compressed %4, "
                                    "with the starting frame)")
                                .arg(frames)
                                .arg(expected)
                                .arg(steps)
                                .arg(interval);
    return (frames == expected ? "[PASS] " : "[FAIL] ") + counted + ".";
}

} // namespace

QStringList SlurmRun::reportLines(const QString& projectFolder, const GromacsProjectSettings& settings,
                                  const std::vector<MdpFileValues>& mdpFiles)
{
    std::vector<SlurmJobRecord> records;
    SlurmClient::readJobs(projectFolder, &records);
    QStringList lines = records.empty() && !settings.slurm.enabled ? localRunLines(settings)
                                                                   : clusterRunLines(settings, records);
    const QDir folder(projectFolder);
    if (!QFileInfo::exists(folder.filePath(QStringLiteral("md.xtc"))))
        return lines << QStringLiteral("[NOT CHECKED] Production continuity and frame count: md.xtc is missing.");
    return lines << continuityLine(folder) << frameCountLine(folder, mdpFiles);
}

bool SlurmRun::isClusterProject(const QString& projectFolder)
{
    return QFileInfo::exists(QDir(projectFolder).filePath(SlurmScripts::folderName + "/job_common.sh"));
}

bool SlurmRun::submit(const QString& projectFolder, QStringList* jobIds, QString* error)
{
    const QString folder = QDir(projectFolder).absolutePath();
    if (!isClusterProject(folder))
        return fail(error, "Not a project generated for a Slurm cluster (no slurm/job_common.sh): " + folder);
    QStringList active;
    if (!activeJobs(folder, &active, error))
        return false;
    if (!active.isEmpty())
        return fail(error, "Jobs of this project are still queued or running (" + active.join(", ")
                               + "): cancel them before submitting again.");
    QFile::remove(QDir(folder).filePath(SlurmScripts::cancelMarkName));
    jobIds->clear();
    QString previous;
    for (const QString& name : SlurmScripts::jobNames)
    {
        QString jobId;
        const SlurmSubmission submission{QDir(folder).filePath(SlurmScripts::jobScriptName(name)), folder, previous};
        if (!SlurmClient::submit(submission, &jobId, error))
            return false;
        jobIds->append(jobId);
        const QString dependency = previous.isEmpty() ? QString() : "afterok:" + previous;
        if (!SlurmClient::appendJob(folder, {jobId, name, QDateTime::currentDateTime(), dependency}, error))
            return false;
        previous = jobId;
    }
    return true;
}

bool SlurmRun::cancel(const QString& projectFolder, QStringList* cancelled, QString* error)
{
    if (!isClusterProject(projectFolder))
        return fail(error, "Not a project generated for a Slurm cluster (no slurm/job_common.sh): " + projectFolder);
    QFile mark(QDir(projectFolder).filePath(SlurmScripts::cancelMarkName));
    if (!mark.open(QIODevice::WriteOnly) || mark.write("cancelled\n") < 0)
        return fail(error, "Cannot write: " + mark.fileName());
    mark.close();
    cancelled->clear();
    // A job that was continuing while the first cancel went out may have recorded a new job.
    for (int round = 0; round < 3; ++round)
    {
        QStringList active;
        if (!activeJobs(projectFolder, &active, error))
            return false;
        for (const QString& id : *cancelled)
            active.removeAll(id);
        if (active.isEmpty())
            return true;
        if (!SlurmClient::cancel(active, error))
            return false;
        *cancelled += active;
    }
    return true;
}

ClusterRunStatus SlurmRun::status(const QString& projectFolder, const std::vector<SlurmJobRecord>& records,
                                  const std::vector<SlurmJobState>& states)
{
    ClusterRunStatus run;
    for (const SlurmJobRecord& record : records)
        run.jobs.push_back(jobStatus(projectFolder, record, states));
    run.percent = runPercent(run.jobs);
    bool allCompleted = !run.jobs.empty();
    bool done = false;
    for (const ClusterJobStatus* job : currentJobs(run.jobs))
    {
        if (hasFailed(*job))
        {
            run.verdict = ClusterRunVerdict::Failed;
            run.failedJob = int(job - run.jobs.data());
            run.reason = reasonOf(*job);
            return run;
        }
        allCompleted = allCompleted && effectiveState(*job) == QLatin1String("COMPLETED") && job->continuedIn.isEmpty();
        done = done || job->printedDone;
    }
    if (allCompleted && done)
    {
        run.verdict = ClusterRunVerdict::Done;
        run.percent = 100;
    }
    return run;
}

bool SlurmRun::queryStatus(const QString& projectFolder, ClusterRunStatus* status, QString* error)
{
    std::vector<SlurmJobRecord> records;
    if (!SlurmClient::readJobs(projectFolder, &records, error))
        return false;
    if (records.empty())
        return fail(error, "No Slurm job is recorded in " + QDir(projectFolder).filePath(SlurmClient::jobsFileName)
                               + ": submit the project first.");
    std::vector<SlurmJobState> states;
    if (!SlurmClient::queryStates(recordedIds(records), &states, error))
        return false;
    *status = SlurmRun::status(projectFolder, records, states);
    return true;
}

QString SlurmRun::jobLine(const ClusterJobStatus& job, bool chinese)
{
    const QString& state = job.state.state;
    QStringList parts;
    parts << (chinese ? chineseOf(job.record.name, chineseJobNames) + QString(" 工作 %1：").arg(job.record.jobId)
                            + chineseOf(state, chineseStates)
                      : job.record.name + " job " + job.record.jobId + ": " + state);
    if (state == QLatin1String("PENDING") && !job.state.reason.isEmpty() && job.state.reason != QLatin1String("None")
        && !chinese)
        parts.last() += " (" + job.state.reason + ")";
    if (!job.stageLine.isEmpty() && state != QLatin1String("PENDING"))
        parts << shownStageLine(job.stageLine, chinese);
    if (job.stagePercent >= 0)
        parts << QString::number(job.stagePercent) + "%";
    const QString note = noteOf(job, chinese);
    if (!note.isEmpty())
        parts << note;
    return parts.join(QStringLiteral(" · "));
}

QString SlurmRun::verdictLine(const ClusterRunStatus& run, bool chinese)
{
    switch (run.verdict)
    {
    case ClusterRunVerdict::Done:
        return chinese ? QStringLiteral("叢集執行：完成") : QStringLiteral("Cluster run: DONE");
    case ClusterRunVerdict::Failed:
        return (chinese ? QStringLiteral("叢集執行：失敗 · ") : QStringLiteral("Cluster run: FAILED · "))
               + failureText(run, chinese);
    case ClusterRunVerdict::Running:
        break;
    }
    return (chinese ? QStringLiteral("叢集執行：進行中 · ") : QStringLiteral("Cluster run: RUNNING · "))
           + QString::number(run.percent) + "%";
}

namespace
{

// The first line of an engine error, as the local run's diagnosis knows them.
bool isErrorLine(const QString& line)
{
    static const QRegularExpression inputError(QStringLiteral("^ERROR \\d+ \\[file "));
    static const char* const keywords[] = {"Fatal error",  "Inconsistency in user input", "Cannot compute",
                                           "No such file", "command not found",           "Cannot write"};
    for (const char* keyword : keywords)
    {
        if (line.contains(QLatin1String(keyword), Qt::CaseInsensitive))
            return true;
    }
    return inputError.match(line).hasMatch();
}

} // namespace

QString SlurmRun::failureText(const ClusterRunStatus& run, bool chinese)
{
    if (run.failedJob < 0 || run.failedJob >= int(run.jobs.size()))
        return run.reason;
    return reasonOf(run.jobs[size_t(run.failedJob)], chinese);
}

QString SlurmRun::failureReason(const QString& output)
{
    static const QRegularExpression failedLine(QStringLiteral("^FAILED\\. ?(.*)$"), QRegularExpression::MultilineOption);
    QRegularExpressionMatch last;
    for (const QRegularExpressionMatch& match : failedLine.globalMatch(output))
        last = match;
    if (!last.hasMatch())
        return QString();
    // The failing step's output: after the last stage marker or engine banner before the FAILED line.
    const QStringList lines = output.left(last.capturedStart()).split(QLatin1Char('\n'));
    int start = 0;
    for (int index = int(lines.size()) - 1; index >= 0; --index)
    {
        const QString line = lines[index].trimmed();
        if (line.startsWith(QLatin1String(":-) GROMACS - ")) || stageNumber(line) >= 0)
        {
            start = index;
            break;
        }
    }
    for (int index = start; index < lines.size(); ++index)
    {
        const QString line = lines[index].trimmed();
        if (!isErrorLine(line))
            continue;
        QStringList report{line};
        for (int next = index + 1; next < std::min<int>(index + 8, lines.size()); ++next)
        {
            const QString text = lines[next].trimmed();
            if (text.startsWith(QLatin1String("For more information and tips")) || text.startsWith(QLatin1String("-----")))
                break;
            if (!text.isEmpty())
                report << text;
        }
        return report.join(QLatin1Char(' '));
    }
    return last.captured(1).trimmed();
}
