#pragma once

#include "model/pdbprotein.h"
#include "preflight/preflightreport.h"
#include "project/gromacsprojectsettings.h"

#include <QString>

#include <vector>

// Writes a replicate set (see ReplicateSet): the set folder prepares the system once (pdb2gmx,
// box, solvation, ions, minimisation), and each replicate folder rep_01 ... rep_NN runs its own
// NVT with new velocities, NPT and production from the set's minimised structure, with its own
// seed in its MDP files, README and RUN_SETTINGS.json. Stateless.
class ReplicateProject
{
public:
    static constexpr int maximumReplicates = 20;

    // The seed of replicate number (from 1): baseSeed + number, kept within the non-negative int
    // range; a negative (random) base seed stays random for every replicate.
    static int replicateSeed(int baseSeed, int number);

    // The set folder's run scripts: the single run's stages [0/12] to [6/12], then each
    // replicate's own run script after a line "=== Replicate 2/3: rep_02 ===".
    static QString setRunShell(const GromacsProjectSettings& settings, int replicates);
    static QString setRunBatch(const GromacsProjectSettings& settings, int replicates);
    // A replicate folder's run scripts: the prepared system copied from the set folder, then the
    // single run's stages from [7/12] on.
    static QString replicateRunShell(const GromacsProjectSettings& settings);
    static QString replicateRunBatch(const GromacsProjectSettings& settings);
    // The set folder's analysis scripts: each replicate's own analysis, one after the other.
    static QString setAnalysisShell(int replicates);
    static QString setAnalysisBatch(int replicates);

    // Writes a set of replicates into settings.projectDir, which must be new or empty, with
    // REPLICATE_SET.json last. False, with the reason, for a count outside 1 to maximumReplicates
    // (nothing is written) or a failed write (the folder is then left empty).
    static bool generate(const GromacsProjectSettings& settings, int replicates, const std::vector<PdbProtein>& units,
                         const PreflightReport& report, QString* error = nullptr);
};
