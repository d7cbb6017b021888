/*
 * Turns the raw form values into project settings in one pass: two text fields are trimmed, blank
 * ones that need a value get a fallback, and the other choices are copied over unchanged. The salt
 * concentrations go in twice, once into the environment record and once into the settings
 * themselves.
 */
#include "project/setupformvalues.h"

GromacsProjectSettings SetupFormValues::projectSettings() const
{
    GromacsProjectSettings settings;
    settings.projectDir = projectDir.trimmed();
    settings.gmxPath = gmxPath.trimmed();
    // Tested after trimming, so a field holding just spaces also becomes "gmx".
    if (settings.gmxPath.isEmpty())
        settings.gmxPath = QStringLiteral("gmx");
    settings.forceField = forceField;
    settings.waterModel = waterModel;

    settings.environment = EnvironmentPreset();
    settings.environment.presetName = QStringLiteral("Manual physiological settings");
    settings.environment.temperatureK = temperatureK;
    settings.environment.pressureBar = pressureBar;
    // Both salts consist of single-charged ions, so ionic strength equals the summed
    // concentrations: 0.12 + 0.03 = 0.15 M with the form's defaults.
    settings.environment.ionicStrengthMolar = kclMolar + naclMolar;
    settings.environment.cation = QStringLiteral("NA");
    settings.environment.anion = QStringLiteral("CL");
    settings.environment.naclMolar = naclMolar;
    settings.environment.kclMolar = kclMolar;
    settings.environment.note =
        QStringLiteral("Cellular environment preset removed in v1.0.0; these are explicit MD parameters.");
    settings.positiveIon = QStringLiteral("NA");
    settings.negativeIon = QStringLiteral("CL");
    // The same values as in the environment record above; change both places together or they
    // disagree.
    settings.naclMolar = naclMolar;
    settings.kclMolar = kclMolar;

    settings.unitAChain = unitAChain.isEmpty() ? QStringLiteral("A") : unitAChain;
    settings.unitBChain = unitBChain.isEmpty() ? QStringLiteral("B") : unitBChain;
    settings.initialPoseMode = initialPoseMode;
    settings.useGpu = useGpu;
    settings.cpuThreads = cpuThreads;
    settings.boxDistanceNm = boxDistanceNm;
    settings.minimizationSteps = minimizationSteps;
    settings.nvtPs = nvtPs;
    settings.nptPs = nptPs;
    settings.productionPs = productionPs;
    // toInt gives 0 for text that is no number, so an empty or unexpected choice ends up as 1000
    // frames.
    settings.approxFrames = framesText.toInt() == 5000 ? 5000 : 1000;
    settings.randomSeed = randomSeed;
    settings.useCustomMdp = useCustomMdp;
    settings.customMinimMdp = customMinimMdp;
    settings.customNvtMdp = customNvtMdp;
    settings.customNptMdp = customNptMdp;
    settings.customMdMdp = customMdMdp;
    settings.gmxReport = gmxReport;
    settings.gpuDecision = gpuDecision;
    settings.exploratoryTerSplit = exploratoryTerSplit;
    settings.writePdbTrajectories = writePdbTrajectories;
    settings.slurm = slurm;
    return settings;
}
