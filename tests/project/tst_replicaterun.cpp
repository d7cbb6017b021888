// Replicate sets, continued and extended runs, on real GROMACS runs of a small complex.
#include "metrics/replicatestatistics.h"
#include "project/replicateset.h"
#include "project/runcontinuation.h"
#include "trajectory/xtcfile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>

namespace
{

// QUORMD_TEST_DATA has to be a string literal, because it is joined to the file name at compile
// time.
const QString complexPdb = QStringLiteral(QUORMD_TEST_DATA "/3al1_protein.pdb");
const QString unitA = QStringLiteral("3al1_protein_chain_A");
const QString unitB = QStringLiteral("3al1_protein_chain_B");
// Ten minutes for each process, not for a whole test; main gives each test function thirty.
constexpr int runTimeoutMs = 600000;

struct Result
{
    // Stays -1 when a helper returns an empty Result, so a check for exit code 0 then fails.
    int exitCode = -1;
    QString output;
};

// Starts a program, blocks until it ends and returns its exit code with all it printed. A program
// that crashed gives -1 instead of a code of its own.
Result run(const QString& program, const QStringList& arguments, const QString& folder = QString())
{
    QProcess process;
    // Standard error goes into the same stream as standard output. The tests look for messages
    // without asking which channel carried them, and compare the positions of progress lines.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Without a folder the program inherits the test's own working directory, so such callers pass
    // full paths.
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    process.waitForFinished(runTimeoutMs);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Runs the command line program whose path the build puts into QUORMD_CLI. In these tests exit
// code 2 is a refused request and 1 an extension that failed while running.
Result cli(const QStringList& arguments)
{
    return run(QStringLiteral(QUORMD_CLI), arguments);
}

// The tiny run lengths of every run here: 1 ps NVT and NPT, 2 ps production saving every step.
QStringList shortRunOptions(const QString& gmx = QStringLiteral("gmx"))
{
    // The base seed 1000 gives replicates the seeds 1001, 1002 and so on. Production of 2 ps is
    // 1000 steps, so one step is 0.002 ps; the step numbers expected below follow from that. Each
    // value must come right after its option, since one test finds and replaces the value of
    // --threads by position.
    return {"--seed", "1000", "--nvt-ps", "1", "--npt-ps", "1", "--production-ps", "2", "--minimization-steps", "100",
            "--threads", "2", "--gmx", gmx};
}

// A file that cannot be opened reads as empty, so a check for some text in it fails just as it
// would for an empty file.
QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Checksums of every file below folder, by relative path, leaving out the given names.
std::map<QString, QByteArray> checksums(const QString& folder, const QStringList& leftOut)
{
    // Two of these maps are equal only if no file was added, removed or changed between them,
    // which is how the tests show that a refused command wrote nothing. Folders have no entry of
    // their own, so a new empty folder does not show.
    std::map<QString, QByteArray> sums;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
    {
        const QString path = files.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        // Only the first part of the relative path is compared: for a/b.txt that is a. A left-out
        // name therefore drops a top-level file or a whole top-level folder, while a file of the
        // same name deeper down is still summed.
        if (!leftOut.contains(relative.section(QLatin1Char('/'), 0, 0)))
            sums[relative] = QCryptographicHash::hash(fileText(path), QCryptographicHash::Md5);
    }
    return sums;
}

// The steps of an XTC file's frames, in file order.
std::vector<qint64> frameSteps(const QString& path)
{
    // A file that cannot be scanned gives no steps, and continuousSteps refuses an empty list for
    // any lastStep from 0 up.
    XtcIndex index;
    std::vector<qint64> steps;
    if (XtcFile::scan(path, index))
        for (const XtcFrameEntry& frame : index.frames)
            steps.push_back(frame.step);
    return steps;
}

// Every step from 0 to lastStep once, in order: nothing missing and nothing written twice.
bool continuousSteps(const std::vector<qint64>& steps, qint64 lastStep)
{
    // Step 0 counts too, so lastStep 1000 needs 1001 frames. Checking the size first also keeps
    // the index below within the vector.
    if (qint64(steps.size()) != lastStep + 1)
        return false;
    // The right number of frames is not enough: 0, 1, 1, 3 has four entries for lastStep 3 but
    // fails at index 2, where step 1 was written twice.
    for (qint64 index = 0; index <= lastStep; ++index)
        if (steps[size_t(index)] != index)
            return false;
    return true;
}

// A GROMACS stand-in that runs the real engine and makes the run fail: production stops at
// step 600 (as a crash would leave it, with its checkpoint), or, when mdrun continues from a
// checkpoint, after the real mdrun appended its frames. With onlyIn, only in the folder of that
// name; elsewhere it is the real engine.
QString writeFailingGmx(const QString& folder, const QString& onlyIn = QString())
{
    const QString path = QDir(folder).filePath(onlyIn.isEmpty() ? "failing_gmx.sh" : "failing_gmx_" + onlyIn + ".sh");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The raw string is closed and reopened to put onlyIn into the script. The blanks around $*
    // let " -deffnm md " match as whole words even at the end of the line, so the NVT and NPT runs
    // pass through. For production the real gmx runs first and writes its files, then exit 1
    // reports failure; -nsteps 600 overrides the length in the run input.
    file.write(R"sh(#!/usr/bin/env bash
args=" $* "
only_in=")sh" + onlyIn.toUtf8() + R"sh("
if [[ -n "$only_in" && "$(basename "$PWD")" != "$only_in" ]]; then
    exec gmx "$@"
fi
if [[ "$1" == mdrun && "$args" == *" -deffnm md "* ]]; then
    if [[ "$args" == *" -cpi "* ]]; then
        gmx "$@"
    else
        gmx "$@" -nsteps 600
    fi
    exit 1
fi
exec gmx "$@"
)sh");
    file.close();
    // The generated scripts start this file as a program, so it needs the execute permission.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Returns the time series of one energy term as text, one line per stored time. It leaves
// energy_check.xvg in the folder, so checksums taken before and after a call would differ.
QString energyTerm(const QString& folder, const QString& term, const QString& energyFile = QStringLiteral("md.edr"))
{
    // gmx energy asks for its terms on standard input, hence the echo. Its own messages are thrown
    // away and grep drops the # and @ header lines, leaving only data; if gmx fails, && skips grep
    // and the result is empty.
    const Result result = run("bash", {"-c", "echo " + term + " | gmx energy -f " + energyFile
                                                 + " -o energy_check.xvg > /dev/null 2>&1 "
                                                   "&& grep -v '^[#@]' energy_check.xvg"},
                              folder);
    return result.output;
}

// Runs a generated script up to (not including) the first line that holds marker, in folder.
Result runScriptUpTo(const QString& folder, const QString& script, const QString& marker)
{
    // The marker has to occur in the script. If it did not, indexOf would give -1, lastIndexOf
    // would search from the end, and nearly the whole script would run.
    const QString text = QString::fromUtf8(fileText(QDir(folder).filePath(script)));
    const QString cut = QDir(folder).filePath("until_marker.sh");
    QFile file(cut);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Cuts at the start of the marker's line: in "a\nb [8/12]\n" the marker is at 4, the newline
    // before it at 1, so the first 2 characters, "a\n", are kept.
    file.write(text.left(text.lastIndexOf('\n', text.indexOf(marker)) + 1).toUtf8());
    file.close();
    return run("bash", {cut}, folder);
}

} // namespace

// Drives the command line program and its generated scripts from outside, then checks the files
// they leave. Qt Test calls the slots in the order declared, and four of them share one run:
// stoppedProductionContinuesToOneTrajectory makes it and takes it from step 600 to 1000,
// completeRunIsNotContinued must leave it there, finishedRunIsExtended takes it to 3000, and
// failedExtensionLeavesTheRunAsItWas must bring it back to 3000. Moving or removing one of these
// breaks those after it. The other tests make folders of their own.
class ReplicateRunTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesBadReplicateCounts_data();
    void refusesBadReplicateCounts();
    void replicateSetRunsIndependentReplicates();
    void stoppedProductionContinuesToOneTrajectory();
    void completeRunIsNotContinued();
    void finishedRunIsExtended();
    void failedExtensionLeavesTheRunAsItWas();
    void runWithoutCheckpointIsNotExtended();
    void stoppedReplicateSetContinuesAndExtends();
    void sameSeedsReproduceNvtTemperatures();

private:
    QTemporaryDir workspace;
    QString stoppedRun; // a run whose production stopped at step 600 of 1000
};

// A skip or failure here keeps Qt Test from running any of the other test functions, so a machine
// without GROMACS reports a skip instead of failures.
void ReplicateRunTest::initTestCase()
{
    if (QStandardPaths::findExecutable("gmx").isEmpty())
        QSKIP("GROMACS (gmx) is not installed");
    QVERIFY(workspace.isValid());
}

void ReplicateRunTest::refusesBadReplicateCounts_data()
{
    // 0 and 21 lie just outside the accepted range of 1 to 20; the last row is no number at all.
    QTest::addColumn<QString>("count");
    QTest::newRow("none") << "0";
    QTest::newRow("too many") << "21";
    QTest::newRow("not a number") << "three";
}

void ReplicateRunTest::refusesBadReplicateCounts()
{
    QFETCH(QString, count);
    const QString folder = workspace.filePath("refused_" + count);
    const Result result = cli({"generate", "--out", folder, "--replicates", count, complexPdb});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.output.contains("--replicates needs an integer from 1 to 20"), qPrintable(result.output));
    // The count has to be refused before the output folder is made, so a bad call leaves nothing
    // behind.
    QVERIFY(!QFileInfo::exists(folder));
}

// Follows a set through its whole life: generate, read the record, run, check each replicate,
// analyse, and derive the statistics over the replicates.
void ReplicateRunTest::replicateSetRunsIndependentReplicates()
{
    const QString set = workspace.filePath("set");
    Result result = cli(QStringList{"generate", "--out", set, "--replicates", "3"} + shortRunOptions() + QStringList{complexPdb});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    ReplicateSetRecord record;
    QVERIFY(ReplicateSet::read(set, record));
    // Each seed is the base seed plus the replicate's number: 1000 + 1 for rep_01, up to 1003 for
    // rep_03.
    QCOMPARE(record.seeds, (std::vector<int>{1001, 1002, 1003}));

    // Started by its full path from another working directory, so the script must find the set
    // folder by itself.
    result = run("bash", {QDir(set).filePath("run_project.sh")});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output.right(3000)));
    // The system was prepared once, in the set folder, before the first replicate began.
    QCOMPARE(result.output.count("[1/12] pdb2gmx"), 1);
    QVERIFY(result.output.indexOf("[6/12]") < result.output.indexOf("=== Replicate 1/3: rep_01 ==="));
    // The last [9/12] lies after the third heading, so the steps of a single run were reached in
    // the last replicate too.
    QVERIFY(result.output.indexOf("=== Replicate 3/3: rep_03 ===") < result.output.lastIndexOf("[9/12]"));

    // Equal values fall together in a set, so a size of three below means that all three
    // replicates differ.
    std::set<QString> seedLines;
    std::set<QString> potentials;
    for (int number = 1; number <= 3; ++number)
    {
        const QString folder = QDir(set).filePath(ReplicateSet::replicateFolderName(number));
        const QString nvt = QString::fromUtf8(fileText(QDir(folder).filePath("nvt.mdp")));
        QVERIFY2(nvt.contains(QString("gen_seed                = %1").arg(1000 + number)), qPrintable(folder));
        QVERIFY(fileText(QDir(folder).filePath("RUN_SETTINGS.json")).contains(QByteArray::number(1000 + number)));
        QVERIFY(fileText(QDir(folder).filePath("README_QUOR_MD.txt")).contains(QByteArray::number(1000 + number)));
        QVERIFY(continuousSteps(frameSteps(QDir(folder).filePath("md.xtc")), 1000));
        // Takes what follows the first gen_seed up to the end of that line, for example the
        // padding and "= 1001".
        seedLines.insert(nvt.section("gen_seed", 1, 1).section('\n', 0, 0));
        potentials.insert(energyTerm(folder, "Potential"));
    }
    QCOMPARE(seedLines.size(), size_t(3));
    QCOMPARE(potentials.size(), size_t(3));

    result = run("bash", {QDir(set).filePath("run_analysis.sh")});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output.right(3000)));
    QString summary;
    QString error;
    QVERIFY2(ReplicateStatistics::deriveSet(set, unitA, unitB, &summary, &error, false), qPrintable(error));
    const QString table = QString::fromUtf8(fileText(QDir(set).filePath(ReplicateStatistics::summaryFileName)));
    // The newline before and the tab after ppi_mindist make sure it is the first column of a row,
    // not a mention in the header.
    QVERIFY2(table.startsWith('#') && table.contains("\nppi_mindist\t"), qPrintable(table));
}

void ReplicateRunTest::stoppedProductionContinuesToOneTrajectory()
{
    stoppedRun = workspace.filePath("stopped");
    Result result = cli(QStringList{"generate", "--out", stoppedRun}
                        + shortRunOptions(writeFailingGmx(workspace.path())) + QStringList{complexPdb});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    result = run("bash", {QDir(stoppedRun).filePath("run_project.sh")});
    // The script has to pass on mdrun's failure, while the 601 frames from step 0 to 600 stay on
    // disk for the continuation.
    QVERIFY(result.exitCode != 0);
    QVERIFY(continuousSteps(frameSteps(QDir(stoppedRun).filePath("md.xtc")), 600));

    result = cli({"continue", stoppedRun, "--gmx", "gmx"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output.right(3000)));
    QVERIFY2(result.output.contains("md continues from its checkpoint at step 600 of 1000."), qPrintable(result.output.left(500)));
    QVERIFY(result.output.contains("DONE"));
    // mdrun writes md.part files when it does not append. None may exist, since md.xtc has to hold
    // the whole trajectory.
    QVERIFY(!QDir(stoppedRun).entryList({"md.part*"}).size());
    // The checkpoint's step 600 must not appear twice where the two parts meet.
    QVERIFY(continuousSteps(frameSteps(QDir(stoppedRun).filePath("md.xtc")), 1000));
    QVERIFY(QFileInfo::exists(QDir(stoppedRun).filePath("md_gui_nojump.xtc")));
    QVERIFY(RunContinuation::reportLines(stoppedRun).join('\n').contains("continue of md, step 600 to 1000"));
}

void ReplicateRunTest::completeRunIsNotContinued()
{
    // Only shows that the earlier test began, as it sets the path in its first line. Run alone,
    // this test fails here with a clear reason.
    QVERIFY(!stoppedRun.isEmpty());
    const auto before = checksums(stoppedRun, {});
    const Result result = cli({"continue", stoppedRun, "--gmx", "gmx"});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.output.contains("The run is complete"), qPrintable(result.output));
    QVERIFY(checksums(stoppedRun, {}) == before);
}

void ReplicateRunTest::finishedRunIsExtended()
{
    QVERIFY(!stoppedRun.isEmpty());
    // 0.004 ns is 4 ps, or 2000 steps of 0.002 ps, so production goes from step 1000 to 3000.
    const Result result = cli({"extend", stoppedRun, "--ns", "0.004", "--gmx", "gmx"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output.right(3000)));
    QVERIFY(result.output.contains("run the GROMACS analysis again"));
    // The output interval stays one step: 4 ps more are 2000 more frames.
    QVERIFY(continuousSteps(frameSteps(QDir(stoppedRun).filePath("md.xtc")), 3000));
    // The trajectory made from md.xtc has to be made again at the new length, or it would end at
    // step 1000.
    QVERIFY(continuousSteps(frameSteps(QDir(stoppedRun).filePath("md_gui_nojump.xtc")), 3000));
    // The settings file must follow the extension, so that it states the length the run really
    // has.
    QVERIFY(fileText(QDir(stoppedRun).filePath("md.mdp")).contains("nsteps                  = 3000"));
    QVERIFY(RunContinuation::reportLines(stoppedRun).join('\n').contains("extend of md, step 1000 to 3000"));
}

void ReplicateRunTest::failedExtensionLeavesTheRunAsItWas()
{
    QVERIFY(!stoppedRun.isEmpty());
    // What a failed extension may add or change: its scripts, its backup and the status file.
    // Everything else is compared.
    const QStringList written = {RunContinuation::extendScriptName, "extend_run.bat",
                                 RunContinuation::extensionBackupName, "PIPELINE_STATUS.txt"};
    const auto before = checksums(stoppedRun, written);
    const Result result = cli({"extend", stoppedRun, "--ns", "0.002", "--gmx", writeFailingGmx(workspace.path())});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.output.contains("The extension failed; the run is as it was before it."),
             qPrintable(result.output.right(2000)));
    const auto after = checksums(stoppedRun, written);
    // Goes file by file, so that a failure names the path. The loop finds new and changed files;
    // the equal sizes after it then rule out a lost one.
    for (const auto& [path, sum] : after)
        QVERIFY2(before.count(path) && before.at(path) == sum, qPrintable(path));
    QCOMPARE(after.size(), before.size());
}

void ReplicateRunTest::runWithoutCheckpointIsNotExtended()
{
    const QString folder = workspace.filePath("not_run");
    // The run is generated but not started, so there is no checkpoint to extend from.
    Result result = cli(QStringList{"generate", "--out", folder} + shortRunOptions() + QStringList{complexPdb});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    const auto before = checksums(folder, {});
    result = cli({"extend", folder, "--ns", "1"});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.output.contains("Cannot extend this run: it has no production checkpoint"), qPrintable(result.output));
    QVERIFY(checksums(folder, {}) == before);
}

// A set of two whose rep_02 stopped during production: extending it is refused, continuing it
// runs rep_02 on and leaves the finished rep_01 alone, a complete set is not continued, and an
// extension lengthens both replicates.
void ReplicateRunTest::stoppedReplicateSetContinuesAndExtends()
{
    const QString set = workspace.filePath("stopped_set");
    Result result = cli(QStringList{"generate", "--out", set, "--replicates", "2"}
                        + shortRunOptions(writeFailingGmx(workspace.path(), "rep_02")) + QStringList{complexPdb});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    result = run("bash", {QDir(set).filePath("run_project.sh")});
    QVERIFY(result.exitCode != 0);
    const QDir rep01(QDir(set).filePath("rep_01"));
    const QDir rep02(QDir(set).filePath("rep_02"));
    QVERIFY(continuousSteps(frameSteps(rep01.filePath("md.xtc")), 1000));
    QVERIFY(continuousSteps(frameSteps(rep02.filePath("md.xtc")), 600));

    const auto stopped = checksums(set, {});
    result = cli({"extend", set, "--ns", "0.002", "--gmx", "gmx"});
    // One stopped replicate refuses the whole set. The checksums cover rep_01 as well, which could
    // have been extended on its own.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.output.contains("Cannot extend the replicate set: rep_02: Cannot extend this run: its production "
                                    "stopped at step 600 of 1000."),
             qPrintable(result.output));
    QVERIFY(checksums(set, {}) == stopped);

    const auto rep01Before = checksums(rep01.path(), {});
    result = cli({"continue", set, "--gmx", "gmx"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output.right(3000)));
    QVERIFY2(result.output.contains("rep_01 is complete; it is left as it is.\n"
                                    "rep_02: md continues from its checkpoint at step 600 of 1000."),
             qPrintable(result.output.left(800)));
    // The heading keeps the replicate's place in the set, 2/2, although it is the only one that
    // runs now.
    QVERIFY(result.output.contains("=== Replicate 2/2: rep_02 ===\n"));
    QVERIFY(!result.output.contains("=== Replicate 1/2"));
    QVERIFY(result.output.trimmed().endsWith("DONE"));
    QVERIFY(checksums(rep01.path(), {}) == rep01Before);
    QVERIFY(continuousSteps(frameSteps(rep02.filePath("md.xtc")), 1000));
    QVERIFY(QFileInfo::exists(rep02.filePath("md_gui_nojump.xtc")));
    QVERIFY(RunContinuation::reportLines(rep02.path()).join('\n').contains("continue of md, step 600 to 1000"));

    const auto complete = checksums(set, {});
    result = cli({"continue", set, "--gmx", "gmx"});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.output.contains("The replicate set is complete"), qPrintable(result.output));
    QVERIFY(checksums(set, {}) == complete);

    // 0.002 ns is 2 ps, or 1000 steps, so both replicates go from step 1000 to 2000.
    result = cli({"extend", set, "--ns", "0.002", "--gmx", "gmx"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.output.right(3000)));
    QVERIFY2(result.output.contains("rep_01: Production extends by 2 ps: step 1000 to 2000. rep_02: Production "
                                    "extends by 2 ps: step 1000 to 2000."),
             qPrintable(result.output.left(800)));
    QVERIFY(result.output.contains("Extended: rep_01, rep_02.\n"));
    for (const QDir& replicate : {rep01, rep02})
    {
        QVERIFY2(continuousSteps(frameSteps(replicate.filePath("md.xtc")), 2000), qPrintable(replicate.path()));
        QVERIFY(RunContinuation::reportLines(replicate.path()).join('\n').contains("extend of md, step 1000 to 2000"));
    }
}

// The real engine with mdrun -reprod: one thread alone does not make GROMACS 2022.5 repeat a run
// bit for bit here (FFTW's plans are chosen by timing; two NVT runs of one run input on one
// thread differed by 2.8 K after 1 ps), -reprod does.
QString writeReproducibleGmx(const QString& folder)
{
    const QString path = QDir(folder).filePath("reproducible_gmx.sh");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // Only mdrun knows -reprod; other gmx commands would stop at an unknown option, so they get
    // their arguments unchanged.
    file.write("#!/usr/bin/env bash\nif [[ \"$1\" == mdrun ]]; then\n    exec gmx \"$@\" -reprod\nfi\nexec gmx \"$@\"\n");
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// A set generated twice with one base seed, prepared and run through NVT by its own scripts on
// one thread (--threads 1: mdrun -nt 1), where GROMACS can repeat a run: each replicate's NVT
// temperatures are the same on the rerun, and differ between the replicates.
void ReplicateRunTest::sameSeedsReproduceNvtTemperatures()
{
    std::map<QString, QString> firstRun; // temperatures by replicate
    for (const QString& name : {QStringLiteral("seeded_a"), QStringLiteral("seeded_b")})
    {
        const QString set = workspace.filePath(name);
        QStringList options = shortRunOptions(writeReproducibleGmx(workspace.path()));
        // Replaces the 2 that follows --threads in shortRunOptions; the option has to be in the
        // list for this index to be right.
        options[options.indexOf("--threads") + 1] = "1";
        Result result = cli(QStringList{"generate", "--out", set, "--replicates", "2"} + options + QStringList{complexPdb});
        QVERIFY2(result.exitCode == 0, qPrintable(result.output));
        // Stops before the first replicate starts, so only the shared preparation runs. Seeing
        // [6/12] shows that it got to its last step.
        result = runScriptUpTo(set, "run_project.sh", "=== Replicate 1/2");
        QVERIFY2(result.exitCode == 0 && result.output.contains("[6/12]"), qPrintable(result.output.right(2000)));
        for (const QString& replicate : {QStringLiteral("rep_01"), QStringLiteral("rep_02")})
        {
            const QString folder = QDir(set).filePath(replicate);
            // Ends before step 8, so NVT has run but the later, longer steps are spared.
            result = runScriptUpTo(folder, "run_project.sh", "[8/12]");
            QVERIFY2(result.exitCode == 0 && result.output.contains("-deffnm nvt -nt 1 -nb cpu"),
                     qPrintable(result.output.right(2000)));
            const QString temperatures = energyTerm(folder, "Temperature", "nvt.edr");
            // Without this, two failed gmx energy calls would both give empty text and pass as
            // equal.
            QVERIFY2(temperatures.count('\n') >= 2, qPrintable(temperatures));
            // The first set stores each replicate's temperatures, the second is compared with them
            // as text, to the last printed digit.
            if (!firstRun.count(replicate))
                firstRun[replicate] = temperatures;
            else
                QCOMPARE(temperatures, firstRun[replicate]);
        }
    }
    QVERIFY(firstRun["rep_01"] != firstRun["rep_02"]);
}

// The real runs here take several minutes together on a busy machine; Qt Test's watchdog would
// otherwise abort the program after five.
int main(int argc, char* argv[])
{
    // A limit already set in the environment wins. The value is in milliseconds, 30 minutes, and
    // must be in place before qExec starts the watchdog.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1800000");
    QCoreApplication app(argc, argv);
    ReplicateRunTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_replicaterun.moc"
