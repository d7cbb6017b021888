// quormd-cli: the workbench's checks, project generation and run validation without a window,
// for batch use.
#include "metrics/interactionmetrics.h"
#include "metrics/replicatestatistics.h"
#include "model/unitloader.h"
#include "preflight/workflowpreflight.h"
#include "project/gromacsproject.h"
#include "project/replicateproject.h"
#include "project/replicateset.h"
#include "project/runcontinuation.h"
#include "project/runfolders.h"
#include "project/runsettings.h"
#include "project/setupformvalues.h"
#include "project/slurmrun.h"
#include "project/slurmscripts.h"
#include "project/validationreport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

namespace
{

// Runs one command per start: main takes the first argument as the command and hands the rest to
// its function. The commands preflight, generate and validate share a parser that fills a
// CommandLine through a table of options; derive has its own, continue and extend share another,
// and submit, status and cancel take just a folder. Each command turns its outcome into one of
// these four exit codes, which calling scripts rely on. Usage errors and input or output that
// fails give 2, a failed check or run gives 1, and 3 is for cluster jobs that have not ended.
constexpr int exitReady = 0;
constexpr int exitBlocked = 1;
constexpr int exitUsage = 2;
constexpr int exitRunning = 3;

// Printed by help and after each usage error. It is decoded as Latin-1, so keep it to ASCII.
// Limits such as "1 to 20" replicates are typed out here and do not follow the option table or
// maximumReplicates when those change.
const char usageText[] =
    "Usage:\n"
    "  quormd-cli preflight [--exploratory] [--pose auto|near|keep] [--seed N] FILE...\n"
    "  quormd-cli generate --out DIR [--force-field NAME] [--water NAME] [--temperature K]\n"
    "      [--pressure BAR] [--nacl M] [--kcl M] [--box NM] [--threads N] [--minimization-steps N]\n"
    "      [--nvt-ps N] [--npt-ps N] [--production-ps N] [--frames 1000|5000] [--seed N]\n"
    "      [--exploratory] [--pdb-trajectories] [--pose auto|near|keep] [--gmx PATH]\n"
    "      [--slurm [--partition NAME] [--account NAME] [--time HH:MM:SS] [--nodes N]\n"
    "      [--ranks-per-node N] [--threads-per-rank N] [--gpus-per-node N] [--cluster-gmx PATH]\n"
    "      [--job-setup FILE]] [--replicates N] FILE...\n"
    "  quormd-cli validate [the options of generate except --out] PROJECT_DIR\n"
    "  quormd-cli derive PROJECT_DIR --unit-a NAME --unit-b NAME [--trajectory FILE]\n"
    "      [--pdb-trajectories]\n"
    "  quormd-cli derive SET_DIR --unit-a NAME --unit-b NAME [--pdb-trajectories]\n"
    "  quormd-cli continue PROJECT_DIR|SET_DIR [--gmx PATH]\n"
    "  quormd-cli extend PROJECT_DIR|SET_DIR --ns X [--gmx PATH]\n"
    "  quormd-cli submit PROJECT_DIR\n"
    "  quormd-cli status PROJECT_DIR\n"
    "  quormd-cli cancel PROJECT_DIR\n"
    "\n"
    "preflight and generate load the PDB files as the workbench does (a multichain file becomes one\n"
    "unit per chain; a unit name already in use gets the suffix _2, _3, ..., noted on standard\n"
    "error), arrange them by the initial-pose mode (default keep) and run the preflight.\n"
    "preflight prints the PRECHECK_REPORT.txt text; generate writes the GROMACS project into DIR,\n"
    "which must be new or empty; its trajectories are XTC files, and --pdb-trajectories also has the\n"
    "scripts write multi-model PDB copies of them (large; for tools that need them). Exit status: 0\n"
    "no blocking error, 1 blocking errors, 2 bad usage or an unreadable or unwritable file.\n"
    "\n"
    "validate prints the validation / publication report of the project folder with the settings\n"
    "stored in its RUN_SETTINGS.json; only for a folder without a usable one do the settings options\n"
    "stand in for the Setup form, and the report says so. Exit status: 0 when the final status is\n"
    "[RESEARCH-WORKFLOW CHECK PASS], 1 otherwise, 2 bad usage or no such folder.\n"
    "\n"
    "derive computes the derived interface metrics of a finished run after its GROMACS analysis, as\n"
    "the workbench does when the analysis script ends: unit A (protein 1, the fitting reference)\n"
    "against unit B, on md_analysis_continuous.xtc (else its PDB form md_analysis_continuous.pdb,\n"
    "else md_gui_nojump.xtc, else md_gui_continuous_trajectory.pdb) unless --trajectory names another\n"
    "file (an .xtc file is read with the atoms of its reference PDB beside it). It writes the series\n"
    "files, the reports and the reference-anchored trajectory as XTC into the folder and prints the\n"
    "summary; the anchored trajectory's multi-model PDB form is written with --pdb-trajectories or\n"
    "when the run's RUN_SETTINGS.json asks for PDB trajectories (or predates that choice). Exit\n"
    "status: 0 written, 1 the metrics failed (the reason on standard error), 2 bad usage or no such\n"
    "folder. For a replicate set (a folder of the run folders rep_01, rep_02, ...) derive measures\n"
    "every replicate on its own trajectory, then writes REPLICATE_SUMMARY.tsv and the replicates_*.xvg\n"
    "overlays into SET_DIR; exit status 0 when all were written, 1 when a replicate or the statistics\n"
    "failed.\n"
    "\n"
    "generate --slurm also writes the project's Slurm jobs into DIR/slurm/: preparation and\n"
    "equilibration, production, then the trajectory exports and the analysis, each after the one\n"
    "before it, and submit.sh; every job asks for --time (default 24:00:00) on --nodes nodes (1) with\n"
    "--ranks-per-node MPI ranks (4) of --threads-per-rank OpenMP threads (1) and --gpus-per-node GPUs\n"
    "(0), and runs the cluster's engine --cluster-gmx (gmx_mpi) after the lines of --job-setup FILE\n"
    "(module load ...), taken verbatim. The last job runs this quormd-cli's derive; set QUORMD_CLI\n"
    "in the job's environment when it lies elsewhere on the cluster.\n"
    "submit submits those jobs and records them in slurm/JOBS.tsv, printing the job ids (as bash\n"
    "slurm/submit.sh does); status prints one line per job and the run's state, exit status 0 done,\n"
    "1 failed, 3 still running; cancel cancels every job of the run. Exit status 2: bad usage, no\n"
    "such folder, or Slurm could not be asked. With --replicates N, --slurm writes the set's jobs:\n"
    "the preparation in DIR, then one job array whose task K runs rep_K (a segment continues in a new\n"
    "job of task K alone); the last replicate to finish submits the statistics job (derive DIR).\n"
    "status then lists every replicate's task and the set's verdict.\n"
    "\n"
    "generate --replicates N (1 to 20) writes a replicate set: DIR prepares the system once, then\n"
    "rep_01 ... rep_NN each run NVT with new velocities, NPT and production with the seed --seed + its\n"
    "number (a negative seed stays random for all); bash DIR/run_project.sh runs them all.\n"
    "continue runs a stopped run on from the last checkpoint of the stage that stopped, then the\n"
    "remaining stages; extend lengthens a finished production by X ns (gmx convert-tpr -extend, then\n"
    "mdrun -append at the same output interval) and exports the trajectory views again; a failed\n"
    "extension leaves the run as it was. Both record what they did in RUN_CONTINUATIONS.tsv and run\n"
    "with the run's own GROMACS unless --gmx names another. For a replicate set, continue runs every\n"
    "replicate that is not complete (the set's preparation first when it did not finish) and extend\n"
    "extends every replicate, refusing the set when one has no finished production. Exit status: 0\n"
    "done, 1 the run failed, 2 bad usage or nothing to continue or extend (the reason on standard\n"
    "error; nothing changed).\n";

// Writes UTF-8 whatever the locale is. The byte count comes from the converted text, because a
// character such as "é" is one QChar but two bytes.
void printTo(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// For a command line that cannot be understood: the message is followed by the whole usage text.
// Returning the exit code lets callers report and leave in one statement.
int usageError(const QString& message)
{
    printTo(stderr, "quormd-cli: " + message + "\n\n" + QString::fromLatin1(usageText));
    return exitUsage;
}

// For a well-formed command that meets a bad folder, file or tool. It gives the same exit code as
// usageError but spares the reader the usage text.
int failure(const QString& message)
{
    printTo(stderr, "quormd-cli: " + message + "\n");
    return exitUsage;
}

// The commands that share parseCommandLine. The value decides which options exist and which
// arguments are required; the other commands are parsed elsewhere and have no entry.
enum class Command
{
    Preflight,
    Generate,
    Validate
};

// Filled by parseCommandLine. The option table holds references into this object, so it must stay
// in place while the arguments are being read.
struct CommandLine
{
    SetupFormValues form;
    QString outputDir;
    QStringList files; // the PDB files, or the project folder to validate
    int replicates = 1; // independent replicates; more than 1 writes a replicate set
    // Set even by a flag without a value. validateProject uses it to tell the user when the
    // options given are not going to be used.
    bool optionsGiven = false; // any option at all
};

// Translates the short name into the text stored as initialPoseMode, which UnitLoader later
// interprets. The texts are therefore data and not just labels: rewording one here can change how
// the units are arranged. An unknown name leaves mode untouched.
bool poseModeFromName(const QString& name, QString& mode)
{
    static const std::map<QString, QString> modes = {
        {"auto", "Auto separated (exploratory only)"},
        {"near", "Near-contact (exploratory only)"},
        {"keep", "Keep original coordinates (research workflow)"},
    };
    const auto found = modes.find(name);
    if (found == modes.end())
        return false;
    mode = found->second;
    return true;
}

// Takes values as the Setup form's controls do: within their ranges, reals to two decimals.
std::function<bool(const QString&)> intIn(int& target, int minimum, int maximum)
{
    // The reference is to the caller's variable and stays valid after this function returns, as
    // long as that variable lives. The limits are copied.
    return [&target, minimum, maximum](const QString& text) {
        bool ok = false;
        // toInt clears ok for text that is not a whole number and for one too large for int, so
        // "2147483648" is refused rather than wrapped. The target changes only after the range
        // test.
        const int value = text.toInt(&ok);
        if (!ok || value < minimum || value > maximum)
            return false;
        target = value;
        return true;
    };
}

// Rounds first and tests the range afterwards. For a range from 0.1 to 10, the text "0.096"
// becomes 9.6, then 10, then 0.1 and is accepted, while "0.094" becomes 0.09 and is refused.
std::function<bool(const QString&)> decimalIn(double& target, double minimum, double maximum)
{
    return [&target, minimum, maximum](const QString& text) {
        bool ok = false;
        const double value = std::round(text.toDouble(&ok) * 100.0) / 100.0;
        if (!ok || !(value >= minimum && value <= maximum))
            return false;
        target = value;
        return true;
    };
}

// The choices are copied into the function, since the callers pass a temporary list that is gone
// by the time an argument is read. The match is exact, including case.
std::function<bool(const QString&)> oneOf(QString& target, const QStringList& choices)
{
    return [&target, choices](const QString& text) {
        if (!choices.contains(text))
            return false;
        target = text;
        return true;
    };
}

// One entry of the option table. take stores the value in its target and returns false when it is
// unacceptable; the parser then prints the option name, "needs" and help.
struct ValueOption
{
    QString help; // what the value must be, for the error message
    std::function<bool(const QString&)> take;
};

// Stores the text before judging it, so a blank value does reach the target. The false result
// makes the parser give up, and the half-filled command line is not used.
std::function<bool(const QString&)> textInto(QString& target)
{
    return [&target](const QString& text) {
        target = text;
        return !text.trimmed().isEmpty();
    };
}

// The job's environment lines come from a file, taken verbatim.
std::function<bool(const QString&)> fileTextInto(QString& target)
{
    return [&target](const QString& path) {
        // The file is read while the arguments are parsed. The settings carry its contents and not
        // its path, so a later change to the file has no effect on this run.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        target = QString::fromUtf8(file.readAll());
        return true;
    };
}

// These options are taken whether or not --slurm is given; that flag is handled in the parser and
// sets enabled separately.
void addSlurmOptions(std::map<QString, ValueOption>& options, SlurmRunSettings& slurm)
{
    options.insert({
        {"--partition", {"a partition name", textInto(slurm.partition)}},
        {"--account", {"an account name", textInto(slurm.account)}},
        {"--time", {"a wall time HH:MM:SS", [&slurm](const QString& text) {
                        slurm.wallTime = text;
                        // The shortest wall time taken is 60 seconds. As in textInto, the value is
                        // stored first and a refusal ends the parsing.
                        return SlurmScripts::wallTimeSeconds(text) >= 60;
                    }}},
        {"--nodes", {"an integer from 1 to 10000", intIn(slurm.nodes, 1, 10000)}},
        {"--ranks-per-node", {"an integer from 1 to 1024", intIn(slurm.ranksPerNode, 1, 1024)}},
        {"--threads-per-rank", {"an integer from 1 to 1024", intIn(slurm.threadsPerRank, 1, 1024)}},
        {"--gpus-per-node", {"an integer from 0 to 64", intIn(slurm.gpusPerNode, 0, 64)}},
        {"--cluster-gmx", {"the GROMACS executable on the cluster", textInto(slurm.gmxPath)}},
        {"--job-setup", {"a readable file of environment lines", fileTextInto(slurm.jobSetup)}},
    });
}

// The preflight's workflow options; generate and validate add the Setup form's settings, and
// generate the output folder.
std::map<QString, ValueOption> valueOptions(CommandLine& line, Command command)
{
    // The entries below capture this reference and write straight into line.form, so the map must
    // not outlive line.
    SetupFormValues& form = line.form;
    std::map<QString, ValueOption> options = {
        {"--pose", {"one of auto, near, keep", [&form](const QString& text) {
                        return poseModeFromName(text, form.initialPoseMode);
                    }}},
        {"--seed", {"an integer from -1 to 2147483647", intIn(form.randomSeed, -1, 2147483647)}},
    };
    // Preflight ends here with --pose and --seed. Any settings option, such as --temperature, is
    // therefore reported as unknown instead of being silently ignored.
    if (command == Command::Preflight)
        return options;
    if (command == Command::Generate)
        options.insert({"--out", {"a folder", [&line](const QString& text) {
                                      line.outputDir = text;
                                      return !text.trimmed().isEmpty();
                                  }}});
    // The limit comes from ReplicateProject for both the range and the message, so these two stay
    // in step when it changes.
    if (command == Command::Generate)
        options.insert({"--replicates",
                        {QString("an integer from 1 to %1").arg(ReplicateProject::maximumReplicates),
                         intIn(line.replicates, 1, ReplicateProject::maximumReplicates)}});
    options.insert({
        {"--force-field", {"one of amber99sb-ildn, oplsaa, charmm27, gromos54a7",
                           oneOf(form.forceField, {"amber99sb-ildn", "oplsaa", "charmm27", "gromos54a7"})}},
        {"--water", {"one of tip3p, spce, tip4p", oneOf(form.waterModel, {"tip3p", "spce", "tip4p"})}},
        {"--temperature", {"a temperature from 250 to 400 K", decimalIn(form.temperatureK, 250.0, 400.0)}},
        {"--pressure", {"a pressure from 0.1 to 10 bar", decimalIn(form.pressureBar, 0.1, 10.0)}},
        {"--nacl", {"a concentration from 0 to 1 M", decimalIn(form.naclMolar, 0.0, 1.0)}},
        {"--kcl", {"a concentration from 0 to 1 M", decimalIn(form.kclMolar, 0.0, 1.0)}},
        {"--box", {"a distance from 0.6 to 4 nm", decimalIn(form.boxDistanceNm, 0.6, 4.0)}},
        {"--threads", {"an integer from 0 to 128", intIn(form.cpuThreads, 0, 128)}},
        {"--minimization-steps", {"an integer from 100 to 1000000", intIn(form.minimizationSteps, 100, 1000000)}},
        {"--nvt-ps", {"an integer from 0 to 100000", intIn(form.nvtPs, 0, 100000)}},
        {"--npt-ps", {"an integer from 0 to 100000", intIn(form.nptPs, 0, 100000)}},
        {"--production-ps", {"an integer from 0 to 1000000", intIn(form.productionPs, 0, 1000000)}},
        {"--frames", {"1000 or 5000", oneOf(form.framesText, {"1000", "5000"})}},
        {"--gmx", {"a GROMACS executable", [&form](const QString& text) {
                       form.gmxPath = text;
                       // Accepts any text, even an empty one, and does not look for the executable
                       // at this point.
                       return true;
                   }}},
    });
    addSlurmOptions(options, form.slurm);
    return options;
}

// Reads options and files in any order. Flags are handled by name, and options with a value go
// through the table; when an option is repeated, the last value wins. The result is judged by
// error being empty, so the caller must pass in an empty string.
bool parseCommandLine(const QStringList& arguments, Command command, CommandLine& line, QString& error)
{
    const std::map<QString, ValueOption> options = valueOptions(line, command);
    for (int index = 0; index < arguments.size(); ++index)
    {
        const QString& argument = arguments[index];
        // Just a double dash marks an option: "-x" counts as a file name.
        if (!argument.startsWith(QLatin1String("--")))
        {
            line.files << argument;
            continue;
        }
        line.optionsGiven = true;
        if (argument == QLatin1String("--exploratory"))
        {
            line.form.exploratoryTerSplit = true;
            continue;
        }
        if (argument == QLatin1String("--pdb-trajectories") && command != Command::Preflight)
        {
            line.form.writePdbTrajectories = true;
            continue;
        }
        if (argument == QLatin1String("--slurm") && command != Command::Preflight)
        {
            line.form.slurm.enabled = true;
            continue;
        }
        const auto option = options.find(argument);
        if (option == options.end())
        {
            error = "unknown option " + argument;
            return false;
        }
        // The next argument is taken as the value whatever it looks like, which is what lets
        // "--seed -1" work. The size test comes first and keeps the index inside the list when the
        // option is the last argument.
        if (index + 1 >= arguments.size() || !option->second.take(arguments[++index]))
        {
            error = argument + " needs " + option->second.help;
            return false;
        }
    }
    // Checked after the loop, because the folder or a file may come last on the line.
    if (command == Command::Generate && line.outputDir.isEmpty())
        error = "generate needs --out DIR";
    else if (command == Command::Validate && line.files.size() != 1)
        error = "validate needs one PROJECT_DIR";
    else if (command != Command::Validate && line.files.isEmpty())
        error = "no PDB file given";
    return error.isEmpty();
}

// Appends the units of the files in the order given, with one list across all files so that name
// clashes between files are seen. Loading stops at the first file that fails.
bool loadArrangedUnits(const CommandLine& line, std::vector<PdbProtein>& units, QString& error)
{
    for (const QString& path : line.files)
    {
        std::vector<UnitRename> renames;
        if (!UnitLoader::loadUnits(path, int(units.size()), units, &error, &renames))
        {
            // The path is added only when the loader's message lacks it; with several files the
            // user must see which one failed.
            if (!error.contains(path))
                error += " (" + path + ")";
            return false;
        }
        // A unit may end up with another name than its file suggests. The user needs the new name,
        // since derive selects units by name. The note goes to standard error to keep the report
        // on standard output unmixed.
        for (const UnitRename& rename : renames)
            printTo(stderr, QString("quormd-cli: unit name %1 is already in use; the unit from %2 is named %3\n")
                                .arg(rename.fileName, path, rename.uniqueName));
    }
    // Placed after the loop because the arrangement works on all units together. In a mode that
    // keeps the original pose the coordinates are not moved.
    if (!UnitLoader::keepsOriginalPose(line.form.initialPoseMode))
        UnitLoader::arrangeInRows(units, UnitLoader::arrangementGap(line.form.initialPoseMode));
    return true;
}

// Passes on the choices the checks depend on. posePreserved is derived from the same mode that
// loadArrangedUnits acted on, so the two must be given the same form.
PreflightReport preflightOf(const std::vector<PdbProtein>& units, const SetupFormValues& form)
{
    WorkflowChoices choices;
    choices.exploratoryTerSplit = form.exploratoryTerSplit;
    choices.posePreserved = UnitLoader::keepsOriginalPose(form.initialPoseMode);
    choices.seedExamined = true;
    choices.randomSeed = form.randomSeed;
    return WorkflowPreflight::run(units, choices);
}

// A project never lands on top of earlier results.
bool isNewOrEmptyFolder(const QString& path)
{
    // A missing folder counts as new; a path that is a plain file is refused by the isDir test.
    if (!QFileInfo::exists(path))
        return true;
    // Hidden and system entries are asked for explicitly, so a folder holding nothing but ".git"
    // is not empty. The entries "." and ".." are left out, as they exist in each folder.
    return QFileInfo(path).isDir()
           && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Serves preflight and generate with one path up to the report: parse, load and arrange, then
// check. Preflight prints the report and lets it decide the exit code. Generate goes on only
// without blocking errors, so a project is written from the same units that were checked.
int checkOrGenerate(const QStringList& arguments, Command command)
{
    const bool generate = command == Command::Generate;
    CommandLine line;
    QString error;
    if (!parseCommandLine(arguments, command, line, error))
        return usageError(error);
    // Tested before the files are loaded, so a wrong folder is reported at once and without
    // reading the structures.
    if (generate && !isNewOrEmptyFolder(line.outputDir))
        return failure("the output folder exists and is not empty: " + line.outputDir);

    std::vector<PdbProtein> units;
    if (!loadArrangedUnits(line, units, error))
        return failure(error);
    const PreflightReport report = preflightOf(units, line.form);
    const QString reportText = GromacsProject::precheckReportText(report);
    if (!generate)
    {
        printTo(stdout, reportText);
        return report.errorCount > 0 ? exitBlocked : exitReady;
    }
    if (report.errorCount > 0)
    {
        // For generate the report explains why nothing was written, so it goes to standard error;
        // preflight prints it on standard output as its result.
        printTo(stderr, reportText);
        return exitBlocked;
    }

    // Makes the folder absolute and removes "." and ".." steps: from /work, "--out runs/../a"
    // becomes "/work/a".
    line.form.projectDir = QDir::cleanPath(QDir(line.outputDir).absolutePath());
    // The cluster's last job runs this program's derive.
    line.form.slurm.cliPath = QCoreApplication::applicationFilePath();
    // Must follow the two assignments above, since the settings are made from the form as it
    // stands now.
    const GromacsProjectSettings settings = line.form.projectSettings();
    // One replicate means an ordinary project; from two on, ReplicateProject writes the set.
    if (line.replicates > 1)
    {
        if (!ReplicateProject::generate(settings, line.replicates, units, report, &error))
            return failure(error);
        printTo(stdout, QString("Generated replicate set of %1 replicates: %2\n").arg(line.replicates).arg(settings.projectDir));
        return exitReady;
    }
    if (!GromacsProject::generate(settings, units, report, &error))
        return failure(error);
    printTo(stdout, "Generated GROMACS project: " + settings.projectDir + "\n");
    return exitReady;
}

// Reports on an existing folder. The options merely fill the form's settings, which count when the
// folder has no stored settings that can be used.
int validateProject(const QStringList& arguments)
{
    CommandLine line;
    QString error;
    if (!parseCommandLine(arguments, Command::Validate, line, error))
        return usageError(error);
    const QString folder = line.files.first();
    if (!QFileInfo(folder).isDir())
        return failure("no such project folder: " + folder);

    line.form.projectDir = QDir::cleanPath(QDir(folder).absolutePath());
    const GromacsProjectSettings formSettings = line.form.projectSettings();
    // The note appears only when options were given and stored settings exist; otherwise nothing
    // the user typed is being set aside.
    if (line.optionsGiven && RunSettings::forProject(formSettings).stored)
        printTo(stderr, "quormd-cli: the settings options are not used: " + RunSettings::fileName
                            + " records the settings of this run\n");
    const QString report = ValidationReport::build(formSettings);
    printTo(stdout, report);
    // The verdict is read from the report text itself, so the exit code and the printed report
    // cannot disagree.
    return ValidationReport::researchWorkflowPassed(report) ? exitReady : exitBlocked;
}

// derive: the project folder, the two units and an optional trajectory.
struct DeriveLine
{
    QString projectDir;
    QString unitA;
    QString unitB;
    QString trajectory; // empty: the one the workbench would choose
    bool pdbTrajectory = false; // also write the anchored trajectory's PDB form, whatever the run says
};

bool parseDeriveLine(const QStringList& arguments, DeriveLine& line, QString& error)
{
    // Maps each option to the field it fills and to the words for the error message. The pointers
    // lead into line, which outlives the map.
    const std::map<QString, std::pair<QString*, QString>> options = {
        {"--unit-a", {&line.unitA, "a protein unit name"}},
        {"--unit-b", {&line.unitB, "a protein unit name"}},
        {"--trajectory", {&line.trajectory, "a trajectory file"}},
    };
    QStringList folders;
    for (int index = 0; index < arguments.size(); ++index)
    {
        const QString& argument = arguments[index];
        if (!argument.startsWith(QLatin1String("--")))
        {
            folders << argument;
            continue;
        }
        if (argument == QLatin1String("--pdb-trajectories"))
        {
            line.pdbTrajectory = true;
            continue;
        }
        const auto option = options.find(argument);
        if (option == options.end())
        {
            error = "unknown option " + argument;
            return false;
        }
        // A value of blanks is refused, but an accepted value is stored untrimmed, so a unit name
        // is passed on exactly as typed.
        if (index + 1 >= arguments.size() || arguments[index + 1].trimmed().isEmpty())
        {
            error = argument + " needs " + option->second.second;
            return false;
        }
        *option->second.first = arguments[++index];
    }
    if (folders.size() != 1)
        error = "derive needs one PROJECT_DIR";
    else if (line.unitA.isEmpty() || line.unitB.isEmpty())
        error = "derive needs --unit-a NAME and --unit-b NAME";
    // value(0) gives an empty string when no folder was named, where indexing would be out of
    // bounds. The error has been set by then.
    line.projectDir = folders.value(0);
    return error.isEmpty();
}

// Whether two names denote one unit: a unit simulated as several segments is also called by its
// label without the note.
bool namesOneUnit(const QString& first, const QString& second)
{
    // Cuts each name at the note. "A [split into 3 parts]" and "A" both give "A" and count as one
    // unit. Without the note indexOf gives -1, and left(-1) returns the whole name.
    const QString note = QStringLiteral(" [split into ");
    return first.left(first.indexOf(note)) == second.left(second.indexOf(note));
}

// Every replicate as one run folder, then the statistics across them.
int deriveReplicateSet(const DeriveLine& line)
{
    // One trajectory file cannot serve several runs, so the option is refused instead of being
    // applied to each replicate.
    if (!line.trajectory.isEmpty())
        return usageError("--trajectory is for one run folder; each replicate of a set uses its own trajectory");
    QString summary;
    QString error;
    const bool derived =
        ReplicateStatistics::deriveSet(line.projectDir, line.unitA, line.unitB, &summary, &error,
                                       line.pdbTrajectory ? std::optional<bool>(true) : std::nullopt);
    // Printed before the result is looked at, so whatever summary was produced is shown even when
    // a replicate failed.
    printTo(stdout, summary);
    if (derived)
        return exitReady;
    // The error may hold several reasons, one per line; each gets the program's prefix.
    for (const QString& reason : error.split('\n'))
        printTo(stderr, "quormd-cli: " + reason + "\n");
    return exitBlocked;
}

// The folder and unit checks come first and apply to single runs and sets alike. A set then
// branches off before a trajectory is looked for, because the lookup below is for one run folder.
// Bad input gives exit code 2; a missing default trajectory or a failed computation gives 1.
int deriveMetrics(const QStringList& arguments)
{
    DeriveLine line;
    QString error;
    if (!parseDeriveLine(arguments, line, error))
        return usageError(error);
    if (!QFileInfo(line.projectDir).isDir())
        return failure("Project folder not found: " + line.projectDir);
    // Comparing the names as typed would miss the case where one of them carries the segment note
    // and the other does not.
    if (namesOneUnit(line.unitA, line.unitB))
        return failure("Select two different protein units for contact analysis.");
    if (ReplicateSet::isReplicateSet(line.projectDir))
        return deriveReplicateSet(line);

    const QString trajectory =
        line.trajectory.isEmpty() ? InteractionMetrics::defaultTrajectoryPath(line.projectDir) : line.trajectory;
    // Empty only when no file was named and no default was found. A file named by the user is
    // passed on without a check here.
    if (trajectory.isEmpty())
    {
        printTo(stderr, "quormd-cli: Derived interface metrics skipped: no current continuous no-jump protein "
                        "trajectory was found.\n");
        return exitBlocked;
    }
    QString summary;
    if (!InteractionMetrics::computeDerivedMetrics(trajectory,
                                                   QDir(line.projectDir).filePath("display_segment_map.tsv"),
                                                   line.projectDir, line.unitA, line.unitB, &summary, &error,
                                                   line.pdbTrajectory ? std::optional<bool>(true) : std::nullopt))
    {
        printTo(stderr, "quormd-cli: Derived interface metric generation failed: " + error + "\n");
        return exitBlocked;
    }
    printTo(stdout, summary);
    return exitReady;
}

// submit, status and cancel: the one project folder.
bool clusterProjectOf(const QString& command, const QStringList& arguments, QString& folder, int& exitStatus)
{
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1String("--")))
    {
        exitStatus = usageError(command + " needs one PROJECT_DIR");
        return false;
    }
    folder = QDir::cleanPath(QDir(arguments.first()).absolutePath());
    if (!QFileInfo(folder).isDir())
    {
        exitStatus = failure("no such project folder: " + folder);
        return false;
    }
    return true;
}

int submitJobs(const QStringList& arguments)
{
    QString folder;
    int exitStatus = exitUsage;
    if (!clusterProjectOf("submit", arguments, folder, exitStatus))
        return exitStatus;
    QStringList jobIds;
    QString error;
    if (!SlurmRun::submit(folder, &jobIds, &error))
        return failure(error);
    // Prints one "id, tab, name" line per job, pairing the two lists by position. value(index)
    // gives an empty name when there is no entry at that position.
    for (int index = 0; index < jobIds.size(); ++index)
        printTo(stdout, jobIds[index] + "\t" + SlurmRun::submittedJobNames(folder).value(index) + "\n");
    return exitReady;
}

// Prints the jobs and the verdict, then turns the verdict into the exit code: 0 for Done, 1 for
// Failed and 3 for anything else. A query that fails gives 2, so a script that polls can tell
// "still running" from "could not ask".
int showStatus(const QStringList& arguments)
{
    QString folder;
    int exitStatus = exitUsage;
    if (!clusterProjectOf("status", arguments, folder, exitStatus))
        return exitStatus;
    ClusterRunStatus run;
    QString error;
    if (!SlurmRun::queryStatus(folder, &run, &error))
        return failure(error);
    for (const ClusterJobStatus& job : run.jobs)
        printTo(stdout, SlurmRun::jobLine(job) + "\n");
    printTo(stdout, SlurmRun::verdictLine(run) + "\n");
    if (run.verdict == ClusterRunVerdict::Done)
        return exitReady;
    return run.verdict == ClusterRunVerdict::Failed ? exitBlocked : exitRunning;
}

// Finding nothing to cancel is a success too and gives exit code 0, so the command can be
// repeated.
int cancelJobs(const QStringList& arguments)
{
    QString folder;
    int exitStatus = exitUsage;
    if (!clusterProjectOf("cancel", arguments, folder, exitStatus))
        return exitStatus;
    QStringList cancelled;
    QString error;
    if (!SlurmRun::cancel(folder, &cancelled, &error))
        return failure(error);
    printTo(stdout, cancelled.isEmpty() ? QStringLiteral("No job of this project was still queued or running.\n")
                                        : "Cancelled jobs: " + cancelled.join(", ") + "\n");
    return exitReady;
}

// continue and extend: the run folder, the extension length and an optional engine.
struct ContinuationLine
{
    QString folder;
    QString gmx;
    // Zero stands for "not given", which works because the parser accepts positive lengths only.
    double ns = 0.0;
};

bool parseContinuationLine(const QStringList& arguments, bool extend, ContinuationLine& line, QString& error)
{
    QStringList folders;
    for (int index = 0; index < arguments.size(); ++index)
    {
        const QString& argument = arguments[index];
        // --ns counts as an option with a value for extend alone; continue reports it as unknown.
        const bool valued = argument == QLatin1String("--gmx") || (extend && argument == QLatin1String("--ns"));
        if (!argument.startsWith(QLatin1String("--")))
            folders << argument;
        else if (!valued)
            error = "unknown option " + argument;
        else if (index + 1 >= arguments.size())
            error = argument + " needs a value";
        else if (argument == QLatin1String("--gmx"))
            line.gmx = arguments[++index];
        else
        {
            bool ok = false;
            line.ns = arguments[++index].toDouble(&ok);
            // Takes lengths above 0 and up to 1000000. The negated form also refuses NaN, which
            // fails both comparisons.
            if (!ok || !(line.ns > 0.0 && line.ns <= 1000000.0))
                error = "--ns needs a length in ns greater than 0";
        }
        // One exit for all the branches above: the first error ends the loop, so a later argument
        // cannot overwrite its message.
        if (!error.isEmpty())
            return false;
    }
    if (folders.size() != 1)
        error = QString(extend ? "extend" : "continue") + " needs one PROJECT_DIR";
    else if (extend && line.ns <= 0.0)
        error = "extend needs --ns X";
    line.folder = folders.value(0);
    return error.isEmpty();
}

// Runs a script of the run folder with its output on this program's, and records how it ended.
int runFolderScript(const QString& folder, const QString& script)
{
    QProcess process;
    // The script writes straight to this program's output streams, so its progress appears as it
    // happens and is not collected here.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("bash"), {QDir(folder).filePath(script)});
    // Checked before markRunning, so when bash cannot be started the folder is not marked as
    // running with nothing left to mark it ended.
    if (!process.waitForStarted())
        return failure("cannot start bash for " + script);
    RunFolders::markRunning(folder);
    // -1 turns off the default limit of 30 seconds; a simulation may run for days.
    process.waitForFinished(-1);
    // Both tests are needed: after a crash the exit code has no meaning, even if it reads 0.
    const bool succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    RunFolders::markEnded(folder, succeeded, QString("%1: exit code %2").arg(script).arg(process.exitCode()));
    return succeeded ? exitReady : exitBlocked;
}

// Works in two steps: RunContinuation checks the run and writes a script, then that script is run
// in the folder. A refusal in the first step gives exit code 2, a script that fails gives 1.
int continueOrExtend(const QStringList& arguments, bool extend)
{
    ContinuationLine line;
    QString error;
    if (!parseContinuationLine(arguments, extend, line, error))
        return usageError(error);
    if (!QFileInfo(line.folder).isDir())
        return failure("no such project folder: " + line.folder);
    // Made absolute because the script is started with this folder as its working directory; a
    // relative script path would then be looked up from the wrong place.
    const QString folder = QDir::cleanPath(QDir(line.folder).absolutePath());
    QString summary;
    const bool written = extend ? RunContinuation::writeExtendScript(folder, line.ns, line.gmx, &summary, &error)
                                : RunContinuation::writeContinueScript(folder, line.gmx, &summary, &error);
    if (!written)
        return failure(error);
    printTo(stdout, summary + "\n");
    // The script writes to the same output directly. Without the flush, the summary could wait in
    // this program's buffer and come out after the script's lines when output goes to a file.
    std::fflush(stdout);
    return runFolderScript(folder, extend ? RunContinuation::extendScriptName : RunContinuation::continueScriptName);
}

} // namespace

int main(int argc, char* argv[])
{
    // Must exist before the commands run: the argument list and, for generate, the path of this
    // program are read from it.
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name. takeFirst below then removes the command, so the functions
    // get just their own arguments.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usageError("no command given");
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("preflight"))
        return checkOrGenerate(arguments, Command::Preflight);
    if (command == QLatin1String("generate"))
        return checkOrGenerate(arguments, Command::Generate);
    if (command == QLatin1String("validate"))
        return validateProject(arguments);
    if (command == QLatin1String("derive"))
        return deriveMetrics(arguments);
    if (command == QLatin1String("continue"))
        return continueOrExtend(arguments, false);
    if (command == QLatin1String("extend"))
        return continueOrExtend(arguments, true);
    if (command == QLatin1String("submit"))
        return submitJobs(arguments);
    if (command == QLatin1String("status"))
        return showStatus(arguments);
    if (command == QLatin1String("cancel"))
        return cancelJobs(arguments);
    // An asked-for help text goes to standard output with exit code 0; after a mistake the same
    // text goes to standard error with 2.
    if (command == QLatin1String("--help") || command == QLatin1String("help"))
    {
        printTo(stdout, QString::fromLatin1(usageText));
        return exitReady;
    }
    return usageError("unknown command " + command);
}
