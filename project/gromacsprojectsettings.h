#pragma once

#include "platform/workspace.h"

#include <QString>

// Thermodynamic conditions of a run, with the provenance fields of the retired preset feature.
struct EnvironmentPreset
{
    QString presetName = QStringLiteral("Cytosol"); // preset name
    double temperatureK = 310.15;                   // ref_t and gen_temp, K
    double pressureBar = 1.0;                       // ref_p, bar
    double ionicStrengthMolar = 0.15;               // NaCl + KCl, mol/L; recorded only
    QString cation = QStringLiteral("NA");          // recorded only
    QString anion = QStringLiteral("CL");           // recorded only
    double naclMolar = 0.03;                        // copy of the NaCl molarity; recorded only
    double kclMolar = 0.12;                         // copy of the KCl molarity; recorded only
    QString note;                                   // provenance note
};

// Where and how a project runs on a Slurm cluster, used when enabled: the job scripts' resources
// and the cluster's own engine.
struct SlurmRunSettings
{
    bool enabled = false;                          // "Slurm cluster" chosen: generation writes slurm/
    QString partition;                             // sbatch --partition; empty: the cluster's default
    QString account;                               // sbatch --account; empty: the user's default
    QString wallTime = QStringLiteral("24:00:00"); // sbatch --time of every job, HH:MM:SS
    int nodes = 1;                                 // nodes per mdrun job
    int ranksPerNode = 4;                          // MPI ranks per node
    int threadsPerRank = 1;                        // OpenMP threads per rank (mdrun -ntomp)
    int gpusPerNode = 0;                           // GPUs per node; 0 runs on CPUs only
    QString gmxPath = QStringLiteral("gmx_mpi");   // the GROMACS executable on the cluster
    QString jobSetup;                              // lines every job runs first (module load ...)
    QString cliPath;                               // quormd-cli the last job runs; recorded at generation
};

// Every choice needed to generate and run one GROMACS project. Built afresh from the Setup
// form for each operation; generators only read it.
struct GromacsProjectSettings
{
    QString projectDir = Platform::defaultWorkspaceDir(); // folder the project files go into
    QString gmxPath = QStringLiteral("gmx");              // GROMACS executable, path or command
    QString forceField = QStringLiteral("amber99sb-ildn"); // pdb2gmx -ff
    QString waterModel = QStringLiteral("tip3p");          // pdb2gmx -water
    EnvironmentPreset environment;                         // temperature and pressure
    QString positiveIon = QStringLiteral("NA");            // recorded only
    QString negativeIon = QStringLiteral("CL");            // recorded only
    double naclMolar = 0.03;                               // neutral NaCl pairs, mol/L; 0 omits the step
    double kclMolar = 0.12;                                // neutral KCl pairs, mol/L; 0 omits the step
    QString unitAChain = QStringLiteral("A");              // fallback chain of analysis group A
    QString unitBChain = QStringLiteral("B");              // fallback chain of analysis group B
    QString groupASelection = QStringLiteral("chain A");   // selection text of analysis group A
    QString groupBSelection = QStringLiteral("chain B");   // selection text of analysis group B
    QString groupALabel = QStringLiteral("Protein unit 1"); // label of analysis group A
    QString groupBLabel = QStringLiteral("Protein unit 2"); // label of analysis group B
    QString initialPoseMode = QStringLiteral("Keep original coordinates (research workflow)");
    bool useGpu = false;             // GPU acceleration requested (verified again at run time)
    int cpuThreads = 0;              // mdrun -nt; 0 lets GROMACS decide
    double boxDistanceNm = 1.0;      // editconf -d, nm
    int minimizationSteps = 5000;    // nsteps of minim.mdp and ions.mdp
    int nvtPs = 100;                 // NVT equilibration length, ps
    int nptPs = 100;                 // NPT equilibration length, ps
    int productionPs = 1000;         // production length, ps; also the last-frame dump time
    int approxFrames = 1000;         // target number of saved production frames
    int randomSeed = -1;             // gen_seed and ld_seed; -1 lets GROMACS choose
    bool useCustomMdp = false;       // non-blank custom texts replace the generated MDP files
    QString customMinimMdp;          // custom minim.mdp text
    QString customNvtMdp;            // custom nvt.mdp text
    QString customNptMdp;            // custom npt.mdp text
    QString customMdMdp;             // custom md.mdp text
    QString gmxReport;               // detected GROMACS version text when the record was made
    QString gpuDecision;             // GPU/CPU decision sentence
    bool exploratoryTerSplit = false; // exploratory TER gap auto-split instead of intact proteins
    bool ignoreHydrogens = true;     // pdb2gmx -ignh
    // Multi-model PDB copies of the XTC trajectories, for tools that need them; large.
    bool writePdbTrajectories = false;
    SlurmRunSettings slurm; // running on a Slurm cluster instead of this computer
};
