/*
 * Checks how the main window turns its form into a GROMACS project: the settings it collects, the
 * cases in which it refuses, the folder it creates and the handling of custom MDP texts. init()
 * stores the workspace path before a test builds its window, and loadExample() supplies the
 * structure that generation needs. Recorded dialogs, folder listings and the generated files then
 * show the result. The workspace folder is shared and not emptied between tests, so later tests
 * compare its listing before and after instead of expecting it to be empty.
 */
#include "app/mainwindow.h"
#include "dialogrecorder.h"
#include "testsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTest>

namespace
{

// QUORMD_TEST_DATA has to expand to a string literal, because it is joined with the following text
// at compile time.
const QString exampleDimer = QStringLiteral(QUORMD_TEST_DATA "/../../examples/1hpv_protease_dimer.pdb");

QString readText(const QString& path)
{
    QFile file(path);
    // The marker makes an unreadable file fail the text checks visibly. Parsed as JSON it gives an
    // empty object, so those checks fail as well.
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

QStringList entriesOf(const QString& folder)
{
    // Names are sorted, so two listings of an unchanged folder are equal. Hidden entries are not
    // included.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

} // namespace

// The order of the slots matters: blockingErrorsRefuseGeneration() expects an empty workspace and
// therefore stands before the first test that generates a project.
class GenerateProjectTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void formDefaultsGiveTheProjectSettings();
    void formValuesAreCleanedUp();
    void blockingErrorsRefuseGeneration();
    void generationGoesIntoANewPreparedFolder();
    void isolatedFolderNamesNeverCollide();
    void generationGoesIntoTheWorkspaceTheFieldNames();
    void busyTasksRefuseGeneration_data();
    void busyTasksRefuseGeneration();
    void projectFolderInTheFieldStandsForItsWorkspace();
    void failedGenerationIsReported();
    void customMdpTextDifferingFromTheFormAsksFirst();
    void customMdpTextMatchingTheFormIsNotQuestioned();

private:
    void loadExample(MainWindow& window);
    QTemporaryDir settingsFolder;
    // One folder for the whole run; prepared folders of earlier tests stay in it.
    QTemporaryDir workspace;
};

void GenerateProjectTest::initTestCase()
{
    QVERIFY(settingsFolder.isValid());
    isolateUserSettings(settingsFolder);
}

void GenerateProjectTest::init()
{
    clearStoredSettings();
    // Has to follow the clearing and precede the window, which takes its workspace from this
    // setting.
    QSettings("Tessaline", "Quor MD").setValue("workspaceDir", workspace.path());
}

void GenerateProjectTest::loadExample(MainWindow& window)
{
    DialogRecorder dialogs;
    // The answer is queued first, because loadPdbFiles() asks for the file and returns only after
    // the dialog is done. This recorder is local, so tests that create their own afterwards do not
    // count the file dialog.
    dialogs.answerNext({exampleDimer});
    window.loadPdbFiles();
}

void GenerateProjectTest::formDefaultsGiveTheProjectSettings()
{
    MainWindow window;
    const GromacsProjectSettings settings = window.currentProjectSettings();
    QCOMPARE(settings.projectDir, workspace.path());
    QCOMPARE(settings.gmxPath, QString("gmx"));
    QCOMPARE(settings.forceField, QString("amber99sb-ildn"));
    QCOMPARE(settings.waterModel, QString("tip3p"));
    QCOMPARE(settings.environment.presetName, QString("Manual physiological settings"));
    QCOMPARE(settings.environment.temperatureK, 310.15);
    // The ionic strength is the sum of the two salts below: 0.03 + 0.12 = 0.15. QCOMPARE allows
    // for rounding in doubles, so the sum need not match to the last bit.
    QCOMPARE(settings.environment.ionicStrengthMolar, 0.15);
    QCOMPARE(settings.naclMolar, 0.03);
    QCOMPARE(settings.kclMolar, 0.12);
    QCOMPARE(settings.unitAChain, QString("A"));
    QCOMPARE(settings.unitBChain, QString("B"));
    QCOMPARE(settings.initialPoseMode, QString("Keep original coordinates (research workflow)"));
    QCOMPARE(settings.useGpu, false);
    QCOMPARE(settings.productionPs, 1000);
    QCOMPARE(settings.approxFrames, 1000);
    QCOMPARE(settings.randomSeed, 20260525);
    QCOMPARE(settings.exploratoryTerSplit, false);
    QCOMPARE(settings.ignoreHydrogens, true);
    QVERIFY(!window.gpuCheck->isEnabled());
}

void GenerateProjectTest::formValuesAreCleanedUp()
{
    MainWindow window;
    // The blanks around both paths are deliberate; the settings must hold the trimmed text.
    window.gmxPathEdit->setText("  /opt/gromacs/bin/gmx ");
    window.projectDirEdit->setText(" /data/projects ");
    window.framesCombo->setCurrentText("5000");
    window.naclSpin->setValue(0.2);
    window.temperatureSpin->setValue(300.0);
    // The second entry of the integrity list is the one that switches exploratoryTerSplit on.
    window.integrityModeCombo->setCurrentIndex(1);
    // A negative seed must reach the settings unchanged.
    window.seedSpin->setValue(-1);
    const GromacsProjectSettings settings = window.currentProjectSettings();
    QCOMPARE(settings.gmxPath, QString("/opt/gromacs/bin/gmx"));
    QCOMPARE(settings.projectDir, QString("/data/projects"));
    QCOMPARE(settings.approxFrames, 5000);
    // Recomputed from the form: the new 0.2 of NaCl plus the default 0.12 of KCl.
    QCOMPARE(settings.environment.ionicStrengthMolar, 0.32);
    QCOMPARE(settings.exploratoryTerSplit, true);
    QCOMPARE(settings.randomSeed, -1);
}

void GenerateProjectTest::blockingErrorsRefuseGeneration()
{
    MainWindow window;
    DialogRecorder dialogs;
    // No structure has been loaded, so the preflight check finds blocking errors.
    window.generateProject();
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Warning);
    QCOMPARE(dialogs.requests[0].title, QString("Preflight failed"));
    QCOMPARE(dialogs.requests[0].text,
             QString("Blocking errors remain. Fix them before generating a research-grade GROMACS project."));
    // A refusal must come before any folder is made. This holds only while no earlier test has
    // generated into the shared workspace.
    QVERIFY(QDir(workspace.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void GenerateProjectTest::generationGoesIntoANewPreparedFolder()
{
    MainWindow window;
    loadExample(window);
    DialogRecorder dialogs;
    window.generateProject();

    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Information);
    QCOMPARE(dialogs.requests[0].title, QString("Generated"));
    const QString folder = window.currentProjectDir;
    QCOMPARE(dialogs.requests[0].text, "GROMACS project generated in a new isolated folder:\n" + folder);
    // The name is a stamp of eight and six digits, with a number added only when that name is
    // already taken.
    QVERIFY(QRegularExpression("/prepared_\\d{8}_\\d{6}(_\\d+)?$").match(folder).hasMatch());
    // absolutePath() of a folder's QFileInfo is its parent, so the new folder must lie directly in
    // the workspace.
    QCOMPARE(QFileInfo(folder).absolutePath(), workspace.path());
    // The field keeps the workspace and does not move to the new folder, so the next generation
    // lands beside this one.
    QCOMPARE(window.projectDirEdit->text(), workspace.path());
    QVERIFY(window.runLog.contains("Generated isolated GROMACS project: " + folder + "\n"));
    QVERIFY(QFileInfo::exists(folder + "/combined_complex.pdb"));
    QVERIFY(QFileInfo::exists(folder + "/run_project.sh"));
    QCOMPARE(window.workspaceDir, workspace.path());
}

void GenerateProjectTest::isolatedFolderNamesNeverCollide()
{
    MainWindow window;
    const QString first = window.makeIsolatedRunDirectory("run");
    // makeIsolatedRunDirectory() only proposes a name. Creating the folder is what makes the name
    // taken for the next call.
    QVERIFY(QDir().mkpath(first));
    const QString second = window.makeIsolatedRunDirectory("run");
    QVERIFY(second != first);
    QVERIFY(QDir().mkpath(second));
    const QString third = window.makeIsolatedRunDirectory("run");
    QVERIFY(third != first && third != second);
    // Same second: the stamp gains _1, _2, ...
    if (second.startsWith(first))
    {
        QCOMPARE(second, first + "_1");
        QCOMPARE(third, first + "_2");
    }
    QVERIFY(!QFileInfo::exists(third));
}

void GenerateProjectTest::generationGoesIntoTheWorkspaceTheFieldNames()
{
    MainWindow window;
    loadExample(window);
    QTemporaryDir elsewhere;
    // setText() does not emit editingFinished(), so generateProject() has to read the field
    // itself.
    window.projectDirEdit->setText(elsewhere.path());
    // Earlier tests have left folders here, so the check below looks for change, not for
    // emptiness.
    const QStringList before = entriesOf(workspace.path());
    DialogRecorder dialogs;
    window.generateProject();
    QCOMPARE(QFileInfo(window.currentProjectDir).absolutePath(), elsewhere.path());
    QCOMPARE(window.workspaceDir, elsewhere.path());
    // The new workspace is also stored for the next start; init() sets it back for the following
    // test.
    QCOMPARE(QSettings("Tessaline", "Quor MD").value("workspaceDir").toString(), elsewhere.path());
    QCOMPARE(entriesOf(workspace.path()), before);
}

void GenerateProjectTest::busyTasksRefuseGeneration_data()
{
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("run") << "run" << "Running"
                         << "Wait for the current GROMACS run to finish before generating a project.";
    QTest::newRow("analysis") << "analysis" << "Analysis running"
                              << "Wait for the current analysis task before generating a project.";
    QTest::newRow("console") << "console" << "Console analysis running"
                             << "Stop the console analysis command before generating a project.";
}

// A generation during a task would make its new, empty folder the current run under the task.
void GenerateProjectTest::busyTasksRefuseGeneration()
{
    QFETCH(QString, task);
    QFETCH(QString, title);
    QFETCH(QString, text);
    MainWindow window;
    loadExample(window);
    DialogRecorder dialogs;
    // A first project gives currentProjectDir a real value, so the comparison after the refusal
    // would notice a change.
    window.generateProject();
    const QString current = window.currentProjectDir;
    const QStringList before = entriesOf(workspace.path());
    // Drops the dialog of the successful generation, leaving only the refusal to be counted.
    dialogs.requests.clear();

    // The task column picks the process: "run" and "analysis" by name, anything else means the
    // console.
    QProcess& process = task == "run" ? window.runProcess
                                      : (task == "analysis" ? window.analysisProcess : window.consoleProcess);
    // A harmless long command in the window's own process object makes that task count as running.
    // Thirty seconds is far longer than the refusal takes.
    process.start("sleep", {"30"});
    QVERIFY(process.waitForStarted());
    window.generateProject();
    // Stopped before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the process running while the window is destroyed.
    process.kill();
    process.waitForFinished();

    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].kind, DialogRequest::Information);
    QCOMPARE(dialogs.requests[0].title, title);
    QCOMPARE(dialogs.requests[0].text, text);
    QCOMPARE(window.currentProjectDir, current);
    QCOMPARE(entriesOf(workspace.path()), before);
}

// A prepared folder typed as the workspace: the new folder goes beside it, not inside it.
void GenerateProjectTest::projectFolderInTheFieldStandsForItsWorkspace()
{
    MainWindow window;
    loadExample(window);
    DialogRecorder dialogs;
    window.generateProject();
    const QString first = window.currentProjectDir;
    // With the slash at the end, the text is not identical to the stored folder name; it must
    // still be recognised as a prepared folder.
    window.projectDirEdit->setText(first + "/");
    window.generateProject();

    const QString second = window.currentProjectDir;
    QVERIFY(second != first);
    QCOMPARE(QFileInfo(second).absolutePath(), workspace.path());
    QCOMPARE(window.workspaceDir, workspace.path());
    QCOMPARE(window.projectDirEdit->text(), workspace.path());
    // The message repeats the field as typed, including the slash, while the workspace is given
    // without one.
    QVERIFY(window.runLog.contains("The workspace field named a run or prepared folder: " + first + "/\n"
                                   "New folders go into the workspace that holds it: " + workspace.path() + "\n"));
    // Looks inside the first folder, where a new one would have appeared if the field had been
    // taken literally.
    QVERIFY(QDir(first).entryList({"prepared_*", "run_*"}, QDir::Dirs).isEmpty());
}

void GenerateProjectTest::failedGenerationIsReported()
{
    QTemporaryDir root;
    // A regular file in place of the workspace makes creating a folder below it fail for every
    // user, which removed write permission would not do for root.
    QFile blocker(root.filePath("not_a_folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Replaces the value from init() and must be set before the window is built.
    QSettings("Tessaline", "Quor MD").setValue("workspaceDir", blocker.fileName());

    MainWindow window;
    loadExample(window);
    DialogRecorder dialogs;
    window.generateProject();
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].title, QString("Generate failed"));
    // Only the beginning is compared, since the rest of the folder name depends on the time.
    QVERIFY2(dialogs.requests[0].text.startsWith("Cannot create project directory: " + blocker.fileName() +
                                                 "/prepared_"),
             qPrintable(dialogs.requests[0].text));
    QCOMPARE(window.currentProjectDir, QString());
}

void GenerateProjectTest::customMdpTextDifferingFromTheFormAsksFirst()
{
    MainWindow window;
    loadExample(window);
    // 20 ps at a step of 0.002 ps gives the 10000 steps that the question below names as the
    // form's value.
    window.productionSpin->setValue(20);
    // Fills the editors from the form, so after the edit below the nsteps line is the only
    // difference.
    window.populateMdpEditors();
    window.useCustomMdpCheck->setChecked(true);
    QString production = window.mdMdpEdit->toPlainText();
    // With the multiline option, ^ and $ match at each line, so just the nsteps line is replaced.
    // The new 5000 steps of 0.002 ps make 10 ps, half of what the form asks for.
    production.replace(QRegularExpression("^nsteps\\s*=.*$", QRegularExpression::MultilineOption), "nsteps = 5000");
    window.mdMdpEdit->setPlainText(production);
    const QStringList before = entriesOf(workspace.path());

    // No answer is queued here, and the question then counts as declined.
    DialogRecorder declined;
    window.generateProject();
    QCOMPARE(declined.requests.size(), size_t(1));
    QCOMPARE(declined.requests[0].kind, DialogRequest::Question);
    QCOMPARE(declined.requests[0].title, QString("Custom MDP text differs from the form"));
    QCOMPARE(declined.requests[0].text,
             QString("The custom MDP texts set values that differ from the Setup form:\n"
                     "md.mdp: nsteps = 5000 where the settings give 10000\n\n"
                     "The project uses the custom texts; its README, RUN_SETTINGS.json and validation report state "
                     "the values of the MDP files. Generate anyway?"));
    // Declining has to leave no trace: no new folder and no current project.
    QCOMPARE(entriesOf(workspace.path()), before);
    QCOMPARE(window.currentProjectDir, QString());

    DialogRecorder accepted;
    accepted.answerNext({"Yes"});
    window.generateProject();
    // The question is recorded first, so the success message is the last request, not the only
    // one.
    QCOMPARE(accepted.requests.back().title, QString("Generated"));
    const QString folder = window.currentProjectDir;
    const QString readme = readText(folder + "/README_QUOR_MD.txt");
    QVERIFY2(readme.contains("\nProduction MD: 10 ps (custom md.mdp text; the settings give 20 ps)\n"), qPrintable(readme));
    // This text was not edited. Its 5000 steps come from the form and merely equal the number put
    // into md.mdp; it is listed because the custom option covers the other MDP files too.
    QVERIFY(readme.contains("\nCustom MDP text used for minim.mdp: nsteps = 5000\n"));
    QVERIFY(readme.contains("\nCustom MDP text used for md.mdp: nsteps = 5000, dt = 0.002 ps (10 ps), "
                            "ref_t = 310.15 310.15 K, nstxout-compressed = 10\n"));
    const QJsonObject stored = QJsonDocument::fromJson(readText(folder + "/RUN_SETTINGS.json").toUtf8()).object();
    QCOMPARE(stored.value("useCustomMdp").toBool(), true);
    // The form's 20 ps stays in the settings, while the mdpFiles entry below holds the 10 ps that
    // the file really gives.
    QCOMPARE(stored.value("productionPs").toInt(), 20);
    // md.mdp is the fourth entry. The file name is checked first, so a changed order or a missing
    // entry fails there and not in the numbers.
    const QJsonObject md = stored.value("mdpFiles").toArray().at(3).toObject();
    QCOMPARE(md.value("file").toString(), QString("md.mdp"));
    QCOMPARE(md.value("source").toString(), QString("custom"));
    QCOMPARE(md.value("nsteps").toDouble(), 5000.0);
    QCOMPARE(md.value("lengthPs").toDouble(), 10.0);
}

void GenerateProjectTest::customMdpTextMatchingTheFormIsNotQuestioned()
{
    MainWindow window;
    loadExample(window);
    window.populateMdpEditors();
    // Custom texts are switched on but still equal the form, so the option alone must not raise
    // the question.
    window.useCustomMdpCheck->setChecked(true);
    DialogRecorder dialogs;
    window.generateProject();
    // A question would be recorded as a further request, so a count of one proves that none was
    // asked.
    QCOMPARE(dialogs.requests.size(), size_t(1));
    QCOMPARE(dialogs.requests[0].title, QString("Generated"));
}

QTEST_MAIN(GenerateProjectTest)
#include "tst_generateproject.moc"
