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

#include <utility>

namespace
{

// Builds the tab that makes, shows and saves two reports on the chosen run. The validation report
// comes from ValidationReport; the release report is built from such a report plus an engine
// check. Both start from the form's settings with projectDir set to currentProjectDir, and the
// release path first resolves them through RunSettings. Each pane starts with a placeholder that
// is recognised by its text alone, so a language switch can replace it without touching a report.
// The run and export slots first ask currentRunChosen and stop when it refuses.
constexpr int reportPaneBlocks = 20000;

using TextPair = std::pair<const char*, const char*>; // English, Traditional Chinese

// What the report panes show until a report is made.
const TextPair validationPlaceholder = {
    "Run validation checks after GROMACS finishes.\n\nThis report records provenance, key parameters, expected files, "
    "and publication-readiness warnings.",
    "請在 GROMACS 完成後執行驗證檢查。\n\n此報告記錄來源、關鍵參數、預期檔案與發表準備度警告。"};
const TextPair releasePlaceholder = {
    "Run release validation after completing an intact-protein classical control run and standard Analysis.\n\nThis "
    "records the executing application, Qt runtime, operating system, GROMACS version, current run status and "
    "derived-metric implementation audit.",
    "請在完成完整蛋白質的經典對照模擬與標準分析後執行發布驗證。\n\n此紀錄包含執行中的應用程式、Qt 執行環境、"
    "作業系統、GROMACS 版本、目前執行狀態與衍生指標實作稽核。"};

// Compares the whole pane with both languages, since the language shown is not recorded anywhere
// here. An emptied pane matches neither text and so does not count as a placeholder.
bool showsPlaceholder(const QPlainTextEdit* pane, const TextPair& placeholder)
{
    const QString text = pane->toPlainText();
    return text == QString::fromUtf8(placeholder.first) || text == QString::fromUtf8(placeholder.second);
}

// The literals hold UTF-8 bytes, so they must be decoded as such or the Chinese text turns to
// garbage.
QString placeholderText(const TextPair& placeholder, bool chinese)
{
    return QString::fromUtf8(chinese ? placeholder.second : placeholder.first);
}

QPlainTextEdit* reportPane(const TextPair& placeholder)
{
    auto* pane = new QPlainTextEdit;
    pane->setReadOnly(true);
    // Past this limit Qt drops lines from the top: a report of 20,005 lines shows its last 20,000.
    // An exported file is written from the report string, not from the pane, and keeps them all.
    pane->setMaximumBlockCount(reportPaneBlocks);
    pane->setPlainText(placeholderText(placeholder, false));
    return pane;
}

// The empty third column takes the spare width, so the buttons stay at their natural size on the
// left. The row has no parent until the caller adds it to a layout, which then owns it.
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
    // One call fills both fields: the return value says whether the engine was identified, and the
    // version text arrives through the pointer.
    engine.identified = window.checkGmxExecutable(gmxPath, &engine.versionOutput);
    return engine;
}

// The form's settings for the run in folder; the reports prefer the settings stored with the run.
GromacsProjectSettings formSettingsFor(const MainWindow& window, const QString& folder)
{
    GromacsProjectSettings settings = window.currentProjectSettings();
    // The form may name another folder than the run being reported on, so the folder passed in
    // replaces it.
    settings.projectDir = folder;
    return settings;
}

} // namespace

// Sets validationView and releaseView, which the slots and the placeholder methods below write to.
// The widgets pass to the page through its layouts; the page itself has no parent yet, so the
// caller must place it.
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

// Leaves the pane blank instead of restoring the placeholder, so a later language switch leaves it
// blank too. The null check allows a call before the tab is built.
void MainWindow::clearValidationReport()
{
    if (validationView)
        validationView->clear();
}

// A report of another run must not stay on show.
void MainWindow::showReportPlaceholders()
{
    // Both panes are overwritten whatever they hold, and both must exist by now.
    validationView->setPlainText(placeholderText(validationPlaceholder, chineseUi()));
    releaseView->setPlainText(placeholderText(releasePlaceholder, chineseUi()));
}

// A report on show stays as it is: reports are English.
void MainWindow::showReportPlaceholdersInLanguage(bool chinese)
{
    // Each pane is judged by itself: with a report in the first and a placeholder in the second,
    // only the second changes language.
    if (showsPlaceholder(validationView, validationPlaceholder))
        validationView->setPlainText(placeholderText(validationPlaceholder, chinese));
    if (showsPlaceholder(releaseView, releasePlaceholder))
        releaseView->setPlainText(placeholderText(releasePlaceholder, chinese));
}

// Also used by the command bundle export of the workflow tab, which saves the result as
// validation_report_template.txt.
QString MainWindow::buildValidationReport() const
{
    return ValidationReport::build(formSettingsFor(*this, currentProjectDir));
}

void MainWindow::runValidationChecks()
{
    if (!currentRunChosen(uiText("running validation checks", "執行驗證檢查")))
        return;
    const QString report = buildValidationReport();
    if (validationView)
        validationView->setPlainText(report);
}

void MainWindow::exportValidationReport()
{
    if (!currentRunChosen(uiText("exporting a validation report", "輸出驗證報告")))
        return;
    // Built before the file dialog opens. The same string goes to the file and then to the pane,
    // so the two agree.
    const QString report = buildValidationReport();
    QString path = Dialogs::saveFileName(this, uiText("Export validation report", "輸出驗證報告"), currentProjectDir,
                                         uiText("Text report (*.txt)", "文字報告 (*.txt)"));
    if (path.isEmpty())
        return;
    // The name "run1" becomes "run1.txt" and "run1.log" becomes "run1.log.txt", while "run1.TXT"
    // stays as it is.
    if (!path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        path += QLatin1String(".txt");
    // A failed write returns before the pane is set, so the pane keeps what it showed.
    if (!GromacsProject::writeFile(path, report))
    {
        Dialogs::warning(this, uiText("Export failed", "輸出失敗"),
                         uiText("Cannot write validation report:\n", "無法寫入驗證報告：\n") + path);
        return;
    }
    validationView->setPlainText(report);
    Dialogs::information(this, uiText("Exported", "已輸出"),
                         uiText("Validation report exported:\n", "驗證報告已輸出：\n") + QFileInfo(path).absoluteFilePath());
}

QString MainWindow::buildReleaseValidationReport() const
{
    // Resolved first because the engine check needs the gmxPath that belongs to the run, which may
    // differ from the one in the form.
    const GromacsProjectSettings settings = RunSettings::forProject(formSettingsFor(*this, currentProjectDir)).settings;
    return ReleaseValidation::buildReport(settings, engineCheckOf(*this, settings.gmxPath),
                                          ValidationReport::build(settings));
}

void MainWindow::runReleaseValidationCenter()
{
    if (!currentRunChosen(uiText("running the release validation", "執行發布驗證")))
        return;
    if (releaseView)
        releaseView->setPlainText(buildReleaseValidationReport());
}

void MainWindow::exportReleaseValidationPackage()
{
    if (!currentRunChosen(uiText("exporting a release validation package", "輸出發布驗證套件")))
        return;
    const GromacsProjectSettings settings = RunSettings::forProject(formSettingsFor(*this, currentProjectDir)).settings;
    const QString destination =
        Dialogs::existingDirectory(this, uiText("Export release validation package", "輸出發布驗證套件"), settings.projectDir);
    if (destination.isEmpty())
        return;
    // The folder name is made from UTC time, so it does not depend on the time zone of the
    // machine.
    const QString package =
        QDir(destination).filePath(ReleaseValidation::packageFolderName(QDateTime::currentDateTimeUtc()));
    // mkpath also creates missing parent folders and succeeds when the folder is already there.
    if (!QDir().mkpath(package))
    {
        Dialogs::warning(this, uiText("Export failed", "輸出失敗"),
                         uiText("Could not create validation-package directory.", "無法建立驗證套件資料夾。"));
        return;
    }
    // One run report serves both the release report's run check and RUN_VALIDATION_REPORT.txt.
    const QString validationReport = ValidationReport::build(settings);
    const QString releaseReport =
        ReleaseValidation::buildReport(settings, engineCheckOf(*this, settings.gmxPath), validationReport);
    // After a failure nothing here removes the package folder, hence the title "Export incomplete"
    // rather than "Export failed".
    if (!ReleaseValidation::writePackage(package, releaseReport, validationReport, settings.projectDir))
    {
        Dialogs::warning(this, uiText("Export incomplete", "輸出不完整"),
                         uiText("One or more validation-package files could not be written.",
                                "有一個或多個驗證套件檔案無法寫入。"));
        return;
    }
    // Builds a new report for the pane instead of showing releaseReport, so the run and the engine
    // are checked a second time.
    runReleaseValidationCenter();
    Dialogs::information(this, uiText("Exported", "已輸出"),
                         uiText("Release validation package exported:\n", "發布驗證套件已輸出：\n")
                             + QDir(package).absolutePath());
}
