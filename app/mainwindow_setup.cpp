// Tab 2: the simulation setup form, the action buttons, the run status area and the log pane.
#include "app/mainwindow.h"

#include "project/replicateproject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QVBoxLayout>

namespace
{

// The range goes in before the value because Qt clamps a value to the range in force. A new
// QDoubleSpinBox ends at 99.99, so a temperature of 300 set first would be cut to 99.99 and stay
// there after the range was widened. The box has no parent yet; the layout it is added to gives it
// one.
QDoubleSpinBox* decimalSpin(double minimum, double maximum, double step, double value, const QString& suffix)
{
    auto* spin = new QDoubleSpinBox;
    spin->setDecimals(2);
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setValue(value);
    spin->setSuffix(suffix);
    return spin;
}

// Same order as decimalSpin: a new QSpinBox ends at 99, so a larger value set before the range
// would be lost.
QSpinBox* integerSpin(int minimum, int maximum, int value, const QString& suffix = QString())
{
    auto* spin = new QSpinBox;
    spin->setRange(minimum, maximum);
    spin->setValue(value);
    spin->setSuffix(suffix);
    return spin;
}

} // namespace

// The form scrolls on its own above a splitter handle, so on a low screen the action buttons,
// the run status, the progress bar and the log stay in sight while the form is scrolled.
QWidget* MainWindow::buildSetupTab()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 12, 14, 12);
    auto* splitter = new QSplitter(Qt::Vertical);
    // Neither pane can be dragged down to nothing; each stops at its minimum height.
    splitter->setChildrenCollapsible(false);
    QScrollArea* formArea = buildSetupFormArea();
    QWidget* runPanel = buildRunPanel();
    splitter->addWidget(formArea);
    splitter->addWidget(runPanel);
    // Stretch 0 against 1 sends the extra height of a growing window to the run panel, where the
    // log takes it up.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // The form asks for the height of its whole content and the run panel only for its minimum.
    // QSplitter shares out the real height in proportion to these numbers, so they are starting
    // weights and not fixed pixel sizes. The form widget is taken from the scroll area, because
    // the area's own size hint does not stand for the full form.
    splitter->setSizes({formArea->widget()->sizeHint().height(), runPanel->minimumSizeHint().height()});
    layout->addWidget(splitter);
    return page;
}

// The minimum of 120 pixels keeps a strip of the form usable when the splitter handle is pushed
// up, since the splitter respects it.
QScrollArea* MainWindow::buildSetupFormArea()
{
    auto* area = scrollableTab(buildSetupForm());
    area->setMinimumHeight(120);
    return area;
}

// The order of the calls is the order on screen, from the action buttons down to the log.
// buildRunStatusArea gets the layout itself because it adds three separate widgets and not one
// container.
QWidget* MainWindow::buildRunPanel()
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(12);
    layout->addLayout(buildActionButtons());
    layout->addWidget(buildContinuationRow());
    layout->addWidget(buildClusterRunRow());
    buildRunStatusArea(layout);

    logView = new QPlainTextEdit;
    logView->setReadOnly(true);
    // Once 5000 blocks are reached, the oldest are dropped as new ones arrive, so a long run
    // cannot make the pane grow without end.
    logView->setMaximumBlockCount(5000);
    logView->setMinimumHeight(150);
    // The log is the only entry with a stretch factor, so it takes the height the rows above leave
    // over.
    layout->addWidget(logView, 1);
    return panel;
}

// Creates the input widgets that loadSettings later fills and setupFormValues reads, so it has to
// run before either. Numeric fields start from a default-constructed SetupFormValues, cut to the
// range of their spin box; a default outside that range would be changed without notice. Combo
// boxes start at their first item.
QWidget* MainWindow::buildSetupForm()
{
    const SetupFormValues defaults;
    auto* formWidget = new QWidget;
    auto* form = new QFormLayout(formWidget);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // A field too wide to stand beside its label moves to the line below it, which keeps long
    // labels such as the frame count readable in a narrow window.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setHorizontalSpacing(18);
    form->setVerticalSpacing(10);

    gmxPathEdit = new QLineEdit;
    gmxPathEdit->setToolTip("Standard Quor MD v1.0.0 templates use C-rescale NPT equilibration and are intended for "
                            "modern GROMACS builds such as GROMACS 2026.2. Older external builds may require custom "
                            "MDP settings in Research Workflow.");
    browseGmxButton = new QPushButton("Browse");
    detectGmxButton = new QPushButton("Detect");
    installGmxButton = new QPushButton("Install GROMACS");
    installGmxButton->setToolTip("Install the bundled GROMACS engine supplied with Quor MD.");
    auto* gmxGrid = new QGridLayout;
    // The path spans all three columns, above the three buttons that act on it.
    gmxGrid->addWidget(gmxPathEdit, 0, 0, 1, 3);
    gmxGrid->addWidget(browseGmxButton, 1, 0);
    gmxGrid->addWidget(detectGmxButton, 1, 1);
    gmxGrid->addWidget(installGmxButton, 1, 2);
    for (int column = 0; column < 3; ++column)
        gmxGrid->setColumnStretch(column, 1);
    form->addRow(new QLabel("GROMACS executable"), gmxGrid);

    // The default path is a placeholder until loadSettings writes the remembered workspace into
    // the same field.
    projectDirEdit = new QLineEdit(defaults.projectDir);
    browseProjectDirButton = new QPushButton("Browse");
    auto* projectRow = new QHBoxLayout;
    projectRow->addWidget(projectDirEdit, 1);
    projectRow->addWidget(browseProjectDirButton);
    projectDirEdit->setToolTip("Every generation and every run goes into a new time-stamped folder inside this "
                               "workspace folder; the run picker lists them.");
    form->addRow(new QLabel("Workspace folder"), projectRow);

    forceFieldCombo = new QComboBox;
    // The item text is also the value: setupFormValues passes currentText() on as the force field.
    // Rewording an item for display would change the setting. The water models below work the same
    // way.
    forceFieldCombo->addItems({"amber99sb-ildn", "oplsaa", "charmm27", "gromos54a7"});
    form->addRow(new QLabel("Force field"), forceFieldCombo);
    waterModelCombo = new QComboBox;
    waterModelCombo->addItems({"tip3p", "spce", "tip4p"});
    form->addRow(new QLabel("Water model"), waterModelCombo);

    temperatureSpin = decimalSpin(250.0, 400.0, 0.1, defaults.temperatureK, " K");
    form->addRow(new QLabel("Temperature"), temperatureSpin);
    pressureSpin = decimalSpin(0.1, 10.0, 0.1, defaults.pressureBar, " bar");
    form->addRow(new QLabel("Pressure"), pressureSpin);
    naclSpin = decimalSpin(0.0, 1.0, 0.01, defaults.naclMolar, " M");
    form->addRow(new QLabel("Added neutral NaCl pairs"), naclSpin);
    kclSpin = decimalSpin(0.0, 1.0, 0.01, defaults.kclMolar, " M");
    form->addRow(new QLabel("Added neutral KCl pairs"), kclSpin);
    boxDistanceSpin = decimalSpin(0.6, 4.0, 0.1, defaults.boxDistanceNm, " nm");
    form->addRow(new QLabel("Box distance"), boxDistanceSpin);

    cpuThreadsSpin = integerSpin(0, 128, defaults.cpuThreads);
    cpuThreadsSpin->setToolTip("0 = let GROMACS decide");
    form->addRow(new QLabel("CPU threads"), cpuThreadsSpin);

    gpuCheck = new QCheckBox("Try GPU acceleration (verified at run time)");
    // Starts disabled and unchecked. setupFormValues reads only the check mark and not the enabled
    // state, so code that disables the box must also clear it if the GPU is not to be requested.
    gpuCheck->setEnabled(false);
    gpuCheck->setToolTip("Preselected only when the selected GROMACS executable reports a GPU backend and candidate "
                         "hardware is detected. Definitive compatibility is tested at run time; failure automatically "
                         "falls back to CPU.");
    form->addRow(new QLabel("GPU acceleration"), gpuCheck);

    minimizationStepsSpin = integerSpin(100, 1000000, defaults.minimizationSteps);
    form->addRow(new QLabel("Minimization steps"), minimizationStepsSpin);
    // The three stage lengths accept 0 ps, while minimization has a floor of 100 steps.
    nvtSpin = integerSpin(0, 100000, defaults.nvtPs, " ps");
    form->addRow(new QLabel("NVT"), nvtSpin);
    nptSpin = integerSpin(0, 100000, defaults.nptPs, " ps");
    form->addRow(new QLabel("NPT"), nptSpin);
    productionSpin = integerSpin(0, 1000000, defaults.productionPs, " ps");
    form->addRow(new QLabel("Production MD"), productionSpin);

    framesCombo = new QComboBox;
    // Handed on as text in framesText; no number is made from it in this form.
    framesCombo->addItems({"1000", "5000"});
    form->addRow(new QLabel("Approximate number of frames per simulation"), framesCombo);

    // The upper end is the largest 32-bit signed integer, and -1 is the one negative value the box
    // accepts.
    seedSpin = integerSpin(-1, 2147483647, defaults.randomSeed);
    seedSpin->setToolTip("Research workflow requires a recorded non-negative seed. Use distinct seeds for independent "
                         "replicates; -1 is exploratory only.");
    form->addRow(new QLabel("Random seed"), seedSpin);

    // The limit comes from ReplicateProject, so the form cannot ask for more than that class names
    // as its maximum. loadSettings goes through setValue, so a stored 0 comes back as 1.
    replicatesSpin = integerSpin(1, ReplicateProject::maximumReplicates, defaults.replicates);
    replicatesSpin->setToolTip("Independent replicates of the same system, prepared once. Each replicate gets its own "
                               "seed (base seed + replicate number) and so its own NVT starting velocities.");
    form->addRow(new QLabel("Replicates"), replicatesSpin);

    integrityModeCombo = new QComboBox;
    // The attached flag is what setupFormValues reads, while the saved setting is the item's
    // index. Keep the order: if the two items were swapped, a stored 0 would select the
    // exploratory mode on the next start.
    integrityModeCombo->addItem("Research-grade intact protein", false);
    integrityModeCombo->addItem("Exploratory TER gap auto-split", true);
    integrityModeCombo->setToolTip("Default research mode requires intact protein topology. Exploratory auto-split mode "
                                   "creates separate chemical segments and must not be used as intact-protein PPI "
                                   "evidence.");
    form->addRow(new QLabel("Structure integrity mode"), integrityModeCombo);

    pdbTrajectoriesCheck = new QCheckBox("Also write multi-model PDB trajectories (large; for tools that need them)");
    pdbTrajectoriesCheck->setToolTip("The trajectory views are XTC files, about 20 times smaller; the PDB copies are "
                                     "only for programs that cannot read XTC. A PDB trajectory can also be exported "
                                     "later from tab 3.");
    form->addRow(new QLabel("Trajectory files"), pdbTrajectoriesCheck);
    buildClusterRows(form);
    return formWidget;
}

// Five buttons in a grid of three columns: the last one spans two, so the second row is as wide as
// the first. Equal column stretch keeps the widths even. The pointers are members because their
// connections are not made here.
QGridLayout* MainWindow::buildActionButtons()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    generateButton = new QPushButton("Generate GROMACS project");
    runButton = new QPushButton("Run GROMACS");
    stopButton = new QPushButton("Stop");
    newTaskButton = new QPushButton("New task / Clear");
    openProjectFolderButton = new QPushButton("Open project folder");
    grid->addWidget(generateButton, 0, 0);
    grid->addWidget(runButton, 0, 1);
    grid->addWidget(stopButton, 0, 2);
    grid->addWidget(newTaskButton, 1, 0);
    grid->addWidget(openProjectFolderButton, 1, 1, 1, 2);
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    return grid;
}

// Continue and extend act on the current run: the one just run or chosen in the run picker.
QWidget* MainWindow::buildContinuationRow()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    continueRunButton = new QPushButton("Continue run");
    continueRunButton->setToolTip("Continue the current run from its last checkpoint, then run its remaining stages.");
    extendRunButton = new QPushButton("Extend production by");
    extendRunButton->setToolTip("Extend the finished production of the current run at the same output interval, "
                                "then write its trajectory views again.");
    extendNsSpin = new QDoubleSpinBox;
    extendNsSpin->setDecimals(3);
    // Three decimals are set before the range because Qt rounds the limits to the current
    // precision. With the usual two decimals the lower limit 0.001 would become 0.00 and allow an
    // extension by nothing. In simulation time the range is 1 ps to 1000 ns.
    extendNsSpin->setRange(0.001, 1000.0);
    extendNsSpin->setSingleStep(1.0);
    extendNsSpin->setValue(1.0);
    extendNsSpin->setSuffix(" ns");
    layout->addWidget(continueRunButton, 1);
    layout->addWidget(extendRunButton, 1);
    layout->addWidget(extendNsSpin);
    connect(continueRunButton, &QPushButton::clicked, this, &MainWindow::continueRun);
    connect(extendRunButton, &QPushButton::clicked, this, &MainWindow::extendRun);
    // Runs after both buttons exist, so their state is settled before the row is first shown.
    updateContinuationButtons();
    return row;
}

// The three widgets go straight into the caller's layout, below what it already holds. They must
// all exist before the closing call that puts them in the idle state.
void MainWindow::buildRunStatusArea(QVBoxLayout* layout)
{
    runStatusLabel = new QLabel("READY");
    runStatusLabel->setAlignment(Qt::AlignCenter);
    runStatusLabel->setMinimumHeight(42);
    layout->addWidget(runStatusLabel);

    runProgressBar = new QProgressBar;
    runProgressBar->setRange(0, 100);
    runProgressBar->setTextVisible(true);
    runProgressBar->setMinimumHeight(24);
    layout->addWidget(runProgressBar);

    runStatusDetailLabel = new QLabel;
    runStatusDetailLabel->setWordWrap(true);
    // Keeps room for a line of text while the label is empty, so the log below moves less when a
    // message appears.
    runStatusDetailLabel->setMinimumHeight(28);
    layout->addWidget(runStatusDetailLabel);
    // The styles, texts and empty bar of the ready state, as after every finished task.
    setRunStatusIdle();
}

// Takes one copy of the whole form, so later edits do not reach a task that already holds the
// values. Widgets are read without null tests, so the tabs that create them, including the one
// with poseModeCombo, must be built first. Nothing is validated here beyond what the widgets
// themselves enforce.
SetupFormValues MainWindow::setupFormValues() const
{
    SetupFormValues values;
    values.projectDir = projectDirEdit->text();
    values.gmxPath = gmxPathEdit->text();
    values.forceField = forceFieldCombo->currentText();
    values.waterModel = waterModelCombo->currentText();
    values.temperatureK = temperatureSpin->value();
    values.pressureBar = pressureSpin->value();
    values.naclMolar = naclSpin->value();
    values.kclMolar = kclSpin->value();
    values.boxDistanceNm = boxDistanceSpin->value();
    values.cpuThreads = cpuThreadsSpin->value();
    values.useGpu = gpuCheck->isChecked();
    values.minimizationSteps = minimizationStepsSpin->value();
    values.nvtPs = nvtSpin->value();
    values.nptPs = nptSpin->value();
    values.productionPs = productionSpin->value();
    values.framesText = framesCombo->currentText();
    values.randomSeed = seedSpin->value();
    values.replicates = replicatesSpin->value();
    // Reads the flag attached to the item and not its index or text. Without a selected item the
    // data is an invalid QVariant, which converts to false, the intact-protein mode.
    values.exploratoryTerSplit = integrityModeCombo->currentData().toBool();
    values.writePdbTrajectories = pdbTrajectoriesCheck->isChecked();
    values.initialPoseMode = poseModeCombo->currentData().toString();
    values.unitAChain = contactChainFor(0, "A");
    values.unitBChain = contactChainFor(1, "B");
    readCustomMdpTexts(values);
    readClusterSettings(values);
    // These two come from members and not from input fields: they carry the GROMACS report and GPU
    // decision held at the moment of the call.
    values.gmxReport = detectedGmxReport;
    values.gpuDecision = gpuDecisionText;
    return values;
}

// Built from the same form copy as setupFormValues, so a new field needs to be read in one place
// only.
GromacsProjectSettings MainWindow::currentProjectSettings() const
{
    return setupFormValues().projectSettings();
}
