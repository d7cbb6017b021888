#pragma once

#include "model/pdbprotein.h"
#include "preflight/preflightreport.h"
#include "project/runfolders.h"
#include "project/runprogress.h"
#include "project/setupformvalues.h"
#include "project/slurmrun.h"
#include "trajectory/trajectoryloader.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QVector3D>

#include <functional>
#include <map>
#include <vector>

class AnalysisPlotWidget;
class ContactMapWidget;
class ResidueOccupancyWidget;
class PdbViewerWidget;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QVBoxLayout;

// The workbench window. It owns all workflow state and every widget; its implementation is
// split by concern over the mainwindow_*.cpp files.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void retranslateUi(bool chinese);
    void applyLanguage(const QString& languageText);
    // The window's language, as retranslateUi last chose it (applyLanguage chooses Traditional
    // Chinese for a language text that has "中文"). The logs, the reports and every file written to disk stay English whatever the language.
    bool chineseUi() const;
    // The text of the pair in the window's language.
    QString uiText(const char* english, const char* chinese) const;
    // Shows a text built by text() on label and builds it again whenever the language changes;
    // an empty function clears the label.
    void setLiveText(QLabel* label, std::function<QString()> text);
    // Selector items whose shown text follows the language keep their English text in this role,
    // for what is written to files.
    static constexpr int englishTextRole = Qt::UserRole + 1;
    // The English text of the selector's current item.
    static QString englishItemText(const QComboBox* combo);
    void appendLog(const QString& text);
    QString bundledLicenseNotice(bool chinese) const;
    void openProjectFolder();
    void browseProjectDir();

    void loadSettings();
    void saveSettings();

    // The GROMACS engine: finding, probing, the GPU decision and the packaged engine.
    bool checkGmxExecutable(const QString& path, QString* report) const;
    QString queryWindowsVideoControllers() const;
    void updateGmxGpuCompatibility();
    void detectGmx();
    void browseGmx();
    QString internalGmxPath() const;
    QString findGmxUnderDirectory(const QString& folder) const;
    void installBundledGmx();

    void loadPdbFiles();
    void removeSelectedPdb();
    void refreshPdbList();
    void autoArrangeProteins();
    void showInputProteins();
    void showInputViewerStatus();
    void refreshViewer();
    void resetForNewTask();

    void runPreflight();
    void refreshPreflightTable();
    void showPreflightRows();

    SetupFormValues setupFormValues() const;
    GromacsProjectSettings currentProjectSettings() const;
    QString makeIsolatedRunDirectory(const QString& prefix) const;
    void generateProject();
    void runProject();
    void stopRun();
    // Continuing a stopped run and extending a finished production, on the current run folder.
    void continueRun();
    void extendRun();
    void updateContinuationButtons();

    // The standard analysis and the derived interface metrics.
    bool generateAnalysisScript();
    void runAnalysis();
    bool runDerivedInteractionMetrics(QString* message = nullptr);

    // Run status: the banner, the progress bar and the failure line under it.
    void setRunStatusIdle();
    void setRunStatusRunning();
    void setRunStatusDone();
    void setRunStatusFail(const QString& reason);
    // percent is the progress of the pipeline run now running (of the running replicate in a set).
    void setRunProgress(int percent);
    QString runProgressText() const;
    // The bar of a run started in runFolder: for a replicate set the set's preparation and each of
    // its replicates have their share of it.
    void followReplicatesOf(const QString& runFolder);
    void updateRunProgressFromLog(const QString& text);
    void updateRunningDots();
    void showRunningBanner(int dots);
    QString extractFailureReason(const QString& logText) const;
    // Why the pipeline failed: a stop, an engine that did not run, or the failing step's error.
    QString runFailureReason() const;
    // Reads the running mdrun stage's log and shows how far the stage has come.
    void pollStageProgress();

    // Input units and their display.
    std::vector<PdbProtein> proteins;
    std::vector<PdbProtein> loadedProteins;
    std::vector<PdbProtein> viewerProteins;
    int trajectoryFrameIndex = 0;
    bool viewerShowsSimulation = false;
    QVector3D trajectorySceneCenter;
    float trajectorySceneRadius = 80.0f;
    QTimer playbackTimer;
    PreflightReport preflightReport;

    // Child processes; at most one runs at a time.
    QProcess runProcess;
    QProcess analysisProcess;
    QProcess consoleProcess;

    QSettings settings;
    QString workspaceDir;
    QString currentProjectDir;
    QString runLog;
    QString runEngine;             // the GROMACS executable the current run's scripts call
    bool runStoppedByUser = false; // Stop was pressed during the current run
    QTimer runningDotsTimer;
    int runningDotsCounter = 0;
    QTimer stageProgressTimer;    // polls the running mdrun stage's log, every second
    QElapsedTimer stageClock;     // time since the current stage's marker was logged
    StageProgress stageProgress;  // the stage the run is in; name empty outside mdrun stages
    int runPercent = 0;              // the progress of the pipeline run now running, as setRunProgress got it
    ReplicateRunPosition runReplicate; // the replicate of a set now running; count 0 for a single run
    QString runStageMarker;          // the marker of the stage now running, e.g. "[9/12]"
    QString runStageLine;            // its marker line as the script printed it
    bool runExtendsProduction = false; // the running script extends the production run
    QString detectedGmxReport;
    QString gpuDecisionText;

    // Widgets used across concerns.
    QTabWidget* tabs = nullptr;
    QComboBox* languageCombo = nullptr;
    QPushButton* loadPdbButton = nullptr;
    QPushButton* removePdbButton = nullptr;
    QComboBox* poseModeCombo = nullptr;
    QPushButton* autoArrangeButton = nullptr;
    QPushButton* preflightButton = nullptr;
    QListWidget* pdbList = nullptr;
    PdbViewerWidget* viewer = nullptr;
    QCheckBox* showAtomsCheck = nullptr;
    QCheckBox* showBackboneCheck = nullptr;
    QCheckBox* showContactsCheck = nullptr;
    QCheckBox* showInterfaceCheck = nullptr;
    QComboBox* styleCombo = nullptr;
    QComboBox* trajectoryViewCombo = nullptr;
    QPushButton* showInputButton = nullptr;
    QPushButton* latestStructureButton = nullptr;
    QPushButton* loadTrajectoryButton = nullptr;
    QPushButton* exportViewPdbButton = nullptr; // the chosen view as a multi-model PDB
    QPushButton* playButton = nullptr;
    QPushButton* resetViewButton = nullptr;
    QLabel* viewerStatusLabel = nullptr;
    QSlider* trajectorySlider = nullptr;
    QLabel* preflightSummaryLabel = nullptr;
    QTableWidget* preflightTable = nullptr;

    QLineEdit* gmxPathEdit = nullptr;
    QPushButton* browseGmxButton = nullptr;
    QPushButton* detectGmxButton = nullptr;
    QPushButton* installGmxButton = nullptr;
    QLineEdit* projectDirEdit = nullptr;
    QPushButton* browseProjectDirButton = nullptr;
    QComboBox* forceFieldCombo = nullptr;
    QComboBox* waterModelCombo = nullptr;
    QDoubleSpinBox* temperatureSpin = nullptr;
    QDoubleSpinBox* pressureSpin = nullptr;
    QDoubleSpinBox* naclSpin = nullptr;
    QDoubleSpinBox* kclSpin = nullptr;
    QDoubleSpinBox* boxDistanceSpin = nullptr;
    QSpinBox* cpuThreadsSpin = nullptr;
    QCheckBox* gpuCheck = nullptr;
    QSpinBox* minimizationStepsSpin = nullptr;
    QSpinBox* nvtSpin = nullptr;
    QSpinBox* nptSpin = nullptr;
    QSpinBox* productionSpin = nullptr;
    QComboBox* framesCombo = nullptr;
    QSpinBox* seedSpin = nullptr;
    QSpinBox* replicatesSpin = nullptr;   // independent replicates of the run; 1 = a single run
    QComboBox* integrityModeCombo = nullptr;
    QCheckBox* pdbTrajectoriesCheck = nullptr; // also write multi-model PDB trajectories
    QPushButton* generateButton = nullptr;
    QPushButton* runButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* newTaskButton = nullptr;
    QPushButton* openProjectFolderButton = nullptr;
    QPushButton* continueRunButton = nullptr; // continues the current run from its last checkpoint
    QPushButton* extendRunButton = nullptr;   // extends the current run's production by extendNsSpin
    QDoubleSpinBox* extendNsSpin = nullptr;   // ns
    QLabel* runStatusLabel = nullptr;
    QProgressBar* runProgressBar = nullptr;
    QLabel* runStatusDetailLabel = nullptr;
    QPlainTextEdit* logView = nullptr;

    // Research workflow tab: the MDP editors and the command preview.
    QCheckBox* useCustomMdpCheck = nullptr;
    QPlainTextEdit* minimMdpEdit = nullptr;
    QPlainTextEdit* nvtMdpEdit = nullptr;
    QPlainTextEdit* nptMdpEdit = nullptr;
    QPlainTextEdit* mdMdpEdit = nullptr;
    QPlainTextEdit* commandPreview = nullptr;
    void populateMdpEditors();
    void refreshCommandPreview();
    void exportCommandBundle();
    QString buildValidationReport() const;

    QTextEdit* aboutView = nullptr;
    QPushButton* openLicenseFolderButton = nullptr;
    QPushButton* openWebpageButton = nullptr;

    // Results browser, result plot and contact-analysis selectors (mainwindow_results.cpp).
    // Both contact selectors hold the same units; item data is a chain letter (loaded units)
    // or a protein-unit number (segment map of a project opened from disk).
    QComboBox* contactProtein1Combo = nullptr;
    QComboBox* contactProtein2Combo = nullptr;
    QPushButton* generateAnalysisButton = nullptr;
    QPushButton* runAnalysisButton = nullptr;
    // Result selector; item data = result file relative to the project folder, or absolute;
    // section headers carry empty data.
    QComboBox* analysisCombo = nullptr;
    QPushButton* loadAnalysisButton = nullptr;
    QPushButton* exportPlotPngButton = nullptr;
    QPushButton* exportDataCsvButton = nullptr;
    QPushButton* exportTrajectoryPdbButton = nullptr;
    AnalysisPlotWidget* analysisPlot = nullptr;
    ContactMapWidget* contactMap = nullptr;           // the residue contact map of a run
    ResidueOccupancyWidget* residueBars = nullptr;    // per-residue interface occupancy of both units
    QStackedWidget* resultViews = nullptr;            // shows one of the three above
    QString shownResultFile;                          // the residue table on show; empty for a plot
    QPlainTextEdit* analysisLog = nullptr; // analysis and results messages, last 2000 blocks
    QLabel* analysisStageLabel = nullptr;     // the analysis stage now running, or how it ended
    QProgressBar* analysisBusyBar = nullptr;  // turns while the analysis or its derived metrics run
    // Console-generated .xvg files relative to the project folder, in discovery order.
    QStringList consoleResultFiles;
    void loadSelectedAnalysis();
    void loadResidueTable(const QString& file, const QString& path);
    QWidget* buildResultViews();
    void exportAnalysisPng();
    void exportAnalysisCsv();
    QString suggestedExportPath(const QString& suffix) const;
    // An information box naming the written file, or a warning with the error.
    void confirmExport(bool written, const QString& path, const QString& error);
    // "[OK] label: path (size, time)" or "[MISSING] label: path", for reports.
    QString fileStatusLine(const QString& label, const QString& path) const;
    void ensureContactSelectorsFromProjectMap();
    // End of results members.

    // Validation and release reports (mainwindow_validation.cpp).
    QPlainTextEdit* validationView = nullptr; // the validation pane, last 20000 blocks
    QPlainTextEdit* releaseView = nullptr;    // the release pane, last 20000 blocks
    void runValidationChecks();
    void exportValidationReport();
    QString buildReleaseValidationReport() const;
    void runReleaseValidationCenter();
    void exportReleaseValidationPackage();
    // End of validation members.

    // Analysis console (mainwindow_console.cpp).
    QGroupBox* consoleGroup = nullptr;
    QLabel* consoleHelpLabel = nullptr;          // command syntax, word-wrapping
    QLineEdit* consoleCommandEdit = nullptr;     // one command line; Enter runs it
    QLabel* consoleStdinLabel = nullptr;
    QPlainTextEdit* consoleStdinEdit = nullptr;  // answers to the engine's prompts, one per line
    QPushButton* runConsoleButton = nullptr;
    QPushButton* stopConsoleButton = nullptr;
    QLabel* consoleOutputLabel = nullptr;
    QPlainTextEdit* consoleOutput = nullptr;     // console commands and their output, last 4000 blocks
    QString consoleFolder; // full path of the latest command's output folder; empty before the first
    bool validateAnalysisConsoleCommand(const QString& command, QString* error) const;
    void runAnalysisConsole();
    void stopAnalysisConsole();
    void collectConsoleGeneratedResults();

private:
    QWidget* buildConsoleGroup();
    void connectConsoleSignals();
    void retranslateConsole(bool chinese);
    void refuseConsoleCommand(const QString& title, const QString& message);
    void echoConsoleCommand(const QStringList& arguments);
    void startConsoleProcess(const QString& engine, const QStringList& arguments);
    void appendConsoleOutput(const QByteArray& output);
    void showConsoleResult(const QString& file);

public:
    // End of console members.

    // Trajectory viewing and playback (mainwindow_trajectory.cpp).
    // Loads the chosen trajectory view; on failure says why in *problem and the log.
    bool loadTrajectoryFromProject(QString* problem = nullptr);
    // The button's load: a failure is also shown to the user in a warning box.
    void loadTrajectoryOnRequest();
    void setTrajectoryFrame(int frame);
    void togglePlayback();
    void playbackStep();
    void updateTrajectoryFixedScene();
    void loadLatestStageStructure();
    QString latestExistingStructureFile() const;
    void exportTrajectoryPdb();
    // Writes the chosen trajectory view as a multi-model PDB where the user says.
    void exportViewAsPdb();
    QWidget* buildPlaybackSpeedControl();
    // "Reference-anchored interaction trajectory · 6.20 ps · frame 620/1001"
    QString trajectoryFrameStatus(int frame) const;
    // The loaded trajectory: atom records once per layout, coordinates per frame.
    Trajectory trajectoryFrames;
    QString trajectoryViewName;              // what the loaded frames show, e.g. "Continuous no-jump ..."
    QString trajectoryViewDescription;       // the loaded file's description, e.g. "continuous no-jump ... (fallback)"
    double trajectoryFrameIntervalPs = 0.0;  // simulated time between frames; 0 when md.mdp gives none
    QSpinBox* playbackSpeedSpin = nullptr;   // playback frames per second
    // End of trajectory members.

    // The run picker (mainwindow_runpicker.cpp): the workspace's run and prepared folders, shown
    // on the trajectory, results and validation tabs. The folder chosen there, or made by the
    // latest generation or run, is currentProjectDir, the folder those tabs act on.
    std::vector<QComboBox*> runPickerCombos;  // one per tab, all on the same entry
    std::vector<QLabel*> runPickerDescriptions;
    std::vector<RunFolder> listedRuns;        // the entries of every picker, in order
    void refreshRunPicker();
    void setCurrentRun(const QString& folder);
    // The workspace the field names: the folder typed, or the one holding a project folder typed.
    QString workspaceFromField() const;
    // End of run picker members.

    // Running on a Slurm cluster (mainwindow_cluster.cpp): the "Where to run" controls, submitting
    // the jobs, a status line per job, cancelling them, and following the current run's jobs.
    static constexpr int clusterPollIntervalMs = 10000; // Slurm is asked at most this often
    QComboBox* whereToRunCombo = nullptr;    // "This computer" or "Slurm cluster"; item data: cluster
    QWidget* clusterSettingsBox = nullptr;   // the cluster's fields, shown for "Slurm cluster"
    QLineEdit* partitionEdit = nullptr;
    QLineEdit* accountEdit = nullptr;
    QLineEdit* wallTimeEdit = nullptr;       // HH:MM:SS
    QSpinBox* nodesSpin = nullptr;
    QSpinBox* ranksPerNodeSpin = nullptr;
    QSpinBox* threadsPerRankSpin = nullptr;
    QSpinBox* gpusPerNodeSpin = nullptr;
    QLineEdit* clusterGmxEdit = nullptr;     // the engine on the cluster
    QPlainTextEdit* jobSetupEdit = nullptr;  // environment lines every job runs first
    QPushButton* submitSlurmButton = nullptr;
    QPushButton* cancelClusterButton = nullptr;
    QLabel* clusterJobsLabel = nullptr;      // one line per job of the current run, then the run's state
    QTimer clusterPollTimer;
    QProcess clusterQueryProcess;            // squeue, then sacct for the jobs squeue no longer lists
    bool clusterAskingAccounting = false;    // clusterQueryProcess runs sacct
    int clusterQueryCount = 0;               // queries started, so each one's time limit finds it
    QString clusterFollowedDir;              // the run folder the cluster lines are about
    std::vector<SlurmJobRecord> clusterRecords;
    std::vector<SlurmJobState> clusterStates;
    ClusterRunStatus clusterStatus;
    bool clusterChosen() const;
    void submitToSlurm();
    void cancelClusterJobs();
    void pollClusterJobs();
    // Polls at once when the current run is another folder than the one followed.
    void followClusterRun();
    // End of cluster members.

    bool chineseLanguage = false; // the language retranslateUi last chose
    // The labels whose texts are built from the window's state, with the functions that build them.
    std::map<QLabel*, std::function<QString()>> liveTexts;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildUi();
    QWidget* buildInputTab();
    QWidget* buildViewerPane();
    QWidget* buildPreflightPane();
    QGridLayout* buildViewerControls();
    QWidget* buildSetupTab();
    QScrollArea* buildSetupFormArea();
    QWidget* buildRunPanel();
    QWidget* buildSetupForm();
    QGridLayout* buildActionButtons();
    void buildRunStatusArea(QVBoxLayout* layout);
    void buildClusterRows(QFormLayout* form);
    QWidget* buildClusterRunRow();
    void connectClusterSignals();
    void showWhereToRun();
    void readClusterSettings(SetupFormValues& values) const;
    void loadClusterSettings();
    void saveClusterSettings();
    void retranslateCluster(bool chinese);
    void startClusterQuery(const Platform::ScriptCommand& command);
    void clusterQueryFinished(bool started);
    void stopClusterQuery();
    void showClusterStatus();
    void showClusterVerdict();
    QWidget* buildResultsTab();
    QWidget* buildValidationTab();
    QWidget* buildWorkflowTab();
    QWidget* buildAboutTab();
    QScrollArea* scrollableTab(QWidget* content);
    void connectSignals();
    void connectTrajectorySignals();
    void connectResultsSignals();

    void appendProcessOutput(QProcess& process);
    void openLicenseFolder();
    void openIntroductionWebpage();

    void connectAnalysisSignals();
    void analysisFinished(int exitCode);
    // The busy indicator and stage line of the standard analysis on tab 3.
    QWidget* buildAnalysisStatusRow();
    void showAnalysisStage(std::function<QString()> text, bool busy);
    void followAnalysisOutput(const QString& text);
    bool preflightAllows(const QString& refusal);
    bool generateIsolatedProject(const QString& prefix, GromacsProjectSettings& settings);
    QWidget* buildContinuationRow();
    void prepareRunLog(const QString& gmx, bool extension);
    void startRunScript(const QString& folder, const QString& baseName, const QString& failureTitle);
    bool analysisInputsPresent(const QString& folder);
    bool contactGroupsDistinct();
    bool writeAnalysisScripts(const QString& folder, GromacsProjectSettings& settings, QString* error);
    void logRunSettings(const QString& folder, const GromacsProjectSettings& settings);
    void runFinished(int exitCode);
    void recordRunEnd(bool succeeded, const QString& detail);
    void runFailedToStart(QProcess::ProcessError error);
    QString runningTaskName() const;
    void stopAllTasks();

    QWidget* buildRunPicker();
    void connectRunPickerSignals();
    void chooseListedRun(int index);
    void showCurrentRun();
    void adoptWorkspaceField();
    void useWorkspaceField();
    QString runningRunFolder() const;
    // The current run's folder for messages, or that none is chosen.
    QString currentRunText() const;
    bool currentRunChosen(const QString& action);
    QString currentRunOrWorkspace() const;
    void collectConsoleResultsOfCurrentRun();

    // Hooks of concerns whose behaviour is added later; they keep the call sites in place.
    void populateAnalysisCombo(bool chinese);
    void refreshContactChainSelectors();
    void clearResultViews();
    void clearValidationReport();
    void showReportPlaceholders();
    void showReportPlaceholdersInLanguage(bool chinese);
    bool anyTaskRunning() const;
    QString contactChainFor(int selectorIndex, const QString& fallback) const;
    void readCustomMdpTexts(SetupFormValues& values) const;
    // True unless custom MDP texts differ from the form and the user declines to generate.
    bool customMdpTextsConfirmed(const GromacsProjectSettings& settings);
};
