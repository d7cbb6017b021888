#include "project/consolecommand.h"

#include <QDir>
#include <QFile>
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
    for (const char* name : {"md.edr", "md.tpr", "md.xtc", "sub/index.ndx"})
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
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("nothing") << QStringList{} << "No GROMACS command was entered.";
    QTest::newRow("help") << QStringList{"help"} << "";
    QTest::newRow("--help") << QStringList{"--help"} << "";
    QTest::newRow("-h") << QStringList{"-h"} << "";
    QTest::newRow("HELP") << QStringList{"HELP", "energy"} << "";
    QTest::newRow("allowed in any case") << QStringList{"Energy", "-f", "md.edr"} << "";
    QTest::newRow("mdrun") << QStringList{"mdrun", "-deffnm", "x"} << allowListRefusal + "mdrun";
    QTest::newRow("named in lower case") << QStringList{"GROMPP", "-f", "x.mdp"} << allowListRefusal + "grompp";
    QTest::newRow("an option first") << QStringList{"-quiet", "energy"} << allowListRefusal + "-quiet";
    QTest::newRow("pipe") << QStringList{"energy", "-f", "md.edr", "|", "grep", "Temp"} << shellRefusal;
    QTest::newRow("and") << QStringList{"energy", "&&", "ls"} << shellRefusal;
    QTest::newRow("or") << QStringList{"energy", "||", "ls"} << shellRefusal;
    QTest::newRow("semicolon") << QStringList{"energy", "-f", "md.edr;", "ls"} << shellRefusal;
    QTest::newRow("redirection out") << QStringList{"energy", "-f", "md.edr>x"} << shellRefusal;
    QTest::newRow("redirection in") << QStringList{"energy", "<", "answers.txt"} << shellRefusal;
    QTest::newRow("backtick") << QStringList{"energy", "-o", "`id`.xvg"} << shellRefusal;
    QTest::newRow("inside a quoted value") << QStringList{"select", "-select", "x < 2"} << shellRefusal;
}

void ConsoleCommandTest::validatesSubcommandAndShellOperators()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QString refusal = "untouched";
    QCOMPARE(ConsoleCommand::validate(arguments, &refusal), error.isEmpty());
    QCOMPARE(refusal, error.isEmpty() ? QString("untouched") : error);
    QCOMPARE(ConsoleCommand::validate(arguments, nullptr), error.isEmpty());
}

void ConsoleCommandTest::acceptsEveryAllowListedSubcommand()
{
    const QStringList subcommands = {"energy",     "rms",      "rmsf",   "rmsdist",  "gyrate",      "sasa",
                                     "distance",   "pairdist", "mindist", "hbond",   "angle",       "gangle",
                                     "covar",      "anaeig",   "cluster", "dssp",    "mdmat",       "rdf",
                                     "select",     "trajectory", "trjconv", "convert-trj", "filter", "freevolume",
                                     "current",    "polystat", "rotacf", "saltbr",   "spatial",     "vanhove",
                                     "velacc"};
    QCOMPARE(subcommands.size(), 31);
    for (const QString& subcommand : subcommands)
        QVERIFY2(ConsoleCommand::validate({subcommand.toUpper(), "-f", "md.xtc"}, nullptr), qPrintable(subcommand));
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
    QTest::newRow("unlisted output option, absolute") << "rms -s md.tpr -f md.xtc -m /tmp/qm.xpm"
                                                      << unsafeOutputRefusal << QStringList{};
    QTest::newRow("unlisted output option, parent folder") << "select -s md.tpr -on ../index.ndx"
                                                           << unsafeOutputRefusal << QStringList{};
    QTest::newRow("upper-case option") << "energy -f md.edr -O ../x.xvg" << unsafeOutputRefusal << QStringList{};
    QTest::newRow("second output option") << "gangle -s md.tpr -f md.xtc -oav a.xvg -oall /tmp/all.xvg"
                                          << unsafeOutputRefusal << QStringList{};
    QTest::newRow("help with an output") << "help -o ../x.xvg" << unsafeOutputRefusal << QStringList{};

    QTest::newRow("semicolon inside quotes") << R"(energy -f md.edr -o "a;b.xvg")" << shellRefusal << QStringList{};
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
    QTest::newRow("other options untouched") << "rms -f2 md.xtc -b 0 -o" << ""
                                             << QStringList{"rms", "-f2", "md.xtc", "-b", "0", "-o"};
    QTest::newRow("help alone") << "help" << "" << QStringList{"help"};
}

void ConsoleCommandTest::commandsBecomeArgumentsOrAreRefused()
{
    QFETCH(QString, command);
    QFETCH(QString, refusal);
    QFETCH(QStringList, arguments);

    QStringList actual = ConsoleCommand::splitArguments(command);
    QString error;
    const bool accepted = ConsoleCommand::validate(actual, &error)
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
