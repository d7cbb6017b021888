// The run and prepared folders of a workspace: which folders count, their order, their status,
// production length and units, the status file, and the workspace a project folder stands for.
#include "model/unitloader.h"
#include "project/gromacsproject.h"
#include "project/runfolders.h"
#include "project/runsettings.h"
#include "project/setupformvalues.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Compares byte counts, not characters, because non-ASCII text grows when encoded as UTF-8.
// Opening WriteOnly empties an existing file, and the parent folder must already exist. The file
// is closed on return, so the code under test can read it at once.
bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// The "<missing>" text keeps a file that cannot be opened apart from an empty one when a
// comparison fails.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<missing>");
}

// A folder with the two markers every generation writes, and the files given (name, text).
QString makeProjectFolder(const QString& path, const QStringList& namesAndTexts = {})
{
    // The folder must come first, since QFile does not create directories; the || chain stops at
    // the first failure. Failure gives a null QString, which callers detect with isEmpty().
    if (!QDir().mkpath(path) || !writeText(path + "/README_QUOR_MD.txt", "Quor MD v1.0.0 project\n")
        || !writeText(path + "/STRUCTURE_INTEGRITY_MODE.txt", "RESEARCH-GRADE INTACT-PROTEIN MODE\n"))
        return QString();
    // Entries are taken two at a time as name, then text. The index + 1 bound skips an empty list
    // and ignores a last name that has no text.
    for (int index = 0; index + 1 < namesAndTexts.size(); index += 2)
        if (!writeText(path + "/" + namesAndTexts[index], namesAndTexts[index + 1]))
            return QString();
    return path;
}

// Keeps the order of the input, so comparing the result checks the sorting as well as which
// folders were found.
QStringList namesOf(const std::vector<RunFolder>& runs)
{
    QStringList names;
    for (const RunFolder& run : runs)
        names << run.name;
    return names;
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data supplies the rows
// for the slot of the same name without that ending. The two names must change together.
class RunFoldersTest : public QObject
{
    Q_OBJECT

private slots:
    void generatedFolderIsListedWithItsSettings();
    void listHoldsProjectFoldersNewestFirst();
    void statusOfEachKindOfFolder_data();
    void statusOfEachKindOfFolder();
    void statusFileRecordsTheEnd();
    void productionLengthComesFromTheMdpFileTheEngineRuns_data();
    void productionLengthComesFromTheMdpFileTheEngineRuns();
    void unitNamesFollowTheSegmentMap();
    void projectFolderStandsForTheWorkspaceAboveIt();
    void entryAndDescriptionTexts();
};

// Takes a folder from the real generator and reads it back through the listing, so a change in
// what generation writes shows up here. The pipeline is not started, hence the status
// "unfinished".
void RunFoldersTest::generatedFolderIsListedWithItsSettings()
{
    QTemporaryDir workspace;
    std::vector<PdbProtein> units;
    QVERIFY(UnitLoader::loadUnits(QUORMD_TEST_DATA "/3al1_protein.pdb", 0, units));
    SetupFormValues form;
    form.projectDir = workspace.filePath("run_20261220_101500");
    form.productionPs = 20;
    QVERIFY(GromacsProject::generate(form.projectSettings(), units, PreflightReport()));

    const std::vector<RunFolder> runs = RunFolders::list(workspace.path());
    // This check must precede the runs[0] lines: a failed QCOMPARE leaves the test function, so an
    // empty list is never indexed.
    QCOMPARE(runs.size(), size_t(1));
    QCOMPARE(runs[0].path, form.projectDir);
    QCOMPARE(runs[0].kind, RunFolder::Run);
    QCOMPARE(runs[0].status, QString("unfinished"));
    QCOMPARE(runs[0].productionPs, 20.0);
    QCOMPARE(runs[0].unitNames, QStringList({"3al1_protein_chain_A", "3al1_protein_chain_B"}));
    QVERIFY(RunFolders::isProjectFolder(form.projectDir));
}

void RunFoldersTest::listHoldsProjectFoldersNewestFirst()
{
    QTemporaryDir workspace;
    const QDir dir(workspace.path());
    for (const char* name : {"run_20261220_101500", "run_20261220_101500_2", "run_20261220_101500_10",
                             "prepared_20261220_101500_1", "prepared_20261221_080000", "run_20251231_235959"})
        QVERIFY(!makeProjectFolder(dir.filePath(name)).isEmpty());
    // Not listed: other names, a run name without markers, a run name that is a file.
    for (const char* name : {"run_2026", "run_20261220_101500_x", "copy_of_run_20261220_101500", "console_results"})
        QVERIFY(!makeProjectFolder(dir.filePath(name)).isEmpty());
    // The right name but no marker files. This folder and the file below carry later dates than
    // the listed ones, so either would appear at the top if it were accepted.
    QVERIFY(dir.mkdir("run_20261222_090000"));
    QVERIFY(writeText(dir.filePath("run_20261223_090000"), "a file"));

    // Date and time decide first, then the number at the end, compared as a number: 10 comes
    // before 2, and a name without one comes last. The prefix does not group the entries, as
    // prepared_..._1 stands between two run folders.
    QCOMPARE(namesOf(RunFolders::list(workspace.path())),
             QStringList({"prepared_20261221_080000", "run_20261220_101500_10", "run_20261220_101500_2",
                          "prepared_20261220_101500_1", "run_20261220_101500", "run_20251231_235959"}));
    QVERIFY(RunFolders::list(workspace.filePath("missing")).empty());
    // QDir takes an empty string as the current directory, so an empty workspace path has to be
    // handled apart to give no entries.
    QVERIFY(RunFolders::list(QString()).empty());
}

void RunFoldersTest::statusOfEachKindOfFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("runningHere");
    QTest::addColumn<QString>("status");

    // Name and text pairs for makeProjectFolder. Without a status file these two outputs together
    // count as a finished run; md.gro alone does not, as a later row shows.
    const QStringList outputs = {"md.gro", "x", "md_gui_continuous_trajectory.pdb", "MODEL 1\n"};
    // A prepared folder stays "generated" even with finished outputs in it, so its name outranks
    // the files.
    QTest::newRow("prepared") << "prepared_20261220_101500" << outputs << false << "generated";
    // The running folder given by the caller wins over a DONE left in the status file by an
    // earlier end.
    QTest::newRow("this window runs it")
        << "run_20261220_101500" << QStringList({"PIPELINE_STATUS.txt", "DONE\n"}) << true << "running";
    QTest::newRow("ended well") << "run_20261220_101500" << QStringList({"PIPELINE_STATUS.txt", "DONE\nexit code 0\n"})
                                << false << "DONE";
    QTest::newRow("failed, outputs there")
        << "run_20261220_101500" << outputs + QStringList({"PIPELINE_STATUS.txt", "FAIL\nexit code 1\n"}) << false
        << "FAIL";
    // A "running" line counts only while the caller names this folder as the running one. The
    // outputs do not turn it into DONE either, because a status file that exists outranks them.
    QTest::newRow("left running by a window that was killed")
        << "run_20261220_101500" << outputs + QStringList({"PIPELINE_STATUS.txt", "running\n"}) << false
        << "unfinished";
    QTest::newRow("run outside the window, finished") << "run_20261220_101500" << outputs << false << "DONE";
    QTest::newRow("run outside the window, no trajectory")
        << "run_20261220_101500" << QStringList({"md.gro", "x"}) << false << "unfinished";
    QTest::newRow("never run") << "run_20261220_101500" << QStringList() << false << "unfinished";
}

void RunFoldersTest::statusOfEachKindOfFolder()
{
    QFETCH(QString, name);
    QFETCH(QStringList, files);
    QFETCH(bool, runningHere);
    QTemporaryDir workspace;
    const QString folder = makeProjectFolder(workspace.filePath(name), files);
    QVERIFY(!folder.isEmpty());
    // The slash at the end checks that the same folder is recognised when its path is spelled
    // differently. The other rows pass a different folder as running, which must not affect this
    // one.
    const QString running = runningHere ? workspace.filePath(name + "/") : workspace.filePath("run_other");

    QTEST(RunFolders::read(folder, running).status, "status");
    // The listing has to pass the running folder on and agree with read(). at(0) throws on an
    // empty list, where [0] would be undefined behaviour.
    QTEST(RunFolders::list(workspace.path(), running).at(0).status, "status");
}

void RunFoldersTest::statusFileRecordsTheEnd()
{
    QTemporaryDir workspace;
    const QString folder = makeProjectFolder(workspace.filePath("run_20261220_101500"));
    const QString statusFile = folder + "/PIPELINE_STATUS.txt";

    QVERIFY(RunFolders::markRunning(folder));
    QCOMPARE(readText(statusFile), QString("running\n"));
    QCOMPARE(RunFolders::read(folder, folder).status, QString("running"));

    // The first line holds the result and the given text follows it. Each call replaces the whole
    // file, so "running" is gone afterwards.
    QVERIFY(RunFolders::markEnded(folder, false, "exit code 1\nFailure reason: Stopped by user\n"));
    QCOMPARE(readText(statusFile), QString("FAIL\nexit code 1\nFailure reason: Stopped by user\n"));
    QCOMPARE(RunFolders::read(folder).status, QString("FAIL"));

    // This text has no line end, unlike the one above, yet the file ends with exactly one in both
    // cases.
    QVERIFY(RunFolders::markEnded(folder, true, "exit code 0"));
    QCOMPARE(readText(statusFile), QString("DONE\nexit code 0\n"));
    QCOMPARE(RunFolders::read(folder).status, QString("DONE"));

    QString error;
    // The folder does not exist and must not be created for the status file; the call fails and
    // names the path it could not write.
    QVERIFY(!RunFolders::markRunning(workspace.filePath("gone"), &error));
    QCOMPARE(error, "Cannot write: " + workspace.filePath("gone/PIPELINE_STATUS.txt"));
}

void RunFoldersTest::productionLengthComesFromTheMdpFileTheEngineRuns_data()
{
    QTest::addColumn<QString>("mdp");     // md.mdp text; empty = no md.mdp
    QTest::addColumn<int>("storedPs");    // productionPs of RUN_SETTINGS.json; 0 = no file
    QTest::addColumn<double>("lengthPs");

    QTest::newRow("template") << "nsteps = 500000\ndt = 0.002\n" << 1000 << 1000.0;
    // 5000 steps of 0.002 ps give 10 ps, which wins over the stored 20 ps. The row also covers a
    // comment line, padding before the equals sign and a comment after the value.
    QTest::newRow("custom text differing from the settings")
        << "; custom\nnsteps                  = 5000   ; short\ndt = 0.002\n" << 20 << 10.0;
    QTest::newRow("no md.mdp, stored settings") << "" << 30 << 30.0;
    // Here -1.0 means that the length is unknown. Once md.mdp exists, the stored 20 ps is not used
    // as a substitute, neither for an endless run nor for a missing dt.
    QTest::newRow("endless run") << "nsteps = -1\ndt = 0.002\n" << 20 << -1.0;
    QTest::newRow("no dt") << "nsteps = 5000\n" << 20 << -1.0;
    QTest::newRow("nothing tells") << "" << 0 << -1.0;
}

void RunFoldersTest::productionLengthComesFromTheMdpFileTheEngineRuns()
{
    QFETCH(QString, mdp);
    QFETCH(int, storedPs);
    QTemporaryDir workspace;
    const QString folder = makeProjectFolder(workspace.filePath("run_20261220_101500"));
    // An empty column must leave the file out altogether, since an existing md.mdp, even one
    // without a usable length, rules out the stored settings.
    if (!mdp.isEmpty())
        QVERIFY(writeText(folder + "/md.mdp", mdp));
    if (storedPs > 0)
    {
        SetupFormValues form;
        form.productionPs = storedPs;
        QVERIFY(writeText(folder + "/" + RunSettings::fileName,
                          RunSettings::jsonText(form.projectSettings(), QDateTime::currentDateTime())));
    }
    QTEST(RunFolders::read(folder).productionPs, "lengthPs");
}

void RunFoldersTest::unitNamesFollowTheSegmentMap()
{
    QTemporaryDir workspace;
    const QString folder = makeProjectFolder(
        workspace.filePath("run_20261220_101500"),
        {"display_segment_map.tsv", "# chemical_chain\tparent_protein_unit\tparent_label\tsegment_index\n"
                                    "C\t2\t partner \t1\nD\t2\tpartner second\t2\nA\t1\treceptor\t1\nB\t0\tzero\t1\n"});
    // Units come in order of their number, not of the rows: unit 1 before unit 2. The first label
    // of a unit is kept and trimmed, so "partner second" is dropped, and unit 0 does not count.
    QCOMPARE(RunFolders::read(folder).unitNames, QStringList({"receptor", "partner"}));
    QVERIFY(RunFolders::read(workspace.path()).unitNames.isEmpty());
}

void RunFoldersTest::projectFolderStandsForTheWorkspaceAboveIt()
{
    QTemporaryDir root;
    const QString workspace = root.filePath("workspace");
    const QString run = makeProjectFolder(workspace + "/run_20261220_101500");
    // A run made inside a run by an earlier version.
    const QString nested = makeProjectFolder(run + "/run_20261220_111500");
    QVERIFY(!nested.isEmpty());

    QVERIFY(RunFolders::isProjectFolder(run));
    QVERIFY(!RunFolders::isProjectFolder(workspace));
    QVERIFY(!RunFolders::isProjectFolder(QString()));
    QCOMPARE(RunFolders::workspaceFor(run), workspace);
    QCOMPARE(RunFolders::workspaceFor(run + "/"), workspace);
    // Climbs past both project folders, from the nested run through the outer one, to the first
    // folder that is not a project.
    QCOMPARE(RunFolders::workspaceFor(nested), workspace);
    QCOMPARE(RunFolders::workspaceFor(workspace), workspace);
    // A path that does not exist yet comes back unchanged, so it can still be chosen as a
    // workspace.
    QCOMPARE(RunFolders::workspaceFor(root.filePath("not/made/yet")), root.filePath("not/made/yet"));
}

void RunFoldersTest::entryAndDescriptionTexts()
{
    RunFolder run;
    run.path = "/data/ws/run_20261220_101500_1";
    run.name = "run_20261220_101500_1";
    run.status = "FAIL";
    run.productionPs = 0.4;
    run.unitNames = {"receptor", "partner"};
    QCOMPARE(RunFolders::entryText(run), QString("run_20261220_101500_1  [FAIL]"));
    QCOMPARE(RunFolders::descriptionText(run),
             QString("Production MD: 0.4 ps | Units: receptor, partner | Folder: /data/ws/run_20261220_101500_1"));

    // The negative length that read() gives for an unknown one must show as a word, not as "-1
    // ps", and an empty unit list needs its own text too.
    run.productionPs = -1.0;
    run.unitNames.clear();
    QCOMPARE(RunFolders::descriptionText(run),
             QString("Production MD: unknown | Units: none listed | Folder: /data/ws/run_20261220_101500_1"));
}

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file; it must
// stay after the class.
QTEST_MAIN(RunFoldersTest)
#include "tst_runfolders.moc"
