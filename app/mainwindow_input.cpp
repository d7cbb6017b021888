// Tab 1: the input units, the 3D view with its controls, and the preflight panel.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "app/windowgeometry.h"
#include "model/unitloader.h"
#include "viewer/pdbviewerwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

QWidget* MainWindow::buildInputTab()
{
    auto* page = new QWidget;
    page->setMinimumSize(1040, 600);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Language / 語言:"));
    languageCombo = new QComboBox;
    languageCombo->addItems({"English", "繁體中文"});
    showCurrentTextAsToolTip(languageCombo);
    left->addWidget(languageCombo);
    loadPdbButton = new QPushButton("Load PDB files");
    removePdbButton = new QPushButton("Remove selected");
    left->addWidget(loadPdbButton);
    left->addWidget(removePdbButton);
    left->addWidget(new QLabel("Initial pose mode:"));
    poseModeCombo = new QComboBox;
    // Item data: the mode's English name, which the arrangement and the project's records use.
    for (const char* mode : {"Auto separated (exploratory only)", "Near-contact (exploratory only)",
                             "Keep original coordinates (research workflow)"})
        poseModeCombo->addItem(mode, QString::fromLatin1(mode));
    poseModeCombo->setCurrentIndex(2);
    showCurrentTextAsToolTip(poseModeCombo);
    left->addWidget(poseModeCombo);
    autoArrangeButton = new QPushButton("Auto Arrange Proteins");
    preflightButton = new QPushButton("Run Preflight Check");
    left->addWidget(autoArrangeButton);
    left->addWidget(preflightButton);
    left->addWidget(new QLabel("Loaded PDB files:"));
    pdbList = new QListWidget;
    pdbList->setMinimumWidth(230);
    pdbList->setMaximumWidth(420);
    left->addWidget(pdbList, 1);
    layout->addLayout(left, 0);

    // A splitter lets the user trade viewer height for preflight rows on a low screen.
    auto* right = new QSplitter(Qt::Vertical);
    right->setChildrenCollapsible(false);
    right->addWidget(buildViewerPane());
    right->addWidget(buildPreflightPane());
    right->setStretchFactor(0, 2);
    right->setStretchFactor(1, 1);
    layout->addWidget(right, 1);
    return page;
}

QWidget* MainWindow::buildViewerPane()
{
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildRunPicker());
    viewer = new PdbViewerWidget;
    viewer->setProteins(&proteins);
    viewer->setMinimumHeight(220);
    layout->addWidget(viewer, 1);
    layout->addLayout(buildViewerControls());
    viewerStatusLabel = new QLabel;
    showInputViewerStatus();
    layout->addWidget(viewerStatusLabel);
    trajectorySlider = new QSlider(Qt::Horizontal);
    trajectorySlider->setRange(0, 0);
    layout->addWidget(trajectorySlider);
    return pane;
}

QWidget* MainWindow::buildPreflightPane()
{
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    preflightSummaryLabel = new QLabel;
    setLiveText(preflightSummaryLabel, [this] { return uiText("No preflight check yet.", "尚未執行前置檢查。"); });
    preflightSummaryLabel->setWordWrap(true);
    layout->addWidget(preflightSummaryLabel);

    preflightTable = new QTableWidget(0, 5);
    preflightTable->setHorizontalHeaderLabels({"Severity", "Source", "Category", "Message", "Suggestion"});
    preflightTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    preflightTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    preflightTable->setWordWrap(true);
    preflightTable->setMinimumHeight(140);
    layout->addWidget(preflightTable, 1);
    return pane;
}

QGridLayout* MainWindow::buildViewerControls()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(7);

    showAtomsCheck = new QCheckBox("Atoms");
    showBackboneCheck = new QCheckBox("Backbone");
    showBackboneCheck->setChecked(true);
    showBackboneCheck->setToolTip("Show the backbone trace representation.");
    showContactsCheck = new QCheckBox("Contact lines");
    showContactsCheck->setToolTip("Show inter-protein contact or clash guide lines.");
    styleCombo = new QComboBox;
    for (const char* style : {"Backbone trace", "Ball-and-stick", "Approximate envelope", "Atoms"})
        styleCombo->addItem(style, QString::fromLatin1(style));
    showCurrentTextAsToolTip(styleCombo);
    grid->addWidget(showAtomsCheck, 0, 0);
    grid->addWidget(showBackboneCheck, 0, 1);
    grid->addWidget(showContactsCheck, 0, 2);
    grid->addWidget(new QLabel("Style:"), 0, 3);
    grid->addWidget(styleCombo, 0, 4);

    trajectoryViewCombo = new QComboBox;
    trajectoryViewCombo->addItem("Continuous interaction view (no-jump; dissociation inspection)", "continuous");
    trajectoryViewCombo->addItem("Reference-anchored view", "reference");
    trajectoryViewCombo->addItem("Aligned conformation view", "aligned");
    trajectoryViewCombo->addItem("Bound-complex cluster view (inspection only)", "cluster");
    showCurrentTextAsToolTip(trajectoryViewCombo);
    trajectoryViewCombo->setToolTip("Choose the trajectory transformation used for visual inspection.");
    grid->addWidget(new QLabel("Trajectory view:"), 1, 0);
    grid->addWidget(trajectoryViewCombo, 1, 1, 1, 4);

    showInputButton = new QPushButton("Show input");
    latestStructureButton = new QPushButton("Latest GROMACS structure");
    latestStructureButton->setToolTip("Load latest GROMACS structure");
    loadTrajectoryButton = new QPushButton("Load trajectory");
    exportViewPdbButton = new QPushButton("Export PDB trajectory");
    exportViewPdbButton->setToolTip("Write the chosen trajectory view as a multi-model PDB file, for programs that "
                                    "cannot read XTC.");
    grid->addWidget(showInputButton, 2, 0);
    grid->addWidget(latestStructureButton, 2, 1, 1, 2);
    grid->addWidget(loadTrajectoryButton, 2, 3);
    grid->addWidget(exportViewPdbButton, 2, 4);

    playButton = new QPushButton("Play");
    resetViewButton = new QPushButton("Reset view");
    grid->addWidget(playButton, 3, 0);
    grid->addWidget(resetViewButton, 3, 1);
    showInterfaceCheck = new QCheckBox("Interface residues");
    showInterfaceCheck->setToolTip("Highlight the residues with a heavy atom within 0.45 nm of another protein unit.");
    grid->addWidget(showInterfaceCheck, 3, 2, 1, 2);
    grid->addWidget(buildPlaybackSpeedControl(), 3, 4);
    grid->setColumnStretch(4, 1);
    return grid;
}

void MainWindow::loadPdbFiles()
{
    const QStringList paths = Dialogs::openFileNames(this, uiText("Load PDB files", "載入 PDB 檔案"), QString(),
                                                     uiText("PDB files (*.pdb *.ent);;All files (*.*)",
                                                            "PDB 檔案 (*.pdb *.ent);;所有檔案 (*.*)"));
    if (paths.isEmpty())
        return;
    if (!loadedProteins.empty())
        proteins = loadedProteins;

    bool singleFileWasSplit = false;
    for (const QString& path : paths)
    {
        const size_t before = proteins.size();
        QString error;
        std::vector<UnitRename> renames;
        if (!UnitLoader::loadUnits(path, int(before), proteins, &error, &renames))
        {
            Dialogs::warning(this, uiText("PDB load failed", "PDB 載入失敗"), error);
            continue;
        }
        for (const UnitRename& rename : renames)
            appendLog(QString("Unit name %1 is already in use; the unit from %2 is named %3.")
                          .arg(rename.fileName, path, rename.uniqueName));
        const bool split = proteins.size() - before > 1;
        singleFileWasSplit = split && paths.size() == 1;
        for (size_t index = before; index < proteins.size(); ++index)
        {
            const PdbProtein& unit = proteins[index];
            appendLog(QString(split ? "Loaded %1 as separate unit: %2 atoms" : "Loaded %1: %2 atoms")
                          .arg(unit.name)
                          .arg(unit.atomCount()));
        }
    }

    viewerShowsSimulation = false;
    loadedProteins = proteins;
    // A complex read from one file keeps its relative pose.
    if (singleFileWasSplit)
        poseModeCombo->setCurrentIndex(poseModeCombo->findData(QStringLiteral("Keep original coordinates (research workflow)")));
    autoArrangeProteins();
    refreshPdbList();
    refreshViewer();
    runPreflight();
}

void MainWindow::removeSelectedPdb()
{
    const int row = pdbList->currentRow();
    if (row < 0 || row >= int(proteins.size()))
        return;
    proteins.erase(proteins.begin() + row);
    if (row < int(loadedProteins.size()))
        loadedProteins.erase(loadedProteins.begin() + row);
    else
        loadedProteins = proteins;

    viewerShowsSimulation = false;
    autoArrangeProteins();
    refreshPdbList();
    refreshViewer();
    runPreflight();
}

void MainWindow::refreshPdbList()
{
    pdbList->clear();
    for (const PdbProtein& unit : proteins)
    {
        auto* item = new QListWidgetItem(QString(uiText("%1 | %2 atoms | %3 residues", "%1 | %2 個原子 | %3 個殘基"))
                                             .arg(unit.name)
                                             .arg(unit.atomCount())
                                             .arg(unit.residueCount()));
        item->setForeground(unit.color);
        item->setToolTip(item->text());
        pdbList->addItem(item);
    }
    refreshContactChainSelectors();
}

void MainWindow::autoArrangeProteins()
{
    if (proteins.empty() && loadedProteins.empty())
        return;
    if (!loadedProteins.empty())
        proteins = loadedProteins;

    const QString mode =
        poseModeCombo ? poseModeCombo->currentData().toString() : QString("Keep original coordinates (research workflow)");
    if (UnitLoader::keepsOriginalPose(mode))
    {
        refreshPdbList();
        // The units may just have moved back to their file coordinates.
        viewer->update();
        runPreflight();
        appendLog("Initial pose mode: keeping original PDB coordinates.");
        return;
    }

    const double gap = UnitLoader::arrangementGap(mode);
    UnitLoader::arrangeInRows(proteins, gap);
    refreshPdbList();
    viewer->setProteins(viewerShowsSimulation ? &viewerProteins : &proteins);
    appendLog(QString("Auto arranged %1 proteins using mode: %2 | gap = %3 Å")
                  .arg(proteins.size())
                  .arg(mode, QString::number(gap, 'f', 1)));
}

void MainWindow::showInputProteins()
{
    viewerShowsSimulation = false;
    playbackTimer.stop();
    playButton->setText(uiText("Play", "播放"));
    trajectorySlider->setRange(0, 0);
    trajectorySlider->setValue(0);
    viewer->clearFixedScene();
    showInputViewerStatus();
    viewer->setProteins(&proteins);
}

void MainWindow::showInputViewerStatus()
{
    setLiveText(viewerStatusLabel, [this] { return uiText("Viewer: input PDBs", "檢視器：輸入 PDB"); });
}

void MainWindow::refreshViewer()
{
    viewer->setProteins(viewerShowsSimulation ? &viewerProteins : &proteins);
}

void MainWindow::resetForNewTask()
{
    if (anyTaskRunning())
    {
        Dialogs::warning(this, uiText("Task running", "工作執行中"),
                         uiText("Stop or wait for the current simulation/analysis task before starting a new task.",
                                "請先停止或等待目前的模擬／分析工作結束，再開始新任務。"));
        return;
    }

    playbackTimer.stop();
    proteins.clear();
    loadedProteins.clear();
    viewerProteins.clear();
    trajectoryFrames.clear();
    viewerShowsSimulation = false;
    trajectoryFrameIndex = 0;
    preflightReport = PreflightReport();

    pdbList->clear();
    preflightTable->setRowCount(0);
    setLiveText(preflightSummaryLabel, [this] { return uiText("No task loaded.", "尚未載入任務。"); });
    trajectorySlider->setRange(0, 0);
    trajectorySlider->setValue(0);
    clearResultViews();
    clearValidationReport();
    logView->clear();

    viewer->clearFixedScene();
    viewer->setProteins(&proteins);

    currentProjectDir.clear();
    if (!workspaceDir.trimmed().isEmpty())
        projectDirEdit->setText(workspaceDir);
    saveSettings();
    refreshRunPicker();
    collectConsoleResultsOfCurrentRun();

    refreshContactChainSelectors();
    setRunStatusIdle();
    appendLog("New task ready. Load new PDB files. Each run will be saved in a new isolated subfolder of the "
              "selected workspace.");
}
