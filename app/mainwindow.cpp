/*
 * Builds the main window's tabs, wires widgets, timers and the run process to their slots, and
 * handles the run log and the folder and web page buttons. Construction goes in a fixed order:
 * processes and timers are configured, widgets are created, signals are connected, and only then
 * are settings loaded and the engine looked for. While a run is active, its output passes through
 * appendProcessOutput to appendLog, which feeds the log pane, the progress display and the bounded
 * runLog.
 */
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "app/productinfo.h"
#include "platform/scriptrunner.h"
#include "viewer/pdbviewerwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace
{

// Counted in QChar units. It limits runLog only; the log pane is not trimmed by it.
constexpr int runLogCapacity = 60000;

} // namespace

// buildUi must precede loadSettings and detectGmx, because the widget pointers are null until
// then. Signals are already connected by that point, so a widget value changed during loading also
// triggers its slots.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , settings(QString::fromLatin1(ProductInfo::organizationName), QString::fromLatin1(ProductInfo::applicationName))
{
    // These calls only set the periods and start nothing. At 120 ms, playback ticks about 8 times
    // a second.
    playbackTimer.setInterval(120);
    runningDotsTimer.setInterval(450);
    stageProgressTimer.setInterval(1000);
    // Each task leads its own process group, so stopping it also stops the engines it started.
    for (QProcess* process : {&runProcess, &analysisProcess, &consoleProcess})
        Platform::startInOwnProcessGroup(*process);
    buildUi();
    loadSettings();
    detectGmx();
}

// A process still running when its member is destroyed would report its end to handlers whose
// state is already gone, so every task ends first.
MainWindow::~MainWindow()
{
    stopAllTasks();
}

// The order of the addTab calls sets the tab indexes. connectSignals must follow all the builders:
// connect() rejects a null sender with just a warning, which would leave that control dead, and
// the viewer is dereferenced there directly.
void MainWindow::buildUi()
{
    setWindowTitle("Quor MD v1.0.0 - GROMACS GUI for Protein-Protein Interaction MD");
    tabs = new QTabWidget(this);
    tabs->setElideMode(Qt::ElideRight);
    tabs->setUsesScrollButtons(true);
    setCentralWidget(tabs);

    tabs->addTab(scrollableTab(buildInputTab()), "1. PDB + 3D View + Preflight");
    tabs->addTab(scrollableTab(buildSetupTab()), "2. GROMACS Setup + Run");
    tabs->addTab(scrollableTab(buildResultsTab()), "3. Results + Analysis");
    tabs->addTab(scrollableTab(buildValidationTab()), "4. Validation + Publication Report");
    tabs->addTab(scrollableTab(buildWorkflowTab()), "5. Research Workflow");
    // The About page needs no scroll area, since its text view scrolls by itself and takes the
    // spare height.
    tabs->addTab(buildAboutTab(), "6. About + Licenses");

    connectSignals();
    populateMdpEditors();
}

// Lets the content grow with the tab, with scroll bars appearing only when it no longer fits. The
// area takes ownership of content, and addTab in turn gives the area a parent.
QScrollArea* MainWindow::scrollableTab(QWidget* content)
{
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidget(content);
    return area;
}

QWidget* MainWindow::buildAboutTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    aboutView = new QTextEdit;
    aboutView->setReadOnly(true);
    aboutView->setPlainText(bundledLicenseNotice(false));
    layout->addWidget(aboutView, 1);

    auto* buttons = new QGridLayout;
    buttons->setHorizontalSpacing(10);
    buttons->setVerticalSpacing(8);
    openLicenseFolderButton = new QPushButton("Open license folder");
    openWebpageButton = new QPushButton("Open software introduction webpage");
    buttons->addWidget(openLicenseFolderButton, 0, 0);
    buttons->addWidget(openWebpageButton, 0, 1);
    // Column 2 is empty and absorbs the spare width, which keeps both buttons together on the
    // left.
    buttons->setColumnStretch(2, 1);
    layout->addLayout(buttons);
    return page;
}

void MainWindow::connectSignals()
{
    connect(languageCombo, &QComboBox::currentTextChanged, this, &MainWindow::applyLanguage);
    // editingFinished fires on Enter or loss of focus, so saving and the GPU check do not run at
    // each keystroke. It does not fire for setText().
    connect(gmxPathEdit, &QLineEdit::editingFinished, this, [this] {
        saveSettings();
        updateGmxGpuCompatibility();
    });
    connect(browseGmxButton, &QPushButton::clicked, this, &MainWindow::browseGmx);
    connect(detectGmxButton, &QPushButton::clicked, this, &MainWindow::detectGmx);
    connect(installGmxButton, &QPushButton::clicked, this, &MainWindow::installBundledGmx);
    connect(browseProjectDirButton, &QPushButton::clicked, this, &MainWindow::browseProjectDir);
    connect(openProjectFolderButton, &QPushButton::clicked, this, &MainWindow::openProjectFolder);
    connect(integrityModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::runPreflight);
    connect(preflightButton, &QPushButton::clicked, this, &MainWindow::runPreflight);
    connect(runButton, &QPushButton::clicked, this, &MainWindow::runProject);
    connect(stopButton, &QPushButton::clicked, this, &MainWindow::stopRun);
    connect(&runProcess, &QProcess::finished, this, [this](int exitCode) { runFinished(exitCode); });
    // errorOccurred reports every kind of process error, not just a failed start. After a crash
    // both this signal and finished arrive, whereas a process that never started gives no finished
    // signal.
    connect(&runProcess, &QProcess::errorOccurred, this, &MainWindow::runFailedToStart);
    connect(&runningDotsTimer, &QTimer::timeout, this, &MainWindow::updateRunningDots);
    connect(&stageProgressTimer, &QTimer::timeout, this, &MainWindow::pollStageProgress);
    // The engine writes its errors to standard error and the script its stage markers to standard
    // output; one pipe keeps them in the order they were written, which the failure diagnosis
    // reads the log by.
    runProcess.setProcessChannelMode(QProcess::MergedChannels);
    connect(&runProcess, &QProcess::readyReadStandardOutput, this, [this] { appendProcessOutput(runProcess); });
    connect(generateButton, &QPushButton::clicked, this, &MainWindow::generateProject);
    connect(loadPdbButton, &QPushButton::clicked, this, &MainWindow::loadPdbFiles);
    connect(removePdbButton, &QPushButton::clicked, this, &MainWindow::removeSelectedPdb);
    connect(autoArrangeButton, &QPushButton::clicked, this, &MainWindow::autoArrangeProteins);
    connect(poseModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::autoArrangeProteins);
    connect(newTaskButton, &QPushButton::clicked, this, &MainWindow::resetForNewTask);
    connect(showInputButton, &QPushButton::clicked, this, &MainWindow::showInputProteins);
    connect(showAtomsCheck, &QCheckBox::toggled, viewer, &PdbViewerWidget::setShowAtoms);
    connect(showBackboneCheck, &QCheckBox::toggled, viewer, &PdbViewerWidget::setShowBackbone);
    connect(showContactsCheck, &QCheckBox::toggled, viewer, &PdbViewerWidget::setShowContacts);
    // toggled fires only when a check box changes, so the viewer's starting state has to be set
    // directly.
    viewer->setShowContacts(false);
    connect(showInterfaceCheck, &QCheckBox::toggled, viewer, &PdbViewerWidget::setShowInterface);
    // The item data holds the style key, independent of the shown text. Switches the chosen style
    // does not use are greyed out but keep their check state for the next style that does.
    connect(styleCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        const QString style = styleCombo->currentData().toString();
        viewer->setDisplayStyle(style);
        showAtomsCheck->setEnabled(PdbViewerWidget::styleUsesAtomSwitch(style));
        showBackboneCheck->setEnabled(PdbViewerWidget::styleUsesBackboneSwitch(style));
    });
    connect(resetViewButton, &QPushButton::clicked, viewer, &PdbViewerWidget::resetView);
    connect(openLicenseFolderButton, &QPushButton::clicked, this, &MainWindow::openLicenseFolder);
    connectTrajectorySignals();
    connectResultsSignals();
    connectAnalysisSignals();
    connectRunPickerSignals();
    connectClusterSignals();
    connect(openWebpageButton, &QPushButton::clicked, this, &MainWindow::openIntroductionWebpage);
}

// With merged channels, standard error already arrives in the standard output read, so it is read
// separately only in the other modes. A read that returns nothing is dropped by appendLog.
void MainWindow::appendProcessOutput(QProcess& process)
{
    appendLog(QString::fromLocal8Bit(process.readAllStandardOutput()));
    if (process.processChannelMode() != QProcess::MergedChannels)
        appendLog(QString::fromLocal8Bit(process.readAllStandardError()));
}

// The pane gets trimmed text, while the progress parser and runLog get the text as it came. The
// parser sees just this piece, not the accumulated log.
void MainWindow::appendLog(const QString& text)
{
    if (text.isEmpty())
        return;
    logView->appendPlainText(text.trimmed());
    updateRunProgressFromLog(text);
    runLog += text;
    runLog += QLatin1Char('\n');
    // Keeps the newest text. For example, 59,990 characters plus a piece of 30 and its newline
    // make 60,021, so the oldest 21 are dropped.
    if (runLog.size() > runLogCapacity)
        runLog = runLog.right(runLogCapacity);
}

// Takes the first non-blank choice: the current run's folder, then the workspace, then whatever is
// typed in the field.
void MainWindow::openProjectFolder()
{
    QString folder = currentProjectDir;
    if (folder.trimmed().isEmpty())
        folder = workspaceDir;
    if (folder.trimmed().isEmpty())
        folder = projectDirEdit->text().trimmed();
    Dialogs::openUrl(QUrl::fromLocalFile(folder));
}

void MainWindow::browseProjectDir()
{
    const QString folder =
        Dialogs::existingDirectory(this, uiText("Select workspace folder", "選擇工作區資料夾"), projectDirEdit->text());
    // An empty result means the chooser was cancelled, so the field and workspace stay as they
    // were.
    if (folder.isEmpty())
        return;
    projectDirEdit->setText(folder);
    // setText() does not emit editingFinished, so the new folder has to be adopted explicitly.
    adoptWorkspaceField();
}

// Checks for the folder beside the executable before opening it, so that a missing folder and a
// desktop unable to open folders get different messages. Both include the path, which lets the
// user find the texts by hand.
void MainWindow::openLicenseFolder()
{
    const QString folder = QDir(QApplication::applicationDirPath()).filePath("licenses");
    if (!QFileInfo(folder).isDir())
        Dialogs::warning(this, uiText("License folder not found", "找不到授權資料夾"),
                         uiText("The license folder was not found:\n", "找不到授權資料夾：\n") + folder);
    else if (!Dialogs::openUrl(QUrl::fromLocalFile(folder)))
        Dialogs::warning(this, uiText("Cannot open folder", "無法開啟資料夾"),
                         uiText("No program on this desktop opens folders. The license texts are in:\n",
                                "此桌面沒有可開啟資料夾的程式。授權文字位於：\n")
                             + folder);
}

void MainWindow::openIntroductionWebpage()
{
    Dialogs::openUrl(QUrl(QString::fromLatin1(ProductInfo::introductionUrl)));
}
