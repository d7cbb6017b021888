// The pipeline and analysis scripts: the default texts against reference files, what each setting
// changes in them, and the shell versions checked by bash and shellcheck and run against a
// stand-in gmx that fails on demand.
#include "project/gromacsproject.h"
#include "scriptoutput.h"

#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using ScriptFunction = QString (*)(const GromacsProjectSettings&);

// One expected change of a script text: every occurrence of from becomes to.
struct TextEdit
{
    // Matched literally and with case, and it must occur in the text as the earlier edits of the
    // list left it, because edited() turns a missing target into a failure note.
    QString from;
    // May contain from itself, as " -nt 8 -nb cpu" does for " -nb cpu": the inserted text is not
    // searched again by the same edit.
    QString to;
};
using TextEdits = QList<TextEdit>;

// QTest::addColumn and QFETCH carry values in QVariant, so the types used as columns have to be
// registered. The macro must stand at global scope and before the first use, hence its place ahead
// of the unnamed namespace.
Q_DECLARE_METATYPE(ScriptFunction)
Q_DECLARE_METATYPE(GromacsProjectSettings)
Q_DECLARE_METATYPE(TextEdits)

namespace
{

// Starts from the default settings and lets the callable change them in place, so a test row names
// just the fields that differ. As a template it takes capturing lambdas, which a plain function
// pointer would not.
template <typename Change>
GromacsProjectSettings changedSettings(Change change)
{
    GromacsProjectSettings settings;
    change(settings);
    return settings;
}

// A file that cannot be opened yields a message as its text. The comparison then fails and shows
// the file name, instead of stopping here or comparing with an empty text.
QString referenceText(const QString& fileName)
{
    QFile file(QStringLiteral(QUORMD_TEST_DATA "/golden/") + fileName);
    // Text mode turns CRLF into LF while reading, so the reference files compare equal with either
    // line ending on disk.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("cannot read ") + file.fileName();
    return QString::fromUtf8(file.readAll());
}

// Names the first line where the texts differ, so a failure shows what changed.
QString firstDifference(const QString& actual, const QString& expected)
{
    const QStringList actualLines = actual.split(QLatin1Char('\n'));
    const QStringList expectedLines = expected.split(QLatin1Char('\n'));
    // Runs to the end of the longer text, so surplus lines on either side are found too.
    for (int i = 0; i < std::max(actualLines.size(), expectedLines.size()); ++i)
    {
        const QString got = actualLines.value(i, QStringLiteral("<end of text>"));
        const QString want = expectedLines.value(i, QStringLiteral("<end of text>"));
        // The last two values go in through one arg() call, which fills both places in a single
        // pass. Script lines hold percent signs, and with chained calls a "%3" inside the actual
        // line would be taken for a placeholder.
        if (got != want)
            return QStringLiteral("line %1\n  actual:   %2\n  expected: %3").arg(i + 1).arg(got, want);
    }
    return QString();
}

// A macro rather than a function, because QVERIFY2 returns from the function it stands in and
// reports that place: a failure must end the test itself. Both arguments are evaluated once. A
// comma inside an argument has to be within parentheses, or the preprocessor splits it there;
// braces do not protect it.
#define COMPARE_TEXT(actual, expected)                                                                        \
    do                                                                                                         \
    {                                                                                                          \
        const QString actualText = (actual);                                                                   \
        const QString expectedText = (expected);                                                               \
        QVERIFY2(actualText == expectedText, qPrintable(firstDifference(actualText, expectedText)));           \
    } while (false)

// Applies the edits to text. An edit whose from text is missing yields a note naming it instead,
// so that the comparison fails rather than pass on an unchanged text.
QString edited(QString text, const TextEdits& edits)
{
    // The edits run in list order, each on the result of the one before, so a later edit also sees
    // text that an earlier one inserted.
    for (const TextEdit& edit : edits)
    {
        if (!text.contains(edit.from))
            return QStringLiteral("edit target not in the default text: ") + edit.from;
        text.replace(edit.from, edit.to);
    }
    return text;
}

// The text from the line after marker up to the start of the line beginning with end.
QString section(const QString& text, const QString& marker, const QString& end)
{
    // The marker has to end its line, which the appended line break checks; a longer line that
    // merely starts with the marker is passed over. The first match counts.
    const int start = text.indexOf(marker + QLatin1Char('\n'));
    if (start < 0)
        return QStringLiteral("no line ") + marker;
    // The extra 1 steps over the line break that ends the marker line.
    const int from = start + marker.size() + 1;
    // The search begins at from itself, and the line break before end is kept in the result. When
    // one blank line separates marker and end, that break is found at from, the length is from + 1
    // - from = 1, and the result is "\n", as the rows without salt expect.
    return text.mid(from, text.indexOf(QLatin1Char('\n') + end, from) + 1 - from);
}

// Stands in for gmx: prints its arguments, reads the piped group names, and either fails for the
// calls whose arguments match the glob FAKE_GMX_FAIL or creates the file named after -o.
// Writes every -o file (a trajectory PDB as one whole frame) unless told otherwise: FAKE_GMX_FAIL
// fails a call, FAKE_GMX_SIGNAL kills it, FAKE_GMX_TRUNCATE writes a frame cut short with exit 0
// (as GROMACS does on a full disk), FAKE_GMX_FILL_DISK leaves the folder unable to take data.
const char* const standInGmx = R"(#!/usr/bin/env bash
echo "gmx $*"
cat > /dev/null
case "$*" in
    $FAKE_GMX_FAIL)
        printf '%s\n' "$FAKE_GMX_FAILURE_OUTPUT"
        exit 1
        ;;
    $FAKE_GMX_SIGNAL)
        kill -9 $$
        ;;
esac
frame='MODEL        1\nATOM      1  CA  GLY A   1       1.000   2.000   3.000  1.00  0.00           C\nTER\nENDMDL\n'
case "$*" in
    $FAKE_GMX_TRUNCATE) frame='MODEL        1\nATOM      1  CA  GLY A   1       1.000   2.0' ;;
esac
case "$*" in
    $FAKE_GMX_FILL_DISK) mkdir -p .quor_write_check ;;
esac
while [ $# -gt 1 ]; do
    if [ "$1" = "-o" ]; then
        case "$2" in
            *.pdb) printf "$frame" > "$2" ;;
            *) : > "$2" ;;
        esac
    fi
    shift
done
)";

// Opened without text mode, so line breaks stay LF on every platform, as bash needs. Existing
// content is replaced, and a write that takes fewer bytes than the UTF-8 text has counts as
// failure.
bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

bool writeExecutable(const QString& path, const QString& text)
{
    return writeFile(path, text) && QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

// The stand-in engine written into folder; its path, empty when it could not be written.
QString standInEngineIn(const QTemporaryDir& folder)
{
    const QString gmx = folder.filePath(QStringLiteral("gmx"));
    return writeExecutable(gmx, standInGmx) ? gmx : QString();
}

// Empty md.tpr, md.xtc and processed.pdb, which the analysis script checks for, except missingFile.
bool writeAnalysisInputs(const QTemporaryDir& folder, const QString& missingFile = QString())
{
    for (const QString& name : {QStringLiteral("md.tpr"), QStringLiteral("md.xtc"), QStringLiteral("processed.pdb")})
        if (name != missingFile && !writeFile(folder.filePath(name), QString()))
            return false;
    return true;
}

struct ScriptRun
{
    // Stays -1 when the program does not start, runs out of time or is itself ended by a signal.
    // No expected exit code in the rows is negative, so such a run cannot match one.
    int exitCode = -1;
    QString output; // standard output and error, merged
};

// How the stand-in misbehaves: each field is a glob over the gmx arguments, empty for never.
struct StandInFaults
{
    // Compared with the whole argument string, so a pattern without a closing * must reach its
    // end. "genion * -neutral" matches the call that ends in -neutral, and a full grompp line does
    // not match the same line followed by " -maxwarn 1".
    QString failingCall;
    QString failureOutput;
    QString killedCall;
    // The call writes its file and exits with 0, so the exit status does not give the damage away.
    // This has an effect on .pdb outputs alone, since files of other types are created empty
    // anyway.
    QString truncatingCall;
    // The call still writes its own output and exits with 0. It leaves a directory named
    // .quor_write_check in the current folder, where it stays for the rest of the run and blocks a
    // later attempt to write a file of that name.
    QString diskFillingCall;
};

// Runs program with arguments in folder, standard input closed; the stand-in misbehaves per faults.
ScriptRun runInFolder(const QString& folder, const QString& program, const QStringList& arguments,
                      const StandInFaults& faults = StandInFaults())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variables are set on every run, empty ones included, so values inherited from the
    // calling shell cannot switch on a fault.
    environment.insert(QStringLiteral("FAKE_GMX_FAIL"), faults.failingCall);
    environment.insert(QStringLiteral("FAKE_GMX_FAILURE_OUTPUT"), faults.failureOutput);
    environment.insert(QStringLiteral("FAKE_GMX_SIGNAL"), faults.killedCall);
    environment.insert(QStringLiteral("FAKE_GMX_TRUNCATE"), faults.truncatingCall);
    environment.insert(QStringLiteral("FAKE_GMX_FILL_DISK"), faults.diskFillingCall);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    // One merged stream keeps standard output and error in the order they were written, which the
    // checks for texts in order rely on.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    ScriptRun run;
    // Waits up to 120000 ms, which is two minutes. The call also returns false when the program
    // could not be started, so both cases take this branch.
    if (!process.waitForFinished(120000))
    {
        // The process is killed and then waited for, so that the QProcess object is not destroyed
        // while its program still runs.
        process.kill();
        process.waitForFinished();
        run.output = QStringLiteral("did not finish: ") + program + QLatin1Char(' ') + arguments.join(' ');
        return run;
    }
    // exitCode() has a meaning only after a normal exit. This concerns the started program itself:
    // a gmx call killed inside a script leaves bash running, and the script then ends with its own
    // code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// What is wrong with a script's run: another exit code, an expected text missing or out of
// order, or an absent one present; empty when nothing is.
QString outputMismatch(const ScriptRun& run, int exitCode, const QStringList& expectedInOrder,
                       const QStringList& absent)
{
    // The exit code comes first, and every message carries the whole output, so a failing row can
    // be understood without running it again. The numbers are filled in before the output is
    // appended, so percent signs in the output are left alone.
    if (run.exitCode != exitCode)
        return QStringLiteral("exit code %1 instead of %2\n").arg(run.exitCode).arg(exitCode) + run.output;
    const QString missing = missingInOrder(run.output, expectedInOrder);
    if (!missing.isEmpty())
        return "missing or out of order: " + missing + "\n" + run.output;
    const QString present = presentOf(run.output, absent);
    if (!present.isEmpty())
        return "unexpected: " + present + "\n" + run.output;
    return QString();
}

// The failure label of run_project.sh: an empty line, "FAILED." with what failed, and the advice.
const QRegularExpression failedBlock(QStringLiteral(
    "\n\nFAILED\\. [^\n]+\n"
    "If the log reports Long Bond or excluded-atom distance warnings, repair the input structure; do not bypass "
    "them\\.\n"));

// Shared by the bash and shellcheck tests, so that both look at the same texts. The rows hold
// finished scripts, generated while the table is built.
void addShellScriptRows()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("run_project.sh, defaults") << GromacsProject::runShell(GromacsProjectSettings());
    QTest::newRow("run_project.sh, GPU, 8 threads, seed, no salt, hydrogens kept")
        << GromacsProject::runShell(changedSettings([](GromacsProjectSettings& s) {
               // This row moves several settings away from their defaults at once, so the optional
               // parts of the script are checked in their other form too.
               s.useGpu = true;
               s.cpuThreads = 8;
               s.randomSeed = 42;
               // With both molarities at 0 the salt steps drop out of the script, which leaves
               // stage 5 with nothing but the copy of the neutralised structure.
               s.naclMolar = 0;
               s.kclMolar = 0;
               s.ignoreHydrogens = false;
           }));
    QTest::newRow("run_analysis.sh") << GromacsProject::analysisShell(GromacsProjectSettings());
}

// The number, counted from 1, of the first line of text that contains part; 0 when none does.
int lineNumberOf(const QString& text, const QString& part)
{
    // Splitting at line breaks gives the numbering bash uses for a script. As the first match
    // wins, a part that occurs more than once must mean its first line.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int index = 0; index < lines.size(); ++index)
        if (lines[index].contains(part))
            return index + 1;
    return 0;
}

// The test needs the folder to outlive the returned path, because QTemporaryDir removes the file
// together with the folder.
QString writtenScript(const QTemporaryDir& folder, const QString& script)
{
    const QString path = folder.filePath(QStringLiteral("script.sh"));
    return writeExecutable(path, script) ? path : QString();
}

} // namespace

class PipelineScriptsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: the one ending in _data fills the table, then its partner
    // runs once per row. Renaming one without the other breaks the link.
    void defaultTextsMatchReferenceFiles_data();
    void defaultTextsMatchReferenceFiles();
    void numbersIgnoreTheLocale();
    void settingsChangeOnlyTheirOwnText_data();
    void settingsChangeOnlyTheirOwnText();
    void saltStepsChainTheIonStructures_data();
    void saltStepsChainTheIonStructures();
    void gmxPathIsWrittenForEachInterpreter_data();
    void gmxPathIsWrittenForEachInterpreter();
    void shellReadsTheGmxPathLiterally();
    void shellScriptsPassBashSyntaxCheck_data();
    void shellScriptsPassBashSyntaxCheck();
    void shellScriptsPassShellcheck_data();
    void shellScriptsPassShellcheck();
    void runShellFollowsTheBatchControlFlow_data();
    void runShellFollowsTheBatchControlFlow();
    void viewerStageFailsOnlyOnLostTrajectories_data();
    void viewerStageFailsOnlyOnLostTrajectories();
    void analysisShellFollowsTheBatchControlFlow_data();
    void analysisShellFollowsTheBatchControlFlow();
    void analysisShellRefusesACutShortTrajectory();
    void shellFailureLabelSaysWhatFailed_data();
    void shellFailureLabelSaysWhatFailed();
};

void PipelineScriptsTest::defaultTextsMatchReferenceFiles_data()
{
    // The column holds a function pointer, so one test body serves all four generators. QFETCH
    // must name the same type as addColumn.
    QTest::addColumn<ScriptFunction>("script");
    QTest::addColumn<QString>("referenceFile");
    QTest::newRow("run_project.bat") << &GromacsProject::runBatch << "run_project_default.bat";
    QTest::newRow("run_project.sh") << &GromacsProject::runShell << "run_project_default.sh";
    QTest::newRow("run_analysis.bat") << &GromacsProject::analysisBatch << "run_analysis_default.bat";
    QTest::newRow("run_analysis.sh") << &GromacsProject::analysisShell << "run_analysis_default.sh";
}

void PipelineScriptsTest::defaultTextsMatchReferenceFiles()
{
    QFETCH(ScriptFunction, script);
    QFETCH(QString, referenceFile);
    // The whole text has to match, so an intended change to a default script also needs a new
    // reference file. The tests of single settings start from the same files and shift with them.
    COMPARE_TEXT(script(GromacsProjectSettings()), referenceText(referenceFile));
}

// The box distance and molarities use a decimal point also where the locale uses a comma.
void PipelineScriptsTest::numbersIgnoreTheLocale()
{
    // A default-constructed QLocale copies the default in force at this moment, so it has to be
    // created before setDefault() is called below.
    const QLocale previous;
    // COMPARE_TEXT returns from the function on failure. The guard restores the locale on that way
    // out as well, so the tests that follow do not run under the German one.
    const auto restore = qScopeGuard([&previous] { QLocale::setDefault(previous); });
    // German writes a decimal comma, so a number formatted through the default locale would turn
    // "-d 1.00" into "-d 1,00" and "-conc 0.030" into "-conc 0,030".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    COMPARE_TEXT(GromacsProject::runBatch(GromacsProjectSettings()), referenceText("run_project_default.bat"));
    COMPARE_TEXT(GromacsProject::runShell(GromacsProjectSettings()), referenceText("run_project_default.sh"));
}

void PipelineScriptsTest::settingsChangeOnlyTheirOwnText_data()
{
    QTest::addColumn<GromacsProjectSettings>("settings");
    QTest::addColumn<TextEdits>("batchEdits");
    QTest::addColumn<TextEdits>("shellEdits");

    // The default text holds mdrun calls in both forms, and the thread option has to appear in all
    // of them. The leading space keeps the edit on the option itself.
    const TextEdits eightThreads = {{" -nb cpu", " -nt 8 -nb cpu"}, {" -nb gpu", " -nt 8 -nb gpu"}};
    // Requesting the GPU is expected to change the line that reports the check and the value
    // tested at run time. The GPU and CPU calls are both in the script either way, because the
    // choice between them is made while it runs.
    QTest::newRow("8 threads, GPU requested")
        << changedSettings([](GromacsProjectSettings& s) {
               s.cpuThreads = 8;
               s.useGpu = true;
           })
        << eightThreads + TextEdits{{"check: no", "check: yes"}, {R"(if /I "no"=="yes")", R"(if /I "yes"=="yes")"}}
        << eightThreads + TextEdits{{"check: no", "check: yes"}, {R"(GPU_REQUESTED="no")", R"(GPU_REQUESTED="yes")"}};
    // One thread is a real limit and is written out. It must not be treated like the default,
    // which writes no -nt at all.
    const TextEdits oneThread = {{" -nb cpu", " -nt 1 -nb cpu"}, {" -nb gpu", " -nt 1 -nb gpu"}};
    QTest::newRow("1 thread") << changedSettings([](GromacsProjectSettings& s) { s.cpuThreads = 1; }) << oneThread
                              << oneThread;
    // No edits are listed, so a count of -4 has to give exactly the default text, without "-nt
    // -4".
    QTest::newRow("negative thread count leaves the choice to GROMACS")
        << changedSettings([](GromacsProjectSettings& s) { s.cpuThreads = -4; }) << TextEdits() << TextEdits();

    // White space counts here: the default has two spaces before -ignh, and leaving the option out
    // keeps one of them at the end of the line.
    const TextEdits keptHydrogens = {{"-water tip3p  -ignh\n", "-water tip3p \n"}};
    QTest::newRow("hydrogens kept") << changedSettings([](GromacsProjectSettings& s) { s.ignoreHydrogens = false; })
                                    << keptHydrogens << keptHydrogens;
    const TextEdits otherForceField = {{"-ff amber99sb-ildn -water tip3p", "-ff oplsaa -water spce"}};
    QTest::newRow("force field and water model as stored") << changedSettings([](GromacsProjectSettings& s) {
        s.forceField = "oplsaa";
        s.waterModel = "spce";
    }) << otherForceField << otherForceField;
    // 2.346 rounds to 2.35, where cutting off the digits would give 2.34. The space after the
    // number makes the edit match the complete value.
    const TextEdits roundedBox = {{"-d 1.00 ", "-d 2.35 "}};
    QTest::newRow("box distance rounded to 2 decimals")
        << changedSettings([](GromacsProjectSettings& s) { s.boxDistanceNm = 2.346; }) << roundedBox << roundedBox;
    // The dump time is in picoseconds and has to follow the production length, since a time of
    // 1000 lies beyond the end of a 250 ps run.
    const TextEdits shortRunDump = {{"-dump 1000", "-dump 250"}};
    QTest::newRow("last-frame dump at the production length")
        << changedSettings([](GromacsProjectSettings& s) { s.productionPs = 250; }) << shortRunDump << shortRunDump;

    // The default script calls genion three times: to neutralise, for 0.030 M NaCl and for 0.120 M
    // KCl. The line break in each target pins the end of the command, so the seed must come last
    // there.
    const TextEdits seeded = {{"-neutral\n", "-neutral -seed 20260525\n"},
                              {"-conc 0.030\n", "-conc 0.030 -seed 20260525\n"},
                              {"-conc 0.120\n", "-conc 0.120 -seed 20260525\n"}};
    QTest::newRow("seed on every genion call")
        << changedSettings([](GromacsProjectSettings& s) { s.randomSeed = 20260525; }) << seeded << seeded;
    // Zero is written like any other seed; a test for a value above zero in the generator would
    // lose it and fail this row.
    const TextEdits seedZero = {{"-neutral\n", "-neutral -seed 0\n"},
                                {"-conc 0.030\n", "-conc 0.030 -seed 0\n"},
                                {"-conc 0.120\n", "-conc 0.120 -seed 0\n"}};
    QTest::newRow("seed 0 is a seed") << changedSettings([](GromacsProjectSettings& s) { s.randomSeed = 0; })
                                      << seedZero << seedZero;
    // A negative value means that no seed was chosen, so the option is left out and the text
    // equals the default.
    QTest::newRow("negative seed leaves genion its own")
        << changedSettings([](GromacsProjectSettings& s) { s.randomSeed = -7; }) << TextEdits() << TextEdits();
}

void PipelineScriptsTest::settingsChangeOnlyTheirOwnText()
{
    QFETCH(GromacsProjectSettings, settings);
    QFETCH(TextEdits, batchEdits);
    QFETCH(TextEdits, shellEdits);
    // The expected text is the reference file with the row's edits applied. A setting that changes
    // anything beyond those edits fails, and so does one that changes less.
    COMPARE_TEXT(GromacsProject::runBatch(settings), edited(referenceText("run_project_default.bat"), batchEdits));
    COMPARE_TEXT(GromacsProject::runShell(settings), edited(referenceText("run_project_default.sh"), shellEdits));
}

void PipelineScriptsTest::saltStepsChainTheIonStructures_data()
{
    QTest::addColumn<double>("naclMolar");
    QTest::addColumn<double>("kclMolar");
    // The value begins with the blank line after the marker and ends with the line break before
    // the copy command. This is why the raw strings below start and end with an empty line.
    QTest::addColumn<QString>("batchSteps"); // between the stage marker and the copy to solv_ions.gro
    // The shell version has no error check after each command. Its stop on failure is tested by
    // running it, further below.
    QTest::addColumn<QString>("shellSteps");
    // The last structure written in the chain, which the script copies to solv_ions.gro so that
    // later stages read one fixed name.
    QTest::addColumn<QString>("finalIonGro");
    QTest::addColumn<QString>("headerMolarities"); // NaCl, KCl as the script headers print them

    // Without salt a single blank line remains in the stage, and the neutralised structure itself
    // is copied.
    QTest::newRow("no salt") << 0.0 << 0.0 << "\n" << "\n" << "solv_neutral.gro" << "0.000 0.000";
    // 0.15 is printed with three decimals as 0.150. The new structure is built from
    // solv_neutral.gro and becomes the one that is copied.
    QTest::newRow("NaCl only") << 0.15 << 0.0 << R"(
echo Adding neutral NaCl pairs: 0.150 M
"gmx" grompp -f ions.mdp -c solv_neutral.gro -p topol.top -o ions_nacl.tpr
if errorlevel 1 goto fail
echo SOL | "gmx" genion -s ions_nacl.tpr -o solv_nacl.gro -p topol.top -pname NA -nname CL -conc 0.150
if errorlevel 1 goto fail

)" << R"(
echo "Adding neutral NaCl pairs: 0.150 M"
"$GMX" grompp -f ions.mdp -c solv_neutral.gro -p topol.top -o ions_nacl.tpr
echo SOL | "$GMX" genion -s ions_nacl.tpr -o solv_nacl.gro -p topol.top -pname NA -nname CL -conc 0.150

)" << "solv_nacl.gro" << "0.150 0.000";
    // No solv_nacl.gro exists in this case, so the KCl step has to read solv_neutral.gro; a fixed
    // input name would make grompp fail.
    QTest::newRow("KCl only reads the neutralised structure") << 0.0 << 1.0 << R"(
echo Adding neutral KCl pairs: 1.000 M
"gmx" grompp -f ions.mdp -c solv_neutral.gro -p topol.top -o ions_kcl.tpr
if errorlevel 1 goto fail
echo SOL | "gmx" genion -s ions_kcl.tpr -o solv_kcl.gro -p topol.top -pname K -nname CL -conc 1.000
if errorlevel 1 goto fail

)" << R"(
echo "Adding neutral KCl pairs: 1.000 M"
"$GMX" grompp -f ions.mdp -c solv_neutral.gro -p topol.top -o ions_kcl.tpr
echo SOL | "$GMX" genion -s ions_kcl.tpr -o solv_kcl.gro -p topol.top -pname K -nname CL -conc 1.000

)" << "solv_kcl.gro" << "0.000 1.000";
    // The KCl step has to start from solv_nacl.gro. genion also updates topol.top, so going back
    // to solv_neutral.gro would lose the NaCl ions from the coordinates while the topology still
    // lists them.
    QTest::newRow("KCl added to the NaCl result") << 0.03 << 0.12 << R"(
echo Adding neutral NaCl pairs: 0.030 M
"gmx" grompp -f ions.mdp -c solv_neutral.gro -p topol.top -o ions_nacl.tpr
if errorlevel 1 goto fail
echo SOL | "gmx" genion -s ions_nacl.tpr -o solv_nacl.gro -p topol.top -pname NA -nname CL -conc 0.030
if errorlevel 1 goto fail

echo Adding neutral KCl pairs: 0.120 M
"gmx" grompp -f ions.mdp -c solv_nacl.gro -p topol.top -o ions_kcl.tpr
if errorlevel 1 goto fail
echo SOL | "gmx" genion -s ions_kcl.tpr -o solv_kcl.gro -p topol.top -pname K -nname CL -conc 0.120
if errorlevel 1 goto fail

)" << R"(
echo "Adding neutral NaCl pairs: 0.030 M"
"$GMX" grompp -f ions.mdp -c solv_neutral.gro -p topol.top -o ions_nacl.tpr
echo SOL | "$GMX" genion -s ions_nacl.tpr -o solv_nacl.gro -p topol.top -pname NA -nname CL -conc 0.030

echo "Adding neutral KCl pairs: 0.120 M"
"$GMX" grompp -f ions.mdp -c solv_nacl.gro -p topol.top -o ions_kcl.tpr
echo SOL | "$GMX" genion -s ions_kcl.tpr -o solv_kcl.gro -p topol.top -pname K -nname CL -conc 0.120

)" << "solv_kcl.gro" << "0.030 0.120";
    // Negative values add no steps, just like zero, yet the header prints them as they were given:
    // -0.1 becomes -0.100.
    QTest::newRow("negative molarities add nothing")
        << -0.1 << -0.2 << "\n" << "\n" << "solv_neutral.gro" << "-0.100 -0.200";
}

void PipelineScriptsTest::saltStepsChainTheIonStructures()
{
    QFETCH(double, naclMolar);
    QFETCH(double, kclMolar);
    QFETCH(QString, batchSteps);
    QFETCH(QString, shellSteps);
    QFETCH(QString, finalIonGro);
    QFETCH(QString, headerMolarities);
    const GromacsProjectSettings settings = changedSettings([&](GromacsProjectSettings& s) {
        s.naclMolar = naclMolar;
        s.kclMolar = kclMolar;
    });
    const QString batch = GromacsProject::runBatch(settings);
    const QString shell = GromacsProject::runShell(settings);
    // The same stage title appears in both scripts and differs just in the echo around it, bare in
    // the batch file and quoted in the shell script.
    const QString marker = QStringLiteral("[5/12] add requested neutral background salts");

    // The stage is cut out up to the first line that starts with the copy command. A salt step
    // that itself began a line with "copy " or "cp " would cut the section short.
    COMPARE_TEXT(section(batch, QStringLiteral("echo ") + marker, QStringLiteral("copy ")), batchSteps);
    COMPARE_TEXT(section(shell, QStringLiteral("echo \"") + marker + QLatin1Char('"'), QStringLiteral("cp ")),
                 shellSteps);
    // The line breaks on both sides make this a match of a whole line, so nothing may stand before
    // or after the command.
    QVERIFY(batch.contains(QStringLiteral("\ncopy ") + finalIonGro + QStringLiteral(" solv_ions.gro >nul\n")));
    QVERIFY(shell.contains(QStringLiteral("\ncp ") + finalIonGro + QStringLiteral(" solv_ions.gro\n")));

    // The first value is NaCl and the second KCl. The header lines say "Added" and the steps say
    // "Adding", so these checks cannot be met by a step, and they hold for rows without any salt
    // too.
    const QStringList molarities = headerMolarities.split(QLatin1Char(' '));
    QVERIFY(batch.contains(QStringLiteral("\necho Added neutral NaCl pairs: %1 M\n").arg(molarities[0])));
    QVERIFY(batch.contains(QStringLiteral("\necho Added neutral KCl pairs: %1 M\n").arg(molarities[1])));
    QVERIFY(shell.contains(QStringLiteral("\necho \"Added neutral NaCl pairs: %1 M\"\n").arg(molarities[0])));
    QVERIFY(shell.contains(QStringLiteral("\necho \"Added neutral KCl pairs: %1 M\"\n").arg(molarities[1])));
}

void PipelineScriptsTest::gmxPathIsWrittenForEachInterpreter_data()
{
    QTest::addColumn<QString>("gmxPath");
    // Inside quotes cmd takes & | < > and ^ literally, so they stay as they are. Slashes become
    // backslashes, a percent sign is doubled, and so is a quote.
    QTest::addColumn<QString>("batchGmx");   // between the quotes of a batch command
    // This line is echoed without quotes, so ^ & | < > and the quote each get a caret in front.
    // The percent sign is doubled here as well, because a caret does not protect it.
    QTest::addColumn<QString>("echoedGmx");  // on the batch echo line
    // The shell value stands in double quotes, where a backslash is special only before $, `, ",
    // another backslash or a line break. The one in D:\Program therefore stays single, while one
    // at the end of the path is doubled.
    QTest::addColumn<QString>("shellGmx");
    QTest::newRow("Windows path with slashes")
        << "C:/GROMACS/bin/gmx.exe" << R"(C:\GROMACS\bin\gmx.exe)" << R"(C:\GROMACS\bin\gmx.exe)"
        << "C:/GROMACS/bin/gmx.exe";
    QTest::newRow("Windows path with backslashes")
        << R"(D:\Program Files (x86)\GROMACS\bin\gmx.exe)" << R"(D:\Program Files (x86)\GROMACS\bin\gmx.exe)"
        << R"(D:\Program Files (x86)\GROMACS\bin\gmx.exe)" << R"(D:\Program Files (x86)\GROMACS\bin\gmx.exe)";
    // Spaces, tabs and line breaks around the path go in all three forms. The batch forms turn the
    // slashes round for a Unix path too.
    QTest::newRow("surrounding white space trimmed")
        << " \t/usr/local/gromacs/bin/gmx_mpi \n" << R"(\usr\local\gromacs\bin\gmx_mpi)"
        << R"(\usr\local\gromacs\bin\gmx_mpi)" << "/usr/local/gromacs/bin/gmx_mpi";
    // The difference between the two batch forms: R&D stays as it is between quotes and becomes
    // R^&D on the echo line, where a bare & would start a second command.
    QTest::newRow("ampersand in a folder name")
        << "C:/R&D Tools/GROMACS/bin/gmx.exe" << R"(C:\R&D Tools\GROMACS\bin\gmx.exe)"
        << R"(C:\R^&D Tools\GROMACS\bin\gmx.exe)" << "C:/R&D Tools/GROMACS/bin/gmx.exe";
    // Parentheses and the exclamation mark stay unescaped in both batch forms; the five characters
    // ^ & | < > get a caret on the echo line.
    QTest::newRow("every cmd metacharacter")
        << "C:/a^b&c|d<e>f(g)h!i/gmx.exe" << R"(C:\a^b&c|d<e>f(g)h!i\gmx.exe)"
        << R"(C:\a^^b^&c^|d^<e^>f(g)h!i\gmx.exe)" << "C:/a^b&c|d<e>f(g)h!i/gmx.exe";
    // cmd expands percent signs inside quotes as well, so both batch forms double them. For bash
    // the character is ordinary.
    QTest::newRow("percent sign doubled in batch files")
        << "C:/100%/gmx.exe" << R"(C:\100%%\gmx.exe)" << R"(C:\100%%\gmx.exe)" << "C:/100%/gmx.exe";
    // A bare quote would end the quoted path and let cmd read "& del" as a command of its own.
    // Doubled it stays inside. The slash of /q turns into a backslash like any other slash in the
    // path.
    QTest::newRow("a quote cannot close the quoting")
        << R"(C:/x" & del /q * & "/gmx.exe)" << R"(C:\x"" & del \q * & ""\gmx.exe)"
        << R"(C:\x^" ^& del \q * ^& ^"\gmx.exe)" << R"(C:/x\" & del /q * & \"/gmx.exe)";
    // $, the backtick and the quote get a backslash in the shell form. The path ends in a
    // backslash, which is doubled because it would otherwise escape the closing quote of the
    // assignment.
    QTest::newRow("shell characters stay literal")
        << R"(/opt/g$x/`id`/a"b\gmx\)" << R"(\opt\g$x\`id`\a""b\gmx\)" << R"(\opt\g$x\`id`\a^"b\gmx\)"
        << R"(/opt/g\$x/\`id\`/a\"b\gmx\\)";
    // A path that was put in and then scanned again for the remaining placeholders would have its
    // @@BOX@@ filled with the box distance. Inserted values must not be expanded a second time.
    QTest::newRow("placeholder names in the path stay text")
        << "C:/@@SALT_STEPS@@/@@GMX@@/@@BOX@@gmx.exe" << R"(C:\@@SALT_STEPS@@\@@GMX@@\@@BOX@@gmx.exe)"
        << R"(C:\@@SALT_STEPS@@\@@GMX@@\@@BOX@@gmx.exe)" << "C:/@@SALT_STEPS@@/@@GMX@@/@@BOX@@gmx.exe";
    // An empty path falls back to plain gmx, which the interpreter looks up on PATH. A blank one
    // is empty after trimming and takes the same way.
    QTest::newRow("empty path") << "" << "gmx" << "gmx" << "gmx";
    QTest::newRow("blank path") << "   " << "gmx" << "gmx" << "gmx";
}

void PipelineScriptsTest::gmxPathIsWrittenForEachInterpreter()
{
    QFETCH(QString, gmxPath);
    QFETCH(QString, batchGmx);
    QFETCH(QString, echoedGmx);
    QFETCH(QString, shellGmx);
    const GromacsProjectSettings settings = changedSettings([&](GromacsProjectSettings& s) { s.gmxPath = gmxPath; });
    // The quotes belong to the target, so this edit reaches the quoted calls and leaves other
    // mentions of gmx alone. The echo line has no quotes around the name and gets an edit of its
    // own below.
    const TextEdit batchCalls = {R"("gmx")", QLatin1Char('"') + batchGmx + QLatin1Char('"')};

    COMPARE_TEXT(GromacsProject::runBatch(settings),
                 edited(referenceText("run_project_default.bat"),
                        {batchCalls, {"executable: gmx\n", "executable: " + echoedGmx + QLatin1Char('\n')}}));
    COMPARE_TEXT(GromacsProject::analysisBatch(settings), edited(referenceText("run_analysis_default.bat"), {batchCalls}));
    // The shell scripts hold the path in one variable and call "$GMX" everywhere, so a single edit
    // covers the whole text.
    const TextEdits shellEdit = {{R"(GMX="gmx")", "GMX=\"" + shellGmx + QLatin1Char('"')}};
    COMPARE_TEXT(GromacsProject::runShell(settings), edited(referenceText("run_project_default.sh"), shellEdit));
    COMPARE_TEXT(GromacsProject::analysisShell(settings), edited(referenceText("run_analysis_default.sh"), shellEdit));
}

void PipelineScriptsTest::shellReadsTheGmxPathLiterally()
{
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        QSKIP("bash is not installed");
    // Combines a space, a command substitution, backticks, a quote, a backslash before a dollar
    // sign and a backslash at the end. Wrong quoting would run a command, expand HOME or leave the
    // string open.
    const QString path = R"(/tmp/a b/$(touch pwned)/`id`/q"uote\$HOME\)";
    const QString script = GromacsProject::runShell(changedSettings([&](GromacsProjectSettings& s) { s.gmxPath = path; }));
    // Takes the assignment alone, so the rest of the pipeline does not run. If no line starts with
    // GMX= the value is empty and the comparison below fails.
    const QString assignment = script.split(QLatin1Char('\n')).filter(QRegularExpression("^GMX=")).value(0);
    QProcess shell;
    // printf with %s adds no line break and interprets nothing in its argument, so the output is
    // the variable's value character for character.
    shell.start(bash, {"-c", assignment + "\nprintf '%s' \"$GMX\""});
    QVERIFY(shell.waitForFinished());
    QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), path);
}

void PipelineScriptsTest::shellScriptsPassBashSyntaxCheck_data()
{
    addShellScriptRows();
}

void PipelineScriptsTest::shellScriptsPassBashSyntaxCheck()
{
    QFETCH(QString, script);
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        QSKIP("bash not found");
    QTemporaryDir folder;
    const QString path = writtenScript(folder, script);
    QVERIFY(!path.isEmpty());
    // With -n bash reads the script and reports syntax errors without executing a command, so no
    // gmx is needed here.
    const ScriptRun check = runInFolder(folder.path(), bash, {QStringLiteral("-n"), path});
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
}

void PipelineScriptsTest::shellScriptsPassShellcheck_data()
{
    addShellScriptRows();
}

void PipelineScriptsTest::shellScriptsPassShellcheck()
{
    QFETCH(QString, script);
    const QString shellcheck = QStandardPaths::findExecutable(QStringLiteral("shellcheck"));
    if (shellcheck.isEmpty())
        QSKIP("shellcheck not found");
    QTemporaryDir folder;
    const QString path = writtenScript(folder, script);
    QVERIFY(!path.isEmpty());
    // shellcheck exits with a non-zero code for its milder notes as well as for errors, so any new
    // finding in a generated script fails this test.
    const ScriptRun check = runInFolder(folder.path(), shellcheck, {QStringLiteral("--shell=bash"), path});
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
}

void PipelineScriptsTest::runShellFollowsTheBatchControlFlow_data()
{
    QTest::addColumn<bool>("useGpu");
    QTest::addColumn<QString>("failingCall"); // glob over the gmx arguments
    QTest::addColumn<QString>("failureOutput");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expectedInOrder");
    QTest::addColumn<QStringList>("absent");
    // The line expected in GPU_RUNTIME_MODE.txt after the run. Rows that stop before the probe
    // stage expect the text the script writes at the start, the others the outcome of the choice.
    QTest::addColumn<QString>("gpuRuntimeMode");

    const QString cpuByCheck = QStringLiteral("CPU mode selected by GUI capability check.");
    // Used as a glob without any *, so it matches this exact call. The retry adds " -maxwarn 1" at
    // the end, no longer matches and succeeds.
    const QString firstNeutralGrompp =
        QStringLiteral("grompp -f ions.mdp -c solvated.gro -p topol.top -o ions_neutral.tpr");
    const QString retry = QStringLiteral("Retrying neutralisation preprocessing with -maxwarn 1");
    const QString clusterView = QStringLiteral(
        "Creating bound-cluster inspection view; use this view only while the complex remains associated.");

    // The marker list is cut at 7, 10 and 11 so that the other texts fall between the right
    // stages: energy minimisation after the first seven markers, production after ten, the viewer
    // files after eleven. With default settings no trajectory is copied to PDB, so that text must
    // be absent.
    QTest::newRow("every step succeeds")
        << false << "" << "" << 0
        << pipelineStageMarkers.mid(0, 7) + QStringList{"gmx mdrun -deffnm em -nb cpu"} + pipelineStageMarkers.mid(7, 3)
               + QStringList{"gmx mdrun -deffnm md -nb cpu"} + pipelineStageMarkers.mid(10, 1)
               + QStringList{"-o md_gui_fitted.xtc", clusterView, "-o md_bound_cluster.xtc"}
               + pipelineStageMarkers.mid(11)
        << QStringList{"WARNING", "FAILED", retry, "trajectory.pdb"} << cpuByCheck;
    // The first stage fails, so neither the second nor the final message may appear, and the mode
    // file still holds its starting text.
    QTest::newRow("pdb2gmx fails") << false << "pdb2gmx *" << "Fatal error: residue XYZ not found" << 1
                                   << QStringList{"[1/12] pdb2gmx", "Fatal error"}
                                   << QStringList{"[2/12]", "DONE"} << "CPU mode selected before runtime GPU probe.";
    // genion is the last command of a pipe that begins with echo. The script must notice its
    // failure there, even though the echo succeeded.
    QTest::newRow("genion fails at the end of a pipeline")
        << false << "genion * -neutral" << "" << 1 << QStringList{"[4/12]", "gmx genion"}
        << QStringList{"[5/12]", "DONE"} << "CPU mode selected before runtime GPU probe.";
    // The retry is allowed when the output names the net charge and counts exactly one warning.
    // The second call then carries -maxwarn 1 and the run goes on to the end.
    QTest::newRow("net-charge warning, GROMACS 2022 wording")
        << false << firstNeutralGrompp
        << "WARNING 1 [file topol.top, line 50]:\n  System has non-zero total charge: 4.000000\nThere was 1 warning"
        << 0 << QStringList{"System has non-zero total charge", retry, firstNeutralGrompp + " -maxwarn 1", "[5/12]", "DONE"}
        << QStringList{"FAILED"} << cpuByCheck;
    // Here WARNING is in capitals and the charge is negative; the script has to recognise both.
    QTest::newRow("net-charge warning, newer wording")
        << false << firstNeutralGrompp << "System has non-zero total charge: -2.000000\nThere was 1 WARNING" << 0
        << QStringList{retry, "DONE"} << QStringList{"FAILED"} << cpuByCheck;
    const QString notOnlyTheNetCharge = QStringLiteral(
        "FAILED. Neutralisation preprocessing failed, and not only for the single expected net-charge warning; see "
        "its messages above.");
    // A second warning must not be hidden by the retry: the count of 2 rules it out although the
    // net charge is reported too.
    QTest::newRow("net charge with a second warning")
        << false << firstNeutralGrompp << "System has non-zero total charge: 4.000000\nThere were 2 warnings" << 1
        << QStringList{"There were 2 warnings", notOnlyTheNetCharge} << QStringList{retry, "[5/12]"}
        << "CPU mode selected before runtime GPU probe.";
    // The opposite case: the count of one fits, but no net charge is mentioned, so the single
    // warning is some other one and the run stops.
    QTest::newRow("other neutralisation error")
        << false << firstNeutralGrompp << "There was 1 warning\nFatal error: Too many warnings" << 1
        << QStringList{"Fatal error"} << QStringList{retry, "[5/12]"} << "CPU mode selected before runtime GPU probe.";
    // One successful probe decides for the later stages, so NVT and production must both ask for
    // the GPU.
    QTest::newRow("GPU probe passes")
        << true << "" << "" << 0
        << QStringList{"GPU compatibility probe passed.", "gmx mdrun -deffnm nvt -nb gpu", "gmx mdrun -deffnm md -nb gpu"}
        << QStringList{"FAILED"} << "GPU runtime probe passed; MD stages use GPU non-bonded acceleration.";
    // The pattern names the probe's own output prefix, so the real NVT run is not affected. A
    // failed probe is no failure of the pipeline: the run ends with 0 on the CPU.
    QTest::newRow("GPU probe fails")
        << true << "mdrun -s nvt.tpr -deffnm quor_gpu_probe *" << "no compatible GPU" << 0
        << QStringList{"GPU compatibility probe failed. Quor MD will continue safely in CPU mode.",
                       "no compatible GPU", "gmx mdrun -deffnm nvt -nb cpu"}
        << QStringList{"FAILED", "gmx mdrun -deffnm nvt -nb gpu"}
        << "GPU runtime probe failed; MD stages continue in CPU mode.";
}

void PipelineScriptsTest::runShellFollowsTheBatchControlFlow()
{
    QFETCH(bool, useGpu);
    QFETCH(QString, failingCall);
    QFETCH(QString, failureOutput);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expectedInOrder);
    QFETCH(QStringList, absent);
    QFETCH(QString, gpuRuntimeMode);
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        QSKIP("bash not found");
    QTemporaryDir folder;
    const QString gmx = standInEngineIn(folder);
    QVERIFY(!gmx.isEmpty());
    const GromacsProjectSettings settings = changedSettings([&](GromacsProjectSettings& s) {
        s.gmxPath = gmx;
        s.useGpu = useGpu;
    });
    const QString script = folder.filePath(QStringLiteral("run_project.sh"));
    QVERIFY(writeExecutable(script, GromacsProject::runShell(settings)));

    // Started from another folder: the script must change into its own.
    StandInFaults faults;
    faults.failingCall = failingCall;
    faults.failureOutput = failureOutput;
    const ScriptRun run = runInFolder(QDir::tempPath(), bash, {script}, faults);

    const QString mismatch = outputMismatch(run, exitCode, expectedInOrder, absent);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Checked in both directions: the failure label has to be there when the script fails and must
    // be missing when it succeeds.
    QVERIFY2(run.output.contains(failedBlock) == (exitCode != 0), qPrintable(run.output));
    // Reading the file from the temporary folder also shows that the script changed into its own
    // folder, since it was started from another one.
    QFile mode(folder.filePath(QStringLiteral("GPU_RUNTIME_MODE.txt")));
    QVERIFY(mode.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromUtf8(mode.readAll()), gpuRuntimeMode + QLatin1Char('\n'));
}

void PipelineScriptsTest::viewerStageFailsOnlyOnLostTrajectories_data()
{
    QTest::addColumn<bool>("pdbCopies"); // multi-model PDB copies of the XTC views asked for
    // Chooses the field of StandInFaults that receives the pattern in the next column.
    QTest::addColumn<QString>("fault");  // fail, signal, truncate, fill, or none
    QTest::addColumn<QString>("call");   // glob over the gmx arguments
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expectedInOrder");
    QTest::addColumn<QStringList>("absent");

    const QString rawWarning =
        QStringLiteral("WARNING: raw trajectory export failed; MD output remains available.");
    const QString fittedWarning = QStringLiteral(
        "WARNING: fitted viewer trajectory failed; the continuous no-jump trajectory remains available.");
    const QString clusterView = QStringLiteral(
        "Creating bound-cluster inspection view; use this view only while the complex remains associated.");
    const QString continuous = QStringLiteral("-o md_gui_continuous_trajectory.pdb");

    // The raw export is an extra copy, so its failure gives a warning, the views that follow are
    // still made and the exit code is 0.
    QTest::newRow("raw export fails") << true << "fail" << "* -o md_raw_protein_trajectory.pdb" << 0
                                      << QStringList{rawWarning, continuous, "-o md_gui_protein_trajectory.pdb",
                                                     clusterView, "[11/12] pipeline complete", "DONE"}
                                      << QStringList{"FAILED", fittedWarning};
    // The same optional step stops the run when it is killed instead of failing by itself, and the
    // warning for a plain failure must not appear.
    QTest::newRow("raw export killed") << true << "signal" << "* -o md_raw_protein_trajectory.pdb" << 1
                                       << QStringList{"A trajectory conversion was ended by signal 9."}
                                       << QStringList{continuous, "DONE", rawWarning};
    // The conversions that follow build on md_gui_whole.xtc, so losing it ends the stage at once.
    QTest::newRow("first conversion fails")
        << true << "fail" << "* -o md_gui_whole.xtc -pbc whole" << 1 << QStringList{"-pbc whole"}
        << QStringList{"-o md_gui_whole_reference.pdb", clusterView, "DONE"};
    // The continuous trajectory is the view the later warnings refer to as still available, so the
    // script may not go on without it.
    QTest::newRow("continuous trajectory fails") << true << "fail" << "* " + continuous << 1 << QStringList{continuous}
                                                 << QStringList{"-dump 1000", clusterView, "DONE"};
    QTest::newRow("continuous trajectory killed") << true << "signal" << "* " + continuous << 1 << QStringList{continuous}
                                                  << QStringList{"-dump 1000", "DONE"};
    // gmx reports success here, so the script has to notice the incomplete last frame in the file
    // itself.
    QTest::newRow("continuous trajectory cut short by a full disk")
        << true << "truncate" << "* " + continuous << 1 << QStringList{continuous, "Cannot write: "}
        << QStringList{"-dump 1000", "DONE"};
    // The file is complete this time; what stops the run is that the folder takes no more data
    // afterwards.
    QTest::newRow("disk full after the continuous trajectory")
        << true << "fill" << "* " + continuous << 1 << QStringList{continuous, "Cannot write: "}
        << QStringList{"-dump 1000", "DONE"};
    // A failed fit costs just the views after it: the rest of the viewer stage is skipped with one
    // warning and the pipeline still finishes with 0.
    QTest::newRow("later conversion fails")
        << true << "fail" << "* -fit rot+trans" << 0
        << QStringList{continuous, "-o md_gui_latest_protein_structure.pdb -dump 1000", fittedWarning, "DONE"}
        << QStringList{"FAILED", "-o md_gui_protein_trajectory.pdb", clusterView, "md_bound_cluster"};
    // Even after an optional step a folder that cannot be written to ends the run, because the
    // files that follow would be lost too.
    QTest::newRow("later conversion fills the disk")
        << true << "fill" << "* -o md_gui_latest_protein_structure.pdb *" << 1
        << QStringList{"-dump 1000", "Cannot write into the run folder: "} << QStringList{"DONE"};
    // The view may not make sense for a complex that has come apart, so its failure is passed over
    // without a warning, and no PDB copy of it is tried.
    QTest::newRow("bound-cluster view fails silently")
        << true << "fail" << "* -pbc cluster *" << 0 << QStringList{clusterView, "[11/12] pipeline complete", "DONE"}
        << QStringList{"WARNING", "FAILED", "md_bound_cluster_trajectory.pdb"};
    QTest::newRow("bound-cluster view killed") << true << "signal" << "* -pbc cluster *" << 1
                                               << QStringList{clusterView, "ended by signal 9"}
                                               << QStringList{"md_bound_cluster_trajectory.pdb", "DONE"};

    // Without PDB copies the views are the XTC files alone.
    const QString continuousXtc = QStringLiteral("-o md_gui_nojump.xtc -pbc nojump");
    QTest::newRow("XTC views only") << false << "none" << "" << 0
                                    << QStringList{"-o md_raw_protein_trajectory.xtc", continuousXtc,
                                                   "-o md_gui_latest_protein_structure.pdb -dump 1000",
                                                   "-o md_gui_fitted.xtc", clusterView, "-o md_bound_cluster.xtc", "DONE"}
                                    << QStringList{"FAILED", "WARNING", "trajectory.pdb"};
    QTest::newRow("raw XTC export fails") << false << "fail" << "* -o md_raw_protein_trajectory.xtc" << 0
                                          << QStringList{rawWarning, continuousXtc, clusterView, "DONE"}
                                          << QStringList{"FAILED"};
    // Without PDB copies the no-jump XTC is the continuous trajectory itself, so its loss is as
    // final as that of the PDB above.
    QTest::newRow("continuous XTC fails") << false << "fail" << "* " + continuousXtc << 1
                                          << QStringList{continuousXtc} << QStringList{"-dump 1000", "DONE"};
    QTest::newRow("disk full after the continuous XTC")
        << false << "fill" << "* " + continuousXtc << 1 << QStringList{continuousXtc, "Cannot write: "}
        << QStringList{"-dump 1000", "DONE"};
}

void PipelineScriptsTest::viewerStageFailsOnlyOnLostTrajectories()
{
    QFETCH(bool, pdbCopies);
    QFETCH(QString, fault);
    QFETCH(QString, call);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expectedInOrder);
    QFETCH(QStringList, absent);
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        QSKIP("bash not found");
    QTemporaryDir folder;
    const QString gmx = standInEngineIn(folder);
    QVERIFY(!gmx.isEmpty());
    const QString script = folder.filePath(QStringLiteral("run_project.sh"));
    QVERIFY(writeExecutable(script, GromacsProject::runShell(changedSettings([&](GromacsProjectSettings& s) {
                                s.gmxPath = gmx;
                                s.writePdbTrajectories = pdbCopies;
                            }))));
    StandInFaults faults;
    // The chain of conditions picks one field by reference and assigns the pattern to it. A name
    // other than none, fail, signal or truncate ends up as the disk fault, so a misspelt one in a
    // row would not be noticed here.
    if (fault != "none")
        (fault == "fail" ? faults.failingCall
         : fault == "signal" ? faults.killedCall
         : fault == "truncate" ? faults.truncatingCall
                               : faults.diskFillingCall) = call;

    const ScriptRun run = runInFolder(QDir::tempPath(), bash, {script}, faults);

    const QString mismatch = outputMismatch(run, exitCode, expectedInOrder, absent);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY2(run.output.contains(failedBlock) == (exitCode != 0), qPrintable(run.output));
}

void PipelineScriptsTest::analysisShellFollowsTheBatchControlFlow_data()
{
    QTest::addColumn<QString>("missingFile");
    QTest::addColumn<QString>("failingCall"); // glob over the gmx arguments
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("expectedInOrder");
    QTest::addColumn<QStringList>("absent");

    const QString missingRun = QStringLiteral("Missing md.tpr or md.xtc. Run production MD first.");
    // Ends before the line number, so these rows do not depend on where a command stands in the
    // script.
    const QString analysisFailed = QStringLiteral("Analysis failed. The command on line ");

    // The numbering changes from seven to eleven steps at the temperature, and the expected texts
    // follow the script in this.
    QTest::newRow("every step succeeds")
        << "" << "" << 0
        << QStringList{"[1/7] Build continuous no-jump protein trajectory for interaction analysis",
                       "gmx trjconv -s md_analysis_whole_reference.pdb -f md_analysis_whole.xtc -o "
                       "md_analysis_continuous.xtc -pbc nojump",
                       "[3/7] Whole-complex RMSD after fit", "-o rmsd.xvg", "-o rmsf.xvg -res -fit",
                       "-o gyrate.xvg", "[6/7] Protein SASA", R"(-surface group System -o protein_sasa.xvg)",
                       "[7/11] Temperature", "-o temperature.xvg", "-o pressure.xvg", "-o density.xvg",
                       "-o potential_energy.xvg", "[11/11] Core GROMACS analysis complete", "PPI-specific distance"}
        << QStringList{"WARNING", "failed", "Missing"};
    QTest::newRow("md.tpr missing") << "md.tpr" << "" << 1 << QStringList{missingRun} << QStringList{"[1/7]"};
    QTest::newRow("md.xtc missing") << "md.xtc" << "" << 1 << QStringList{missingRun} << QStringList{"[1/7]"};
    // This file has a message of its own and must not be reported as a missing production run,
    // which is why missingRun is among the absent texts.
    QTest::newRow("processed.pdb missing")
        << "processed.pdb" << "" << 1
        << QStringList{"This run lacks processed.pdb, which is required for chain-identity-preserving "
                       "trajectory-derived analysis.",
                       "Regenerate and rerun the simulation with Quor MD v1.0.0"}
        << QStringList{"[1/7]", missingRun};
    QTest::newRow("trajectory conversion fails") << "" << "* -pbc nojump" << 1 << QStringList{"[1/7]", analysisFailed}
                                                 << QStringList{"[2/7]"};
    QTest::newRow("rmsf fails") << "" << "rmsf *" << 1 << QStringList{"[4/7]", analysisFailed}
                                << QStringList{"[5/7]"};
    // The SASA step explains its failure itself, so the general label with the line number must
    // not be printed as well.
    QTest::newRow("SASA fails")
        << "" << "sasa *" << 1
        << QStringList{"Analysis failed at Protein SASA. The analysis trajectory and reference are both protein-only "
                       "files; review the GROMACS message above."}
        << QStringList{"[7/11]", analysisFailed};
    // An energy term that cannot be written costs a warning and the steps after it still run. The
    // pattern names the density call alone, so no other term may warn.
    QTest::newRow("energy term fails with a warning")
        << "" << "energy -f md.edr -o density.xvg" << 0
        << QStringList{"[9/11] Density", "WARNING: Density output could not be generated.", "-o potential_energy.xvg",
                       "[11/11]"}
        << QStringList{"Analysis failed", "WARNING: Pressure"};
}

void PipelineScriptsTest::analysisShellFollowsTheBatchControlFlow()
{
    QFETCH(QString, missingFile);
    QFETCH(QString, failingCall);
    QFETCH(int, exitCode);
    QFETCH(QStringList, expectedInOrder);
    QFETCH(QStringList, absent);
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        QSKIP("bash not found");
    QTemporaryDir folder;
    const QString gmx = standInEngineIn(folder);
    QVERIFY(!gmx.isEmpty());
    // Leaves out the file the row names; in the other rows all three are present, so the script
    // gets past its opening checks.
    QVERIFY(writeAnalysisInputs(folder, missingFile));
    const QString script = folder.filePath(QStringLiteral("run_analysis.sh"));
    QVERIFY(writeExecutable(script,
                            GromacsProject::analysisShell(changedSettings([&](GromacsProjectSettings& s) { s.gmxPath = gmx; }))));

    StandInFaults faults;
    faults.failingCall = failingCall;
    const ScriptRun run = runInFolder(QDir::tempPath(), bash, {script}, faults);

    const QString mismatch = outputMismatch(run, exitCode, expectedInOrder, absent);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void PipelineScriptsTest::analysisShellRefusesACutShortTrajectory()
{
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        QSKIP("bash not found");
    QTemporaryDir folder;
    const QString gmx = standInEngineIn(folder);
    QVERIFY(!gmx.isEmpty());
    QVERIFY(writeAnalysisInputs(folder));
    const QString script = folder.filePath(QStringLiteral("run_analysis.sh"));
    QVERIFY(writeExecutable(script, GromacsProject::analysisShell(changedSettings([&](GromacsProjectSettings& s) {
                                s.gmxPath = gmx;
                                s.writePdbTrajectories = true;
                            }))));
    StandInFaults faults;
    faults.truncatingCall = QStringLiteral("* -o md_analysis_continuous.pdb");

    const ScriptRun run = runInFolder(QDir::tempPath(), bash, {script}, faults);

    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    // The script reports the folder with symbolic links resolved, and the temporary folder can lie
    // behind one, so the expected path is resolved in the same way.
    const QString label =
        "\nAnalysis failed. Cannot write: " + QDir(folder.path()).canonicalPath() + "/md_analysis_continuous.pdb\n";
    QVERIFY2(run.output.contains(label), qPrintable(run.output));
    // The run has to stop before the second step, so that no analysis is made from the incomplete
    // trajectory.
    QVERIFY2(!run.output.contains("[2/7]"), qPrintable(run.output));
}

void PipelineScriptsTest::shellFailureLabelSaysWhatFailed_data()
{
    QTest::addColumn<ScriptFunction>("script");
    QTest::addColumn<QString>("fault"); // fail or signal for the gmx calls matching call; cd for a vanished folder
    QTest::addColumn<QString>("call");  // glob over the gmx arguments
    QTest::addColumn<QString>("command"); // the failing command as the script spells it
    QTest::addColumn<QString>("label");   // %1 the command's line, %2 the command

    // The raw string needs its own delimiter: the text contains a closing parenthesis followed by
    // a quote, which would end a plain R"( string early.
    const QString cd = QStringLiteral(R"cd(cd "$(dirname "$0")")cd");
    const QString runFailed = QStringLiteral("\nFAILED. The command on line %1 exited with status 1: %2\n");
    const QString runKilled = QStringLiteral("\nFAILED. The command on line %1 was ended by signal 9: %2\n");
    const QString analysisFailed = QStringLiteral("\nAnalysis failed. The command on line %1 exited with status 1: %2\n");
    const QString analysisKilled = QStringLiteral("\nAnalysis failed. The command on line %1 was ended by signal 9: %2\n");

    // The command is written as in the script, with "$GMX" unexpanded, because the label quotes
    // the source text and not the path that was started.
    QTest::newRow("pipeline: GROMACS step fails")
        << &GromacsProject::runShell << "fail" << "grompp -f minim.mdp *"
        << R"("$GMX" grompp -f minim.mdp -c solv_ions.gro -p topol.top -o em.tpr)" << runFailed;
    // Just the genion part of the pipe is expected in the label, without the echo before it. The
    // line number is still found, since the search accepts a command in the middle of a line.
    QTest::newRow("pipeline: piped GROMACS step killed")
        << &GromacsProject::runShell << "signal" << "genion * -neutral"
        << R"("$GMX" genion -s ions_neutral.tpr -o solv_neutral.gro -p topol.top -pname NA -nname CL -neutral)"
        << runKilled;
    QTest::newRow("pipeline: run folder gone") << &GromacsProject::runShell << "cd" << "" << cd << runFailed;
    QTest::newRow("analysis: GROMACS step fails")
        << &GromacsProject::analysisShell << "fail" << "rmsf *"
        << R"("$GMX" rmsf -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o rmsf.xvg -res -fit)"
        << analysisFailed;
    QTest::newRow("analysis: GROMACS step killed")
        << &GromacsProject::analysisShell << "signal" << "gyrate *"
        << R"("$GMX" gyrate -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o gyrate.xvg)"
        << analysisKilled;
    QTest::newRow("analysis: run folder gone") << &GromacsProject::analysisShell << "cd" << "" << cd << analysisFailed;
}

void PipelineScriptsTest::shellFailureLabelSaysWhatFailed()
{
    QFETCH(ScriptFunction, script);
    QFETCH(QString, fault);
    QFETCH(QString, call);
    QFETCH(QString, command);
    QFETCH(QString, label);
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        QSKIP("bash not found");
    QTemporaryDir folder;
    const QString gmx = standInEngineIn(folder);
    QVERIFY(!gmx.isEmpty());
    QVERIFY(writeAnalysisInputs(folder));
    const QString text = script(changedSettings([&](GromacsProjectSettings& s) { s.gmxPath = gmx; }));
    const QString path = folder.filePath(QStringLiteral("script.sh"));
    QVERIFY(writeExecutable(path, text));
    // For the vanished folder call is empty and the faults are not passed on, so the assignment
    // below has no effect in those rows.
    StandInFaults faults;
    (fault == "signal" ? faults.killedCall : faults.failingCall) = call;

    // Started under the name of a script in a folder that is gone, the script cannot change into it.
    const ScriptRun run = fault == "cd" ? runInFolder(folder.path(), bash, {"-c", text, folder.filePath("gone/script.sh")})
                                        : runInFolder(QDir::tempPath(), bash, {path}, faults);

    QVERIFY2(run.exitCode == 1, qPrintable(run.output));
    // Looked up in the generated text, so the rows need no line numbers that would go stale when
    // the script changes. A text given to bash with -c is numbered from 1 just like a file.
    const int line = lineNumberOf(text, command);
    QVERIFY2(line > 0, qPrintable("not in the script: " + command));
    // Both values are filled in by one arg() call, so a percent sign within the command could not
    // be mistaken for a placeholder.
    QVERIFY2(run.output.contains(label.arg(QString::number(line), command)), qPrintable(run.output));
}

// Runs the tests on a QCoreApplication, so no display is needed. The include below brings in the
// meta-object code, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(PipelineScriptsTest)
#include "tst_pipelinescripts.moc"
