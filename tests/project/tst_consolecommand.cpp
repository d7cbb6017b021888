#include "project/consolecommand.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace
{

const QString shellRefusal =
    "Shell operators are not accepted. Put interactive selections in the Selection / stdin field.";
const QString allowListRefusal = "Only GROMACS analysis or trajectory post-processing commands are permitted here. "
                                 "The entered command is not on the validated console allow-list: ";
const QString unsafeOutputRefusal =
    "Console outputs must use relative filenames and are written inside an isolated console_results folder.";
const QString execRefusal = "The -exec option starts a shell command for every frame and is not accepted here.";

const QStringList allowListedSubcommands = {
    "energy",   "rms",     "rmsf",   "rmsdist", "gyrate",     "sasa",        "distance", "pairdist",
    "mindist",  "hbond",   "angle",  "gangle",  "covar",      "anaeig",      "cluster",  "dssp",
    "mdmat",    "rdf",     "select", "trajectory", "trjconv", "convert-trj", "filter",   "freevolume",
    "current",  "polystat", "rotacf", "saltbr", "spatial",    "vanhove",     "velacc"};

// File options of one subcommand as "gmx help" lists them.
struct EngineFileOptions
{
    QStringList inputs;  // under "Options to specify input files", and "<file>" among the other options
    QStringList outputs; // under "Options to specify output files"
    QStringList others;  // file options of any other kind (input/output)
};

EngineFileOptions engineFileOptions(const QString& helpText)
{
    static const QRegularExpression optionLine(R"(^ (-[A-Za-z0-9]+)\s+(\S*))");
    EngineFileOptions options;
    QString section;
    for (const QString& line : helpText.split('\n'))
    {
        if (line.startsWith("Options to specify") || line.startsWith("Other options"))
        {
            section = line;
            continue;
        }
        const QRegularExpressionMatch option = optionLine.match(line);
        if (!option.hasMatch())
            continue;
        if (section.startsWith("Options to specify input files")
            || (section.startsWith("Other options") && option.captured(2) == "<file>"))
            options.inputs << option.captured(1);
        else if (section.startsWith("Options to specify output files"))
            options.outputs << option.captured(1);
        else if (section.startsWith("Options to specify"))
            options.others << option.captured(1);
    }
    return options;
}

bool writeFile(const QString& path, const QByteArray& content = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class ConsoleCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void splitsLikeACommandLine_data();
    void splitsLikeACommandLine();

    void validatesSubcommandAndShellOperators_data();
    void validatesSubcommandAndShellOperators();
    void acceptsEveryAllowListedSubcommand();
    void fileOptionsFollowTheInstalledEngine();

    void commandsBecomeArgumentsOrAreRefused_data();
    void commandsBecomeArgumentsOrAreRefused();

    void resolvesABareEngineNameOnTheSearchPath_data();
    void resolvesABareEngineNameOnTheSearchPath();

private:
    QTemporaryDir sandbox; // project/ with its inputs, and outside.edr beside it
    QString projectDir;
    QString consoleDir;
};

void ConsoleCommandTest::initTestCase()
{
    QVERIFY(sandbox.isValid());
    projectDir = sandbox.filePath("project");
    consoleDir = projectDir + "/console_results/run_20250101_120000_000";
    QVERIFY(QDir().mkpath(consoleDir));
    QVERIFY(QDir().mkpath(projectDir + "/sub"));
    for (const char* name : {"md.edr", "md.tpr", "md.xtc", "sub/index.ndx", "e.xvg", "rmsd.xpm", "ref.pdb",
                             "equiv.dat", "eigenvec.trr", "eigenval.xvg", "selections.dat", "500"})
        QVERIFY(writeFile(QDir(projectDir).filePath(name)));
    QVERIFY(writeFile(sandbox.filePath("outside.edr")));
}

void ConsoleCommandTest::splitsLikeACommandLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("white space") << "  energy\t-f   md.edr -o temp.xvg "
                                 << QStringList{"energy", "-f", "md.edr", "-o", "temp.xvg"};
    QTest::newRow("quotes group words") << R"(select -s md.tpr -select "name CA and resid 1 to 10")"
                                        << QStringList{"select", "-s", "md.tpr", "-select",
                                                       "name CA and resid 1 to 10"};
    QTest::newRow("three quotes are one quote") << R"(select -select """CA""")"
                                                << QStringList{"select", "-select", "\"CA\""};
    QTest::newRow("gmx dropped") << "gmx energy" << QStringList{"energy"};
    QTest::newRow("GMX.EXE dropped") << "GMX.EXE rms -s md.tpr" << QStringList{"rms", "-s", "md.tpr"};
    QTest::newRow("gmx_mpi dropped") << "Gmx_Mpi rms" << QStringList{"rms"};
    QTest::newRow("gmx_mpi.exe dropped") << "gmx_mpi.EXE rms" << QStringList{"rms"};
    QTest::newRow("folder of the executable") << "/usr/bin/gmx rms" << QStringList{"rms"};
    QTest::newRow("quoted executable") << R"("/opt/my gromacs/bin/gmx" rms)" << QStringList{"rms"};
    QTest::newRow("executable alone") << "gmx" << QStringList{};
    QTest::newRow("only the first is dropped") << "gmx gmx energy" << QStringList{"gmx", "energy"};
    QTest::newRow("gmx_d kept") << "gmx_d energy" << QStringList{"gmx_d", "energy"};
    QTest::newRow("similar name kept") << "gmxx energy" << QStringList{"gmxx", "energy"};
}

void ConsoleCommandTest::splitsLikeACommandLine()
{
    QFETCH(QString, command);
    QTEST(ConsoleCommand::splitArguments(command), "arguments");
}

void ConsoleCommandTest::validatesSubcommandAndShellOperators_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("nothing") << "" << "No GROMACS command was entered.";
    QTest::newRow("executable alone") << "gmx" << "No GROMACS command was entered.";
    QTest::newRow("help") << "help" << "";
    QTest::newRow("--help") << "--help" << "";
    QTest::newRow("-h") << "-h" << "";
    QTest::newRow("HELP") << "HELP energy" << "";
    QTest::newRow("allowed in any case") << "Energy -f md.edr" << "";
    QTest::newRow("mdrun") << "mdrun -deffnm x" << allowListRefusal + "mdrun";
    QTest::newRow("named in lower case") << "gmx GROMPP -f x.mdp" << allowListRefusal + "grompp";
    QTest::newRow("an option first") << "-quiet energy" << allowListRefusal + "-quiet";
    QTest::newRow("pipe") << "energy -f md.edr | grep Temp" << shellRefusal;
    QTest::newRow("and") << "energy && ls" << shellRefusal;
    QTest::newRow("or") << "energy || ls" << shellRefusal;
    QTest::newRow("semicolon") << "energy -f md.edr; ls" << shellRefusal;
    QTest::newRow("semicolon inside quotes") << R"(energy -o "a;b.xvg")" << shellRefusal;
    QTest::newRow("redirection out") << "energy -f md.edr>x" << shellRefusal;
    QTest::newRow("redirection in") << "energy < answers.txt" << shellRefusal;
    QTest::newRow("backtick") << "energy -o `id`.xvg" << shellRefusal;
    QTest::newRow("comparison in a quoted selection") << R"(select -s md.tpr -select "resnr < 5 or resnr > 9")" << "";
    QTest::newRow("comparison in a quoted part of a word") << R"(select -select name" CA and x <= 2")" << "";
    QTest::newRow("redirection after a quoted selection") << R"(select -select "x < 2" > out.txt)" << shellRefusal;
    QTest::newRow("redirection right after the closing quote") << R"(select -select "name CA"<in.txt)"
                                                               << shellRefusal;
    QTest::newRow("three quotes are a quote character") << R"(select -select """x"""<2)" << shellRefusal;
    QTest::newRow("two quotes are an empty part") << R"(select -select ""<2)" << shellRefusal;
    QTest::newRow("trjconv -exec") << R"(trjconv -s md.tpr -f md.xtc -o f.pdb -exec "touch pwned")" << execRefusal;
    QTest::newRow("-exec in any spelling") << "trjconv -f md.xtc --EXEC ls" << execRefusal;
}

void ConsoleCommandTest::validatesSubcommandAndShellOperators()
{
    QFETCH(QString, command);
    QFETCH(QString, error);
    QString refusal = "untouched";
    QCOMPARE(ConsoleCommand::validate(command, &refusal), error.isEmpty());
    QCOMPARE(refusal, error.isEmpty() ? QString("untouched") : error);
    QCOMPARE(ConsoleCommand::validate(command, nullptr), error.isEmpty());
}

void ConsoleCommandTest::acceptsEveryAllowListedSubcommand()
{
    QCOMPARE(allowListedSubcommands.size(), 31);
    for (const QString& subcommand : allowListedSubcommands)
        QVERIFY2(ConsoleCommand::validate(subcommand.toUpper() + " -f md.xtc", nullptr), qPrintable(subcommand));
}

// The kind of every file option as the installed engine's help lists it: a value of an input
// option that names a project file is resolved, a value of an output option that leaves the
// console folder is refused and a plain one kept.
void ConsoleCommandTest::fileOptionsFollowTheInstalledEngine()
{
    const QString engine = QStandardPaths::findExecutable("gmx");
    if (engine.isEmpty())
        QSKIP("GROMACS (gmx) is not on the search path.");
    for (const QString& subcommand : allowListedSubcommands)
    {
        QProcess help;
        help.start(engine, {"-quiet", "help", subcommand});
        QVERIFY(help.waitForFinished(30000));
        if (help.exitCode() != 0)
            continue; // a subcommand this engine does not have
        const EngineFileOptions options = engineFileOptions(QString::fromLocal8Bit(help.readAllStandardOutput()));
        QVERIFY2(!options.inputs.isEmpty(), qPrintable(subcommand));
        QVERIFY2(options.others.isEmpty(), qPrintable(subcommand + " " + options.others.join(' ')));
        for (const QString& option : options.inputs)
        {
            QStringList arguments = {subcommand, option, "md.tpr"};
            QVERIFY(ConsoleCommand::confineToConsoleFolder(arguments, projectDir, consoleDir, nullptr));
            QVERIFY2(arguments.last() == projectDir + "/md.tpr", qPrintable(subcommand + " " + option));
        }
        for (const QString& option : options.outputs)
        {
            QStringList leaving = {subcommand, option, "../x.out"};
            QVERIFY2(!ConsoleCommand::confineToConsoleFolder(leaving, projectDir, consoleDir, nullptr),
                     qPrintable(subcommand + " " + option));
            QStringList plain = {subcommand, option, "md.tpr"};
            QVERIFY(ConsoleCommand::confineToConsoleFolder(plain, projectDir, consoleDir, nullptr));
            QVERIFY2(plain.last() == "md.tpr", qPrintable(subcommand + " " + option));
        }
    }
}

// The whole way from the typed text to what the engine receives. In the expected arguments
// {project} stands for the project folder's absolute path and {sandbox} for the folder holding
// it; an empty refusal means accepted.
void ConsoleCommandTest::commandsBecomeArgumentsOrAreRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("arguments");

    // Output values that would leave the console folder, whatever the system.
    const QStringList unsafeValues = {R"(../x.xvg)",      R"(/tmp/x.xvg)",         R"(sub/../../x.xvg)",
                                      R"(sub\..\..\x.xvg)", R"(C:\x.xvg)",         R"(c:x.xvg)",
                                      R"(C:/x.xvg)",       R"(\\server\share\x.xvg)", R"(//server/share/x.xvg)",
                                      R"(\x.xvg)",         R"("/tmp/my x.xvg")",     R"(..)",
                                      R"(.)",              R"(name..xvg)"};
    for (const QString& value : unsafeValues)
        QTest::addRow("-o %s", qPrintable(value))
            << "energy -f md.edr -o " + value << unsafeOutputRefusal << QStringList{};
    QTest::newRow("double-dash option") << "energy -f md.edr --o /tmp/x.xvg" << unsafeOutputRefusal << QStringList{};
    QTest::newRow("matrix output, absolute") << "rms -s md.tpr -f md.xtc -m /tmp/qm.xpm" << unsafeOutputRefusal
                                             << QStringList{};
    QTest::newRow("index output, parent folder") << "select -s md.tpr -on ../index.ndx" << unsafeOutputRefusal
                                                 << QStringList{};
    QTest::newRow("covar writes its eigenvectors") << "covar -s md.tpr -f md.xtc -v ../eigenvec.trr"
                                                   << unsafeOutputRefusal << QStringList{};
    QTest::newRow("sasa writes -q") << "sasa -s md.tpr -f md.xtc -q /tmp/connelly.pdb" << unsafeOutputRefusal
                                    << QStringList{};
    QTest::newRow("option the table does not know") << "dssp -s md.tpr -o /tmp/dssp.dat" << unsafeOutputRefusal
                                                    << QStringList{};
    QTest::newRow("upper-case option") << "energy -f md.edr -O ../x.xvg" << unsafeOutputRefusal << QStringList{};
    QTest::newRow("second output option") << "gangle -s md.tpr -f md.xtc -oav a.xvg -oall /tmp/all.xvg"
                                          << unsafeOutputRefusal << QStringList{};
    QTest::newRow("help with an output") << "help -o ../x.xvg" << unsafeOutputRefusal << QStringList{};

    QTest::newRow("semicolon inside quotes") << R"(energy -f md.edr -o "a;b.xvg")" << shellRefusal << QStringList{};
    QTest::newRow("redirection after a selection") << R"(select -s md.tpr -select "x < 2" > out.txt)"
                                                   << shellRefusal << QStringList{};
    QTest::newRow("quoted command chain") << R"(energy -f md.edr -o "x.xvg; rm -rf ~")" << shellRefusal
                                          << QStringList{};
    QTest::newRow("pipe after a quoted selection") << R"(select -s md.tpr -select "name CA" | sh)" << shellRefusal
                                              << QStringList{};
    QTest::newRow("backtick inside quotes") << R"(energy -f md.edr -o "`id`.xvg")" << shellRefusal << QStringList{};

    QTest::newRow("shell expansion stays literal")
        << R"(energy -f md.edr -o "$(touch pwned).xvg")" << ""
        << QStringList{"energy", "-f", "{project}/md.edr", "-o", "$(touch pwned).xvg"};
    QTest::newRow("quoted name with space") << R"(gmx energy -f md.edr -o "my temp.xvg")" << ""
                                            << QStringList{"energy", "-f", "{project}/md.edr", "-o", "my temp.xvg"};
    QTest::newRow("subfolder output") << "energy -f md.edr -o sub/x.xvg" << ""
                                      << QStringList{"energy", "-f", "{project}/md.edr", "-o", "sub/x.xvg"};
    QTest::newRow("all inputs resolved")
        << "rms -s md.tpr -f md.xtc -n sub/index.ndx -o r.xvg" << ""
        << QStringList{"rms", "-s", "{project}/md.tpr", "-f", "{project}/md.xtc", "-n", "{project}/sub/index.ndx",
                       "-o", "r.xvg"};
    QTest::newRow("option case and double dash") << "rms -S md.tpr --f md.xtc" << ""
                                                 << QStringList{"rms", "-S", "{project}/md.tpr", "--f",
                                                                "{project}/md.xtc"};
    QTest::newRow("missing input kept") << "rms -s missing.tpr -f md.xtc" << ""
                                        << QStringList{"rms", "-s", "missing.tpr", "-f", "{project}/md.xtc"};
    QTest::newRow("input beside the project is read")
        << "energy -f ../outside.edr" << "" << QStringList{"energy", "-f", "{sandbox}/outside.edr"};
    QTest::newRow("absolute input is read") << "energy -f {sandbox}/outside.edr" << ""
                                            << QStringList{"energy", "-f", "{sandbox}/outside.edr"};
    QTest::newRow("second energy file") << "energy -f md.edr -f2 md.edr -o e.xvg" << ""
                                        << QStringList{"energy", "-f", "{project}/md.edr", "-f2", "{project}/md.edr",
                                                       "-o", "e.xvg"};
    QTest::newRow("trjconv frames, subgroups and dropping")
        << "trjconv -f md.xtc -fr sub/index.ndx -sub sub/index.ndx -drop e.xvg -o out.xtc" << ""
        << QStringList{"trjconv", "-f", "{project}/md.xtc", "-fr", "{project}/sub/index.ndx", "-sub",
                       "{project}/sub/index.ndx", "-drop", "{project}/e.xvg", "-o", "out.xtc"};
    QTest::newRow("cluster distance matrix") << "cluster -s md.tpr -dm rmsd.xpm -o c.xpm" << ""
                                             << QStringList{"cluster", "-s", "{project}/md.tpr", "-dm",
                                                            "{project}/rmsd.xpm", "-o", "c.xpm"};
    QTest::newRow("rmsf reference structure") << "rmsf -s md.tpr -f md.xtc -q ref.pdb -oq bfac.pdb" << ""
                                              << QStringList{"rmsf", "-s", "{project}/md.tpr", "-f",
                                                             "{project}/md.xtc", "-q", "{project}/ref.pdb", "-oq",
                                                             "bfac.pdb"};
    QTest::newRow("rmsdist equivalences") << "rmsdist -s md.tpr -equiv equiv.dat -o d.xvg" << ""
                                          << QStringList{"rmsdist", "-s", "{project}/md.tpr", "-equiv",
                                                         "{project}/equiv.dat", "-o", "d.xvg"};
    QTest::newRow("anaeig reads eigenvectors and eigenvalues")
        << "anaeig -s md.tpr -v eigenvec.trr -eig eigenval.xvg -proj proj.xvg" << ""
        << QStringList{"anaeig", "-s", "{project}/md.tpr", "-v", "{project}/eigenvec.trr", "-eig",
                       "{project}/eigenval.xvg", "-proj", "proj.xvg"};
    QTest::newRow("anaeig input from another folder") << "anaeig -v ../outside.edr" << ""
                                                      << QStringList{"anaeig", "-v", "{sandbox}/outside.edr"};
    QTest::newRow("selection file") << "select -s md.tpr -sf selections.dat -on index.ndx" << ""
                                    << QStringList{"select", "-s", "{project}/md.tpr", "-sf",
                                                   "{project}/selections.dat", "-on", "index.ndx"};
    QTest::newRow("quoted selection with comparisons")
        << R"(select -s md.tpr -select "resnr >= 2 and resnr < 5" -oc n.xvg)" << ""
        << QStringList{"select", "-s", "{project}/md.tpr", "-select", "resnr >= 2 and resnr < 5", "-oc", "n.xvg"};
    QTest::newRow("times are no files") << "energy -f md.edr -b 0 -e 500" << ""
                                        << QStringList{"energy", "-f", "{project}/md.edr", "-b", "0", "-e", "500"};
    QTest::newRow("help alone") << "help" << "" << QStringList{"help"};
}

void ConsoleCommandTest::commandsBecomeArgumentsOrAreRefused()
{
    QFETCH(QString, command);
    QFETCH(QString, refusal);
    QFETCH(QStringList, arguments);

    command.replace("{sandbox}", sandbox.path());
    QStringList actual = ConsoleCommand::splitArguments(command);
    QString error;
    const bool accepted = ConsoleCommand::validate(command, &error)
                          && ConsoleCommand::confineToConsoleFolder(actual, projectDir, consoleDir, &error);
    QCOMPARE(error, refusal);
    QCOMPARE(accepted, refusal.isEmpty());
    if (accepted)
        QCOMPARE(actual, arguments.replaceInStrings("{project}", projectDir)
                             .replaceInStrings("{sandbox}", sandbox.path()));
}

void ConsoleCommandTest::resolvesABareEngineNameOnTheSearchPath_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("engine"); // {bin} stands for the folder on the search path
    QTest::newRow("bare name found") << " gmx " << "{bin}/gmx";
    QTest::newRow("bare name not found") << "gmx_mpi" << "";
    QTest::newRow("path kept even when missing") << "{bin}/missing/gmx" << "{bin}/missing/gmx";
    QTest::newRow("relative path kept") << "./gmx" << "./gmx";
    QTest::newRow("empty") << "  " << "";
}

void ConsoleCommandTest::resolvesABareEngineNameOnTheSearchPath()
{
    QFETCH(QString, field);
    QFETCH(QString, engine);
    QTemporaryDir bin;
    QFile executable(bin.filePath("gmx"));
    QVERIFY(executable.open(QIODevice::WriteOnly));
    executable.write("#!/bin/sh\n");
    executable.close();
    QVERIFY(executable.setPermissions(executable.permissions() | QFile::ExeOwner));

    const QByteArray searchPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    const QString resolved = ConsoleCommand::resolvedEngine(field.replace("{bin}", bin.path()));
    qputenv("PATH", searchPath);
    QCOMPARE(resolved, engine.replace("{bin}", bin.path()));
}

QTEST_GUILESS_MAIN(ConsoleCommandTest)
#include "tst_consolecommand.moc"
