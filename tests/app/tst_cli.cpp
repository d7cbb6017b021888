/*
 * Runs the command line program through runCli and judges it from the outside, by exit code, both
 * output streams and the files it leaves behind. Three outcomes recur: 0 for success, 1 when the
 * structure or the run folder is found not ready, and 2 when the command could not do its work, as
 * with bad usage or an unreadable file. Where a test has a _data partner, that slot supplies rows
 * and the test body runs once per row. Tests that let the program create files do so below a
 * temporary folder of their own, so they share no state and need no order.
 */
#include "project/setupformvalues.h"
#include "project/validationreport.h"
#include "clirunner.h"
#include "filetext.h"
#include "longpath.h"
#include "pdblines.h"
#include "validationfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// The input most tests use when the structure itself must not cause a refusal. Its base name
// matters too: the unit names expected in proteinDimerIsReady are built from it.
const QString exampleDimer = QStringLiteral(QUORMD_EXAMPLES "/1hpv_protease_dimer.pdb");

// Three complete alanines along x from x0 with 1.33 A peptide bonds: a unit without preflight
// errors.
QString cleanPeptide(double x0)
{
    // One call gives 15 atom lines, five for each of three residues. The atom count in
    // generateArrangesManyUnitsInsideThePdbColumns relies on that number, so adding an atom here
    // changes the expected total there.
    QString text;
    int serial = 1;
    for (int residue = 1; residue <= 3; ++residue)
    {
        // Residues start 10 A apart and each C sits at x + 8.67, which leaves 1.33 A to the next
        // N. With x0 = 0 the first C is at 8.67 and the second N at 10.0. Changing either number
        // breaks the peptide bond length. The last C ends the unit at x0 + 28.67.
        const double x = x0 + 10.0 * (residue - 1);
        text += pdbAtomLine("ATOM", serial++, "N", "ALA", 'A', residue, x, 0, 0, "N") + "\n";
        text += pdbAtomLine("ATOM", serial++, "CA", "ALA", 'A', residue, x + 2, 1, 0) + "\n";
        text += pdbAtomLine("ATOM", serial++, "CB", "ALA", 'A', residue, x + 2, 2, 0) + "\n";
        text += pdbAtomLine("ATOM", serial++, "C", "ALA", 'A', residue, x + 8.67, 0, 0) + "\n";
        text += pdbAtomLine("ATOM", serial++, "O", "ALA", 'A', residue, x + 4, 1, 0, "O") + "\n";
    }
    return text;
}

// The x, y and z fields (columns 31-54) of every atom line of a PDB text, as written.
QStringList coordinateFields(const QString& pdbText)
{
    // Fields are cut by position and not trimmed, so a caller can check width and decimal point
    // exactly as written. A line that is too short yields shorter or empty fields, which then fail
    // the caller's size check instead of being skipped.
    QStringList fields;
    for (const QString& line : pdbText.split('\n'))
    {
        // Positions count from 0, so mid(30, 8) is columns 31 to 38. Other records are passed over
        // because their text at these columns is not a coordinate.
        if (line.startsWith("ATOM") || line.startsWith("HETATM"))
            fields << line.mid(30, 8) << line.mid(38, 8) << line.mid(46, 8);
    }
    return fields;
}

} // namespace

// Qt Test calls the private slots in the order declared here. A slot whose name ends in _data is
// not a test itself; it fills the table for the slot of the same name without the suffix, so the
// two names must be changed together.
class CliTest : public QObject
{
    Q_OBJECT

private slots:
    void badUsageExitsWithTwo_data();
    void badUsageExitsWithTwo();
    void unreadableFileExitsWithTwo();
    void shippedEntryIsBlockedByItsLigand();
    void proteinDimerIsReady();
    void workflowChoicesDecideTheVerdict_data();
    void workflowChoicesDecideTheVerdict();
    void generateWritesTheProject();
    void generateWritesTheSlurmJobs();
    void clusterCommandsNeedAClusterProject();
    void generateNeverWritesIntoAFilledFolder();
    void failedGenerateLeavesNothingForTheRetry();
    void generateRefusesBlockingErrors();
    void generateRefusesWhatThePdbColumnsCannotHold_data();
    void generateRefusesWhatThePdbColumnsCannotHold();
    void generateArrangesManyUnitsInsideThePdbColumns();
    void validateBuildsTheWindowsReport();
    void validateExitsWithTheFinalStatus_data();
    void validateExitsWithTheFinalStatus();
    void validateNeedsAnExistingFolder();
    void validateReportsTheStoredSettings();
};

// Each row pairs an argument list with a fragment of the expected message. A fragment is enough
// because the error stream also carries the usage text.
void CliTest::badUsageExitsWithTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList() << "no command given";
    QTest::newRow("unknown command") << QStringList({"simulate"}) << "unknown command simulate";
    QTest::newRow("generate without --out") << QStringList({"generate", exampleDimer}) << "generate needs --out DIR";
    // 500 lies above the upper limit of 400 K, which the message must name together with the lower
    // one.
    QTest::newRow("temperature out of range")
        << QStringList({"generate", "--out", "/tmp/x", "--temperature", "500", exampleDimer})
        << "--temperature needs a temperature from 250 to 400 K";
    QTest::newRow("unknown force field")
        << QStringList({"generate", "--out", "/tmp/x", "--force-field", "amber03", exampleDimer})
        << "--force-field needs one of";
    // Options belong to a command: --out is valid for generate, yet preflight reports it as
    // unknown instead of ignoring it.
    QTest::newRow("generate option for preflight")
        << QStringList({"preflight", "--out", "/tmp/x", exampleDimer}) << "unknown option --out";
    QTest::newRow("no file") << QStringList({"preflight", "--exploratory"}) << "no PDB file given";
    QTest::newRow("bad pose") << QStringList({"preflight", "--pose", "far", exampleDimer}) << "--pose needs";
    QTest::newRow("bad seed") << QStringList({"preflight", "--seed", "x", exampleDimer}) << "--seed needs";
    QTest::newRow("unknown option") << QStringList({"preflight", "--fast", exampleDimer}) << "unknown option --fast";
    // The 7 is taken as the value of --seed, so no folder is left over. If the parser treated it
    // as a positional argument, this row would fail with another message.
    QTest::newRow("validate without folder") << QStringList({"validate", "--seed", "7"})
                                             << "validate needs one PROJECT_DIR";
    QTest::newRow("validate with two folders") << QStringList({"validate", "/tmp", "/var"})
                                               << "validate needs one PROJECT_DIR";
    QTest::newRow("output folder for validate") << QStringList({"validate", "--out", "/tmp/x", "/tmp"})
                                                << "unknown option --out";
    // The range in the message starts at 0, so 0 is a legal thread count while 999 exceeds 128.
    QTest::newRow("validate setting out of range") << QStringList({"validate", "--threads", "999", "/tmp"})
                                                   << "--threads needs an integer from 0 to 128";
    // With two fields, 12:00 could be read as hours and minutes or as minutes and seconds, so the
    // full three-field form is demanded.
    QTest::newRow("wall time without seconds")
        << QStringList({"generate", "--out", "/tmp/x", "--slurm", "--time", "12:00", exampleDimer})
        << "--time needs a wall time HH:MM:SS";
    QTest::newRow("no ranks") << QStringList({"generate", "--out", "/tmp/x", "--ranks-per-node", "0", exampleDimer})
                              << "--ranks-per-node needs an integer from 1 to 1024";
    QTest::newRow("unreadable job setup")
        << QStringList({"generate", "--out", "/tmp/x", "--job-setup", "/nonexistent/setup.sh", exampleDimer})
        << "--job-setup needs a readable file of environment lines";
    QTest::newRow("Slurm option for preflight") << QStringList({"preflight", "--slurm", exampleDimer})
                                                << "unknown option --slurm";
    QTest::newRow("status without folder") << QStringList({"status"}) << "status needs one PROJECT_DIR";
    // submit accepts no options, not even one that generate knows. The complaint is about the
    // folder argument, not about an unknown option.
    QTest::newRow("submit with an option") << QStringList({"submit", "--slurm"}) << "submit needs one PROJECT_DIR";
}

void CliTest::badUsageExitsWithTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Bad usage must leave standard output empty, so a caller that captures a report there does
    // not receive the usage text in its place.
    const CliResult result = runCli(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    QVERIFY(result.err.contains("quormd-cli preflight [--exploratory]"));
    QVERIFY(result.out.isEmpty());
}

void CliTest::unreadableFileExitsWithTwo()
{
    const QString missing = QStringLiteral(QUORMD_TEST_DATA "/no_such_file.pdb");
    // The readable file comes first on purpose of the check: a failure at the second file must
    // still leave standard output empty, with no partial report for the first. The error is
    // compared in full, so no usage text may follow it, unlike after bad usage.
    const CliResult result = runCli({"preflight", exampleDimer, missing});
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.err, "quormd-cli: Cannot open PDB: " + missing + "\n");
    QVERIFY(result.out.isEmpty());
}

// A blocking finding is a result of preflight, not a failure to run it. The report therefore stays
// on standard output and the exit code is 1, not 2. The closing Ready line must be absent, since
// it would contradict the code.
void CliTest::shippedEntryIsBlockedByItsLigand()
{
    const CliResult result = runCli({"preflight", QUORMD_TEST_DATA "/1hpv.pdb"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.startsWith("Quor MD Preflight Report\nErrors: "));
    QVERIFY(result.out.contains("[Error] 1hpv_chain_A | Unsupported HETATM / topology\n"
                                "Message: Non-water HETATM residues detected: 478\n"));
    QVERIFY(!result.out.contains("[Info] Project | Ready"));
}

// Warnings do not block: the provenance warning and the Ready line appear in the same report and
// the exit code is still 0. The two chains of the one file become two units, named after the file
// with the chain letter appended.
void CliTest::proteinDimerIsReady()
{
    const CliResult result = runCli({"preflight", exampleDimer});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.contains("[Info] 1hpv_protease_dimer_chain_A / 1hpv_protease_dimer_chain_B | Initial pose\n"
                                "Message: Proteins are in contact."));
    QVERIFY(result.out.contains("[Warning] Project | Initial pose provenance review\n"));
    QVERIFY(result.out.contains("[Info] Project | Ready\n"));
    QVERIFY(result.out.endsWith("\n\n"));
}

// The structure is the same in every row, so the options alone decide the outcome. A generated
// pose or a generated seed (-1) is an error in research mode, and --exploratory lowers it to a
// warning that leaves the exit code at 0.
void CliTest::workflowChoicesDecideTheVerdict_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("finding");
    QTest::newRow("auto pose, research") << QStringList({"--pose", "auto"}) << 1
                                         << "[Error] Project | Initial pose provenance / research mode blocked";
    QTest::newRow("near pose, exploratory") << QStringList({"--pose", "near", "--exploratory"}) << 0
                                            << "[Warning] Project | EXPLORATORY ONLY: generated initial pose";
    QTest::newRow("generated seed, research") << QStringList({"--seed", "-1"}) << 1
                                              << "[Error] Project | Random seed / reproducibility blocked";
    QTest::newRow("generated seed, exploratory") << QStringList({"--exploratory", "--seed", "-1"}) << 0
                                                 << "[Warning] Project | Random seed not fixed";
}

void CliTest::workflowChoicesDecideTheVerdict()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, finding);
    const CliResult result = runCli(QStringList({"preflight"}) + options + QStringList({exampleDimer}));
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.out.contains(finding + "\n"), qPrintable(result.out));
    // Ties the text to the exit code in both directions: the Ready line must be present with 0 and
    // absent with 1.
    QCOMPARE(result.out.contains("[Info] Project | Ready"), exitCode == 0);
}

void CliTest::generateWritesTheProject()
{
    QTemporaryDir root;
    // Neither projects nor dimer exists yet, so generate has to create the parent folder as well.
    const QString out = root.filePath("projects/dimer");
    // The values reappear in different files: 20 ps, the engine path and the salt in the README,
    // where 0 is printed as 0.000 M, and the seed in nvt.mdp.
    const CliResult result = runCli({"generate", "--out", out, "--production-ps", "20", "--threads", "2",
                                     "--nacl", "0", "--seed", "7", "--gmx", "/usr/bin/gmx", exampleDimer});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, "Generated GROMACS project: " + out + "\n");
    for (const char* name : {"combined_complex.pdb", "display_segment_map.tsv", "PRECHECK_REPORT.txt", "md.mdp",
                             "run_project.sh", "run_analysis.sh", "README_QUOR_MD.txt"})
        QVERIFY2(QFileInfo::exists(out + "/" + name), name);
    QFile readme(out + "/README_QUOR_MD.txt");
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString notes = QString::fromUtf8(readme.readAll());
    QVERIFY(notes.contains("GROMACS executable selected at generation time: /usr/bin/gmx\n"));
    QVERIFY(notes.contains("Production MD: 20 ps\n"));
    QVERIFY(notes.contains("Added neutral NaCl pairs: 0.000 M\n"));
    QFile nvt(out + "/nvt.mdp");
    QVERIFY(nvt.open(QIODevice::ReadOnly));
    // The pattern allows any padding before the equals sign but requires the line to end right
    // after 7, so a seed such as 70 would not pass.
    QVERIFY(QString::fromUtf8(nvt.readAll()).contains(QRegularExpression("gen_seed\\s*= 7\n")));
    // Without --pdb-trajectories the setting must be off both in the script that acts on it and in
    // the stored settings that record it.
    QVERIFY(readText(out + "/run_project.sh").contains("\nPDB_TRAJECTORIES=\"no\"\n"));
    QVERIFY(readText(out + "/RUN_SETTINGS.json").contains("\"writePdbTrajectories\": false"));

    // Asked for, the PDB copies are written by both platforms' scripts and recorded.
    const QString withCopies = root.filePath("projects/with_copies");
    QCOMPARE(runCli({"generate", "--out", withCopies, "--pdb-trajectories", exampleDimer}).exitCode, 0);
    QVERIFY(readText(withCopies + "/run_project.sh").contains("\nPDB_TRAJECTORIES=\"yes\"\n"));
    // The setting is written into the batch file as a literal. Since yes equals yes, the negated
    // test is false, the jump is not taken and the copies are made.
    QVERIFY(readText(withCopies + "/run_project.bat").contains("if /I not \"yes\"==\"yes\" goto continuous_view_done"));
    QVERIFY(readText(withCopies + "/RUN_SETTINGS.json").contains("\"writePdbTrajectories\": true"));
}

void CliTest::generateWritesTheSlurmJobs()
{
    QTemporaryDir root;
    const QString setup = root.filePath("setup.sh");
    QFile setupFile(setup);
    QVERIFY(setupFile.open(QIODevice::WriteOnly) && setupFile.write("module load gromacs/2022.5\n") > 0);
    // Closing writes the buffered text to disk before the program under test opens the file.
    setupFile.close();
    const QString out = root.filePath("cluster");
    const CliResult result =
        runCli({"generate", "--out", out, "--slurm", "--partition", "short", "--account", "lab7", "--time", "02:30:00",
                "--nodes", "2", "--ranks-per-node", "16", "--threads-per-rank", "2", "--gpus-per-node", "1",
                "--cluster-gmx", "/apps/gromacs/bin/gmx_mpi", "--job-setup", setup, exampleDimer});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QString production = readText(out + "/slurm/job_production.sh");
    // The line feeds at both ends make each text match a complete line, so --nodes=2 cannot pass
    // as part of --nodes=20. The last text also fixes an order: the lines from --job-setup stand
    // directly before the strict shell options, so environment scripts that read unset variables
    // do not end the job.
    for (const char* line : {"\n#SBATCH --time=02:30:00\n", "\n#SBATCH --partition=short\n", "\n#SBATCH --account=lab7\n",
                             "\n#SBATCH --nodes=2\n", "\n#SBATCH --ntasks-per-node=16\n", "\n#SBATCH --cpus-per-task=2\n",
                             "\n#SBATCH --gpus-per-node=1\n", "\nmodule load gromacs/2022.5\nset -Eeuo pipefail\n"})
        QVERIFY2(production.contains(QString(line)), line);
    const QString common = readText(out + "/slurm/job_common.sh");
    QVERIFY(common.contains("\nGMX=\"/apps/gromacs/bin/gmx_mpi\"\n"));
    // The task total is derived, not given: 2 nodes times 16 ranks per node is 32.
    QVERIFY(common.contains("srun --mpi=\"$QUORMD_SRUN_MPI\" --nodes=2 --ntasks=32 --cpus-per-task=2"));
    // The last job's derive is this very program unless the job's environment names another.
    QVERIFY(common.contains("    QUORMD_CLI='" + QFileInfo(QUORMD_CLI).absoluteFilePath() + "'\n"));
    QVERIFY(readText(out + "/RUN_SETTINGS.json").contains("\"whereToRun\": \"slurm\""));
    QVERIFY(QFileInfo(out + "/slurm/submit.sh").isExecutable());

    // Two nodes were accepted above with gmx_mpi; with the engine named gmx the same node count is
    // refused, and before the output folder is made.
    QVERIFY(runCli({"generate", "--out", root.filePath("threads"), "--slurm", "--cluster-gmx", "gmx", "--nodes", "2",
                    exampleDimer})
                .err.contains("A thread-MPI GROMACS build (gmx) runs on one node"));
    QVERIFY(!QFileInfo::exists(root.filePath("threads")));
}

// The project is generated without --slurm, so it has neither job scripts to submit nor a job list
// to read. Each command must say so in its own words and exit with 2. For cancel the folder itself
// is missing.
void CliTest::clusterCommandsNeedAClusterProject()
{
    QTemporaryDir root;
    const QString out = root.filePath("local");
    QCOMPARE(runCli({"generate", "--out", out, exampleDimer}).exitCode, 0);
    const CliResult submit = runCli({"submit", out});
    QCOMPARE(submit.exitCode, 2);
    QVERIFY2(submit.err.contains("Not a project generated for a Slurm cluster"), qPrintable(submit.err));
    const CliResult status = runCli({"status", out});
    QCOMPARE(status.exitCode, 2);
    QVERIFY2(status.err.contains("No Slurm job is recorded in " + out + "/slurm/JOBS.tsv"), qPrintable(status.err));
    QCOMPARE(runCli({"cancel", root.filePath("missing")}).exitCode, 2);
}

// The existing file is empty, which shows that its presence counts and not its size. Afterwards it
// must be the single file in the folder, so a refusal adds nothing next to earlier results.
void CliTest::generateNeverWritesIntoAFilledFolder()
{
    QTemporaryDir root;
    QFile earlier(root.filePath("md.xtc"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    const CliResult result = runCli({"generate", "--out", root.path(), exampleDimer});
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.err, "quormd-cli: the output folder exists and is not empty: " + root.path() + "\n");
    QCOMPARE(QDir(root.path()).entryList(QDir::Files), QStringList({"md.xtc"}));
}

void CliTest::failedGenerateLeavesNothingForTheRetry()
{
    QTemporaryDir root;
    const QString out = folderWhereLongFileNamesFail(root.path());
    // The second attempt is the real check. Had the first left its folder with some files, the
    // second would stop at the message about a folder that is not empty instead of repeating the
    // write error.
    for (int attempt = 1; attempt <= 2; ++attempt)
    {
        const CliResult result = runCli({"generate", "--out", out, exampleDimer});
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.err, "quormd-cli: Cannot write: " + out + "/STRUCTURE_INTEGRITY_MODE.txt\n");
        // The whole root is inspected, so parent folders created on the way to the output folder
        // must be gone too.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
}

// Here the preflight report goes to the error stream, whereas the preflight command prints it on
// standard output. The exit code stays 1 because the input was readable but blocked, and the
// output folder is not created.
void CliTest::generateRefusesBlockingErrors()
{
    QTemporaryDir root;
    const QString out = root.filePath("blocked");
    const CliResult result = runCli({"generate", "--out", out, QUORMD_TEST_DATA "/1hpv.pdb"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    QVERIFY(result.err.startsWith("Quor MD Preflight Report\n"));
    QVERIFY(result.err.contains("Unsupported HETATM / topology"));
    QVERIFY(!QFileInfo::exists(out));
}

void CliTest::generateRefusesWhatThePdbColumnsCannotHold_data()
{
    QTest::addColumn<QStringList>("fileTexts"); // one PDB file each
    QTest::addColumn<QString>("finding");

    // The partner starts at x = 0, while the altered peptide runs from -30 to -1.33, so the two
    // units lie side by side and do not overlap.
    const QString partner = cleanPeptide(0);
    QString huge = cleanPeptide(-30);
    // Offset 30 of the text is column 31 of its first line, the x field of the first N atom. The
    // replacement is exactly 8 characters long, so the columns behind it keep their places and the
    // file still parses.
    huge.replace(30, 8, "    1e39");
    QTest::newRow("coordinate 1e39") << QStringList({huge, partner}) << "[Error] unit0 | Coordinate range\n";
    // With three decimals this value would be -1500.000, nine characters for an eight-column
    // field, although the input with two decimals fits.
    QString wide = cleanPeptide(-30);
    wide.replace(30, 8, "-1500.00");
    QTest::newRow("coordinate -1500 kept") << QStringList({wide, partner}) << "[Error] unit0 | Coordinate range\n";
    QStringList many;
    // A chain identifier is one character, and 26 capitals, 26 small letters and 10 digits make
    // 62, so 63 units are one too many. At 40 A spacing the units, each 28.67 A long, stay 11.33 A
    // apart.
    for (int index = 0; index < 63; ++index)
        many << cleanPeptide(40.0 * index);
    QTest::newRow("63 units") << many << "[Error] Project | Chain identifiers\n";
}

void CliTest::generateRefusesWhatThePdbColumnsCannotHold()
{
    QFETCH(QStringList, fileTexts);
    QFETCH(QString, finding);
    QTemporaryDir root;
    // The fixed seed keeps the seed check out of the verdict, so the refusal comes from the
    // finding of the row.
    QStringList arguments = {"generate", "--out", root.filePath("out"), "--seed", "7"};
    // The file name becomes the unit name, which is why the rows expect their finding under unit0,
    // the altered first file.
    for (int index = 0; index < fileTexts.size(); ++index)
        arguments << writeTextFile(root, QString("unit%1.pdb").arg(index), fileTexts[index]);
    const CliResult result = runCli(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(finding), qPrintable(result.err));
    QVERIFY(!QFileInfo::exists(root.filePath("out")));
}

void CliTest::generateArrangesManyUnitsInsideThePdbColumns()
{
    // 28 units in one row, 40 A apart, would reach x = -1000 and beyond.
    QTemporaryDir root;
    const QString path = writeTextFile(root, "model.pdb", cleanPeptide(0));
    const QString out = root.filePath("out");
    // An automatic pose is blocked in research mode, so --exploratory is needed for generate to
    // get as far as arranging the units.
    QStringList arguments = {"generate", "--out", out, "--seed", "7", "--exploratory", "--pose", "auto"};
    for (int index = 0; index < 28; ++index)
        arguments << path;
    const CliResult result = runCli(arguments);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.startsWith("quormd-cli: unit name model is already in use; the unit from " + path
                                   + " is named model_2\n"),
             qPrintable(result.err));
    // The same file is given 28 times. The first unit keeps the name model and the other 27 are
    // renamed, up to model_28.
    QCOMPARE(result.err.count("quormd-cli: unit name model is already in use"), 27);

    QFile merged(out + "/combined_complex.pdb");
    QVERIFY(merged.open(QIODevice::ReadOnly));
    const QStringList fields = coordinateFields(QString::fromUtf8(merged.readAll()));
    // 28 units with 15 atoms and 3 coordinates each give 1260 fields. Without this count the loop
    // below would also pass on an empty file.
    QCOMPARE(fields.size(), 28 * 15 * 3);
    for (const QString& field : fields)
    {
        bool ok = false;
        field.toDouble(&ok);
        // A value with three decimals in eight columns has its point at index 4. A coordinate of
        // -1000.000 takes nine characters and would push the point, and every later column, out of
        // place.
        QVERIFY2(ok && field.size() == 8 && field.indexOf('.') == 4, qPrintable(field));
    }
    QFile map(out + "/display_segment_map.tsv");
    QVERIFY(map.open(QIODevice::ReadOnly));
    const QString mapText = QString::fromUtf8(map.readAll());
    QVERIFY(mapText.contains("A\t1\tmodel\t1\t1\n"));
    // Chain letters run through the capitals first: A to Z are units 1 to 26, a is 27 and b is 28.
    QVERIFY(mapText.contains("b\t28\tmodel_28\t1\t1\n"));
}

void CliTest::validateBuildsTheWindowsReport()
{
    QTemporaryDir run;
    QVERIFY(writeRunFiles(run.path(), readyRunFiles()));
    const CliResult result = runCli({"validate", run.path()});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.err.isEmpty());
    // Only the folder is set, so everything else keeps the form's default values. The command
    // without options must produce the same report as the application's own builder does from that
    // form. The line with the generation time is removed from both, as the two are built at
    // different moments.
    SetupFormValues form;
    form.projectDir = run.path();
    QCOMPARE(withoutGeneratedLine(result.out), withoutGeneratedLine(ValidationReport::build(form.projectSettings())));
}

// Each row starts from a complete run, takes files away and names lines the report must then
// contain. The expected exit code follows the final status in the report.
void CliTest::validateExitsWithTheFinalStatus_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("removed"); // files taken out of the ready run
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");   // texts that begin a line of the report

    QTest::newRow("ready run") << QStringList() << QStringList() << 0
                               << QStringList({"Random seed: 20260525\n", "CPU threads: GROMACS default\n",
                                               "[RESEARCH-WORKFLOW CHECK PASS] "});
    // The run has no stored settings, so the options fill in for them. The box text reaches into
    // the next line, which checks both the rounding to 3.00 and where the value ends.
    QTest::newRow("options stand in for the form")
        << QStringList({"--seed", "7", "--threads", "4", "--box", "3", "--production-ps", "20", "--gmx", "/opt/gmx"})
        << QStringList() << 0
        << QStringList({"[CAUTION] This folder has no RUN_SETTINGS.json; the settings shown are the Setup form's ",
                        "Random seed: 7\n", "CPU threads: 4\n", "Box distance: 3.00 nm\nMinimization steps: ",
                        "GROMACS executable: /opt/gmx\n", "Production MD: 20 ps\n",
                        "Current GUI Production MD field: 20 ps (informational only for an opened existing run)\n"});
    QTest::newRow("audit missing") << QStringList() << QStringList({"DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"}) << 1
                                   << QStringList({"[FAIL] DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt missing; rerun "
                                                   "standard Analysis with v1.0.0.\n",
                                                   "[NOT RESEARCH-WORKFLOW READY] "});
    // Taking the names from the fixture itself keeps this folder empty even if more files are
    // added to the fixture. An existing but empty folder still gets a report and exit code 1.
    QStringList everything = readyRunFiles().keys();
    QTest::newRow("empty project folder") << QStringList() << everything << 1
                                          << QStringList({"[MISSING] Cannot read topol.top\n",
                                                          "[NOT RESEARCH-WORKFLOW READY] "});
}

void CliTest::validateExitsWithTheFinalStatus()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, removed);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    QTemporaryDir run;
    QMap<QString, QByteArray> files = readyRunFiles();
    for (const QString& name : removed)
        files.remove(name);
    QVERIFY(writeRunFiles(run.path(), files));

    const CliResult result = runCli(QStringList({"validate"}) + options + QStringList({run.path()}));
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY(result.out.startsWith("Quor MD v1.0.0 Validation / Publication Report\nGenerated: "));
    QVERIFY(result.out.contains("\nProject directory: " + run.path() + "\n"));
    // The line feed in front ties each text to the start of a line. The first line of the report
    // has none before it and is covered by the startsWith check above.
    for (const QString& line : lines)
        QVERIFY2(result.out.contains("\n" + line), qPrintable(line));
}

// A folder that does not exist cannot be reported on, so the exit code is 2 and there is no
// report, in contrast to the empty folder in validateExitsWithTheFinalStatus.
void CliTest::validateNeedsAnExistingFolder()
{
    QTemporaryDir root;
    const QString missing = root.filePath("never_generated");
    const CliResult result = runCli({"validate", missing});
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.err, "quormd-cli: no such project folder: " + missing + "\n");
    QVERIFY(result.out.isEmpty());
}

void CliTest::validateReportsTheStoredSettings()
{
    QTemporaryDir root;
    const QString out = root.filePath("run");
    QCOMPARE(runCli({"generate", "--out", out, "--production-ps", "10", "--seed", "7", "--threads", "2", "--gmx",
                     "/opt/gromacs/bin/gmx", exampleDimer})
                 .exitCode,
             0);
    // Each option differs from the value used at generation. The stored values must win, with a
    // notice on the error stream. The exit code is 1 because the project was generated but no
    // simulation has been run in it.
    const CliResult result =
        runCli({"validate", "--production-ps", "20", "--seed", "9", "--threads", "4", "--gmx", "gmx_mpi", out});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err, QString("quormd-cli: the settings options are not used: RUN_SETTINGS.json records the settings "
                                 "of this run\n"));
    for (const QString& line : {QString("Run settings: RUN_SETTINGS.json, stored with the run at generation ("),
                                QString("Random seed: 7\n"), QString("CPU threads: 2\n"),
                                QString("GROMACS executable: /opt/gromacs/bin/gmx\n"), QString("Production MD: 10 ps\n")})
        QVERIFY2(result.out.contains("\n" + line), qPrintable(line));
    // Looks for the overruled values as well, since a report that printed both sets would pass the
    // loop above.
    for (const QString& text : {QString("Production MD: 20 ps"), QString("Random seed: 9"), QString("gmx_mpi"),
                                QString("[CAUTION] This folder")})
        QVERIFY2(!result.out.contains(text), qPrintable(text));

    // Without options there is nothing to ignore, so the notice disappears, while the report must
    // stay the same apart from its generation time.
    const CliResult withoutOptions = runCli({"validate", out});
    QCOMPARE(withoutOptions.err, QString());
    QCOMPARE(withoutGeneratedLine(withoutOptions.out), withoutGeneratedLine(result.out));
}

// This main function creates a core application without a GUI, so the tests need no display. The
// class is declared in a source file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
