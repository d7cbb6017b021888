#pragma once

#include "platform/workspace.h"
#include "project/gromacsprojectsettings.h"

#include <QString>

// The values of the Setup form, with the form's own defaults. The window reads its controls
// into this record and the command-line program fills it from its options, so both turn the
// same choices into the same project settings.
struct SetupFormValues
{
    QString projectDir = Platform::defaultWorkspaceDir(); // project-directory field
    QString gmxPath;                                     // GROMACS-executable field; blank means "gmx"
    QString forceField = QStringLiteral("amber99sb-ildn");
    QString waterModel = QStringLiteral("tip3p");
    double temperatureK = 310.15;
    double pressureBar = 1.0;
    double naclMolar = 0.03;
    double kclMolar = 0.12;
    double boxDistanceNm = 1.0;
    int cpuThreads = 0;
    bool useGpu = false;
    int minimizationSteps = 5000;
    int nvtPs = 100;
    int nptPs = 100;
    int productionPs = 1000;
    QString framesText = QStringLiteral("1000"); // text of the frames list: "1000" or "5000"
    int randomSeed = 20260525;
    int replicates = 1; // independent replicates, each with its own seed; 1 = a single run
    bool exploratoryTerSplit = false;
    bool writePdbTrajectories = false; // also write multi-model PDB trajectories
    QString initialPoseMode = QStringLiteral("Keep original coordinates (research workflow)");
    QString unitAChain = QStringLiteral("A"); // item data of the first contact-analysis selector
    QString unitBChain = QStringLiteral("B"); // item data of the second contact-analysis selector
    bool useCustomMdp = false;
    QString customMinimMdp;
    QString customNvtMdp;
    QString customNptMdp;
    QString customMdMdp;
    QString gmxReport;   // detected GROMACS version text
    QString gpuDecision; // GPU/CPU decision sentence
    SlurmRunSettings slurm; // "Where to run": this computer, or the Slurm cluster's values

    // The project settings these values stand for (the replicate count is not one of them: a set
    // is the same settings run several times).
    GromacsProjectSettings projectSettings() const;
};
