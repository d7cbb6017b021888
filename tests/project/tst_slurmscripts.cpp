// The Slurm job scripts of a project generated for a cluster: their #SBATCH headers and mdrun
// launchers against golden files, bash -n and shellcheck on every script, the engine kinds in the
// local scripts, the cluster settings a generation refuses, what generation writes and records,
// and how a run's jobs, their states and output files make its status.
#include "model/unitloader.h"
#include "preflight/preflightreport.h"
#include "project/enginekind.h"
#include "project/gromacsproject.h"
#include "project/replicateproject.h"
#include "project/replicateset.h"
#include "project/runsettings.h"
#include "project/slurmrun.h"
#include "project/slurmscripts.h"
#include "filetext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Creates the parent folders first, so callers can name files such as slurm/definitions.sh under a
// folder that is still empty. WriteOnly truncates, so a second call on the same path replaces the
// text. An empty text writes 0 bytes and still counts as success, because only -1 means a failed
// write.
bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
           && file.write(text.toUtf8()) >= 0;
}

// QUORMD_TEST_DATA must be a string literal defined by the build, because it is joined to the next
// literal at compile time. The name is appended to that path as it stands.
QString golden(const QString& name)
{
    return readTextOrMissing(QStringLiteral(QUORMD_TEST_DATA "/golden/") + name);
}

// Tests depend on the order of these units: the first becomes UNIT_A (3al1_protein_chain_A) and
// the second UNIT_B (3al1_protein_chain_B) in the generated job_common.sh.
std::vector<PdbProtein> complexUnits()
{
    std::vector<PdbProtein> units;
    QString error;
    UnitLoader::loadUnits(QStringLiteral(QUORMD_TEST_DATA "/3al1_protein.pdb"), 0, units, &error);
    return units;
}

// A cluster of two nodes with everything set: partition, account, GPUs and environment lines.
GromacsProjectSettings fullClusterSettings(const QString& engine)
{
    GromacsProjectSettings settings;
    settings.slurm.enabled = true;
    settings.slurm.partition = "gpu-long";
    settings.slurm.account = "ppi_lab";
    settings.slurm.wallTime = "48:00:00";
    // A thread-MPI build is refused on more than one node, so "gmx" gets 1 node here and any other
    // engine gets 2. With gmx_mpi that makes 2 x 8 = 16 ranks, the number the report test expects.
    settings.slurm.nodes = engine == "gmx" ? 1 : 2;
    settings.slurm.ranksPerNode = 8;
    settings.slurm.threadsPerRank = 4;
    settings.slurm.gpusPerNode = 2;
    settings.slurm.gmxPath = engine;
    // Several lines with a trailing newline: the tests look for them word for word in the job
    // script, in the README and in the stored settings, so a change here must be matched there.
    settings.slurm.jobSetup = "module purge\nmodule load gromacs/2022.5-mpi\n";
    // The space in the path is deliberate: the scripts have to quote it, which the test of the
    // generated job_common.sh checks.
    settings.slurm.cliPath = "/opt/quor md/bin/quormd-cli";
    return settings;
}

// Sets only what the short cases need and leaves partition, account, GPUs and setup lines at their
// defaults. One minute is the shortest wall time that the settings check accepts, so this also
// covers the lower limit.
GromacsProjectSettings shortClusterSettings()
{
    GromacsProjectSettings settings;
    settings.slurm.enabled = true;
    settings.slurm.wallTime = "00:01:00";
    settings.slurm.ranksPerNode = 2;
    settings.slurm.gmxPath = "gmx_mpi";
    return settings;
}

struct CheckRun
{
    // Stands for a run without a normal exit, so a crashed program can never look like the 0 that
    // the tests ask for.
    int exitCode = -1;
    QString output;
};

// Blocks until the program ends, for at most 60 seconds, so no event loop is needed. Relative file
// names in the arguments resolve from the given folder. Standard error is merged into the output,
// so a failed check can print the tool's own message.
CheckRun runIn(const QString& folder, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// Takes the current time as the record's time and leaves its last field empty, since the status
// tests set only the id and the name and pass Slurm's view of each job separately.
SlurmJobRecord record(const QString& id, const QString& name)
{
    return {id, name, QDateTime::currentDateTime(), QString()};
}

// A replicate set of the 3AL1 complex for the cluster, written into root/set.
bool generateClusterSet(const QTemporaryDir& root, int replicates, QString* folder, QString* error)
{
    GromacsProjectSettings settings = shortClusterSettings();
    settings.randomSeed = 100;
    settings.slurm.cliPath = "/opt/quormd/bin/quormd-cli";
    // The path is handed back before generation starts, so the caller knows the folder even when
    // the generation is refused and returns false.
    settings.projectDir = QDir(root.path()).filePath("set");
    *folder = settings.projectDir;
    return ReplicateProject::generate(settings, replicates, complexUnits(), PreflightReport(), error);
}

// Runs bash code in the set folder after the definitions of the job scripts named, with sbatch,
// squeue and scontrol replaced by fakes: sbatch appends its arguments to slurm/sbatch.log and
// answers the next of the ids given in FAKE_IDS (one per call, "91" first), scontrol appends its
// own, and squeue prints FAKE_QUEUE.
CheckRun runWithFakeSlurm(const QString& setFolder, const QString& code, const QStringList& environment)
{
    const QString bin = QDir(setFolder).filePath("fakebin");
    QDir().mkpath(bin);
    // The fake logs its call before it counts the log's lines, so the first call counts 1, shifts
    // by 0 and answers 91, and the second counts 2, shifts by 1 and answers 92. The fake scontrol
    // writes to the same log, so a scontrol call between two sbatch calls would use up an id as
    // well.
    writeText(bin + "/sbatch", "#!/usr/bin/env bash\necho \"$*\" >> \"$FAKE_LOG\"\n"
                               "count=$(wc -l < \"$FAKE_LOG\")\nset -- $FAKE_IDS\nshift $((count - 1))\necho \"$1\"\n");
    // Prints the queue text exactly as given, without adding a newline, so a test that sets
    // FAKE_QUEUE must end its lines itself. Without the variable the queue is empty.
    writeText(bin + "/squeue", "#!/usr/bin/env bash\nprintf '%s' \"${FAKE_QUEUE:-}\"\n");
    writeText(bin + "/scontrol", "#!/usr/bin/env bash\necho \"scontrol $*\" >> \"$FAKE_LOG\"\n");
    // The files are written without the execute bit, and the shell cannot run a command found on
    // PATH without it.
    for (const char* name : {"sbatch", "squeue", "scontrol"})
        QFile(bin + "/" + name).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess process;
    process.setWorkingDirectory(setFolder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The fakes come first, so they hide a real Slurm on the machine, while the rest of PATH stays
    // in place for bash, wc and the other tools the scripts call.
    env.insert("PATH", bin + ":" + env.value("PATH"));
    // An absolute path, because the job definitions change into a replicate's folder before they
    // call sbatch and a relative one would then point elsewhere.
    env.insert("FAKE_LOG", QDir(setFolder).filePath("slurm/sbatch.log"));
    env.insert("FAKE_IDS", "91 92 93");
    // Runs after the defaults, so a test can replace FAKE_IDS or FAKE_LOG too. Only the first
    // equals sign separates name and value: anything after it, including further equals signs,
    // stays in the value.
    for (const QString& variable : environment)
        env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    process.setProcessEnvironment(env);
    process.start("bash", {"-c", code});
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// The replicate job script up to its first step: its definitions, without the steps it runs.
QString replicateDefinitions(const QString& setFolder)
{
    // The search text starts with the newline before the call, and the + 1 keeps that newline, so
    // the result ends with a complete line. If the call were not found, indexOf would give -1 and
    // the result would be empty, so the functions a test calls would not exist.
    const QString script = readTextOrMissing(QDir(setFolder).filePath("slurm/job_replicate.sh"));
    return script.left(script.indexOf("\nenter_replicate \"$@\"\n") + 1);
}

// The run's status from its records and Slurm states written "id STATE reason".
ClusterRunStatus statusOf(const QString& folder, const std::vector<SlurmJobRecord>& records, const QStringList& states)
{
    // Splits each text at single spaces, so "12 TIMEOUT TimeLimit" gives id 12, state TIMEOUT and
    // reason TimeLimit. A reason must therefore be one word; a fourth word would be dropped.
    std::vector<SlurmJobState> slurmStates;
    for (const QString& state : states)
        slurmStates.push_back({state.section(' ', 0, 0), state.section(' ', 1, 1), state.section(' ', 2, 2), QString()});
    return SlurmRun::status(folder, records, slurmStates);
}

// Every job's line and the verdict line, as the command line prints them.
QString statusLines(const ClusterRunStatus& run)
{
    // The verdict comes last, after the jobs in their order in the status. A row can therefore
    // expect a job line and the verdict line together as one text with a line break between them.
    QStringList lines;
    for (const ClusterJobStatus& job : run.jobs)
        lines << SlurmRun::jobLine(job);
    lines << SlurmRun::verdictLine(run);
    return lines.join('\n');
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to build its rows. The class holds no members, and tests that write files use their own
// temporary folder, so no test depends on another having run. A new test must be declared here to
// be run.
class SlurmScriptsTest : public QObject
{
    Q_OBJECT

private slots:
    void headersAndLaunchersMatchTheirGoldenFiles_data();
    void headersAndLaunchersMatchTheirGoldenFiles();
    void everyScriptPassesBashAndShellcheck_data();
    void everyScriptPassesBashAndShellcheck();
    void jobsReuseTheRunScriptsStageCommands();
    void engineKinds_data();
    void engineKinds();
    void localScriptsGiveAnMpiBuildOpenMpThreads();
    void refusedClusterSettings_data();
    void refusedClusterSettings();
    void generationWritesAndRecordsTheClusterRun();
    void refusedGenerationLeavesNoFolder();
    void runStatusFromJobsAndOutputs_data();
    void runStatusFromJobsAndOutputs();
    void failureReasonIsTheEngineError_data();
    void failureReasonIsTheEngineError();
    void reportTellsWhereTheRunRanAndChecksContinuity_data();
    void reportTellsWhereTheRunRanAndChecksContinuity();
    void replicateSetIsAJobArray();
    void replicateTaskWorksInItsFolderAndContinuesAlone_data();
    void replicateTaskWorksInItsFolderAndContinuesAlone();
    void lastReplicateToFinishSubmitsTheStatisticsOnce();
    void preparationContinuationKeepsTheArrayWaiting();
    void replicateSetStatus_data();
    void replicateSetStatus();
    void replicateReportNamesItsTaskJobs();
};

// The texts are produced while the rows are built, so the test itself only compares them. The full
// settings cover the optional header lines and the short settings the header without them.
void SlurmScriptsTest::headersAndLaunchersMatchTheirGoldenFiles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("goldenFile");
    const GromacsProjectSettings mpi = fullClusterSettings("gmx_mpi");
    QTest::newRow("production header") << SlurmScripts::jobHeader(mpi, "production") << "slurm_header_production.txt";
    QTest::newRow("analysis header") << SlurmScripts::jobHeader(mpi, "analysis") << "slurm_header_analysis.txt";
    QTest::newRow("short header") << SlurmScripts::jobHeader(shortClusterSettings(), "prepare")
                                  << "slurm_header_short.txt";
    QTest::newRow("MPI launcher") << SlurmScripts::launcherLines(mpi) << "slurm_launcher_mpi.txt";
    QTest::newRow("single-rank MPI launcher")
        << SlurmScripts::launcherLines([] {
               // One rank has a golden file of its own, so the short settings are copied and
               // changed inside a lambda that is called on the spot; the shared helper stays at 2
               // ranks.
               GromacsProjectSettings settings = shortClusterSettings();
               settings.slurm.ranksPerNode = 1;
               return settings;
           }())
        << "slurm_launcher_mpi_single_rank.txt";
    QTest::newRow("thread-MPI launcher") << SlurmScripts::launcherLines(fullClusterSettings("gmx"))
                                         << "slurm_launcher_thread_mpi.txt";
}

void SlurmScriptsTest::headersAndLaunchersMatchTheirGoldenFiles()
{
    QFETCH(QString, text);
    QFETCH(QString, goldenFile);
    // The comparison covers the whole text, so a changed space or line break in a header or
    // launcher also needs a new golden file.
    QCOMPARE(text, golden(goldenFile));
}

void SlurmScriptsTest::everyScriptPassesBashAndShellcheck_data()
{
    // The settings travel as a column of their own type, which works only while
    // GromacsProjectSettings is known to Qt's meta-type system.
    QTest::addColumn<GromacsProjectSettings>("settings");
    QTest::newRow("MPI, everything set") << fullClusterSettings("gmx_mpi");
    QTest::newRow("thread-MPI, everything set") << fullClusterSettings("gmx");
    QTest::newRow("short wall time, nothing optional") << shortClusterSettings();
}

void SlurmScriptsTest::everyScriptPassesBashAndShellcheck()
{
    QFETCH(GromacsProjectSettings, settings);
    const QString shellcheck = QStandardPaths::findExecutable("shellcheck");
    // The skip comes before anything is generated, so on a machine without shellcheck the bash -n
    // check in this test does not run either. The replicate set test runs its syntax check in any
    // case.
    if (shellcheck.isEmpty())
        QSKIP("shellcheck is not installed");
    QTemporaryDir folder;
    std::vector<SlurmScriptFile> files;
    QString error;
    QVERIFY2(SlurmScripts::files(settings, complexUnits(), &files, &error), qPrintable(error));
    QStringList names;
    for (const SlurmScriptFile& file : files)
    {
        QVERIFY(writeText(QDir(folder.path()).filePath(file.name), file.text));
        names << file.name;
        // With -n bash only parses the file and runs nothing, so the scripts can be checked one at
        // a time, before the files they source have been written.
        const CheckRun syntax = runIn(folder.path(), "bash", {"-n", file.name});
        QVERIFY2(syntax.exitCode == 0, qPrintable(file.name + ": " + syntax.output));
    }
    // The -x option makes shellcheck follow sourced files. That is why it runs once, after the
    // loop has written every script, and from the folder in which the relative names resolve.
    const CheckRun check = runIn(folder.path(), shellcheck, QStringList{"-x"} + names);
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
}

// The jobs prepare, export and check exactly as run_project.sh does: its own lines, with the
// cluster's engine.
void SlurmScriptsTest::jobsReuseTheRunScriptsStageCommands()
{
    GromacsProjectSettings settings = shortClusterSettings();
    // A fixed seed makes the genion line predictable: it must end in "-seed 42" in both the run
    // script and the job script.
    settings.randomSeed = 42;
    std::vector<SlurmScriptFile> files;
    QVERIFY(SlurmScripts::files(settings, complexUnits(), &files));
    QCOMPARE(files.front().name, QString("slurm/job_common.sh"));
    const QString common = files.front().text;
    // The local run script takes its engine from gmxPath, while the jobs take theirs from
    // slurm.gmxPath. Giving the copy the same name lets the lines of both be compared letter for
    // letter.
    GromacsProjectSettings local = settings;
    local.gmxPath = "gmx_mpi";
    const QString runScript = GromacsProject::runShell(local);
    // One line each for the engine, the ion step, the production input and the trajectory check.
    // Each is looked for in both texts, so a stage command changed in only one of the two
    // generators fails here.
    for (const char* line : {"GMX=\"gmx_mpi\"",
                             "echo SOL | \"$GMX\" genion -s ions_neutral.tpr -o solv_neutral.gro -p topol.top -pname NA "
                             "-nname CL -neutral -seed 42",
                             "\"$GMX\" grompp -f md.mdp -c npt.gro -t npt.cpt -p topol.top -o md.tpr",
                             "require_complete_xtc md_gui_nojump.xtc"})
    {
        QVERIFY2(runScript.contains(QString(line)), line);
        QVERIFY2(common.contains(QString(line)), line);
    }
    QVERIFY(common.contains("UNIT_A='3al1_protein_chain_A'\nUNIT_B='3al1_protein_chain_B'\n"));
    // The engine is an MPI build, which rejects -nt, so the option must not reach the jobs through
    // the shared stage commands.
    QVERIFY(!common.contains(" -nt "));
}

// The rows cover both sources of the decision. With an empty version text the file name decides,
// with or without a folder, a _d suffix or .exe. With a version text, its "MPI library" line
// decides even against the name, as for a build called gmx that reports MPI.
void SlurmScriptsTest::engineKinds_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("versionText");
    QTest::addColumn<bool>("mpi");
    QTest::newRow("gmx") << "gmx" << "MPI library:        thread_mpi\n" << false;
    QTest::newRow("gmx_mpi on PATH") << "gmx_mpi" << "" << true;
    QTest::newRow("double-precision MPI path") << "/opt/gromacs/bin/gmx_mpi_d" << "" << true;
    QTest::newRow("Windows MPI build") << "C:/GROMACS/bin/gmx_mpi.exe" << "" << true;
    QTest::newRow("MPI build named gmx") << "/apps/gromacs/bin/gmx" << "GROMACS version: 2022.5\nMPI library:        MPI\n"
                                         << true;
    // The name must match as a whole: gmx_mpirun_wrapper begins with gmx_mpi but is not taken for
    // an MPI build.
    QTest::newRow("a name that only starts like one") << "gmx_mpirun_wrapper" << "" << false;
}

void SlurmScriptsTest::engineKinds()
{
    QFETCH(QString, executable);
    QFETCH(QString, versionText);
    QFETCH(bool, mpi);
    // The result is reduced to MPI or not, so a row with false accepts any other kind.
    QCOMPARE(EngineKinds::of(executable, versionText) == EngineKind::Mpi, mpi);
}

// gmx_mpi refuses -nt ("Setting the total number of threads is only supported with thread-MPI").
void SlurmScriptsTest::localScriptsGiveAnMpiBuildOpenMpThreads()
{
    GromacsProjectSettings settings;
    settings.cpuThreads = 4;
    settings.gmxPath = "gmx_mpi";
    const QString mpi = GromacsProject::runShell(settings);
    // The two spaces after em are part of the generated line, so the expected text has to keep
    // them.
    QVERIFY(mpi.contains("\"$GMX\" mdrun -deffnm em  -ntomp 4 -nb cpu"));
    QVERIFY(!mpi.contains(" -nt "));
    settings.gmxPath = "gmx";
    QVERIFY(GromacsProject::runShell(settings).contains("\"$GMX\" mdrun -deffnm em  -nt 4 -nb cpu"));
    // Only the reported version text changes here; the executable is still called gmx. The switch
    // from -nt to -ntomp shows that the report overrides the name, and checking runBatch shows
    // that the Windows script follows the same rule.
    settings.gmxReport = "MPI library:        MPI";
    QVERIFY(GromacsProject::runBatch(settings).contains("mdrun -deffnm em  -ntomp 4 -nb cpu"));
}

// Each row starts from the accepted defaults and changes only what it needs, so a refusal can be
// traced to that change. The expected text is the beginning of the message, and an empty one means
// that the settings must pass.
void SlurmScriptsTest::refusedClusterSettings_data()
{
    QTest::addColumn<SlurmRunSettings>("slurm");
    QTest::addColumn<QString>("problemStart"); // empty: accepted
    SlurmRunSettings accepted;
    QTest::newRow("defaults") << accepted << "";
    SlurmRunSettings longHours = accepted;
    // The hours may go past 24: 168:00:00 is 7 days written in hours.
    longHours.wallTime = "168:00:00";
    QTest::newRow("a week") << longHours << "";
    // In turn: a field is missing, the time is below one minute, the minutes reach 60, the days
    // are written in front, and there is no text at all. All of them must give the same message.
    for (const char* wallTime : {"1:00", "00:00:30", "24:60:00", "2-00:00:00", ""})
    {
        SlurmRunSettings wrong = accepted;
        wrong.wallTime = wallTime;
        QTest::newRow(qPrintable(QString("wall time \"%1\"").arg(wallTime)))
            << wrong << "The wall time per job must be HH:MM:SS and at least 00:01:00";
    }
    SlurmRunSettings injected = accepted;
    // A line break would end the partition's #SBATCH line and turn the rest of the name into a
    // header line of its own, so the name has to be refused rather than written out.
    injected.partition = "debug\n#SBATCH --uid=0";
    QTest::newRow("a line break in the partition") << injected << "The partition name may hold only";
    SlurmRunSettings noRanks = accepted;
    noRanks.ranksPerNode = 0;
    QTest::newRow("no ranks") << noRanks << "Nodes, MPI ranks per node and OpenMP threads";
    SlurmRunSettings threadMpiNodes = accepted;
    threadMpiNodes.gmxPath = "gmx";
    // Both values are set because neither is refused alone: gmx is fine on one node, and two nodes
    // are fine with an MPI build.
    threadMpiNodes.nodes = 2;
    QTest::newRow("thread-MPI on two nodes") << threadMpiNodes << "A thread-MPI GROMACS build (gmx) runs on one node";
    SlurmRunSettings noEngine = accepted;
    // A blank name counts as no name, so the check must not stop at testing for an empty string.
    noEngine.gmxPath = " ";
    QTest::newRow("no engine") << noEngine << "Name the GROMACS executable on the cluster";
}

void SlurmScriptsTest::refusedClusterSettings()
{
    QFETCH(SlurmRunSettings, slurm);
    QFETCH(QString, problemStart);
    const QString problem = SlurmScripts::settingsProblem(slurm);
    // An empty answer means no problem. For refusals only the beginning is compared, so the advice
    // that follows in the message can be reworded without touching the rows.
    QVERIFY2(problemStart.isEmpty() ? problem.isEmpty() : problem.startsWith(problemStart), qPrintable(problem));
}

void SlurmScriptsTest::generationWritesAndRecordsTheClusterRun()
{
    QTemporaryDir root;
    GromacsProjectSettings settings = fullClusterSettings("gmx_mpi");
    settings.projectDir = QDir(root.path()).filePath("run_1");
    QString error;
    QVERIFY2(GromacsProject::generate(settings, complexUnits(), PreflightReport(), &error), qPrintable(error));
    const QDir folder(settings.projectDir);
    // submit.sh and the job scripts must carry the execute bit after generation, since a user may
    // start them directly.
    for (const char* script : {"slurm/job_prepare.sh", "slurm/job_production.sh", "slurm/job_analysis.sh", "slurm/submit.sh"})
        QVERIFY2(QFileInfo(folder.filePath(script)).isExecutable(), script);
    QVERIFY(SlurmRun::isClusterProject(folder.path()));
    // The setup lines must come before strict mode is switched on. Afterwards, an unset variable
    // or a failing command inside a module function would end the job.
    QVERIFY(readTextOrMissing(folder.filePath("slurm/job_prepare.sh"))
                .contains("module purge\nmodule load gromacs/2022.5-mpi\nset -Eeuo pipefail\n"));
    QVERIFY(readTextOrMissing(folder.filePath("slurm/job_common.sh")).contains("    QUORMD_CLI='/opt/quor md/bin/quormd-cli'\n"));
    // On the cluster the project's own shell scripts call the cluster's engine too.
    QVERIFY(readTextOrMissing(folder.filePath("run_analysis.sh")).contains("GMX=\"gmx_mpi\""));
    const QString readme = readTextOrMissing(folder.filePath("README_QUOR_MD.txt"));
    // These are the README's instructions for submitting, following and configuring the run. The
    // last text is one of the user's own setup lines, which shows that they are printed there too.
    for (const char* line : {"\nRunning on a cluster\n", "bash PROJECT_DIR/slurm/submit.sh from any folder (or quormd-cli submit PROJECT_DIR)",
                             "quormd-cli status PROJECT_DIR", "set QUORMD_CLI=/path/to/quormd-cli",
                             "every job runs these lines verbatim first", "\nmodule load gromacs/2022.5-mpi\n"})
        QVERIFY2(readme.contains(QString(line)), line);

    // Reads the settings back from the project folder, so the checks below cover both the writing
    // and the reading of the cluster block.
    RunSettingsRecord stored;
    QVERIFY2(RunSettings::read(folder.path(), stored, &error), qPrintable(error));
    const SlurmRunSettings& slurm = stored.settings.slurm;
    QVERIFY(slurm.enabled);
    // The setup text is compared with the original value, line breaks included, because the jobs
    // run it line by line.
    QCOMPARE(QStringList({slurm.partition, slurm.account, slurm.wallTime, slurm.gmxPath, slurm.jobSetup, slurm.cliPath}),
             QStringList({"gpu-long", "ppi_lab", "48:00:00", "gmx_mpi", settings.slurm.jobSetup, settings.slurm.cliPath}));
    QCOMPARE(QList<int>({slurm.nodes, slurm.ranksPerNode, slurm.threadsPerRank, slurm.gpusPerNode}),
             QList<int>({2, 8, 4, 2}));

    // A project for this computer has neither the folder nor the record's cluster block.
    settings.slurm.enabled = false;
    // A new folder keeps the first project's slurm folder out of the check. The other cluster
    // fields are still filled in, so the enabled flag alone must decide whether cluster files are
    // written.
    settings.projectDir = QDir(root.path()).filePath("run_2");
    QVERIFY(GromacsProject::generate(settings, complexUnits(), PreflightReport(), &error));
    QVERIFY(!QFileInfo::exists(QDir(settings.projectDir).filePath("slurm")));
    // The record still holds the first project's values with the cluster enabled, so the next
    // check also needs the read to overwrite that flag.
    QVERIFY(RunSettings::read(settings.projectDir, stored, &error));
    QVERIFY(!stored.settings.slurm.enabled);
    QVERIFY(!readTextOrMissing(QDir(settings.projectDir).filePath("README_QUOR_MD.txt")).contains("Running on a cluster"));
}

// The settings must be checked before the folder is created. Otherwise a refused generation would
// leave an empty or partial project behind at the chosen path.
void SlurmScriptsTest::refusedGenerationLeavesNoFolder()
{
    QTemporaryDir root;
    GromacsProjectSettings settings = shortClusterSettings();
    settings.slurm.wallTime = "90";
    settings.projectDir = QDir(root.path()).filePath("run_1");
    QString error;
    QVERIFY(!GromacsProject::generate(settings, complexUnits(), PreflightReport(), &error));
    QVERIFY2(error.startsWith("The wall time per job must be HH:MM:SS"), qPrintable(error));
    QVERIFY(!QFileInfo::exists(settings.projectDir));
}

// Each case: the jobs recorded, Slurm's state of each ("id STATE reason"), the output files'
// texts by job id, and the run's verdict with a text its reason or a job line must hold.
void SlurmScriptsTest::runStatusFromJobsAndOutputs_data()
{
    using Outputs = QMap<QString, QString>;
    QTest::addColumn<QStringList>("jobs");   // "id name"
    QTest::addColumn<QStringList>("states"); // "id STATE reason"
    QTest::addColumn<Outputs>("outputs");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("shown"); // in the reason or a job line

    const QStringList chain = {"11 prepare", "12 production", "13 analysis"};
    const QString done = "[10/12] Continuous no-jump trajectory\n[11/12] pipeline complete\nDONE\n";
    // The verdicts are passed as numbers, so the column needs no registered enum type; a failed
    // comparison then shows the enum's numeric value.
    const int running = int(ClusterRunVerdict::Running);
    const int finished = int(ClusterRunVerdict::Done);
    const int failed = int(ClusterRunVerdict::Failed);
    QTest::newRow("done") << chain << QStringList({"11 COMPLETED None", "12 COMPLETED None", "13 COMPLETED None"})
                          << Outputs({{"13", done}}) << finished << "Cluster run: DONE";
    // Slurm's COMPLETED is not enough: without the DONE line in the analysis output the run is
    // still reported as running.
    QTest::newRow("completed without DONE is not done")
        << chain << QStringList({"11 COMPLETED None", "12 COMPLETED None", "13 COMPLETED None"}) << Outputs() << running
        << "Cluster run: RUNNING";
    // Job 12 hit its time limit, but its output names job 14 as its successor and job 14 is on
    // record. The timeout is therefore a normal end of a segment, and the job line shows where the
    // run goes on.
    QTest::newRow("a segment continues")
        << (chain + QStringList{"14 production"})
        << QStringList({"11 COMPLETED None", "12 TIMEOUT TimeLimit", "13 PENDING Dependency", "14 PENDING Dependency"})
        << Outputs({{"12", "[9/12] production MD\nCONTINUES IN JOB 14\n"}}) << running
        << "production job 12: TIMEOUT · [9/12] production MD · continuing from checkpoint in job 14";
    // The same state as in the row above but without the line naming a next job, so this timeout
    // ends the run.
    QTest::newRow("a time limit without continuation fails")
        << chain << QStringList({"11 COMPLETED None", "12 TIMEOUT TimeLimit", "13 CANCELLED None"})
        << Outputs({{"12", "[9/12] production MD\n"}}) << failed << "The job reached its time limit";
    // The reason comes from the engine's message in the output, with its two lines joined by a
    // space, and not from Slurm's NonZeroExitCode or the script's own FAILED line.
    QTest::newRow("engine error")
        << chain << QStringList({"11 FAILED NonZeroExitCode", "12 CANCELLED None", "13 CANCELLED None"})
        << Outputs({{"11", "[6/12] minimization\n:-) GROMACS - gmx grompp, 2022.5 (-:\nFatal error:\nInvalid enum "
                           "'nonsense'\n\nFor more information and tips\n\nFAILED. The command on line 9 exited with "
                           "status 1: grompp\n"}})
        << failed << "Fatal error: Invalid enum 'nonsense'";
    QTest::newRow("cancelled") << chain
                               << QStringList({"11 CANCELLED None", "12 CANCELLED None", "13 CANCELLED None"})
                               << Outputs() << failed << "The job was cancelled before it finished";
    // A pending job whose dependency can never be met will not start, so it must not keep the run
    // in the running state. Job 11 left no output, so the reason is the general text for a failed
    // script.
    QTest::newRow("waits for ever")
        << chain << QStringList({"11 FAILED NonZeroExitCode", "12 PENDING DependencyNeverSatisfied", "13 PENDING Dependency"})
        << Outputs() << failed << "The job script stopped with an error";
    // The DONE line of job 13 does not rescue this run: jobs 11 and 12 are unknown to Slurm, and
    // their outputs hold nothing but a step line.
    QTest::newRow("forgotten jobs judged by their output")
        << chain << QStringList({"11 UNKNOWN None", "12 UNKNOWN None", "13 UNKNOWN None"})
        << Outputs({{"11", "[8/12] NPT\n"}, {"12", "[9/12] production MD\n"}, {"13", done}}) << failed
        << "Slurm no longer knows the job";
    // The second prepare job starts a new chain, so the failure of job 11 and the cancelled jobs
    // after it no longer count. Only jobs 21 to 23 make the verdict.
    QTest::newRow("a resubmission carries the run")
        << (chain + QStringList{"21 prepare", "22 production", "23 analysis"})
        << QStringList({"11 FAILED NonZeroExitCode", "12 CANCELLED None", "13 CANCELLED None", "21 COMPLETED None",
                        "22 RUNNING None", "23 PENDING Dependency"})
        << Outputs({{"22", "[9/12] production MD\n"}}) << running << "production job 22: RUNNING · [9/12] production MD";
}

void SlurmScriptsTest::runStatusFromJobsAndOutputs()
{
    using Outputs = QMap<QString, QString>;
    QFETCH(QStringList, jobs);
    QFETCH(QStringList, states);
    QFETCH(Outputs, outputs);
    QFETCH(int, verdict);
    QFETCH(QString, shown);
    QTemporaryDir folder;
    std::vector<SlurmJobRecord> records;
    for (const QString& job : jobs)
    {
        records.push_back(record(job.section(' ', 0, 0), job.section(' ', 1, 1)));
        const QString id = records.back().jobId;
        // A job without an entry gets no file at all, so the rows also cover jobs that have not
        // written any output yet. The file name depends on both the job's name and its id.
        if (outputs.contains(id))
            QVERIFY(writeText(QDir(folder.path()).filePath(SlurmScripts::outputFileName(records.back().name, id)),
                              outputs[id]));
    }
    const ClusterRunStatus run = statusOf(folder.path(), records, states);
    const QString lines = statusLines(run);
    QCOMPARE(int(run.verdict), verdict);
    QVERIFY2(lines.contains(shown), qPrintable(lines));
    // Checks both directions: a finished run shows 100 percent, and a running or failed one must
    // not, even when Slurm has completed all three jobs.
    QCOMPARE(run.percent == 100, verdict == int(ClusterRunVerdict::Done));
}

// The rows run from the plainest case to the most mixed: no failure gives an empty reason, and the
// script's own FAILED text is used without its prefix when the engine printed no error.
void SlurmScriptsTest::failureReasonIsTheEngineError_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no failure") << "[9/12] production MD\nProduction complete\n" << "";
    QTest::newRow("the job's own words")
        << "[0/12] Check GROMACS\n\nFAILED. GROMACS executable not found or not working: gmx_mpi\n"
        << "GROMACS executable not found or not working: gmx_mpi";
    // The ERROR entry names the file and the line to correct, so it wins over the later "Fatal
    // error", which only counts the errors. Its indented second line is joined on with a single
    // space.
    QTest::newRow("an input-file error before the fatal error")
        << "[6/12] minimization\n:-) GROMACS - gmx grompp, 2022.5-Debian_2022.5_2 (-:\n"
           "ERROR 1 [file minim.mdp, line 3]:\n  Invalid enum 'nonsense'\n\n-------\nProgram: gmx grompp\n"
           "Fatal error:\nThere was 1 error in input file(s)\n\nFAILED. The command on line 9 exited with status 1\n"
        << "ERROR 1 [file minim.mdp, line 3]: Invalid enum 'nonsense'";
    // GROMACS wraps long messages, so "not" and "found." must be joined again across the line
    // break. The message ends at the blank line, which keeps the general tips and the second
    // rank's output out of the reason.
    QTest::newRow("an MPI rank's inconsistency, the other rank's abort after it")
        << "[7/12] NVT\n:-) GROMACS - gmx mdrun, 2022.5 (-:\nMPI rank:    0 (out of 2)\n\nInconsistency in user "
           "input:\nCould not do a restart with appending because the checkpoint file was not\nfound.\n\nFor more "
           "information and tips for troubleshooting\nMPI rank:    1 (out of 2)\nCommunication problem\n"
           "FAILED. The command on line 271 exited with status 1: srun\n"
        << "Inconsistency in user input: Could not do a restart with appending because the checkpoint file was not "
           "found.";
}

void SlurmScriptsTest::failureReasonIsTheEngineError()
{
    QFETCH(QString, output);
    QFETCH(QString, reason);
    QCOMPARE(SlurmRun::failureReason(output), reason);
}

// A real 4-frame md.xtc (3 steps, every step saved); each case changes the run around it.
void SlurmScriptsTest::reportTellsWhereTheRunRanAndChecksContinuity_data()
{
    QTest::addColumn<bool>("cluster");
    QTest::addColumn<QString>("nsteps");
    QTest::addColumn<QString>("partFile"); // empty: none
    QTest::addColumn<QStringList>("lines");
    // The numbers follow from the full settings: 2 nodes x 8 ranks give 16 ranks. Only jobs 12 and
    // 14 carry the name production, so there are 2 segments although 4 jobs are listed.
    const QStringList clusterLines = {
        "Where it ran: Slurm cluster, partition gpu-long, wall time per job 48:00:00",
        "Slurm jobs: 11 prepare, 12 production, 13 analysis, 14 production",
        "Engine: gmx_mpi (MPI build), 16 MPI ranks (2 nodes x 8 per node) x 4 OpenMP threads per rank, 2 GPUs per node",
        "Production segments: 2 (jobs 12, 14)"};
    QTest::newRow("cluster run, continuous")
        << true << "3" << ""
        << clusterLines + QStringList{"[PASS] Production output is continuous: no md.partNNNN files.",
                                      "[PASS] md.xtc holds 4 frames; md.mdp asks for 4 (nsteps 3, nstxout-compressed 1, "
                                      "with the starting frame)."};
    // The trajectory stays the same and only the request changes: 5 steps saved at every step,
    // plus the starting frame, make 6 frames against the 4 in the file.
    QTest::newRow("frames missing")
        << true << "5" << ""
        << QStringList{"[FAIL] md.xtc holds 4 frames; md.mdp asks for 6 (nsteps 5, nstxout-compressed 1, with the "
                       "starting frame)."};
    // A file named md.partNNNN is what mdrun writes when it continues without appending, so its
    // presence alone must fail the check.
    QTest::newRow("a continuation that did not append")
        << true << "3" << "md.part0002.xtc"
        << QStringList{"[FAIL] Production output is split into parts (md.part0002.xtc): a continuation did not append "
                       "to md.xtc."};
    // The cluster fields are still filled in here but switched off, so the report must use the
    // local engine and thread count and count one segment without any job records.
    QTest::newRow("this computer") << false << "3" << ""
                                   << QStringList{"Where it ran: this computer (run_project)",
                                                  "Engine: gmx (thread-MPI build), 6 threads (-nt 6)",
                                                  "Production segments: 1"};
}

void SlurmScriptsTest::reportTellsWhereTheRunRanAndChecksContinuity()
{
    QFETCH(bool, cluster);
    QFETCH(QString, nsteps);
    QFETCH(QString, partFile);
    QFETCH(QStringList, lines);
    QTemporaryDir folder;
    QVERIFY(QFile::copy(QStringLiteral(QUORMD_TEST_DATA "/console/md.xtc"), folder.filePath("md.xtc")));
    // A single letter is enough, because the check goes by the file's name and this text could not
    // be read as a trajectory.
    if (!partFile.isEmpty())
        QVERIFY(writeText(folder.filePath(partFile), "x"));
    GromacsProjectSettings settings = fullClusterSettings("gmx_mpi");
    settings.slurm.enabled = cluster;
    settings.cpuThreads = 6;
    if (cluster)
    {
        std::vector<SlurmJobRecord> records;
        for (const QString& job : {"11 prepare", "12 production", "13 analysis", "14 production"})
            records.push_back(record(job.section(' ', 0, 0), job.section(' ', 1, 1)));
        QVERIFY(SlurmClient::writeJobs(folder.path(), records));
    }
    // Four entries are passed with the production file in the last one; the other three stay
    // blank, because the expected lines draw only on md.mdp.
    std::vector<MdpFileValues> mdpFiles(4);
    mdpFiles.back().fileName = "md.mdp";
    mdpFiles.back().nsteps = nsteps;
    mdpFiles.back().nstxoutCompressed = "1";
    const QStringList report = SlurmRun::reportLines(folder.path(), settings, mdpFiles);
    // The report is a list, so contains asks for an entry equal to the whole line. A line with
    // extra text before or after it would not match.
    for (const QString& line : lines)
        QVERIFY2(report.contains(line), qPrintable(report.join('\n')));
}

void SlurmScriptsTest::replicateSetIsAJobArray()
{
    QTemporaryDir root;
    QString set;
    QString error;
    QVERIFY2(generateClusterSet(root, 3, &set, &error), qPrintable(error));
    const QDir folder(set);
    QStringList scripts;
    // These four are the scripts that get started, so they need the execute bit. job_common.sh is
    // left out here and gets only the syntax check further down.
    for (const char* script : {"slurm/job_prepare.sh", "slurm/job_replicate.sh", "slurm/job_statistics.sh", "slurm/submit.sh"})
    {
        QVERIFY2(QFileInfo(folder.filePath(script)).isExecutable(), script);
        scripts << script;
    }
    // The single run's chain would prepare, produce and analyse in the set folder itself.
    for (const char* gone : {"slurm/job_production.sh", "slurm/job_analysis.sh", "rep_01/slurm", "rep_03/slurm"})
        QVERIFY2(!QFileInfo::exists(folder.filePath(gone)), gone);
    QVERIFY(SlurmRun::isClusterReplicateSet(set));
    // The statistics job is missing from this list on purpose: it is not submitted with the others
    // but by the last replicate to finish.
    QCOMPARE(SlurmRun::submittedJobNames(set), QStringList({"prepare", "replicate"}));

    const QString replicate = readTextOrMissing(folder.filePath("slurm/job_replicate.sh"));
    QVERIFY(replicate.contains("\n#SBATCH --array=1-3\n"));
    // The status reads a task's output by the id squeue gives the task.
    QVERIFY(replicate.contains("\n#SBATCH --output=slurm/replicate-%A_%a.out\n"));
    // The replicate job keeps the 2 ranks from the settings, while the statistics job below asks
    // for a single task whatever the rank count is.
    QVERIFY(replicate.contains("\n#SBATCH --ntasks-per-node=2\n"));
    QVERIFY(readTextOrMissing(folder.filePath("slurm/job_statistics.sh")).contains("\n#SBATCH --ntasks=1\n"));
    const QString prepare = readTextOrMissing(folder.filePath("slurm/job_prepare.sh"));
    // The line breaks around run_minimization match a call on a line of its own and not a mention
    // inside other text. The shared preparation stops there, so NVT must not appear in it.
    QVERIFY(prepare.contains("\nrun_minimization\n") && !prepare.contains("run_nvt"));
    QVERIFY(!prepare.contains("--array"));
    // A claim left over from an earlier submission would keep the new replicates from submitting
    // their statistics, so submit.sh has to remove it.
    QVERIFY(readTextOrMissing(folder.filePath("slurm/submit.sh")).contains("rm -rf " + SlurmScripts::statisticsClaimName + "\n"));

    for (const QString& script : scripts + QStringList{"slurm/job_common.sh"})
    {
        const CheckRun syntax = runIn(set, "bash", {"-n", script});
        QVERIFY2(syntax.exitCode == 0, qPrintable(script + ": " + syntax.output));
    }
    const QString shellcheck = QStandardPaths::findExecutable("shellcheck");
    // Unlike the test of the single run's scripts, a missing shellcheck skips only this block and
    // the README checks below still run.
    if (!shellcheck.isEmpty())
    {
        const CheckRun check = runIn(set, shellcheck, QStringList{"-x"} + scripts);
        QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    }
    const QString readme = readTextOrMissing(folder.filePath("README_QUOR_MD.txt"));
    QVERIFY(readme.contains("job_replicate.sh (one job array of 3 tasks"));
    QVERIFY(!readme.contains("job_production.sh"));
    QVERIFY(readTextOrMissing(folder.filePath("rep_02/README_QUOR_MD.txt"))
                .contains("This replicate runs as task 2 of the replicate set's Slurm job array"));
}

void SlurmScriptsTest::replicateTaskWorksInItsFolderAndContinuesAlone_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("folder"); // empty: refused
    // Slurm gives every array task a job id of its own, 57 here, while 55 is the id of the whole
    // array. The task must be called 55_2 in dependencies and records, so the three values differ
    // and a mix-up would show.
    QTest::newRow("array task 2") << QStringList{"SLURM_JOB_ID=57", "SLURM_ARRAY_JOB_ID=55", "SLURM_ARRAY_TASK_ID=2"}
                                  << "" << "rep_02";
    QTest::newRow("outside Slurm, replicate 3") << QStringList() << "3" << "rep_03";
    // The set has replicates 1 to 3, so task 4 is the first number beyond the range.
    QTest::newRow("a task beyond the set") << QStringList{"SLURM_JOB_ID=57", "SLURM_ARRAY_JOB_ID=55", "SLURM_ARRAY_TASK_ID=4"}
                                           << "" << "";
    QTest::newRow("outside Slurm without a number") << QStringList() << "" << "";
}

// A task enters rep_K of its own task id; a segment that must continue submits its own task only
// (sbatch --array=K), after this task, and records the new task as the array names it.
void SlurmScriptsTest::replicateTaskWorksInItsFolderAndContinuesAlone()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, argument);
    QFETCH(QString, folder);
    QTemporaryDir root;
    QString set;
    QString error;
    QVERIFY2(generateClusterSet(root, 3, &set, &error), qPrintable(error));
    // Holds only the script's definitions, so the test can call single functions without starting
    // a simulation.
    QVERIFY(writeText(QDir(set).filePath("slurm/definitions.sh"), replicateDefinitions(set)));
    const bool inArray = !environment.isEmpty();
    // Enters the replicate and prints the folder, task and state folder that result. Only the rows
    // with Slurm variables also ask for a continuation, since outside Slurm there is no running
    // task for a new job to wait for.
    const QString code = "source slurm/definitions.sh; enter_replicate '" + argument
                         + "'; echo \"IN=$PWD TASK=$ARRAY_TASK STATE=$STATE_DIR\"; "
                         + (inArray ? "continue_in_new_job 'test: continuing'" : "");
    const CheckRun run = runWithFakeSlurm(set, code, environment);
    // The refused rows must end with exit code 1 and name the valid range. Nothing further is
    // checked for them, because no replicate was entered.
    if (folder.isEmpty())
    {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains("FAILED. This job runs replicate 1 to 3 of the set"), qPrintable(run.output));
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    // Task 2 is the only array row that gets this far. Outside Slurm the task variable stays empty
    // even though the folder was chosen by the argument.
    const QString task = inArray ? "2" : "";
    QVERIFY2(run.output.contains("IN=" + QDir(set).filePath(folder) + " TASK=" + task + " STATE=" + set
                                 + "/slurm/state/" + folder + "\n"),
             qPrintable(run.output));
    if (!inArray)
        return;
    QVERIFY2(run.output.contains("CONTINUES IN JOB 91_2\n"), qPrintable(run.output));
    // Comparing the whole log also proves that sbatch was called exactly once. The dependency is
    // afterany and not afterok, because a segment that runs into its time limit does not end
    // successfully but still has to be continued.
    QCOMPARE(readTextOrMissing(QDir(set).filePath("slurm/sbatch.log")),
             "--parsable --chdir " + set + " --array=2 --dependency=afterany:55_2 slurm/job_replicate.sh\n");
    std::vector<SlurmJobRecord> records;
    QVERIFY(SlurmClient::readJobs(set, &records));
    QCOMPARE(int(records.size()), 1);
    // The fake answers 91 for the new array, and the record must add the task number. A plain 91
    // would stand for an array and not for replicate 2 alone.
    QCOMPARE(QStringList({records[0].jobId, records[0].name, records[0].dependency}),
             QStringList({"91_2", "replicate", "afterany:55_2"}));
}

void SlurmScriptsTest::lastReplicateToFinishSubmitsTheStatisticsOnce()
{
    QTemporaryDir root;
    QString set;
    QString error;
    QVERIFY2(generateClusterSet(root, 3, &set, &error), qPrintable(error));
    QVERIFY(writeText(QDir(set).filePath("slurm/definitions.sh"), replicateDefinitions(set)));
    // The steps between entering and finishing a replicate do not run here, so the state folder is
    // made by hand. The output of enter_replicate is dropped so that only the finishing messages
    // are checked.
    const QString finish = "source slurm/definitions.sh; enter_replicate > /dev/null; mkdir -p \"$STATE_DIR\"; "
                           "finish_replicate";
    // Task 3 gets the job id 63 in array 55, so a dependency built from the wrong variable would
    // read 63 and not 55_3.
    auto taskEnvironment = [](int task) {
        return QStringList{"SLURM_JOB_ID=6" + QString::number(task), "SLURM_ARRAY_JOB_ID=55",
                           "SLURM_ARRAY_TASK_ID=" + QString::number(task)};
    };
    const QString log = QDir(set).filePath("slurm/sbatch.log");
    // The tasks finish out of order, with task 2 as the last one. This shows that the number of
    // finished replicates triggers the statistics and not the highest task number.
    for (const int task : {3, 1})
    {
        const CheckRun run = runWithFakeSlurm(set, finish, taskEnvironment(task));
        QVERIFY2(run.exitCode == 0 && run.output.contains("still to finish"), qPrintable(run.output));
    }
    // The fake sbatch creates the log on its first call, so a missing file proves that nothing has
    // been submitted yet.
    QVERIFY(!QFileInfo::exists(log));
    const CheckRun last = runWithFakeSlurm(set, finish, taskEnvironment(2));
    QVERIFY2(last.exitCode == 0 && last.output.contains("STATISTICS IN JOB 91\n"), qPrintable(last.output));
    // The statistics wait for task 2 itself, the one that submits them, and use its array name
    // 55_2 rather than its own job id 62.
    QCOMPARE(readTextOrMissing(log), "--parsable --chdir " + set + " --dependency=afterany:55_2 slurm/job_statistics.sh\n");
    std::vector<SlurmJobRecord> records;
    QVERIFY(SlurmClient::readJobs(set, &records));
    QCOMPARE(int(records.size()), 1);
    QCOMPARE(QStringList({records[0].jobId, records[0].name, records[0].dependency}),
             QStringList({"91", "statistics", "afterany:55_2"}));

    // Two replicates that find every replicate finished at the same moment: one submits.
    QVERIFY(QFile::remove(log));
    // The claim from the first round has to go, or neither task would submit. The finished state
    // of the three replicates stays, so both tasks find the set complete at once. Removing the log
    // also makes the fake sbatch answer 91 again.
    QVERIFY(QDir(QDir(set).filePath(SlurmScripts::statisticsClaimName)).removeRecursively());
    // Each task runs in a background subshell with its own exported ids, so the two can overlap,
    // and wait holds the shell until both have ended.
    const QString together = "for task in 1 3; do (export SLURM_JOB_ID=6$task SLURM_ARRAY_TASK_ID=$task; " + finish
                             + ") & done; wait";
    const CheckRun both = runWithFakeSlurm(set, together, {"SLURM_ARRAY_JOB_ID=55"});
    // Both tasks must have seen the complete set, or the single submission checked next would
    // prove nothing about the claim.
    QVERIFY2(both.output.count("Every replicate is complete") == 2, qPrintable(both.output));
    QCOMPARE(readTextOrMissing(log).count("slurm/job_statistics.sh"), 1);
}

// The array waits for the preparation; a preparation that continues in a new job makes the whole
// array, still one pending record, wait for that job instead.
void SlurmScriptsTest::preparationContinuationKeepsTheArrayWaiting()
{
    QTemporaryDir root;
    QString set;
    QString error;
    QVERIFY2(generateClusterSet(root, 3, &set, &error), qPrintable(error));
    const QString script = readTextOrMissing(QDir(set).filePath("slurm/job_prepare.sh"));
    // Cuts the script in the same way as replicateDefinitions does, but at start_job, which is
    // where the preparation begins its work.
    QVERIFY(writeText(QDir(set).filePath("slurm/definitions.sh"), script.left(script.indexOf("\nstart_job\n") + 1)));
    // The fake queue shows array 55 as one pending entry that waits for job 54, the job that is
    // now continuing. This is the line from which the script learns which dependency it has to
    // change.
    const CheckRun run = runWithFakeSlurm(set, "source slurm/definitions.sh; continue_in_new_job 'test: continuing'",
                                          {"SLURM_JOB_ID=54", "FAKE_QUEUE=55_[1-3] afterok:54(unfulfilled)\n"});
    QVERIFY2(run.exitCode == 0 && run.output.contains("CONTINUES IN JOB 91\n"), qPrintable(run.output));
    // The order matters: sbatch has to answer 91 before scontrol can name it. The whole array is
    // updated as job 55 with a single call, and it keeps afterok, so the replicates start only
    // after a successful preparation.
    QCOMPARE(readTextOrMissing(QDir(set).filePath("slurm/sbatch.log")),
             "--parsable --chdir " + set + " --dependency=afterany:54 slurm/job_prepare.sh\n"
             "scontrol update JobId=55 Dependency=afterok:91\n");
}

// Each case: the jobs recorded in a three-replicate set, Slurm's state of each ("id STATE reason"),
// the output files' texts by job id, the verdict and a text a job line or the verdict line holds.
void SlurmScriptsTest::replicateSetStatus_data()
{
    using Outputs = QMap<QString, QString>;
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<Outputs>("outputs");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("shown");

    const int running = int(ClusterRunVerdict::Running);
    const int finished = int(ClusterRunVerdict::Done);
    const int failed = int(ClusterRunVerdict::Failed);
    const QStringList set = {"11 prepare", "12 replicate"};
    const QStringList prepared = {"11 COMPLETED None"};
    // The keys are task ids as Slurm writes them: 12_2 is task 2 of array 12. The "complete" line
    // in an output is what marks a replicate as finished.
    const Outputs complete = {{"12_1", "[10/12] Continuous no-jump trajectory\nReplicate 1/3 complete.\n"},
                              {"12_2", "[10/12] Continuous no-jump trajectory\nReplicate 2/3 complete.\n"},
                              {"12_3", "[10/12] Continuous no-jump trajectory\nReplicate 3/3 complete.\n"}};
    const QStringList tasksCompleted = {"12_1 COMPLETED None", "12_2 COMPLETED None", "12_3 COMPLETED None"};
    Outputs withStatistics = complete;
    withStatistics.insert("16", "=== Statistics across the 3 replicates ===\n[11/12] pipeline complete\nDONE\n");

    // Slurm lists waiting tasks as one entry with a range. The status has to unfold 12_[1-3], so
    // that replicate 3 gets its own line under the id 12_3.
    QTest::newRow("the array waits for the preparation")
        << set << QStringList({"11 RUNNING None", "12_[1-3] PENDING Dependency"})
        << Outputs({{"11", "[6/12] minimization\n"}}) << running << "replicate 3/3 job 12_3: PENDING (Dependency)";
    QTest::newRow("tasks run side by side, one still waits")
        << set << prepared + QStringList({"12_1 RUNNING None", "12_2 RUNNING None", "12_[3] PENDING Resources"})
        << Outputs({{"12_1", "[9/12] production MD\n"}, {"12_2", "[8/12] NPT\n"}}) << running
        << "replicate 3/3 job 12_3: PENDING (Resources)";
    // Task 12_2 ended as COMPLETED, but its output hands over to 15_2, so replicate 2 is judged by
    // the new job and counts as unfinished: 2 of 3.
    Outputs continued = complete;
    continued["12_2"] = "[9/12] production MD\nCONTINUES IN JOB 15_2\n";
    continued["15_2"] = "[7/12] NVT\n[8/12] NPT\n[9/12] production MD\n";
    QTest::newRow("a replicate continues alone")
        << set + QStringList{"15_2 replicate"} << prepared + tasksCompleted + QStringList{"15_2 RUNNING None"}
        << continued << running << "replicate 2/3 job 15_2: RUNNING · [9/12] production MD\nCluster run: RUNNING · 86% · replicates finished 2/3";
    // Replicate 3 is still running, yet the verdict is already failed, because the set can no
    // longer become complete without a new submission. The reason names the replicate and its
    // folder.
    Outputs engineError = complete;
    engineError["12_2"] = "[8/12] NPT\n:-) GROMACS - gmx grompp, 2022.5 (-:\nFatal error:\nnpt.gro not found\n\n"
                          "FAILED. The command on line 9 exited with status 1: grompp\n";
    QTest::newRow("a failed replicate fails the set")
        << set << prepared + QStringList({"12_1 COMPLETED None", "12_2 FAILED NonZeroExitCode", "12_3 RUNNING None"})
        << engineError << failed << "Cluster run: FAILED · replicate 2/3 (rep_02): Fatal error: npt.gro not found";
    // There is a moment between the last replicate and the record of the statistics job. The set
    // must show as running then, neither done nor failed.
    QTest::newRow("every replicate complete, the statistics not yet recorded")
        << set << prepared + tasksCompleted << complete << running << "replicates finished 3/3";
    // The output wins over Slurm's state: replicate 2 printed its completion line before the time
    // limit struck, so the TIMEOUT does not count as a failure.
    QTest::newRow("a replicate complete in its job's last seconds")
        << set << prepared + QStringList({"12_1 COMPLETED None", "12_2 TIMEOUT TimeLimit", "12_3 COMPLETED None"})
        << complete << running << "replicates finished 3/3";
    QTest::newRow("the statistics printed DONE")
        << set + QStringList{"16 statistics"} << prepared + tasksCompleted + QStringList{"16 COMPLETED None"}
        << withStatistics << finished << "Cluster run: DONE";
    // Slurm gives one state for the whole array, and it applies to each of its tasks, which is why
    // 12_2 shows as UNKNOWN. The completion lines and DONE in the outputs still make the set
    // finished.
    QTest::newRow("forgotten tasks judged by their output")
        << set + QStringList{"16 statistics"} << prepared + QStringList({"12 UNKNOWN None", "16 COMPLETED None"})
        << withStatistics << finished << "replicate 2/3 job 12_2: UNKNOWN";
    // The outputs still contain the DONE of the earlier statistics job 16. It belongs to the first
    // submission and must not finish the second one, whose replicates are complete but whose
    // statistics are not recorded. Task 22_3 counts as finished while Slurm still has it running.
    Outputs resubmitted = withStatistics;
    resubmitted.insert("22_1", "Replicate 1/3 complete.\n");
    resubmitted.insert("22_2", "Replicate 2/3 complete.\n");
    resubmitted.insert("22_3", "Replicate 3/3 complete.\n");
    QTest::newRow("a resubmission's replicates complete, its statistics not yet recorded")
        << set + QStringList({"16 statistics", "21 prepare", "22 replicate"})
        << prepared + tasksCompleted
               + QStringList({"16 COMPLETED None", "21 COMPLETED None", "22_1 COMPLETED None", "22_2 COMPLETED None",
                              "22_3 RUNNING None"})
        << resubmitted << running << "replicates finished 3/3";
    // All replicates are complete, so the failure belongs to the statistics job and the verdict
    // line gives its reason without naming a replicate.
    Outputs statisticsFailed = complete;
    statisticsFailed.insert("16", "FAILED. quormd-cli not found: /opt/quormd/bin/quormd-cli\n");
    QTest::newRow("the statistics failed")
        << set + QStringList{"16 statistics"} << prepared + tasksCompleted + QStringList{"16 FAILED NonZeroExitCode"}
        << statisticsFailed << failed << "Cluster run: FAILED · quormd-cli not found";
}

void SlurmScriptsTest::replicateSetStatus()
{
    using Outputs = QMap<QString, QString>;
    QFETCH(QStringList, jobs);
    QFETCH(QStringList, states);
    QFETCH(Outputs, outputs);
    QFETCH(int, verdict);
    QFETCH(QString, shown);
    QTemporaryDir folder;
    // No project is generated here: a stub of the replicate job script and the set's record below
    // are enough to stand for a replicate set, which keeps the rows quick and independent of the
    // generator.
    QVERIFY(writeText(QDir(folder.path()).filePath(SlurmScripts::jobScriptName("replicate")), "#!/usr/bin/env bash\n"));
    ReplicateSetRecord set;
    set.replicates = 3;
    set.baseSeed = 100;
    // One seed for each replicate, so the list has to grow together with the count above.
    set.seeds = {101, 102, 103};
    QVERIFY(ReplicateSet::write(folder.path(), set));
    std::vector<SlurmJobRecord> records;
    for (const QString& job : jobs)
        records.push_back(record(job.section(' ', 0, 0), job.section(' ', 1, 1)));
    for (auto output = outputs.cbegin(); output != outputs.cend(); ++output)
    {
        // The name is derived from the id, because the outputs are keyed by id only: 11 is a
        // preparation, 16 the statistics and the rest replicates. A row that needs the output of
        // another preparation, such as job 21, has to extend this.
        const QString name = output.key() == "11" ? "prepare" : output.key() == "16" ? "statistics" : "replicate";
        QVERIFY(writeText(QDir(folder.path()).filePath(SlurmScripts::outputFileName(name, output.key())), output.value()));
    }
    const ClusterRunStatus run = statusOf(folder.path(), records, states);
    const QString lines = statusLines(run);
    QCOMPARE(int(run.verdict), verdict);
    QVERIFY2(lines.contains(shown), qPrintable(lines));
    QCOMPARE(run.percent == 100, verdict == int(ClusterRunVerdict::Done));
    QCOMPARE(run.replicates, 3);
    // The second argument of verdictLine switches to Chinese. One row is enough to check that the
    // verdict, the replicate and its folder are translated while the engine's message stays in
    // English.
    if (QByteArray(QTest::currentDataTag()) == "a failed replicate fails the set")
        QVERIFY2(SlurmRun::verdictLine(run, true).startsWith("叢集執行：失敗 · 重複模擬 2/3（rep_02）：Fatal error"),
                 qPrintable(SlurmRun::verdictLine(run, true)));
}

// A replicate's report: the set's preparation and statistics, its own task's jobs, and as its
// production segments those of them that ran production.
void SlurmScriptsTest::replicateReportNamesItsTaskJobs()
{
    QTemporaryDir set;
    const QDir folder(set.path());
    QVERIFY(writeText(folder.filePath(SlurmScripts::jobScriptName("replicate")), "#!/usr/bin/env bash\n"));
    ReplicateSetRecord replicateSet;
    replicateSet.replicates = 3;
    replicateSet.seeds = {-1, -1, -1};
    QVERIFY(ReplicateSet::write(set.path(), replicateSet));
    std::vector<SlurmJobRecord> records;
    // The three forms of replicate records: 12 is a whole array, 14_2 and 15_2 are continuations
    // of replicate 2, and 17_3 belongs to replicate 3. In the report of rep_02 the array must
    // appear as 12_2, and 17_3 must be left out.
    for (const char* job : {"11 prepare", "12 replicate", "14_2 replicate", "15_2 replicate", "17_3 replicate", "16 statistics"})
        records.push_back(record(QString(job).section(' ', 0, 0), QString(job).section(' ', 1, 1)));
    QVERIFY(SlurmClient::writeJobs(set.path(), records));
    // All of these jobs are called replicate, so only their outputs tell which ones ran
    // production. Task 12_2 stopped in NVT and is not counted, which leaves 14_2 and 15_2 as the 2
    // segments.
    const QMap<QString, QString> outputs = {
        {"12_2", "[7/12] NVT\nNVT: 500 steps\n"},
        {"14_2", "[9/12] production MD\nProduction MD: 5000 steps, this segment for at most 0.0100 h\n"},
        {"15_2", "[9/12] production MD\nProduction MD: continuing from checkpoint at step 2400 of 5000\n"},
        {"17_3", "[9/12] production MD\nProduction MD: continuing from checkpoint at step 100 of 5000\n"}};
    for (auto output = outputs.cbegin(); output != outputs.cend(); ++output)
        QVERIFY(writeText(folder.filePath(SlurmScripts::outputFileName("replicate", output.key())), output.value()));
    // The folder stays empty: its name and its place inside the set are all that tie the report to
    // replicate 2, since the job records lie in the set folder above it.
    QVERIFY(QDir().mkpath(folder.filePath("rep_02")));
    std::vector<MdpFileValues> mdpFiles(4);
    GromacsProjectSettings settings = shortClusterSettings();
    const QStringList report = SlurmRun::reportLines(folder.filePath("rep_02"), settings, mdpFiles);
    for (const char* line : {"Slurm jobs: 11 prepare, 12_2 replicate, 14_2 replicate, 15_2 replicate, 16 statistics",
                             "Production segments: 2 (jobs 14_2, 15_2)"})
        QVERIFY2(report.contains(QString(line)), qPrintable(report.join('\n')));
}

// Starts a QCoreApplication and no GUI application, so the test also runs on a machine without a
// display.
QTEST_GUILESS_MAIN(SlurmScriptsTest)
#include "tst_slurmscripts.moc"

