// The run banner, the progress bar driven by the pipeline's log and its mdrun stages' logs, the
// line under it, and the failure diagnosis.
#include "app/mainwindow.h"

#include "project/replicateset.h"
#include "project/runprogress.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{

const char idleBannerStyle[] = "QLabel { border: 2px solid #7a8492; border-radius: 8px; background: #eef1f5; color: "
                               "#3f4650; font-weight: 800; font-size: 18px; padding: 6px;}";
// Running is no alarm: neutral blue, so that the amber of a failure stands out.
const char runningBannerStyle[] = "QLabel { border: 3px solid #2f6fb0; border-radius: 8px; background: #eef4fb; "
                                  "color: #1f4e80; font-weight: 900; font-size: 20px; padding: 6px;}";
const char doneBannerStyle[] = "QLabel { border: 3px solid #16833a; border-radius: 8px; background: #effaf2; color: "
                               "#16833a; font-weight: 900; font-size: 20px; padding: 6px;}";
const char failedBannerStyle[] = "QLabel { border: 3px solid #d97800; border-radius: 8px; background: #fff6e8; "
                                 "color: #b35a00; font-weight: 900; font-size: 20px; padding: 6px;}";
const char normalBarStyle[] = "QProgressBar { border: 1px solid #aab0ba; border-radius: 6px; background: #f4f6f8; "
                              "text-align: center; font-weight: 700; }QProgressBar::chunk { border-radius: 5px; "
                              "background: #3b7dc4; }";
const char completeBarStyle[] = "QProgressBar { border: 1px solid #16833a; border-radius: 6px; background: #effaf2; "
                                "text-align: center; font-weight: 700; }QProgressBar::chunk { border-radius: 5px; "
                                "background: #16833a; }";
const char failedBarStyle[] = "QProgressBar { border: 1px solid #d97800; border-radius: 6px; background: #fff9ef; "
                              "text-align: center; font-weight: 700; }QProgressBar::chunk { border-radius: 5px; "
                              "background: #d97800; }";
const char failedDetailStyle[] = "QLabel { border: 1px solid #e0a24a; border-radius: 6px; background: #fff9ef; color: "
                                 "#8a4a00; padding: 5px; font-weight: 600;}";
// The detail line as the Setup tab builds it; a new run leaves the failure style of the last one.
const char neutralDetailStyle[] = "QLabel { border: 1px solid #d6d8dc; border-radius: 6px; background: #fbfbfc; "
                                  "color: #4a4f58; padding: 5px; }";

struct StageMarker
{
    const char* marker;
    int percent;
};

// Stage markers of the pipeline scripts and the progress each stands for.
const StageMarker stageMarkers[] = {
    {"[0/12]", 2},   {"[1/12]", 5},   {"[2/12]", 10},  {"[3/12]", 15},  {"[4/12]", 20},  {"[5/12]", 28},
    {"[6/12]", 36},  {"[7/12]", RunProgress::replicateStartPercent},
    {"[8/12]", 62},  {"[9/12]", 76},  {"[10/12]", 94}, {"[11/12]", 98},
};

struct StepBand
{
    int low;
    int high;
};

// Inside the long stages (minimisation, NVT, NPT, production) of unknown length each logged step
// line nudges the bar by one point, never past the band of its stage.
const StepBand stepBands[] = {{35, 47}, {48, 61}, {62, 75}, {76, 95}};

bool containsStepLine(const QString& text)
{
    static const QRegularExpression stepLine(R"(\bstep\s+([0-9]+))", QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = stepLine.match(text);
    if (!match.hasMatch())
        return false;
    bool valid = false;
    match.captured(1).toInt(&valid);
    return valid;
}

// The marker a line of the pipeline log opens with, or null.
const char* stageMarkerOf(const QString& line)
{
    for (const StageMarker& stage : stageMarkers)
    {
        if (line.startsWith(QLatin1String(stage.marker)))
            return stage.marker;
    }
    return nullptr;
}

// GROMACS opens the output of every command with a banner such as
// ":-) GROMACS - gmx grompp, 2022.5 (-:".
bool isEngineBanner(const QString& line)
{
    return line.startsWith(QLatin1String(":-) GROMACS - "));
}

// The first line of the failing step's output: after the last stage marker and, inside that
// stage, at the banner of the last engine command. Earlier commands may have printed errors they
// recovered from, such as the neutralisation grompp's expected net-charge warning before its retry.
int failingStepStart(const QStringList& lines)
{
    for (int index = lines.size() - 1; index >= 0; --index)
    {
        const QString line = lines[index].trimmed();
        if (isEngineBanner(line))
            return index;
        if (stageMarkerOf(line))
            return index + 1;
    }
    return 0;
}

QString lastStageMarker(const QStringList& lines)
{
    for (int index = lines.size() - 1; index >= 0; --index)
    {
        if (const char* marker = stageMarkerOf(lines[index].trimmed()))
            return QString::fromLatin1(marker);
    }
    return QString();
}

// grompp lists each mistake of an input file as "ERROR 1 [file minim.mdp, line 14]:" before its
// fatal error, which only counts them.
bool isInputFileError(const QString& line)
{
    static const QRegularExpression inputFileError(R"(^ERROR \d+ \[file )");
    return inputFileError.match(line).hasMatch();
}

bool isFailureLine(const QString& line)
{
    static const char* const keywords[] = {"Fatal error",       "Inconsistency in user input", "Cannot compute",
                                           "No such file",      "not recognized",              "command not found",
                                           "Cannot write",      "ended by signal"};
    for (const char* keyword : keywords)
    {
        if (line.contains(QLatin1String(keyword), Qt::CaseInsensitive))
            return true;
    }
    return (line.contains("Residue", Qt::CaseInsensitive) && line.contains("not found", Qt::CaseInsensitive))
           || line.contains(QStringLiteral("不是內部或外部命令")) || isInputFileError(line);
}

// GROMACS closes an error block with its troubleshooting hint and a dashed rule.
bool endsEngineErrorBlock(const QString& line)
{
    return line.startsWith(QLatin1String("For more information and tips for troubleshooting"))
           || line.startsWith(QLatin1String("-----"));
}

// The scripts' failure label, "FAILED." and what failed; it closes the failing step's output.
bool isFailureLabel(const QString& line)
{
    return line.startsWith(QLatin1String("FAILED."));
}

// The failure line and the lines after it, eight lines in all at most and never past the end of
// a GROMACS error block or the failure label, trimmed and joined with single spaces; empty lines
// are skipped. A failure label that names the failure itself is reported without its "FAILED.".
QString failureReport(const QStringList& lines, int first)
{
    const QString firstLine = lines[first].trimmed();
    if (isFailureLabel(firstLine))
        return firstLine.mid(int(qstrlen("FAILED."))).trimmed();
    QStringList report{firstLine};
    const int end = std::min<int>(first + 8, lines.size());
    for (int index = first + 1; index < end; ++index)
    {
        const QString line = lines[index].trimmed();
        if (endsEngineErrorBlock(line) || isFailureLabel(line))
            break;
        if (!line.isEmpty())
            report << line;
    }
    return report.join(QLatin1Char(' '));
}

// The stage marker the text logs last, or null.
const StageMarker* lastStageMarkerIn(const QString& text)
{
    const StageMarker* last = nullptr;
    qsizetype lastIndex = -1;
    for (const StageMarker& stage : stageMarkers)
    {
        const qsizetype index = text.lastIndexOf(QLatin1String(stage.marker));
        if (index > lastIndex)
        {
            last = &stage;
            lastIndex = index;
        }
    }
    return last;
}

// The line of text that holds the last occurrence of marker, trimmed.
QString lineWith(const QString& text, const char* marker)
{
    const qsizetype index = text.lastIndexOf(QLatin1String(marker));
    const qsizetype start = text.lastIndexOf(QLatin1Char('\n'), index) + 1;
    const qsizetype end = text.indexOf(QLatin1Char('\n'), index);
    return text.mid(start, end < 0 ? -1 : end - start).trimmed();
}

// The bar's share of a stage: from its marker's target up to the next marker's.
std::pair<int, int> stageShare(const QString& marker)
{
    const int count = int(std::size(stageMarkers));
    for (int index = 0; index + 1 < count; ++index)
    {
        if (marker == QLatin1String(stageMarkers[index].marker))
            return {stageMarkers[index].percent, stageMarkers[index + 1].percent};
    }
    return {0, 0};
}

// The Chinese names of the pipeline's stages, by marker; the English detail line is the script's
// own marker line.
const std::pair<const char*, const char*> chineseStageLines[] = {
    {"[0/12]", "[0/12] 檢查 GROMACS"},
    {"[1/12]", "[1/12] pdb2gmx 建立拓撲"},
    {"[2/12]", "[2/12] editconf 定義模擬盒"},
    {"[3/12]", "[3/12] solvate 加入溶劑"},
    {"[4/12]", "[4/12] 中和蛋白質淨電荷"},
    {"[5/12]", "[5/12] 加入指定的中性背景鹽"},
    {"[6/12]", "[6/12] 能量最小化"},
    {"[7/12]", "[7/12] NVT 平衡"},
    {"[8/12]", "[8/12] NPT 平衡"},
    {"[9/12]", "[9/12] 正式MD模擬"},
    {"[10/12]", "[10/12] 連續不跳躍軌跡（供解離檢查與界面指標）"},
    {"[11/12]", "[11/12] 流程完成"},
};

QString stageLineText(const QString& marker, const QString& englishLine, bool chinese)
{
    if (!chinese)
        return englishLine;
    for (const auto& [stageMarker, line] : chineseStageLines)
    {
        if (marker == QLatin1String(stageMarker))
            return QString::fromUtf8(line);
    }
    return englishLine;
}

// Failure reasons worded by the workbench and its scripts, in Chinese; what the engine printed
// is shown as the engine wrote it.
struct ReasonPattern
{
    const char* english; // a regular expression over the whole reason
    const char* chinese; // its Chinese wording, \1 and \2 standing for the captures
};

const ReasonPattern chineseReasons[] = {
    {"^Stopped by user$", "已由使用者停止"},
    {"^GROMACS executable not found: (.*)$", "找不到 GROMACS 執行檔：\\1"},
    {"^Could not start the pipeline interpreter: (.*)$", "無法啟動流程直譯器：\\1"},
    {"^The command on line (\\d+) was ended by signal (\\d+): (.*)$", "第 \\1 行的指令被訊號 \\2 終止：\\3"},
    {"^The command on line (\\d+) exited with status (\\d+): (.*)$", "第 \\1 行的指令以狀態 \\2 結束：\\3"},
    {"^Cannot write into the run folder: (.*)$", "無法寫入執行資料夾：\\1"},
    {"^Cannot write: (.*)$", "無法寫入：\\1"},
    {"^A trajectory conversion was ended by signal (\\d+)\\.$", "軌跡轉換被訊號 \\1 終止。"},
    {"^Neutralisation preprocessing failed, and not only for the single expected net-charge warning; see its "
     "messages above\\.$",
     "中和前處理失敗，且不只是預期中的單一淨電荷警告；請見上方訊息。"},
    {"^See the first GROMACS error above\\.$", "請見上方第一個 GROMACS 錯誤。"},
};

QString failureReasonText(const QString& reason, bool chinese)
{
    if (!chinese)
        return reason;
    for (const ReasonPattern& pattern : chineseReasons)
    {
        const QRegularExpression expression(QString::fromUtf8(pattern.english));
        const QRegularExpressionMatch match = expression.match(reason);
        if (!match.hasMatch())
            continue;
        QString text = QString::fromUtf8(pattern.chinese);
        for (int capture = expression.captureCount(); capture >= 1; --capture)
            text.replace(QStringLiteral("\\") + QString::number(capture), match.captured(capture));
        return text;
    }
    return reason;
}

double stageSeconds(const MainWindow& window)
{
    return double(window.stageClock.elapsed()) / 1000.0;
}

// The detail line tells the stage's progress; the bar moves within the stage's share, never back
// and never onto the next stage's target before its marker.
void showStageProgress(MainWindow& window)
{
    window.setLiveText(window.runStatusDetailLabel, [&window] {
        return RunProgress::detailText(window.stageProgress, stageSeconds(window), window.chineseUi());
    });
    const double fraction = RunProgress::fractionDone(window.stageProgress);
    if (fraction < 0.0)
        return;
    const auto [low, high] = stageShare(window.stageProgress.marker);
    const int target = std::min(high - 1, low + int(fraction * double(high - low)));
    window.setRunProgress(std::max(window.runPercent, target));
}

// The folder whose MDP files and logs the running stage uses: the run folder, or in a replicate
// set the running replicate's folder.
QString stageFolder(const MainWindow& window)
{
    const QString runFolder = window.runProcess.workingDirectory();
    if (runFolder.isEmpty() || window.runReplicate.folder.isEmpty())
        return runFolder;
    return QDir(runFolder).filePath(window.runReplicate.folder);
}

// A stage marker of the run opens the stage it names: an mdrun stage is followed through its log
// from then on, any other stage is shown by its marker line.
void followStageOpenedIn(MainWindow& window, const QString& text)
{
    const StageMarker* stage = lastStageMarkerIn(text);
    const QString runFolder = stageFolder(window);
    if (!stage || runFolder.isEmpty())
        return;
    const QString marker = QString::fromLatin1(stage->marker);
    const QString line = lineWith(text, stage->marker);
    window.runStageMarker = marker;
    window.runStageLine = line;
    window.runProgressBar->setFormat(window.runProgressText());
    window.stageProgress = RunProgress::stageFor(runFolder, marker);
    window.stageClock.start();
    if (window.stageProgress.name.isEmpty())
    {
        window.stageProgressTimer.stop();
        window.setLiveText(window.runStatusDetailLabel,
                           [&window, marker, line] { return stageLineText(marker, line, window.chineseUi()); });
        return;
    }
    window.stageProgressTimer.start();
    showStageProgress(window);
}

void endStageProgress(MainWindow& window)
{
    window.stageProgressTimer.stop();
    window.stageProgress = StageProgress();
}

// The markers, the DONE and the step lines of output from one pipeline run (the single run, the
// set's preparation or one replicate).
void followRunOutput(MainWindow& window, const QString& text)
{
    const int current = window.runPercent;
    for (const StageMarker& stage : stageMarkers)
    {
        if (text.contains(QLatin1String(stage.marker)))
            window.setRunProgress(std::max(current, stage.percent));
    }
    if (text.contains(QLatin1String("DONE")))
        window.setRunProgress(100);
    followStageOpenedIn(window, text);
    const qint64 step = RunProgress::lastStepLine(text);
    if (!window.stageProgress.name.isEmpty() && step >= 0)
    {
        RunProgress::noteStep(window.stageProgress, step, stageSeconds(window));
        showStageProgress(window);
    }
    if (RunProgress::fractionDone(window.stageProgress) >= 0.0 || !containsStepLine(text))
        return;
    const int value = window.runPercent;
    for (const StepBand& band : stepBands)
    {
        if (value >= band.low && value <= band.high)
        {
            window.setRunProgress(std::min(value + 1, band.high));
            return;
        }
    }
}

// A replicate of the set starts its own stages: the bar goes on from the end of the one before.
void enterReplicate(MainWindow& window, const ReplicateRunPosition& position)
{
    endStageProgress(window);
    window.runReplicate = position;
    window.runStageMarker.clear();
    window.runStageLine.clear();
    window.setRunProgress(RunProgress::replicateStartPercent);
}

void resetRunPosition(MainWindow& window)
{
    window.runReplicate = ReplicateRunPosition();
    window.runStageMarker.clear();
    window.runStageLine.clear();
}

} // namespace

void MainWindow::setRunProgress(int percent)
{
    runPercent = std::clamp(percent, 0, 100);
    const int value = RunProgress::setPercent(runPercent, runReplicate);
    runProgressBar->setValue(value);
    runProgressBar->setFormat(runProgressText());
    runProgressBar->setStyleSheet(value > 99 ? completeBarStyle : normalBarStyle);
}

// "57%", or in a replicate set's run "Replicate 2/3 · [9/12] production MD · 57%".
QString MainWindow::runProgressText() const
{
    const QString percent = QString("%1%").arg(runProgressBar->value());
    const QString replicate = RunProgress::replicateText(runReplicate, chineseUi());
    if (replicate.isEmpty())
        return percent;
    QStringList parts{replicate};
    if (!runStageMarker.isEmpty())
        parts << stageLineText(runStageMarker, runStageLine, chineseUi());
    parts << percent;
    return parts.join(QStringLiteral(" · "));
}

void MainWindow::followReplicatesOf(const QString& runFolder)
{
    runReplicate = ReplicateRunPosition();
    QStringList replicates;
    if (ReplicateSet::isReplicateSet(runFolder) && ReplicateSet::replicateFolders(runFolder, replicates))
        runReplicate.count = int(replicates.size());
    setRunProgress(runPercent);
}

void MainWindow::setRunStatusIdle()
{
    runningDotsTimer.stop();
    endStageProgress(*this);
    resetRunPosition(*this);
    runningDotsCounter = 0;
    setRunProgress(0);
    setLiveText(runStatusDetailLabel, {});
    runStatusDetailLabel->setStyleSheet(neutralDetailStyle);
    setLiveText(runStatusLabel, [this] { return uiText("READY", "就緒"); });
    runStatusLabel->setStyleSheet(idleBannerStyle);
}

// Every run starts from an empty bar and a neutral detail line, whatever the last run left.
void MainWindow::setRunStatusRunning()
{
    runningDotsCounter = 0;
    endStageProgress(*this);
    resetRunPosition(*this);
    setRunProgress(0);
    setLiveText(runStatusDetailLabel, {});
    runStatusDetailLabel->setStyleSheet(neutralDetailStyle);
    showRunningBanner(1);
    runStatusLabel->setStyleSheet(runningBannerStyle);
    runningDotsTimer.start();
}

void MainWindow::setRunStatusDone()
{
    runningDotsTimer.stop();
    endStageProgress(*this);
    setLiveText(runStatusDetailLabel, {});
    resetRunPosition(*this);
    runningDotsCounter = 0;
    setRunProgress(100);
    setLiveText(runStatusLabel, [this] { return uiText("● DONE", "● 完成"); });
    runStatusLabel->setStyleSheet(doneBannerStyle);
}

void MainWindow::setRunStatusFail(const QString& reason)
{
    runningDotsTimer.stop();
    endStageProgress(*this);
    runningDotsCounter = 0;
    runProgressBar->setStyleSheet(failedBarStyle);
    setLiveText(runStatusLabel, [this] { return uiText("● FAIL", "● 失敗"); });
    runStatusLabel->setStyleSheet(failedBannerStyle);
    const QString given = reason.trimmed();
    setLiveText(runStatusDetailLabel, [this, given] {
        const QString shown =
            given.isEmpty() ? uiText("GROMACS failed. Check the log above for the first Fatal error or Inconsistency "
                                     "message.",
                                     "GROMACS 執行失敗。請在上方紀錄中找出第一個 Fatal error 或 Inconsistency 訊息。")
                            : failureReasonText(given, chineseUi());
        return uiText("Failure reason: ", "失敗原因：") + shown;
    });
    runStatusDetailLabel->setStyleSheet(failedDetailStyle);
}

void MainWindow::updateRunningDots()
{
    runningDotsCounter = (runningDotsCounter + 1) % 3;
    showRunningBanner(runningDotsCounter + 1);
}

void MainWindow::showRunningBanner(int dots)
{
    setLiveText(runStatusLabel, [this, dots] { return uiText("● Running", "● 執行中") + QString(dots, QLatin1Char('.')); });
}

void MainWindow::updateRunProgressFromLog(const QString& text)
{
    qsizetype start = 0;
    for (const ReplicateLine& line : RunProgress::replicateLines(text))
    {
        followRunOutput(*this, text.mid(start, line.offset - start));
        enterReplicate(*this, line.position);
        start = line.offset;
    }
    followRunOutput(*this, text.mid(start));
}

void MainWindow::pollStageProgress()
{
    if (stageProgress.name.isEmpty())
        return;
    RunProgress::readLogTail(stageProgress, stageSeconds(*this));
    showStageProgress(*this);
}

QString MainWindow::extractFailureReason(const QString& logText) const
{
    const QStringList lines = logText.split(QLatin1Char('\n'));
    for (int index = failingStepStart(lines); index < lines.size(); ++index)
    {
        if (isFailureLine(lines[index].trimmed()))
            return failureReport(lines, index);
    }
    for (int index = lines.size() - 1; index >= 0; --index)
    {
        const QString line = lines[index].trimmed();
        if (!line.isEmpty() && !line.contains("FAILED", Qt::CaseInsensitive)
            && !line.contains("Common causes", Qt::CaseInsensitive))
            return line;
    }
    return QString();
}

QString MainWindow::runFailureReason() const
{
    if (runStoppedByUser)
        return "Stopped by user";
    // The first stage only asks the engine for its version: failing there, the engine did not run.
    if (lastStageMarker(runLog.split(QLatin1Char('\n'))) == QLatin1String("[0/12]"))
        return "GROMACS executable not found: " + runEngine;
    return extractFailureReason(runLog);
}
