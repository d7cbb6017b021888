// The validation and publication report, section by section, and the research-workflow gates
// that decide its final status.
#include "project/validationreport.h"

#include "project/interfaceresiduereport.h"
#include "project/runsettings.h"
#include "project/replicateset.h"
#include "project/replicatevalidation.h"
#include "project/runcontinuation.h"
#include "project/slurmrun.h"

#include "platform/scriptrunner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{

// The heading is both written and searched for: addFinalStatus and addSetFinalStatus print it, and
// researchWorkflowPassed looks for it to find the verdict. If its wording changes, reports saved
// with the earlier wording read as not passed.
const char finalStatusHeading[] = "=== 11. Final status ===";
// Must be the first text after the heading line. A line added between the two in the final section
// would make researchWorkflowPassed return false for a passing report.
const char researchPassStatus[] = "[RESEARCH-WORKFLOW CHECK PASS]";
// Counted in characters of the decoded text, not in lines, so the excerpt can end in the middle of
// a molecule row. A file that ends sooner is quoted to its end.
constexpr int moleculeExcerptLength = 1200;

// Results a run must have for the research-workflow pass. The heavy-atom-contacts series is
// listed among the analysis files but is not required.
const QStringList requiredResultFiles = {
    "rmsd.xvg", "rmsf.xvg", "gyrate.xvg", "protein_sasa.xvg", "protein1_ca_rmsd.xvg", "protein2_ca_rmsd.xvg",
    "protein1_ca_rmsf.xvg", "protein2_ca_rmsf.xvg", "ppi_contacts.xvg", "ppi_mindist.xvg", "ppi_com_distance.xvg",
    "ppi_partner_relative_ca_rmsd.xvg", "ppi_native_heavy_contact_fraction.xvg", "temperature.xvg", "pressure.xvg",
    "density.xvg", "potential_energy.xvg"};

// Whether each research-workflow gate passed.
struct Gates
{
    // Each gate starts false, so a check that returns early counts as failed. For a single run,
    // build sets duration and mobility from their own sections and addWorkflowGates sets the other
    // seven.
    bool duration = false;           // analysed end time matches the md.mdp length
    bool structureIntegrity = false; // intact-protein mode recorded
    bool poseProvenance = false;     // imported coordinates recorded as preserved
    bool preflight = false;          // stored preflight report has no blocking error
    bool seed = false;               // explicit velocity-generation seed
    bool mobility = false;           // production free of restraints, freeze groups and pulling
    bool audit = false;              // derived-metric audit passed
    bool trajectoryQuality = false;  // no artifact or exploratory flag
    bool requiredResults = false;    // every required result present and non-empty

    // A new gate needs a term here as well as a field. Without the term it would still print its
    // own line in the report but would not hold back the final status.
    bool all() const
    {
        return duration && structureIntegrity && poseProvenance && preflight && seed && mobility && audit &&
               trajectoryQuality && requiredResults;
    }
};

// Called without text it adds the blank line that closes a section. The newline matters beyond
// layout: researchWorkflowPassed searches for the final heading together with the newline added
// here.
void addLine(QString& report, const QString& line = QString())
{
    report += line;
    report += QLatin1Char('\n');
}

// The trailing space belongs to the tag, so callers append their sentence directly.
QString passOrFail(bool passed)
{
    return passed ? QStringLiteral("[PASS] ") : QStringLiteral("[FAIL] ");
}

// QString::number ignores the system locale, so the decimal separator is a point on each machine.
// 0.15 with 3 decimals gives "0.150".
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// The text stream's default notation: the shorter of fixed and scientific, 6 significant digits.
QString defaultReal(double value)
{
    // Examples: 0.002 stays "0.002" and 100000 stays "100000", but 1000000 becomes "1e+06".
    return QString::number(value, 'g', 6);
}

// On failure text keeps its former value. addAnalysedDuration relies on that: it ignores the
// result and goes on with the empty string it passed in. Text mode turns Windows line ends into
// plain newlines, so the patterns that look for \n work on files from either system.
bool readText(const QString& path, QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    text = QString::fromUtf8(file.readAll());
    return true;
}

// Stricter than fileStatusLine, which accepts anything that exists: a folder or a file of 0 bytes
// does not count here. The gates use this test because a command that stops early can leave an
// empty output file behind.
bool hasContent(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// Where the settings of the report come from; one tagged line when they are not the run's own.
QString settingsSourceLine(const RunSettingsRecord& run)
{
    // The order of the tests picks the message: a usable stored record first, then a stored file
    // with a problem, quoted with its reason, and last no file at all. The last two share the
    // warning that the values come from the form.
    if (run.stored)
        return "Run settings: " + RunSettings::fileName + ", stored with the run at generation (" + run.generatedAt
               + ")";
    const QString formSettings = QStringLiteral("the settings shown are the Setup form's at the time of this report, "
                                                "not necessarily those the run used.");
    if (!run.storedFileProblem.isEmpty())
        return "[CAUTION] " + RunSettings::fileName + " cannot be used (" + run.storedFileProblem + "); "
               + formSettings;
    return "[CAUTION] This folder has no " + RunSettings::fileName + "; " + formSettings;
}

void addHeader(QString& report, const QDir& folder, const RunSettingsRecord& run)
{
    addLine(report, "Quor MD v1.0.0 Validation / Publication Report");
    // Local time at the moment of the call, so two reports on an unchanged folder still differ in
    // this line.
    addLine(report, "Generated: " + QDateTime::currentDateTime().toString(Qt::ISODate));
    addLine(report, "Project directory: " + folder.absolutePath());
    addLine(report, settingsSourceLine(run));
    addLine(report);
}

void addScope(QString& report)
{
    addLine(report, "=== 1. Scope and limitations ===");
    addLine(report, "[IMPORTANT] This GUI is a GROMACS workflow wrapper, not a new MD engine.");
    addLine(report, "[IMPORTANT] Publication readiness still depends on the scientific question, input structure "
                    "quality, force-field suitability, replicate design, convergence, and independent analysis "
                    "checks.");
    addLine(report, "[IMPORTANT] Passing this report does not guarantee acceptance by a journal.");
    addLine(report);
}

void addCommandReproducibility(QString& report, const QDir& folder, const GromacsProjectSettings& settings)
{
    addLine(report, "=== 2A. Command reproducibility ===");
    addLine(report, "Windows command script: run_project.bat");
    addLine(report, "Linux command script: run_project.sh");
    // The script name is worked out from md.log when it can be, because a project folder may be
    // opened on another system than the one that ran it.
    addLine(report, "Analysis script: " + ValidationReport::scriptThatRan(folder.path(), "run_analysis"));
    // Taken from the settings and shown for information. The seed gate in section 10B reads
    // gen_seed from nvt.mdp instead, so a difference between the two numbers does not by itself
    // fail the gate.
    addLine(report, "Random seed: " + QString::number(settings.randomSeed));
    addLine(report);
}

void addFileHashes(QString& report, const QDir& folder)
{
    addLine(report, "=== 2B. File SHA256 hashes ===");
    for (const char* name : {"combined_complex.pdb", "topol.top", "minim.mdp", "nvt.mdp", "npt.mdp", "md.mdp",
                             "run_project.bat", "run_project.sh", "run_analysis.bat"})
    {
        // Declared inside the loop so that each file starts with an empty hash. fileSha256 also
        // returns false for a file that exists but cannot be read, and such a file is listed as
        // missing too.
        QString hash;
        if (ValidationReport::fileSha256(folder.filePath(name), hash))
            addLine(report, QString::fromLatin1(name) + "  SHA256=" + hash);
        else
            addLine(report, "[MISSING] " + QString::fromLatin1(name));
    }
    addLine(report);
}

void addSoftwareProvenance(QString& report, const GromacsProjectSettings& settings)
{
    addLine(report, "=== 2. Software provenance ===");
    addLine(report, "GUI: Quor MD v1.0.0");
    addLine(report, "GROMACS executable: " + settings.gmxPath);
    addLine(report, "Force field: " + settings.forceField);
    addLine(report, "Water model: " + settings.waterModel);
    addLine(report, QString("GPU requested: ") + (settings.useGpu ? "yes" : "no"));
    addLine(report, "CPU threads: " +
                        (settings.cpuThreads == 0 ? QString("GROMACS default") : QString::number(settings.cpuThreads)));
    // This text follows the settings, while the structure-integrity gate reads
    // STRUCTURE_INTEGRITY_MODE.txt. The blocked line printed here changes no gate itself.
    if (settings.exploratoryTerSplit)
    {
        addLine(report,
                "Structure integrity mode: EXPLORATORY TER auto-split; NOT valid as intact-protein PPI evidence");
        addLine(report, "[RESEARCH REPORT BLOCKED] Internal-gap TER splitting changes one protein into separate "
                        "simulated chemical segments.");
    }
    else
    {
        addLine(report, "Structure integrity mode: Research-grade intact-protein mode");
    }
    addLine(report, "Detected engine report: " + settings.gmxReport);
    addLine(report, "GPU/CPU decision at project generation: " + settings.gpuDecision);
    addLine(report);
}

// A stage length of the settings, or the one its custom MDP text states instead.
QString stageLength(const std::vector<MdpFileValues>& mdpFiles, const QString& fileName, const QString& settingsLength)
{
    // Custom MDP text takes precedence over the number in the settings, because the text is what
    // the stage is run with. A file that is absent from the list or not custom falls through to
    // settingsLength.
    for (const MdpFileValues& file : mdpFiles)
    {
        if (file.fileName == fileName && file.custom)
            return RunSettings::customLengthText(file, settingsLength);
    }
    return settingsLength;
}

void addMdConditions(QString& report, const GromacsProjectSettings& settings,
                     const std::vector<MdpFileValues>& mdpFiles)
{
    addLine(report, "=== 3. Explicit MD conditions ===");
    addLine(report, "Temperature: " + fixed(settings.environment.temperatureK, 2) + " K");
    addLine(report, "Pressure: " + fixed(settings.environment.pressureBar, 2) + " bar");
    addLine(report, "Added neutral NaCl pair concentration: " + fixed(settings.naclMolar, 3) + " M");
    addLine(report, "Added neutral KCl pair concentration: " + fixed(settings.kclMolar, 3) + " M");
    addLine(report, "Counterions for protein net-charge neutralization are added separately from the neutral salt "
                    "pairs.");
    addLine(report, "Box distance: " + fixed(settings.boxDistanceNm, 2) + " nm");
    // The limit is exclusive: a distance of exactly 3.0 nm prints no caution. The line is advice
    // and feeds no gate.
    if (settings.boxDistanceNm < 3.0)
        addLine(report, "[CAUTION] Box distance is below 3.0 nm. This may be sufficient for bound-state stability "
                        "testing, but is restrictive for observing dissociation and increases periodic-image "
                        "interpretation risks.");
    addLine(report, "Minimization steps: "
                        + stageLength(mdpFiles, "minim.mdp", QString::number(settings.minimizationSteps)));
    // The settings' length is passed with its unit already attached, since stageLength returns it
    // unchanged when the stage has no custom text. The minimization line above passes a bare
    // number because it counts steps.
    addLine(report, "NVT: " + stageLength(mdpFiles, "nvt.mdp", QString::number(settings.nvtPs) + " ps"));
    addLine(report, "NPT: " + stageLength(mdpFiles, "npt.mdp", QString::number(settings.nptPs) + " ps"));
    addLine(report, "NPT position-restraint reference scaling: com when POSRES and pressure coupling are active");
    addLine(report, "Production MD: " + stageLength(mdpFiles, "md.mdp", QString::number(settings.productionPs) + " ps"));
    addLine(report, "Approximate frames: " + QString::number(settings.approxFrames));
    // One caution for each replaced file, so a reader sees the values that applied and does not
    // rely on the stage lines alone.
    for (const MdpFileValues& file : mdpFiles)
    {
        if (file.custom)
            addLine(report, "[CAUTION] Custom MDP text replaced " + file.fileName + ": " + RunSettings::valuesText(file));
    }
    addLine(report);
}

void addFileStatusLines(QString& report, const QDir& folder, const QStringList& names)
{
    // The bare name serves as label and the folder supplies the path. These lines only list what
    // is there: a file marked missing here does not set a gate.
    for (const QString& name : names)
        addLine(report, ValidationReport::fileStatusLine(name, folder.filePath(name)));
}

void addRequiredProjectFiles(QString& report, const QDir& folder)
{
    addLine(report, "=== 4. Required project files ===");
    addFileStatusLines(report, folder,
                       {"combined_complex.pdb", "topol.top", "minim.mdp", "nvt.mdp", "npt.mdp", "md.mdp",
                        "run_project.bat", "README_QUOR_MD.txt"});
    addLine(report);
}

// A trajectory view in its two forms: the XTC file the workbench reads, and the multi-model PDB
// that older runs hold and newer runs write only when asked for.
struct TrajectoryViewFiles
{
    const char* xtc;
    const char* pdb;
};

const TrajectoryViewFiles trajectoryViews[] = {
    {"md_raw_protein_trajectory.xtc", "md_raw_protein_trajectory.pdb"},
    {"md_gui_nojump.xtc", "md_gui_continuous_trajectory.pdb"},
    {"md_gui_fitted.xtc", "md_gui_protein_trajectory.pdb"},
    {"md_bound_cluster.xtc", "md_bound_cluster_trajectory.pdb"},
    {"md_reference_anchored_trajectory.xtc", "md_reference_anchored_trajectory.pdb"},
};

// Each view is there in either form; both forms are listed when the run has both, and a view in
// neither form is missing under both names.
void addTrajectoryViewLines(QString& report, const QDir& folder)
{
    for (const TrajectoryViewFiles& view : trajectoryViews)
    {
        const QString xtc = QString::fromLatin1(view.xtc);
        const QString pdb = QString::fromLatin1(view.pdb);
        const bool hasXtc = QFileInfo::exists(folder.filePath(xtc));
        const bool hasPdb = QFileInfo::exists(folder.filePath(pdb));
        // Skipped only when the PDB is there without the XTC, so an older run is not reported as
        // lacking a view it holds. With neither file, this prints one missing line whose label
        // joins both names, and the PDB line below is not added. With both files, each gets its
        // own line.
        if (hasXtc || !hasPdb)
            addLine(report, ValidationReport::fileStatusLine(hasXtc ? xtc : xtc + " or " + pdb, folder.filePath(xtc)));
        if (hasPdb)
            addLine(report, ValidationReport::fileStatusLine(pdb, folder.filePath(pdb)));
    }
}

void addExpectedOutputFiles(QString& report, const QDir& folder)
{
    // This section informs and does not judge. Of the files listed here, the final status of a
    // single run tests md.xtc and md.tpr itself, in addFinalStatus.
    addLine(report, "=== 5. Expected output files ===");
    addFileStatusLines(report, folder,
                       {"processed.pdb", "boxed.gro", "solvated.gro", "solv_ions.gro", "em.gro", "nvt.gro",
                        "npt.gro", "md.gro", "md.xtc", "md.tpr", "md.log", "md.edr"});
    addTrajectoryViewLines(report, folder);
    addFileStatusLines(report, folder, {"display_segment_map.tsv", "GPU_RUNTIME_MODE.txt"});
    addLine(report);
}

void addAnalysisFiles(QString& report, const QDir& folder)
{
    // This list is wider than requiredResultFiles: ppi_hbonds.xvg, for example, is reported here,
    // but its absence does not fail the required-results gate. A result that becomes mandatory
    // must be added to that other list as well.
    addLine(report, "=== 6. Analysis files ===");
    addFileStatusLines(report, folder,
                       {"rmsd.xvg", "rmsf.xvg", "gyrate.xvg", "protein_sasa.xvg", "protein1_ca_rmsd.xvg",
                        "protein2_ca_rmsd.xvg", "protein1_ca_rmsf.xvg", "protein2_ca_rmsf.xvg", "ppi_contacts.xvg",
                        "ppi_mindist.xvg", "ppi_com_distance.xvg", "ppi_partner_relative_ca_rmsd.xvg",
                        "ppi_heavy_atom_contacts_0p45nm.xvg", "ppi_native_heavy_contact_fraction.xvg",
                        "ppi_hbonds.xvg", "ppi_salt_bridges.xvg", "ppi_residue_contact_occupancy.tsv",
                        "ppi_interface_residues_A.tsv", "ppi_interface_residues_B.tsv", "ppi_hbond_occupancy.tsv",
                        "ppi_salt_bridge_occupancy.tsv", "temperature.xvg", "pressure.xvg", "density.xvg",
                        "potential_energy.xvg", "INTERACTION_TRAJECTORY_QUALITY_CHECK.txt",
                        "DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt"});
    addLine(report, "[WITHHELD IN v1.0.0] Buried interface SASA is not presented until a validated per-unit SASA "
                    "workflow is implemented.");
    addLine(report);
}

void addInterfaceResidues(QString& report, const QDir& folder)
{
    addLine(report, "=== 6A. Interface residues ===");
    QStringList lines;
    InterfaceResidueReport::addReportLines(folder.path(), lines);
    for (const QString& line : lines)
        addLine(report, line);
    addLine(report);
}

void addTopologySummary(QString& report, const QDir& folder)
{
    addLine(report, "=== 7. Topology summary ===");
    QString topology;
    // Both excerpts below come from this one text, so the section ends here when it cannot be
    // read. The blank line is still added so that the next heading stays separate.
    if (!readText(folder.filePath("topol.top"), topology))
    {
        addLine(report, "[MISSING] Cannot read topol.top");
        addLine(report);
        return;
    }
    addLine(report, "[OK] topol.top readable");
    addLine(report, "Includes detected:");
    for (const QString& line : topology.split(QLatin1Char('\n')))
    {
        // Trimming lets indented includes count. An include commented out with a semicolon starts
        // with that character and is not listed.
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("#include")))
            addLine(report, "  " + trimmed);
    }
    addLine(report, "Molecule section excerpt:");
    // Looks for this exact spelling, with one space inside each bracket, and takes its first
    // occurrence. Any other spacing leads to the warning.
    const qsizetype moleculesStart = topology.indexOf(QLatin1String("[ molecules ]"));
    if (moleculesStart < 0)
        addLine(report, "[WARNING] [ molecules ] section not found.");
    else
        addLine(report, topology.mid(moleculesStart, moleculeExcerptLength));
    addLine(report);
}

// The parameter lines worth reading in a report; prefixes, so pcoupltype or rvdw-switch match too.
bool isExcerptedMdpLine(const QString& trimmedLine)
{
    static const QStringList keys = {"integrator", "dt",     "nsteps", "nstxout-compressed", "tcoupl",
                                     "ref_t",      "pcoupl", "ref_p",  "constraints",        "coulombtype",
                                     "rcoulomb",   "rvdw"};
    // Because the key must open the trimmed line, a parameter commented out with a semicolon is
    // not quoted.
    return std::any_of(keys.begin(), keys.end(),
                       [&trimmedLine](const QString& key) { return trimmedLine.startsWith(key); });
}

void addExcerptedMdpLines(QString& report, const QString& mdp)
{
    for (const QString& line : mdp.split(QLatin1Char('\n')))
    {
        const QString trimmed = line.trimmed();
        if (isExcerptedMdpLine(trimmed))
            addLine(report, trimmed);
    }
}

void addMdpExcerpts(QString& report, const QDir& folder)
{
    addLine(report, "=== 8. MDP parameter excerpts ===");
    for (const char* name : {"minim.mdp", "nvt.mdp", "npt.mdp", "md.mdp"})
    {
        addLine(report, "--- " + QString::fromLatin1(name) + " ---");
        QString mdp;
        if (readText(folder.filePath(name), mdp))
            addExcerptedMdpLines(report, mdp);
        else
            addLine(report, "[MISSING]");
        addLine(report);
    }
}

// Searches the whole text and ignores case. The dot does not match a newline here, so a pattern
// with ".*" has to be satisfied within one line.
bool containsPattern(const QString& text, const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption).match(text).hasMatch();
}

// Returns the mobility gate: md.mdp was read and restrains, freezes and pulls nothing.
bool addMobilityAudit(QString& report, const QDir& folder)
{
    addLine(report, "=== 8B. Production MD mobility audit ===");
    QString md;
    // Starts false, so a missing or unreadable md.mdp fails the mobility gate and is not taken as
    // unrestrained.
    bool free = false;
    if (!readText(folder.filePath("md.mdp"), md))
    {
        addLine(report, "[NOT CHECKED] md.mdp is missing or unreadable.");
    }
    else
    {
        // The flag may stand behind other flags: "define = -DFLEXIBLE -DPOSRES" matches, and so
        // does a longer name that begins with -DPOSRES.
        const bool posres = containsPattern(md, R"(define\s*=.*-DPOSRES)");
        // The name of a freeze setting is enough; its value is not read.
        const bool freeze = containsPattern(md, R"(freezegrps|freezedim|freeze[-_]group)");
        const bool pull = containsPattern(md, R"(pull\s*=\s*yes)");
        if (posres)
            addLine(report, "[WARNING] Production md.mdp contains -DPOSRES; this restrains protein positions and "
                            "must be scientifically justified.");
        if (freeze)
            addLine(report, "[WARNING] Production md.mdp contains freeze-group settings; this prevents free motion "
                            "and must be scientifically justified.");
        if (pull)
            addLine(report, "[WARNING] Production md.mdp enables pulling/restraint coordinates; interpret PPI "
                            "dynamics accordingly.");
        // The three findings are independent, so one file can print up to three warnings, and a
        // single finding is enough to fail the gate.
        free = !posres && !freeze && !pull;
        if (free)
            addLine(report, "[PASS] Production md.mdp contains no GUI-generated position restraints, freeze groups "
                            "or pulling restraints; protein units are free to translate, rotate and deform under "
                            "the force field.");
    }
    addLine(report, "RMSD interpretation: whole-complex fitted RMSD is not direct protein-unit separation. Use "
                    "trajectory-derived ppi_contacts.xvg, ppi_mindist.xvg and ppi_com_distance.xvg.");
    addLine(report);
    return free;
}

// Fixed text with the boxes left open. These points need a person's judgement, so the program
// neither evaluates them nor lets them influence the final status.
void addChecklist(QString& report)
{
    addLine(report, "=== 9. Research-readiness checklist ===");
    for (const char* item : {
             "[ ] Input complex structure inspected visually in VMD/PyMOL.",
             "[ ] Missing residues / atoms evaluated and documented.",
             "[ ] Protonation states assessed for the research question.",
             "[ ] Disulfide bonds, metals, cofactors, ligands, glycans handled explicitly if present.",
             "[ ] Force field and water model justified.",
             "[ ] Ion counts and system neutrality checked.",
             "[ ] PBC artifacts checked on trajectory.",
             "[ ] At least 3 independent replicates run for publishable quantitative claims.",
             "[ ] RMSD/RMSF/Rg/SASA/interface-contact/distance/quality-control analyses repeated using transparent "
             "scripts or GROMACS commands.",
             "[ ] If automatic TER splitting occurred, simulation conclusions do not rely on the altered split-site "
             "region unless separately justified.",
             "[ ] Convergence/stability assessed.",
             "[ ] All random seeds, versions, parameters, and input files archived.",
         })
        addLine(report, QString::fromLatin1(item));
    addLine(report);
}

void addMethodsWording(QString& report)
{
    addLine(report, "=== 10. Suggested Methods wording ===");
    addLine(report, "Molecular dynamics simulations were performed using GROMACS with the force field and water model "
                    "specified above. Quor MD v1.0.0, a Qt-based workflow wrapper, was used to organize input "
                    "preparation, command execution, trajectory export, and reporting. All simulation inputs, GROMACS "
                    "commands, topology files, MDP files, and output trajectories were retained for "
                    "reproducibility.");
    addLine(report);
}

// Production length as the generated md.mdp states it; all -1 unless both nsteps and dt are found.
struct ProductionLength
{
    // productionLengthOf fills the three fields together or leaves them at -1, so a caller need
    // not handle a half-known length. Testing expectedPs is enough.
    int nsteps = -1;
    double dtPs = -1.0;
    double expectedPs = -1.0;
};

ProductionLength productionLengthOf(const QString& mdMdp)
{
    // The key may have only white space before it on its line, so a commented-out line or a longer
    // name ending in nsteps does not match. "nsteps = -1", which GROMACS takes as no step limit,
    // does not match the digits either and leaves the length unknown.
    static const QRegularExpression nstepsPattern(R"((?:^|\n)\s*nsteps\s*=\s*(\d+))",
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dtPattern(R"((?:^|\n)\s*dt\s*=\s*([0-9eE+\-.]+))",
                                              QRegularExpression::CaseInsensitiveOption);
    // The first match in the text is used for each key, so a later repetition of the same
    // parameter is not seen.
    const QRegularExpressionMatch nsteps = nstepsPattern.match(mdMdp);
    const QRegularExpressionMatch dt = dtPattern.match(mdMdp);
    ProductionLength length;
    if (!nsteps.hasMatch() || !dt.hasMatch())
        return length;
    length.nsteps = nsteps.captured(1).toInt(); // a count beyond 32 bits reads as 0
    length.dtPs = dt.captured(1).toDouble();
    // Example: nsteps 5000000 with dt 0.002 gives 10000 ps. The product is computed as a double,
    // so it cannot overflow the integer range.
    length.expectedPs = length.nsteps * length.dtPs;
    return length;
}

// Frames of an analysed series and the time of its last frame (-1 when there is none).
struct AnalysedSeries
{
    int frames = 0;
    double endTimePs = -1.0;
};

// False means that the file could not be opened. A readable file without data rows returns true
// with 0 frames and an end time of -1, which durationMatches then rejects.
bool readAnalysedSeries(const QString& path, AnalysedSeries& series)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    QTextStream stream(&file);
    while (!stream.atEnd())
    {
        const QString line = stream.readLine().trimmed();
        // In an XVG file, lines with # are comments and lines with @ are plot directives for
        // Grace; neither is a frame.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('@')))
            continue;
        const QStringList fields = line.split(whiteSpace, Qt::SkipEmptyParts);
        bool isTime = false;
        // A data row needs a time and at least one value. With fewer than two columns isTime stays
        // false, so a row cut off after its time is not counted as a frame.
        const double time = fields.size() >= 2 ? fields.first().toDouble(&isTime) : 0.0;
        if (!isTime)
            continue;
        ++series.frames;
        // The last row read wins, so the series must be in time order. Its first column must be in
        // picoseconds, since it is compared with the length from md.mdp without conversion.
        series.endTimePs = time;
    }
    return true;
}

bool durationMatches(const ProductionLength& length, const AnalysedSeries& series)
{
    // The tolerance is 1% of the expected length but at least 1 ps. For 10000 ps an end time from
    // 9900 to 10100 passes; for 50 ps the minimum applies and 49 to 51 passes. An unknown length
    // (-1), a length of 0 or a series without frames (-1) fails.
    return length.expectedPs > 0.0 && series.endTimePs >= 0.0 &&
           std::abs(series.endTimePs - length.expectedPs) <= std::max(1.0, 0.01 * length.expectedPs);
}

// Returns the duration gate: the analysed RMSD series ends where md.mdp says production ends.
bool addAnalysedDuration(QString& report, const QDir& folder, const RunSettingsRecord& run)
{
    addLine(report, "=== 10A. Actual analysed duration / frame verification ===");
    QString mdMdp;
    readText(folder.filePath("md.mdp"), mdMdp); // a missing md.mdp leaves the length unknown (-1)
    const ProductionLength length = productionLengthOf(mdMdp);
    AnalysedSeries series;
    // Without the RMSD series nothing can be compared. The line says not checked, but the gate
    // still returns false and so prevents the research-workflow pass.
    if (!readAnalysedSeries(folder.filePath("rmsd.xvg"), series))
    {
        addLine(report, "[NOT CHECKED] rmsd.xvg is missing; run analysis before validating duration and frame count.");
        addLine(report);
        return false;
    }
    // Printed for the reader only. The comparison below uses the length computed from md.mdp,
    // because the setting may come from the form and not from the run.
    const QString productionPs = QString::number(run.settings.productionPs);
    if (run.stored)
        addLine(report, "Production MD setting stored with the run: " + productionPs + " ps");
    else
        addLine(report, "Current GUI Production MD field: " + productionPs
                            + " ps (informational only for an opened existing run)");
    addLine(report, "Generated md.mdp nsteps: " + QString::number(length.nsteps));
    addLine(report, "Generated md.mdp dt: " + defaultReal(length.dtPs) + " ps");
    addLine(report, "Expected Production MD from generated md.mdp: " + defaultReal(length.expectedPs) + " ps");
    addLine(report, "RMSD analysed end time: " + defaultReal(series.endTimePs) + " ps");
    addLine(report, "RMSD analysed frames: " + QString::number(series.frames));
    const bool matches = durationMatches(length, series);
    if (matches)
        addLine(report, "[PASS] Analysed end time matches generated md.mdp duration within 1%.");
    else
        addLine(report, "[FAIL] Analysed end time does not match generated md.mdp duration. Do not use this analysis "
                        "for research conclusions.");
    addLine(report);
    return matches;
}

// A gate decided by the text of one marker or report file of the project folder.
struct MarkerGate
{
    // The gates below are built with positional braces, so the order of these fields must match
    // the order of the texts there. As most of them are strings, a swap would compile and print
    // the wrong sentence.
    QString fileName;
    QString subject;     // line text after the tag
    QString passEnding;  // end of the line when the gate passes
    QString failEnding;  // end of the line when it fails
    QString missingLine; // the whole line when the file cannot be read
    std::function<bool(const QString&)> passes;
};

std::function<bool(const QString&)> containing(const QString& needle)
{
    // The needle is captured by value because the returned function outlives this call and its
    // argument.
    return [needle](const QString& text) { return text.contains(needle); };
}

std::function<bool(const QString&)> containingNone(const QStringList& needles)
{
    // Captures its list by value for the same reason as containing. The inner lambda can take text
    // by reference, as it is used up within the call.
    return [needles](const QString& text) {
        return std::none_of(needles.begin(), needles.end(),
                            [&text](const QString& needle) { return text.contains(needle); });
    };
}

bool addMarkerGate(QString& report, const QDir& folder, const MarkerGate& gate)
{
    QString text;
    // A marker that cannot be read fails its gate, with a line of its own so that the reader can
    // tell it from a marker with the wrong content.
    if (!readText(folder.filePath(gate.fileName), text))
    {
        addLine(report, gate.missingLine);
        return false;
    }
    const bool passed = gate.passes(text);
    // The line is put together from parts. For the preflight gate a pass reads "[PASS] Stored
    // preflight report contains no blocking Error entries." and a failure "[FAIL] Stored preflight
    // report contains blocking Error entries."
    addLine(report, passOrFail(passed) + gate.subject + (passed ? gate.passEnding : gate.failEnding));
    return passed;
}

// The gates of the markers generation writes into a project folder.
void addGenerationMarkerGates(QString& report, const QDir& folder, bool& structureIntegrity, bool& poseProvenance,
                              bool& preflight)
{
    // The gate needs the expected phrase to be present, so a marker with any other text fails as
    // unrecognised. The phrase must stay identical to the one generation writes.
    structureIntegrity = addMarkerGate(
        report, folder,
        {"STRUCTURE_INTEGRITY_MODE.txt", "Structure integrity mode: ", "intact-protein mode recorded.",
         "exploratory TER split mode or unrecognised state; formal intact-protein PPI interpretation is blocked.",
         "[FAIL] STRUCTURE_INTEGRITY_MODE.txt missing.", containing("RESEARCH-GRADE INTACT-PROTEIN MODE")});
    poseProvenance = addMarkerGate(
        report, folder,
        {"INITIAL_POSE_PROVENANCE.txt", "Initial pose provenance: ",
         "imported relative coordinates recorded as preserved.",
         "GUI-generated or unrecognised starting pose; formal bound-pose interpretation is blocked.",
         "[FAIL] INITIAL_POSE_PROVENANCE.txt missing.", containing("IMPORTED COORDINATES PRESERVED")});
    // Works the other way round from the two gates above: it fails when the tag of a blocking
    // entry is found, so entries with other tags do not fail it.
    preflight = addMarkerGate(report, folder,
                              {"PRECHECK_REPORT.txt", "Stored preflight report contains ", "no blocking Error entries.",
                               "blocking Error entries.", "[FAIL] PRECHECK_REPORT.txt missing.",
                               containingNone({"[Error]"})});
}

// Shared by single runs and replicate sets; a set passes its own subject, because there the seed
// is the base for its replicates. The value comes from nvt.mdp, the file that generates the
// velocities, and not from the settings.
bool addSeedGate(QString& report, const QDir& folder, const QString& subject = "Stored velocity-generation seed: ")
{
    QString nvt;
    if (!readText(folder.filePath("nvt.mdp"), nvt))
    {
        addLine(report, "[FAIL] Stored nvt.mdp missing for random-seed verification.");
        return false;
    }
    // Accepts gen_seed and gen-seed, since GROMACS treats the two spellings alike, and an optional
    // minus sign so that -1 is read as a value and not reported as absent.
    static const QRegularExpression seedPattern(R"((?:^|\n)\s*gen[-_]seed\s*=\s*(-?\d+))",
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = seedPattern.match(nvt);
    if (!match.hasMatch())
    {
        addLine(report, "[FAIL] No gen_seed value found in stored nvt.mdp.");
        return false;
    }
    const int seed = match.captured(1).toInt(); // a value beyond 32 bits reads as 0
    // With gen_seed = -1 GROMACS picks a seed itself, so the run cannot be repeated from its
    // inputs alone. Zero counts as explicit.
    const bool explicitSeed = seed >= 0;
    const QString seedKind =
        explicitSeed ? " (explicit)." : " (generated seed requested; formal reproducibility gate failed).";
    addLine(report, passOrFail(explicitSeed) + subject + QString::number(seed) + seedKind);
    return explicitSeed;
}

bool addRequiredResultsGate(QString& report, const QDir& folder)
{
    bool complete = true;
    // Goes through the whole list and does not stop at the first gap, so one report names each
    // result that has to be produced again.
    for (const QString& name : requiredResultFiles)
    {
        if (hasContent(folder.filePath(name)))
            continue;
        addLine(report, "[FAIL] Required result missing or empty: " + name);
        complete = false;
    }
    if (complete)
        addLine(report, "[PASS] Required built-in research-workflow output set is present.");
    return complete;
}

void addWorkflowGates(QString& report, const QDir& folder, Gates& gates)
{
    addLine(report, "=== 10B. Research workflow gates ===");
    addGenerationMarkerGates(report, folder, gates.structureIntegrity, gates.poseProvenance, gates.preflight);
    gates.seed = addSeedGate(report, folder);
    // Needs the literal text "Status: PASS", so an audit that was cut short before its status line
    // fails like one that reports a mismatch.
    gates.audit = addMarkerGate(
        report, folder,
        {"DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt", "Derived metric implementation audit ",
         "matched brute-force spot checks for contact number and minimum distance.", "failed or is incomplete.",
         "[FAIL] DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt missing; rerun standard Analysis with v1.0.0.",
         containing("Status: PASS")});
    // Either phrase is enough to fail the gate: an artifact suspected in the trajectory, or a run
    // in exploratory mode.
    gates.trajectoryQuality = addMarkerGate(
        report, folder,
        {"INTERACTION_TRAJECTORY_QUALITY_CHECK.txt", "Interaction trajectory quality check ",
         "contains no automated artifact flag.", "contains an artifact or exploratory-mode flag.",
         "[FAIL] INTERACTION_TRAJECTORY_QUALITY_CHECK.txt missing; run standard analysis first.",
         containingNone({"ARTIFACT SUSPECTED", "EXPLORATORY ONLY"})});
    gates.requiredResults = addRequiredResultsGate(report, folder);
    addLine(report);
}

// The gates of a replicate set: the checks of the preparation its replicates share, which lie in
// the set folder, and the replicates' own gate. The duration, mobility, audit, trajectory-quality
// and required-output gates belong to each replicate's production and are checked in its folder.
struct SetGates
{
    // As in Gates, each starts false and must be earned. A new gate also needs an entry in
    // failures(), because the final status of a set is decided from that list and not from these
    // fields.
    bool topology = false;           // topol.top of the shared preparation is there
    bool structureIntegrity = false; // intact-protein mode recorded
    bool poseProvenance = false;     // imported coordinates recorded as preserved
    bool preflight = false;          // stored preflight report has no blocking error
    bool baseSeed = false;           // explicit base seed, so every replicate's seed is explicit
    bool replicates = false;         // every replicate DONE and audited, seeds distinct
    QStringList replicateFailures;   // the failed lines of the replicate gate, without their tag

    // What failed, for the final status; empty when the set is ready.
    QStringList failures() const
    {
        QStringList failed;
        if (!topology)
            failed << "topol.top of the shared preparation is missing or empty";
        if (!structureIntegrity)
            failed << "structure integrity mode";
        if (!poseProvenance)
            failed << "initial pose provenance";
        if (!preflight)
            failed << "stored preflight report";
        if (!baseSeed)
            failed << "base velocity-generation seed";
        if (!replicates)
            failed << replicateFailures;
        return failed;
    }
};

QStringList failedReplicateGateLines(const QStringList& replicateLines)
{
    QStringList failed;
    for (const QString& line : replicateLines)
    {
        // Keeps the individual reasons and drops the summary line of the whole gate, which would
        // say nothing about what went wrong.
        if (!line.startsWith(QLatin1String("[FAIL] ")) || line.startsWith(QLatin1String("[FAIL] Replicate set gate")))
            continue;
        // The tag "[FAIL] " is 7 characters long. "[FAIL] rep_2 has no result." thus becomes
        // "rep_2 has no result", with the full stop removed below because addSetFinalStatus joins
        // the reasons with semicolons and adds one full stop at the end.
        QString reason = line.mid(7);
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        failed << reason;
    }
    return failed;
}

// Stands in for addAnalysedDuration, which would look for rmsd.xvg in the set folder and report it
// missing although the production runs elsewhere.
void addSetDurationNote(QString& report)
{
    addLine(report, "=== 10A. Actual analysed duration / frame verification ===");
    addLine(report, "[NOT CHECKED] A replicate set's production runs in its replicate folders; each replicate's own "
                    "report checks its analysed duration and frames.");
    addLine(report);
}

void addSetWorkflowGates(QString& report, const QDir& folder, SetGates& gates)
{
    addLine(report, "=== 10B. Research workflow gates ===");
    // Judged here but given no line of its own in this section; a missing or empty topology shows
    // up among the reasons in the final status.
    gates.topology = hasContent(folder.filePath("topol.top"));
    addGenerationMarkerGates(report, folder, gates.structureIntegrity, gates.poseProvenance, gates.preflight);
    gates.baseSeed = addSeedGate(report, folder, "Base velocity-generation seed of the replicates: ");
    // gates.replicates was filled while section 5B was written, so that section has to come first
    // in build.
    addLine(report, passOrFail(gates.replicates)
                        + (gates.replicates ? "Replicate set gate (section 5B): every replicate finished and passed "
                                              "its audit; seeds distinct."
                                            : "Replicate set gate (section 5B) not passed."));
    addLine(report, "Each replicate's duration, mobility, audit, trajectory-quality and required-output gates are in "
                    "the validation report of its own folder.");
    addLine(report);
}

void addSetFinalStatus(QString& report, const SetGates& gates)
{
    // The status line has to follow this heading directly, in both branches, because
    // researchWorkflowPassed reads only the start of what comes after it.
    addLine(report, QString::fromLatin1(finalStatusHeading));
    const QStringList failed = gates.failures();
    if (failed.isEmpty())
    {
        addLine(report, QString::fromLatin1(researchPassStatus) +
                            " The replicate set satisfies v1.0.0 built-in integrity checks of its shared preparation, "
                            "and every replicate finished and passed its audit with distinct seeds.");
        addLine(report, "[REQUIRED SCIENTIFIC REVIEW] This status does not establish biological interaction or "
                        "publication sufficiency; document pose provenance, protonation choices, replicate design, "
                        "convergence and independent interpretation.");
    }
    else
    {
        addLine(report, "[NOT RESEARCH-WORKFLOW READY] One or more mandatory v1.0.0 gates failed or remain "
                        "incomplete. Do not use this replicate set as formal PPI evidence until corrected and "
                        "revalidated.");
        // Names the failed gates in one line, for example "Not passed: structure integrity mode;
        // stored preflight report."
        addLine(report, "Not passed: " + failed.join("; ") + ".");
    }
}

void addFinalStatus(QString& report, const QDir& folder, const Gates& gates)
{
    addLine(report, QString::fromLatin1(finalStatusHeading));
    // These three are tested apart from requiredResultFiles, which holds analysis results only.
    // Copied analysis files without the trajectory, the run input and the topology therefore do
    // not earn the pass.
    const bool simulated = hasContent(folder.filePath("md.xtc")) && hasContent(folder.filePath("md.tpr")) &&
                           hasContent(folder.filePath("topol.top"));
    if (simulated && gates.all())
    {
        addLine(report, QString::fromLatin1(researchPassStatus) +
                            " The stored run satisfies v1.0.0 built-in integrity, duration, trajectory-quality, and "
                            "required-output checks.");
        addLine(report, "[REQUIRED SCIENTIFIC REVIEW] This status does not establish biological interaction or "
                        "publication sufficiency; document pose provenance, protonation choices, replicate design, "
                        "convergence and independent interpretation.");
    }
    else
    {
        addLine(report, "[NOT RESEARCH-WORKFLOW READY] One or more mandatory v1.0.0 gates failed or remain "
                        "incomplete. Do not use this run as formal PPI evidence until corrected and revalidated.");
    }
}

} // namespace

// Builds the report as one string, in the order in which it is read, and collects the gates on the
// way, so the order of the calls matters: the final status can use only what earlier sections have
// stored. It reads the project folder and writes nothing there. A single run and a replicate set
// share the sections up to the Methods wording and then part.
QString ValidationReport::build(const GromacsProjectSettings& formSettings)
{
    // Uses the record stored with the run when there is one and otherwise the form's values. The
    // sections below must therefore take run.settings and not formSettings, or the report would
    // mix two sources.
    const RunSettingsRecord run = RunSettings::forProject(formSettings);
    const GromacsProjectSettings& settings = run.settings;
    const QDir folder(QDir(settings.projectDir).absolutePath());
    QString report;
    addHeader(report, folder, run);
    addScope(report);
    addCommandReproducibility(report, folder, settings);
    addFileHashes(report, folder);
    addSoftwareProvenance(report, settings);
    addMdConditions(report, settings, run.mdpFiles);
    addRequiredProjectFiles(report, folder);
    addExpectedOutputFiles(report, folder);
    addLine(report, "=== 5A. Where the run ran and production continuity ===");
    for (const QString& line : SlurmRun::reportLines(folder.path(), settings, run.mdpFiles))
        addLine(report, line);
    for (const QString& line : RunContinuation::reportLines(folder.path()))
        addLine(report, line);
    addLine(report);
    // Decided once and used twice: for the extra section 5B here and for the choice of gates and
    // final status further down.
    const bool replicateSet = ReplicateSet::isReplicateSet(folder.path());
    SetGates setGates;
    if (replicateSet)
    {
        addLine(report, "=== 5B. Independent replicates ===");
        QStringList lines;
        // Returns the gate and fills the lines in one call. The failure reasons are then picked
        // out of those same lines, so the final status repeats what section 5B says.
        setGates.replicates = ReplicateValidation::addReportLines(folder.path(), lines);
        setGates.replicateFailures = failedReplicateGateLines(lines);
        for (const QString& line : lines)
            addLine(report, line);
        addLine(report);
    }
    addAnalysisFiles(report, folder);
    addInterfaceResidues(report, folder);
    addTopologySummary(report, folder);
    addMdpExcerpts(report, folder);
    Gates gates;
    // The audit is printed for a replicate set as well, but its result counts only for a single
    // run; the set's final status is drawn from SetGates.
    gates.mobility = addMobilityAudit(report, folder);
    addChecklist(report);
    addMethodsWording(report);
    // The set folder holds the shared preparation and not a production run, so the single-run
    // gates would fail for lack of files. The set gets its own sections under the same numbers and
    // returns before them.
    if (replicateSet)
    {
        addSetDurationNote(report);
        addSetWorkflowGates(report, folder, setGates);
        addSetFinalStatus(report, setGates);
        return report;
    }
    // The last three calls depend on their order: both gate sections fill gates, and
    // addFinalStatus reads the complete set.
    gates.duration = addAnalysedDuration(report, folder, run);
    addWorkflowGates(report, folder, gates);
    addFinalStatus(report, folder, gates);
    return report;
}

// Works on the text alone, so it can judge a report that was saved earlier without looking at the
// project folder again.
bool ValidationReport::researchWorkflowPassed(const QString& reportText)
{
    // Only the final section counts: the topology and MDP excerpts quote the project's own
    // files, which could contain the status phrase.
    const QString finalSectionStart = QString::fromLatin1(finalStatusHeading) + QLatin1Char('\n');
    // The last occurrence is taken because build writes the final section at the end, after the
    // quoted files. Including the newline in the search means that the heading must fill the rest
    // of its line.
    const qsizetype finalSection = reportText.lastIndexOf(finalSectionStart);
    // The status must stand at the very start of the section, so the phrase further down or inside
    // another sentence does not count. A text without the section, such as one that was cut off,
    // is not passed.
    return finalSection >= 0 &&
           reportText.mid(finalSection + finalSectionStart.size()).startsWith(QLatin1String(researchPassStatus));
}

// Tests existence only, so an empty file is listed as OK with 0 bytes; the gates use hasContent
// where content matters.
QString ValidationReport::fileStatusLine(const QString& label, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString("[MISSING] %1: %2").arg(label, path);
    // The values go into one arg call, which replaces the markers in a single pass. With chained
    // calls a path containing something like %3 would be filled in by a later value.
    return QString("[OK] %1: %2 (%3 bytes, modified %4)")
        .arg(label, info.absoluteFilePath(), QString::number(info.size()), info.lastModified().toString(Qt::ISODate));
}

bool ValidationReport::fileSha256(const QString& path, QString& hash)
{
    // Opened without text mode so that the bytes are hashed as stored. Line-end conversion would
    // give a value that other SHA-256 tools do not reproduce.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    // Reads from the open file to its end and returns false on a read error, so a partial hash is
    // not reported. The output argument is set only after this has succeeded.
    if (!sha256.addData(&file))
        return false;
    hash = QString::fromLatin1(sha256.result().toHex());
    return true;
}

// Returns baseName with the ending of the system that ran mdrun, as far as md.log tells it, and
// otherwise with the ending of the current platform.
QString ValidationReport::scriptThatRan(const QString& projectDir, const QString& baseName)
{
    // md.log names the folder mdrun worked in among its first lines: a drive or UNC path there
    // means the Windows batch files ran.
    constexpr int headerLines = 200;
    const QLatin1String workingDirLabel("Working dir:");
    // Matches a drive path such as C:\runs or D:/runs and a path that starts with two backslashes.
    // /home/runs matches neither and leads to ".sh".
    static const QRegularExpression windowsFolder(R"(^(?:[A-Za-z]:[\\/]|\\\\))");
    QFile log(QDir(projectDir).filePath("md.log"));
    if (log.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        // The line limit keeps a long log from being read to its end when it does not contain the
        // label.
        for (int line = 0; line < headerLines && !log.atEnd(); ++line)
        {
            const QString text = QString::fromLocal8Bit(log.readLine()).trimmed();
            if (!text.startsWith(workingDirLabel))
                continue;
            const QString workingDir = text.mid(workingDirLabel.size()).trimmed();
            // The first line with the label decides, so a log that continues with further sections
            // is judged by its beginning.
            return baseName + (windowsFolder.match(workingDir).hasMatch() ? ".bat" : ".sh");
        }
    }
    // Reached when md.log is missing or unreadable, or has no such line within the limit, as in a
    // project that has not run yet.
    return Platform::scriptFileName(baseName);
}
