// Slurm job control through the scheduler's command-line clients, and the project's jobs record.
#include "platform/slurmclient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <map>

// Applied separately to starting a command and to waiting for its end, so one call can block for
// longer than this value.
const int SlurmClient::commandTimeLimitMs = 10000;
const QString SlurmClient::jobsFileName = QStringLiteral("slurm/JOBS.tsv");
// The leading "#" makes parseJobs() skip this line. The columns follow the order in which
// jobsLine() writes them and parseJobs() reads them.
const QString SlurmClient::jobsFileHeader = QStringLiteral("#job_id\tname\tsubmitted\tdependency");

namespace
{

// How one Slurm command ended.
struct CommandResult
{
    // The flags are set in order, so started without finished means that the command ran into the
    // time limit.
    bool started = false;
    bool finished = false; // ended within the time limit
    // Stays -1 when the command did not start, did not finish or crashed.
    int exitCode = -1;
    QString standardOutput;
    QString standardError;

    bool succeeded() const { return finished && exitCode == 0; }
};

CommandResult runCommand(const Platform::ScriptCommand& command, const QString& workingFolder = QString())
{
    QProcess process;
    // Without a folder the command inherits the working directory of this program.
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(command.program, command.arguments, QIODevice::ReadOnly);
    CommandResult result;
    // Waiting for the start on its own lets failureText() tell a missing program from one that is
    // slow to answer.
    result.started = process.waitForStarted(SlurmClient::commandTimeLimitMs);
    if (!result.started)
        return result;
    if (!process.waitForFinished(SlurmClient::commandTimeLimitMs))
    {
        // The command is ended and waited for before its QProcess goes out of scope. Whatever it
        // printed is dropped, and started stays true.
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.finished = true;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Meant for a result whose succeeded() is false. The checks follow the order in which a command
// can fail, so the exit code is quoted only for a command that really ended.
QString failureText(const Platform::ScriptCommand& command, const CommandResult& result)
{
    if (!result.started)
        return "Cannot start " + command.program + ": the Slurm commands are not installed or not on PATH.";
    if (!result.finished)
        return command.program + " did not answer within "
               + QString::number(SlurmClient::commandTimeLimitMs / 1000)
               + " s: the Slurm controller may be busy or unreachable.";
    // Slurm's own message is preferred; with an empty error output the text reads, for example,
    // "scancel failed: exit code 1".
    const QString message = result.standardError.trimmed();
    return command.program + " failed: " + (message.isEmpty() ? "exit code " + QString::number(result.exitCode) : message);
}

// Returns false in every case, so a caller can report and leave in one statement; a null error
// drops the text.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Run before ids go into a command line, so a text such as "-u" cannot be read as an option. It
// stops at the first bad id.
bool allJobIds(const QStringList& jobIds, QString* error)
{
    for (const QString& id : jobIds)
    {
        if (!SlurmClient::isJobId(id))
            return fail(error, "Not a Slurm job id: \"" + id + "\"");
    }
    return true;
}

QStringList nonEmptyLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n')))
    {
        // Trimming also removes the carriage return of a CRLF line end.
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

// sacct words a cancellation "CANCELLED by <uid>"; the state is the first word.
QString stateWord(const QString& field)
{
    // "CANCELLED by 1000" becomes "CANCELLED"; isFinished() and diagnosis() compare whole words
    // and would miss the longer text.
    return field.trimmed().section(QLatin1Char(' '), 0, 0);
}

// The value of "key=" in one scontrol job record: the text up to the next blank. The key must
// start a word, so ExitCode does not find DerivedExitCode's value.
QString detailField(const QString& record, const QString& key)
{
    // A key that is absent and a key with nothing after "=" both give an empty string.
    const QRegularExpression field("(?<!\\S)" + QRegularExpression::escape(key) + "=(\\S*)");
    return field.match(record).captured(1);
}

// Array tasks as squeue names them: 123_4 for one task, 123_[5-9] for tasks not yet started.
QString detailJobId(const QString& record)
{
    // The JobId of an array task is its own number, so the name is built from the array's id
    // instead; recordsOf() can then find the task under the id that was asked for.
    const QString arrayJob = detailField(record, QStringLiteral("ArrayJobId"));
    const QString arrayTask = detailField(record, QStringLiteral("ArrayTaskId"));
    if (arrayJob.isEmpty() || arrayTask.isEmpty())
        return detailField(record, QStringLiteral("JobId"));
    static const QRegularExpression taskNumber(QStringLiteral("^\\d+$"));
    if (taskNumber.match(arrayTask).hasMatch())
        return arrayJob + "_" + arrayTask;
    return arrayJob + "_[" + arrayTask + "]";
}

// squeue asked for a single job the controller does not hold fails instead of listing nothing.
bool namesOnlyUnknownJobs(const CommandResult& queueResult)
{
    // The exit code is left out on purpose of the test: queryStates() uses this only after a
    // failed squeue, and then goes on with an empty queue instead of reporting an error.
    return queueResult.finished && queueResult.standardError.contains(QLatin1String("Invalid job id specified"));
}

// The records of one requested job id: the job itself or the tasks of the array it names.
std::vector<SlurmJobState> recordsOf(const QString& jobId, const std::vector<SlurmJobState>& listed)
{
    std::vector<SlurmJobState> found;
    for (const SlurmJobState& job : listed)
    {
        // The underscore closes the number, so id 12 finds 12_3 but not 123_4. Asking for 123
        // collects 123_4 and 123_[5-9] alike.
        if (job.jobId == jobId || job.jobId.startsWith(jobId + "_"))
            found.push_back(job);
    }
    return found;
}

bool anyFinished(const std::vector<SlurmJobState>& jobs)
{
    for (const SlurmJobState& job : jobs)
    {
        if (SlurmClient::isFinished(job.state))
            return true;
    }
    return false;
}

// scontrol's record of a job, empty when it cannot tell (the job is no longer held).
std::vector<SlurmJobState> jobDetails(const QString& jobId)
{
    // A failure is not reported: queryStates() takes the empty list as a sign to keep what squeue
    // said or to try the accounting.
    const CommandResult result = runCommand(SlurmClient::jobQuery(jobId));
    return result.succeeded() ? SlurmClient::parseJobDetails(result.standardOutput) : std::vector<SlurmJobState>();
}

// sacct's records of jobs, empty when the cluster keeps no accounting.
std::vector<SlurmJobState> accountingRecords(const QStringList& jobIds)
{
    // Saves starting sacct when no job was forgotten, the usual case while the controller still
    // holds them all.
    if (jobIds.isEmpty())
        return {};
    const CommandResult result = runCommand(SlurmClient::accountingQuery(jobIds));
    return result.succeeded() ? SlurmClient::parseAccounting(result.standardOutput) : std::vector<SlurmJobState>();
}

// What happened to a job and what to do, in English and Traditional Chinese.
struct Diagnosis
{
    // Compared with the whole state word, so it has to be spelled exactly as Slurm prints it.
    const char* state;
    const char* english;
    const char* chinese;
};

// Holds one entry for each state in isFinished(), plus the UNKNOWN that queryStates() makes up
// itself. A state added there needs an entry here, or diagnosis() returns an empty text for it.
const Diagnosis diagnoses[] = {
    {"COMPLETED", "The job finished successfully.", "工作已順利完成。"},
    {"FAILED",
     "The job script stopped with an error: its output file shows the failing step and the engine's message; "
     "correct the cause and submit the job again.",
     "工作腳本因錯誤而停止：其輸出檔會顯示失敗的步驟與引擎的錯誤訊息；請修正原因後重新提交工作。"},
    {"CANCELLED",
     "The job was cancelled before it finished (by scancel or by the cluster's administrators); the files it "
     "wrote so far are kept, so submit it again to run it.",
     "工作在完成前已被取消（由 scancel 或叢集管理員）；已寫出的檔案都會保留，如需執行請重新提交。"},
    {"TIMEOUT",
     "The job reached its time limit and Slurm stopped it; ask for a longer time limit (--time) or split the "
     "run into shorter jobs that continue from the checkpoint.",
     "工作已達時間上限並被 Slurm 停止；請申請更長的時間上限（--time），或將模擬拆成數個從檢查點接續的較短工作。"},
    {"NODE_FAIL",
     "The compute node running the job failed, not the job itself; submit the job again, and tell the "
     "cluster's administrators if it happens again.",
     "執行工作的計算節點發生故障，並非工作本身的問題；請重新提交工作，若再次發生請通知叢集管理員。"},
    {"OUT_OF_MEMORY",
     "The job used more memory than it was given and Slurm stopped it; ask for more memory per node (--mem) "
     "or run fewer ranks per node.",
     "工作使用的記憶體超過配額並被 Slurm 停止；請為每個節點申請更多記憶體（--mem），或減少每個節點的 MPI 行程（rank）數。"},
    {"PREEMPTED",
     "A job of higher priority took the job's resources and Slurm stopped it; submit it again, or choose a "
     "partition without preemption.",
     "優先權較高的工作佔用了此工作的資源，Slurm 因此停止了它；請重新提交，或改用不會搶占資源的分割區（partition）。"},
    {"BOOT_FAIL",
     "The node given to the job could not be started; submit the job again, and tell the cluster's "
     "administrators if it happens again.",
     "分配給工作的節點無法啟動；請重新提交工作，若再次發生請通知叢集管理員。"},
    {"DEADLINE",
     "The job could not finish before its deadline (--deadline) and Slurm ended it; set a later deadline or "
     "ask for a shorter time limit.",
     "工作無法在截止時間（--deadline）前完成而被 Slurm 結束；請設定較晚的截止時間，或申請較短的時間上限。"},
    {"UNKNOWN",
     "Slurm no longer knows the job: it ended so long ago that the controller forgot it, and the cluster keeps "
     "no accounting; the job's output file in the project folder tells how it ended.",
     "Slurm 已查不到此工作：它結束已久，控制器不再保留其紀錄，且叢集未啟用帳務紀錄；請查看專案資料夾中的工作輸出檔以了解結果。"},
};

// A job waiting for one that failed waits for ever: Slurm keeps it pending unless told otherwise.
const Diagnosis neverStarts = {
    "PENDING",
    "The job waits for a job that did not complete successfully, so it will never start; cancel it and submit "
    "the jobs again once the cause is corrected.",
    "此工作等待的前一個工作未成功完成，因此永遠不會開始；請取消它，修正原因後重新提交這些工作。"};

QString textOf(const Diagnosis& diagnosis, bool chinese)
{
    // The texts are plain char arrays, so the source has to be compiled as UTF-8 for the Chinese
    // ones to decode properly.
    return QString::fromUtf8(chinese ? diagnosis.chinese : diagnosis.english);
}

QString jobsFilePath(const QString& projectFolder)
{
    return QDir(projectFolder).filePath(SlurmClient::jobsFileName);
}

// Why a record cannot go into the jobs record unquoted; empty when it can.
QString recordProblem(const SlurmJobRecord& record)
{
    // Tabs separate the fields and newlines the records, and nothing is escaped, so one of them
    // inside a name would shift or split the columns when parseJobs() reads the line back.
    static const QRegularExpression fieldBreak(QStringLiteral("[\\t\\r\\n]"));
    if (!SlurmClient::isJobId(record.jobId))
        return "not a Slurm job id: \"" + record.jobId + "\"";
    if (record.name.trimmed().isEmpty())
        return "the job has no name";
    if (record.name.contains(fieldBreak) || record.dependency.contains(fieldBreak))
        return "its name or dependency holds a tab or a line break";
    return QString();
}

bool checkRecords(const std::vector<SlurmJobRecord>& records, QString* error)
{
    // Every record is checked before the caller writes anything, so one bad record leaves the file
    // as it was.
    for (const SlurmJobRecord& record : records)
    {
        const QString problem = recordProblem(record);
        if (!problem.isEmpty())
            return fail(error, "Cannot record job " + record.jobId + " in " + SlurmClient::jobsFileName + ": " + problem);
    }
    return true;
}

// True when the file's last byte is not a newline: a writer was interrupted mid-line.
bool endsInPartialLine(const QString& path)
{
    QFile file(path);
    // An empty file has no line to complete, and its size is tested before the seek to size - 1. A
    // file that cannot be opened also gives false.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || !file.seek(file.size() - 1))
        return false;
    return file.read(1) != "\n";
}

} // namespace

bool SlurmClient::isJobId(const QString& text)
{
    // Accepts "123" and "123_4". A range such as "123_[5-9]", which a query can return for waiting
    // array tasks, is rejected, so it cannot be passed on to cancel() or queryStates() as it
    // stands.
    static const QRegularExpression jobId(QStringLiteral("^\\d+(?:_\\d+)?$"));
    return jobId.match(text).hasMatch();
}

Platform::ScriptCommand SlurmClient::submitCommand(const SlurmSubmission& submission)
{
    // With --parsable sbatch prints just the id, or "id;cluster", which is the form
    // parseSubmitOutput() expects.
    QStringList arguments{QStringLiteral("--parsable")};
    // afterok lets the job start only once the named job has ended with exit code 0.
    if (!submission.afterOkJobId.isEmpty())
        arguments << "--dependency=afterok:" + submission.afterOkJobId;
    if (!submission.workingFolder.isEmpty())
        arguments << QStringLiteral("--chdir") << submission.workingFolder;
    // The script has to come last, because sbatch hands everything after it to the script as
    // arguments.
    arguments << submission.script;
    return {QStringLiteral("sbatch"), arguments};
}

QString SlurmClient::parseSubmitOutput(const QString& output)
{
    for (const QString& line : nonEmptyLines(output))
    {
        // "4711;cluster" gives "4711", while a line of other text fails the id test and is passed
        // over.
        const QString jobId = line.section(QLatin1Char(';'), 0, 0);
        if (isJobId(jobId))
            return jobId;
    }
    return QString();
}

// The inputs are checked before sbatch is started. jobId must not be null, unlike error, and is
// written only on success.
bool SlurmClient::submit(const SlurmSubmission& submission, QString* jobId, QString* error)
{
    if (!submission.afterOkJobId.isEmpty() && !isJobId(submission.afterOkJobId))
        return fail(error, "Not a Slurm job id: \"" + submission.afterOkJobId + "\"");
    // QProcess cannot start a program in a folder that does not exist, and without this check the
    // failure would be reported as sbatch not being installed.
    if (!submission.workingFolder.isEmpty() && !QFileInfo(submission.workingFolder).isDir())
        return fail(error, "The job's working folder does not exist: " + submission.workingFolder);
    const Platform::ScriptCommand command = submitCommand(submission);
    const CommandResult result = runCommand(command, submission.workingFolder);
    if (!result.succeeded())
        return fail(error, failureText(command, result));
    const QString id = parseSubmitOutput(result.standardOutput);
    // sbatch has already ended with exit code 0 here, so false does not prove that nothing was
    // submitted.
    if (id.isEmpty())
        return fail(error, "sbatch printed no job id: " + result.standardOutput.trimmed());
    *jobId = id;
    return true;
}

Platform::ScriptCommand SlurmClient::queueQuery(const QStringList& jobIds)
{
    // -h drops the header line and "-t all" includes ended jobs that the controller still holds.
    // The format gives id, full state name and reason, in the order parseQueue() splits them.
    return {QStringLiteral("squeue"),
            {QStringLiteral("-h"), QStringLiteral("-t"), QStringLiteral("all"), QStringLiteral("-j"),
             jobIds.join(QLatin1Char(',')), QStringLiteral("-o"), QStringLiteral("%i|%T|%r")}};
}

std::vector<SlurmJobState> SlurmClient::parseQueue(const QString& output)
{
    std::vector<SlurmJobState> jobs;
    for (const QString& line : nonEmptyLines(output))
    {
        const QStringList fields = line.split(QLatin1Char('|'));
        // A line needs an id and a state; the reason may be missing, and value(2) then gives an
        // empty string instead of reading past the end.
        if (fields.size() < 2 || fields[0].trimmed().isEmpty())
            continue;
        // squeue is not asked for an exit code, so the last member stays empty.
        jobs.push_back({fields[0].trimmed(), stateWord(fields[1]), fields.value(2).trimmed(), QString()});
    }
    return jobs;
}

Platform::ScriptCommand SlurmClient::jobQuery(const QString& jobId)
{
    // -o prints each record on a single line.
    return {QStringLiteral("scontrol"), {QStringLiteral("-o"), QStringLiteral("show"), QStringLiteral("job"), jobId}};
}

std::vector<SlurmJobState> SlurmClient::parseJobDetails(const QString& output)
{
    // The lookbehind keeps "ArrayJobId=" from starting a record: "JobId=124 ArrayJobId=123
    // ArrayTaskId=4" is one record, named 123_4.
    static const QRegularExpression recordStart(QStringLiteral("(?<!\\S)JobId="));
    std::vector<qsizetype> starts;
    for (QRegularExpressionMatchIterator match = recordStart.globalMatch(output); match.hasNext();)
        starts.push_back(match.next().capturedStart());
    std::vector<SlurmJobState> jobs;
    for (size_t index = 0; index < starts.size(); ++index)
    {
        // A record reaches to the start of the next one, the last to the end of the output.
        const qsizetype end = index + 1 < starts.size() ? starts[index + 1] : output.size();
        const QString record = output.mid(starts[index], end - starts[index]);
        jobs.push_back({detailJobId(record), detailField(record, QStringLiteral("JobState")),
                        detailField(record, QStringLiteral("Reason")), detailField(record, QStringLiteral("ExitCode"))});
    }
    return jobs;
}

Platform::ScriptCommand SlurmClient::accountingQuery(const QStringList& jobIds)
{
    // -n drops the header, -P separates the fields with "|" and -X leaves out the job steps.
    // parseAccounting() relies on the column order given here.
    return {QStringLiteral("sacct"),
            {QStringLiteral("-n"), QStringLiteral("-P"), QStringLiteral("-X"), QStringLiteral("-j"),
             jobIds.join(QLatin1Char(',')), QStringLiteral("-o"), QStringLiteral("JobID,State,ExitCode")}};
}

std::vector<SlurmJobState> SlurmClient::parseAccounting(const QString& output)
{
    std::vector<SlurmJobState> jobs;
    for (const QString& line : nonEmptyLines(output))
    {
        const QStringList fields = line.split(QLatin1Char('|'));
        // split() returns at least one field, so this access holds even before the size is
        // checked.
        const QString jobId = fields[0].trimmed();
        // A dot marks a job step such as "123.batch", which is not a job of its own.
        if (fields.size() < 3 || jobId.isEmpty() || jobId.contains(QLatin1Char('.')))
            continue;
        jobs.push_back({jobId, stateWord(fields[1]), QString(), fields[2].trimmed()});
    }
    return jobs;
}

// Asks up to three sources in turn: squeue for all ids at once, scontrol for a job that is missing
// there or has ended, and sacct for those neither of them knows. An id without any record gets the
// state UNKNOWN, so on success each id has at least one entry. states must not be null; it is
// cleared first and stays empty on failure.
bool SlurmClient::queryStates(const QStringList& jobIds, std::vector<SlurmJobState>* states, QString* error)
{
    states->clear();
    if (jobIds.isEmpty())
        return true;
    if (!allJobIds(jobIds, error))
        return false;
    const Platform::ScriptCommand queue = queueQuery(jobIds);
    const CommandResult queueResult = runCommand(queue);
    // An unknown id is no error here, because the job may just have left the controller's memory;
    // the later sources are still asked.
    if (!queueResult.succeeded() && !namesOnlyUnknownJobs(queueResult))
        return fail(error, failureText(queue, queueResult));
    const std::vector<SlurmJobState> queued = parseQueue(queueResult.standardOutput);

    std::map<QString, std::vector<SlurmJobState>> byId;
    QStringList forgotten;
    for (const QString& id : jobIds)
    {
        std::vector<SlurmJobState> found = recordsOf(id, queued);
        // An ended job is asked for again because scontrol also gives the exit code. When an array
        // has one ended task, its details replace the records of all its tasks.
        if (found.empty() || anyFinished(found))
        {
            const std::vector<SlurmJobState> details = jobDetails(id);
            // If scontrol has nothing to say, the records from squeue are kept, without an exit
            // code.
            if (!details.empty())
                found = details;
        }
        if (found.empty())
            forgotten << id;
        byId[id] = found;
    }
    // One sacct call covers all forgotten jobs instead of one process for each.
    const std::vector<SlurmJobState> accounted = accountingRecords(forgotten);
    for (const QString& id : forgotten)
    {
        byId[id] = recordsOf(id, accounted);
        if (byId[id].empty())
            byId[id].push_back({id, QStringLiteral("UNKNOWN"), QString(), QString()});
    }
    // Follows the order of jobIds, not the sorted order of the map; an id given twice has its
    // records listed twice.
    for (const QString& id : jobIds)
        states->insert(states->end(), byId[id].begin(), byId[id].end());
    return true;
}

Platform::ScriptCommand SlurmClient::cancelCommand(const QStringList& jobIds)
{
    return {QStringLiteral("scancel"), jobIds};
}

bool SlurmClient::cancel(const QStringList& jobIds, QString* error)
{
    // An empty list counts as success and scancel is not started.
    if (jobIds.isEmpty())
        return true;
    if (!allJobIds(jobIds, error))
        return false;
    const Platform::ScriptCommand command = cancelCommand(jobIds);
    const CommandResult result = runCommand(command);
    return result.succeeded() || fail(error, failureText(command, result));
}

bool SlurmClient::isFinished(const QString& state)
{
    // Takes the bare state word. PENDING, RUNNING and also UNKNOWN are not in the list, so a
    // caller waiting for the end has to handle UNKNOWN itself.
    static const QStringList finished = {
        QStringLiteral("COMPLETED"), QStringLiteral("FAILED"),        QStringLiteral("CANCELLED"),
        QStringLiteral("TIMEOUT"),   QStringLiteral("NODE_FAIL"),     QStringLiteral("OUT_OF_MEMORY"),
        QStringLiteral("PREEMPTED"), QStringLiteral("BOOT_FAIL"),     QStringLiteral("DEADLINE"),
    };
    return finished.contains(state);
}

QString SlurmClient::diagnosis(const SlurmJobState& job, bool chinese)
{
    // Tested on its own because the table is searched by state alone, while this case also depends
    // on the reason. A job pending for another reason gets an empty text.
    if (job.state == QLatin1String(neverStarts.state) && job.reason == QLatin1String("DependencyNeverSatisfied"))
        return textOf(neverStarts, chinese);
    for (const Diagnosis& diagnosis : diagnoses)
    {
        if (job.state == QLatin1String(diagnosis.state))
            return textOf(diagnosis, chinese);
    }
    return QString();
}

QString SlurmClient::jobsLine(const SlurmJobRecord& record)
{
    // A QDateTime in local time is written without its offset, so it is first turned into one with
    // a fixed offset: the text then ends in, say, "+02:00" and names the same moment in any time
    // zone.
    const QDateTime submitted = record.submitted.toOffsetFromUtc(record.submitted.offsetFromUtc());
    // The word keeps the last column from being empty; parseJobs() turns it back into an empty
    // string.
    const QString dependency = record.dependency.isEmpty() ? QStringLiteral("none") : record.dependency;
    return record.jobId + "\t" + record.name + "\t" + submitted.toString(Qt::ISODate) + "\t" + dependency + "\n";
}

std::vector<SlurmJobRecord> SlurmClient::parseJobs(const QString& text)
{
    // Splitting gives at least one element even for an empty text, so removeLast() always has
    // something to remove.
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeLast(); // after the last newline: empty, or a line still being written
    std::vector<SlurmJobRecord> records;
    for (QString line : lines)
    {
        // Without this, a file saved with CRLF line ends would keep "\r" in its last column, and
        // "none" would be taken for a dependency.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList fields = line.split(QLatin1Char('\t'));
        // The header, short lines and lines without a valid id are skipped silently; columns
        // beyond the fourth are ignored.
        if (line.startsWith(QLatin1Char('#')) || fields.size() < 4 || !isJobId(fields[0]))
            continue;
        const QString dependency = fields[3] == QLatin1String("none") ? QString() : fields[3];
        // A time that cannot be read gives an invalid QDateTime, but the record itself is kept.
        records.push_back({fields[0], fields[1], QDateTime::fromString(fields[2], Qt::ISODate), dependency});
    }
    return records;
}

bool SlurmClient::writeJobs(const QString& projectFolder, const std::vector<SlurmJobRecord>& records, QString* error)
{
    if (!checkRecords(records, error))
        return false;
    const QString path = jobsFilePath(projectFolder);
    QString text = jobsFileHeader + "\n";
    for (const SlurmJobRecord& record : records)
        text += jobsLine(record);
    const QByteArray bytes = text.toUtf8();
    // QSaveFile writes to a temporary file and puts it in place on commit(), so when a step fails
    // the earlier record stays whole.
    QSaveFile file(path);
    // The order matters: the folder has to exist before the file is opened, and a short write
    // stops the chain before commit().
    const bool written = QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
                         && file.write(bytes) == bytes.size() && file.commit();
    return written || fail(error, "Cannot write: " + path);
}

bool SlurmClient::appendJob(const QString& projectFolder, const SlurmJobRecord& record, QString* error)
{
    const QString path = jobsFilePath(projectFolder);
    // The first job goes through writeJobs(), which creates the folder and writes the header line.
    if (!QFileInfo::exists(path))
        return writeJobs(projectFolder, {record}, error);
    if (!checkRecords({record}, error))
        return false;
    // After a broken line the new record starts with a newline; otherwise it would be glued to the
    // fragment and lost with it.
    const QByteArray bytes = ((endsInPartialLine(path) ? "\n" : "") + jobsLine(record)).toUtf8();
    // Unbuffered: the line goes out in one write, so an append by a job script cannot land inside it.
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)
                         && file.write(bytes) == bytes.size();
    return written || fail(error, "Cannot append to: " + path);
}

bool SlurmClient::readJobs(const QString& projectFolder, std::vector<SlurmJobRecord>* records, QString* error)
{
    records->clear();
    const QString path = jobsFilePath(projectFolder);
    // A project without a jobs file has no jobs yet, which is success with an empty list, not an
    // error.
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, "Cannot read: " + path);
    *records = parseJobs(QString::fromUtf8(file.readAll()));
    return true;
}
