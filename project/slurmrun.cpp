// A project's cluster run: submitting its jobs, reading what Slurm and the jobs' output files say
// about them, and cancelling them.
#include "project/slurmrun.h"

#include "project/enginekind.h"
#include "project/replicateset.h"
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

// Lets a failing method store its message and return false in one statement. error may be null, in
// which case the message is dropped.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// A missing file, a folder of that name and a file that cannot be opened all give an empty string,
// just as an empty file does. A job that has not started writing is therefore no error: the
// searches in its output simply find nothing.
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
    // The states are asked for only once the records could be read. Either failure returns before
    // active is touched, so the caller's list keeps what it held.
    if (!SlurmClient::readJobs(projectFolder, &records, error)
        || !SlurmClient::queryStates(recordedIds(records), &states, error))
        return false;
    active->clear();
    for (const SlurmJobState& state : states)
    {
        // Array tasks not yet started ("123_[2-3]") are cancelled through their array job.
        const QString id = state.jobId.section(QStringLiteral("_["), 0, 0);
        // UNKNOWN does not count as active, so jobs Slurm has forgotten do not block a new
        // submission. The duplicate test is needed because shortening can give one id several
        // times: "123_[2-3]" and "123_[5]" both become "123", while a running task "123_1" keeps
        // its own id.
        if (!SlurmClient::isFinished(state.state) && state.state != QLatin1String("UNKNOWN") && !active->contains(id))
            active->append(id);
    }
    return true;
}

// The output gathers one marker line per stage as the job advances, so the last match is the stage
// it reached. Empty when the job has printed no marker yet.
QString lastStageLine(const QString& output)
{
    static const QRegularExpression stageLine(QStringLiteral("^\\[\\d+/12\\].*$"), QRegularExpression::MultilineOption);
    QString last;
    for (const QRegularExpressionMatch& match : stageLine.globalMatch(output))
        last = match.captured(0).trimmed();
    return last;
}

// "[10/12] ..." gives 10. Stage 0 is a real stage, so a line without a marker, the empty one
// included, gives -1, and callers test for a value below zero.
int stageNumber(const QString& stageLine)
{
    static const QRegularExpression number(QStringLiteral("^\\[(\\d+)/12\\]"));
    const QRegularExpressionMatch match = number.match(stageLine);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// How far the mdrun stage a running job is in has come, from the stage's log in the folder.
int runningStagePercent(const QString& projectFolder, const QString& stageLine)
{
    // The stage is looked up by its marker alone, such as "[9/12]", the text before the first
    // space. An empty name in the answer means there is no log to follow for this stage, and the
    // percentage stays unknown.
    StageProgress progress = RunProgress::stageFor(projectFolder, stageLine.section(QLatin1Char(' '), 0, 0));
    if (progress.name.isEmpty())
        return -1;
    RunProgress::readLogTail(progress, 0.0);
    const double fraction = RunProgress::fractionDone(progress);
    // A negative fraction stands for unknown and becomes -1 instead of 0%. Otherwise the cast cuts
    // the decimals, 0.379 giving 37, and the clamp keeps a log that runs past its end at 100.
    return fraction < 0.0 ? -1 : std::clamp(int(fraction * 100.0), 0, 100);
}

// Whether Slurm's id of array tasks waiting together ("123_[1-3,5:2%4]") includes task.
bool waitingTasksInclude(const QString& stateId, const QString& arrayId, int task)
{
    const QString prefix = arrayId + "_[";
    if (!stateId.startsWith(prefix) || !stateId.endsWith(QLatin1Char(']')))
        return false;
    // For "123_[1-3,5:2%4]" and array 123, the text between the brackets is "1-3,5:2%4". The part
    // from '%' on is Slurm's limit on tasks running at once, not a task number, so it is cut off,
    // leaving the ranges "1-3" and "5:2".
    const QString tasks = stateId.mid(prefix.size(), stateId.size() - prefix.size() - 1).section(QLatin1Char('%'), 0, 0);
    for (const QString& range : tasks.split(QLatin1Char(',')))
    {
        const QString span = range.section(QLatin1Char(':'), 0, 0);
        const int step = range.contains(QLatin1Char(':')) ? range.section(QLatin1Char(':'), 1).toInt() : 1;
        const int first = span.section(QLatin1Char('-'), 0, 0).toInt();
        const int last = span.contains(QLatin1Char('-')) ? span.section(QLatin1Char('-'), 1).toInt() : first;
        // In "1-7:2" first is 1, last 7 and step 2: task 5 is included since (5 - 1) % 2 is 0,
        // task 4 is not. A single number is a range from itself to itself. The test step > 0 must
        // come first, because an unreadable step becomes 0 and would divide by zero.
        if (step > 0 && task >= first && task <= last && (task - first) % step == 0)
            return true;
    }
    return false;
}

// The array task a job id names: 4 for "123_4"; 0 for a job of no array.
int arrayTaskOf(const QString& jobId)
{
    // Text after the underscore that is not a plain number, such as "[1-3]", gives 0 as well, so a
    // group of waiting tasks is not taken for one task.
    return jobId.contains(QLatin1Char('_')) ? jobId.section(QLatin1Char('_'), 1).toInt() : 0;
}

// Looks for the exact id first and for a group of waiting tasks second, since Slurm lists a task
// under its own id once it has started. A job found in neither way is UNKNOWN, which
// effectiveState later tries to settle from the job's output.
SlurmJobState stateOf(const QString& jobId, const std::vector<SlurmJobState>& states)
{
    for (const SlurmJobState& state : states)
    {
        if (state.jobId == jobId)
            return state;
    }
    const int task = arrayTaskOf(jobId);
    for (const SlurmJobState& state : states)
    {
        // The answer carries the id that was asked for, with the state and reason of the whole
        // group: "123_2" found in "123_[2-3]" comes back as "123_2", PENDING.
        if (task > 0 && waitingTasksInclude(state.jobId, jobId.section(QLatin1Char('_'), 0, 0), task))
            return {jobId, state.state, state.reason, state.exitCode};
    }
    return {jobId, QStringLiteral("UNKNOWN"), QString(), QString()};
}

bool isReplicateTask(const SlurmJobRecord& record)
{
    // Both conditions are needed: the record of the array as a whole, "123", has the same name but
    // no task number. It passes this test only after withArrayTasks has split it.
    return record.name == SlurmScripts::replicateJobName && arrayTaskOf(record.jobId) > 0;
}

// The folder a job works in: its replicate's for a replicate set's task.
QString workFolderOf(const QString& projectFolder, int replicate)
{
    return replicate > 0 ? QDir(projectFolder).filePath(ReplicateSet::replicateFolderName(replicate)) : projectFolder;
}

// How many replicates a set has: its record's count, else the largest task recorded.
int replicateCount(const QString& projectFolder, const std::vector<SlurmJobRecord>& records)
{
    ReplicateSetRecord set;
    if (ReplicateSet::read(projectFolder, set))
        return set.replicates;
    // The fallback sees only records that name a task, such as "123_2". A set recorded just as
    // "123" gives 0 here, and withArrayTasks then makes no task records from it.
    int count = 0;
    for (const SlurmJobRecord& record : records)
        count = std::max(count, isReplicateTask(record) ? arrayTaskOf(record.jobId) : 0);
    return count;
}

// The records with the set's job array as one record per task: "123" becomes 123_1 ... 123_N. A
// statistics job recorded before the last array was submitted belongs to an earlier submission
// and is left out: it tells nothing about the replicates of this one.
std::vector<SlurmJobRecord> withArrayTasks(const std::vector<SlurmJobRecord>& records, int replicates)
{
    // Stays 0 when no whole array is recorded. No index is below 0, so in that case no statistics
    // job is left out.
    size_t lastArray = 0;
    for (size_t index = 0; index < records.size(); ++index)
    {
        if (records[index].name == SlurmScripts::replicateJobName && arrayTaskOf(records[index].jobId) == 0)
            lastArray = index;
    }
    std::vector<SlurmJobRecord> expanded;
    for (size_t index = 0; index < records.size(); ++index)
    {
        const SlurmJobRecord& record = records[index];
        if (record.name == SlurmScripts::statisticsJobName && index < lastArray)
            continue;
        // Records that already name a task, such as a continuation recorded as "124_2", pass
        // through as they are. The order of the records is kept throughout, because currentJobs
        // takes a later position to mean a later job.
        if (record.name != SlurmScripts::replicateJobName || arrayTaskOf(record.jobId) > 0)
        {
            expanded.push_back(record);
            continue;
        }
        for (int task = 1; task <= replicates; ++task)
        {
            // The copy keeps the array's name, time and dependency, and just the id changes. With
            // three replicates, "123" gives "123_1", "123_2" and "123_3", the form stateOf and
            // outputFileName are then given.
            SlurmJobRecord taskRecord = record;
            taskRecord.jobId = record.jobId + "_" + QString::number(task);
            expanded.push_back(taskRecord);
        }
    }
    return expanded;
}

// Joins three sources into one status: the record, Slurm's state for the job and the lines the job
// printed. They can disagree, for instance when Slurm has forgotten a job whose output is still
// there. Both sides are kept here, and effectiveState weighs them afterwards.
ClusterJobStatus jobStatus(const QString& projectFolder, const SlurmJobRecord& record,
                           const std::vector<SlurmJobState>& states, int replicates)
{
    static const QRegularExpression continuation(QStringLiteral("^CONTINUES IN JOB (\\S+)$"),
                                                 QRegularExpression::MultilineOption);
    static const QRegularExpression doneLine(QStringLiteral("^DONE$"), QRegularExpression::MultilineOption);
    static const QRegularExpression replicateDone(QStringLiteral("^Replicate \\d+/\\d+ complete\\.$"),
                                                  QRegularExpression::MultilineOption);
    ClusterJobStatus job;
    job.record = record;
    job.state = stateOf(record.jobId, states);
    if (isReplicateTask(record))
    {
        job.replicate = arrayTaskOf(record.jobId);
        job.replicates = replicates;
    }
    const QString output =
        readOutput(QDir(projectFolder).filePath(SlurmScripts::outputFileName(record.name, record.jobId)));
    job.stageLine = lastStageLine(output);
    // captured(1) is empty when the pattern does not match, so an empty continuedIn means that no
    // continuation was announced.
    job.continuedIn = continuation.match(output).captured(1);
    job.printedDone = doneLine.match(output).hasMatch();
    job.failureReason = SlurmRun::failureReason(output);
    job.replicateComplete = job.replicate > 0 && replicateDone.match(output).hasMatch();
    // The percentage is read for a running job only, as the log of an ended job says nothing about
    // present progress. A replicate's output file lies in the set's folder but its logs lie in the
    // replicate's own folder, hence workFolderOf.
    if (job.state.state == QLatin1String("RUNNING") && !job.stageLine.isEmpty())
        job.stagePercent = runningStagePercent(workFolderOf(projectFolder, job.replicate), job.stageLine);
    return job;
}

// What a job's end means for the run, when Slurm no longer knows the job: its output tells.
QString effectiveState(const ClusterJobStatus& job)
{
    // A replicate's task prints that its replicate is complete once every step of it is; the time
    // limit may still catch it in its last seconds.
    if (job.replicateComplete)
        return QStringLiteral("COMPLETED");
    if (job.state.state != QLatin1String("UNKNOWN"))
        return job.state.state;
    // Reached only when Slurm's answer is UNKNOWN. DONE or an announced continuation proves a
    // proper end, and these are tested before the failure reason, so they win if the output holds
    // both. With none of the three the state stays UNKNOWN.
    if (job.printedDone || !job.continuedIn.isEmpty())
        return QStringLiteral("COMPLETED");
    return job.failureReason.isEmpty() ? job.state.state : QStringLiteral("FAILED");
}

bool hasFailed(const ClusterJobStatus& job)
{
    const QString state = effectiveState(job);
    // A waiting job has failed only if the job it depends on ended in a way that rules out its
    // start. Slurm may leave such a job in the queue, and without this test the run would look as
    // if it were still going.
    if (state == QLatin1String("PENDING"))
        return job.state.reason == QLatin1String("DependencyNeverSatisfied");
    // UNKNOWN at this point means that neither Slurm nor the output shows a proper end, which
    // counts as failure. A TIMEOUT counts too, even for a job that was continued, so status
    // applies this test to the jobs from currentJobs, where the continuation has taken the earlier
    // job's place.
    return state == QLatin1String("UNKNOWN") || (SlurmClient::isFinished(state) && state != QLatin1String("COMPLETED"));
}

// "replicate 2/3 (rep_02): " before a replicate's failure; nothing for a job of the whole run.
QString replicateOf(const ClusterJobStatus& job, bool chinese)
{
    if (job.replicate <= 0)
        return QString();
    const QString folder = ReplicateSet::replicateFolderName(job.replicate);
    return chinese ? QString("重複模擬 %1/%2（%3）：").arg(job.replicate).arg(job.replicates).arg(folder)
                   : QString("replicate %1/%2 (%3): ").arg(job.replicate).arg(job.replicates).arg(folder);
}

QString reasonOf(const ClusterJobStatus& job, bool chinese = false)
{
    // What the job itself printed is more exact than Slurm's general state, so it comes first.
    // That text is quoted as printed in both languages; the replicate prefix and Slurm's diagnosis
    // follow the chosen one.
    if (!job.failureReason.isEmpty())
        return replicateOf(job, chinese) + job.failureReason;
    return replicateOf(job, chinese) + SlurmClient::diagnosis(job.state, chinese);
}

// What a job carries: its name, and for a replicate set's task also its replicate.
QString carriedWork(const ClusterJobStatus& job)
{
    // The replicate number keeps the tasks of one array apart. Without it currentJobs would treat
    // them as one work and keep only the last task.
    return job.replicate > 0 ? job.record.name + "/" + QString::number(job.replicate) : job.record.name;
}

// The latest job of each work, the works in the order first recorded: the jobs that carry the
// run now; an earlier job of a work was continued by a later one or submitted before a
// resubmission.
std::vector<const ClusterJobStatus*> currentJobs(const std::vector<ClusterJobStatus>& jobs)
{
    // The map sorts by name, so the list of names is what preserves the recorded order. If
    // production is recorded as job 11 and later as job 12, its name is listed once and the map
    // ends up with job 12.
    QStringList names;
    std::map<QString, const ClusterJobStatus*> latest;
    for (const ClusterJobStatus& job : jobs)
    {
        if (!names.contains(carriedWork(job)))
            names << carriedWork(job);
        // Points into the caller's vector, not to a copy. The vector must outlive the result and
        // must not grow while the pointers are in use.
        latest[carriedWork(job)] = &job;
    }
    std::vector<const ClusterJobStatus*> current;
    for (const QString& name : names)
        current.push_back(latest[name]);
    return current;
}

// The stage numbers run on from job to job, so the furthest job gives the progress and nothing is
// added up. Stage 9 at 50% gives (9 + 0.5) * 100 / 12 = 79.2, shown as 79. The limit of 99 leaves
// 100 to status, which sets it once the run is known to be done.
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

bool completedForGood(const ClusterJobStatus& job)
{
    // A segment that stopped in time and handed over to another job is COMPLETED for Slurm, yet
    // its work is not finished. The empty continuedIn tells the two cases apart.
    return effectiveState(job) == QLatin1String("COMPLETED") && job.continuedIn.isEmpty();
}

// How far a stage-marked part of the run has come, in stages: from its first stage to the stage
// after its last one.
double stagesDone(const ClusterJobStatus& job, int firstStage, int lastStage)
{
    const int stage = stageNumber(job.stageLine);
    if (stage < 0)
        return 0.0;
    const double within = job.stagePercent >= 0 ? job.stagePercent / 100.0 : 0.0;
    // For stages 7 to 10, a job in stage 9 at 50% gives 9.5 - 7 = 2.5 of 4 stages. The clamp keeps
    // a marker from before the part at 0 and one from after it at the part's full length.
    return std::clamp(stage + within - firstStage, 0.0, double(lastStage + 1 - firstStage));
}

// A replicate set's progress in the twelve stages: the preparation stages 0 to 6, then the mean
// of the replicates' stages 7 to 10, then the statistics as stage 11.
int setPercent(const std::vector<const ClusterJobStatus*>& current, int replicates)
{
    // Example with three replicates: a finished preparation gives 7, and replicates at 4, 2.5 and
    // 0 stages add their mean, 6.5 / 3 = 2.17. The sum of 9.17 out of 12 stages is 76%. A
    // statistics job adds its one stage when it has printed DONE, nothing before.
    double stages = 0.0;
    double replicateStages = 0.0;
    for (const ClusterJobStatus* job : current)
    {
        if (job->record.name == QLatin1String("prepare"))
            stages += completedForGood(*job) ? 7.0 : stagesDone(*job, 0, 6);
        else if (job->replicate > 0)
            replicateStages += job->replicateComplete ? 4.0 : stagesDone(*job, 7, 10);
        else if (job->printedDone)
            stages += 1.0;
    }
    // The replicate count can be 0 when it could not be found out, so the division needs this
    // guard.
    if (replicates > 0)
        stages += replicateStages / replicates;
    return std::clamp(int(stages * 100.0 / 12.0), 0, 99);
}

// Slurm's job states in the window's Chinese mode.
const std::pair<const char*, const char*> chineseStates[] = {
    {"PENDING", "等待中"},     {"RUNNING", "執行中"},     {"COMPLETING", "結束中"},     {"COMPLETED", "已完成"},
    {"FAILED", "失敗"},        {"CANCELLED", "已取消"},   {"TIMEOUT", "已達時間上限"}, {"NODE_FAIL", "節點故障"},
    {"OUT_OF_MEMORY", "記憶體不足"}, {"PREEMPTED", "被搶占"}, {"BOOT_FAIL", "節點啟動失敗"}, {"DEADLINE", "超過截止時間"},
    {"UNKNOWN", "狀態不明"},   {"SUSPENDED", "已暫停"},   {"REQUEUED", "重新排入佇列"}, {"CONFIGURING", "設定中"},
};

// The keys are job names as recorded, so they must match the records exactly. A name without an
// entry is shown in English.
const std::pair<const char*, const char*> chineseJobNames[] = {
    {"prepare", "準備與平衡"},
    {"production", "正式MD模擬"},
    {"analysis", "軌跡輸出與分析"},
    {"statistics", "重複模擬統計"},
};

// Taking the table by reference lets N follow from the argument, so tables of different lengths
// share one search and a new entry needs no count. A word that is not in the table comes back
// unchanged.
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

// In Chinese the whole line is replaced by the entry for its marker, so details the job printed
// after the marker are not shown. A marker without an entry appears on its own.
QString shownStageLine(const QString& stageLine, bool chinese)
{
    return chinese ? chineseOf(stageLine.section(QLatin1Char(' '), 0, 0), chineseStageLines) : stageLine;
}

// What to tell beside a job's state: its continuation, its failure or Slurm's account of its end.
QString noteOf(const ClusterJobStatus& job, bool chinese)
{
    const QString& state = job.state.state;
    // Tested before failures, because a TIMEOUT with a continuation is an expected hand-over.
    // Further down it would be reported as a failed job.
    if (!job.continuedIn.isEmpty() && state == QLatin1String("TIMEOUT"))
        return chinese ? QString("已達時間上限，於工作 %1 從檢查點接續").arg(job.continuedIn)
                       : QString("continuing from checkpoint in job %1").arg(job.continuedIn);
    if (!job.continuedIn.isEmpty() && state == QLatin1String("COMPLETED"))
        return chinese ? QString("此段已在時間上限前停止，於工作 %1 從檢查點接續").arg(job.continuedIn)
                       : QString("segment stopped before the time limit, continued from checkpoint in job %1")
                             .arg(job.continuedIn);
    if (state == QLatin1String("FAILED") && !job.failureReason.isEmpty())
        return job.failureReason;
    // Tests Slurm's own state and the weighed one. A replicate's task that was stopped just after
    // printing that it was complete has the state TIMEOUT but has not failed, so it gets no note.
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
    // GROMACS takes the total thread count, -nt, only in builds with its own thread-MPI. A build
    // for an MPI library starts here as one rank and is given OpenMP threads instead. A count of 8
    // reads "1 MPI rank x 8 OpenMP threads (-ntomp 8)" or "8 threads (-nt 8)".
    QString parallel = kind == EngineKind::Mpi ? "1 MPI rank x " + count + " OpenMP threads (-ntomp " + count + ")"
                                               : count + " threads (-nt " + count + ")";
    // A count below 1 means that no number was set, so the text above, which would speak of 0
    // threads, is replaced.
    if (settings.cpuThreads < 1)
        parallel = kind == EngineKind::Mpi ? QStringLiteral("1 MPI rank, OpenMP threads chosen by GROMACS")
                                           : QStringLiteral("threads chosen by GROMACS");
    return {"Where it ran: this computer (run_project)", engineLine(settings.gmxPath, kind, parallel),
            "Production segments: 1"};
}

// The jobs of a single run's production stage.
QStringList productionJobs(const std::vector<SlurmJobRecord>& records)
{
    // A continuation recorded under the same name is listed as well, so the length of this list is
    // the number of production segments the report states.
    QStringList production;
    for (const SlurmJobRecord& record : records)
    {
        if (record.name == QLatin1String("production"))
            production << record.jobId;
    }
    return production;
}

// A replicate of a set run on Slurm: the set's jobs that worked for it (the preparation, its
// task's jobs and the statistics), and those of its task's jobs that ran a production segment.
bool replicateJobsOfSet(const QString& replicateFolder, std::vector<SlurmJobRecord>* jobs, QStringList* production)
{
    static const QRegularExpression replicateName(QStringLiteral("^rep_(\\d+)$"));
    static const QRegularExpression productionSegment(
        QStringLiteral("^Production MD: (\\d+ steps|continuing from checkpoint)"), QRegularExpression::MultilineOption);
    // The last part of the path must be the replicate's folder name. A path ending in a slash has
    // an empty file name in Qt and does not match.
    const QFileInfo replicate(replicateFolder);
    const QString setFolder = replicate.absolutePath();
    const QRegularExpressionMatch name = replicateName.match(replicate.fileName());
    if (!name.hasMatch() || !SlurmRun::isClusterReplicateSet(setFolder))
        return false;
    std::vector<SlurmJobRecord> records;
    // A failed read is not reported here: the records stay empty, the method still returns true
    // and the report says that no jobs are recorded.
    SlurmClient::readJobs(setFolder, &records);
    for (const SlurmJobRecord& record : withArrayTasks(records, replicateCount(setFolder, records)))
    {
        // The folder number is compared as a number, so "rep_02" fits task "123_2". The
        // preparation and the statistics are no replicate tasks and stay in the list, as they
        // worked for all replicates.
        if (isReplicateTask(record) && arrayTaskOf(record.jobId) != name.captured(1).toInt())
            continue;
        jobs->push_back(record);
        const QString output = readOutput(QDir(setFolder).filePath(SlurmScripts::outputFileName(record.name, record.jobId)));
        // A replicate's task also covers the equilibration, so its name does not show whether it
        // reached production. A job counts as a segment only if its output has a line that starts
        // or continues production.
        if (isReplicateTask(record) && productionSegment.match(output).hasMatch())
            production->append(record.jobId);
    }
    return true;
}

QStringList clusterRunLines(const GromacsProjectSettings& settings, const std::vector<SlurmJobRecord>& records,
                            const QStringList& production)
{
    const SlurmRunSettings& slurm = settings.slurm;
    QStringList jobs;
    for (const SlurmJobRecord& record : records)
        jobs << record.jobId + " " + record.name;
    // Two nodes with 4 ranks each and 6 threads per rank read "8 MPI ranks (2 nodes x 4 per node)
    // x 6 OpenMP threads per rank". GPUs are mentioned only if some were asked for.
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
    // The pattern takes in every file type of a part, so a single log or energy file with a part
    // number is enough to show that a continuation did not append.
    const QStringList parts = folder.entryList({QStringLiteral("md.part[0-9][0-9][0-9][0-9].*")}, QDir::Files);
    if (parts.isEmpty())
        return QStringLiteral("[PASS] Production output is continuous: no md.partNNNN files.");
    return "[FAIL] Production output is split into parts (" + parts.join(", ")
           + "): a continuation did not append to md.xtc.";
}

// Frames md.mdp asks for: the starting frame, then one every nstxout-compressed steps.
QString frameCountLine(const QDir& folder, const std::vector<MdpFileValues>& mdpFiles)
{
    // Relies on the run order of the list: md.mdp is the last entry. The list must not be empty,
    // since back() of an empty vector is undefined.
    const MdpFileValues& production = mdpFiles.back();
    bool stepsValid = false;
    bool intervalValid = false;
    const qint64 steps = production.nsteps.toLongLong(&stepsValid);
    const qint64 interval = production.nstxoutCompressed.toLongLong(&intervalValid);
    const QString path = folder.filePath(QStringLiteral("md.xtc"));
    // Must come before the division below. A negative nsteps sets no limit in GROMACS and an
    // interval of 0 turns the frames off, so neither allows an expected count; values that are
    // missing or are no whole numbers end here too.
    if (!stepsValid || !intervalValid || steps < 0 || interval <= 0)
        return QStringLiteral("[NOT CHECKED] md.xtc frame count: md.mdp states no nsteps and nstxout-compressed.");
    // With 5000 steps and a frame every 50, this gives 5000 / 50 + 1 = 101. The integer division
    // drops a last incomplete interval, in which no regular frame falls due.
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
    QStringList production = productionJobs(records);
    // A replicate's folder may have no job records of its own, because its set records them one
    // folder up. The set is asked only for cluster settings, and for a folder that is no replicate
    // the lists stay empty.
    if (records.empty() && settings.slurm.enabled)
        replicateJobsOfSet(projectFolder, &records, &production);
    // Either sign is enough for a cluster run: recorded jobs, or settings that ask for Slurm. A
    // cluster project without records is therefore not reported as a local run.
    QStringList lines = records.empty() && !settings.slurm.enabled ? localRunLines(settings)
                                                                   : clusterRunLines(settings, records, production);
    const QDir folder(projectFolder);
    // Without the trajectory there would be no part files either, and continuityLine would report
    // a pass for a run that produced nothing. Both checks are therefore given as not done.
    if (!QFileInfo::exists(folder.filePath(QStringLiteral("md.xtc"))))
        return lines << QStringLiteral("[NOT CHECKED] Production continuity and frame count: md.xtc is missing.");
    return lines << continuityLine(folder) << frameCountLine(folder, mdpFiles);
}

bool SlurmRun::isClusterProject(const QString& projectFolder)
{
    return QFileInfo::exists(QDir(projectFolder).filePath(SlurmScripts::folderName + "/job_common.sh"));
}

// A set is told by its replicate job script, not by job records, so it is recognised before its
// first submission too. submit depends on this to choose the jobs.
bool SlurmRun::isClusterReplicateSet(const QString& projectFolder)
{
    return QFileInfo::exists(QDir(projectFolder).filePath(SlurmScripts::jobScriptName(SlurmScripts::replicateJobName)));
}

QStringList SlurmRun::submittedJobNames(const QString& projectFolder)
{
    // The statistics job is left out for a set because one of the replicates submits it. The order
    // matters: submit makes each name wait for the one before it.
    if (isClusterReplicateSet(projectFolder))
        return {QStringLiteral("prepare"), SlurmScripts::replicateJobName};
    return SlurmScripts::jobNames;
}

bool SlurmRun::submit(const QString& projectFolder, QStringList* jobIds, QString* error)
{
    const QString folder = QDir(projectFolder).absolutePath();
    if (!isClusterProject(folder))
        return fail(error, "Not a project generated for a Slurm cluster (no slurm/job_common.sh): " + folder);
    // Comes before any file is removed, so a refused submission leaves the folder as it was. Two
    // chains of jobs at once would write to the same files.
    QStringList active;
    if (!activeJobs(folder, &active, error))
        return false;
    if (!active.isEmpty())
        return fail(error, "Jobs of this project are still queued or running (" + active.join(", ")
                               + "): cancel them before submitting again.");
    // The mark of an earlier cancel has to be gone before the first new job can start, as it would
    // otherwise apply to this submission as well.
    QFile::remove(QDir(folder).filePath(SlurmScripts::cancelMarkName));
    // The replicates of this submission decide anew which of them submits the statistics.
    QDir(QDir(folder).filePath(SlurmScripts::statisticsClaimName)).removeRecursively();
    jobIds->clear();
    QString previous;
    for (const QString& name : submittedJobNames(folder))
    {
        QString jobId;
        const SlurmSubmission submission{QDir(folder).filePath(SlurmScripts::jobScriptName(name)), folder, previous};
        // A failure partway does not withdraw the jobs already accepted. They stay in the records
        // and in jobIds, and the next submit refuses until they have ended or been cancelled.
        if (!SlurmClient::submit(submission, &jobId, error))
            return false;
        jobIds->append(jobId);
        // afterok lets a job start only if the one before it ended successfully. If the first job
        // gets id 101, its own dependency is empty and the second is recorded with "afterok:101".
        // Recording right after each submission lets status and cancel find the jobs even if a
        // later one is refused.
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
    // The mark is written before the job list is read, so it is already there while jobs are
    // looked up and cancelled. It stays afterwards, until submit removes it.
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
        // Slurm may still list a job for a moment after its cancellation. Taking out the ids of
        // earlier rounds leaves just new jobs, and a round without any ends the loop. Success
        // means that Slurm accepted the requests, not that the jobs have already stopped.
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

// Judges the run from records and states handed in by the caller, so it asks Slurm nothing itself
// and reads only files in the project folder. The job list shows every job, but the verdict rests
// on the current ones.
ClusterRunStatus SlurmRun::status(const QString& projectFolder, const std::vector<SlurmJobRecord>& records,
                                  const std::vector<SlurmJobState>& states)
{
    ClusterRunStatus run;
    run.recordCount = records.size();
    const bool set = isClusterReplicateSet(projectFolder);
    run.replicates = set ? replicateCount(projectFolder, records) : 0;
    for (const SlurmJobRecord& record : set ? withArrayTasks(records, run.replicates) : records)
        run.jobs.push_back(jobStatus(projectFolder, record, states, run.replicates));
    // The job list must be complete by now: current points into it, and adding a job could move
    // its elements and leave those pointers invalid.
    const std::vector<const ClusterJobStatus*> current = currentJobs(run.jobs);
    run.percent = set ? setPercent(current, run.replicates) : runPercent(run.jobs);
    bool allCompleted = !run.jobs.empty();
    bool done = false;
    for (const ClusterJobStatus* job : current)
    {
        if (hasFailed(*job))
        {
            run.verdict = ClusterRunVerdict::Failed;
            // Distance from the start of the list, which gives the job's index because the pointer
            // leads into that list. failureText uses it to word the reason in another language.
            run.failedJob = int(job - run.jobs.data());
            run.reason = reasonOf(*job);
            // The first failed work in recorded order decides the verdict. Later works are not
            // looked at, so replicatesFinished then counts just those before it.
            return run;
        }
        allCompleted = allCompleted && completedForGood(*job);
        done = done || job->printedDone;
        if (job->replicateComplete)
            ++run.replicatesFinished;
    }
    // Completed jobs alone are not enough: at least one must also have printed DONE. Otherwise a
    // run whose closing job is not recorded yet could pass as finished.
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
    // An empty record is an error, not an empty status, so the caller can tell a project that was
    // never submitted from one that is waiting. status is written only when everything succeeded.
    if (records.empty())
        return fail(error, "No Slurm job is recorded in " + QDir(projectFolder).filePath(SlurmClient::jobsFileName)
                               + ": submit the project first.");
    std::vector<SlurmJobState> states;
    if (!SlurmClient::queryStates(recordedIds(records), &states, error))
        return false;
    *status = SlurmRun::status(projectFolder, records, states);
    return true;
}

// Builds a line such as "production job 123: RUNNING · [9/12] ... · 50%", leaving out parts that
// are not known. The state shown is Slurm's own, not the weighed one, so a forgotten job reads
// UNKNOWN even if its output shows that it finished.
QString SlurmRun::jobLine(const ClusterJobStatus& job, bool chinese)
{
    const QString& state = job.state.state;
    QString name = chinese ? chineseOf(job.record.name, chineseJobNames) : job.record.name;
    if (job.replicate > 0)
        name = (chinese ? QStringLiteral("重複模擬 ") : QStringLiteral("replicate "))
               + QString("%1/%2").arg(job.replicate).arg(job.replicates);
    QStringList parts;
    parts << (chinese ? name + QString(" 工作 %1：").arg(job.record.jobId) + chineseOf(state, chineseStates)
                      : name + " job " + job.record.jobId + ": " + state);
    // Slurm writes "None" when it has no reason to give, which would tell the reader nothing. The
    // reasons are English key words and are left out in Chinese.
    if (state == QLatin1String("PENDING") && !job.state.reason.isEmpty() && job.state.reason != QLatin1String("None")
        && !chinese)
        parts.last() += " (" + job.state.reason + ")";
    // A requeued job keeps its id and may have output from an earlier start, so while it waits
    // that stage is not shown as current.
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
    // Done and Failed return from within the switch, and a running verdict leaves it to build the
    // progress line, such as "Cluster run: RUNNING · 76% · replicates finished 1/3". With no
    // default branch, a compiler can warn about a verdict added later.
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
    QString line = (chinese ? QStringLiteral("叢集執行：進行中 · ") : QStringLiteral("Cluster run: RUNNING · "))
                   + QString::number(run.percent) + "%";
    if (run.replicates > 0)
        line += (chinese ? QStringLiteral(" · 已完成的重複模擬 ") : QStringLiteral(" · replicates finished "))
                + QString("%1/%2").arg(run.replicatesFinished).arg(run.replicates);
    return line;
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
    // The stored reason is in English, so the text is built again from the failed job in the
    // wanted language. Without a valid index, as in a run that has not failed, the stored reason
    // is returned as it is.
    if (run.failedJob < 0 || run.failedJob >= int(run.jobs.size()))
        return run.reason;
    return reasonOf(run.jobs[size_t(run.failedJob)], chinese);
}

QString SlurmRun::failureReason(const QString& output)
{
    static const QRegularExpression failedLine(QStringLiteral("^FAILED\\. ?(.*)$"), QRegularExpression::MultilineOption);
    QRegularExpressionMatch last;
    // Runs through to the last FAILED line, so an earlier failure in the same output does not hide
    // the one that ended the job.
    for (const QRegularExpressionMatch& match : failedLine.globalMatch(output))
        last = match;
    if (!last.hasMatch())
        return QString();
    // The failing step's output: after the last stage marker or engine banner before the FAILED line.
    const QStringList lines = output.left(last.capturedStart()).split(QLatin1Char('\n'));
    // Searching backwards finds the nearest marker or banner, which keeps messages from earlier
    // steps out of the reason. If there is none, start stays 0 and the whole text before the
    // FAILED line is searched.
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
        // Takes up to seven lines after the error line, as the explanation often follows it, and
        // stops at the closing lines of an engine message. Empty lines are skipped and the rest is
        // joined with spaces, so the reason fits on one line of a report.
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
    // No known error line was found, so the text after "FAILED." itself is the reason. It may be
    // empty, which callers treat like output without a failure line.
    return last.captured(1).trimmed();
}
