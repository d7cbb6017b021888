/*
 * Runs a GROMACS project generator in temporary folders and checks the files it leaves, the texts
 * it builds and the errors it reports. Most tests take settings from a small helper, generate a
 * project from an example PDB structure, then read files back from disk and compare them with
 * literal text or with the generator's own text functions. The later tests follow the saved run
 * settings the other way, from the JSON file into a record, and check how values are picked out of
 * MDP text and compared with the form. Tests share no state: each builds its own settings, and
 * those that touch files use their own folder. Table-driven tests get their rows from the function
 * of the same name ending in _data.
 */
#include "model/unitloader.h"
#include "preflight/preflightchecker.h"
#include "project/gromacsproject.h"
#include "project/runsettings.h"
#include "longpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Text mode turns CR LF into a bare newline on Windows, so comparisons do not depend on line
// endings there. A file that cannot be opened reads as an empty string, so finding some text
// absent does not show that the file exists.
QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

std::vector<PdbProtein> exampleUnits()
{
    std::vector<PdbProtein> units;
    // The path is joined at compile time, so QUORMD_TEST_DATA has to be a string literal; the
    // structure lies two levels above that folder, under examples.
    UnitLoader::loadUnits(QUORMD_TEST_DATA "/../../examples/1hpv_protease_dimer.pdb", 0, units);
    return units;
}

GromacsProjectSettings settingsIn(const QString& folder)
{
    GromacsProjectSettings settings;
    settings.projectDir = folder;
    // A fixed seed keeps the generated text the same on every run. Tests that spell out 20260525
    // in their expected values rely on this number, so change them together.
    settings.randomSeed = 20260525;
    return settings;
}

// The complete content of a successful project, 16 names. The comparison is exact in both
// directions, so a file newly added to the generator must be added here too; the order is free
// because both lists are sorted first.
const QStringList projectFiles = {
    "combined_complex.pdb", "display_segment_map.tsv", "PRECHECK_REPORT.txt", "STRUCTURE_INTEGRITY_MODE.txt",
    "INITIAL_POSE_PROVENANCE.txt", "ions.mdp", "minim.mdp", "nvt.mdp", "npt.mdp", "md.mdp", "run_project.bat",
    "run_project.sh", "run_analysis.bat", "run_analysis.sh", "README_QUOR_MD.txt", "RUN_SETTINGS.json"};

// Missing or malformed JSON gives an empty object rather than an error, so a broken file shows up
// as failing value checks in the caller.
QJsonObject jsonObjectOf(const QString& path)
{
    return QJsonDocument::fromJson(readText(path).toUtf8()).object();
}

// Joins the names of files and folders, hidden ones included, so that a leftover of either kind
// shows in the comparison. Sorting ignores case, which puts notes.txt before PRECHECK_REPORT.txt.
// An empty folder and a missing one both give an empty string.
QString folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase)
        .join(' ');
}

// A production text of 10 ps at 300 K saving every 50 steps, against a form of 20 ps.
GromacsProjectSettings customProductionSettings(const QString& folder)
{
    GromacsProjectSettings settings = settingsIn(folder);
    settings.productionPs = 20;
    // The NVT and NPT texts stay blank although custom texts are switched on, so one project mixes
    // custom and template files; later tests count on nvt.mdp being reported as a template.
    settings.useCustomMdp = true;
    settings.customMinimMdp = "integrator = steep\nnsteps = 5000\n";
    // 5000 steps of 0.002 ps make 10 ps, deliberately not the 20 ps of the form, so a test can
    // tell which of the two a text or record took its length from. The remark after dt also makes
    // the reader strip a trailing comment.
    settings.customMdMdp = "integrator = md\ndt = 0.002 ; ps\nnsteps = 5000\nref_t = 300 300\n"
                           "nstxout-compressed = 50\n";
    return settings;
}

} // namespace

// Qt Test finds the private slots through the meta-object and calls them by itself. A slot ending
// in _data is not a test: it runs first and its rows are fed one at a time to the slot without the
// suffix, so the two names must stay in step.
class GromacsProjectTest : public QObject
{
    Q_OBJECT

private slots:
    void generateWritesTheWholeProject();
    void seedFillsEveryPlaceholder();
    void markerTextsFollowTheModes_data();
    void markerTextsFollowTheModes();
    void customNptGetsRefcoordScalingWhenNeeded_data();
    void customNptGetsRefcoordScalingWhenNeeded();
    void blankCustomTextKeepsTheTemplate();
    void unwritableProjectFails_data();
    void unwritableProjectFails();
    void writeFileReportsAFailedWrite();
    void precheckReportLayout();
    void readmeListsTheSettings();
    void readmeStatesTheCustomMdpValues();
    void failedGenerationRemovesWhatItCreated_data();
    void failedGenerationRemovesWhatItCreated();
    void runSettingsRecordTheGeneration();
    void runSettingsReadBack();
    void runSettingsReadKeepsWhatTheFileLacks();
    void runSettingsReadRefusesWhatItCannotUse_data();
    void runSettingsReadRefusesWhatItCannotUse();
    void mdpReaderReadsKeysAsGromacsDoes_data();
    void mdpReaderReadsKeysAsGromacsDoes();
    void customMdpDifferencesNameEachValue_data();
    void customMdpDifferencesNameEachValue();
};

void GromacsProjectTest::generateWritesTheWholeProject()
{
    QTemporaryDir root;
    // Neither workspace nor the folder inside it exists yet, so generation has to create the
    // parent folders as well.
    const QString folder = root.filePath("workspace/prepared_20261220_101500");
    const std::vector<PdbProtein> units = exampleUnits();
    const PreflightReport report = PreflightChecker::check(units, false);
    const GromacsProjectSettings settings = settingsIn(folder);
    QString error;
    QVERIFY2(GromacsProject::generate(settings, units, report, &error), qPrintable(error));

    // Sorting both lists leaves only the names to compare, so a missing file and an unexpected one
    // both fail here. This comes before the content checks, which could not tell a missing file
    // from an empty one.
    QStringList written = QDir(folder).entryList(QDir::Files);
    QStringList expected = projectFiles;
    written.sort();
    expected.sort();
    QCOMPARE(written, expected);
    // Nothing may be written beside the project's own folder tree.
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"workspace"}));

    // The files must hold exactly what the public text functions return for the same input, which
    // lets other tests check those functions without generating a project.
    QCOMPARE(readText(folder + "/PRECHECK_REPORT.txt"), GromacsProject::precheckReportText(report));
    QCOMPARE(readText(folder + "/display_segment_map.tsv"), GromacsProject::displaySegmentMapText(units, false));
    QCOMPARE(readText(folder + "/run_project.sh"), GromacsProject::runShell(settings));
    QCOMPARE(readText(folder + "/README_QUOR_MD.txt"), GromacsProject::notes(settings));
    QCOMPARE(readText(folder + "/ions.mdp"), readText(folder + "/minim.mdp"));
    // The template needs no appended refcoord_scaling; that addition is meant for custom NPT text.
    QVERIFY(!readText(folder + "/npt.mdp").contains("Added automatically"));
    // The shell scripts must be directly runnable after generation, while the batch file must not
    // carry the executable permission.
    for (const char* script : {"run_project.sh", "run_analysis.sh"})
        QVERIFY2(QFileInfo(folder + "/" + script).isExecutable(), script);
    QVERIFY(!QFileInfo(folder + "/run_project.bat").isExecutable());
}

void GromacsProjectTest::seedFillsEveryPlaceholder()
{
    QTemporaryDir root;
    // The value -1 must be written out as it stands, not taken for a missing seed; GROMACS itself
    // reads it as a request to choose a seed.
    for (int seed : {20260525, -1})
    {
        // Each seed gets a folder named after it, so the second round cannot pass on files left by
        // the first.
        GromacsProjectSettings settings = settingsIn(root.filePath(QString::number(seed)));
        settings.randomSeed = seed;
        QVERIFY(GromacsProject::generate(settings, exampleUnits(), PreflightReport()));
        for (const char* name : {"ions.mdp", "minim.mdp", "nvt.mdp", "npt.mdp", "md.mdp"})
            QVERIFY2(!readText(settings.projectDir + "/" + name).contains("@@SEED@@"), name);
        const QString nvt = readText(settings.projectDir + "/nvt.mdp");
        // The newlines at both ends make the key start its line and the number fill the rest, so a
        // longer number or a commented-out line does not match. Any padding is allowed before the
        // equals sign, but exactly one space after it.
        QVERIFY(nvt.contains(QRegularExpression("\\ngen_seed\\s*= " + QString::number(seed) + "\\n")));
        QVERIFY(nvt.contains(QRegularExpression("\\nld_seed\\s*= " + QString::number(seed) + "\\n")));
    }
}

void GromacsProjectTest::markerTextsFollowTheModes_data()
{
    QTest::addColumn<bool>("exploratory");
    QTest::addColumn<QString>("poseMode");
    QTest::addColumn<QString>("integrityText");
    QTest::addColumn<QString>("poseText");
    // The texts are spelled out in full, so any change of wording in the generator has to be
    // repeated here.
    const QString research = "RESEARCH-GRADE INTACT-PROTEIN MODE\n\nInternal backbone gaps are blocking errors and "
                             "must be repaired before MD.\n";
    const QString exploratory =
        "EXPLORATORY SPLIT-SEGMENT MODE\n\nInternal backbone gaps may be split with TER into separate simulated "
        "chemical segments.\nThis run is NOT an intact-protein protein-protein interaction simulation and must not "
        "be used for formal intact-protein PPI claims.\n";
    const QString imported = "IMPORTED COORDINATES PRESERVED\n\nThe relative coordinates supplied in the imported PDB "
                             "input were retained for project generation.\nThe biological or docking provenance of "
                             "that pose must still be documented independently.\n";
    const QString generated = "GUI-GENERATED EXPLORATORY POSE\n\nThe GUI changed relative protein placement before "
                              "project generation.\nThis starting pose must not be treated as a validated bound "
                              "complex for formal PPI stability claims.\n";
    QTest::newRow("research, kept pose") << false << "Keep original coordinates (research workflow)" << research
                                         << imported;
    // Both modes that move the proteins share one provenance text; only the kept pose gets the
    // other. The pose is passed as its display string, so the spelling must match what the
    // generator compares with.
    QTest::newRow("exploratory, auto separated") << true << "Auto separated (exploratory only)" << exploratory
                                                 << generated;
    QTest::newRow("near-contact") << true << "Near-contact (exploratory only)" << exploratory << generated;
}

void GromacsProjectTest::markerTextsFollowTheModes()
{
    QFETCH(bool, exploratory);
    QFETCH(QString, poseMode);
    QFETCH(QString, integrityText);
    QFETCH(QString, poseText);
    QTemporaryDir root;
    // The folder already exists here, unlike in the first test, and generation must accept it.
    GromacsProjectSettings settings = settingsIn(root.path());
    settings.exploratoryTerSplit = exploratory;
    settings.initialPoseMode = poseMode;
    QVERIFY(GromacsProject::generate(settings, exampleUnits(), PreflightReport()));
    QCOMPARE(readText(root.filePath("STRUCTURE_INTEGRITY_MODE.txt")), integrityText);
    QCOMPARE(readText(root.filePath("INITIAL_POSE_PROVENANCE.txt")), poseText);
}

// The line is added only when three things hold together: define contains -DPOSRES, pressure
// coupling is on, and refcoord scaling is not set yet. The first two rows meet all three; the
// others each take one away. Without the setting, GROMACS is not told how restraint reference
// positions follow a box that changes size.
void GromacsProjectTest::customNptGetsRefcoordScalingWhenNeeded_data()
{
    QTest::addColumn<QString>("npt");
    QTest::addColumn<bool>("appended");
    QTest::newRow("restrained, C-rescale") << "define = -DPOSRES\npcoupl = C-rescale\n" << true;
    // Covers upper and mixed case in keys, an equals sign without spaces, and a second flag after
    // -DPOSRES.
    QTest::newRow("case-insensitive keys") << "DEFINE=-DPOSRES -DFLEXIBLE\nPcoupl = Parrinello-Rahman\n" << true;
    QTest::newRow("pressure coupling off") << "define = -DPOSRES\npcoupl = no\n" << false;
    QTest::newRow("no restraints") << "define =\npcoupl = C-rescale\n" << false;
    // GROMACS treats hyphen and underscore in a key as the same, so either spelling counts as set.
    // The user's own choice, here all, must survive.
    QTest::newRow("already set with hyphen") << "define = -DPOSRES\npcoupl = C-rescale\nrefcoord-scaling = all\n"
                                             << false;
    QTest::newRow("already set with underscore")
        << "define = -DPOSRES\npcoupl = C-rescale\nrefcoord_scaling = com\n" << false;
}

void GromacsProjectTest::customNptGetsRefcoordScalingWhenNeeded()
{
    QFETCH(QString, npt);
    QFETCH(bool, appended);
    QTemporaryDir root;
    GromacsProjectSettings settings = settingsIn(root.path());
    settings.useCustomMdp = true;
    settings.customNptMdp = npt;
    QVERIFY(GromacsProject::generate(settings, exampleUnits(), PreflightReport()));
    // The addition opens with a newline, so after text that already ends in one it is set off by a
    // blank line.
    const QString addition = "\n; Added automatically by Quor MD v1.0.0 because NPT uses POSRES with pressure "
                             "coupling\nrefcoord_scaling        = com\n";
    // The user's text has to come first and unchanged, and where nothing is needed the file must
    // equal it exactly.
    QCOMPARE(readText(root.filePath("npt.mdp")), appended ? npt + addition : npt);
}

void GromacsProjectTest::blankCustomTextKeepsTheTemplate()
{
    QTemporaryDir root;
    GromacsProjectSettings settings = settingsIn(root.path());
    settings.useCustomMdp = true;
    // Whitespace alone is not an empty string, yet it must count as no text, or npt.mdp would be
    // written without settings.
    settings.customNptMdp = "  \n\t";
    settings.customMdMdp = "; my production\nnsteps = 10\n";
    QVERIFY(GromacsProject::generate(settings, exampleUnits(), PreflightReport()));
    QString npt = GromacsProject::nptMdp(settings);
    // The template function returns its text with the seed placeholder still in it; the number is
    // filled in during generation, so the expected text needs the same replacement.
    QCOMPARE(readText(root.filePath("npt.mdp")), npt.replace("@@SEED@@", "20260525"));
    // A custom text without the placeholder goes to disk word for word, even one as short as this.
    QCOMPARE(readText(root.filePath("md.mdp")), settings.customMdMdp);
    // The minimisation text was never set, so ions.mdp follows its template too. The raw template
    // can be compared because this one carries no seed placeholder.
    QCOMPARE(readText(root.filePath("ions.mdp")), GromacsProject::minimMdp(settings));
}

// Each row names an obstacle and the error it must cause; %1 stands for the temporary folder,
// whose path is known only at run time.
void GromacsProjectTest::unwritableProjectFails_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("expectedError");
    // A plain file where a folder is needed fails even for root, unlike permission bits.
    QTest::newRow("folder cannot be created") << "project" << "Cannot create project directory: %1/project/run";
    // A folder takes the place of the file to be written, so opening it for writing fails although
    // its parent is writable.
    QTest::newRow("a project file cannot be opened") << "project/run/combined_complex.pdb"
                                                     << "Cannot write: %1/project/run/combined_complex.pdb";
}

void GromacsProjectTest::unwritableProjectFails()
{
    QFETCH(QString, blocker);
    QFETCH(QString, expectedError);
    QTemporaryDir root;
    QDir().mkpath(QFileInfo(root.filePath(blocker)).path());
    // The ending decides the kind of obstacle: a folder for the .pdb row, an empty plain file for
    // the other. The parent folders were made just above.
    if (blocker.endsWith(".pdb"))
        QVERIFY(QDir().mkpath(root.filePath(blocker)));
    else
        QVERIFY(QFile(root.filePath(blocker)).open(QIODevice::WriteOnly));

    const GromacsProjectSettings settings = settingsIn(root.filePath("project/run"));
    QString error;
    QVERIFY(!GromacsProject::generate(settings, exampleUnits(), PreflightReport(), &error));
    QCOMPARE(error, expectedError.arg(root.path()));
    // The error pointer is optional, so a failure without one must still return false and not
    // write through null. This second call can fail again only because the first left the obstacle
    // in place.
    QVERIFY(!GromacsProject::generate(settings, exampleUnits(), PreflightReport(), nullptr));
}

void GromacsProjectTest::writeFileReportsAFailedWrite()
{
    // Writing to this Linux device fails with a full-disk error although opening it succeeds, so
    // the test covers a failure that a check of open alone would miss.
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("needs /dev/full to simulate a full disk");
    QString error;
    // The 70000 characters are meant to exceed a small write buffer, so the error arises while
    // writing. It must be reported in the same words as a failed open.
    QVERIFY(!GromacsProject::writeFile("/dev/full", QString(70000, 'x'), &error));
    QCOMPARE(error, QString("Cannot write: /dev/full"));
}

// An empty report still has its heading, the zero counts and a blank line. Adding an issue must
// also raise the count for its severity, here Warnings from 0 to 1, and each issue closes with a
// blank line of its own.
void GromacsProjectTest::precheckReportLayout()
{
    QCOMPARE(GromacsProject::precheckReportText(PreflightReport()),
             QString("Quor MD Preflight Report\nErrors: 0 | Warnings: 0 | Info: 0\n\n"));
    PreflightReport report;
    PreflightChecker::addIssue(report, IssueSeverity::Warning, "receptor / ligand", "Initial pose", "far", "dock");
    QCOMPARE(GromacsProject::precheckReportText(report),
             QString("Quor MD Preflight Report\nErrors: 0 | Warnings: 1 | Info: 0\n\n"
                     "[Warning] receptor / ligand | Initial pose\nMessage: far\nSuggestion: dock\n\n"));
}

void GromacsProjectTest::readmeListsTheSettings()
{
    // Only four fields are set, so the rest of the expected text pins the defaults, such as 310.15
    // K and 1000 ps, and their number of decimals. Changing a default or a format means changing
    // this text.
    GromacsProjectSettings settings;
    settings.gmxPath = "/usr/bin/gmx";
    settings.gmxReport = "GROMACS version: 2022.5";
    settings.gpuDecision = "CPU mode.";
    settings.exploratoryTerSplit = true;
    QCOMPARE(GromacsProject::notes(settings),
             QString("Quor MD v1.0.0 project\n"
                     "\n"
                     "Explicit generated settings:\n"
                     "GROMACS executable selected at generation time: /usr/bin/gmx\n"
                     "Detected GROMACS report: GROMACS version: 2022.5\n"
                     "GPU/CPU decision: CPU mode.\n"
                     "Runtime safety: if GPU was selected, the run script executes a one-step GPU compatibility "
                     "probe and falls back to CPU when the probe fails.\n"
                     "Force field: amber99sb-ildn\n"
                     "Water model: tip3p\n"
                     "Temperature: 310.15 K\n"
                     "Pressure: 1.00 bar\n"
                     "Added neutral NaCl pairs: 0.030 M\n"
                     "Added neutral KCl pairs: 0.120 M\n"
                     "Box distance: 1.00 nm\n"
                     "Production MD: 1000 ps\n"
                     "Initial pose mode: Keep original coordinates (research workflow)\n"
                     "Structure integrity mode: EXPLORATORY TER auto-split (not intact-protein PPI evidence)\n"
                     "Production MD mobility: no GUI-default position restraints, freeze groups or pulling "
                     "restraints are applied in md.mdp.\n"
                     "NVT/NPT equilibration: protein position restraints are intentionally active through "
                     "-DPOSRES.\n"
                     "Analysis interface selection A: Protein unit 1 = chain A\n"
                     "Analysis interface selection B: Protein unit 2 = chain B\n"
                     "Trajectories: XTC views with one-frame reference PDBs; no multi-model PDB copies (the "
                     "workbench exports one on request).\n"
                     "\n"
                     "Interpretation:\n"
                     "- Whole-complex RMSD after least-squares fitting is not a direct measure of protein "
                     "separation.\n"
                     "- Use ppi_mindist.xvg, ppi_contacts.xvg and ppi_com_distance.xvg (trajectory-derived center "
                     "distance) to assess interface separation/contact behaviour.\n"
                     "- Automatic TER splits create distinct simulated chemical segments and must be reported.\n"));
}

void GromacsProjectTest::readmeStatesTheCustomMdpValues()
{
    const QString notes = GromacsProject::notes(customProductionSettings("/tmp/unused"));
    // The length comes from the custom text, 5000 steps times 0.002 ps, and the form's 20 ps is
    // named beside it so that the reader sees the two disagree.
    QVERIFY2(notes.contains("\nProduction MD: 10 ps (custom md.mdp text; the settings give 20 ps)\n"), qPrintable(notes));
    // Only values present in a custom text are listed: minim.mdp sets just nsteps among them,
    // while md.mdp sets four. The block has to sit between the trajectory line and the
    // interpretation.
    QVERIFY(notes.contains("\nAnalysis interface selection B: Protein unit 2 = chain B\n"
                           "Trajectories: XTC views with one-frame reference PDBs; no multi-model PDB copies (the "
                           "workbench exports one on request).\n"
                           "Custom MDP text used for minim.mdp: nsteps = 5000\n"
                           "Custom MDP text used for md.mdp: nsteps = 5000, dt = 0.002 ps (10 ps), ref_t = 300 300 K, "
                           "nstxout-compressed = 50\n\nInterpretation:\n"));
    // A file that keeps its template gets no custom line.
    QVERIFY(!notes.contains("nvt.mdp"));
}

void GromacsProjectTest::failedGenerationRemovesWhatItCreated_data()
{
    QTest::addColumn<bool>("longPath");       // the folder is one where long file names fail
    QTest::addColumn<QStringList>("existing"); // entries made before the generation; "name/" is a folder
    QTest::addColumn<QString>("failingFile");
    QTest::addColumn<QString>("remaining");    // the folder's entries afterwards; "-" = the folder is gone

    // At 28 characters this is the longest name in projectFiles, which is why a limit on name
    // length can stop this file after shorter names have been accepted.
    QTest::newRow("created folders are removed") << true << QStringList() << "STRUCTURE_INTEGRITY_MODE.txt" << "-";
    // The empty entry stands for the folder itself: it is made beforehand with nothing inside, so
    // clean-up may empty it but not remove it.
    QTest::newRow("an existing empty folder stays, emptied")
        << true << QStringList({""}) << "STRUCTURE_INTEGRITY_MODE.txt" << "";
    // A folder called md.mdp blocks the file of that name late in the generation. Clean-up must
    // spare the unrelated notes.txt, the PRECHECK_REPORT.txt that was already there, and the
    // blocking folder, while removing the files it created itself.
    QTest::newRow("what was there before stays")
        << false << QStringList({"notes.txt", "PRECHECK_REPORT.txt", "md.mdp/", "md.mdp/keep.txt"}) << "md.mdp"
        << "md.mdp notes.txt PRECHECK_REPORT.txt";
}

void GromacsProjectTest::failedGenerationRemovesWhatItCreated()
{
    QFETCH(bool, longPath);
    QFETCH(QStringList, existing);
    QFETCH(QString, failingFile);
    QFETCH(QString, remaining);
    QTemporaryDir root;
    const QString folder = longPath ? folderWhereLongFileNamesFail(root.path()) : root.filePath("run");
    for (const QString& entry : existing)
    {
        const QString path = QDir(folder).filePath(entry);
        // An empty entry or one ending in a slash is created as a folder; for a file only its
        // parent is made, and the file follows below. So md.mdp/keep.txt needs no particular order
        // among the entries.
        QVERIFY(QDir().mkpath(entry.isEmpty() || entry.endsWith('/') ? path : QFileInfo(path).path()));
        if (!entry.isEmpty() && !entry.endsWith('/'))
            QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    }

    QString error;
    QVERIFY(!GromacsProject::generate(settingsIn(folder), exampleUnits(), PreflightReport(), &error));
    // The message must still name the file that failed, even though clean-up has run since.
    QCOMPARE(error, "Cannot write: " + folder + "/" + failingFile);
    if (remaining == "-")
    {
        // The whole temporary folder has to be empty, so parent folders created on the way must be
        // gone along with the project folder.
        QCOMPARE(folderEntries(root.path()), QString());
        return;
    }
    QCOMPARE(folderEntries(folder), remaining);
    // The listing shows only the top level, so the file inside the blocking folder is checked
    // separately; a recursive delete would lose it.
    if (existing.contains("md.mdp/keep.txt"))
        QVERIFY(QFileInfo::exists(folder + "/md.mdp/keep.txt"));
}

void GromacsProjectTest::runSettingsRecordTheGeneration()
{
    QTemporaryDir root;
    GromacsProjectSettings settings = customProductionSettings(root.path());
    settings.gmxPath = "gmx_mpi";
    settings.cpuThreads = 6;
    // An unusual temperature that the NVT template must pick up: it returns below as 300.25 for
    // both coupling groups.
    settings.environment.temperatureK = 300.25;
    settings.approxFrames = 5000;
    QVERIFY(GromacsProject::generate(settings, exampleUnits(), PreflightReport()));

    const QJsonObject json = jsonObjectOf(root.filePath("RUN_SETTINGS.json"));
    QCOMPARE(json.value("formatVersion").toInt(), 1);
    QCOMPARE(json.value("productVersion").toString(), QString("v1.0.0"));
    QVERIFY2(QDateTime::fromString(json.value("generatedAt").toString(), Qt::ISODate).isValid(),
             qPrintable(json.value("generatedAt").toString()));
    // The time needs Z or an offset such as +02:00. Without one it would still parse, but as local
    // time, and mean a different moment on a machine in another zone.
    QVERIFY(json.value("generatedAt").toString().contains(QRegularExpression("(Z|[+-]\\d\\d:\\d\\d)$")));
    QCOMPARE(json.value("gmxPath").toString(), QString("gmx_mpi"));
    // The keys hold the form's values, so productionPs is 20 here even though the custom text runs
    // for 10 ps.
    for (const auto& [key, value] : std::vector<std::pair<QString, double>>{
             {"temperatureK", 300.25}, {"pressureBar", 1.0}, {"naclMolar", 0.03}, {"kclMolar", 0.12},
             {"boxDistanceNm", 1.0}, {"cpuThreads", 6}, {"minimizationSteps", 5000}, {"nvtPs", 100}, {"nptPs", 100},
             {"productionPs", 20}, {"approxFrames", 5000}, {"randomSeed", 20260525}})
    {
        QVERIFY2(json.value(key).isDouble(), qPrintable(key));
        QCOMPARE(json.value(key).toDouble(), value);
    }
    QCOMPARE(json.value("useCustomMdp").toBool(), true);
    QCOMPARE(json.value("exploratoryTerSplit").toBool(), false);
    QCOMPARE(json.value("initialPoseMode").toString(), settings.initialPoseMode);

    const QJsonArray mdpFiles = json.value("mdpFiles").toArray();
    QCOMPARE(mdpFiles.size(), 4);
    const QJsonObject nvt = mdpFiles[1].toObject();
    QCOMPARE(nvt.value("file").toString(), QString("nvt.mdp"));
    QCOMPARE(nvt.value("source").toString(), QString("template"));
    // The NVT length of 100 ps at 0.002 ps per step gives 50000 steps.
    QCOMPARE(nvt.value("nsteps").toDouble(), 50000.0);
    QCOMPARE(nvt.value("refTK").toArray(), QJsonArray({300.25, 300.25}));
    const QJsonObject md = mdpFiles[3].toObject();
    QCOMPARE(md.value("source").toString(), QString("custom"));
    QCOMPARE(md.value("nsteps").toDouble(), 5000.0);
    QCOMPARE(md.value("dtPs").toDouble(), 0.002);
    // The effective length, 5000 times 0.002 ps, is stored beside the form's productionPs of 20,
    // so the file shows both.
    QCOMPARE(md.value("lengthPs").toDouble(), 10.0);
    QCOMPARE(md.value("nstxoutCompressed").toDouble(), 50.0);
    QCOMPARE(mdpFiles[0].toObject().value("source").toString(), QString("custom"));
}

void GromacsProjectTest::runSettingsReadBack()
{
    QTemporaryDir root;
    GromacsProjectSettings generated = customProductionSettings(root.path());
    generated.gmxPath = "/opt/gromacs/bin/gmx";
    generated.gmxReport = "GROMACS version: 2022.5";
    generated.forceField = "charmm27";
    // Zero is a real concentration and must come back as zero, not be taken for a missing value;
    // the same goes for the seed of -1 below.
    generated.naclMolar = 0.0;
    generated.boxDistanceNm = 3.5;
    generated.randomSeed = -1;
    generated.exploratoryTerSplit = true;
    generated.initialPoseMode = "Near-contact (exploratory only)";
    QVERIFY(GromacsProject::generate(generated, exampleUnits(), PreflightReport()));

    // A record filled from a form whose values all differ.
    RunSettingsRecord record;
    // The starting values differ from the generated ones, so a field that the reader skipped would
    // keep its old value and fail the comparison.
    record.settings.projectDir = root.path();
    record.settings.productionPs = 500;
    record.settings.useCustomMdp = false;
    record.settings.customMdMdp = "nsteps = 1\n";
    QString error;
    QVERIFY2(RunSettings::read(root.path(), record, &error), qPrintable(error));
    const GromacsProjectSettings& read = record.settings;
    QVERIFY(record.stored);
    QCOMPARE(read.projectDir, root.path());
    QCOMPARE(read.gmxPath, generated.gmxPath);
    QCOMPARE(read.gmxReport, generated.gmxReport);
    QCOMPARE(read.forceField, generated.forceField);
    QCOMPARE(read.naclMolar, 0.0);
    QCOMPARE(read.environment.ionicStrengthMolar, 0.12);
    QCOMPARE(read.boxDistanceNm, 3.5);
    QCOMPARE(read.productionPs, 20);
    QCOMPARE(read.randomSeed, -1);
    QCOMPARE(read.exploratoryTerSplit, true);
    QCOMPARE(read.initialPoseMode, generated.initialPoseMode);
    QCOMPARE(read.useCustomMdp, true);
    // The form's text, nsteps = 1, must be cleared: the custom switch now comes from the file, and
    // keeping the old text would pair it with a run that never used it.
    QCOMPARE(read.customMdMdp, QString());
    QCOMPARE(record.mdpFiles.size(), size_t(4));
    const MdpFileValues& md = record.mdpFiles[3];
    QVERIFY(md.custom);
    // The record keeps MDP values as text, so the two temperatures come back as one string
    // although the JSON holds them as an array of numbers.
    QCOMPARE(QStringList({md.fileName, md.nsteps, md.dt, md.refT, md.nstxoutCompressed}),
             QStringList({"md.mdp", "5000", "0.002", "300 300", "50"}));
    QVERIFY(!record.mdpFiles[2].custom);
    QCOMPARE(record.mdpFiles[2].nsteps, QString("50000"));
}

// Keys absent from the file leave the record as it was: cpuThreads stays 8, while productionPs
// goes from 1000 to 10. The caller can therefore fill the record with the form's values first.
void GromacsProjectTest::runSettingsReadKeepsWhatTheFileLacks()
{
    QTemporaryDir root;
    QVERIFY(GromacsProject::writeFile(root.filePath("RUN_SETTINGS.json"),
                                      R"({"formatVersion": 1, "productionPs": 10, "gmxPath": "gmx_d"})"));
    RunSettingsRecord record;
    record.settings.cpuThreads = 8;
    record.settings.productionPs = 1000;
    QVERIFY(RunSettings::read(root.path(), record));
    QCOMPARE(record.settings.productionPs, 10);
    QCOMPARE(record.settings.gmxPath, QString("gmx_d"));
    QCOMPARE(record.settings.cpuThreads, 8);
}

void GromacsProjectTest::runSettingsReadRefusesWhatItCannotUse_data()
{
    QTest::addColumn<QString>("json"); // empty: no file
    QTest::addColumn<QString>("error");
    QTest::newRow("no file") << "" << "Cannot read: %1/RUN_SETTINGS.json";
    // The expected text ends in a colon and a space because the detail after it is not pinned; the
    // test compares only the beginning of the message.
    QTest::newRow("not JSON") << "formatVersion = 1" << "RUN_SETTINGS.json is not a JSON object: ";
    QTest::newRow("a list") << "[1]" << "RUN_SETTINGS.json is not a JSON object: ";
    QTest::newRow("no format version") << R"({"productionPs": 10})" << "RUN_SETTINGS.json has no format version";
    QTest::newRow("newer format") << R"({"formatVersion": 2})"
                                  << "RUN_SETTINGS.json has format version 2; this build reads version 1";
    // Values are not converted: a number in quotes is refused, and a fractional seed is refused
    // rather than cut to 7.
    QTest::newRow("length as text") << R"({"formatVersion": 1, "productionPs": "10"})"
                                    << "RUN_SETTINGS.json: productionPs is not a whole number";
    QTest::newRow("fractional seed") << R"({"formatVersion": 1, "randomSeed": 7.5})"
                                     << "RUN_SETTINGS.json: randomSeed is not a whole number";
    QTest::newRow("flag as text") << R"({"formatVersion": 1, "useGpu": "yes"})"
                                  << "RUN_SETTINGS.json: useGpu is not true or false";
}

void GromacsProjectTest::runSettingsReadRefusesWhatItCannotUse()
{
    QFETCH(QString, json);
    QFETCH(QString, error);
    QTemporaryDir root;
    if (!json.isEmpty())
        QVERIFY(GromacsProject::writeFile(root.filePath("RUN_SETTINGS.json"), json));
    RunSettingsRecord record;
    record.settings.productionPs = 1000;
    QString message;
    QVERIFY(!RunSettings::read(root.path(), record, &message));
    // A plain replace suits rows with and without %1, whereas arg would print a warning for a text
    // that has no marker.
    QVERIFY2(message.startsWith(error.replace("%1", root.path())), qPrintable(message));
    QVERIFY(!record.stored);
    // A refused file must not leave half its values behind. The row without a format version
    // carries a productionPs of 10, and the record must still say 1000.
    QCOMPARE(record.settings.productionPs, 1000);
}

void GromacsProjectTest::mdpReaderReadsKeysAsGromacsDoes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("spaced") << "integrator = md\nnsteps    =   5000   \n" << "nsteps" << "5000";
    // The carriage return belongs to the line ending and must not stay attached to the value.
    QTest::newRow("no spaces, CR LF") << "nsteps=5000\r\n" << "nsteps" << "5000";
    QTest::newRow("comment after the value") << "dt = 0.001 ; fs steps\n" << "dt" << "0.001";
    QTest::newRow("commented-out line") << "; nsteps = 10\nnsteps = 20\n" << "nsteps" << "20";
    QTest::newRow("upper-case key") << "NSTEPS = 7\n" << "nsteps" << "7";
    QTest::newRow("underscore for hyphen") << "nstxout_compressed = 50\n" << "nstxout-compressed" << "50";
    QTest::newRow("hyphen for underscore") << "ref-t = 300 300\n" << "ref_t" << "300 300";
    // When a key is repeated the first one wins, and a commented-out line does not count as
    // setting it.
    QTest::newRow("first setting counts") << "nsteps = 1\nnsteps = 2\n" << "nsteps" << "1";
    // Keys must match in full, so asking for nstxout does not find nstxout-compressed. A key that
    // is not set gives an empty string.
    QTest::newRow("longer key is another key") << "nstxout-compressed = 50\n" << "nstxout" << "";
    QTest::newRow("not set") << "integrator = md\n" << "dt" << "";
}

void GromacsProjectTest::mdpReaderReadsKeysAsGromacsDoes()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QCOMPARE(MdpReader::value(text, key), value);
}

void GromacsProjectTest::customMdpDifferencesNameEachValue_data()
{
    QTest::addColumn<bool>("useCustom");
    QTest::addColumn<QString>("minim");
    QTest::addColumn<QString>("md");
    QTest::addColumn<QStringList>("differences");

    const GromacsProjectSettings form;
    const QString production = GromacsProject::mdMdp(form);
    // The generator's own templates, pasted in as custom texts, must produce no difference; this
    // ties the comparison to what the templates really contain.
    QTest::newRow("templates as custom texts") << true << GromacsProject::minimMdp(form) << production
                                               << QStringList();
    QTest::newRow("box unticked") << false << "nsteps = 1\n" << "nsteps = 1\n" << QStringList();
    QTest::newRow("blank texts keep the templates") << true << " \n" << "" << QStringList();
    // Values are compared as numbers, so 5000.0 equals 5000 and 310.150 equals 310.15. The text
    // being replaced must match the template's spacing exactly, or the row would only compare the
    // template with itself.
    QTest::newRow("numbers by value") << true << "nsteps = 5000.0\n"
                                      << QString(production).replace("ref_t                   = 310.15 310.15",
                                                                     "ref-t = 310.150 310.15")
                                      << QStringList();
    // The form's 1000 ps at 0.002 ps gives the 500000 steps in the message. A missing dt is
    // reported as not set, while nstxout-compressed = 500 brings no message because it agrees with
    // the form. The order is fixed: minim.mdp first, then md.mdp.
    QTest::newRow("each differing value")
        << true << "nsteps = 100\n" << "nsteps = 5000\nref_t = 300 300\nnstxout-compressed = 500\n"
        << QStringList({"minim.mdp: nsteps = 100 where the settings give 5000",
                        "md.mdp: nsteps = 5000 where the settings give 500000",
                        "md.mdp: dt not set where the settings give 0.002",
                        "md.mdp: ref_t = 300 300 where the settings give 310.15 310.15"});
}

void GromacsProjectTest::customMdpDifferencesNameEachValue()
{
    QFETCH(bool, useCustom);
    QFETCH(QString, minim);
    QFETCH(QString, md);
    QFETCH(QStringList, differences);
    GromacsProjectSettings settings;
    settings.useCustomMdp = useCustom;
    settings.customMinimMdp = minim;
    settings.customMdMdp = md;
    QCOMPARE(RunSettings::customMdpDifferences(settings), differences);
}

// Runs the tests with a core application, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(GromacsProjectTest)
#include "tst_gromacsproject.moc"
