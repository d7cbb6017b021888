// Tab 4: the validation pane and its export, the release validation center and its package.
#include "app/mainwindow.h"
#include "project/runsettings.h"
#include "project/setupformvalues.h"
#include "dialogrecorder.h"
#include "testsettings.h"
#include "validationfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Drives the validation tab inside the test process: a test builds a MainWindow, fills the form,
// clicks a button or calls an export method, then compares pane text, written files and requested
// dialogs. A finished run folder and a fake engine script are made once in initTestCase and
// shared, so tests leave them unchanged and put their variations into form fields or temporary
// folders of their own. The search path is narrowed before the first window exists. Export tests
// queue the dialog answer before they start the export, because the export asks for its
// destination while it runs.
const QString validationPlaceholder = QStringLiteral(
    "Run validation checks after GROMACS finishes.\n\nThis report records provenance, key parameters, expected files, "
    "and publication-readiness warnings.");
// Also the expected pane text after a cancelled or failed package export, where it shows that no
// release report replaced it.
const QString releasePlaceholder = QStringLiteral(
    "Run release validation after completing an intact-protein classical control run and standard Analysis.\n\n"
    "This records the executing application, Qt runtime, operating system, GROMACS version, current run status and "
    "derived-metric implementation audit.");
// The reports carry their verdict as a bracketed mark. Tests look for it together with the line
// breaks or heading before it, so the mark has to open its own line.
const QString researchPass = QStringLiteral("[RESEARCH-WORKFLOW CHECK PASS]");
const QString runtimePass = QStringLiteral("[TESTED-WORKFLOW RUNTIME PASS]");
const QString releaseIncomplete = QStringLiteral("[RELEASE VALIDATION INCOMPLETE]");

// Searches by the visible caption, so the result depends on the language applied at that moment.
// The first match wins and nullptr means no match; callers that click the result directly need the
// English caption to be present.
QPushButton* buttonNamed(const MainWindow& window, const QString& text)
{
    for (QPushButton* button : window.findChildren<QPushButton*>())
    {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// A file that cannot be opened gives "<missing>" instead of an empty string, so a failed
// comparison shows the cause. Text mode drops carriage returns, which lets callers search for
// plain "\n".
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

// Succeeds only if opening, the complete write and the permission change all succeed, tried in
// that order. The file closes when the function returns, so the script is complete on disk before
// anything runs it.
bool writeExecutable(const QString& path, const QByteArray& script)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(script) == script.size() &&
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Qt Test calls initTestCase once, then init before each test function and again before each data
// row. A slot ending in _data supplies the rows for the slot of the same name without that ending,
// so the two must be renamed together.
class ValidationTabTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void tabHoldsBothReportPanes();
    void releaseButtonsFollowTheLanguage();
    void validationChecksReadTheFormAndNewTaskClearsThem();
    void reportsUseTheSettingsStoredWithTheRun();
    void exportValidationReport_data();
    void exportValidationReport();
    void releaseValidationChecksTheSelectedEngine_data();
    void releaseValidationChecksTheSelectedEngine();
    void packageExportStopsWithoutAFolder_data();
    void packageExportStopsWithoutAFolder();
    void exportedPackageVerifiesWithSha256sum();

private:
    // A window on the ready run, with the fake engine or the given engine path selected.
    void selectReadyRun(MainWindow& window, const QString& engine);

    // QTemporaryDir deletes its folder when destroyed. These are members rather than locals
    // because the settings, the search path and the selected run point into them for as long as
    // tests run.
    QTemporaryDir settingsFolder;
    QTemporaryDir toolFolder; // the only folder on the search path; holds the fake engine
    // Written once in initTestCase. A test that needs other run files builds its own folder, as
    // reportsUseTheSettingsStoredWithTheRun does.
    QTemporaryDir readyRun;
    QString fakeEngine;
    // Full path of sha256sum, or empty when the machine has none; the package test skips itself in
    // that case.
    QString checksumTool;
};

// A failed check in here keeps Qt Test from running the test functions, so none of them has to
// check again that the engine script and the run files exist.
void ValidationTabTest::initTestCase()
{
    isolateUserSettings(settingsFolder);
    QStandardPaths::setTestModeEnabled(true);
    // Has to come before PATH is replaced. Afterwards the lookup would see only toolFolder, find
    // nothing, and the package test would skip on every machine.
    checksumTool = QStandardPaths::findExecutable("sha256sum");
    // Start-up detection finds no engine of the machine; tests pick theirs.
    qputenv("PATH", QFile::encodeName(toolFolder.path()));
    fakeEngine = QDir(toolFolder.path()).filePath("gmx_fake");
    // printf repeats its format for each argument, so the four arguments become four lines, the
    // second one blank. The script ignores how it is called and gives the same answer to --version
    // as to anything else. The "fake engine" row of releaseValidationChecksTheSelectedEngine
    // expects these lines word for word, so change both together.
    QVERIFY(writeExecutable(fakeEngine, "#!/bin/sh\nprintf '%s\\n' ':-) GROMACS - gmx, 2026.2-fake (-:' '' "
                                        "'GROMACS version:    2026.2-fake' 'GPU support:        disabled'\n"));
    QVERIFY(writeRunFiles(readyRun.path(), readyRunFiles()));
}

// Keeps settings stored by one test or data row from reaching the window of the next.
void ValidationTabTest::init()
{
    clearStoredSettings();
}

// The engine field is filled last, so whatever setCurrentRun does to the form cannot replace the
// engine a test asks for. The path is not checked here, because some tests pass one where no file
// exists.
void ValidationTabTest::selectReadyRun(MainWindow& window, const QString& engine)
{
    window.setCurrentRun(readyRun.path());
    window.gmxPathEdit->setText(engine);
}

void ValidationTabTest::tabHoldsBothReportPanes()
{
    MainWindow window;
    for (QPlainTextEdit* pane : {window.validationView, window.releaseView})
    {
        QVERIFY(pane->isReadOnly());
        // QPlainTextEdit discards its oldest blocks beyond this count, so a longer text would lose
        // its beginning, not its end.
        QCOMPARE(pane->maximumBlockCount(), 20000);
    }
    QCOMPARE(window.validationView->toPlainText(), validationPlaceholder);
    QCOMPARE(window.releaseView->toPlainText(), releasePlaceholder);
    // The cast gives null when the pane's direct parent is not a group box, and the check below
    // then ends the test before the title is read.
    auto* releaseBox = qobject_cast<QGroupBox*>(window.releaseView->parentWidget());
    QVERIFY(releaseBox);
    QCOMPARE(releaseBox->title(), QString("Software Release Validation Center"));
    // The group box and the validation pane must be siblings under one page widget. The minimum
    // size is checked on that shared page, not on either pane.
    QCOMPARE(releaseBox->parentWidget(), window.validationView->parentWidget());
    QCOMPARE(window.validationView->parentWidget()->minimumSize(), QSize(900, 600));
}

// Switches to Chinese first and back to English afterwards, so the second half proves that
// captions are also restored on a window already translated.
void ValidationTabTest::releaseButtonsFollowTheLanguage()
{
    MainWindow window;
    window.applyLanguage("繁體中文");
    QVERIFY(buttonNamed(window, "執行發布驗證"));
    QVERIFY(buttonNamed(window, "輸出發布驗證套件"));
    QVERIFY(buttonNamed(window, "執行驗證檢查"));
    QVERIFY(buttonNamed(window, "輸出驗證報告"));
    window.applyLanguage("English");
    QVERIFY(buttonNamed(window, "Run validation checks"));
    QVERIFY(buttonNamed(window, "Export validation report"));
    QVERIFY(buttonNamed(window, "Run release validation"));
    QVERIFY(buttonNamed(window, "Export release validation package"));
}

void ValidationTabTest::validationChecksReadTheFormAndNewTaskClearsThem()
{
    MainWindow window;
    selectReadyRun(window, fakeEngine);
    window.seedSpin->setValue(42);
    // The pane is read straight after the click, so the checks have to finish within the click
    // handler. Moving them to a background task would require a wait here.
    buttonNamed(window, "Run validation checks")->click();

    const QString report = window.validationView->toPlainText();
    QVERIFY(report.startsWith("Quor MD v1.0.0 Validation / Publication Report\nGenerated: "));
    QVERIFY(report.contains("\nProject directory: " + readyRun.path() + "\n"));
    // The line breaks on both sides pin the whole line: a seed of 420 or a longer label ending in
    // "Random seed: 42" would not match.
    QVERIFY(report.contains("\nRandom seed: 42\n"));
    QVERIFY(report.contains("\nGROMACS executable: " + fakeEngine + "\n"));
    QVERIFY2(report.contains("\n=== 11. Final status ===\n" + researchPass), qPrintable(report));

    window.resetForNewTask();
    // A new task leaves the pane empty; the start-up placeholder does not come back.
    QCOMPARE(window.validationView->toPlainText(), QString());
}

void ValidationTabTest::reportsUseTheSettingsStoredWithTheRun()
{
    // The run was generated with the fake engine and seed 42; the form now holds other values.
    SetupFormValues generated;
    // The stored settings are built through SetupFormValues and RunSettings rather than as
    // handwritten JSON, so this test follows changes to the stored format.
    generated.gmxPath = fakeEngine;
    generated.randomSeed = 42;
    // A copy of the fixture's files. Adding the settings file here affects only this test's own
    // folder and leaves readyRun as it was.
    QMap<QString, QByteArray> files = readyRunFiles();
    files.insert("RUN_SETTINGS.json",
                 RunSettings::jsonText(generated.projectSettings(), QDateTime::currentDateTime()).toUtf8());
    QTemporaryDir run;
    QVERIFY(writeRunFiles(run.path(), files));
    MainWindow window;
    window.setCurrentRun(run.path());
    // Both fields change after the run is selected, so form and stored settings disagree when the
    // reports are made. Seed 42 in the report then proves the stored value was used, since the
    // form says 7.
    window.gmxPathEdit->setText(QDir(toolFolder.path()).filePath("no_such_gmx"));
    window.seedSpin->setValue(7);

    buttonNamed(window, "Run validation checks")->click();
    const QString report = window.validationView->toPlainText();
    QVERIFY(report.contains("\nRun settings: RUN_SETTINGS.json, stored with the run at generation ("));
    QVERIFY(report.contains("\nRandom seed: 42\n"));
    QVERIFY(report.contains("\nGROMACS executable: " + fakeEngine + "\n"));

    buttonNamed(window, "Run release validation")->click();
    const QString release = window.releaseView->toPlainText();
    // This line can only come from the stored engine path, because no program exists at the path
    // in the form.
    QVERIFY2(release.contains("\n[PASS] Selected executable identifies as GROMACS."), qPrintable(release));
    QVERIFY(release.contains("\nProject directory: " + run.path() + "\n"));
}

// Covers how the chosen name becomes the file name: "report" gains ".txt", while "RUN.TXT" is kept
// as it is, so the suffix test must ignore case.
void ValidationTabTest::exportValidationReport_data()
{
    QTest::addColumn<QString>("answer");   // chosen name inside the export folder; empty = cancelled
    QTest::addColumn<QString>("written");  // file that receives the report; empty = none
    QTest::addColumn<QString>("boxTitle"); // empty = no box
    QTest::addColumn<QString>("boxText");  // @@DIR@@ = the export folder

    QTest::newRow("cancelled") << "" << "" << "" << "";
    QTest::newRow("name without suffix") << "report" << "report.txt" << "Exported"
                                         << "Validation report exported:\n@@DIR@@/report.txt";
    QTest::newRow("upper-case suffix kept") << "RUN.TXT" << "RUN.TXT" << "Exported"
                                            << "Validation report exported:\n@@DIR@@/RUN.TXT";
    // The suffix is added before the write is tried, so the message names plain_file/report.txt.
    // The write fails because plain_file is a regular file and cannot contain another; this holds
    // for every user, whatever the permissions.
    QTest::newRow("file where a folder is needed") << "plain_file/report" << "" << "Export failed"
                                                   << "Cannot write validation report:\n@@DIR@@/plain_file/report.txt";
    // The name already ends in .txt and stays unchanged, but a directory of that name exists, so
    // it cannot be opened for writing.
    QTest::newRow("folder where the file must go") << "taken.txt" << "" << "Export failed"
                                                   << "Cannot write validation report:\n@@DIR@@/taken.txt";
}

void ValidationTabTest::exportValidationReport()
{
    QFETCH(QString, answer);
    QFETCH(QString, written);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    QTemporaryDir exportFolder;
    // Both obstacles are created for each row, also for the rows that never touch them, which
    // keeps the setup free of branches.
    QVERIFY(writeRunFiles(exportFolder.path(), {{"plain_file", "not a folder"}}));
    QVERIFY(QDir(exportFolder.path()).mkdir("taken.txt"));
    // The folder's path is known only now, not when the data rows are built, so the rows carry a
    // marker that is filled in here.
    boxText.replace("@@DIR@@", exportFolder.path());

    MainWindow window;
    selectReadyRun(window, fakeEngine);
    DialogRecorder dialogs;
    dialogs.answerNext(answer.isEmpty() ? QStringList() : QStringList({exportFolder.filePath(answer)}));
    window.exportValidationReport();

    // The first recorded request is the file dialog and the last one the result box. For the file
    // dialog, text holds the folder it opens in, which is the run folder.
    QCOMPARE(dialogs.requests.front().kind, DialogRequest::SaveFile);
    QCOMPARE(dialogs.requests.front().title, QString("Export validation report"));
    QCOMPARE(dialogs.requests.front().text, readyRun.path());
    QCOMPARE(dialogs.requests.front().filter, QString("Text report (*.txt)"));
    // A cancelled dialog must end the export silently, with one request and no box. The size_t
    // casts give both sides of QCOMPARE the same type.
    QCOMPARE(dialogs.requests.size(), boxTitle.isEmpty() ? size_t(1) : size_t(2));
    if (!boxTitle.isEmpty())
    {
        QCOMPARE(dialogs.requests.back().title, boxTitle);
        QCOMPARE(dialogs.requests.back().text, boxText);
    }
    // Covers the cancelled row and both failures: a report that was not written must not appear in
    // the pane either.
    if (written.isEmpty())
    {
        QCOMPARE(window.validationView->toPlainText(), validationPlaceholder);
        return;
    }
    const QString exported = readText(exportFolder.filePath(written));
    QVERIFY(exported.startsWith("Quor MD v1.0.0 Validation / Publication Report\n"));
    QVERIFY(exported.contains("\n=== 11. Final status ===\n" + researchPass));
    // File and pane must hold the same text. This includes the generation time, so the report has
    // to be built once and used for both.
    QCOMPARE(window.validationView->toPlainText(), exported);
}

void ValidationTabTest::releaseValidationChecksTheSelectedEngine_data()
{
    QTest::addColumn<bool>("fake");           // the fake engine, or a path where none is
    QTest::addColumn<QString>("engineLines"); // the engine section's lines after its heading
    QTest::addColumn<QString>("verdict");

    QTest::newRow("fake engine") << true
                                 << ":-) GROMACS - gmx, 2026.2-fake (-:\n\nGROMACS version:    2026.2-fake\n"
                                    "GPU support:        disabled\n[PASS] Selected executable identifies as GROMACS."
                                 << runtimePass;
    // The expected text ends with an empty line, so nothing may follow the [FAIL] line within the
    // engine section, such as a [PASS] line.
    QTest::newRow("missing engine") << false
                                    << "[FAIL] Selected GROMACS executable could not be executed with --version.\n\n"
                                    << releaseIncomplete;
}

void ValidationTabTest::releaseValidationChecksTheSelectedEngine()
{
    QFETCH(bool, fake);
    QFETCH(QString, engineLines);
    QFETCH(QString, verdict);
    MainWindow window;
    selectReadyRun(window, fake ? fakeEngine : QDir(toolFolder.path()).filePath("no_such_gmx"));
    buttonNamed(window, "Run release validation")->click();

    const QString report = window.releaseView->toPlainText();
    QVERIFY2(report.contains("\n=== GROMACS executable verification ===\n" + engineLines), qPrintable(report));
    // Expected in both rows: an engine that cannot run changes its own section and the verdict,
    // but not the result for the run's files.
    QVERIFY(report.contains("\n[PASS] Current run workflow validation.\nProject directory: " + readyRun.path() + "\n"));
    QVERIFY(report.contains("\n\n" + verdict));
}

void ValidationTabTest::packageExportStopsWithoutAFolder_data()
{
    QTest::addColumn<QString>("destination"); // inside a scratch folder; empty = cancelled
    QTest::addColumn<QString>("warning");     // empty = no box

    QTest::newRow("cancelled") << "" << "";
    // Here the chosen folder itself is a regular file; in the next row its parent is. Neither can
    // be created as a directory, with any permissions, and both must end in the same warning.
    QTest::newRow("file where the destination folder is needed") << "plain_file"
                                                                 << "Could not create validation-package directory.";
    QTest::newRow("file above the destination folder") << "plain_file/exports"
                                                       << "Could not create validation-package directory.";
}

void ValidationTabTest::packageExportStopsWithoutAFolder()
{
    QFETCH(QString, destination);
    QFETCH(QString, warning);
    QTemporaryDir scratch;
    QVERIFY(writeRunFiles(scratch.path(), {{"plain_file", "not a folder"}}));

    MainWindow window;
    selectReadyRun(window, fakeEngine);
    DialogRecorder dialogs;
    dialogs.answerNext(destination.isEmpty() ? QStringList() : QStringList({scratch.filePath(destination)}));
    window.exportReleaseValidationPackage();

    QCOMPARE(dialogs.requests.front().kind, DialogRequest::Directory);
    QCOMPARE(dialogs.requests.front().title, QString("Export release validation package"));
    QCOMPARE(dialogs.requests.front().text, readyRun.path());
    QCOMPARE(dialogs.requests.size(), warning.isEmpty() ? size_t(1) : size_t(2));
    if (!warning.isEmpty())
    {
        QCOMPARE(dialogs.requests.back().kind, DialogRequest::Warning);
        QCOMPARE(dialogs.requests.back().title, QString("Export failed"));
        QCOMPARE(dialogs.requests.back().text, warning);
    }
    // The scratch folder must hold nothing but the file put there above, so a stopped export
    // leaves no half-made package behind.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"plain_file"}));
    QCOMPARE(window.releaseView->toPlainText(), releasePlaceholder);
}

void ValidationTabTest::exportedPackageVerifiesWithSha256sum()
{
    if (checksumTool.isEmpty())
        QSKIP("sha256sum is not installed");
    QTemporaryDir destination;
    MainWindow window;
    selectReadyRun(window, fakeEngine);
    DialogRecorder dialogs;
    dialogs.answerNext({destination.path()});
    buttonNamed(window, "Export release validation package")->click();

    const QStringList packages = QDir(destination.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Checked before packages.first() is used, which needs a list that is not empty.
    QCOMPARE(packages.size(), 1);
    // Anchored at both ends: a name ending in _12345678_123456 matches, one with anything after
    // the last digit does not.
    QVERIFY2(QRegularExpression("^QUOR_MD_v1\\.0\\.0_VALIDATION_PACKAGE_\\d{8}_\\d{6}$").match(packages.first()).hasMatch(),
             qPrintable(packages.first()));
    const QDir package(destination.filePath(packages.first()));
    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Information);
    QCOMPARE(dialogs.requests.back().title, QString("Exported"));
    QCOMPARE(dialogs.requests.back().text, "Release validation package exported:\n" + package.absolutePath());

    const QString releaseReport = readText(package.filePath("SOFTWARE_RELEASE_VALIDATION_REPORT.txt"));
    QVERIFY2(releaseReport.contains("\n\n" + runtimePass), qPrintable(releaseReport));
    QVERIFY(readText(package.filePath("RUN_VALIDATION_REPORT.txt")).contains("\n=== 11. Final status ===\n" + researchPass));
    // Exporting also runs the release validation and shows its result, without a separate click on
    // the run button.
    QVERIFY(window.releaseView->toPlainText().contains("\n\n" + runtimePass));

    QProcess check;
    // sha256sum resolves relative names against its working directory, so it has to run inside the
    // package.
    check.setWorkingDirectory(package.absolutePath());
    // With --strict a malformed manifest line makes the exit status nonzero; without it such a
    // line would only cause a warning.
    check.start(checksumTool, {"-c", "--strict", "RUN_FILE_SHA256_MANIFEST.txt"});
    // Also false when the program could not be started; otherwise it waits at most 30 seconds.
    QVERIFY(check.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(check.readAllStandardError()), QString());
    QCOMPARE(check.exitCode(), 0);
    const QString verified = QString::fromUtf8(check.readAllStandardOutput());
    // One OK for each line break means that every manifest line was verified and that the last
    // line is terminated too.
    QCOMPARE(verified.count(": OK\n"), readText(package.filePath("RUN_FILE_SHA256_MANIFEST.txt")).count('\n'));
    // The count above cannot notice a file that the manifest omits, so the run scripts are looked
    // up by name.
    for (const char* script : {"run_project.bat", "run_project.sh", "run_analysis.bat"})
        QVERIFY2(verified.contains(QString::fromLatin1(script) + ": OK\n"), script);
}

// Creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(ValidationTabTest)
#include "tst_validation.moc"
