#include "project/consolecommand.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace
{

const QStringList executableNames = {"gmx", "gmx.exe", "gmx_mpi", "gmx_mpi.exe"};

const QStringList helpRequests = {"help", "--help", "-h"};

const QStringList allowedSubcommands = {
    "energy",  "rms",     "rmsf",     "rmsdist",     "gyrate", "sasa",       "distance", "pairdist",
    "mindist", "hbond",   "angle",    "gangle",      "covar",  "anaeig",     "cluster",  "dssp",
    "mdmat",   "rdf",     "select",   "trajectory",  "trjconv", "convert-trj", "filter",  "freevolume",
    "current", "polystat", "rotacf",  "saltbr",      "spatial", "vanhove",   "velacc"};

// Never part of a GROMACS command; refused even inside quotes, where no shell would read them.
const QStringList shellOperators = {"|", "&&", "||", ";", "`"};

// Redirections a shell would read; inside double quotes they compare values in a selection
// ("mindistance < 0.5").
const QStringList redirections = {"<", ">"};

// The file options of each allow-listed subcommand as "gmx help <subcommand>" of GROMACS 2022.5
// lists them under "Options to specify input files" and "Options to specify output files"; "-sf",
// listed among the other options as "<file>", reads selections from a file. That engine has no
// dssp.
struct FileOptions
{
    QString subcommand;
    QStringList inputs;
    QStringList outputs;
};

const std::vector<FileOptions> fileOptionsTable = {
    {"energy", {"-f", "-f2", "-s"}, {"-o", "-viol", "-pairs", "-corr", "-vis", "-evisco", "-eviscoi", "-ravg", "-odh"}},
    {"rms", {"-s", "-f", "-f2", "-n"}, {"-o", "-mir", "-a", "-dist", "-m", "-bin", "-bm"}},
    {"rmsf", {"-f", "-s", "-n", "-q"}, {"-oq", "-ox", "-o", "-od", "-oc", "-dir"}},
    {"rmsdist", {"-f", "-s", "-n", "-equiv"}, {"-o", "-rms", "-scl", "-mean", "-nmr3", "-nmr6", "-noe"}},
    {"gyrate", {"-f", "-s", "-n"}, {"-o", "-acf"}},
    {"sasa", {"-f", "-s", "-n", "-sf"}, {"-o", "-odg", "-or", "-oa", "-tv", "-q"}},
    {"distance", {"-f", "-s", "-n", "-sf"}, {"-oav", "-oall", "-oxyz", "-oh", "-oallstat"}},
    {"pairdist", {"-f", "-s", "-n", "-sf"}, {"-o"}},
    {"mindist", {"-f", "-s", "-n"}, {"-od", "-on", "-o", "-ox", "-or"}},
    {"hbond",
     {"-f", "-s", "-n"},
     {"-num", "-g", "-ac", "-dist", "-ang", "-hx", "-hbn", "-hbm", "-don", "-dan", "-life", "-nhbdist"}},
    {"angle", {"-f", "-n"}, {"-od", "-ov", "-of", "-ot", "-oh", "-oc", "-or"}},
    {"gangle", {"-f", "-s", "-n", "-sf"}, {"-oav", "-oall", "-oh"}},
    {"covar", {"-f", "-s", "-n"}, {"-o", "-v", "-av", "-l", "-ascii", "-xpm", "-xpma"}},
    {"anaeig",
     {"-v", "-v2", "-f", "-s", "-n", "-eig", "-eig2"},
     {"-comp", "-rmsf", "-proj", "-2d", "-3d", "-filt", "-extr", "-over", "-inpr"}},
    {"cluster",
     {"-f", "-s", "-n", "-dm"},
     {"-om", "-o", "-g", "-dist", "-ev", "-conv", "-sz", "-tr", "-ntr", "-clid", "-cl", "-clndx"}},
    {"mdmat", {"-f", "-s", "-n"}, {"-mean", "-frames", "-no"}},
    {"rdf", {"-f", "-s", "-n", "-sf"}, {"-o", "-cn"}},
    {"select", {"-f", "-s", "-n", "-sf"}, {"-os", "-oc", "-oi", "-on", "-om", "-of", "-ofpdb", "-olt"}},
    {"trajectory", {"-f", "-s", "-n", "-sf"}, {"-ox", "-ov", "-of"}},
    {"trjconv", {"-f", "-s", "-n", "-fr", "-sub", "-drop"}, {"-o"}},
    {"convert-trj", {"-f", "-s", "-n", "-sf"}, {"-o"}},
    {"filter", {"-f", "-s", "-n"}, {"-ol", "-oh"}},
    {"freevolume", {"-f", "-s", "-n", "-sf"}, {"-o"}},
    {"current", {"-s", "-n", "-f"}, {"-o", "-caf", "-dsp", "-md", "-mj", "-mc"}},
    {"polystat", {"-s", "-f", "-n"}, {"-o", "-v", "-p", "-i"}},
    {"rotacf", {"-f", "-s", "-n"}, {"-o"}},
    {"saltbr", {"-f", "-s"}, {}},
    {"spatial", {"-s", "-f", "-n"}, {}},
    {"vanhove", {"-f", "-s", "-n"}, {"-om", "-or", "-ot"}},
    {"velacc", {"-f", "-s", "-n"}, {"-o", "-os"}},
};

// No file options for a help request or a subcommand the table does not know.
FileOptions fileOptionsOf(const QString& subcommand)
{
    const QString name = subcommand.toLower();
    for (const FileOptions& options : fileOptionsTable)
    {
        if (options.subcommand == name)
            return options;
    }
    return {name, {}, {}};
}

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

// Options the table does not name (a subcommand it does not know, or an engine newer than the
// table) may still write files; their values must not point anywhere but below the console
// folder, where the engine runs.
bool leavesTheFolder(const QString& argument, const QString& value)
{
    bool isNumber = false;
    argument.toDouble(&isNumber);
    return argument.startsWith('-') && !isNumber && (value.contains("..") || isRootedAnywhere(value));
}

// The typed text without the parts inside double quotes, by the quoting rules of
// QProcess::splitCommand: a single quote character opens or closes a quoted part, three in a
// row stand for a literal quote and two for an empty quoted part.
QString textOutsideQuotes(const QString& commandText)
{
    QString outside;
    int quotes = 0;
    bool quoted = false;
    for (const QChar c : commandText)
    {
        if (c == QLatin1Char('"'))
        {
            quotes = (quotes + 1) % 3;
            continue;
        }
        if (quotes == 1)
            quoted = !quoted;
        quotes = 0;
        if (!quoted)
            outside += c;
    }
    return outside;
}

bool containsAny(const QString& text, const QStringList& needles)
{
    return std::any_of(needles.begin(), needles.end(),
                       [&text](const QString& needle) { return text.contains(needle); });
}

// trjconv -exec hands its value to the system's shell for every frame written.
bool startsAShell(const QStringList& arguments)
{
    return std::any_of(arguments.begin() + 1, arguments.end(),
                       [](const QString& argument) { return optionName(argument) == QLatin1String("-exec"); });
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

bool ConsoleCommand::validate(const QString& commandText, QString* error)
{
    const QStringList arguments = splitArguments(commandText);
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
    if (containsAny(arguments.join(' '), shellOperators) || containsAny(textOutsideQuotes(commandText), redirections))
    {
        setError(error, "Shell operators are not accepted. Put interactive selections in the Selection / stdin field.");
        return false;
    }
    if (startsAShell(arguments))
    {
        setError(error, "The -exec option starts a shell command for every frame and is not accepted here.");
        return false;
    }
    return true;
}

bool ConsoleCommand::confineToConsoleFolder(QStringList& arguments, const QString& projectDir,
                                            const QString& consoleDir, QString* error)
{
    const FileOptions fileOptions = fileOptionsOf(arguments.value(0));
    for (int i = 0; i + 1 < arguments.size(); ++i)
    {
        const QString option = optionName(arguments[i]);
        QString& value = arguments[i + 1];
        if (fileOptions.inputs.contains(option))
        {
            const QFileInfo projectFile(QDir(projectDir).filePath(value));
            if (QDir::isRelativePath(value) && projectFile.exists())
                value = projectFile.absoluteFilePath();
        }
        else if (fileOptions.outputs.contains(option) ? !isSafeOutputValue(value, consoleDir)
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
