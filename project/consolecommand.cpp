#include "project/consolecommand.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace
{

const QStringList executableNames = {"gmx", "gmx.exe", "gmx_mpi", "gmx_mpi.exe"};

const QStringList helpRequests = {"help", "--help", "-h"};

const QStringList allowedSubcommands = {
    "energy",  "rms",     "rmsf",     "rmsdist",     "gyrate", "sasa",       "distance", "pairdist",
    "mindist", "hbond",   "angle",    "gangle",      "covar",  "anaeig",     "cluster",  "dssp",
    "mdmat",   "rdf",     "select",   "trajectory",  "trjconv", "convert-trj", "filter",  "freevolume",
    "current", "polystat", "rotacf",  "saltbr",      "spatial", "vanhove",   "velacc"};

const QStringList shellOperators = {"|", "&&", "||", ";", ">", "<", "`"};

const QStringList inputOptions = {"-f", "-s", "-n", "-e", "-ei", "-pi", "-rerun", "-sf", "-drop"};

const QStringList outputOptions = {"-o",    "-oall", "-oav",     "-oxyz",  "-oh",    "-or",    "-od",
                                   "-oa",   "-of",   "-oc",      "-num",   "-ssdump", "-sc",   "-xpm",
                                   "-dist", "-oallstat", "-ascii", "-binary", "-comp", "-pdb",  "-cl",
                                   "-sz",   "-g",    "-av",      "-conv",  "-trans", "-eig",   "-v",
                                   "-extr", "-proj", "-2d",      "-3d"};

// The option an argument names, as the engine reads it: lower case, "--name" as "-name".
QString optionName(const QString& argument)
{
    const QString lower = argument.toLower();
    return lower.startsWith("--") && lower.size() > 2 ? lower.mid(1) : lower;
}

bool startsWithDrive(const QString& value)
{
    return value.size() >= 2 && value[0].isLetter() && value[0].unicode() < 128 && value[1] == QLatin1Char(':');
}

// A rooted, drive or UNC form on any system ("/x", "\x", "\\server\x", "C:x"), or one the
// current system reads as absolute.
bool isRootedAnywhere(const QString& value)
{
    return value.startsWith('/') || value.startsWith('\\') || startsWithDrive(value) || QDir::isAbsolutePath(value);
}

// Whether the engine, working in folder, would write the value below that folder.
bool resolvesInside(const QString& value, const QString& folder)
{
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString target = QDir::cleanPath(QDir(base).filePath(value));
    return target.startsWith(base + '/');
}

bool isSafeOutputValue(const QString& value, const QString& consoleDir)
{
    return !value.contains("..") && !isRootedAnywhere(value) && resolvesInside(value, consoleDir);
}

// Options the lists do not name may still write files (e.g. "rms -m"); their values must not
// point anywhere but below the console folder, where the engine runs.
bool leavesTheFolder(const QString& argument, const QString& value)
{
    bool isNumber = false;
    argument.toDouble(&isNumber);
    return argument.startsWith('-') && !isNumber && (value.contains("..") || isRootedAnywhere(value));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

QStringList ConsoleCommand::splitArguments(const QString& commandText)
{
    QStringList arguments = QProcess::splitCommand(commandText);
    if (!arguments.isEmpty() && executableNames.contains(QFileInfo(arguments.first()).fileName().toLower()))
        arguments.removeFirst();
    return arguments;
}

bool ConsoleCommand::validate(const QStringList& arguments, QString* error)
{
    if (arguments.isEmpty())
    {
        setError(error, "No GROMACS command was entered.");
        return false;
    }
    const QString subcommand = arguments.first().toLower();
    if (helpRequests.contains(subcommand))
        return true;
    if (!allowedSubcommands.contains(subcommand))
    {
        setError(error, "Only GROMACS analysis or trajectory post-processing commands are permitted here. The "
                        "entered command is not on the validated console allow-list: "
                            + subcommand);
        return false;
    }
    const QString joined = arguments.join(' ');
    for (const QString& shellOperator : shellOperators)
    {
        if (joined.contains(shellOperator))
        {
            setError(error, "Shell operators are not accepted. Put interactive selections in the Selection / stdin field.");
            return false;
        }
    }
    return true;
}

bool ConsoleCommand::confineToConsoleFolder(QStringList& arguments, const QString& projectDir,
                                            const QString& consoleDir, QString* error)
{
    for (int i = 0; i + 1 < arguments.size(); ++i)
    {
        const QString option = optionName(arguments[i]);
        QString& value = arguments[i + 1];
        if (inputOptions.contains(option) && QDir::isRelativePath(value))
        {
            const QFileInfo projectFile(QDir(projectDir).filePath(value));
            if (projectFile.exists())
                value = projectFile.absoluteFilePath();
        }
        else if (outputOptions.contains(option) ? !isSafeOutputValue(value, consoleDir)
                                                : leavesTheFolder(arguments[i], value))
        {
            setError(error, "Console outputs must use relative filenames and are written inside an isolated "
                            "console_results folder.");
            return false;
        }
    }
    return true;
}

QString ConsoleCommand::resolvedEngine(const QString& engineField)
{
    const QString engine = engineField.trimmed();
    if (engine.isEmpty() || QFileInfo(engine).fileName() != engine)
        return engine;
    return QStandardPaths::findExecutable(engine);
}
