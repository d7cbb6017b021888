/*
 * Writes the GROMACS .mdp texts for minimisation, NVT, NPT and production from one settings
 * object, and works out the step counts they hold. The nsteps of the three MD stages come from the
 * same methods a caller can ask, so both agree. The stages depend on each other: NVT creates the
 * velocities, and NPT and production carry on from them. The seed is not filled in here: the three
 * MD texts leave with @@SEED@@ still in them, which must become a number before grompp reads them.
 */
#include "project/gromacsproject.h"

#include <algorithm>

// The four run-parameter templates. The equilibration and production templates set ld_seed as
// well as gen_seed: V-rescale and C-rescale draw their noise from ld_seed, which GROMACS
// randomises when it is unset, so without it a run with a recorded seed could not be repeated.

namespace
{

// Tied to dt = 0.002 in the three MD templates: 1 / 0.002 = 500. Changing dt there without
// changing this would alter the simulated time.
constexpr int stepsPerPs = 500; // one MD step is 0.002 ps

int stepsFor(int ps)
{
    // 100 ps gives 50000 steps. Zero or a negative time gives 1, so nsteps never becomes the -1
    // that GROMACS reads as no step limit.
    return std::max(1, ps * stepsPerPs);
}

// The temperature as entered, to at most three decimals (310.15 stays 310.15, not 310.1); a whole
// temperature keeps one decimal (300.0).
QString temperatureText(const GromacsProjectSettings& settings)
{
    QString text = QString::number(settings.environment.temperatureK, 'f', 3);
    // 310.150 loses one zero and becomes 310.15; 300.000 loses two and stops at 300.0, where the
    // second test keeps a digit after the point.
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0")))
        text.chop(1);
    return text;
}

QString pressureText(const GromacsProjectSettings& settings)
{
    // Rounded to two decimals: 1.01325 bar is written as 1.01.
    return QString::number(settings.environment.pressureBar, 'f', 2);
}

} // namespace

int GromacsProject::nvtSteps(const GromacsProjectSettings& settings)
{
    return stepsFor(settings.nvtPs);
}

int GromacsProject::nptSteps(const GromacsProjectSettings& settings)
{
    return stepsFor(settings.nptPs);
}

int GromacsProject::productionSteps(const GromacsProjectSettings& settings)
{
    return stepsFor(settings.productionPs);
}

int GromacsProject::productionOutputInterval(const GromacsProjectSettings& settings)
{
    // Steps of the whole run, without the floor of productionSteps: a run of one step or none
    // still saves every step.
    const int totalSteps = static_cast<int>(settings.productionPs * 1000.0 * 0.5);
    const int frames = std::max(1, settings.approxFrames);
    // 10000 ps is 5000000 steps, so 1000 frames means saving every 5000 steps. The division rounds
    // down, so a run can hold more frames than asked for: 500 steps for 300 frames gives 1.
    // Without the floor, 500 steps for 1000 frames would give 0, which turns the compressed
    // trajectory off.
    return std::max(1, totalSteps / frames);
}

QString GromacsProject::minimMdp(const GromacsProjectSettings& settings)
{
    static constexpr QLatin1String text(R"(integrator      = steep
emtol           = 1000.0
emstep          = 0.01
nsteps          = %1

nstlist         = 10
cutoff-scheme   = Verlet
coulombtype     = PME
rcoulomb        = 1.0
rvdw            = 1.0
pbc             = xyz

constraints     = none
)");
    // The step limit goes in as set, without the floor of one that stepsFor gives. Steepest
    // descent may stop sooner, once the largest force is below emtol.
    return QString(text).arg(settings.minimizationSteps);
}

QString GromacsProject::nvtMdp(const GromacsProjectSettings& settings)
{
    // -DPOSRES switches on the topology's position restraints, so grompp needs reference
    // coordinates through -r. continuation = no and gen_vel = yes belong together: this stage
    // starts from minimised coordinates that have no velocities yet.
    static constexpr QLatin1String text(R"(define                  = -DPOSRES
integrator              = md
dt                      = 0.002
nsteps                  = %1
nstxout-compressed      = 10000
nstenergy               = 500
nstlog                  = 500

continuation            = no
constraint_algorithm    = lincs
constraints             = h-bonds

cutoff-scheme           = Verlet
nstlist                 = 20
rcoulomb                = 1.0
rvdw                    = 1.0
coulombtype             = PME
pme_order               = 4
fourierspacing          = 0.16

tcoupl                  = V-rescale
tc-grps                 = Protein Non-Protein
tau_t                   = 0.1 0.1
ref_t                   = %2 %2

pcoupl                  = no
pbc                     = xyz
DispCorr                = EnerPres
gen_vel                 = yes
gen_temp                = %2
gen_seed                = @@SEED@@
ld_seed                 = @@SEED@@
)");
    // arg fills every %2 at once, both ref_t values and gen_temp, so the velocities are drawn at
    // the temperature the thermostat holds.
    return QString(text).arg(QString::number(nvtSteps(settings)), temperatureText(settings));
}

QString GromacsProject::nptMdp(const GromacsProjectSettings& settings)
{
    // continuation = yes with gen_vel = no keeps the velocities of the NVT checkpoint. The
    // restraints stay on while the box changes size, which is why refcoord_scaling is set here and
    // in no other template.
    static constexpr QLatin1String text(R"(define                  = -DPOSRES
integrator              = md
dt                      = 0.002
nsteps                  = %1
nstxout-compressed      = 10000
nstenergy               = 500
nstlog                  = 500

continuation            = yes
constraint_algorithm    = lincs
constraints             = h-bonds

cutoff-scheme           = Verlet
nstlist                 = 20
rcoulomb                = 1.0
rvdw                    = 1.0
coulombtype             = PME
pme_order               = 4
fourierspacing          = 0.16

tcoupl                  = V-rescale
tc-grps                 = Protein Non-Protein
tau_t                   = 0.1 0.1
ref_t                   = %2 %2

; NPT equilibration uses stochastic cell rescaling.
; GROMACS recommends C-rescale for new simulations because it samples
; correct volume fluctuations while avoiding Berendsen warning/failure.
pcoupl                  = C-rescale
pcoupltype              = isotropic
tau_p                   = 2.0
ref_p                   = %3
compressibility         = 4.5e-5
refcoord_scaling        = com

pbc                     = xyz
DispCorr                = EnerPres
gen_vel                 = no
ld_seed                 = @@SEED@@
)");
    return QString(text).arg(QString::number(nptSteps(settings)), temperatureText(settings),
                             pressureText(settings));
}

QString GromacsProject::mdMdp(const GromacsProjectSettings& settings)
{
    // Without -DPOSRES the protein moves freely, and the grompp call for this stage passes no -r.
    // The trajectory interval is worked out from the settings, while both equilibration templates
    // save every 10000 steps, that is every 20 ps.
    static constexpr QLatin1String text(R"(integrator              = md
dt                      = 0.002
nsteps                  = @@NSTEPS@@
nstxout-compressed      = @@XTC_EVERY@@
nstenergy               = 500
nstlog                  = 500

continuation            = yes
constraint_algorithm    = lincs
constraints             = h-bonds

cutoff-scheme           = Verlet
nstlist                 = 20
rcoulomb                = 1.0
rvdw                    = 1.0
coulombtype             = PME
pme_order               = 4
fourierspacing          = 0.16

tcoupl                  = V-rescale
tc-grps                 = Protein Non-Protein
tau_t                   = 0.1 0.1
ref_t                   = @@TEMP@@ @@TEMP@@

; Production pressure coupling for NPT sampling after equilibration.
pcoupl                  = Parrinello-Rahman
pcoupltype              = isotropic
tau_p                   = 2.0
ref_p                   = @@PRESSURE@@
compressibility         = 4.5e-5

pbc                     = xyz
DispCorr                = EnerPres
gen_vel                 = no
ld_seed                 = @@SEED@@
)");
    // The replacements run one after another over the whole text. That works because each value is
    // a plain number and cannot bring in a further placeholder.
    return QString(text)
        .replace(QLatin1String("@@NSTEPS@@"), QString::number(productionSteps(settings)))
        .replace(QLatin1String("@@XTC_EVERY@@"), QString::number(productionOutputInterval(settings)))
        .replace(QLatin1String("@@TEMP@@"), temperatureText(settings))
        .replace(QLatin1String("@@PRESSURE@@"), pressureText(settings));
}
