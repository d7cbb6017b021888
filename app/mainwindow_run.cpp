// Project generation, the pipeline run and its progress display.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "platform/scriptrunner.h"
#include "platform/workspace.h"
#include "project/gromacsproject.h"
#include "project/replicateproject.h"
#include "project/runcontinuation.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <utility>

namespace
{

using TextPair = std::pair<const char*, const char*>; // English, Traditional Chinese

// The information boxes that refuse an action while a task runs, one text per task.
struct BusyRefusals
{
    // Shown for a running console command, which refusedWhileBusy tests before the other two
    // tasks.
    TextPair console;
    TextPair analysis;
    TextPair run;
};

// The entries follow the order of the members in BusyRefusals: console, analysis, run. Swapping
// two of them would still compile but name the wrong task.
const BusyRefusals runRefusals = {
    {"Stop the console analysis command before launching a simulation.", "請先停止主控台分析指令，再啟動模擬。"},
    {"Wait for the current analysis task before running another simulation.", "請等目前的分析工作結束，再執行另一個模擬。"},
    {"A GROMACS process launched by this application is already running.", "本程式啟動的 GROMACS 程序已在執行中。"},
};

// Same order as above. Generation is refused during any task, just as a run is.
const BusyRefusals generationRefusals = {
    {"Stop the console analysis command before generating a project.", "請先停止主控台分析指令，再產生專案。"},
    {"Wait for the current analysis task before generating a project.", "請等目前的分析工作結束，再產生專案。"},
    {"Wait for the current GROMACS run to finish before generating a project.", "請等目前的 GROMACS 執行結束，再產生專案。"},
};

// Picks the language at the moment of the call, so the tables can stay constant while the
// interface language changes.
QString pick(const MainWindow& window, const TextPair& pair)
{
    return window.uiText(pair.first, pair.second);
}

// Returns true when the action must be dropped, after telling the user why; callers simply return.
// Only the first busy task found is named, even when several are running.
bool refusedWhileBusy(MainWindow& window, const BusyRefusals& refusals)
{
    if (window.consoleProcess.state() != QProcess::NotRunning)
        Dialogs::information(&window, window.uiText("Console analysis running", "主控台分析執行中"),
                             pick(window, refusals.console));
    else if (window.analysisProcess.state() != QProcess::NotRunning)
        Dialogs::information(&window, window.uiText("Analysis running", "分析執行中"), pick(window, refusals.analysis));
    else if (window.runProcess.state() != QProcess::NotRunning)
        Dialogs::information(&window, window.uiText("Running", "執行中"), pick(window, refusals.run));
    else
        return false;
    return true;
}

} // namespace

// Comparing with NotRunning also counts a process that is still starting, so a second task cannot
// slip in before the first one is up.
bool MainWindow::anyTaskRunning() const
{
    return runProcess.state() != QProcess::NotRunning || analysisProcess.state() != QProcess::NotRunning
           || consoleProcess.state() != QProcess::NotRunning;
}

// Meaningful only while anyTaskRunning is true: the console command is the remaining case and is
// not tested, so an idle window would get its name as well.
QString MainWindow::runningTaskName() const
{
    if (runProcess.state() != QProcess::NotRunning)
        return uiText("A GROMACS simulation", "GROMACS 模擬");
    if (analysisProcess.state() != QProcess::NotRunning)
        return uiText("The standard GROMACS analysis", "標準 GROMACS 分析");
    return uiText("A console analysis command", "主控台分析指令");
}

// The question is asked only when a task is running. Refusing it keeps the window open and the
// tasks untouched; in every other case all tasks are stopped before the close is accepted.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (anyTaskRunning()
        && !Dialogs::question(this, uiText("Close Quor MD", "關閉 Quor MD"),
                              QString(uiText("%1 is still running.\nClosing stops it and every GROMACS process it "
                                             "started. Close Quor MD anyway?",
                                             "%1仍在執行中。\n關閉會停止它以及它啟動的所有 GROMACS 程序。仍要關閉 Quor MD 嗎？"))
                                  .arg(runningTaskName())))
    {
        event->ignore();
        return;
    }
    stopAllTasks();
    event->accept();
}

// Ends every task with all the engine processes it started. The window's handlers are
// disconnected first, so that no end-of-task handling runs while the window closes.
void MainWindow::stopAllTasks()
{
    // The timers stop first, so that no progress update fires while the processes are being ended.
    runningDotsTimer.stop();
    stageProgressTimer.stop();
    stopClusterQuery();
    for (QProcess* process : {&runProcess, &analysisProcess, &consoleProcess})
    {
        // Done for idle processes too, before the state is tested. Killing first would let the
        // finished signal reach handlers that write to the log and widgets of a closing window.
        disconnect(process, nullptr, this, nullptr);
        if (process->state() == QProcess::NotRunning)
            continue;
        Platform::killProcessTree(*process);
        // Waits for the process to end, for at most Qt's default of 30 seconds, so that it is not
        // still running when its QProcess object is destroyed.
        process->waitForFinished();
    }
}

// Works out a new folder name but creates only the workspace around it. The workspace is the first
// non-blank choice of the stored one, the project field and the platform default.
QString MainWindow::makeIsolatedRunDirectory(const QString& prefix) const
{
    QString root = workspaceDir.trimmed();
    if (root.isEmpty())
        root = projectDirEdit->text().trimmed();
    if (root.isEmpty())
        root = Platform::defaultWorkspaceDir();
    root = RunFolders::workspaceFor(root);
    QDir().mkpath(root);

    const QDir rootDir(root);
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss");
    QString candidate = rootDir.filePath(prefix + "_" + stamp);
    // The stamp has a resolution of one second, so two folders made in the same second would
    // collide. For prefix run and stamp S, the names tried are run_S, run_S_1, run_S_2 and so on
    // until one is free.
    for (int suffix = 1; QFileInfo::exists(candidate); ++suffix)
        candidate = rootDir.filePath(QString("%1_%2_%3").arg(prefix, stamp).arg(suffix));
    return QDir::cleanPath(candidate);
}

// Runs the checks afresh instead of using the last report, as the widgets may have changed since.
// Warnings let the action pass; any error shows the given refusal and returns false.
bool MainWindow::preflightAllows(const QString& refusal)
{
    saveSettings();
    runPreflight();
    if (preflightReport.errorCount == 0)
        return true;
    Dialogs::warning(this, uiText("Preflight failed", "前置檢查未通過"), refusal);
    return false;
}

// Shared by generation and running. It writes the new folder into the caller's settings and makes
// it the current run, but only after the files were generated; on failure the previous run stays
// current.
bool MainWindow::generateIsolatedProject(const QString& prefix, GromacsProjectSettings& settings)
{
    // Comes before the folder name is chosen, so declining here leaves nothing to undo.
    if (!customMdpTextsConfirmed(settings))
        return false;
    settings.projectDir = makeIsolatedRunDirectory(prefix);
    // More than one replicate makes a replicate set: the system prepared once in the folder,
    // then one folder per replicate with its own seed.
    const int replicates = replicatesSpin->value();
    QString error;
    // With a value of 1 this is the plain project; from 2 upwards the replicate generator gets the
    // count as well.
    const bool generated = replicates > 1
                               ? ReplicateProject::generate(settings, replicates, proteins, preflightReport, &error)
                               : GromacsProject::generate(settings, proteins, preflightReport, &error);
    if (!generated)
    {
        Dialogs::warning(this, uiText("Generate failed", "產生失敗"), error);
        return false;
    }
    setCurrentRun(settings.projectDir);
    return true;
}

// Refusals come from the cheapest check to the most costly: running tasks, then preflight, then
// generation. Each step reports its own failure, so this method just returns.
void MainWindow::generateProject()
{
    if (refusedWhileBusy(*this, generationRefusals))
        return;
    if (!preflightAllows(uiText("Blocking errors remain. Fix them before generating a research-grade GROMACS project.",
                                "仍有阻擋性錯誤。請先修正，再產生研究等級的 GROMACS 專案。")))
        return;
    GromacsProjectSettings settings = currentProjectSettings();
    useWorkspaceField();
    if (!generateIsolatedProject("prepared", settings))
        return;
    // Read after generation, when setCurrentRun has been given the new folder.
    const QString folder = currentProjectDir;
    const int replicates = replicatesSpin->value();
    if (replicates > 1)
    {
        appendLog(QString("Generated replicate set of %1 replicates: %2").arg(replicates).arg(folder));
        Dialogs::information(this, uiText("Generated", "已產生"),
                             QString(uiText("Replicate set of %1 independent replicates generated in a new isolated "
                                            "folder:\n",
                                            "已在新的獨立資料夾中產生 %1 個獨立重複模擬的重複模擬組：\n"))
                                     .arg(replicates)
                                 + folder);
        return;
    }
    appendLog("Generated isolated GROMACS project: " + folder);
    Dialogs::information(this, uiText("Generated", "已產生"),
                         uiText("GROMACS project generated in a new isolated folder:\n",
                                "GROMACS 專案已產生於新的獨立資料夾：\n")
                             + folder);
}

// Goes through the same checks as generateProject, then starts the script of the freshly generated
// folder. Every run therefore has a folder of its own.
void MainWindow::runProject()
{
    if (refusedWhileBusy(*this, runRefusals))
        return;
    if (!preflightAllows(uiText("Blocking errors remain. Fix them before running the GROMACS project.",
                                "仍有阻擋性錯誤。請先修正，再執行 GROMACS 專案。")))
        return;

    GromacsProjectSettings projectSettings = currentProjectSettings();
    // "Run GROMACS" runs on this computer; "Submit to Slurm" is the cluster's way.
    projectSettings.slurm.enabled = false;
    useWorkspaceField();
    if (!generateIsolatedProject("run", projectSettings))
        return;
    const QString folder = currentProjectDir;
    // A last check before the process is started with this folder as its working directory.
    if (!QFileInfo(folder).isDir())
    {
        Dialogs::warning(this, uiText("Run failed", "執行失敗"),
                         uiText("The isolated run directory was not created:\n", "未能建立獨立的執行資料夾：\n") + folder);
        return;
    }

    // The log is cleared here, so this has to come before logRunSettings or the settings would be
    // wiped.
    prepareRunLog(projectSettings.gmxPath, false);
    logRunSettings(folder, projectSettings);
    startRunScript(folder, "run_project", uiText("Run failed", "執行失敗"));
}

// Resets what the previous run left behind. It must precede startRunScript, because runFinished
// later reads the extension flag set here.
void MainWindow::prepareRunLog(const QString& gmx, bool extension)
{
    runLog.clear();
    setLiveText(runStatusDetailLabel, {});
    // A blank engine path falls back to the command gmx; surrounding spaces are removed.
    runEngine = gmx.trimmed().isEmpty() ? QString("gmx") : gmx.trimmed();
    runStoppedByUser = false;
    runExtendsProduction = extension;
}

// Runs a script of the folder as the pipeline, with its output in the log and the progress bar;
// a script that is not there for this system is named in a warning instead.
void MainWindow::startRunScript(const QString& folder, const QString& baseName, const QString& failureTitle)
{
    const QString script = Platform::scriptFileName(baseName);
    // Tested before any state changes, so a missing script leaves the status, the buttons and the
    // folder's run record as they were.
    if (!QFileInfo::exists(QDir(folder).filePath(script)))
    {
        Dialogs::warning(this, failureTitle,
                         QString(uiText("%1 was not written into the run folder, so it cannot run on this "
                                        "system.\nFolder: %2",
                                        "執行資料夾中沒有 %1，因此無法在此系統上執行。\n資料夾：%2"))
                             .arg(script, folder));
        return;
    }
    QString error;
    // Failing to write the marker is only logged; the simulation starts all the same.
    if (!RunFolders::markRunning(folder, &error))
        appendLog(error);
    appendLog("Running " + script + " in " + folder);
    // The working directory doubles as the record of which folder is running: recordRunEnd reads
    // it back when the process ends.
    runProcess.setWorkingDirectory(folder);
    setRunStatusRunning();
    followReplicatesOf(folder);
    newTaskButton->setEnabled(false);
    const Platform::ScriptCommand command = Platform::scriptCommand(folder, baseName);
    // start returns before the outcome is known. A failure to launch is handled in
    // runFailedToStart and a normal end in runFinished.
    runProcess.start(command.program, command.arguments, QIODevice::ReadWrite);
    refreshRunPicker();
    // Called after start, when the process no longer counts as idle, so the continue and extend
    // controls become disabled.
    updateContinuationButtons();
}

// Writes a continuation script into the chosen run folder and runs it there, so unlike runProject
// it makes no new folder. The log is not cleared until the script has been written, which keeps
// the old log when that fails.
void MainWindow::continueRun()
{
    if (refusedWhileBusy(*this, runRefusals) || !currentRunChosen(uiText("continuing it", "繼續模擬")))
        return;
    const QString folder = currentProjectDir;
    QString summary;
    QString error;
    if (!RunContinuation::writeContinueScript(folder, QString(), &summary, &error))
    {
        Dialogs::warning(this, uiText("Cannot continue the run", "無法繼續模擬"),
                         uiText("Nothing was changed.\n", "未做任何變更。\n") + error);
        return;
    }
    prepareRunLog(gmxPathEdit->text(), false);
    appendLog(summary);
    // startRunScript adds the suffix for the platform itself, so the script name is passed without
    // one.
    startRunScript(folder, QFileInfo(RunContinuation::continueScriptName).completeBaseName(),
                   uiText("Cannot continue the run", "無法繼續模擬"));
}

// Works like continueRun, but the script is written for the number of nanoseconds in the spin box.
void MainWindow::extendRun()
{
    if (refusedWhileBusy(*this, runRefusals) || !currentRunChosen(uiText("extending it", "延長正式MD模擬")))
        return;
    const QString folder = currentProjectDir;
    QString summary;
    QString error;
    if (!RunContinuation::writeExtendScript(folder, extendNsSpin->value(), QString(), &summary, &error))
    {
        Dialogs::warning(this, uiText("Cannot extend the production", "無法延長正式MD模擬"),
                         uiText("Nothing was changed.\n", "未做任何變更。\n") + error);
        return;
    }
    // The true marks this run as an extension, which makes runFinished remind the user to repeat
    // the analysis.
    prepareRunLog(gmxPathEdit->text(), true);
    appendLog(summary);
    startRunScript(folder, QFileInfo(RunContinuation::extendScriptName).completeBaseName(),
                   uiText("Cannot extend the production", "無法延長正式MD模擬"));
}

// The null check allows calls before the buttons are built. Afterwards the three controls are
// enabled together, when the current run is an existing folder and no task is running.
void MainWindow::updateContinuationButtons()
{
    if (!continueRunButton)
        return;
    const bool possible = !currentProjectDir.isEmpty() && QFileInfo(currentProjectDir).isDir() && !anyTaskRunning();
    for (QWidget* control : std::initializer_list<QWidget*>{continueRunButton, extendRunButton, extendNsSpin})
        control->setEnabled(possible);
}

// The run folder keeps how its pipeline ended, for the run picker of this and later sessions.
void MainWindow::recordRunEnd(bool succeeded, const QString& detail)
{
    QString error;
    // Uses the folder the process was started in and not currentProjectDir, which may point to
    // another run by the time this one ends.
    if (!RunFolders::markEnded(runProcess.workingDirectory(), succeeded, detail, &error))
        appendLog(error);
    refreshRunPicker();
}

void MainWindow::logRunSettings(const QString& folder, const GromacsProjectSettings& settings)
{
    const int interval = GromacsProject::productionOutputInterval(settings);
    appendLog("Created isolated run directory: " + folder);
    appendLog("Previous result folders are never overwritten or moved by a new run.");
    // The frame interval is the output step count times 0.002 ps: an interval of 5000 steps is
    // logged as 10.000 ps.
    appendLog(QString("Current Production MD setting: %1 ps | nsteps=%2 | target frames≈%3 | nstxout-compressed=%4 | "
                      "frame interval≈%5 ps")
                  .arg(settings.productionPs)
                  .arg(GromacsProject::productionSteps(settings))
                  .arg(settings.approxFrames == 5000 ? 5000 : 1000)
                  .arg(interval)
                  .arg(QString::number(interval * 0.002, 'f', 3)));
}

void MainWindow::stopRun()
{
    if (runProcess.state() == QProcess::NotRunning)
        return;
    // Set before the kill, so that any handling of the process's end already finds it.
    runStoppedByUser = true;
    Platform::killProcessTree(runProcess);
    setRunStatusIdle();
    newTaskButton->setEnabled(true);
    appendLog("Process killed.");
}

// Closes a run in the window and in its folder. Exit code 0 is a success; any other code is a
// failure, with its reason shown in the status and kept in the run record.
void MainWindow::runFinished(int exitCode)
{
    appendLog(QString("\nProcess finished with exit code %1\n").arg(exitCode));
    runningDotsTimer.stop();
    const QString exitLine = QString("exit code %1").arg(exitCode);
    if (exitCode != 0)
    {
        const QString reason = runFailureReason();
        setRunStatusFail(reason);
        recordRunEnd(false, exitLine + "\nFailure reason: " + reason);
    }
    else
    {
        setRunStatusDone();
        recordRunEnd(true, exitLine);
        // Only a successful extension shows this reminder, since earlier analysis files end where
        // the old trajectory did.
        if (runExtendsProduction)
            setLiveText(runStatusDetailLabel, [this] {
                return uiText("The production run is longer now: run the GROMACS analysis again (tab 3) for results "
                              "that cover it.",
                              "正式MD模擬已延長：請在分頁 3 重新執行 GROMACS 分析，讓結果涵蓋延長的部分。");
            });
    }
    // Cleared after its last use above.
    runExtendsProduction = false;
    runButton->setEnabled(true);
    newTaskButton->setEnabled(true);
    updateContinuationButtons();
}

// Without an interpreter the process never starts, so no finished signal would end the run.
void MainWindow::runFailedToStart(QProcess::ProcessError error)
{
    // Other errors, such as a crash, are followed by the finished signal and so reach runFinished.
    // Handling them here as well would record the end twice.
    if (error != QProcess::FailedToStart)
        return;
    const QString reason = "Could not start the pipeline interpreter: " + runProcess.program();
    setRunStatusFail(reason);
    // There is no exit code in this case, so the record holds only the reason.
    recordRunEnd(false, "Failure reason: " + reason);
    // Restores the same controls as runFinished, which is not called for a process that never
    // started.
    runButton->setEnabled(true);
    newTaskButton->setEnabled(true);
    updateContinuationButtons();
}
