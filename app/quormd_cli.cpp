// quormd-cli: the workbench's checks without a window, for batch use.
#include "model/unitloader.h"
#include "preflight/workflowpreflight.h"
#include "project/gromacsproject.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace
{

constexpr int exitReady = 0;
constexpr int exitBlocked = 1;
constexpr int exitUsage = 2;

const char usageText[] =
    "Usage: quormd-cli preflight [--exploratory] [--pose auto|near|keep] [--seed N] FILE...\n"
    "\n"
    "Loads the PDB files as the workbench does (a multichain file becomes one unit per chain),\n"
    "arranges them by the initial-pose mode (default keep), runs the preflight and prints the\n"
    "PRECHECK_REPORT.txt text. Exit status: 0 no blocking error, 1 blocking errors, 2 bad usage\n"
    "or an unreadable file.\n";

void printTo(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int usageError(const QString& message)
{
    printTo(stderr, "quormd-cli: " + message + "\n\n" + QString::fromLatin1(usageText));
    return exitUsage;
}

struct PreflightOptions
{
    WorkflowChoices choices;
    QString poseMode = QStringLiteral("Keep original coordinates (research workflow)");
    QStringList files;
};

bool poseModeFromName(const QString& name, QString& mode)
{
    if (name == QLatin1String("auto"))
        mode = QStringLiteral("Auto separated (exploratory only)");
    else if (name == QLatin1String("near"))
        mode = QStringLiteral("Near-contact (exploratory only)");
    else if (name == QLatin1String("keep"))
        mode = QStringLiteral("Keep original coordinates (research workflow)");
    else
        return false;
    return true;
}

bool parsePreflightOptions(const QStringList& arguments, PreflightOptions& options, QString& error)
{
    options.choices.seedExamined = true;
    options.choices.randomSeed = 20260525;
    for (int index = 0; index < arguments.size(); ++index)
    {
        const QString& argument = arguments[index];
        const bool hasValue = index + 1 < arguments.size();
        if (argument == QLatin1String("--exploratory"))
        {
            options.choices.exploratoryTerSplit = true;
        }
        else if (argument == QLatin1String("--pose"))
        {
            if (!hasValue || !poseModeFromName(arguments[++index], options.poseMode))
            {
                error = "--pose needs one of auto, near, keep";
                return false;
            }
        }
        else if (argument == QLatin1String("--seed"))
        {
            bool ok = false;
            options.choices.randomSeed = hasValue ? arguments[++index].toInt(&ok) : 0;
            if (!ok || options.choices.randomSeed < -1)
            {
                error = "--seed needs an integer from -1 to 2147483647";
                return false;
            }
        }
        else if (argument.startsWith(QLatin1String("--")))
        {
            error = "unknown option " + argument;
            return false;
        }
        else
        {
            options.files << argument;
        }
    }
    if (options.files.isEmpty())
    {
        error = "no PDB file given";
        return false;
    }
    options.choices.posePreserved = UnitLoader::keepsOriginalPose(options.poseMode);
    return true;
}

int runPreflight(const QStringList& arguments)
{
    PreflightOptions options;
    QString error;
    if (!parsePreflightOptions(arguments, options, error))
        return usageError(error);

    std::vector<PdbProtein> units;
    for (const QString& path : options.files)
    {
        if (!UnitLoader::loadUnits(path, int(units.size()), units, &error))
        {
            printTo(stderr, "quormd-cli: " + error + (error.contains(path) ? QString() : " (" + path + ")") + "\n");
            return exitUsage;
        }
    }
    if (!options.choices.posePreserved)
        UnitLoader::arrangeInRow(units, UnitLoader::arrangementGap(options.poseMode));

    const PreflightReport report = WorkflowPreflight::run(units, options.choices);
    printTo(stdout, GromacsProject::precheckReportText(report));
    return report.errorCount > 0 ? exitBlocked : exitReady;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usageError("no command given");
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("preflight"))
        return runPreflight(arguments);
    if (command == QLatin1String("--help") || command == QLatin1String("help"))
    {
        printTo(stdout, QString::fromLatin1(usageText));
        return exitReady;
    }
    return usageError("unknown command " + command);
}
