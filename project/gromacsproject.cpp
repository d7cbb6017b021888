// The project folder as a whole: writing files, the preflight and provenance reports, the
// README, the order in which generation writes everything and the undoing of a failed one.
#include "project/gromacsproject.h"

#include "model/unitloader.h"
#include "preflight/preflightchecker.h"
#include "project/runsettings.h"
#include "project/slurmscripts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDevice>
#include <QRegularExpression>
#include <QTextStream>

namespace
{

// projectFiles picks one of the two integrity texts by exploratoryTerSplit and one of the two pose
// texts by the initial pose mode.
const char researchIntegrityText[] = "RESEARCH-GRADE INTACT-PROTEIN MODE\n"
                                     "\n"
                                     "Internal backbone gaps are blocking errors and must be repaired before MD.\n";

const char exploratoryIntegrityText[] =
    "EXPLORATORY SPLIT-SEGMENT MODE\n"
    "\n"
    "Internal backbone gaps may be split with TER into separate simulated chemical segments.\n"
    "This run is NOT an intact-protein protein-protein interaction simulation and must not be used for formal "
    "intact-protein PPI claims.\n";

const char importedPoseText[] =
    "IMPORTED COORDINATES PRESERVED\n"
    "\n"
    "The relative coordinates supplied in the imported PDB input were retained for project generation.\n"
    "The biological or docking provenance of that pose must still be documented independently.\n";

const char generatedPoseText[] =
    "GUI-GENERATED EXPLORATORY POSE\n"
    "\n"
    "The GUI changed relative protein placement before project generation.\n"
    "This starting pose must not be treated as a validated bound complex for formal PPI stability claims.\n";

// A custom text wins only when custom MDP use is on and the text is more than white space. Each
// file is decided separately, so a project can mix a custom npt.mdp with three generated files.
ProjectMdpFile mdpFile(const QString& name, const GromacsProjectSettings& settings, const QString& custom,
                       const QString& generated)
{
    ProjectMdpFile file;
    file.name = name;
    file.custom = settings.useCustomMdp && !custom.trimmed().isEmpty();
    file.text = file.custom ? custom : generated;
    return file;
}

// NPT with position restraints and pressure coupling needs refcoord_scaling; custom texts
// may lack it.
QString withRefcoordScaling(const QString& npt)
{
    static const QRegularExpression posres(R"(define\s*=.*-DPOSRES)", QRegularExpression::CaseInsensitiveOption);
    // The lookahead rejects the value "no", so "pcoupl = no" does not match while "pcoupl =
    // C-rescale" does. "pcoupltype = isotropic" does not match either, because "=" must follow
    // pcoupl directly, apart from white space.
    static const QRegularExpression pcoupl(R"(pcoupl\s*=\s*(?!no\b)\S+)", QRegularExpression::CaseInsensitiveOption);
    // Both the hyphen and the underscore spelling are accepted, since grompp treats them alike.
    static const QRegularExpression refcoord(R"(refcoord[-_]scaling\s*=)", QRegularExpression::CaseInsensitiveOption);
    // All three conditions must hold. A text that already sets the option keeps its own value,
    // because a second setting would clash with it. Appending at the end works since the order of
    // MDP options does not matter.
    if (npt.contains(posres) && npt.contains(pcoupl) && !npt.contains(refcoord))
        return npt
               + "\n; Added automatically by Quor MD v1.0.0 because NPT uses POSRES with pressure coupling\n"
                 "refcoord_scaling        = com\n";
    return npt;
}

// Takes the text by value, so the caller's copy stays as it is. A text without the placeholder
// comes back unchanged, which lets custom texts with a fixed seed pass through.
QString withSeed(QString text, int seed)
{
    return text.replace(QStringLiteral("@@SEED@@"), QString::number(seed));
}

// One file of a project folder, in writing order.
struct ProjectFile
{
    QString name;
    QString text;
    bool executable = false; // a shell script
};

// Builds each text in memory and touches no file. The order of the returned list is the order in
// which writeProjectFiles writes.
std::vector<ProjectFile> projectFiles(const GromacsProjectSettings& settings, const std::vector<PdbProtein>& units,
                                      const PreflightReport& report, const std::vector<SlurmScriptFile>& slurmFiles)
{
    const bool exploratory = settings.exploratoryTerSplit;
    // ions.mdp comes from the generated minimisation template even when a custom minim.mdp is in
    // use; the custom text reaches only the run files added below.
    std::vector<ProjectFile> files = {
        {"combined_complex.pdb", GromacsProject::mergedComplexPdbText(units, exploratory)},
        {"display_segment_map.tsv", GromacsProject::displaySegmentMapText(units, exploratory)},
        {"PRECHECK_REPORT.txt", GromacsProject::precheckReportText(report)},
        {"STRUCTURE_INTEGRITY_MODE.txt", exploratory ? exploratoryIntegrityText : researchIntegrityText},
        {"INITIAL_POSE_PROVENANCE.txt",
         UnitLoader::keepsOriginalPose(settings.initialPoseMode) ? importedPoseText : generatedPoseText},
        {"ions.mdp", withSeed(GromacsProject::minimMdp(settings), settings.randomSeed)},
    };
    for (const ProjectMdpFile& mdp : GromacsProject::runMdpFiles(settings))
        files.push_back({mdp.name, mdp.text});
    files.push_back({"run_project.bat", GromacsProject::runBatch(settings)});
    // A project for a cluster runs its shell scripts there, with the cluster's engine.
    GromacsProjectSettings shellSettings = settings;
    // Only the shell scripts get the cluster's engine. The batch files and the README still use
    // the settings as passed in. The report is cleared because it describes the engine detected
    // for the replaced path.
    if (settings.slurm.enabled)
    {
        shellSettings.gmxPath = settings.slurm.gmxPath.trimmed();
        shellSettings.gmxReport.clear();
    }
    files.push_back({"run_project.sh", GromacsProject::runShell(shellSettings), true});
    files.push_back({"run_analysis.bat", GromacsProject::analysisBatch(settings)});
    files.push_back({"run_analysis.sh", GromacsProject::analysisShell(shellSettings), true});
    files.push_back({"README_QUOR_MD.txt", GromacsProject::notes(settings)});
    // generate() leaves this list empty unless Slurm is enabled, so the loop then adds nothing.
    for (const SlurmScriptFile& file : slurmFiles)
        files.push_back({file.name, file.text, file.executable});
    // Last, so that its presence means the whole project was written.
    files.push_back({RunSettings::fileName, RunSettings::jsonText(settings, QDateTime::currentDateTime())});
    return files;
}

// What one generation created, so that a failed one can take exactly that away again.
struct CreatedPaths
{
    QStringList folders; // outermost first
    QStringList files;
};

// Creates the folder with the parents it lacks, noting each one made.
bool makeProjectFolder(const QString& path, CreatedPaths& created)
{
    // Climbs from the wanted folder to the first one that exists. With only /data present,
    // /data/a/b gives the list /data/a, /data/a/b. Prepending puts parents first, which mkdir
    // needs as it makes one level at a time.
    QStringList missing;
    for (QString folder = QDir::cleanPath(QDir(path).absolutePath()); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).path())
        missing.prepend(folder);
    for (const QString& folder : missing)
    {
        // On failure the levels already made stay noted in created, so the caller can remove them.
        // Making the whole path in one call would not tell which levels are new.
        if (!QDir().mkdir(folder))
            return false;
        created.folders << folder;
    }
    // When the path already exists the loop makes nothing, and this check still refuses a plain
    // file of that name.
    return QFileInfo(path).isDir();
}

bool writeProjectFiles(const QDir& folder, const std::vector<ProjectFile>& files, CreatedPaths& created,
                       QString* error)
{
    for (const ProjectFile& file : files)
    {
        const QString path = folder.filePath(file.name);
        const QFileInfo before(path);
        // A path is noted before it is written, so that a half-written file is removed too. A file
        // that was already there is not noted and is never deleted. exists() is false for a link
        // whose target is gone, so the link test keeps such a link from counting as new.
        if (!before.exists() && !before.isSymLink())
            created.files << path;
        const bool written = file.executable ? GromacsProject::writeExecutableFile(path, file.text, error)
                                             : GromacsProject::writeFile(path, file.text, error);
        // Stops at the first failure with the error set by the write function. Undoing is left to
        // generate().
        if (!written)
            return false;
    }
    return true;
}

// Removes the noted files, then the noted folders innermost first. A folder that still holds
// something was filled by someone else meanwhile and stays.
void removeCreated(const CreatedPaths& created)
{
    for (const QString& file : created.files)
        QFile::remove(file);
    // Walks backwards because a folder can go only after those inside it: the Slurm folder is
    // noted after the project folder and so is removed first. rmdir refuses a folder that is not
    // empty.
    for (auto folder = created.folders.crbegin(); folder != created.folders.crend(); ++folder)
        QDir().rmdir(*folder);
}

// Gives one line per custom file and an empty list when there is none, so the README then gains no
// lines.
QStringList customMdpLines(const std::vector<MdpFileValues>& mdpFiles)
{
    QStringList lines;
    for (const MdpFileValues& file : mdpFiles)
    {
        if (file.custom)
            lines << "Custom MDP text used for " + file.fileName + ": " + RunSettings::valuesText(file);
    }
    return lines;
}

} // namespace

bool GromacsProject::writeFile(const QString& path, const QString& text, QString* error)
{
    QFile file(path);
    // Truncate empties an existing file at once, so a later failure does not bring its former
    // content back. Text mode turns "\n" into the platform's line ending.
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    if (written)
    {
        QTextStream stream(&file);
        stream.setEncoding(QStringConverter::Utf8);
        stream << text;
        // The text passes through two buffers. This moves it from the stream to the file, so that
        // the checks below see its errors; file.flush() then hands the file's own buffer to the
        // system.
        stream.flush();
        // A full disk or an exceeded quota shows only after the open; a truncated file must not
        // pass for a written one.
        written = stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError && file.flush();
        file.close();
        // Closing can bring an error of its own. The earlier result is kept in the condition, so a
        // clean close cannot hide a failed write.
        written = written && file.error() == QFileDevice::NoError;
    }
    if (!written && error)
        *error = QStringLiteral("Cannot write: ") + path;
    return written;
}

bool GromacsProject::writeExecutableFile(const QString& path, const QString& text, QString* error)
{
    // A failed write ends here with writeFile's error, and the permissions are not touched.
    if (!writeFile(path, text, error))
        return false;
    QFile file(path);
    // The new bits are added to the present ones, so read and write rights stay: 0644 becomes
    // 0755. If this fails the text is already on disk, yet the result is false and generate()
    // undoes the project.
    if (file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return true;
    if (error)
        *error = QStringLiteral("Cannot make executable: ") + path;
    return false;
}

std::vector<ProjectMdpFile> GromacsProject::runMdpFiles(const GromacsProjectSettings& settings)
{
    std::vector<ProjectMdpFile> files = {
        mdpFile("minim.mdp", settings, settings.customMinimMdp, minimMdp(settings)),
        mdpFile("nvt.mdp", settings, settings.customNvtMdp, nvtMdp(settings)),
        mdpFile("npt.mdp", settings, settings.customNptMdp, nptMdp(settings)),
        mdpFile("md.mdp", settings, settings.customMdMdp, mdMdp(settings)),
    };
    // Index 2 is npt.mdp in the list above, so a change of that order must change this index as
    // well.
    files[2].text = withRefcoordScaling(files[2].text);
    // The seed goes into custom texts too, so they may use the same placeholder as the templates.
    for (ProjectMdpFile& file : files)
        file.text = withSeed(file.text, settings.randomSeed);
    return files;
}

bool GromacsProject::generate(const GromacsProjectSettings& settings, const std::vector<PdbProtein>& units,
                              const PreflightReport& report, QString* error)
{
    std::vector<SlurmScriptFile> slurmFiles;
    // The Slurm scripts are made first because this step can refuse the settings, and at this
    // point nothing on disk has changed.
    if (settings.slurm.enabled && !SlurmScripts::files(settings, units, &slurmFiles, error))
        return false;
    CreatedPaths created;
    const QString slurmFolder = QDir(settings.projectDir).filePath(SlurmScripts::folderName);
    // Both calls note their folders in the same record, so a failure on the Slurm folder also
    // removes a project folder made just before. The Slurm folder is not made when Slurm is off.
    if (!makeProjectFolder(settings.projectDir, created) || (settings.slurm.enabled && !makeProjectFolder(slurmFolder, created)))
    {
        removeCreated(created);
        if (error)
            *error = QStringLiteral("Cannot create project directory: ") + settings.projectDir;
        return false;
    }
    // The argument projectFiles() is evaluated before the call, so all texts exist before the
    // first file is opened. On failure error already holds the write function's message.
    if (writeProjectFiles(QDir(settings.projectDir), projectFiles(settings, units, report, slurmFiles), created, error))
        return true;
    // A retry must find the folder as it was, not refuse it as filled.
    removeCreated(created);
    return false;
}

QString GromacsProject::precheckReportText(const PreflightReport& report)
{
    QString text = QStringLiteral("Quor MD Preflight Report\n") + report.summary() + QStringLiteral("\n\n");
    // Issues keep the order of the report. Without any, the text ends after the summary and its
    // empty line.
    for (const PreflightIssue& issue : report.issues)
    {
        text += QStringLiteral("[") + PreflightChecker::severityText(issue.severity) + QStringLiteral("] ")
                + issue.source + QStringLiteral(" | ") + issue.category + QLatin1Char('\n');
        text += QStringLiteral("Message: ") + issue.message + QLatin1Char('\n');
        text += QStringLiteral("Suggestion: ") + issue.suggestion + QStringLiteral("\n\n");
    }
    return text;
}

QString GromacsProject::notes(const GromacsProjectSettings& settings)
{
    const QString integrityMode = settings.exploratoryTerSplit
                                      ? QStringLiteral("EXPLORATORY TER auto-split (not intact-protein PPI evidence)")
                                      : QStringLiteral("Research-grade intact-protein mode");
    const std::vector<MdpFileValues> mdpFiles = RunSettings::mdpFileValues(settings);
    QString productionLength = QString::number(settings.productionPs) + " ps";
    // The last entry is taken as the production run, so the list must not be empty and must end
    // with md.mdp.
    const MdpFileValues& production = mdpFiles.back();
    // A custom md.mdp sets its own run length, so productionPs need not describe it. The length is
    // then worded from the custom file's values.
    if (production.custom)
        productionLength = RunSettings::customLengthText(production, productionLength);
    // Fixed decimals keep the values uniform: 310.15 gives "310.15 K", 1.0 gives "1.00 bar" and
    // 0.03 gives "0.030 M".
    QStringList lines = {
        "Quor MD v1.0.0 project",
        "",
        "Explicit generated settings:",
        "GROMACS executable selected at generation time: " + settings.gmxPath,
        "Detected GROMACS report: " + settings.gmxReport,
        "GPU/CPU decision: " + settings.gpuDecision,
        "Runtime safety: if GPU was selected, the run script executes a one-step GPU compatibility probe and falls "
        "back to CPU when the probe fails.",
        "Force field: " + settings.forceField,
        "Water model: " + settings.waterModel,
        "Temperature: " + QString::number(settings.environment.temperatureK, 'f', 2) + " K",
        "Pressure: " + QString::number(settings.environment.pressureBar, 'f', 2) + " bar",
        "Added neutral NaCl pairs: " + QString::number(settings.naclMolar, 'f', 3) + " M",
        "Added neutral KCl pairs: " + QString::number(settings.kclMolar, 'f', 3) + " M",
        "Box distance: " + QString::number(settings.boxDistanceNm, 'f', 2) + " nm",
        "Production MD: " + productionLength,
        "Initial pose mode: " + settings.initialPoseMode,
        "Structure integrity mode: " + integrityMode,
        "Production MD mobility: no GUI-default position restraints, freeze groups or pulling restraints are applied "
        "in md.mdp.",
        "NVT/NPT equilibration: protein position restraints are intentionally active through -DPOSRES.",
        "Analysis interface selection A: " + settings.groupALabel + " = " + settings.groupASelection,
        "Analysis interface selection B: " + settings.groupBLabel + " = " + settings.groupBSelection,
        settings.writePdbTrajectories
            ? QStringLiteral("Trajectories: XTC views with one-frame reference PDBs, and multi-model PDB copies of them.")
            : QStringLiteral("Trajectories: XTC views with one-frame reference PDBs; no multi-model PDB copies (the "
                             "workbench exports one on request)."),
    };
    lines += customMdpLines(mdpFiles);
    lines += QStringList{
        "",
        "Interpretation:",
        "- Whole-complex RMSD after least-squares fitting is not a direct measure of protein separation.",
        "- Use ppi_mindist.xvg, ppi_contacts.xvg and ppi_com_distance.xvg (trajectory-derived center distance) to "
        "assess interface separation/contact behaviour.",
        "- Automatic TER splits create distinct simulated chemical segments and must be reported.",
    };
    // The empty string adds a blank line that sets the cluster section apart from the
    // interpretation notes.
    if (settings.slurm.enabled)
        lines += QStringList{""} + SlurmScripts::readmeSection(settings);
    // join() puts breaks only between lines, so the last line needs its own.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
