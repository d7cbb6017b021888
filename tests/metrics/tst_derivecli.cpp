// quormd-cli derive as a process: its usage errors, its summary on a real run, and the message and
// exit status of each bad input.
#include "clirunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace
{

// Runs quormd-cli derive as a separate process and checks its exit status, both output streams and
// the files it leaves. Status 2 stands for wrong usage, 1 for a derivation that failed or was
// skipped, 0 for success. The usage tests point at the checked-in run directly, since they must
// stop before writing; the other tests work on a temporary copy. The full-disk tests limit the
// size of files the process may write and expect earlier results to survive untouched.
const QString realRun = QStringLiteral(QUORMD_TEST_DATA "/metrics/3al1_run");
// Passed as --unit-a, this unit appears in the expected summary as the fitted reference, so the
// order of the two names matters.
const QString unitA = QStringLiteral("3al1_protein_chain_A");
const QString unitB = QStringLiteral("3al1_protein_chain_B");

// Copies the files directly in the folder, not subfolders, and stops at the first failure.
// QFile::copy does not overwrite, so the target must not yet hold files of the same names.
bool copyRun(const QString& to)
{
    for (const QString& name : QDir(realRun).entryList(QDir::Files))
        if (!QFile::copy(QDir(realRun).filePath(name), QDir(to).filePath(name)))
            return false;
    return true;
}

// The first MODEL block of a trajectory, as a trajectory of its own.
bool writeFirstFrame(const QString& from, const QString& to)
{
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly))
        return false;
    QByteArray line;
    // The line is written before it is tested, so the closing ENDMDL ends up in the copy, as does
    // anything ahead of the first MODEL. Only the end of the file gives an empty line, because a
    // blank one still holds its line break; a source without ENDMDL is therefore copied whole.
    do
    {
        line = source.readLine();
        target.write(line);
    } while (!line.isEmpty() && !line.startsWith("ENDMDL"));
    return true;
}

// The full-disk test gives each of these files old content and later checks that it is still
// there. The order has no meaning; an output added to the program belongs here too, or its
// survival goes unchecked.
const QStringList derivedOutputs = {
    "ppi_partner_relative_ca_rmsd.xvg",      "protein1_ca_rmsd.xvg",
    "protein2_ca_rmsd.xvg",                  "protein1_ca_rmsf.xvg",
    "protein2_ca_rmsf.xvg",                  "ppi_native_heavy_contact_fraction.xvg",
    "ppi_heavy_atom_contacts_0p45nm.xvg",    "ppi_contacts.xvg",
    "ppi_mindist.xvg",                       "ppi_com_distance.xvg",
    "ppi_hbonds.xvg",                        "ppi_salt_bridges.xvg",
    "ppi_residue_contact_occupancy.tsv",     "ppi_interface_residues_A.tsv",
    "ppi_interface_residues_B.tsv",          "ppi_hbond_occupancy.tsv",
    "ppi_salt_bridge_occupancy.tsv",
    "md_reference_anchored_trajectory.pdb",  "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt",
    "INTERACTION_TRAJECTORY_QUALITY_CHECK.txt",
};

// quormd-cli with no file it writes allowed to grow past maxBytes, as on a disk that fills up: a
// write past the limit fails (EFBIG), also for root, who is not stopped by permissions.
CliResult runCliWithFileSizeLimit(const QStringList& arguments, rlim_t maxBytes)
{
    // An ignored signal and a resource limit both survive exec, so what is set up before the
    // program starts stays in force while it runs.
    return runCli(arguments, [maxBytes] {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
        // Soft and hard limit are the same, so an ordinary process cannot raise its own limit
        // again.
        const rlimit limit{maxBytes, maxBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
}

// Reads without text translation, so the comparison is exact. A missing file gives an empty array,
// which never equals the seeded content and so counts as a loss.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DeriveCliTest : public QObject
{
    Q_OBJECT

private slots:
    void badUsageExitsWithTwo_data();
    void badUsageExitsWithTwo();
    void derivePrintsTheSummary();
    void badInputsGiveTheirMessages_data();
    void badInputsGiveTheirMessages();
    void fullDiskFailsAndKeepsTheEarlierOutputs_data();
    void fullDiskFailsAndKeepsTheEarlierOutputs();
};

// Apart from the fault under test the arguments are kept valid where possible, so that the
// expected message can be traced to one cause.
void DeriveCliTest::badUsageExitsWithTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("no folder") << QStringList{"derive", "--unit-a", unitA, "--unit-b", unitB}
                               << "derive needs one PROJECT_DIR";
    QTest::newRow("two folders") << QStringList{"derive", realRun, realRun, "--unit-a", unitA, "--unit-b", unitB}
                                 << "derive needs one PROJECT_DIR";
    QTest::newRow("no unit B") << QStringList{"derive", realRun, "--unit-a", unitA}
                               << "derive needs --unit-a NAME and --unit-b NAME";
    // The option comes last, so there is no further argument to take as its value.
    QTest::newRow("option without value") << QStringList{"derive", realRun, "--unit-a", unitA, "--unit-b"}
                                          << "--unit-b needs a protein unit name";
    QTest::newRow("unknown option") << QStringList{"derive", realRun, "--fast", "--unit-a", unitA, "--unit-b", unitB}
                                    << "unknown option --fast";
    QTest::newRow("no such folder") << QStringList{"derive", "/nonexistent/run", "--unit-a", unitA, "--unit-b", unitB}
                                    << "Project folder not found: /nonexistent/run";
    QTest::newRow("both units the same") << QStringList{"derive", realRun, "--unit-a", unitA, "--unit-b", unitA}
                                         << "Select two different protein units for contact analysis.";
    // The bracketed text must not count as part of the name: "receptor" and its labelled form
    // differ as strings, yet have to be rejected as the same unit.
    QTest::newRow("a split unit and its label")
        << QStringList{"derive", realRun, "--unit-a", "receptor", "--unit-b",
                       "receptor [split into 2 simulated segments]"}
        << "Select two different protein units for contact analysis.";
}

void DeriveCliTest::badUsageExitsWithTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const CliResult result = runCli(arguments);
    QCOMPARE(result.exitCode, 2);
    // Only the start is compared, so more text may follow the message on standard error.
    QVERIFY2(result.err.startsWith("quormd-cli: " + message + "\n"), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
    // These rows use the checked-in folder itself, so a derivation that ran by mistake would leave
    // this file in the test data.
    QVERIFY(!QFile::exists(QDir(realRun).filePath("ppi_contacts.xvg")));
}

void DeriveCliTest::derivePrintsTheSummary()
{
    QTemporaryDir run;
    QVERIFY(copyRun(run.path()));
    const CliResult result = runCli({"derive", run.path(), "--unit-a", unitA, "--unit-b", unitB});
    // Compared before the exit status, so that when the command fails the test log shows its
    // message and not just a number.
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    // The whole text is compared, so a change in a metric shows up here as well as a change in
    // wording. The means fit the 22 frames of this run: 93 hydrogen bonds / 22 = 4.227, printed as
    // 4.23, and 109 salt bridges / 22 = 4.9545, printed as 4.95.
    QCOMPARE(result.out, QString("Derived-metric implementation audit: PASS. See "
                                 "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt.\n"
                                 "Generated partner-relative C-alpha RMSD using 3al1_protein_chain_A as the fitted "
                                 "reference unit.\n"
                                 "Generated native interface heavy-atom contact fraction using 84 starting contacts at "
                                 "a 0.45 nm cutoff.\n"
                                 "Generated protein-unit C-alpha RMSD/RMSF, heavy-atom interface contacts, heavy-atom "
                                 "minimum distance, center-distance trajectory and reference-anchored trajectory.\n"
                                 "Generated interface residue contact occupancy for 14 residue pairs, hydrogen bonds "
                                 "(mean 4.23 per frame) and salt bridges (mean 4.95 per frame).\n"));
    for (const char* name : {"ppi_contacts.xvg", "protein2_ca_rmsf.xvg", "md_reference_anchored_trajectory.pdb",
                             "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt", "INTERACTION_TRAJECTORY_QUALITY_CHECK.txt"})
        QVERIFY2(QFile::exists(QDir(run.path()).filePath(name)), name);
}

void DeriveCliTest::badInputsGiveTheirMessages_data()
{
    // A key that badInputsGiveTheirMessages compares with its own strings. A key that matches no
    // branch there would run on an unchanged copy, so spell both alike.
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on standard error, or a summary line on standard output
    // Shared by the rows where the derivation starts and then fails. The "no trajectory" row
    // spells out its own text, because there the metrics are reported as skipped.
    const QString failed = "quormd-cli: Derived interface metric generation failed: ";
    QTest::newRow("chains no longer match the map")
        << "no processed.pdb" << 1
        << failed + "Trajectory PDB does not preserve two mapped protein-unit chain identities. This file was "
                    "likely generated by a legacy GRO-reference pipeline. Regenerate and rerun the project with Quor "
                    "MD v1.0.0 so different protein colours and trajectory-derived protein-protein metrics can be "
                    "calculated correctly.\n";
    // The file is optional: the command still succeeds. For status 0 the message is only the
    // beginning of the output.
    QTest::newRow("missing rmsd.xvg") << "no rmsd.xvg" << 0
                                      << "Derived-metric implementation audit: PASS. See "
                                         "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt.\n";
    QTest::newRow("one-frame trajectory") << "one frame" << 1
                                          << failed + "Per-protein RMSF requires at least two valid frames.\n";
    QTest::newRow("empty file") << "empty file" << 1 << failed + "No frames found in trajectory PDB.\n";
    // The trajectory is accepted under this second name when md_analysis_continuous.pdb is absent.
    QTest::newRow("only the pipeline's trajectory") << "pipeline trajectory only" << 0
                                                    << "Derived-metric implementation audit: PASS. See "
                                                       "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt.\n";
    QTest::newRow("no trajectory") << "no trajectory" << 1
                                   << "quormd-cli: Derived interface metrics skipped: no current continuous no-jump "
                                      "protein trajectory was found.\n";
}

void DeriveCliTest::badInputsGiveTheirMessages()
{
    QFETCH(QString, input);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir run;
    QVERIFY(copyRun(run.path()));
    const QDir folder(run.path());
    const QString trajectory = folder.filePath("md_analysis_continuous.pdb");
    QStringList arguments = {"derive", run.path(), "--unit-a", unitA, "--unit-b", unitB};
    if (input == "no processed.pdb")
        QVERIFY(QFile::remove(folder.filePath("processed.pdb")));
    else if (input == "no rmsd.xvg")
        QVERIFY(QFile::remove(folder.filePath("rmsd.xvg")));
    else if (input == "one frame")
    {
        QVERIFY(writeFirstFrame(trajectory, folder.filePath("one_frame.pdb")));
        // The complete trajectory stays in the folder, so the expected failure also proves that
        // --trajectory takes precedence over it.
        arguments << "--trajectory" << folder.filePath("one_frame.pdb");
    }
    else if (input == "empty file")
    {
        // Opening for writing creates the file with zero bytes, and it closes at the end of this
        // block, before the command starts.
        QFile empty(folder.filePath("empty.pdb"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        arguments << "--trajectory" << empty.fileName();
    }
    else if (input == "pipeline trajectory only")
        QVERIFY(QFile::rename(trajectory, folder.filePath("md_gui_continuous_trajectory.pdb")));
    else if (input == "no trajectory")
        QVERIFY(QFile::remove(trajectory));

    const CliResult result = runCli(arguments);
    QCOMPARE(result.exitCode, exitCode);
    // Success is judged by the first summary line, failure by the complete error text, so an
    // additional message on standard error fails the test.
    if (exitCode == 0)
        QVERIFY2(result.out.startsWith(message), qPrintable(result.out));
    else
        QCOMPARE(result.err, message);
    if (input == "no rmsd.xvg")
    {
        // Without the GROMACS time axis the frames are numbered.
        QFile series(folder.filePath("ppi_mindist.xvg"));
        QVERIFY(series.open(QIODevice::ReadOnly | QIODevice::Text));
        // Skipping empty parts drops the piece after the final line break, and mid(4) drops the
        // four header lines. What remains is one line for each of the 22 frames.
        const QStringList lines = QString::fromUtf8(series.readAll()).split('\n', Qt::SkipEmptyParts).mid(4);
        QCOMPARE(lines.size(), 22);
        for (int index = 0; index < lines.size(); ++index)
            QCOMPARE(lines[index].section(' ', 0, 0), QString::number(index));
    }
}

void DeriveCliTest::fullDiskFailsAndKeepsTheEarlierOutputs_data()
{
    QTest::addColumn<int>("maxFileBytes");
    QTest::addColumn<QString>("unwritable"); // the first output that does not fit
    // On the real run the series files hold 305 to 576 bytes, the first one 576, and the anchored
    // trajectory 751427.
    QTest::newRow("no room for the anchored trajectory") << 65536 << "md_reference_anchored_trajectory.pdb";
    // 400 is less than the 576 bytes of the first series, so the very first output already fails,
    // although smaller series would still fit.
    QTest::newRow("no room for the first series") << 400 << "ppi_partner_relative_ca_rmsd.xvg";
}

void DeriveCliTest::fullDiskFailsAndKeepsTheEarlierOutputs()
{
    QFETCH(int, maxFileBytes);
    QFETCH(QString, unwritable);

    QTemporaryDir run;
    QVERIFY(copyRun(run.path()));
    const QDir folder(run.path());
    for (const QString& name : derivedOutputs)
    {
        QFile earlier(folder.filePath(name));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        // Each file gets its own name as content, so a file left with another one's content would
        // be noticed too. It closes at the end of each pass, before the command runs.
        earlier.write("earlier " + name.toUtf8() + "\n");
    }
    // Taken after the old outputs are in place, so the comparison at the end reveals both added
    // and removed files. QDir sorts by name by default, which makes the two lists comparable.
    const QStringList filesBefore = folder.entryList(QDir::Files);

    const CliResult result =
        runCliWithFileSizeLimit({"derive", run.path(), "--unit-a", unitA, "--unit-b", unitB}, rlim_t(maxFileBytes));
    QCOMPARE(result.err, "quormd-cli: Derived interface metric generation failed: Cannot write: "
                             + folder.filePath(unwritable) + "\n");
    QCOMPARE(result.exitCode, 1);
    // No summary line may appear when an output could not be written, not even for the metrics
    // already calculated.
    QVERIFY(result.out.isEmpty());
    // Outputs that would fit must keep their old content as well. In the 65536 row the series
    // files fit, yet none may be replaced once the trajectory fails, so results change together or
    // not at all.
    for (const QString& name : derivedOutputs)
        QCOMPARE(readBytes(folder.filePath(name)), "earlier " + name.toUtf8() + "\n");
    // Equal lists also mean that no temporary or partly written file stays behind after the
    // failure.
    QCOMPARE(folder.entryList(QDir::Files), filesBefore);
}

// Needs only a QCoreApplication, since the tests start a process and read files without any
// widgets.
QTEST_GUILESS_MAIN(DeriveCliTest)
#include "tst_derivecli.moc"
