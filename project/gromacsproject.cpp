// The project folder as a whole: writing files, the preflight and provenance reports, the
// README and the order in which generation writes everything.
#include "project/gromacsproject.h"

#include "model/unitloader.h"
#include "preflight/preflightchecker.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QRegularExpression>
#include <QTextStream>

namespace
{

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

// The five MDP texts of a project, before the seed is filled in.
struct MdpTexts
{
    QString ions;
    QString minim;
    QString nvt;
    QString npt;
    QString md;
};

QString templateOrCustom(const GromacsProjectSettings& settings, const QString& custom, const QString& generated)
{
    if (settings.useCustomMdp && !custom.trimmed().isEmpty())
        return custom;
    return generated;
}

// NPT with position restraints and pressure coupling needs refcoord_scaling; custom texts
// may lack it.
QString withRefcoordScaling(const QString& npt)
{
    static const QRegularExpression posres(R"(define\s*=.*-DPOSRES)", QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression pcoupl(R"(pcoupl\s*=\s*(?!no\b)\S+)", QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression refcoord(R"(refcoord[-_]scaling\s*=)", QRegularExpression::CaseInsensitiveOption);
    if (npt.contains(posres) && npt.contains(pcoupl) && !npt.contains(refcoord))
        return npt
               + "\n; Added automatically by Quor MD v1.0.0 because NPT uses POSRES with pressure coupling\n"
                 "refcoord_scaling        = com\n";
    return npt;
}

MdpTexts projectMdpTexts(const GromacsProjectSettings& settings)
{
    MdpTexts texts;
    texts.ions = GromacsProject::minimMdp(settings);
    texts.minim = templateOrCustom(settings, settings.customMinimMdp, texts.ions);
    texts.nvt = templateOrCustom(settings, settings.customNvtMdp, GromacsProject::nvtMdp(settings));
    texts.npt = withRefcoordScaling(templateOrCustom(settings, settings.customNptMdp, GromacsProject::nptMdp(settings)));
    texts.md = templateOrCustom(settings, settings.customMdMdp, GromacsProject::mdMdp(settings));
    const QString seed = QString::number(settings.randomSeed);
    for (QString* text : {&texts.ions, &texts.minim, &texts.nvt, &texts.npt, &texts.md})
        text->replace(QStringLiteral("@@SEED@@"), seed);
    return texts;
}

// Writes (file name, text) pairs in order into the folder; stops at the first failure.
bool writeFiles(const QDir& folder, const std::vector<std::pair<QString, QString>>& files, QString* error)
{
    for (const auto& [name, text] : files)
    {
        if (!GromacsProject::writeFile(folder.filePath(name), text, error))
            return false;
    }
    return true;
}

} // namespace

bool GromacsProject::writeFile(const QString& path, const QString& text, QString* error)
{
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    if (written)
    {
        QTextStream stream(&file);
        stream.setEncoding(QStringConverter::Utf8);
        stream << text;
        stream.flush();
        // A full disk or an exceeded quota shows only after the open; a truncated file must not
        // pass for a written one.
        written = stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError && file.flush();
        file.close();
        written = written && file.error() == QFileDevice::NoError;
    }
    if (!written && error)
        *error = QStringLiteral("Cannot write: ") + path;
    return written;
}

bool GromacsProject::writeExecutableFile(const QString& path, const QString& text, QString* error)
{
    if (!writeFile(path, text, error))
        return false;
    QFile file(path);
    if (file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return true;
    if (error)
        *error = QStringLiteral("Cannot make executable: ") + path;
    return false;
}

bool GromacsProject::generate(const GromacsProjectSettings& settings, const std::vector<PdbProtein>& units,
                              const PreflightReport& report, QString* error)
{
    const QDir folder(settings.projectDir);
    if (!folder.exists() && !QDir().mkpath(settings.projectDir))
    {
        if (error)
            *error = QStringLiteral("Cannot create project directory: ") + settings.projectDir;
        return false;
    }

    const bool exploratory = settings.exploratoryTerSplit;
    const MdpTexts mdp = projectMdpTexts(settings);
    const std::vector<std::pair<QString, QString>> files = {
        {"combined_complex.pdb", mergedComplexPdbText(units, exploratory)},
        {"display_segment_map.tsv", displaySegmentMapText(units, exploratory)},
        {"PRECHECK_REPORT.txt", precheckReportText(report)},
        {"STRUCTURE_INTEGRITY_MODE.txt", exploratory ? exploratoryIntegrityText : researchIntegrityText},
        {"INITIAL_POSE_PROVENANCE.txt",
         UnitLoader::keepsOriginalPose(settings.initialPoseMode) ? importedPoseText : generatedPoseText},
        {"ions.mdp", mdp.ions},
        {"minim.mdp", mdp.minim},
        {"nvt.mdp", mdp.nvt},
        {"npt.mdp", mdp.npt},
        {"md.mdp", mdp.md},
        {"run_project.bat", runBatch(settings)},
    };
    return writeFiles(folder, files, error)
           && writeExecutableFile(folder.filePath("run_project.sh"), runShell(settings), error)
           && writeFile(folder.filePath("run_analysis.bat"), analysisBatch(settings), error)
           && writeExecutableFile(folder.filePath("run_analysis.sh"), analysisShell(settings), error)
           && writeFile(folder.filePath("README_QUOR_MD.txt"), notes(settings), error);
}

QString GromacsProject::precheckReportText(const PreflightReport& report)
{
    QString text = QStringLiteral("Quor MD Preflight Report\n") + report.summary() + QStringLiteral("\n\n");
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
        "Production MD: " + QString::number(settings.productionPs) + " ps",
        "Initial pose mode: " + settings.initialPoseMode,
        "Structure integrity mode: " + integrityMode,
        "Production MD mobility: no GUI-default position restraints, freeze groups or pulling restraints are applied "
        "in md.mdp.",
        "NVT/NPT equilibration: protein position restraints are intentionally active through -DPOSRES.",
        "Analysis interface selection A: " + settings.groupALabel + " = " + settings.groupASelection,
        "Analysis interface selection B: " + settings.groupBLabel + " = " + settings.groupBSelection,
        "",
        "Interpretation:",
        "- Whole-complex RMSD after least-squares fitting is not a direct measure of protein separation.",
        "- Use ppi_mindist.xvg, ppi_contacts.xvg and ppi_com_distance.xvg (trajectory-derived center distance) to "
        "assess interface separation/contact behaviour.",
        "- Automatic TER splits create distinct simulated chemical segments and must be reported.",
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
