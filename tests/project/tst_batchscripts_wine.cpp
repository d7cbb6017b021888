// The Windows batch scripts of a generated project, run by Wine's cmd against a stand-in gmx.exe
// built as a Windows console program (cmd waits for it and reads its exit code, which a Linux
// program started from Wine would not give). The engine sits in a folder whose name holds a space,
// "&", "!" and "%", the project in one with a space and "&": every stage marker and the end line in
// order, the failure labels with exit code 1, the neutralisation retry, the GPU probe's CPU
// fallback, and a quote in the engine path that stays text.
//
// What Wine 8's cmd does differently from Windows, and the tests therefore leave alone: it expands
// a "%" again inside an expanded value (so the project folder holds none: "cd /d "%~dp0"" would
// lose it), its findstr always reports a match (the refused second warning is skipped then), and
// "(echo X) | program" prints X instead of piping it (the stand-in reads no group names).
#include "model/pdbmodel.h"
#include "preflight/preflightreport.h"
#include "project/gromacsproject.h"
#include "project/replicateproject.h"
#include "project/runcontinuation.h"
#include "scriptoutput.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <map>

namespace
{

struct CmdRun
{
    int exitCode = -1; // -1 when cmd did not finish within two minutes
    QString output;    // standard output and error, merged, line ends as "\n"
};

// note and the end of output: a failure message is cut after about a thousand characters, and a
// script's output matters most where it stopped.
QString withOutputEnd(const QString& note, const QString& output)
{
    return note + QStringLiteral("\n...\n") + output.right(700);
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A Windows build writes the scripts in text mode, so their lines end with CR LF there.
bool giveWindowsLineEnds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    file.close();
    return writeBytes(path, text.replace("\r\n", "\n").replace("\n", "\r\n"));
}

// The path as a Windows program under Wine names it: drive Z: is the Linux root.
QString winePath(const QString& linuxPath)
{
    return QStringLiteral("Z:") + QDir::cleanPath(linuxPath);
}

// Checksums of every file below folder by relative path, without the files and folders named.
std::map<QString, QByteArray> checksums(const QString& folder, const QStringList& leftOut)
{
    std::map<QString, QByteArray> sums;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
    {
        const QString path = files.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        QFile file(path);
        if (!leftOut.contains(relative.section(QLatin1Char('/'), 0, 0)) && file.open(QIODevice::ReadOnly))
            sums[relative] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
    }
    return sums;
}

// What a run stopped or finished in its production leaves, NVT and NPT complete: run inputs and
// checkpoints whose text is what gmx dump prints of them, md.cpt at checkpointStep of 1000.
bool writeProductionFiles(const QString& folder, int checkpointStep)
{
    const QByteArray stageInput = "nsteps = 500\ninit-step = 0\ndt = 0.002\n";
    for (const auto& [name, text] : std::initializer_list<std::pair<const char*, QByteArray>>{
             {"em.gro", "minimised\n"}, {"processed.pdb", "END\n"}, {"nvt.tpr", stageInput},
             {"nvt.cpt", "step = 500\n"}, {"npt.tpr", stageInput}, {"npt.cpt", "step = 500\n"},
             {"md.tpr", "nsteps = 1000\ninit-step = 0\ndt = 0.002\n"},
             {"md.cpt", "step = " + QByteArray::number(checkpointStep) + "\n"}, {"md.xtc", "frames to the checkpoint\n"},
             {"md.log", "log\n"}, {"md.edr", "energies\n"}, {"md.gro", "last frame\n"}})
        if (!writeBytes(QDir(folder).filePath(name), text))
            return false;
    return true;
}

// What cmd prints when a metacharacter split a command line or a file went missing.
const QStringList cmdComplaints = {QStringLiteral("Can't recognize"), QStringLiteral("not recognized"),
                                   QStringLiteral("File not found"), QStringLiteral("Fatal error")};

} // namespace

class BatchScriptsWineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runProjectUnderCmd_data();
    void runProjectUnderCmd();
    void runAnalysisUnderCmd_data();
    void runAnalysisUnderCmd();
    void quoteInTheEnginePathStaysText();
    void continueAndExtendUnderCmd_data();
    void continueAndExtendUnderCmd();
    void replicateSetContinueAndExtendUnderCmd_data();
    void replicateSetContinueAndExtendUnderCmd();

private:
    QProcessEnvironment wineEnvironment() const;
    bool runWine(const QStringList& arguments, int timeoutMs) const;
    QString generatedProject(const QString& gmxPath, bool useGpu, QString* error);
    QString generatedSet(QString* error);
    CmdRun runScript(const QString& folder, const QString& script, const QString& failingCalls,
                     const QString& failureOutput, const QString& failingAfterWriting = QString()) const;

    QTemporaryDir root;
    QString wine;
    QString fakeGmx;        // Linux path of the stand-in gmx.exe
    QString pathEngineFolder; // a copy of it that Wine's cmd finds as "gmx" on its PATH
    bool findstrWorks = false;
    int projectCount = 0;
};

QProcessEnvironment BatchScriptsWineTest::wineEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WINEPREFIX"), root.filePath(QStringLiteral("wine-prefix")));
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // Console programs need no display; without one, Wine opens no window either.
    environment.insert(QStringLiteral("DISPLAY"), QString());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    // No Mono, Gecko or menu entries for a throw-away prefix.
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml,winemenubuilder.exe=d"));
    if (!pathEngineFolder.isEmpty())
        environment.insert(QStringLiteral("WINEPATH"), winePath(pathEngineFolder).replace('/', '\\'));
    return environment;
}

// Runs a Wine helper with its output discarded: the Wine server it starts outlives it, and must
// not hold the test's pipes open.
bool BatchScriptsWineTest::runWine(const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(wineEnvironment());
    process.setWorkingDirectory(root.path());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(arguments.first(), arguments.mid(1));
    if (!process.waitForFinished(timeoutMs))
    {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void BatchScriptsWineTest::initTestCase()
{
    wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    const QString wineserver = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-gcc"));
    if (wine.isEmpty() || wineserver.isEmpty())
        QSKIP("wine is not installed (Debian packages wine and wine64): the batch scripts are not run");
    if (compiler.isEmpty())
        QSKIP("x86_64-w64-mingw32-gcc is not installed (Debian package gcc-mingw-w64-x86-64): no stand-in gmx.exe");
    QVERIFY(root.isValid());

    const QString engineFolder = root.filePath(QStringLiteral("R&D Tools! 100%"));
    QVERIFY(QDir().mkpath(engineFolder));
    fakeGmx = engineFolder + QStringLiteral("/gmx.exe");
    QProcess build;
    build.setProcessChannelMode(QProcess::MergedChannels);
    build.start(compiler, {QStringLiteral("-O1"), QStringLiteral("-o"), fakeGmx, QStringLiteral(QUORMD_FAKE_GMX_SOURCE)});
    QVERIFY(build.waitForFinished(60000));
    QVERIFY2(build.exitCode() == 0, build.readAll().constData());
    pathEngineFolder = root.filePath(QStringLiteral("path engine"));
    QVERIFY(QDir().mkpath(pathEngineFolder) && QFile::copy(fakeGmx, pathEngineFolder + QStringLiteral("/gmx.exe")));

    // Continuing and extending ask gmx dump for the steps of the run inputs and checkpoints; the
    // "gmx" this program finds first prints the test's files, which hold what a dump would print.
    const QString dumpFolder = root.filePath(QStringLiteral("dump gmx"));
    QVERIFY(QDir().mkpath(dumpFolder));
    QFile dump(dumpFolder + QStringLiteral("/gmx"));
    QVERIFY(dump.open(QIODevice::WriteOnly));
    dump.write("#!/bin/sh\n[ \"$1\" = dump ] && exec cat \"$3\"\nexit 1\n");
    dump.close();
    QVERIFY(dump.setPermissions(dump.permissions() | QFileDevice::ExeOwner));
    qputenv("PATH", dumpFolder.toLocal8Bit() + ':' + qgetenv("PATH"));

    // One server for all runs, and a prefix made once: its first start takes most of the time.
    // The server ends 30 s after its last client, also when the test does not get to stop it.
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("wine-prefix"))));
    QVERIFY(runWine({wineserver, QStringLiteral("-p30")}, 30000));
    QVERIFY2(runWine({wine, QStringLiteral("wineboot"), QStringLiteral("-i")}, 180000), "wineboot -i failed");

    // Wine 8's findstr is a stub that finds every text.
    QVERIFY(writeBytes(root.filePath(QStringLiteral("findstr_probe.txt")), "There was 1 WARNING\r\n"));
    findstrWorks = !runWine({wine, QStringLiteral("cmd"), QStringLiteral("/c"), QStringLiteral("findstr"),
                             QStringLiteral("/C:absent"), QStringLiteral("findstr_probe.txt")},
                            60000);
}

void BatchScriptsWineTest::cleanupTestCase()
{
    const QString wineserver = QStandardPaths::findExecutable(QStringLiteral("wineserver"));
    if (!wineserver.isEmpty() && root.isValid())
        runWine({wineserver, QStringLiteral("-k")}, 30000);
}

// A project generated for one small protein into a new folder under "Quor R&D runs"; its batch
// scripts with Windows line ends. Returns the folder, empty on failure.
QString BatchScriptsWineTest::generatedProject(const QString& gmxPath, bool useGpu, QString* error)
{
    PdbProtein protein;
    if (!PdbModel::loadPdb(QStringLiteral(QUORMD_TEST_DATA "/3al1_protein.pdb"), protein, error))
        return QString();
    GromacsProjectSettings settings;
    settings.projectDir = root.filePath(QStringLiteral("Quor R&D runs/run %1").arg(++projectCount));
    settings.gmxPath = gmxPath;
    settings.useGpu = useGpu;
    if (!GromacsProject::generate(settings, {protein}, PreflightReport(), error))
        return QString();
    for (const QString& script : {QStringLiteral("run_project.bat"), QStringLiteral("run_analysis.bat")})
    {
        if (!giveWindowsLineEnds(QDir(settings.projectDir).filePath(script)))
        {
            *error = QStringLiteral("cannot rewrite ") + script;
            return QString();
        }
    }
    return settings.projectDir;
}

// Starts cmd in the project folder, as the workbench does, on the script named relative to it.
CmdRun BatchScriptsWineTest::runScript(const QString& folder, const QString& script, const QString& failingCalls,
                                       const QString& failureOutput, const QString& failingAfterWriting) const
{
    QProcessEnvironment environment = wineEnvironment();
    environment.insert(QStringLiteral("FAKE_GMX_FAIL"), failingCalls);
    environment.insert(QStringLiteral("FAKE_GMX_FAILURE_OUTPUT"), failureOutput);
    environment.insert(QStringLiteral("FAKE_GMX_FAIL_AFTER_WRITING"), failingAfterWriting);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // Delayed expansion on, as a registry setting can turn it on for every cmd: the scripts turn
    // it off, or the "!" of the engine folder would be taken for a variable.
    process.start(wine, {QStringLiteral("cmd"), QStringLiteral("/V:ON"), QStringLiteral("/c"), script});
    CmdRun run;
    if (!process.waitForFinished(120000))
    {
        process.kill();
        process.waitForFinished();
        run.output = QStringLiteral("did not finish: ") + script;
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAll()).remove(QLatin1Char('\r'));
    return run;
}

void BatchScriptsWineTest::runProjectUnderCmd_data()
{
    QTest::addColumn<bool>("useGpu");
    QTest::addColumn<QString>("failingCalls"); // globs over the gmx arguments, separated by "|"
    QTest::addColumn<QString>("failureOutput");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expectedInOrder");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("gpuRuntimeMode"); // the line of GPU_RUNTIME_MODE.txt
    QTest::addColumn<bool>("needsFindstr");

    const QString netCharge = QStringLiteral("System has non-zero total charge: 4.000000\nThere was 1 WARNING");
    const QString firstNeutralGrompp = QStringLiteral("grompp * -o ions_neutral.tpr");
    const QString retry = QStringLiteral("Retrying neutralisation preprocessing with -maxwarn 1");
    const QString failedLabel = QStringLiteral("FAILED. See the first GROMACS error above.");
    const QString advice = QStringLiteral("If the log reports Long Bond or excluded-atom distance warnings");

    QTest::newRow("every stage: net-charge retry, GPU probe falls back to CPU")
        << true << firstNeutralGrompp + "|mdrun * -nb gpu *" << netCharge << 0
        << pipelineStageMarkers.mid(0, 5)
               + QStringList{"There was 1 WARNING", retry,
                             "gmx grompp -f ions.mdp -c solvated.gro -p topol.top -o ions_neutral.tpr -maxwarn 1",
                             "gmx genion -s ions_neutral.tpr -o solv_neutral.gro"}
               + pipelineStageMarkers.mid(5, 1)
               + QStringList{"-o solv_nacl.gro", "-c solv_nacl.gro", "-o solv_kcl.gro"} + pipelineStageMarkers.mid(6, 1)
               + QStringList{"gmx mdrun -deffnm em -nb cpu"} + pipelineStageMarkers.mid(7, 1)
               + QStringList{"GPU compatibility probe failed. Quor MD will continue safely in CPU mode.",
                             "gmx mdrun -s nvt.tpr -deffnm quor_gpu_probe -nsteps 1 -nb gpu -noappend",
                             "gmx mdrun -deffnm nvt -nb cpu"}
               + pipelineStageMarkers.mid(8, 1) + QStringList{"gmx mdrun -deffnm npt -nb cpu"} + pipelineStageMarkers.mid(9, 1)
               + QStringList{"gmx mdrun -deffnm md -nb cpu"} + pipelineStageMarkers.mid(10, 1)
               + QStringList{"-o md_raw_protein_trajectory.xtc", "-o md_gui_nojump.xtc", "-o md_gui_fitted.xtc",
                             "-o md_bound_cluster.xtc"}
               + pipelineStageMarkers.mid(11)
        << cmdComplaints + QStringList{"FAILED", "WARNING:", "-deffnm nvt -nb gpu", "trajectory.pdb"}
        << "GPU runtime probe failed; MD stages continue in CPU mode." << false;
    QTest::newRow("GPU probe passes: MD stages on the GPU")
        << true << "" << "" << 0
        << QStringList{"GPU compatibility probe passed.", "gmx mdrun -deffnm nvt -nb gpu", "gmx mdrun -deffnm npt -nb gpu",
                       "gmx mdrun -deffnm md -nb gpu", "DONE"}
        << cmdComplaints + QStringList{"FAILED", retry}
        << "GPU runtime probe passed; MD stages use GPU non-bonded acceleration." << false;
    QTest::newRow("failing step reaches the fail label")
        << false << "grompp -f minim.mdp *" << "Invalid minim.mdp" << 1
        << pipelineStageMarkers.mid(6, 1) + QStringList{"gmx grompp -f minim.mdp", "Invalid minim.mdp", failedLabel, advice}
        << QStringList{"gmx mdrun -deffnm em", "[7/12]", "DONE"} << "CPU mode selected before runtime GPU probe."
        << false;
    QTest::newRow("net charge with a second warning stops")
        << false << firstNeutralGrompp << "System has non-zero total charge: 4.000000\nThere were 2 warnings" << 1
        << QStringList{"[4/12]", "There were 2 warnings", failedLabel} << QStringList{retry, "[5/12]"}
        << "CPU mode selected before runtime GPU probe." << true;
}

void BatchScriptsWineTest::runProjectUnderCmd()
{
    QFETCH(bool, useGpu);
    QFETCH(QString, failingCalls);
    QFETCH(QString, failureOutput);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expectedInOrder);
    QFETCH(QStringList, absent);
    QFETCH(QString, gpuRuntimeMode);
    QFETCH(bool, needsFindstr);
    if (needsFindstr && !findstrWorks)
        QSKIP("this Wine's findstr finds every text, so the script cannot tell the warnings apart under it");
    QString error;
    const QString folder = generatedProject(winePath(fakeGmx), useGpu, &error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));

    const CmdRun run = runScript(folder, QStringLiteral("run_project.bat"), failingCalls, failureOutput);

    QVERIFY2(run.exitCode == exitCode, qPrintable(withOutputEnd("output:", run.output)));
    QVERIFY2(run.output.contains("GROMACS executable: " + winePath(fakeGmx).replace('/', '\\') + "\n"),
             qPrintable(withOutputEnd("output:", run.output)));
    const QString missing = missingInOrder(run.output, expectedInOrder);
    QVERIFY2(missing.isEmpty(), qPrintable(withOutputEnd("missing or out of order: " + missing, run.output)));
    const QString present = presentOf(run.output, absent);
    QVERIFY2(present.isEmpty(), qPrintable(withOutputEnd("unexpected: " + present, run.output)));
    QFile mode(QDir(folder).filePath(QStringLiteral("GPU_RUNTIME_MODE.txt")));
    QVERIFY(mode.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(mode.readAll()), gpuRuntimeMode + QStringLiteral("\r\n"));
}

void BatchScriptsWineTest::runAnalysisUnderCmd_data()
{
    QTest::addColumn<QString>("failingCalls");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expectedInOrder");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("every step")
        << "" << 0
        << QStringList{"[1/7] Build continuous no-jump protein trajectory", "-o md_analysis_continuous.xtc -pbc nojump",
                       "[2/7]", "-o md_vmd_fitted.xtc", "[3/7]",
                       "-o rmsd.xvg", "[4/7]", "-o rmsf.xvg -res -fit", "[5/7]", "-o gyrate.xvg", "[6/7]",
                       "-surface group System -o protein_sasa.xvg", "[7/11]", "-o temperature.xvg", "[8/11]",
                       "-o pressure.xvg", "[9/11]", "-o density.xvg", "[10/11]", "-o potential_energy.xvg",
                       "[11/11] Core GROMACS analysis complete", "PPI-specific distance"}
        << cmdComplaints + QStringList{"failed", "WARNING", "md_analysis_continuous.pdb"};
    QTest::newRow("failing step reaches the fail label")
        << "rms *" << 1 << QStringList{"[3/7]", "gmx rms -s", "Analysis failed. Check the first GROMACS error above."}
        << QStringList{"[4/7]", "exit code 0"};
    QTest::newRow("energy term only warns")
        << "energy -f md.edr -o density.xvg" << 0
        << QStringList{"[9/11]", "WARNING: Density output could not be generated.", "[10/11]", "[11/11]"}
        << QStringList{"Analysis failed", "WARNING: Pressure"};
}

void BatchScriptsWineTest::runAnalysisUnderCmd()
{
    QFETCH(QString, failingCalls);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expectedInOrder);
    QFETCH(QStringList, absent);
    QString error;
    const QString folder = generatedProject(winePath(fakeGmx), false, &error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));
    // What a finished production run leaves for the analysis.
    for (const QString& name : {QStringLiteral("md.tpr"), QStringLiteral("md.xtc"), QStringLiteral("md.edr"),
                                QStringLiteral("processed.pdb")})
        QVERIFY(writeBytes(QDir(folder).filePath(name), "run output\n"));

    const CmdRun run = runScript(folder, QStringLiteral("run_analysis.bat"), failingCalls, QString());

    QVERIFY2(run.exitCode == exitCode, qPrintable(withOutputEnd("output:", run.output)));
    const QString missing = missingInOrder(run.output, expectedInOrder);
    QVERIFY2(missing.isEmpty(), qPrintable(withOutputEnd("missing or out of order: " + missing, run.output)));
    const QString present = presentOf(run.output, absent);
    QVERIFY2(present.isEmpty(), qPrintable(withOutputEnd("unexpected: " + present, run.output)));
}

// No Windows file name holds a quote; one in the configured path must not end the quoting and let
// the rest of the path run as a command.
void BatchScriptsWineTest::quoteInTheEnginePathStaysText()
{
    QString error;
    const QString folder =
        generatedProject(winePath(root.filePath(QStringLiteral(R"(x" & echo INJECTED & "/gmx.exe)"))), false, &error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));

    const CmdRun run = runScript(folder, QStringLiteral("run_project.bat"), QString(), QString());

    QVERIFY2(run.exitCode == 1, qPrintable(withOutputEnd("output:", run.output)));
    QVERIFY2(run.output.contains(R"(x" & echo INJECTED & "\gmx.exe)"), qPrintable(withOutputEnd("output:", run.output)));
    const QString missing = missingInOrder(run.output, {"[0/12] Check GROMACS", "FAILED."});
    QVERIFY2(missing.isEmpty(), qPrintable(withOutputEnd("missing or out of order: " + missing, run.output)));
    const QStringList lines = run.output.split(QLatin1Char('\n'));
    QVERIFY2(std::none_of(lines.begin(), lines.end(),
                          [](const QString& line) { return line.trimmed() == QLatin1String("INJECTED"); }),
             qPrintable(withOutputEnd("output:", run.output)));
    QVERIFY2(!run.output.contains("[1/12]"), qPrintable(withOutputEnd("output:", run.output)));
}

void BatchScriptsWineTest::continueAndExtendUnderCmd_data()
{
    QTest::addColumn<int>("checkpointStep");       // of md.cpt; the production's last step is 1000
    QTest::addColumn<double>("extendNs");          // 0: continue the run
    QTest::addColumn<QString>("failingAfterWriting"); // gmx calls that write their outputs, then fail
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expectedInOrder");
    QTest::addColumn<QString>("recorded"); // a line of the validation report's record, or empty

    const QStringList exports = pipelineStageMarkers.mid(10);
    QTest::newRow("stopped production continues from its checkpoint")
        << 600 << 0.0 << "" << 0
        << QStringList{"[9/12] production MD continued from its checkpoint: step 600 of 1000",
                       "gmx mdrun -deffnm md -cpi md.cpt -append"} + exports
        << "continue of md, step 600 to 1000";
    QTest::newRow("finished production extended")
        << 1000 << 0.002 << "" << 0
        << QStringList{"[9/12] production MD extended by 2 ps: step 1000 to 2000",
                       "gmx convert-tpr -s md.tpr -extend 2 -o md_extended.tpr",
                       "gmx mdrun -deffnm md -cpi md.cpt -append",
                       "The production run is longer now"} + exports
        << "extend of md, step 1000 to 2000";
    QTest::newRow("failed extension restores the run")
        << 1000 << 0.002 << "mdrun -deffnm md *" << 1
        << QStringList{"[9/12] production MD extended by 2 ps", "The run stopped after writing its outputs",
                       "The extension failed; the run is as it was before it.", "FAILED."}
        << "";
}

// A generated run stopped or finished in its production, with run inputs and checkpoints whose
// text is what gmx dump prints of them, continued or extended by its batch file under cmd.
void BatchScriptsWineTest::continueAndExtendUnderCmd()
{
    QFETCH(int, checkpointStep);
    QFETCH(double, extendNs);
    QFETCH(QString, failingAfterWriting);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expectedInOrder);
    QFETCH(QString, recorded);
    QString error;
    const QString folder = generatedProject(QStringLiteral("gmx"), false, &error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));
    const QDir run(folder);
    QVERIFY(writeProductionFiles(folder, checkpointStep));
    const QStringList written = {"extend_run.sh", "extend_run.bat", RunContinuation::extensionBackupName};
    const auto before = checksums(folder, written);

    QString summary;
    const bool scripted = extendNs > 0.0 ? RunContinuation::writeExtendScript(folder, extendNs, QString(), &summary, &error)
                                         : RunContinuation::writeContinueScript(folder, QString(), &summary, &error);
    QVERIFY2(scripted, qPrintable(error));
    const QString script = extendNs > 0.0 ? QStringLiteral("extend_run.bat") : QStringLiteral("continue_run.bat");
    QVERIFY(giveWindowsLineEnds(run.filePath(script)));
    const CmdRun result = runScript(folder, script, QString(), QString(), failingAfterWriting);

    QVERIFY2(result.exitCode == exitCode, qPrintable(withOutputEnd("output:", result.output)));
    const QString missing = missingInOrder(result.output, expectedInOrder);
    QVERIFY2(missing.isEmpty(), qPrintable(withOutputEnd("missing or out of order: " + missing, result.output)));
    const QString present = presentOf(result.output, cmdComplaints);
    QVERIFY2(present.isEmpty(), qPrintable(withOutputEnd("unexpected: " + present, result.output)));
    if (!recorded.isEmpty())
        QVERIFY2(RunContinuation::reportLines(folder).join('\n').contains(recorded),
                 qPrintable(withOutputEnd(RunContinuation::reportLines(folder).join('\n'), result.output)));
    if (extendNs > 0.0 && exitCode == 0)
    {
        QFile mdp(run.filePath("md.mdp"));
        QVERIFY(mdp.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(mdp.readAll()).contains(QRegularExpression("\nnsteps\\s*=\\s*2000\\s*\n")));
    }
    if (exitCode != 0)
    {
        const auto after = checksums(folder, written);
        for (const auto& [path, sum] : after)
            QVERIFY2(before.count(path) && before.at(path) == sum, qPrintable("changed or new: " + path));
        QCOMPARE(after.size(), before.size());
    }
}

// A replicate set of two generated for "gmx" into a new folder under "Quor R&D runs", its
// preparation finished. Returns the folder, empty on failure.
QString BatchScriptsWineTest::generatedSet(QString* error)
{
    PdbProtein protein;
    if (!PdbModel::loadPdb(QStringLiteral(QUORMD_TEST_DATA "/3al1_protein.pdb"), protein, error))
        return QString();
    GromacsProjectSettings settings;
    settings.projectDir = root.filePath(QStringLiteral("Quor R&D runs/set %1").arg(++projectCount));
    settings.gmxPath = QStringLiteral("gmx");
    if (!ReplicateProject::generate(settings, 2, {protein}, PreflightReport(), error)
        || !writeBytes(QDir(settings.projectDir).filePath(QStringLiteral("em.gro")), "minimised\n"))
        return QString();
    return settings.projectDir;
}

void BatchScriptsWineTest::replicateSetContinueAndExtendUnderCmd_data()
{
    QTest::addColumn<bool>("extend");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expectedInOrder");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("rep_02 stopped: only it continues")
        << false << 0
        << QStringList{"rep_01 is complete; it is left as it is.", "=== Replicate 2/2: rep_02 ===",
                       "[9/12] production MD continued from its checkpoint: step 600 of 1000",
                       "[11/12] pipeline complete", "=== Replicate set complete: 2 replicates ===", "DONE"}
        << QStringList{"=== Replicate 1/2", "FAILED"};
    QTest::newRow("extension stops at rep_02, whose exports fail")
        << true << 1
        << QStringList{"=== Replicate 1/2: rep_01 ===", "[9/12] production MD extended by 2 ps", "DONE",
                       "=== Replicate 2/2: rep_02 ===", "[9/12] production MD extended by 2 ps", "FAILED.",
                       "Extended: rep_01. Not begun: none.",
                       "FAILED. rep_02 failed; see its messages above (a failed extension leaves it as it was)."}
        << QStringList{"Extended: rep_01, rep_02."};
}

// The set's batch file calls the batch files it wrote into the replicates; rep_01 finished its
// production, rep_02 stopped at step 600 (continue) or finished too (extend).
void BatchScriptsWineTest::replicateSetContinueAndExtendUnderCmd()
{
    QFETCH(bool, extend);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expectedInOrder);
    QFETCH(QStringList, absent);
    QString error;
    const QString set = generatedSet(&error);
    QVERIFY2(!set.isEmpty(), qPrintable(error));
    const QDir rep01(QDir(set).filePath(QStringLiteral("rep_01")));
    const QDir rep02(QDir(set).filePath(QStringLiteral("rep_02")));
    QVERIFY(writeProductionFiles(rep01.path(), 1000) && writeBytes(rep01.filePath("md_gui_nojump.xtc"), "exported\n"));
    QVERIFY(writeProductionFiles(rep02.path(), extend ? 1000 : 600));
    if (extend)
        QVERIFY(QFile::remove(rep02.filePath("processed.pdb")));

    const bool scripted = extend ? RunContinuation::writeExtendScript(set, 0.002, QString(), nullptr, &error)
                                 : RunContinuation::writeContinueScript(set, QString(), nullptr, &error);
    QVERIFY2(scripted, qPrintable(error));
    const QString script = extend ? QStringLiteral("extend_run.bat") : QStringLiteral("continue_run.bat");
    for (const QString& folder : {set, rep01.path(), rep02.path()})
        if (QFileInfo::exists(QDir(folder).filePath(script)))
            QVERIFY(giveWindowsLineEnds(QDir(folder).filePath(script)));
    QCOMPARE(QFileInfo::exists(rep01.filePath(script)), extend);
    const CmdRun result = runScript(set, script, QString(), QString());

    QVERIFY2(result.exitCode == exitCode, qPrintable(withOutputEnd("output:", result.output)));
    const QString missing = missingInOrder(result.output, expectedInOrder);
    QVERIFY2(missing.isEmpty(), qPrintable(withOutputEnd("missing or out of order: " + missing, result.output)));
    const QString present = presentOf(result.output, absent + QStringList{"not recognized", "Can't recognize"});
    QVERIFY2(present.isEmpty(), qPrintable(withOutputEnd("unexpected: " + present, result.output)));
}

QTEST_GUILESS_MAIN(BatchScriptsWineTest)
#include "tst_batchscripts_wine.moc"
