#pragma once

#include <QString>

// The protein-protein interface metrics the workbench measures itself on a finished run's
// continuous protein trajectory: heavy-atom contacts, minimum and centre distance, the partner's
// displacement after fitting on unit A, each unit's C-alpha RMSD and RMSF, and the fraction of the
// starting contacts that survive. The fast kernels are audited against brute force on a few frames
// and the displacement series are screened for jumps. Stateless.
class InteractionMetrics
{
public:
    // The trajectory the metrics are measured on: md_analysis_continuous.pdb of the project folder,
    // else md_gui_continuous_trajectory.pdb; empty when neither exists.
    static QString defaultTrajectoryPath(const QString& projectDir);

    // Reads the trajectory (chains from processed.pdb of projectDir, unit labels from the segment
    // map, frame times from rmsd.xvg) and writes the series files, md_reference_anchored_trajectory.pdb,
    // DERIVED_METRIC_IMPLEMENTATION_AUDIT.txt and INTERACTION_TRAJECTORY_QUALITY_CHECK.txt into
    // projectDir. Unit A (protein 1) is also the fitting reference; unit B is the partner. Appends
    // the summary lines to *summary. True when every output was written; otherwise *error says why
    // and no output is replaced: each is written beside its place first, and the old files give
    // way only once all of them were written in full.
    static bool computeDerivedMetrics(const QString& trajectoryPath, const QString& segmentMapPath,
                                      const QString& projectDir, const QString& unitAName, const QString& unitBName,
                                      QString* summary = nullptr, QString* error = nullptr);
};
