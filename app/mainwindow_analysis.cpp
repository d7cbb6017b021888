// The standard analysis: the GROMACS analysis script, then the derived interface metrics.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "metrics/interactionmetrics.h"
#include "metrics/replicatestatistics.h"
#include "platform/scriptrunner.h"
#include "project/gromacsproject.h"
#include "project/replicateproject.h"
#include "project/replicateset.h"
#include "project/runsettings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

namespace
{

// "chain A or chain C": the chemical chains the segment map gives the unit, or its fallback chain.
QString chainSelectionText(const QString& projectDir, int unitNumber, const QString& fallbackChain)
{
    // In each map row field 0 is the chain and field 1 the unit number. With the rows A/1, B/2 and
    // C/1, unit 1 collects A and C.
    QStringList chains;
    for (const QStringList& fields :
         GromacsProject::readSegmentMapRows(QDir(projectDir).filePath("display_segment_map.tsv")))
    {
        bool ok = false;
        // The size test comes first because fields[1] needs two fields. ok is read after toInt has
        // set it, so a row whose second field is no number, such as a heading, is passed over.
        if (fields.size() >= 2 && fields[1].toInt(&ok, 10) == unitNumber && ok && !fields[0].trimmed().isEmpty())
            chains << fields[0].trimmed();
    }
    // A missing map, or one without a row for this unit, leaves the list empty; the fallback keeps
    // the selection from ending as a bare "chain ".
    if (chains.isEmpty())
        chains << fallbackChain;
    // The separator repeats the keyword, so A and C become "chain A or chain C" and a single A
    // becomes "chain A".
    return "chain " + chains.join(" or chain ");
}

// A selector built from the segment map holds unit numbers; one built from loaded units holds
// chain letters, and then its position gives the unit number.
int selectedUnitNumber(const QComboBox* selector, int defaultNumber)
{
    // Without a selector the caller's default decides: writeAnalysisScripts passes 1 for group A
    // and 2 for group B.
    if (!selector)
        return defaultNumber;
    bool ok = false;
    const int number = selector->currentData().toInt(&ok);
    // Unit numbers start at 1 while combo indexes start at 0. Item data "A" fails the conversion,
    // so the first entry gives 0 + 1 = 1; item data 3 is used as it stands.
    return ok && number > 0 ? number : selector->currentIndex() + 1;
}

// Gives the name under which the derived metrics look a unit up. The selector is used without a
// null test, so callers check it first.
QString unitNameFromSelector(const QComboBox* selector, const std::vector<PdbProtein>& loaded)
{
    const int index = selector->currentIndex();
    // The selector's position counts as an index into the loaded units. No selection gives -1, and
    // a selector longer than the loaded list can give an index past its end; both fall through to
    // the item text.
    if (index >= 0 && index < int(loaded.size()))
        return loaded[size_t(index)].name;
    const QString text = MainWindow::englishItemText(selector);
    // Cuts the chain note off the English item text: "Protein 1 (chain A)" gives "Protein 1". Text
    // without the note is returned whole.
    const int chainPart = int(text.indexOf(" (chain "));
    return chainPart < 0 ? text : text.left(chainPart);
}

// The last step line ("[3/7] Whole-complex RMSD ...") the analysis script printed in this output.
QString lastStageLine(const QString& output)
{
    // MultilineOption lets ^ and $ match at every line, since one read of the process can bring
    // several lines. Being static, the pattern is compiled once and not for each read.
    static const QRegularExpression stageLine(QStringLiteral("^\\[\\d+/\\d+\\].*$"),
                                              QRegularExpression::MultilineOption);
    QString last;
    // Each match overwrites the one before, so the latest step wins; output without a step line
    // leaves the result empty, which followAnalysisOutput takes as no change.
    for (const QRegularExpressionMatch& match : stageLine.globalMatch(output))
        last = match.captured(0).trimmed();
    return last;
}

// The analysis script's step lines as the window's Chinese mode shows them, by their text.
const std::pair<const char*, const char*> chineseAnalysisSteps[] = {
    {"Build continuous no-jump protein trajectory for interaction analysis", "建立供交互作用分析的連續不跳躍蛋白質軌跡"},
    {"Fitted trajectory for conformational viewing", "供構形檢視的擬合軌跡"},
    {"Whole-complex RMSD after fit: conformational deviation, NOT separation distance",
     "擬合後整個複合體的 RMSD：構形偏差，並非分離距離"},
    {"RMSF after protein fit", "蛋白質擬合後的 RMSF"},
    {"Radius of gyration", "迴轉半徑"},
    {"Protein SASA", "蛋白質 SASA"},
    {"Temperature quality-control series", "溫度品質控制序列"},
    {"Pressure quality-control series", "壓力品質控制序列"},
    {"Density quality-control series", "密度品質控制序列"},
    {"Potential-energy quality-control series", "位能品質控制序列"},
    {"Core GROMACS analysis complete", "核心 GROMACS 分析完成"},
};

// "[3/7] Radius of gyration" -> "[3/7] 迴轉半徑"; a line of another wording stays as it is.
QString analysisStepText(const QString& line, bool chinese)
{
    if (!chinese)
        return line;
    // For "[3/7] Radius of gyration" close is 4: mid(5) trimmed is the step text and left(5) keeps
    // "[3/7]". Without a bracket close is -1 and the whole line is compared.
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    const QString step = line.mid(close + 1).trimmed();
    for (const auto& [english, translated] : chineseAnalysisSteps)
    {
        // The comparison is exact, so a step reworded in the script shows in English until its
        // entry in the table is changed to match.
        if (step == QLatin1String(english))
            return line.left(close + 1) + QLatin1Char(' ') + QString::fromUtf8(translated);
    }
    return line;
}

} // namespace

// Creates the bar and label that showAnalysisStage updates, so this row has to exist before any
// stage is shown.
QWidget* MainWindow::buildAnalysisStatusRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    analysisBusyBar = new QProgressBar;
    // An equal minimum and maximum of 0 turns the bar into a moving busy indicator without a
    // percentage; from then on only its visibility changes.
    analysisBusyBar->setRange(0, 0);
    analysisBusyBar->setTextVisible(false);
    analysisBusyBar->setMaximumWidth(160);
    analysisBusyBar->hide();
    analysisStageLabel = new QLabel;
    analysisStageLabel->setWordWrap(true);
    // The text is passed as a function and not as a string: each time it runs, uiText picks the
    // language in use at that moment.
    setLiveText(analysisStageLabel, [this] { return uiText("Analysis: idle", "分析：閒置"); });
    layout->addWidget(analysisBusyBar);
    layout->addWidget(analysisStageLabel, 1);
    return row;
}

// Sets the label and the busy bar together, so a caller can't change the text and leave the bar in
// its old state. The function may run later, so callers capture the values they need by copy.
void MainWindow::showAnalysisStage(std::function<QString()> text, bool busy)
{
    setLiveText(analysisStageLabel, std::move(text));
    analysisBusyBar->setVisible(busy);
    // The derived metrics run on this thread: paint now, or the stage shows only once they end.
    analysisStageLabel->parentWidget()->repaint();
}

// Standard output goes to the log in full, while the stage label changes just for step lines.
void MainWindow::followAnalysisOutput(const QString& text)
{
    analysisLog->appendPlainText(text);
    const QString stage = lastStageLine(text);
    // Engine output between two steps has no step line, and the label then goes on naming the step
    // under way.
    if (!stage.isEmpty())
        showAnalysisStage([this, stage] {
            // The captured line is still the English one; it is translated each time the text is
            // asked for, so a language change during a step can be followed.
            return uiText("Running analysis: ", "分析執行中：") + analysisStepText(stage, chineseUi());
        }, true);
}

// Needs the analysis buttons and log to exist. From here on the process reports by signals alone:
// output to the log and stage label, its end to analysisFinished.
void MainWindow::connectAnalysisSignals()
{
    connect(generateAnalysisButton, &QPushButton::clicked, this, [this] { generateAnalysisScript(); });
    connect(runAnalysisButton, &QPushButton::clicked, this, &MainWindow::runAnalysis);
    connect(&analysisProcess, &QProcess::readyReadStandardOutput, this, [this] {
        // Each signal hands over whatever has arrived so far, decoded in the system's local 8-bit
        // encoding, since the script and engine write to a console.
        followAnalysisOutput(QString::fromLocal8Bit(analysisProcess.readAllStandardOutput()).trimmed());
    });
    connect(&analysisProcess, &QProcess::readyReadStandardError, this, [this] {
        // Error output is logged without a search for step lines, so messages written there can't
        // change the stage.
        analysisLog->appendPlainText(QString::fromLocal8Bit(analysisProcess.readAllStandardError()).trimmed());
    });
    connect(&analysisProcess, &QProcess::finished, this, [this](int exitCode) { analysisFinished(exitCode); });
    // A script that never started sends no finished signal: without this the busy state would stay.
    connect(&analysisProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by the finished signal and are reported
        // there; handling them here as well would report one failure twice.
        if (error == QProcess::FailedToStart)
        {
            // The reason is copied now because the text function can run after the process object
            // has been started again and holds another error.
            const QString reason = analysisProcess.errorString();
            showAnalysisStage([this, reason] { return uiText("Analysis could not start: ", "分析無法啟動：") + reason; },
                              false);
        }
    });
}

// The run's production and chain-preserving structure, without which no analysis is written.
bool MainWindow::analysisInputsPresent(const QString& folder)
{
    const QDir project(folder);
    // Tests that the files exist, not what is in them. generateAnalysisScript calls this for each
    // run folder before it writes anything.
    if (!QFileInfo::exists(project.filePath("md.tpr")) || !QFileInfo::exists(project.filePath("md.xtc")))
    {
        Dialogs::warning(this, uiText("Analysis unavailable", "無法分析"),
                         uiText("Run Production MD successfully before generating analysis results.\nFolder: ",
                                "請先成功完成正式MD模擬，再產生分析結果。\n資料夾：")
                             + folder);
        return false;
    }
    // processed.pdb carries the chain letters that the group selections, such as "chain A or chain
    // C", refer to.
    if (!QFileInfo::exists(project.filePath("processed.pdb")))
    {
        Dialogs::warning(this, uiText("Chain identity unavailable", "無法辨識鏈身分"),
                         uiText("This simulation was generated without processed.pdb and cannot reliably preserve "
                                "Protein 1 / Protein 2 identity in trajectory-derived results.\n\nRegenerate and rerun "
                                "the project with Quor MD v1.0.0 before producing per-protein or interface "
                                "trajectory-derived analyses.\nFolder: ",
                                "此模擬產生時沒有 processed.pdb，無法在由軌跡計算的結果中可靠地保留蛋白質 1／蛋白質 2 "
                                "的身分。\n\n請以 Quor MD v1.0.0 重新產生並重新執行專案，再進行各蛋白質或界面的軌跡分析。"
                                "\n資料夾：")
                             + folder);
        analysisLog->appendPlainText("Analysis blocked: legacy run lacks processed.pdb required for "
                                     "chain-identity-preserving trajectory analysis.");
        return false;
    }
    return true;
}

// Returns true when a selector is missing, because writeAnalysisScripts then falls back to units 1
// and 2, which differ.
bool MainWindow::contactGroupsDistinct()
{
    // Item data tells entries apart whatever their text, so this catches the same entry chosen
    // twice; the name test below catches two different entries that share a name.
    if (contactProtein1Combo && contactProtein2Combo
        && contactProtein1Combo->currentData() == contactProtein2Combo->currentData())
    {
        Dialogs::warning(this, uiText("Invalid contact groups", "接觸分析群組無效"),
                         uiText("Select two different protein units for contact analysis.",
                                "請為接觸分析選擇兩個不同的蛋白質單元。"));
        return false;
    }
    // The derived metrics find a unit by its name: two units of one name would be measured as one.
    if (contactProtein1Combo && contactProtein2Combo)
    {
        const QString unitA = unitNameFromSelector(contactProtein1Combo, proteins);
        if (unitA == unitNameFromSelector(contactProtein2Combo, proteins))
        {
            Dialogs::warning(this, uiText("Invalid contact groups", "接觸分析群組無效"),
                             QString(uiText("Both selected protein units are named %1. Select two different protein "
                                            "units for contact analysis.",
                                            "兩個選取的蛋白質單元都名為 %1。請為接觸分析選擇兩個不同的蛋白質單元。"))
                                 .arg(unitA));
            return false;
        }
    }
    return true;
}

// The analysis scripts of one run folder, for the chosen units. The analysis calls the engine
// and uses the settings the run was made with, not the form's.
bool MainWindow::writeAnalysisScripts(const QString& folder, GromacsProjectSettings& settings, QString* error)
{
    // The form's settings are the starting point, pointed at this folder; RunSettings then returns
    // the ones to use. The caller gets them through the settings parameter and logs them.
    GromacsProjectSettings formSettings = currentProjectSettings();
    formSettings.projectDir = folder;
    settings = RunSettings::forProject(formSettings).settings;
    // The labels use the English item text whatever the window's language, so the written scripts
    // don't depend on it.
    settings.groupALabel = contactProtein1Combo ? englishItemText(contactProtein1Combo) : "Protein unit 1";
    settings.groupBLabel = contactProtein2Combo ? englishItemText(contactProtein2Combo) : "Protein unit 2";
    // The chains are looked up in this folder's own segment map, so each replicate's script is
    // built from that replicate's files.
    settings.groupASelection = chainSelectionText(folder, selectedUnitNumber(contactProtein1Combo, 1), settings.unitAChain);
    settings.groupBSelection = chainSelectionText(folder, selectedUnitNumber(contactProtein2Combo, 2), settings.unitBChain);

    // Both scripts are written, so the folder runs on either system; this one runs here.
    const QDir project(folder);
    // The shell script is written only after the batch file succeeded, so error holds the message
    // of the first write that failed.
    return GromacsProject::writeFile(project.filePath("run_analysis.bat"), GromacsProject::analysisBatch(settings),
                                     error)
           && GromacsProject::writeExecutableFile(project.filePath("run_analysis.sh"),
                                                  GromacsProject::analysisShell(settings), error);
}

// Works in three passes: find the run folders, check every one, then write. A replicate without
// its production files therefore stops the work before any script is replaced. Returns false after
// logging or showing the reason.
bool MainWindow::generateAnalysisScript()
{
    // Comes first because the checks and the scripts below read the contact selectors.
    ensureContactSelectorsFromProjectMap();
    const QString folder = currentProjectDir;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
    {
        analysisLog->appendPlainText("Project folder not found: " + currentRunText());
        return false;
    }
    // A replicate set's analysis script runs each replicate's own, one after the other.
    QStringList runFolders{folder};
    // A plain run is handled as a list of one folder, so the same loops serve both cases.
    const bool replicateSet = ReplicateSet::isReplicateSet(folder);
    QString error;
    if (replicateSet && !ReplicateSet::replicateFolders(folder, runFolders, &error))
    {
        Dialogs::warning(this, uiText("Analysis unavailable", "無法分析"), error);
        return false;
    }
    for (const QString& runFolder : runFolders)
    {
        if (!analysisInputsPresent(runFolder))
            return false;
    }
    if (!contactGroupsDistinct())
        return false;

    // Each pass of the loop overwrites this, so the groups logged below are those of the last
    // folder written.
    GromacsProjectSettings settings;
    for (const QString& runFolder : runFolders)
    {
        if (!writeAnalysisScripts(runFolder, settings, &error))
        {
            Dialogs::warning(this, uiText("Failed", "失敗"), error);
            return false;
        }
    }
    const QDir project(folder);
    const int replicates = int(runFolders.size());
    // The set's own script is written last, once every replicate has the script it calls. It has
    // the same base name as a single run's, so runAnalysis starts either without telling them
    // apart.
    if (replicateSet
        && (!GromacsProject::writeFile(project.filePath("run_analysis.bat"),
                                       ReplicateProject::setAnalysisBatch(replicates), &error)
            || !GromacsProject::writeExecutableFile(project.filePath("run_analysis.sh"),
                                                    ReplicateProject::setAnalysisShell(replicates), &error)))
    {
        Dialogs::warning(this, uiText("Failed", "失敗"), error);
        return false;
    }
    analysisLog->appendPlainText("Analysis group A: " + settings.groupALabel + " = " + settings.groupASelection);
    analysisLog->appendPlainText("Analysis group B: " + settings.groupBLabel + " = " + settings.groupBSelection);
    analysisLog->appendPlainText("RMSD is whole-complex conformational deviation after fitting; use trajectory-derived "
                                 "contacts, minimum distance and center distance to evaluate separation.");
    if (replicateSet)
        analysisLog->appendPlainText(QString("Replicate set: the analysis runs in each of its %1 replicates, then the "
                                             "statistics across them are derived.")
                                         .arg(replicates));
    analysisLog->appendPlainText("Generated analysis script: " + project.filePath(Platform::scriptFileName("run_analysis")));
    return true;
}

// Starts only while no simulation, analysis or console command is running, then writes fresh
// scripts and launches them. It returns as soon as the process is started; analysisFinished does
// the rest.
void MainWindow::runAnalysis()
{
    if (runProcess.state() != QProcess::NotRunning)
    {
        Dialogs::warning(this, uiText("Simulation running", "模擬執行中"),
                         uiText("Wait for the GROMACS simulation to finish before starting analysis.",
                                "請等 GROMACS 模擬結束後再開始分析。"));
        return;
    }
    if (analysisProcess.state() != QProcess::NotRunning)
    {
        Dialogs::information(this, uiText("Analysis running", "分析執行中"),
                             uiText("An analysis task is already running.", "已有分析工作在執行中。"));
        return;
    }
    if (consoleProcess.state() != QProcess::NotRunning)
    {
        Dialogs::information(this, uiText("Console analysis running", "主控台分析執行中"),
                             uiText("Stop the console analysis command before running the standard analysis pipeline.",
                                    "請先停止主控台分析指令，再執行標準分析流程。"));
        return;
    }
    // The scripts are written anew for each run, so they match the units selected now and not
    // those of an earlier analysis.
    if (!generateAnalysisScript())
        return;
    const QString folder = currentProjectDir;
    analysisProcess.setWorkingDirectory(folder);
    analysisLog->appendPlainText("Running analysis...");
    // Shown before the start, because a failed start can be reported at once and its message must
    // not be overwritten by this one.
    showAnalysisStage([this] { return uiText("Running analysis...", "分析執行中..."); }, true);
    const Platform::ScriptCommand command = Platform::scriptCommand(folder, "run_analysis");
    analysisProcess.start(command.program, command.arguments, QIODevice::ReadWrite);
    updateContinuationButtons();
}

// Second half of the pipeline: the derived metrics, then the result views. Each path ends with the
// busy bar hidden and the buttons updated.
void MainWindow::analysisFinished(int exitCode)
{
    analysisLog->appendPlainText(QString("Official GROMACS analysis finished with exit code %1").arg(exitCode));
    // After a failed script the derived metrics are skipped, since they would read files that may
    // be absent or left from an earlier run.
    if (exitCode != 0)
    {
        analysisLog->appendPlainText("Analysis stopped before downstream result files could be generated. If "
                                     "RMSD/RMSF/Rg exist but SASA and interaction metrics are absent, the failure "
                                     "occurred at or after the SASA/selection stage.");
        showAnalysisStage([this, exitCode] {
            return QString(uiText("Analysis failed (exit code %1). See the analysis log.",
                                  "分析失敗（結束代碼 %1）。請見分析紀錄。"))
                .arg(exitCode);
        }, false);
        updateContinuationButtons();
        return;
    }
    showAnalysisStage([this] { return uiText("Computing derived interface metrics...", "正在計算衍生界面指標..."); },
                      true);
    QString message;
    // A failure here doesn't undo the GROMACS results: the stage says so, and the analysis list is
    // still refilled below.
    if (runDerivedInteractionMetrics(&message))
    {
        analysisLog->appendPlainText(message.trimmed());
        showAnalysisStage([this] { return uiText("Analysis complete.", "分析完成。"); }, false);
    }
    else
    {
        analysisLog->appendPlainText(message);
        showAnalysisStage([this] {
            return uiText("GROMACS analysis complete; derived interface metrics not computed. See the analysis log.",
                          "GROMACS 分析完成；未計算衍生界面指標。請見分析紀錄。");
        }, false);
    }
    // A replicate set's trajectories are in its replicates' folders.
    if (!ReplicateSet::isReplicateSet(currentProjectDir))
        loadTrajectoryFromProject();
    // The list is refilled before the selected entry is loaded, so results this run has just
    // written can be chosen.
    populateAnalysisCombo(chineseUi());
    loadSelectedAnalysis();
    updateContinuationButtons();
}

// Returns true only when the metrics were computed. message may be null, and it is left untouched
// when a selector is missing.
bool MainWindow::runDerivedInteractionMetrics(QString* message)
{
    if (!contactProtein1Combo || !contactProtein2Combo)
        return false;
    const QString folder = currentProjectDir;
    // A replicate set is measured replicate by replicate, each on its own trajectory.
    const bool replicateSet = !folder.isEmpty() && ReplicateSet::isReplicateSet(folder);
    // The path is left empty for a missing folder and for a replicate set; the test below lets
    // just the set go on without one.
    const QString trajectory =
        folder.isEmpty() || replicateSet ? QString() : InteractionMetrics::defaultTrajectoryPath(folder);
    if (trajectory.isEmpty() && !replicateSet)
    {
        if (message)
            *message = "Derived interface metrics skipped: no current continuous no-jump protein trajectory was "
                       "found.\nFolder: "
                       + currentRunText();
        return false;
    }
    const QString unitA = unitNameFromSelector(contactProtein1Combo, proteins);
    const QString unitB = unitNameFromSelector(contactProtein2Combo, proteins);
    // The names are read from the selectors again after the script has ended, so the test
    // contactGroupsDistinct made before the start is repeated on the present choice.
    if (unitA == unitB)
    {
        if (message)
            *message = "Derived interface metric generation failed: both selected protein units are named " + unitA
                       + ". Select two different protein units for contact analysis.";
        return false;
    }
    QString summary;
    QString error;
    if (replicateSet)
    {
        // On failure the summary is kept in front of the error, so what was reported before the
        // failure isn't lost; a single run reports the error alone.
        const bool derived = ReplicateStatistics::deriveSet(folder, unitA, unitB, &summary, &error);
        if (message)
            *message = derived ? summary : summary + "Derived interface metric generation failed: " + error;
        return derived;
    }
    const bool computed = InteractionMetrics::computeDerivedMetrics(
        trajectory, QDir(folder).filePath("display_segment_map.tsv"), folder, unitA, unitB, &summary, &error);
    if (message)
        *message = computed ? summary : "Derived interface metric generation failed: " + error;
    return computed;
}
