#pragma once

#include <QString>

#include <optional>

// The protein-protein interface metrics the workbench measures itself on a finished run's
// continuous protein trajectory: heavy-atom contacts, minimum and centre distance, the partner's
// displacement after fitting on unit A, each unit's C-alpha RMSD and RMSF, and the fraction of the
// starting contacts that survive. The fast kernels are audited against brute force on a few frames
// and the displacement series are screened for jumps. Stateless.
class InteractionMetrics
{
public:
    // The trajectory the metrics are measured on: md_analysis_continuous.xtc of the project folder
    // (read with its reference PDB), else md_analysis_continuous.pdb, else md_gui_nojump.xtc, else
    // md_gui_continuous_trajectory.pdb; empty when none exists.
    static QString defaultTrajectoryPath(const QString& projectDir);

    // Whether the run in projectDir has its trajectories also written as multi-model PDB files:
    // writePdbTrajectories of its RUN_SETTINGS.json; true for a folder without that key, made
    // before PDB trajectories became a choice, when every trajectory had its PDB form.
    static bool runWritesPdbTrajectories(const QString& projectDir);

    // Reads the trajectory (an XTC or multi-model PDB file; chains from processed.pdb of projectDir,
    // unit labels from the segment map, frame times from rmsd.xvg) and writes the series files,
    // the reference-anchored trajectory (md_reference_anchored_trajectory.xtc with its reference
    // md_reference_anchored_reference.pdb, and md_reference_anchored_trajectory.pdb when
    // alsoWritePdb, by default when runWritesPdbTrajectories), DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt
    // and INTERACTION_TRAJECTORY_QUALITY_CHECK.txt into projectDir. Unit A (protein 1) is also the
    // fitting reference; unit B is the partner. Appends the summary lines to *summary. True when
    // every output was written; otherwise *error says why and no output is replaced: each is
    // written beside its place first, and the old files give way only once all of them were
    // written in full.
    static bool computeDerivedMetrics(const QString& trajectoryPath, const QString& segmentMapPath,
                                      const QString& projectDir, const QString& unitAName, const QString& unitBName,
                                      QString* summary = nullptr, QString* error = nullptr,
                                      std::optional<bool> alsoWritePdb = std::nullopt);
};
