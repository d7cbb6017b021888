// The release validation report's checks and verdict, the run-file manifest and the package:
// what a checksum tool verifies, and which parts a failed write leaves out.
#include "platform/scriptrunner.h"
#include "project/releasevalidation.h"
#include "project/setupformvalues.h"
#include "project/validationreport.h"
#include "validationfixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace
{

// Goes through the setup form, so every setting except the project folder keeps the form's
// default, and the tests differ only in the folder they point at.
GromacsProjectSettings settingsFor(const QString& folder)
{
    SetupFormValues form;
    form.projectDir = folder;
    return form.projectSettings();
}

// A file that cannot be opened yields a marker instead of an empty array, so a comparison with
// expected content fails visibly and a missing file is not mistaken for an empty one.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The two run reports stand in for the text that the caller hands to buildReport. The
// completed-run check is expected to pass with this one and to fail with the blocked one below.
const QString passedRun = QStringLiteral(
    "=== 11. Final status ===\n[RESEARCH-WORKFLOW CHECK PASS] The stored run satisfies v1.0.0 built-in integrity, "
    "duration, trajectory-quality, and required-output checks.\n");
const QString blockedRun = QStringLiteral(
    "=== 11. Final status ===\n[NOT RESEARCH-WORKFLOW READY] One or more mandatory v1.0.0 gates failed or remain "
    "incomplete. Do not use this run as formal PPI evidence until corrected and revalidated.\n");
// The blank lines around the text are deliberate: the passing row expects the trimmed form in the
// report, so output copied in with its outer line breaks would fail there.
const QString engineOutput = QStringLiteral("\n  :-) GROMACS - gmx, 2022.5-Debian (-:\n\nGROMACS version:    2022.5\n\n");

// All failing rows share this verdict, whichever check failed; the check's own section tells them
// apart.
const QString incompleteVerdict = QStringLiteral(
    "[RELEASE VALIDATION INCOMPLETE] Complete failed checks before claiming laboratory-validated workflow status.\n");
// Starts with a line break, which leaves one blank line between the verdict and this closing note.
// It is expected after a passing verdict as well as an incomplete one.
const QString scientificLimit = QStringLiteral(
    "\n[SCIENTIFIC LIMIT] Software workflow validation does not by itself prove a biological interaction or "
    "guarantee a paper conclusion.\n");

// Listed in the order in which they get written, which the failed-write rows depend on: a report
// that fails keeps the ones after it out of the package.
const QStringList packageReports = {"SOFTWARE_RELEASE_VALIDATION_REPORT.txt", "RUN_VALIDATION_REPORT.txt",
                                    "RUN_FILE_SHA256_MANIFEST.txt"};

} // namespace

// Qt Test runs the private slots in declaration order and feeds each one the rows of its _data
// partner, if it has one. The first three tests read the text from buildReport, the next two run
// writePackage on temporary folders, and the last checks the package folder name. Each test builds
// its own folders, so none depends on what another left behind.
class ReleaseValidationTest : public QObject
{
    Q_OBJECT

private slots:
    void verdictNeedsEveryCheck_data();
    void verdictNeedsEveryCheck();
    void reportDescribesTheExecutingApplication();
    void reportNamesTheScriptsThatRanAndTheMissingFiles_data();
    void reportNamesTheScriptsThatRanAndTheMissingFiles();
    void packageHoldsWhatRerunsTheRun();
    void failedWritesLeaveThePackageIncomplete_data();
    void failedWritesLeaveThePackageIncomplete();
    void packageFolderIsStampedInUtc();
};

// One row passes every check and the others each break a single one, so an incomplete verdict can
// be traced to that check alone. A new mandatory check needs its own failing row here.
void ReleaseValidationTest::verdictNeedsEveryCheck_data()
{
    QTest::addColumn<bool>("engineIdentified");
    QTest::addColumn<QString>("runReport");
    QTest::addColumn<QByteArray>("audit"); // empty: no audit file
    QTest::addColumn<QString>("checkLine");
    QTest::addColumn<bool>("passed");

    // The status stands on the last line after other text, so the check has to find it there and
    // not just at the start of the audit.
    const QByteArray passedAudit = "Contacts: match\n\nStatus: PASS\n";
    QTest::newRow("every check passes")
        << true << passedRun << passedAudit
        << "=== GROMACS executable verification ===\n" + engineOutput.trimmed() +
               "\n[PASS] Selected executable identifies as GROMACS. Compatibility is established for a release "
               "claim only when this exact engine completes the stored control run and analyses.\n\n"
        << true;
    QTest::newRow("missing engine")
        << false << passedRun << passedAudit
        << "=== GROMACS executable verification ===\n[FAIL] Selected GROMACS executable could not be executed with "
           "--version.\n\n"
        << false;
    QTest::newRow("run not research-workflow ready")
        << true << blockedRun << passedAudit << "=== Completed control-run status ===\n[FAIL] Current run workflow validation.\n"
        << false;
    // The audit file exists here but lacks the pass status. This has to read differently from the
    // row below, where the file is absent and the message tells the user which analysis to run.
    QTest::newRow("audit without pass status")
        << true << passedRun << QByteArray("Status: FAIL\n")
        << "=== GUI-derived metric implementation audit ===\n[FAIL] Optimized contact and minimum-distance "
           "calculations agree with brute-force spot checks.\n\n"
        << false;
    QTest::newRow("audit missing")
        << true << passedRun << QByteArray()
        << "=== GUI-derived metric implementation audit ===\n[FAIL] DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt "
           "missing; run v1.0.0 standard Analysis.\n\n"
        << false;
}

void ReleaseValidationTest::verdictNeedsEveryCheck()
{
    QFETCH(bool, engineIdentified);
    QFETCH(QString, runReport);
    QFETCH(QByteArray, audit);
    QFETCH(QString, checkLine);
    QFETCH(bool, passed);
    QTemporaryDir folder;
    // Nothing else is written to the folder, so the passing row also shows that absent run files
    // do not hold back the verdict.
    if (!audit.isEmpty())
        QVERIFY(writeRunFiles(folder.path(), {{"DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt", audit}}));

    // An engine that was not identified comes with no output, matching the message that it could
    // not be executed.
    const EngineCheck engine{engineIdentified, engineIdentified ? engineOutput : QString()};
    const QString report = ReleaseValidation::buildReport(settingsFor(folder.path()), engine, runReport);

    QVERIFY2(report.contains(checkLine), qPrintable(report));
    // The expected tag follows from the run report alone, so a failed engine or audit check must
    // leave the completed-run section at [PASS].
    const QString runTag = runReport == passedRun ? "[PASS] " : "[FAIL] ";
    QVERIFY(report.contains("=== Completed control-run status ===\n" + runTag +
                            "Current run workflow validation.\nProject directory: " + folder.path() + "\n\n"));
    const QString verdict =
        passed ? QString("[TESTED-WORKFLOW RUNTIME PASS] The executing v1.0.0 build passed the tested classical "
                         "two-protein workflow checks for this control run.\n[DISTRIBUTION CHECK REMAINS] Repeat this "
                         "test using the exact packaged download folder, including final Qt runtime and notice files.\n")
               : incompleteVerdict;
    // Matching the end of the report proves that exactly one verdict closes it and that nothing
    // follows the scientific limit.
    QVERIFY2(report.endsWith("\n\n" + verdict + scientificLimit), qPrintable(report));
}

void ReleaseValidationTest::reportDescribesTheExecutingApplication()
{
    QTemporaryDir folder;
    const QString report = ReleaseValidation::buildReport(settingsFor(folder.path()), EngineCheck(), blockedRun);
    const QString application = QCoreApplication::applicationFilePath();
    // Only the label of the generation time is compared, since the time itself changes with each
    // run.
    QVERIFY(report.startsWith("Quor MD v1.0.0 Software Release Validation Center\nGenerated: "));
    // The path and Qt version are escaped because their dots would otherwise match any character.
    // An unescaped dot does not match a line break, so each .+ demands a non-empty value on its
    // own line. Ending on the next heading fixes the section order.
    QVERIFY2(report.contains(QRegularExpression("\n\n=== Executing application environment ===\n"
                                                "Application executable: " +
                                                QRegularExpression::escape(application) +
                                                "\nApplication SHA256: [0-9a-f]{64}\n"
                                                "Qt runtime version: " +
                                                QRegularExpression::escape(qVersion()) +
                                                "\nQt library path: .+\nOperating system: .+\nCPU architecture: .+\n\n"
                                                "=== GROMACS executable verification ===\n")),
             qPrintable(report));
}

void ReleaseValidationTest::reportNamesTheScriptsThatRanAndTheMissingFiles_data()
{
    QTest::addColumn<QByteArray>("engineLog"); // md.log of the run; empty: none
    QTest::addColumn<QString>("pipelineScript");
    QTest::addColumn<QString>("analysisScript");

    // Ends in the middle of the Executable line; each row that has a log completes it with its own
    // path.
    const QByteArray logHead = "GROMACS:      gmx mdrun, version 2022.5\nExecutable:   ";
    QTest::newRow("no engine log") << QByteArray() << Platform::scriptFileName("run_project")
                                   << Platform::scriptFileName("run_analysis");
    // The executable path alone does not decide the type. Although it looks like a Linux path, the
    // names fall back to those of the system running the test.
    QTest::newRow("log without a working folder")
        << QByteArray(logHead + "/usr/bin/gmx\nCommand line:\n  gmx mdrun -deffnm md\n")
        << Platform::scriptFileName("run_project") << Platform::scriptFileName("run_analysis");
    QTest::newRow("Windows drive") << QByteArray(logHead + "C:\\GROMACS\\bin\\gmx.exe\nData prefix:  C:\\GROMACS\n"
                                                           "Working dir:  C:\\Quor_MD_Project\\run_20260525_130405\n")
                                   << "run_project.bat" << "run_analysis.bat";
    // After C++ escaping the folder reads \\lab\runs\run_1. It has no drive letter, so a test for
    // "C:" alone would miss this Windows path.
    QTest::newRow("Windows network share") << QByteArray(logHead + "gmx.exe\nWorking dir:  \\\\lab\\runs\\run_1\n")
                                           << "run_project.bat" << "run_analysis.bat";
    QTest::newRow("Linux") << QByteArray(logHead + "/usr/bin/gmx\nWorking dir:  /home/lab/Quor_MD_Project/run_1\n")
                           << "run_project.sh" << "run_analysis.sh";
}

// The manifest holds only checksum lines, so the release report carries its title and names the
// run files it lacks.
void ReleaseValidationTest::reportNamesTheScriptsThatRanAndTheMissingFiles()
{
    QFETCH(QByteArray, engineLog);
    QFETCH(QString, pipelineScript);
    QFETCH(QString, analysisScript);
    QTemporaryDir folder;
    QMap<QString, QByteArray> files = readyRunFiles();
    if (!engineLog.isEmpty())
        files.insert("md.log", engineLog);
    QVERIFY(writeRunFiles(folder.path(), files));
    const GromacsProjectSettings settings = settingsFor(folder.path());

    const QString report = ReleaseValidation::buildReport(settings, EngineCheck(), blockedRun);
    // The four files named as missing account for the count: 27 - 4 = 23. The count is the same
    // with and without md.log, so the log is not one of the listed run files. The Linux row names
    // run_analysis.sh as the script that ran even though that file is missing, because the name
    // comes from the log and not from the files present.
    QVERIFY2(report.contains("\nProject directory: " + folder.path() +
                             "\n\n=== Run files for reproduction ===\n"
                             "Pipeline script run: " + pipelineScript + "\n"
                             "Analysis script run: " + analysisScript + "\n"
                             "Quor MD v1.0.0 Run File SHA256 Manifest: RUN_FILE_SHA256_MANIFEST.txt lists 23 of 27 run "
                             "files; verify the package folder with sha256sum -c --strict "
                             "RUN_FILE_SHA256_MANIFEST.txt\n"
                             "[MISSING] display_segment_map.tsv\n[MISSING] ions.mdp\n[MISSING] run_analysis.sh\n"
                             "[MISSING] RUN_SETTINGS.json\n\n"
                             "=== GUI-derived metric implementation audit ===\n"),
             qPrintable(report));
    // The run validation report must reach the same script name from the same log, or the two
    // reports in one package would contradict each other.
    const QString validationReport = ValidationReport::build(settings);
    QVERIFY2(validationReport.contains("\nAnalysis script: " + analysisScript + "\n"), qPrintable(validationReport));
}

// A real topology: pdb2gmx writes one topology and one position-restraint file per chain, which
// topol.top and the chain topologies include; the package must hold them and verify strictly.
void ReleaseValidationTest::packageHoldsWhatRerunsTheRun()
{
    const QString engine = QStandardPaths::findExecutable("gmx");
    const QString checksumTool = QStandardPaths::findExecutable("sha256sum");
    if (engine.isEmpty() || checksumTool.isEmpty())
        QSKIP("GROMACS (gmx) or sha256sum is not installed");
    QTemporaryDir project;
    QMap<QString, QByteArray> files = readyRunFiles();
    // Leaves one listed file out, to show that a missing run file neither makes writePackage fail
    // nor appears in the manifest.
    files.remove("md.mdp");
    // Clears the fixture's topology so that the one in the folder is the one pdb2gmx writes, with
    // its real include lines.
    files.remove("topol.top");
    files.insert("display_segment_map.tsv", "chain\tunit\nA\t1\nB\t2\n");
    files.insert("ions.mdp", "integrator = steep\n");
    files.insert("run_analysis.sh", "#!/usr/bin/env bash\n");
    files.insert("RUN_SETTINGS.json", "{}\n");
    QVERIFY(writeRunFiles(project.path(), files));
    // QFile::copy refuses to overwrite, so the fixture's structure has to go first.
    QFile::remove(project.filePath("combined_complex.pdb"));
    QVERIFY(QFile::copy(QUORMD_TEST_DATA "/3al1_protein.pdb", project.filePath("combined_complex.pdb")));
    QProcess pdb2gmx;
    pdb2gmx.setWorkingDirectory(project.path());
    // Naming the force field and water model keeps pdb2gmx from asking for them on standard input,
    // where the test would hang until the timeout. -ignh drops the hydrogens of the input, whose
    // names might not match the force field.
    pdb2gmx.start(engine, {"-quiet", "pdb2gmx", "-f", "combined_complex.pdb", "-o", "processed.pdb", "-p",
                           "topol.top", "-ff", "amber99sb-ildn", "-water", "tip3p", "-ignh"});
    QVERIFY(pdb2gmx.waitForFinished(60000));
    QVERIFY2(pdb2gmx.exitCode() == 0, pdb2gmx.readAllStandardError().constData());
    QTemporaryDir package;
    // An older export is already in the package folder. The byte comparison below fails unless
    // writePackage replaces it, which a plain QFile::copy would not do.
    QVERIFY(writeRunFiles(package.path(), {{"topol.top", "stale copy of an earlier export"}}));

    QVERIFY(ReleaseValidation::writePackage(package.path(), "release report\n", "run report\n", project.path()));

    QCOMPARE(readBytes(package.filePath("SOFTWARE_RELEASE_VALIDATION_REPORT.txt")), QByteArray("release report\n"));
    QCOMPARE(readBytes(package.filePath("RUN_VALIDATION_REPORT.txt")), QByteArray("run report\n"));
    QStringList manifest = QString::fromUtf8(readBytes(package.filePath("RUN_FILE_SHA256_MANIFEST.txt"))).split('\n');
    // The manifest ends with a line break, so splitting leaves one empty string at the end. Taking
    // it off checks that ending and keeps it out of the loop below.
    QCOMPARE(manifest.takeLast(), QString());
    QStringList listed;
    for (const QString& line : manifest)
    {
        // This is the line format of sha256sum: 64 lowercase hex digits, two spaces, then the
        // name. A title or comment line would fail here.
        QVERIFY2(QRegularExpression("^[0-9a-f]{64}  [^ ]+$").match(line).hasMatch(), qPrintable(line));
        // The name starts after 64 digits and 2 spaces, at index 66.
        listed << line.mid(66);
    }
    // Order matters: each chain topology follows topol.top and is followed directly by the
    // restraint file it includes. The list has 30 names: the 27 run files, less md.mdp, plus the
    // four included files.
    QCOMPARE(listed, QStringList({"combined_complex.pdb", "display_segment_map.tsv", "topol.top",
                                  "topol_Protein_chain_A.itp", "posre_Protein_chain_A.itp",
                                  "topol_Protein_chain_B.itp", "posre_Protein_chain_B.itp", "ions.mdp", "minim.mdp",
                                  "nvt.mdp", "npt.mdp", "run_project.bat", "run_project.sh", "run_analysis.bat",
                                  "run_analysis.sh", "README_QUOR_MD.txt", "RUN_SETTINGS.json", "rmsd.xvg",
                                  "rmsf.xvg", "gyrate.xvg", "protein_sasa.xvg", "ppi_contacts.xvg", "ppi_mindist.xvg",
                                  "ppi_com_distance.xvg",
                                  "INTERACTION_TRAJECTORY_QUALITY_CHECK.txt", "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt",
                                  "INITIAL_POSE_PROVENANCE.txt", "STRUCTURE_INTEGRITY_MODE.txt", "PRECHECK_REPORT.txt",
                                  "GPU_RUNTIME_MODE.txt"}));
    for (const QString& name : listed)
        QVERIFY2(readBytes(package.filePath(name)) == readBytes(project.filePath(name)), qPrintable(name));
    QVERIFY(!QFileInfo::exists(package.filePath("md.mdp")));
    // pdb2gmx left this file in the project folder, but it is neither a listed run file nor
    // included by the topology, so it must not be copied.
    QVERIFY(!QFileInfo::exists(package.filePath("processed.pdb")));

    // The tool's report goes to files, which hold all of it once the tool has ended.
    QTemporaryDir output;
    QProcess check;
    check.setWorkingDirectory(package.path());
    check.setStandardOutputFile(output.filePath("stdout"));
    check.setStandardErrorFile(output.filePath("stderr"));
    // Runs inside the package folder because the manifest holds bare file names. Without --strict,
    // a badly formed line would only give a warning and leave the exit code at 0.
    check.start(checksumTool, {"-c", "--strict", "RUN_FILE_SHA256_MANIFEST.txt"});
    QVERIFY(check.waitForFinished(30000));
    const QString warnings = QString::fromUtf8(readBytes(output.filePath("stderr")));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
    QCOMPARE(check.exitCode(), 0);
    // One OK for each listed name shows that the tool checked all of them and skipped none.
    QCOMPARE(QString::fromUtf8(readBytes(output.filePath("stdout"))).count(": OK\n"), listed.size());
}

// Each row blocks one report and lists those that must still exist. Blocking the first leaves
// none, blocking the second leaves one, and blocking the manifest leaves both text reports.
void ReleaseValidationTest::failedWritesLeaveThePackageIncomplete_data()
{
    QTest::addColumn<QString>("obstacle");     // a folder or a full device in place of this package file
    QTest::addColumn<bool>("fullDevice");      // the obstacle is a link to /dev/full, not a folder
    QTest::addColumn<QStringList>("written");  // package reports that exist as files afterwards

    QTest::newRow("release report") << "SOFTWARE_RELEASE_VALIDATION_REPORT.txt" << false << QStringList();
    QTest::newRow("run report") << "RUN_VALIDATION_REPORT.txt" << false
                                << QStringList({"SOFTWARE_RELEASE_VALIDATION_REPORT.txt"});
    QTest::newRow("manifest") << "RUN_FILE_SHA256_MANIFEST.txt" << false
                              << QStringList({"SOFTWARE_RELEASE_VALIDATION_REPORT.txt", "RUN_VALIDATION_REPORT.txt"});
    // A folder in the way already fails when the file is opened. /dev/full opens normally and
    // refuses the data, so this row passes only if errors from writing are noticed too.
    QTest::newRow("manifest on a full disk") << "RUN_FILE_SHA256_MANIFEST.txt" << true
                                             << QStringList({"SOFTWARE_RELEASE_VALIDATION_REPORT.txt",
                                                             "RUN_VALIDATION_REPORT.txt"});
}

void ReleaseValidationTest::failedWritesLeaveThePackageIncomplete()
{
    QFETCH(QString, obstacle);
    QFETCH(bool, fullDevice);
    QFETCH(QStringList, written);
    // Only the full-disk row needs the device; the folder rows still run on systems without it.
    if (fullDevice && !QFileInfo::exists("/dev/full"))
        QSKIP("no /dev/full on this system");
    QTemporaryDir project;
    QVERIFY(writeRunFiles(project.path(), readyRunFiles()));
    QTemporaryDir package;
    if (fullDevice)
        QVERIFY(QFile::link("/dev/full", package.filePath(obstacle)));
    else
        QVERIFY(QDir(package.path()).mkdir(obstacle));

    QVERIFY(!ReleaseValidation::writePackage(package.path(), "release report\n", "run report\n", project.path()));

    for (const QString& report : packageReports)
    {
        const QFileInfo info(package.filePath(report));
        // The obstacle itself exists under the report's name, so existence proves nothing. The
        // folder fails isFile, the link is ruled out by isSymLink, and an empty leftover fails the
        // size test.
        QCOMPARE(info.isFile() && !info.isSymLink() && info.size() > 0, written.contains(report));
    }
    // The copied run files stay in the package in each row, even when the first report could not
    // be written; only the return value and the absent reports mark it as incomplete.
    QCOMPARE(readBytes(package.filePath("PRECHECK_REPORT.txt")), readyRunFiles().value("PRECHECK_REPORT.txt"));
}

void ReleaseValidationTest::packageFolderIsStampedInUtc()
{
    const QString expected = QStringLiteral("QUOR_MD_v1.0.0_VALIDATION_PACKAGE_20260525_130405");
    QCOMPARE(ReleaseValidation::packageFolderName(QDateTime(QDate(2026, 5, 25), QTime(13, 4, 5), QTimeZone::utc())),
             expected);
    // The same instant given at UTC+8: the offset is 8 * 3600 = 28800 seconds, so 21:04:05 becomes
    // 13:04:05 and the name must equal the one above. Formatting the local time would give 210405.
    QCOMPARE(ReleaseValidation::packageFolderName(
                 QDateTime(QDate(2026, 5, 25), QTime(21, 4, 5), QTimeZone(8 * 3600))),
             expected);
}

// Creates a QCoreApplication without a GUI, which applicationFilePath needs, so the tests run
// without a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(ReleaseValidationTest)
#include "tst_releasevalidation.moc"
