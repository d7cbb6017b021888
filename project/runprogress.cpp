// Progress of the pipeline's mdrun stages from their MDP files, their logs and mdrun's step lines.
#include "project/runprogress.h"

#include "project/runsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace
{

// Turns a pipeline stage marker into a progress record, advances that record with the steps mdrun
// reports, and words the result for display. stageFor must come first, since it fills in the stage
// length and the log path. After that, readLogTail feeds steps from the log into noteStep, which a
// caller can also use directly with a number from lastStepLine. The speed and the time left are
// derived from the first and latest step held in the record, so the functions here keep no
// progress of their own. The replicate functions work separately, on the run's output text and on
// percentages.
struct MdStageFiles
{
    const char* marker;
    const char* name;
    const char* chineseName;
    const char* mdpFile;
    const char* logFile; // mdrun -deffnm <stage> writes <stage>.log
};

// stageFor takes the first row to be the minimization, so that row must stay first. The markers
// must be distinct, because both lookups find a row by its marker.
const MdStageFiles mdStages[] = {
    {"[6/12]", "Minimization", "能量最小化", "minim.mdp", "em.log"},
    {"[7/12]", "NVT equilibration", "NVT 平衡", "nvt.mdp", "nvt.log"},
    {"[8/12]", "NPT equilibration", "NPT 平衡", "npt.mdp", "npt.log"},
    {"[9/12]", "Production MD", "正式MD模擬", "md.mdp", "md.log"},
};

// Only regular files are read: opening a FIFO would block the window until a writer came.
QByteArray regularFileBytes(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Overwrites a default only with a usable value. A missing key yields an empty text that fails to
// parse, and nsteps -1 is rejected, so the length stays unknown; dt keeps its 0.001 ps.
void readStageLength(const QString& mdpText, StageProgress& progress)
{
    bool valid = false;
    const qint64 steps = MdpReader::value(mdpText, "nsteps").toLongLong(&valid);
    if (valid && steps >= 0)
        progress.totalSteps = steps;
    const double dt = MdpReader::value(mdpText, "dt").toDouble(&valid);
    if (valid && std::isfinite(dt) && dt > 0.0)
        progress.dtPs = dt;
}

// mdrun heads every energy block of its log with "Step Time" and puts the step and the time on
// the line below; the run's closing lines give its speed as "Performance: <ns/day> <hour/ns>".
void readLogLine(StageProgress& progress, const QString& line, double seconds)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    static const QRegularExpression stepHeader(QStringLiteral("^Step\\s+Time$"));
    const QStringList fields = line.split(whiteSpace, Qt::SkipEmptyParts);
    // The flag lives in the record, so a header read in one call still applies when its values
    // arrive in the next. Blank lines in between do not use it up.
    if (progress.stepValuesNext && !fields.isEmpty())
    {
        progress.stepValuesNext = false;
        bool valid = false;
        const qint64 step = fields[0].toLongLong(&valid);
        if (valid)
            RunProgress::noteStep(progress, step, seconds);
    }
    else if (stepHeader.match(line).hasMatch())
    {
        progress.stepValuesNext = true;
    }
    else if (fields.size() >= 2 && fields[0] == QLatin1String("Performance:"))
    {
        bool valid = false;
        const double nsPerDay = fields[1].toDouble(&valid);
        if (valid && std::isfinite(nsPerDay) && nsPerDay >= 0.0)
            progress.loggedNsPerDay = nsPerDay;
    }
}

// Steps per second between the first and the latest step seen; negative before two were seen
// at different times.
double stepsPerSecond(const StageProgress& progress)
{
    // Step 1000 at 10 s and step 5000 at 30 s give 4000 / 20 = 200 steps per second. The checks
    // also rule out a division by zero.
    const double wall = progress.stepSeconds - progress.firstSeconds;
    if (progress.firstStep < 0 || progress.step <= progress.firstStep || wall <= 0.0)
        return -1.0;
    return double(progress.step - progress.firstStep) / wall;
}

double nsPerDay(const StageProgress& progress)
{
    // The figure from the log's closing lines takes precedence over the estimate from the steps
    // seen.
    if (progress.loggedNsPerDay >= 0.0)
        return progress.loggedNsPerDay;
    const double rate = stepsPerSecond(progress);
    // Steps per second times ps per step, then seconds per day and ps per ns: 200 steps/s at 0.002
    // ps is 0.4 ps/s, or 34.56 ns/day.
    return rate < 0.0 ? -1.0 : rate * progress.dtPs * 86400.0 / 1000.0;
}

// The wall time the remaining steps take at the speed seen so far, counted down from the latest
// step seen; negative when it cannot be told or the stage is through.
double secondsLeft(const StageProgress& progress, double seconds)
{
    const double rate = stepsPerSecond(progress);
    if (progress.totalSteps < 0 || progress.step >= progress.totalSteps || rate <= 0.0)
        return -1.0;
    // With 45000 steps left at 200 per second the estimate is 225 s; 15 s after the latest step it
    // has dropped to 210 s, so it keeps moving between log blocks.
    const double left = double(progress.totalSteps - progress.step) / rate - (seconds - progress.stepSeconds);
    // An overdue step would push the result below zero, which callers read as "cannot be told",
    // hence the clamp.
    return std::max(0.0, left);
}

// "3 min", "2 h", "1 h 5 min", rounded to whole minutes ("3 分鐘", "1 小時 5 分鐘" in Chinese).
QString durationText(double seconds, bool chinese)
{
    // Rounding comes before the split into hours, so 3580 s becomes "1 h" and not "60 min", and
    // 3900 s becomes "1 h 5 min".
    const qint64 minutes = std::max<qint64>(1, qRound64(seconds / 60.0));
    const QString minuteUnit = chinese ? QStringLiteral(" 分鐘") : QStringLiteral(" min");
    const QString hourUnit = chinese ? QStringLiteral(" 小時") : QStringLiteral(" h");
    if (minutes < 60)
        return QString::number(minutes) + minuteUnit;
    const qint64 rest = minutes % 60;
    const QString hours = QString::number(minutes / 60) + hourUnit;
    return rest == 0 ? hours : hours + QLatin1Char(' ') + QString::number(rest) + minuteUnit;
}

// A minimisation stops when it converges, so its estimate is a bound.
QString timeLeftText(double seconds, bool minimization, bool chinese)
{
    if (chinese)
    {
        // Handled here because durationText raises anything shorter to one minute.
        if (seconds < 60.0)
            return QStringLiteral("剩餘不到 1 分鐘");
        return (minimization ? QStringLiteral("最多剩餘 ") : QStringLiteral("約剩餘 ")) + durationText(seconds, true);
    }
    if (seconds < 60.0)
        return "less than 1 min left";
    return (minimization ? "up to " : "about ") + durationText(seconds, false) + " left";
}

QString lengthText(double ps)
{
    return QString::number(ps, 'g', 10);
}

QString doneText(const StageProgress& progress, bool chinese)
{
    // The step is -1 until one is seen; that is shown as 0.
    const qint64 done = std::max<qint64>(0, progress.step);
    if (progress.minimization)
    {
        const QString steps = (chinese ? QStringLiteral("第 %1 步") : QStringLiteral("step %1")).arg(done);
        return progress.totalSteps < 0 ? steps : steps + QString(" / %1").arg(progress.totalSteps);
    }
    // Step 3100 at 0.002 ps reads "6.2", and with 5000 steps in total the line becomes "6.2 / 10
    // ps".
    const QString time = QString::number(double(done) * progress.dtPs, 'f', 1);
    if (progress.totalSteps < 0)
        return time + " ps";
    return time + " / " + lengthText(double(progress.totalSteps) * progress.dtPs) + " ps";
}

QString chineseStageName(const QString& marker)
{
    for (const MdStageFiles& stage : mdStages)
    {
        if (marker == QLatin1String(stage.marker))
            return QString::fromUtf8(stage.chineseName);
    }
    return QString();
}

} // namespace

StageProgress RunProgress::stageFor(const QString& runFolder, const QString& marker)
{
    StageProgress progress;
    progress.marker = marker;
    for (const MdStageFiles& stage : mdStages)
    {
        // A marker that matches no row leaves the record at its defaults, with an empty name and
        // log path.
        if (marker != QLatin1String(stage.marker))
            continue;
        const QDir folder(runFolder);
        progress.name = QString::fromLatin1(stage.name);
        progress.logPath = folder.filePath(QString::fromLatin1(stage.logFile));
        progress.minimization = marker == QLatin1String(mdStages[0].marker);
        readStageLength(QString::fromUtf8(regularFileBytes(folder.filePath(QString::fromLatin1(stage.mdpFile)))),
                        progress);
    }
    return progress;
}

void RunProgress::readLogTail(StageProgress& progress, double seconds)
{
    QFile file(progress.logPath);
    if (!QFileInfo(progress.logPath).isFile() || !file.open(QIODevice::ReadOnly))
        return;
    if (file.size() < progress.logOffset)
    {
        // A shorter file is a new log, not the one read so far.
        progress.logOffset = 0;
        progress.stepValuesNext = false;
    }
    if (!file.seek(progress.logOffset))
        return;
    const QByteArray tail = file.readAll();
    // mdrun may be in the middle of a line. Only text up to the last line break is used, and the
    // offset moves just past it, so the unfinished rest is read again next time: for "abc\nde" the
    // offset grows by 4.
    const qsizetype end = tail.lastIndexOf('\n');
    if (end < 0)
        return;
    progress.logOffset += end + 1;
    // Lines read in one call share the same clock value, a case noteStep has to allow for.
    for (const QByteArray& line : tail.left(end).split('\n'))
        readLogLine(progress, QString::fromLatin1(line).trimmed(), seconds);
}

void RunProgress::noteStep(StageProgress& progress, qint64 step, double seconds)
{
    // Repeated or older steps are ignored, so the same step may be reported by both the log and
    // the step lines without moving its time.
    if (step <= progress.step)
        return;
    // Steps that arrive together count from the latest of them, the one closest to that time.
    if (progress.firstStep < 0 || seconds <= progress.firstSeconds)
    {
        progress.firstStep = step;
        progress.firstSeconds = seconds;
    }
    progress.step = step;
    progress.stepSeconds = seconds;
}

qint64 RunProgress::lastStepLine(const QString& text)
{
    // The word boundary excludes words such as "timestep", and the required space excludes
    // "steps".
    static const QRegularExpression stepLine(R"(\bstep\s+([0-9]+))", QRegularExpression::CaseInsensitiveOption);
    qint64 last = -1;
    QRegularExpressionMatchIterator matches = stepLine.globalMatch(text);
    while (matches.hasNext())
    {
        bool valid = false;
        const qint64 step = matches.next().captured(1).toLongLong(&valid);
        // A number too large for 64 bits is passed over, and the previous match stands.
        if (valid)
            last = step;
    }
    return last;
}

double RunProgress::fractionDone(const StageProgress& progress)
{
    if (progress.totalSteps < 0)
        return -1.0;
    if (progress.step <= 0)
        return 0.0;
    // The divisor is at least 1 because nsteps 0 is a valid length, and the result is capped for
    // steps beyond the stated total.
    return std::min(1.0, double(progress.step) / double(std::max<qint64>(1, progress.totalSteps)));
}

QString RunProgress::detailText(const StageProgress& progress, double seconds, bool chinese)
{
    QStringList parts{chinese ? chineseStageName(progress.marker) : progress.name, doneText(progress, chinese)};
    // Minimization steps cover no simulated time, so a speed in ns/day would mean nothing for
    // them.
    const double speed = progress.minimization ? -1.0 : nsPerDay(progress);
    if (speed >= 0.0)
        parts << QString::number(speed, 'f', 1) + " ns/day";
    const double left = secondsLeft(progress, seconds);
    if (left >= 0.0)
        parts << timeLeftText(left, progress.minimization, chinese);
    return parts.join(QStringLiteral(" · "));
}

std::vector<ReplicateLine> RunProgress::replicateLines(const QString& text)
{
    static const QRegularExpression replicateLine(
        QStringLiteral(R"(^=== Replicate ([0-9]+)/([0-9]+): (\S+) ===\s*$)"), QRegularExpression::MultilineOption);
    std::vector<ReplicateLine> lines;
    for (const QRegularExpressionMatch& match : replicateLine.globalMatch(text))
    {
        ReplicateLine line;
        line.offset = match.capturedStart(0);
        line.position.number = match.captured(1).toInt();
        line.position.count = match.captured(2).toInt();
        line.position.folder = match.captured(3);
        // Drops impossible positions such as 4/3. A number too large for int converts to 0 and is
        // dropped as well.
        if (line.position.number >= 1 && line.position.number <= line.position.count)
            lines.push_back(line);
    }
    return lines;
}

int RunProgress::setPercent(int runPercent, const ReplicateRunPosition& position)
{
    const int percent = std::clamp(runPercent, 0, 100);
    if (position.count < 1)
        return percent;
    const int replicateShare = 100 - replicateStartPercent;
    // Counts in units of single-run percent: the preparation once, then 52 for each replicate.
    // Three replicates make 48 + 3 × 52 = 204.
    const int total = replicateStartPercent + replicateShare * position.count;
    // Replicate 2 of 3 at 74 percent gives 48 + 52 + 26 = 126 of 204, or 61. The preparation is
    // capped at 48, and a replicate below 48 counts as just started, so neither spills into a
    // neighbouring share.
    const int done = position.number < 1
                         ? std::min(percent, replicateStartPercent)
                         : replicateStartPercent + replicateShare * (position.number - 1)
                               + std::max(0, percent - replicateStartPercent);
    // Integer division rounds down, so 100 appears only when the last replicate is complete.
    return done * 100 / total;
}

QString RunProgress::replicateText(const ReplicateRunPosition& position, bool chinese)
{
    if (position.number < 1)
        return QString();
    return (chinese ? QStringLiteral("重複模擬 %1/%2") : QStringLiteral("Replicate %1/%2"))
        .arg(position.number)
        .arg(position.count);
}
