// Tab 1: the input units, the 3D view with its controls, and the preflight panel.
#include "app/mainwindow.h"

#include "viewer/pdbviewerwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

QWidget* MainWindow::buildInputTab()
{
    auto* page = new QWidget;
    page->setMinimumSize(1040, 690);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Language / 語言:"));
    languageCombo = new QComboBox;
    languageCombo->addItems({"English", "繁體中文"});
    left->addWidget(languageCombo);
    loadPdbButton = new QPushButton("Load PDB files");
    removePdbButton = new QPushButton("Remove selected");
    left->addWidget(loadPdbButton);
    left->addWidget(removePdbButton);
    left->addWidget(new QLabel("Initial pose mode:"));
    poseModeCombo = new QComboBox;
    poseModeCombo->addItems({"Auto separated (exploratory only)", "Near-contact (exploratory only)",
                             "Keep original coordinates (research workflow)"});
    poseModeCombo->setCurrentIndex(2);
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

    auto* right = new QVBoxLayout;
    viewer = new PdbViewerWidget;
    viewer->setProteins(&proteins);
    right->addWidget(viewer, 2);
    right->addLayout(buildViewerControls());
    viewerStatusLabel = new QLabel("Viewer: input PDBs");
    right->addWidget(viewerStatusLabel);
    trajectorySlider = new QSlider(Qt::Horizontal);
    trajectorySlider->setRange(0, 0);
    right->addWidget(trajectorySlider);
    preflightSummaryLabel = new QLabel("No preflight check yet.");
    preflightSummaryLabel->setWordWrap(true);
    right->addWidget(preflightSummaryLabel);

    preflightTable = new QTableWidget(0, 5);
    preflightTable->setHorizontalHeaderLabels({"Severity", "Source", "Category", "Message", "Suggestion"});
    preflightTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    preflightTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    preflightTable->setWordWrap(true);
    right->addWidget(preflightTable, 1);
    layout->addLayout(right, 1);
    return page;
}

QGridLayout* MainWindow::buildViewerControls()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(7);

    showAtomsCheck = new QCheckBox("Atoms");
    showAtomsCheck->setChecked(true);
    showBackboneCheck = new QCheckBox("Backbone");
    showBackboneCheck->setChecked(true);
    showBackboneCheck->setToolTip("Show the backbone trace representation.");
    showContactsCheck = new QCheckBox("Contact lines");
    showContactsCheck->setToolTip("Show inter-protein contact or clash guide lines.");
    styleCombo = new QComboBox;
    styleCombo->addItems({"Backbone trace", "Ball-and-stick", "Approximate envelope", "Atoms"});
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
    trajectoryViewCombo->setToolTip("Choose the trajectory transformation used for visual inspection.");
    grid->addWidget(new QLabel("Trajectory view:"), 1, 0);
    grid->addWidget(trajectoryViewCombo, 1, 1, 1, 4);

    showInputButton = new QPushButton("Show input");
    latestStructureButton = new QPushButton("Latest GROMACS structure");
    latestStructureButton->setToolTip("Load latest GROMACS structure");
    loadTrajectoryButton = new QPushButton("Load trajectory");
    grid->addWidget(showInputButton, 2, 0);
    grid->addWidget(latestStructureButton, 2, 1, 1, 2);
    grid->addWidget(loadTrajectoryButton, 2, 3, 1, 2);

    playButton = new QPushButton("Play");
    resetViewButton = new QPushButton("Reset view");
    grid->addWidget(playButton, 3, 0);
    grid->addWidget(resetViewButton, 3, 1);
    grid->setColumnStretch(4, 1);
    return grid;
}
