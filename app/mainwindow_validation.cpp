// Tab 4: the validation and publication report and the release validation.
#include "app/mainwindow.h"

#include "app/dialogs.h"
#include "project/gromacsproject.h"
#include "project/releasevalidation.h"
#include "project/runsettings.h"
#include "project/validationreport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

constexpr int reportPaneBlocks = 20000;

const char validationPlaceholder[] = "Run validation checks after GROMACS finishes.\n\nThis report records provenance, key "
                                     "parameters, expected files, and publication-readiness warnings.";
const char releasePlaceholder[] =
    "Run release validation after completing an intact-protein classical control run and standard Analysis.\n\nThis "
    "records the executing application, Qt runtime, operating system, GROMACS version, current run status and "
    "derived-metric implementation audit.";

QPlainTextEdit* reportPane(const QString& placeholder)
{
    auto* pane = new QPlainTextEdit;
    pane->setReadOnly(true);
    pane->setMaximumBlockCount(reportPaneBlocks);
    pane->setPlainText(placeholder);
    return pane;
}

QGridLayout* buttonRow(QPushButton* first, QPushButton* second)
{
    auto* row = new QGridLayout;
    row->addWidget(first, 0, 0);
    row->addWidget(second, 0, 1);
    row->setColumnStretch(2, 1);
    return row;
}

EngineCheck engineCheckOf(const MainWindow& window, const QString& gmxPath)
{
    EngineCheck engine;
    engine.identified = window.checkGmxExecutable(gmxPath, &engine.versionOutput);
    return engine;
}

// The form's settings for the run in folder; the reports prefer the settings stored with the run.
GromacsProjectSettings formSettingsFor(const MainWindow& window, const QString& folder)
{
    GromacsProjectSettings settings = window.currentProjectSettings();
    settings.projectDir = folder;
    return settings;
}

} // namespace

QWidget* MainWindow::buildValidationTab()
{
    auto* page = new QWidget;
    page->setMinimumSize(900, 600);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(buildRunPicker());

    auto* runButton = new QPushButton("Run validation checks");
    auto* exportButton = new QPushButton("Export validation report");
    layout->addLayout(buttonRow(runButton, exportButton));
    validationView = reportPane(validationPlaceholder);
    layout->addWidget(validationView, 2);

    auto* releaseBox = new QGroupBox("Software Release Validation Center");
    auto* releaseLayout = new QVBoxLayout(releaseBox);
    auto* runReleaseButton = new QPushButton("Run release validation");
    auto* exportPackageButton = new QPushButton("Export release validation package");
    releaseLayout->addLayout(buttonRow(runReleaseButton, exportPackageButton));
    releaseView = reportPane(releasePlaceholder);
    releaseLayout->addWidget(releaseView, 1);
    layout->addWidget(releaseBox, 2);

    connect(runButton, &QPushButton::clicked, this, &MainWindow::runValidationChecks);
    connect(exportButton, &QPushButton::clicked, this, &MainWindow::exportValidationReport);
    connect(runReleaseButton, &QPushButton::clicked, this, &MainWindow::runReleaseValidationCenter);
    connect(exportPackageButton, &QPushButton::clicked, this, &MainWindow::exportReleaseValidationPackage);
    return page;
}

void MainWindow::clearValidationReport()
{
    if (validationView)
        validationView->clear();
}

// A report of another run must not stay on show.
void MainWindow::showReportPlaceholders()
{
    validationView->setPlainText(validationPlaceholder);
    releaseView->setPlainText(releasePlaceholder);
}

QString MainWindow::buildValidationReport() const
{
    return ValidationReport::build(formSettingsFor(*this, currentProjectDir));
}

void MainWindow::runValidationChecks()
{
    if (!currentRunChosen("running validation checks"))
        return;
    const QString report = buildValidationReport();
    if (validationView)
        validationView->setPlainText(report);
}

void MainWindow::exportValidationReport()
{
    if (!currentRunChosen("exporting a validation report"))
        return;
    const QString report = buildValidationReport();
    QString path = Dialogs::saveFileName(this, "Export validation report", currentProjectDir, "Text report (*.txt)");
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        path += QLatin1String(".txt");
    if (!GromacsProject::writeFile(path, report))
    {
        Dialogs::warning(this, "Export failed", "Cannot write validation report:\n" + path);
        return;
    }
    validationView->setPlainText(report);
    Dialogs::information(this, "Exported", "Validation report exported:\n" + QFileInfo(path).absoluteFilePath());
}

QString MainWindow::buildReleaseValidationReport() const
{
    const GromacsProjectSettings settings = RunSettings::forProject(formSettingsFor(*this, currentProjectDir)).settings;
    return ReleaseValidation::buildReport(settings, engineCheckOf(*this, settings.gmxPath),
                                          ValidationReport::build(settings));
}

void MainWindow::runReleaseValidationCenter()
{
    if (!currentRunChosen("running the release validation"))
        return;
    if (releaseView)
        releaseView->setPlainText(buildReleaseValidationReport());
}

void MainWindow::exportReleaseValidationPackage()
{
    if (!currentRunChosen("exporting a release validation package"))
        return;
    const GromacsProjectSettings settings = RunSettings::forProject(formSettingsFor(*this, currentProjectDir)).settings;
    const QString destination =
        Dialogs::existingDirectory(this, "Export release validation package", settings.projectDir);
    if (destination.isEmpty())
        return;
    const QString package =
        QDir(destination).filePath(ReleaseValidation::packageFolderName(QDateTime::currentDateTimeUtc()));
    if (!QDir().mkpath(package))
    {
        Dialogs::warning(this, "Export failed", "Could not create validation-package directory.");
        return;
    }
    // One run report serves both the release report's run check and RUN_VALIDATION_REPORT.txt.
    const QString validationReport = ValidationReport::build(settings);
    const QString releaseReport =
        ReleaseValidation::buildReport(settings, engineCheckOf(*this, settings.gmxPath), validationReport);
    if (!ReleaseValidation::writePackage(package, releaseReport, validationReport, settings.projectDir))
    {
        Dialogs::warning(this, "Export incomplete", "One or more validation-package files could not be written.");
        return;
    }
    runReleaseValidationCenter();
    Dialogs::information(this, "Exported", "Release validation package exported:\n" + QDir(package).absolutePath());
}
