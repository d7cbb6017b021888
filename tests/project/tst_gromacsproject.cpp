#include "model/unitloader.h"
#include "preflight/preflightchecker.h"
#include "project/gromacsproject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace
{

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
    UnitLoader::loadUnits(QUORMD_TEST_DATA "/../../examples/1hpv_protease_dimer.pdb", 0, units);
    return units;
}

GromacsProjectSettings settingsIn(const QString& folder)
{
    GromacsProjectSettings settings;
    settings.projectDir = folder;
    settings.randomSeed = 20260525;
    return settings;
}

const QStringList projectFiles = {
    "combined_complex.pdb", "display_segment_map.tsv", "PRECHECK_REPORT.txt", "STRUCTURE_INTEGRITY_MODE.txt",
    "INITIAL_POSE_PROVENANCE.txt", "ions.mdp", "minim.mdp", "nvt.mdp", "npt.mdp", "md.mdp", "run_project.bat",
    "run_project.sh", "run_analysis.bat", "run_analysis.sh", "README_QUOR_MD.txt"};

} // namespace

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
};

void GromacsProjectTest::generateWritesTheWholeProject()
{
    QTemporaryDir root;
    const QString folder = root.filePath("workspace/prepared_20261220_101500");
    const std::vector<PdbProtein> units = exampleUnits();
    const PreflightReport report = PreflightChecker::check(units, false);
    const GromacsProjectSettings settings = settingsIn(folder);
    QString error;
    QVERIFY2(GromacsProject::generate(settings, units, report, &error), qPrintable(error));

    QStringList written = QDir(folder).entryList(QDir::Files);
    QStringList expected = projectFiles;
    written.sort();
    expected.sort();
    QCOMPARE(written, expected);
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"workspace"}));

    QCOMPARE(readText(folder + "/PRECHECK_REPORT.txt"), GromacsProject::precheckReportText(report));
    QCOMPARE(readText(folder + "/display_segment_map.tsv"), GromacsProject::displaySegmentMapText(units, false));
    QCOMPARE(readText(folder + "/run_project.sh"), GromacsProject::runShell(settings));
    QCOMPARE(readText(folder + "/README_QUOR_MD.txt"), GromacsProject::notes(settings));
    QCOMPARE(readText(folder + "/ions.mdp"), readText(folder + "/minim.mdp"));
    QVERIFY(!readText(folder + "/npt.mdp").contains("Added automatically"));
    for (const char* script : {"run_project.sh", "run_analysis.sh"})
        QVERIFY2(QFileInfo(folder + "/" + script).isExecutable(), script);
    QVERIFY(!QFileInfo(folder + "/run_project.bat").isExecutable());
}

void GromacsProjectTest::seedFillsEveryPlaceholder()
{
    QTemporaryDir root;
    for (int seed : {20260525, -1})
    {
        GromacsProjectSettings settings = settingsIn(root.filePath(QString::number(seed)));
        settings.randomSeed = seed;
        QVERIFY(GromacsProject::generate(settings, exampleUnits(), PreflightReport()));
        for (const char* name : {"ions.mdp", "minim.mdp", "nvt.mdp", "npt.mdp", "md.mdp"})
            QVERIFY2(!readText(settings.projectDir + "/" + name).contains("@@SEED@@"), name);
        const QString nvt = readText(settings.projectDir + "/nvt.mdp");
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
    GromacsProjectSettings settings = settingsIn(root.path());
    settings.exploratoryTerSplit = exploratory;
    settings.initialPoseMode = poseMode;
    QVERIFY(GromacsProject::generate(settings, exampleUnits(), PreflightReport()));
    QCOMPARE(readText(root.filePath("STRUCTURE_INTEGRITY_MODE.txt")), integrityText);
    QCOMPARE(readText(root.filePath("INITIAL_POSE_PROVENANCE.txt")), poseText);
}

void GromacsProjectTest::customNptGetsRefcoordScalingWhenNeeded_data()
{
    QTest::addColumn<QString>("npt");
    QTest::addColumn<bool>("appended");
    QTest::newRow("restrained, C-rescale") << "define = -DPOSRES\npcoupl = C-rescale\n" << true;
    QTest::newRow("case-insensitive keys") << "DEFINE=-DPOSRES -DFLEXIBLE\nPcoupl = Parrinello-Rahman\n" << true;
    QTest::newRow("pressure coupling off") << "define = -DPOSRES\npcoupl = no\n" << false;
    QTest::newRow("no restraints") << "define =\npcoupl = C-rescale\n" << false;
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
    const QString addition = "\n; Added automatically by Quor MD v1.0.0 because NPT uses POSRES with pressure "
                             "coupling\nrefcoord_scaling        = com\n";
    QCOMPARE(readText(root.filePath("npt.mdp")), appended ? npt + addition : npt);
}

void GromacsProjectTest::blankCustomTextKeepsTheTemplate()
{
    QTemporaryDir root;
    GromacsProjectSettings settings = settingsIn(root.path());
    settings.useCustomMdp = true;
    settings.customNptMdp = "  \n\t";
    settings.customMdMdp = "; my production\nnsteps = 10\n";
    QVERIFY(GromacsProject::generate(settings, exampleUnits(), PreflightReport()));
    QString npt = GromacsProject::nptMdp(settings);
    QCOMPARE(readText(root.filePath("npt.mdp")), npt.replace("@@SEED@@", "20260525"));
    QCOMPARE(readText(root.filePath("md.mdp")), settings.customMdMdp);
    QCOMPARE(readText(root.filePath("ions.mdp")), GromacsProject::minimMdp(settings));
}

void GromacsProjectTest::unwritableProjectFails_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("expectedError");
    // A plain file where a folder is needed fails even for root, unlike permission bits.
    QTest::newRow("folder cannot be created") << "project" << "Cannot create project directory: %1/project/run";
    QTest::newRow("a project file cannot be opened") << "project/run/combined_complex.pdb"
                                                     << "Cannot write: %1/project/run/combined_complex.pdb";
}

void GromacsProjectTest::unwritableProjectFails()
{
    QFETCH(QString, blocker);
    QFETCH(QString, expectedError);
    QTemporaryDir root;
    QDir().mkpath(QFileInfo(root.filePath(blocker)).path());
    if (blocker.endsWith(".pdb"))
        QVERIFY(QDir().mkpath(root.filePath(blocker)));
    else
        QVERIFY(QFile(root.filePath(blocker)).open(QIODevice::WriteOnly));

    const GromacsProjectSettings settings = settingsIn(root.filePath("project/run"));
    QString error;
    QVERIFY(!GromacsProject::generate(settings, exampleUnits(), PreflightReport(), &error));
    QCOMPARE(error, expectedError.arg(root.path()));
    QVERIFY(!GromacsProject::generate(settings, exampleUnits(), PreflightReport(), nullptr));
}

void GromacsProjectTest::writeFileReportsAFailedWrite()
{
    if (!QFileInfo::exists("/dev/full"))
        QSKIP("needs /dev/full to simulate a full disk");
    QString error;
    QVERIFY(!GromacsProject::writeFile("/dev/full", QString(70000, 'x'), &error));
    QCOMPARE(error, QString("Cannot write: /dev/full"));
}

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
                     "\n"
                     "Interpretation:\n"
                     "- Whole-complex RMSD after least-squares fitting is not a direct measure of protein "
                     "separation.\n"
                     "- Use ppi_mindist.xvg, ppi_contacts.xvg and ppi_com_distance.xvg (trajectory-derived center "
                     "distance) to assess interface separation/contact behaviour.\n"
                     "- Automatic TER splits create distinct simulated chemical segments and must be reported.\n"));
}

QTEST_GUILESS_MAIN(GromacsProjectTest)
#include "tst_gromacsproject.moc"
