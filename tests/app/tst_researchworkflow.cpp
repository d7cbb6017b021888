/*
 * Checks how the MDP editors, the custom-text box and the seed field feed the project settings,
 * the command preview and the exported command bundle. Most expected texts come from
 * GromacsProject functions called with the window's own settings, so a template change moves both
 * sides of those comparisons together. The export tests queue a temporary folder as the dialog's
 * answer, then read the written files back and look at the recorded dialogs for the outcome.
 */
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "testsettings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

#include "project/gromacsproject.h"

namespace
{

// The marker text keeps a file that cannot be opened distinct from an empty one, which the empty
// custom text test relies on. Text mode turns Windows line ends into "\n", so the comparisons hold
// on each platform.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

} // namespace

class ResearchWorkflowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void editorsStartWithTheTemplates();
    void loadingTemplatesDiscardsEdits();
    void customTextsFeedTheProjectSettings();
    void bundleWithoutCustomTextUsesTheTemplates();
    void bundleWithCustomTextKeepsItEvenWhenEmpty();
    void bundleFailureIsReported();

private:
    QTemporaryDir settingsFolder;
};

void ResearchWorkflowTest::initTestCase()
{
    isolateUserSettings(settingsFolder);
}

void ResearchWorkflowTest::init()
{
    clearStoredSettings();
}

// Nothing is edited here, so editors and preview have to be filled by construction alone. The
// preview is compared with its headings and blank lines, which makes the order and spacing of its
// blocks part of the contract.
void ResearchWorkflowTest::editorsStartWithTheTemplates()
{
    MainWindow window;
    const GromacsProjectSettings settings = window.currentProjectSettings();
    QCOMPARE(window.nvtMdpEdit->toPlainText(), GromacsProject::nvtMdp(settings));
    QCOMPARE(window.mdMdpEdit->toPlainText(), GromacsProject::mdMdp(settings));
    QVERIFY(!window.useCustomMdpCheck->isChecked());

    const QString preview = window.commandPreview->toPlainText();
    QVERIFY(preview.startsWith("=== Windows run_project.bat ===\n" + GromacsProject::runBatch(settings) + "\n\n"
                               "=== Linux run_project.sh ===\n"));
    QVERIFY(preview.contains("\n\n=== Analysis script run_analysis.bat ===\n"));
#ifndef Q_OS_WIN
    // The analysis shell block is expected only off Windows, directly before the replicate
    // guidance.
    QVERIFY(preview.contains("\n\n=== Linux analysis script run_analysis.sh ===\n" +
                             GromacsProject::analysisShell(settings) + "\n\n=== Independent replicate guidance ===\n"));
#endif
    QVERIFY(preview.endsWith("This GUI executes one simulation per run. Use separate project folders and distinct "
                             "seeds for independent replicates.\nCurrent single-run random seed: 20260525\n"));
}

void ResearchWorkflowTest::loadingTemplatesDiscardsEdits()
{
    MainWindow window;
    window.minimMdpEdit->setPlainText("edited");
    window.seedSpin->setValue(42);
    // Replaces the edited text and also rebuilds the preview, which has to end with the seed just
    // set, 42.
    window.populateMdpEditors();
    QCOMPARE(window.minimMdpEdit->toPlainText(), GromacsProject::minimMdp(window.currentProjectSettings()));
    QVERIFY(window.commandPreview->toPlainText().endsWith("Current single-run random seed: 42\n"));
}

void ResearchWorkflowTest::customTextsFeedTheProjectSettings()
{
    MainWindow window;
    window.useCustomMdpCheck->setChecked(true);
    window.nptMdpEdit->setPlainText("; custom npt\n");
    const GromacsProjectSettings settings = window.currentProjectSettings();
    QVERIFY(settings.useCustomMdp);
    QCOMPARE(settings.customNptMdp, QString("; custom npt\n"));
    // An editor left untouched still hands over its current text, so ticking the box makes the
    // settings carry the template texts as custom ones.
    QCOMPARE(settings.customMinimMdp, window.minimMdpEdit->toPlainText());
}

void ResearchWorkflowTest::bundleWithoutCustomTextUsesTheTemplates()
{
    MainWindow window;
    window.nvtMdpEdit->setPlainText("ignored while the box is unticked");
    QTemporaryDir bundle;
    // An md.mdp already in the folder shows that the export overwrites: its old text has to be
    // gone afterwards. Closing it flushes the text to disk before the export starts.
    QFile stale(bundle.filePath("md.mdp"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("old bundle");
    stale.close();

    DialogRecorder dialogs;
    dialogs.answerNext({bundle.path()});
    window.exportCommandBundle();

    // The first request is the folder prompt and the last one the closing message.
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Directory);
    QCOMPARE(dialogs.requests[0].title, QString("Export command bundle"));
    QCOMPARE(dialogs.requests.back().title, QString("Exported"));
    QCOMPARE(dialogs.requests.back().text, "Command bundle exported:\n" + QDir(bundle.path()).absolutePath());
    const GromacsProjectSettings settings = window.currentProjectSettings();
    // Templates carry the placeholder @@SEED@@, and the export writes the window's seed in its
    // place, so the expected text needs the same replacement.
    QCOMPARE(readText(bundle.filePath("nvt.mdp")), GromacsProject::nvtMdp(settings).replace("@@SEED@@", "20260525"));
    QCOMPARE(readText(bundle.filePath("md.mdp")), GromacsProject::mdMdp(settings).replace("@@SEED@@", "20260525"));
    QCOMPARE(readText(bundle.filePath("run_project.sh")), GromacsProject::runShell(settings));
    QVERIFY(QFile::exists(bundle.filePath("validation_report_template.txt")));
    // These two names must not appear in the bundle, even though the export succeeded.
    QVERIFY(!QFile::exists(bundle.filePath("combined_complex.pdb")));
    QVERIFY(!QFile::exists(bundle.filePath("ions.mdp")));
}

// A ticked box makes the editor text final: a cleared NVT editor gives an empty file instead of
// falling back to the template. The placeholder is filled in custom text too, so "gen_seed =
// @@SEED@@" becomes "gen_seed = 20260525".
void ResearchWorkflowTest::bundleWithCustomTextKeepsItEvenWhenEmpty()
{
    MainWindow window;
    window.useCustomMdpCheck->setChecked(true);
    window.nvtMdpEdit->clear();
    window.mdMdpEdit->setPlainText("gen_seed = @@SEED@@\n");
    QTemporaryDir bundle;
    DialogRecorder dialogs;
    dialogs.answerNext({bundle.path()});
    window.exportCommandBundle();
    QCOMPARE(readText(bundle.filePath("nvt.mdp")), QString());
    QCOMPARE(readText(bundle.filePath("md.mdp")), QString("gen_seed = 20260525\n"));
}

void ResearchWorkflowTest::bundleFailureIsReported()
{
    MainWindow window;
    QTemporaryDir bundle;
    // A folder with the name of an output file makes opening that file for writing fail, whatever
    // the user's permissions are.
    QVERIFY(QDir(bundle.path()).mkdir("nvt.mdp"));
    DialogRecorder dialogs;
    dialogs.answerNext({bundle.path()});
    window.exportCommandBundle();
    QCOMPARE(dialogs.requests.back().kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests.back().title, QString("Export failed"));
    QCOMPARE(dialogs.requests.back().text, QString("Could not write one or more command bundle files."));
    // Writing stops at the first failure: minim.mdp comes before nvt.mdp and stays in place, while
    // md.mdp comes later and is not written.
    QVERIFY(QFile::exists(bundle.filePath("minim.mdp")));
    QVERIFY(!QFile::exists(bundle.filePath("md.mdp")));

    // With no answer queued the folder prompt counts as cancelled, so it is the only request, with
    // no success or failure message after it.
    DialogRecorder cancelled;
    window.exportCommandBundle();
    QCOMPARE(cancelled.requests.size(), size_t(1));
}

QTEST_MAIN(ResearchWorkflowTest)
#include "tst_researchworkflow.moc"
