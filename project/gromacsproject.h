#pragma once

#include "model/pdbprotein.h"
#include "preflight/preflightreport.h"
#include "project/gromacsprojectsettings.h"

#include <QString>
#include <QStringList>

#include <vector>

// One of the four run MDP files of a project as generate() writes it.
struct ProjectMdpFile
{
    QString name;        // minim.mdp, nvt.mdp, npt.mdp or md.mdp
    QString text;        // the file's text, seed filled in
    bool custom = false; // a custom text replaced the template
};

// Writes GROMACS project folders: the merged structure and its segment map, the preflight and
// provenance reports, the MDP files, the pipeline and analysis scripts and a README. Stateless.
class GromacsProject
{
public:
    // MDP templates. One MD step is 0.002 ps. nvtMdp, nptMdp and mdMdp keep the "@@SEED@@"
    // placeholder for generate() to fill.
    static QString minimMdp(const GromacsProjectSettings& settings);
    static QString nvtMdp(const GromacsProjectSettings& settings);
    static QString nptMdp(const GromacsProjectSettings& settings);
    static QString mdMdp(const GromacsProjectSettings& settings);

    // Derived run lengths: ps x 500, at least 1.
    static int nvtSteps(const GromacsProjectSettings& settings);
    static int nptSteps(const GromacsProjectSettings& settings);
    static int productionSteps(const GromacsProjectSettings& settings);
    // nstxout-compressed of the production run for about approxFrames saved frames.
    static int productionOutputInterval(const GromacsProjectSettings& settings);

    // combined_complex.pdb: all units with deterministic chain identifiers, waters left out; in
    // exploratory mode internal backbone gaps start new TER-separated segments.
    static QString mergedComplexPdbText(const std::vector<PdbProtein>& units, bool exploratoryTerSplit);
    // display_segment_map.tsv: which simulated chain belongs to which protein unit.
    static QString displaySegmentMapText(const std::vector<PdbProtein>& units, bool exploratoryTerSplit);
    // The tab-separated fields of every data row of a segment map (lines trimmed; empty and "#"
    // lines skipped); no rows when the file cannot be read.
    static std::vector<QStringList> readSegmentMapRows(const QString& path);

    // Pipeline and analysis scripts: the Windows batch files and their Linux shell versions.
    static QString runBatch(const GromacsProjectSettings& settings);
    static QString runShell(const GromacsProjectSettings& settings);
    static QString analysisBatch(const GromacsProjectSettings& settings);
    static QString analysisShell(const GromacsProjectSettings& settings);

    // minim.mdp, nvt.mdp, npt.mdp and md.mdp as generate() writes them: the non-blank custom
    // texts when custom MDP text is used, else the templates; the seed filled in and the NPT
    // text given refcoord_scaling when its restraints and pressure coupling need it.
    static std::vector<ProjectMdpFile> runMdpFiles(const GromacsProjectSettings& settings);

    // Writes a complete project into settings.projectDir (created when missing), RUN_SETTINGS.json
    // last. A generation that fails part-way removes the files it created and the folders it
    // made, and nothing else.
    static bool generate(const GromacsProjectSettings& settings, const std::vector<PdbProtein>& units,
                         const PreflightReport& report, QString* error = nullptr);
    // Writes text (UTF-8, platform line endings), replacing the file; "Cannot write: <path>" on failure.
    static bool writeFile(const QString& path, const QString& text, QString* error = nullptr);
    // writeFile for a shell script: also sets the executable bits.
    static bool writeExecutableFile(const QString& path, const QString& text, QString* error = nullptr);
    // PRECHECK_REPORT.txt: title, summary line, empty line, then four lines per issue.
    static QString precheckReportText(const PreflightReport& report);
    // README_QUOR_MD.txt; states the values of every custom MDP text used.
    static QString notes(const GromacsProjectSettings& settings);
};
