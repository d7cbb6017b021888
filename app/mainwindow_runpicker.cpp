// The run picker: one list of the workspace's run and prepared folders, shown on the trajectory,
// results and validation tabs. Its chosen entry is the current run (currentProjectDir), which
// changes only by a choice there or by a new generation or run.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "platform/workspace.h"

#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace
{

constexpr int pickerEntryCharacters = 44;

QString cleanAbsolute(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

} // namespace

QWidget* MainWindow::buildRunPicker()
{
    auto* picker = new QWidget;
    auto* grid = new QGridLayout(picker);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);

    auto* combo = new QComboBox;
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(pickerEntryCharacters);
    combo->setPlaceholderText(uiText("No run chosen", "尚未選擇執行"));
    combo->setToolTip("The run or prepared folder that the trajectory views, the analysis and the validation use.");
    auto* refresh = new QPushButton("Refresh run list");
    auto* description = new QLabel;
    description->setWordWrap(true);
    description->setTextInteractionFlags(Qt::TextSelectableByMouse);

    grid->addWidget(new QLabel("Current run:"), 0, 0);
    grid->addWidget(combo, 0, 1);
    grid->addWidget(refresh, 0, 2);
    grid->setColumnStretch(3, 1);
    grid->addWidget(description, 1, 0, 1, 4);

    runPickerCombos.push_back(combo);
    runPickerDescriptions.push_back(description);
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::chooseListedRun);
    connect(refresh, &QPushButton::clicked, this, &MainWindow::refreshRunPicker);
    return picker;
}

void MainWindow::connectRunPickerSignals()
{
    connect(projectDirEdit, &QLineEdit::editingFinished, this, &MainWindow::adoptWorkspaceField);
}

QString MainWindow::runningRunFolder() const
{
    return runProcess.state() == QProcess::NotRunning ? QString() : cleanAbsolute(runProcess.workingDirectory());
}

void MainWindow::refreshRunPicker()
{
    const QString running = runningRunFolder();
    listedRuns = RunFolders::list(workspaceDir, running);
    auto isCurrent = [this](const RunFolder& run) { return run.path == currentProjectDir; };
    // A current run outside the workspace, chosen before the workspace changed, stays listed.
    if (!currentProjectDir.isEmpty() && std::none_of(listedRuns.begin(), listedRuns.end(), isCurrent))
        listedRuns.insert(listedRuns.begin(), RunFolders::read(currentProjectDir, running));
    const auto current = std::find_if(listedRuns.begin(), listedRuns.end(), isCurrent);
    const int currentIndex = current == listedRuns.end() ? -1 : int(current - listedRuns.begin());

    for (QComboBox* combo : runPickerCombos)
    {
        const QSignalBlocker blocker(combo);
        combo->clear();
        for (const RunFolder& run : listedRuns)
        {
            combo->addItem(RunFolders::entryText(run, chineseUi()), run.path);
            combo->setItemData(combo->count() - 1, run.path, Qt::ToolTipRole);
        }
        combo->setCurrentIndex(currentIndex);
    }

    QString description;
    if (currentIndex >= 0)
        description = RunFolders::descriptionText(*current, chineseUi());
    else if (listedRuns.empty())
        description = uiText("No run or prepared folder in the workspace yet: ", "工作區中還沒有執行或準備資料夾：")
                      + workspaceDir;
    else
        description = QString(uiText("No run chosen | %1 run or prepared folders in the workspace: %2",
                                     "尚未選擇執行 | 工作區中有 %1 個執行或準備資料夾：%2"))
                          .arg(listedRuns.size())
                          .arg(workspaceDir);
    for (QLabel* label : runPickerDescriptions)
        label->setText(description);
    updateContinuationButtons();
}

// The analysis and a console command read and write the current run's folder until they end.
void MainWindow::chooseListedRun(int index)
{
    if (index < 0 || index >= int(listedRuns.size()))
        return;
    if (analysisProcess.state() != QProcess::NotRunning || consoleProcess.state() != QProcess::NotRunning)
    {
        Dialogs::information(this, uiText("Analysis running", "分析執行中"),
                             uiText("Wait for the current analysis task to finish before choosing another run.\nFolder: ",
                                    "請等目前的分析工作結束後再選擇其他執行。\n資料夾：")
                                 + currentRunText());
        refreshRunPicker();
        return;
    }
    setCurrentRun(listedRuns[size_t(index)].path);
}

void MainWindow::setCurrentRun(const QString& folder)
{
    const QString chosen = folder.trimmed().isEmpty() ? QString() : cleanAbsolute(folder);
    const bool changed = chosen != currentProjectDir;
    currentProjectDir = chosen;
    refreshRunPicker();
    if (!changed)
        return;
    saveSettings();
    showCurrentRun();
    followClusterRun();
}

// Nothing of the previous run stays on show: its trajectory, its console results, a contact
// choice made from its segment map, its plot and its reports.
void MainWindow::showCurrentRun()
{
    const bool viewerShowedSimulation = viewerShowsSimulation;
    if (viewerShowedSimulation)
        showInputProteins();
    trajectoryFrames.clear();
    trajectoryFrameIndex = 0;

    collectConsoleResultsOfCurrentRun();
    refreshContactChainSelectors();
    ensureContactSelectorsFromProjectMap();
    analysisLog->appendPlainText("Current run: " + currentRunText());
    loadSelectedAnalysis();
    showReportPlaceholders();
    if (viewerShowedSimulation)
        loadTrajectoryFromProject();
}

QString MainWindow::currentRunText() const
{
    return currentProjectDir.isEmpty() ? uiText("(no run chosen; choose one in the run picker)",
                                                "（尚未選擇執行；請在執行選擇器中選擇）")
                                       : currentProjectDir;
}

bool MainWindow::currentRunChosen(const QString& action)
{
    if (!currentProjectDir.isEmpty())
        return true;
    Dialogs::information(this, uiText("No run chosen", "尚未選擇執行"),
                         QString(uiText("Choose a run in the run picker before %1.\nWorkspace: %2",
                                        "請先在執行選擇器中選擇執行，再%1。\n工作區：%2"))
                             .arg(action, workspaceDir));
    return false;
}

QString MainWindow::currentRunOrWorkspace() const
{
    return currentProjectDir.isEmpty() ? workspaceDir : currentProjectDir;
}

QString MainWindow::workspaceFromField() const
{
    const QString field = projectDirEdit->text().trimmed();
    return RunFolders::workspaceFor(field.isEmpty() ? Platform::defaultWorkspaceDir() : field);
}

// The field is the workspace whose folders the picker lists; the current run stays as chosen.
void MainWindow::adoptWorkspaceField()
{
    workspaceDir = workspaceFromField();
    saveSettings();
    refreshRunPicker();
}

// Generation and runs go into the workspace itself, never into a run or prepared folder named in
// the field, so the field is set to the folder that holds it.
void MainWindow::useWorkspaceField()
{
    const QString field = projectDirEdit->text().trimmed();
    workspaceDir = workspaceFromField();
    if (RunFolders::isProjectFolder(field))
    {
        appendLog("The workspace field named a run or prepared folder: " + field);
        appendLog("New folders go into the workspace that holds it: " + workspaceDir);
        projectDirEdit->setText(workspaceDir);
    }
    settings.setValue("workspaceDir", workspaceDir);
}
