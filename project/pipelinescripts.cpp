/*
 * Builds the scripts that run the GROMACS pipeline and its analysis, each as a Windows batch file
 * and as a bash script. The scripts are constant templates with @@NAME@@ placeholders; small
 * helpers turn the settings into option texts, and one function puts them in. The salt steps are
 * completed first, because they are fragments with placeholders of their own and the settings
 * decide which of them appear. The executable path is escaped differently for each place it lands
 * in, so a helper's result fits only the quoting it was made for. Nothing is run or written to
 * disk here: the methods return the text.
 */
#include "project/gromacsproject.h"

#include "project/enginekind.h"

#include <QRegularExpression>

#include <initializer_list>
#include <utility>

namespace
{

// The GROMACS executable as the scripts call it: the configured path trimmed, "gmx" when blank.
QString gmxExecutable(const GromacsProjectSettings& settings)
{
    // Trimmed before the test, so a path made of spaces counts as blank and the scripts look for
    // gmx on the PATH. The batch and shell helpers start from this plain form and add their own
    // escaping, so none of it is applied twice.
    const QString path = settings.gmxPath.trimmed();
    return path.isEmpty() ? QStringLiteral("gmx") : path;
}

// cmd.exe needs backslashes in the executable path.
QString windowsGmxExecutable(const GromacsProjectSettings& settings)
{
    // C:/tools/gmx.exe becomes C:\tools\gmx.exe. The replacement works on the returned copy, so
    // the settings keep the path as entered.
    return gmxExecutable(settings).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// The executable between the double quotes of a batch command line. There cmd reads & | < > ^ ( )
// literally; "%" starts a variable even there, so it is doubled. No Windows file name holds a
// quote: one in the path is doubled, which closes and at once reopens the quoting, so the rest of
// the path stays quoted text instead of becoming a command of its own.
QString batchQuotedGmx(const GromacsProjectSettings& settings)
{
    // C:/100%/gmx.exe becomes C:\100%%\gmx.exe, which cmd reads back as a single percent sign. The
    // outer quotes are not added here: they stand in the templates around @@GMX@@, and the result
    // must not be used outside them.
    return windowsGmxExecutable(settings)
        .replace(QLatin1String("%"), QLatin1String("%%"))
        .replace(QLatin1String("\""), QLatin1String("\"\""));
}

// The executable as an unquoted echo argument prints it: each character cmd would act on is
// escaped with a caret, and "%" doubled.
QString batchEchoedGmx(const GromacsProjectSettings& settings)
{
    // Starts from the unquoted path and not from batchQuotedGmx, whose doubled quotes would show
    // up in the printed line.
    const QString path = windowsGmxExecutable(settings);
    // Parentheses are left out because the one echo line that prints the path stands outside any
    // parenthesised block; inside a block, a closing parenthesis in the path would end it. The
    // exclamation mark needs no escape either, since the script turns delayed expansion off.
    const QString special = QStringLiteral("^&|<>\"");
    QString escaped;
    for (const QChar c : path)
    {
        if (special.contains(c))
            escaped += QLatin1Char('^');
        // C:\A&B\gmx.exe comes out as C:\A^&B\gmx.exe. A percent sign is doubled instead, because
        // a caret does not stop cmd from expanding variables in a batch file.
        escaped += c == QLatin1Char('%') ? QStringLiteral("%%") : QString(c);
    }
    return escaped;
}

// The shell scripts hold the path inside double quotes (GMX="..."). Escaping what bash still
// interprets there ("$`, and a backslash before those or at the end) keeps any path literal, so
// a path can never become a command, while ordinary paths stay exactly as typed.
QString shellGmxExecutable(const GromacsProjectSettings& settings)
{
    // Slashes are kept as entered, unlike in the batch form, since a backslash has a meaning of
    // its own in bash.
    const QString path = gmxExecutable(settings);
    // These are the characters before which bash drops a backslash inside double quotes. The
    // backslash belongs to the set because two in a row would otherwise be read as one.
    const QString special = QStringLiteral("\"$`\\");
    QString quoted;
    for (int index = 0; index < path.size(); ++index)
    {
        const QChar c = path.at(index);
        const bool lastCharacter = index + 1 == path.size();
        // A backslash is doubled only where bash would use it up: a\b stays a\b, while a\$b
        // becomes a\\\$b, which bash reads back as a\$b. One at the very end would escape the
        // closing quote of GMX="..." and leave the string open. The test for the last character
        // must come first, as it keeps at(index + 1) inside the path.
        if (c != QLatin1Char('\\') ? special.contains(c) : lastCharacter || special.contains(path.at(index + 1)))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted;
}

// -nt sets a thread-MPI build's threads; an MPI build refuses it and runs here as one rank with
// that many OpenMP threads.
QString threadsOption(const GromacsProjectSettings& settings)
{
    // Zero or a negative count means no choice was made: the option is left out and mdrun picks
    // its own number of threads.
    if (settings.cpuThreads < 1)
        return QString();
    // The build is judged from the plain executable name together with the stored report, not from
    // an escaped form, which could differ from the real path.
    const bool mpi = EngineKinds::of(gmxExecutable(settings), settings.gmxReport) == EngineKind::Mpi;
    // With 8 threads this gives " -nt 8" or " -ntomp 8". The leading space lets the callers append
    // further options directly and is harmless where a template already has one.
    return (mpi ? QStringLiteral(" -ntomp ") : QStringLiteral(" -nt ")) + QString::number(settings.cpuThreads);
}

QString cpuFlags(const GromacsProjectSettings& settings)
{
    // With 8 threads on a thread-MPI build this is " -nt 8 -nb cpu". Both scripts use it for
    // minimisation, as the starting value of MD_FLAGS and again after a failed GPU probe.
    return threadsOption(settings) + QStringLiteral(" -nb cpu");
}

QString gpuFlags(const GromacsProjectSettings& settings)
{
    // Asking for the GPU by name makes mdrun stop with an error when it cannot use one, where its
    // automatic choice would quietly fall back to the CPU. The probe in step 7 of the run scripts
    // relies on that: its exit status decides whether the MD stages get these flags.
    return threadsOption(settings) + QStringLiteral(" -nb gpu");
}

// genion places ions at random; a fixed seed makes the ion positions reproducible.
QString genionSeedOption(const GromacsProjectSettings& settings)
{
    // The leading space is required, because the templates put the placeholder straight after
    // another word: -neutral@@GENION_SEED@@ becomes -neutral -seed 42. A negative seed means none
    // was set; the option is then left out and genion chooses its own. Zero counts as a real seed.
    return settings.randomSeed >= 0 ? QStringLiteral(" -seed ") + QString::number(settings.randomSeed) : QString();
}

QString molarText(double molar)
{
    // 0.15 is written as 0.150. QString::number uses a decimal point whatever the system's
    // language settings, as genion needs on its command line.
    return QString::number(molar, 'f', 3);
}

using Substitutions = std::initializer_list<std::pair<const char*, QString>>;

// The value given for placeholder; the placeholder itself when none is.
QString substitute(const QString& placeholder, Substitutions substitutions)
{
    // The names are compared whole, including their @@ signs, and the first match wins if a name
    // is listed twice. The list does not own its entries: they live only until the call that built
    // it ends, so it must not be stored for later use.
    for (const auto& [name, value] : substitutions)
        if (placeholder == QLatin1String(name))
            return value;
    // A name without a value stays readable in the finished script, which makes a placeholder
    // missing from a caller's list easy to find by searching for @@.
    return placeholder;
}

// Replaces every placeholder of text by its value in a single pass over text, so that nothing a
// value brings in (a path, a completed fragment) is ever read as a placeholder.
QString filled(const char* text, Substitutions substitutions)
{
    // Compiled once and shared by later calls. Only capital letters and underscores may stand
    // between the signs, so a new placeholder with a digit or a small letter would not be found.
    // Two placeholders in a row still match separately: @@NACL@@@@GENION_SEED@@ gives first the
    // concentration, then the seed option.
    static const QRegularExpression placeholderPattern(QStringLiteral("@@[A-Z_]+@@"));
    const QString source = QString::fromUtf8(text);
    QString result;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& match : placeholderPattern.globalMatch(source))
    {
        // Copies the plain text between the previous placeholder and this one. For
        // -neutral@@GENION_SEED@@ with seed 7 these are the 8 characters of -neutral; the value "
        // -seed 7" follows, and copied moves on to 23, just past the closing signs.
        result += QStringView(source).mid(copied, match.capturedStart() - copied);
        result += substitute(match.captured(), substitutions);
        copied = match.capturedEnd();
    }
    // The rest after the last placeholder. A text without placeholders passes through here whole,
    // since copied is then still 0.
    result += QStringView(source).mid(copied);
    return result;
}

// The salt-adding commands and the ion structure they leave behind.
struct SaltSteps
{
    // Empty when neither salt is asked for; the script then goes straight from the step's heading
    // to the copy command.
    QString text;        // completed fragments, NaCl before KCl
    QString finalIonGro; // structure copied to solv_ions.gro
};

// Completes the NaCl and KCl fragments, each reading the structure the step before it wrote.
SaltSteps saltSteps(const GromacsProjectSettings& settings, const QString& gmx, const char* naclFragment,
                    const char* kclFragment)
{
    // Begins with the output of the neutralisation step, so a run without added salt still has a
    // structure to copy to solv_ions.gro, the name minimisation reads.
    SaltSteps steps{QString(), QStringLiteral("solv_neutral.gro")};
    if (settings.naclMolar > 0)
    {
        // The shell fragment has no @@GMX@@, since it calls "$GMX"; the entry is then simply not
        // used. The input name is read here, before the assignment below moves it on to this
        // step's own output.
        steps.text += filled(naclFragment, {{"@@GMX@@", gmx},
                                            {"@@INPUT_GRO@@", steps.finalIonGro},
                                            {"@@NACL@@", molarText(settings.naclMolar)},
                                            {"@@GENION_SEED@@", genionSeedOption(settings)}});
        // Must follow the call above. If it came first, the step would be told to read the very
        // file it is about to write.
        steps.finalIonGro = QStringLiteral("solv_nacl.gro");
    }
    if (settings.kclMolar > 0)
    {
        // With both salts this reads solv_nacl.gro, so the KCl pairs are added to a system that
        // already holds the NaCl. With KCl alone it reads solv_neutral.gro. The order also matters
        // for topol.top, which each genion call updates in place to match its own output
        // structure.
        steps.text += filled(kclFragment, {{"@@GMX@@", gmx},
                                           {"@@INPUT_GRO@@", steps.finalIonGro},
                                           {"@@KCL@@", molarText(settings.kclMolar)},
                                           {"@@GENION_SEED@@", genionSeedOption(settings)}});
        steps.finalIonGro = QStringLiteral("solv_kcl.gro");
    }
    return steps;
}

// The shell scripts' ERR trap: names the failing command, its line and how it ended, then calls
// the script's own fail().
const char* const shellCommandFailedTrap = R"sh(command_failed() {
    local status=$1 line=$2 command=$3
    if [ "$status" -gt 128 ]; then
        fail "The command on line $line was ended by signal $((status - 128)): $command"
    fi
    fail "The command on line $line exited with status $status: $command"
}
trap 'command_failed "$?" "$LINENO" "$BASH_COMMAND"' ERR)sh";

// "yes" when the scripts also write multi-model PDB copies of the XTC trajectories.
QString pdbTrajectoriesAnswer(const GromacsProjectSettings& settings)
{
    // Both scripts compare against this word. The bash test is exact and so needs it in small
    // letters, while the batch test ignores case.
    return settings.writePdbTrajectories ? QStringLiteral("yes") : QStringLiteral("no");
}

// Fills a run script; the batch and the shell version share the placeholders. gmx is the
// executable as the commands call it, echoedGmx as the batch header's echo line prints it (the
// shell header prints "$GMX").
QString filledRunScript(const char* script, const GromacsProjectSettings& settings, const QString& gmx,
                        const QString& echoedGmx, const char* naclFragment, const char* kclFragment)
{
    // The fragments have to be complete before they go in as the value of @@SALT_STEPS@@: filled
    // does not look inside values, so a placeholder still open in them would reach the script as
    // it is.
    const SaltSteps salt = saltSteps(settings, gmx, naclFragment, kclFragment);
    // One list serves both scripts, and an entry a script does not mention has no effect: the
    // batch script has no trap, the shell script no @@ECHOED_GMX@@. A placeholder added to either
    // template needs its entry here. @@NACL@@ and @@KCL@@ are also printed in the header, where a
    // salt that was not asked for shows as 0.000. @@MD_DUMP_PS@@ is the production length in ps,
    // so the single structure dumped in step 10 comes from the end of the run.
    return filled(script, {{"@@GMX@@", gmx},
                           {"@@ECHOED_GMX@@", echoedGmx},
                           {"@@FF@@", settings.forceField},
                           {"@@WATER@@", settings.waterModel},
                           {"@@IGNH@@", settings.ignoreHydrogens ? QStringLiteral(" -ignh") : QString()},
                           {"@@BOX@@", QString::number(settings.boxDistanceNm, 'f', 2)},
                           {"@@NACL@@", molarText(settings.naclMolar)},
                           {"@@KCL@@", molarText(settings.kclMolar)},
                           {"@@SALT_STEPS@@", salt.text},
                           {"@@FINAL_ION_GRO@@", salt.finalIonGro},
                           {"@@MINIM_FLAGS@@", cpuFlags(settings)}, // minimisation stays on the CPU
                           {"@@CPU_FLAGS@@", cpuFlags(settings)},
                           {"@@GPU_FLAGS@@", gpuFlags(settings)},
                           {"@@GPU_REQUESTED@@", settings.useGpu ? QStringLiteral("yes") : QStringLiteral("no")},
                           {"@@PDB_TRAJECTORIES@@", pdbTrajectoriesAnswer(settings)},
                           {"@@MD_DUMP_PS@@", QString::number(settings.productionPs)},
                           {"@@GENION_SEED@@", genionSeedOption(settings)},
                           {"@@COMMAND_FAILED_TRAP@@", QString::fromUtf8(shellCommandFailedTrap)}});
}

// Each salt fragment begins with an empty line, which sets the step apart in the script.
const char* const batchNaclFragment = R"(
echo Adding neutral NaCl pairs: @@NACL@@ M
"@@GMX@@" grompp -f ions.mdp -c @@INPUT_GRO@@ -p topol.top -o ions_nacl.tpr
if errorlevel 1 goto fail
echo SOL | "@@GMX@@" genion -s ions_nacl.tpr -o solv_nacl.gro -p topol.top -pname NA -nname CL -conc @@NACL@@@@GENION_SEED@@
if errorlevel 1 goto fail
)";

// grompp runs again because genion reads its system from a .tpr file, which has to match the
// structure and the topology left by the step before. SOL answers genion's question about which
// molecules to replace by ions. No -neutral is given, as the system is already neutral and the
// salt goes in as pairs. After the pipe, errorlevel is that of genion.
const char* const batchKclFragment = R"(
echo Adding neutral KCl pairs: @@KCL@@ M
"@@GMX@@" grompp -f ions.mdp -c @@INPUT_GRO@@ -p topol.top -o ions_kcl.tpr
if errorlevel 1 goto fail
echo SOL | "@@GMX@@" genion -s ions_kcl.tpr -o solv_kcl.gro -p topol.top -pname K -nname CL -conc @@KCL@@@@GENION_SEED@@
if errorlevel 1 goto fail
)";

// Steps run in order, and a failed required command jumps to :fail. Step 4 retries with -maxwarn 1
// only if the log names the net charge and counts exactly one warning. MD_FLAGS is set inside the
// block of step 7 but read after it, because cmd expands %MD_FLAGS% in a block before running it.
// In step 10 the no-jump trajectory is required, while a failed fitted or clustered view still
// ends with exit code 0. The text must not contain a closing parenthesis directly followed by a
// double quote, which would end the C++ literal.
const char* const runBatchScript = R"(@echo off
setlocal DisableDelayedExpansion
cd /d "%~dp0"

echo === Quor MD GROMACS Pipeline v1.0.0 ===
echo Input: combined_complex.pdb
echo Added neutral NaCl pairs: @@NACL@@ M
echo Added neutral KCl pairs: @@KCL@@ M
echo Note: protein net charge is neutralized first; neutral salt pairs are added afterwards.
echo Note: the neutralization grompp step allows exactly one expected PME net-charge warning.
echo Note: any additional structural warning, including long-bond warnings, will still stop the pipeline.
echo GROMACS executable: @@ECHOED_GMX@@
echo GPU acceleration requested after GUI capability check: @@GPU_REQUESTED@@
set "MD_FLAGS=@@CPU_FLAGS@@"
echo CPU mode selected before runtime GPU probe.> GPU_RUNTIME_MODE.txt

echo.
echo [0/12] Check GROMACS
"@@GMX@@" --version
if errorlevel 1 goto fail

echo.
echo [1/12] pdb2gmx
"@@GMX@@" pdb2gmx -f combined_complex.pdb -o processed.pdb -p topol.top -ff @@FF@@ -water @@WATER@@ @@IGNH@@
if errorlevel 1 goto fail

echo.
echo [2/12] editconf
"@@GMX@@" editconf -f processed.pdb -o boxed.gro -c -d @@BOX@@ -bt cubic
if errorlevel 1 goto fail

echo.
echo [3/12] solvate
"@@GMX@@" solvate -cp boxed.gro -cs spc216.gro -o solvated.gro -p topol.top
if errorlevel 1 goto fail

echo.
echo [4/12] neutralize protein net charge
rem Try without suppressing warnings; retry only for the single expected temporary net-charge warning.
"@@GMX@@" grompp -f ions.mdp -c solvated.gro -p topol.top -o ions_neutral.tpr > ions_neutral_grompp.log 2>&1
if not errorlevel 1 goto ions_neutral_ready
type ions_neutral_grompp.log
findstr /C:"System has non-zero total charge" ions_neutral_grompp.log >nul
if errorlevel 1 goto fail
findstr /I /C:"There was 1 WARNING" ions_neutral_grompp.log >nul
if errorlevel 1 goto fail
echo Retrying neutralisation preprocessing with -maxwarn 1 for the single expected net-charge warning only.
"@@GMX@@" grompp -f ions.mdp -c solvated.gro -p topol.top -o ions_neutral.tpr -maxwarn 1
if errorlevel 1 goto fail
:ions_neutral_ready
echo SOL | "@@GMX@@" genion -s ions_neutral.tpr -o solv_neutral.gro -p topol.top -pname NA -nname CL -neutral@@GENION_SEED@@
if errorlevel 1 goto fail

echo.
echo [5/12] add requested neutral background salts
@@SALT_STEPS@@
copy @@FINAL_ION_GRO@@ solv_ions.gro >nul
if errorlevel 1 goto fail

echo.
echo [6/12] minimization
"@@GMX@@" grompp -f minim.mdp -c solv_ions.gro -p topol.top -o em.tpr
if errorlevel 1 goto fail
"@@GMX@@" mdrun -deffnm em @@MINIM_FLAGS@@
if errorlevel 1 goto fail

echo.
echo [7/12] NVT
"@@GMX@@" grompp -f nvt.mdp -c em.gro -r em.gro -p topol.top -o nvt.tpr
if errorlevel 1 goto fail
if /I "@@GPU_REQUESTED@@"=="yes" (
  echo Testing real GPU execution compatibility for the selected GROMACS binary...
  "@@GMX@@" mdrun -s nvt.tpr -deffnm quor_gpu_probe -nsteps 1 @@GPU_FLAGS@@ -noappend > quor_gpu_probe.log 2>&1
  if not errorlevel 1 (
    echo GPU compatibility probe passed. Subsequent MD stages will use GPU non-bonded acceleration.
    echo GPU runtime probe passed; MD stages use GPU non-bonded acceleration.> GPU_RUNTIME_MODE.txt
    set "MD_FLAGS=@@GPU_FLAGS@@"
  ) else (
    echo GPU compatibility probe failed. Quor MD will continue safely in CPU mode.
    echo GPU runtime probe failed; MD stages continue in CPU mode.> GPU_RUNTIME_MODE.txt
    type quor_gpu_probe.log
    set "MD_FLAGS=@@CPU_FLAGS@@"
  )
) else (
  echo CPU mode selected: GPU acceleration was unavailable or not compatible at GUI preflight.
  echo CPU mode selected by GUI capability check.> GPU_RUNTIME_MODE.txt
)
"@@GMX@@" mdrun -deffnm nvt %MD_FLAGS%
if errorlevel 1 goto fail

echo.
echo [8/12] NPT
"@@GMX@@" grompp -f npt.mdp -c nvt.gro -r nvt.gro -t nvt.cpt -p topol.top -o npt.tpr
if errorlevel 1 goto fail
"@@GMX@@" mdrun -deffnm npt %MD_FLAGS%
if errorlevel 1 goto fail

echo.
echo [9/12] production MD
"@@GMX@@" grompp -f md.mdp -c npt.gro -t npt.cpt -p topol.top -o md.tpr
if errorlevel 1 goto fail
"@@GMX@@" mdrun -deffnm md %MD_FLAGS%
if errorlevel 1 goto fail

echo.
echo [10/12] Continuous no-jump trajectory for dissociation inspection and interface metrics
rem The trajectory views are XTC files read with a one-frame reference PDB; multi-model PDB copies
rem of them are written only when asked for (they are large).
(echo Protein) | "@@GMX@@" trjconv -s md.tpr -f md.xtc -o md_raw_protein_trajectory.xtc
if errorlevel 1 echo WARNING: raw trajectory export failed; MD output remains available.
if /I not "@@PDB_TRAJECTORIES@@"=="yes" goto raw_view_done
(echo Protein) | "@@GMX@@" trjconv -s md.tpr -f md.xtc -o md_raw_protein_trajectory.pdb
if errorlevel 1 echo WARNING: raw trajectory export failed; MD output remains available.
:raw_view_done
rem The continuous protein trajectory is what the analysis and the trajectory views read: any failure
rem while making it ends the pipeline.
(echo Protein) | "@@GMX@@" trjconv -s md.tpr -f md.xtc -o md_gui_whole.xtc -pbc whole
if errorlevel 1 goto fail
rem GROMACS guidance: use the first frame after whole processing as the no-jump reference.
(echo System) | "@@GMX@@" trjconv -s processed.pdb -f md_gui_whole.xtc -o md_gui_whole_reference.pdb -dump 0
if errorlevel 1 goto fail
(echo System) | "@@GMX@@" trjconv -s md_gui_whole_reference.pdb -f md_gui_whole.xtc -o md_gui_nojump.xtc -pbc nojump
if errorlevel 1 goto fail
if /I not "@@PDB_TRAJECTORIES@@"=="yes" goto continuous_view_done
(echo System) | "@@GMX@@" trjconv -s md_gui_whole_reference.pdb -f md_gui_nojump.xtc -o md_gui_continuous_trajectory.pdb
if errorlevel 1 goto fail
:continuous_view_done
(echo System) | "@@GMX@@" trjconv -s md_gui_whole_reference.pdb -f md_gui_nojump.xtc -o md_gui_latest_protein_structure.pdb -dump @@MD_DUMP_PS@@
if errorlevel 1 goto display_fallback
(echo System& echo System) | "@@GMX@@" trjconv -s md_gui_whole_reference.pdb -f md_gui_nojump.xtc -o md_gui_fitted.xtc -fit rot+trans
if errorlevel 1 goto display_fallback
if /I not "@@PDB_TRAJECTORIES@@"=="yes" goto aligned_view_done
(echo System) | "@@GMX@@" trjconv -s md_gui_whole_reference.pdb -f md_gui_fitted.xtc -o md_gui_protein_trajectory.pdb
if errorlevel 1 goto display_fallback
:aligned_view_done
echo Creating bound-cluster inspection view; use this view only while the complex remains associated.
(echo Protein& echo Protein& echo Protein) | "@@GMX@@" trjconv -s md.tpr -f md_gui_whole.xtc -o md_bound_cluster.xtc -pbc cluster -center -ur compact
if errorlevel 1 goto display_done
if /I not "@@PDB_TRAJECTORIES@@"=="yes" goto display_done
(echo Protein) | "@@GMX@@" trjconv -s md.tpr -f md_bound_cluster.xtc -o md_bound_cluster_trajectory.pdb
goto display_done
:display_fallback
echo WARNING: fitted viewer trajectory failed; the continuous no-jump trajectory remains available.
:display_done

echo.
echo [11/12] pipeline complete
echo DONE
exit /b 0

:fail
echo.
echo FAILED. See the first GROMACS error above.
echo If the log reports Long Bond or excluded-atom distance warnings, repair the input structure; do not bypass them.
exit /b 1
)";

} // namespace

// The finished text relies on its own folder: it first changes to the directory it stands in, then
// uses plain file names, so the .mdp files and combined_complex.pdb must lie beside it.
QString GromacsProject::runBatch(const GromacsProjectSettings& settings)
{
    // The path goes in twice in different forms: the first for use between the quotes of a
    // command, the second for the one unquoted echo line. Swapping them would break paths that
    // hold characters special to cmd.
    return filledRunScript(runBatchScript, settings, batchQuotedGmx(settings), batchEchoedGmx(settings),
                           batchNaclFragment, batchKclFragment);
}

namespace
{

// The shell fragments call "$GMX", which the script sets once at its top.
const char* const shellNaclFragment = R"(
echo "Adding neutral NaCl pairs: @@NACL@@ M"
"$GMX" grompp -f ions.mdp -c @@INPUT_GRO@@ -p topol.top -o ions_nacl.tpr
echo SOL | "$GMX" genion -s ions_nacl.tpr -o solv_nacl.gro -p topol.top -pname NA -nname CL -conc @@NACL@@@@GENION_SEED@@
)";

// No status checks are needed after the commands, unlike in the batch fragment: it stands at the
// top level of a script with errexit, pipefail and the ERR trap, so a failing grompp or genion
// ends the run there.
const char* const shellKclFragment = R"(
echo "Adding neutral KCl pairs: @@KCL@@ M"
"$GMX" grompp -f ions.mdp -c @@INPUT_GRO@@ -p topol.top -o ions_kcl.tpr
echo SOL | "$GMX" genion -s ions_kcl.tpr -o solv_kcl.gro -p topol.top -pname K -nname CL -conc @@KCL@@@@GENION_SEED@@
)";

// Commands inside an if condition, or before && and ||, do not set off the ERR trap. Step 10 uses
// this: its optional views run in groups ending in || status=$?, and optional_view_failed then
// tells a mere warning from a signal, such as status 137 for signal 9, or a full disk. An if whose
// test is false returns 0, so skipping the PDB copies does not count as a failure. The tail test
// reads 7 bytes, ENDMDL and its newline, which $(...) removes. The sh delimiter is needed because
// the script itself contains a parenthesis followed by a quote.
const char* const runShellScript = R"sh(#!/usr/bin/env bash
set -Eeuo pipefail

# Ends the pipeline, saying what failed.
fail() {
    echo
    echo "FAILED. $1"
    echo "If the log reports Long Bond or excluded-atom distance warnings, repair the input structure; do not bypass them."
    exit 1
}

# Every failing command outside the viewer-trajectory stage ends the pipeline here, named with its
# line and how it ended.
@@COMMAND_FAILED_TRAP@@

cd "$(dirname "$0")"
GMX="@@GMX@@"
GPU_REQUESTED="@@GPU_REQUESTED@@"
# The trajectory views are XTC files read with a one-frame reference PDB; multi-model PDB copies
# of them are written only when asked for (they are large).
PDB_TRAJECTORIES="@@PDB_TRAJECTORIES@@"

# True when the run folder still takes new data; false on a full disk.
folder_writable() {
    local writable=0
    { printf 'x' > .quor_write_check; } 2> /dev/null || writable=1
    rm -f .quor_write_check 2> /dev/null || writable=1
    return "$writable"
}

# GROMACS exits 0 when a write fails (a full disk), so a trajectory the analysis and the viewer
# read must end with a whole frame, and the folder must still take data after it was written.
require_complete_trajectory() {
    if [ "$(tail -c 7 "$1" 2> /dev/null)" != "ENDMDL" ] || ! folder_writable; then
        fail "Cannot write: $PWD/$1"
    fi
}

# The same for an XTC trajectory: it must hold every frame of md.xtc, the last one whole
# (gmx check reports a cut-off frame as incomplete), and the folder must still take data.
xtc_frames() {
    "$GMX" check -f "$1" 2>&1 | awk '/Incomplete frame/ { cut = 1 } $1 == "Coords" { frames = $2 } END { print (cut ? -1 : frames + 0) }'
}
require_complete_xtc() {
    if [ "$(xtc_frames "$1")" != "$(xtc_frames md.xtc)" ] || ! folder_writable; then
        fail "Cannot write: $PWD/$1"
    fi
}

# An optional viewer file that GROMACS cannot make stays a warning; a converter ended by a signal
# or a folder that no longer takes data ends the pipeline.
optional_view_failed() {
    local status=$1 warning=$2
    if [ "$status" -gt 128 ]; then
        fail "A trajectory conversion was ended by signal $((status - 128))."
    fi
    if ! folder_writable; then
        fail "Cannot write into the run folder: $PWD"
    fi
    if [ -n "$warning" ]; then
        echo "$warning"
    fi
}

echo "=== Quor MD GROMACS Pipeline v1.0.0 / Linux shell ==="
echo "Input: combined_complex.pdb"
echo "Added neutral NaCl pairs: @@NACL@@ M"
echo "Added neutral KCl pairs: @@KCL@@ M"
echo "Protein net charge is neutralized first; neutral salt pairs are added afterwards."
echo "Only the expected temporary PME net-charge warning is accepted during neutralization."
echo "GROMACS executable: $GMX"
echo "GPU acceleration requested after GUI capability check: @@GPU_REQUESTED@@"
MD_FLAGS="@@CPU_FLAGS@@"
echo "CPU mode selected before runtime GPU probe." > GPU_RUNTIME_MODE.txt

echo
echo "[0/12] Check GROMACS"
"$GMX" --version

echo
echo "[1/12] pdb2gmx"
"$GMX" pdb2gmx -f combined_complex.pdb -o processed.pdb -p topol.top -ff @@FF@@ -water @@WATER@@ @@IGNH@@

echo
echo "[2/12] editconf"
"$GMX" editconf -f processed.pdb -o boxed.gro -c -d @@BOX@@ -bt cubic

echo
echo "[3/12] solvate"
"$GMX" solvate -cp boxed.gro -cs spc216.gro -o solvated.gro -p topol.top

echo
echo "[4/12] neutralize protein net charge"
# Retry with one allowed warning only for the expected temporary net-charge warning.
if ! "$GMX" grompp -f ions.mdp -c solvated.gro -p topol.top -o ions_neutral.tpr > ions_neutral_grompp.log 2>&1; then
    cat ions_neutral_grompp.log
    if grep -q "System has non-zero total charge" ions_neutral_grompp.log && grep -qi "There was 1 WARNING" ions_neutral_grompp.log; then
        echo "Retrying neutralisation preprocessing with -maxwarn 1 for the single expected net-charge warning only."
        "$GMX" grompp -f ions.mdp -c solvated.gro -p topol.top -o ions_neutral.tpr -maxwarn 1
    else
        fail "Neutralisation preprocessing failed, and not only for the single expected net-charge warning; see its messages above."
    fi
fi
echo SOL | "$GMX" genion -s ions_neutral.tpr -o solv_neutral.gro -p topol.top -pname NA -nname CL -neutral@@GENION_SEED@@

echo
echo "[5/12] add requested neutral background salts"
@@SALT_STEPS@@
cp @@FINAL_ION_GRO@@ solv_ions.gro

echo
echo "[6/12] minimization"
"$GMX" grompp -f minim.mdp -c solv_ions.gro -p topol.top -o em.tpr
"$GMX" mdrun -deffnm em @@MINIM_FLAGS@@

echo
echo "[7/12] NVT"
"$GMX" grompp -f nvt.mdp -c em.gro -r em.gro -p topol.top -o nvt.tpr
if [ "$GPU_REQUESTED" = "yes" ]; then
    echo "Testing real GPU execution compatibility for the selected GROMACS binary..."
    if "$GMX" mdrun -s nvt.tpr -deffnm quor_gpu_probe -nsteps 1 @@GPU_FLAGS@@ -noappend > quor_gpu_probe.log 2>&1; then
        echo "GPU compatibility probe passed. Subsequent MD stages will use GPU non-bonded acceleration."
        echo "GPU runtime probe passed; MD stages use GPU non-bonded acceleration." > GPU_RUNTIME_MODE.txt
        MD_FLAGS="@@GPU_FLAGS@@"
    else
        echo "GPU compatibility probe failed. Quor MD will continue safely in CPU mode."
        echo "GPU runtime probe failed; MD stages continue in CPU mode." > GPU_RUNTIME_MODE.txt
        cat quor_gpu_probe.log
        MD_FLAGS="@@CPU_FLAGS@@"
    fi
else
    echo "CPU mode selected: GPU acceleration was unavailable or not compatible at GUI preflight."
    echo "CPU mode selected by GUI capability check." > GPU_RUNTIME_MODE.txt
fi
# shellcheck disable=SC2086 # MD_FLAGS holds several mdrun options and must split into words.
"$GMX" mdrun -deffnm nvt $MD_FLAGS

echo
echo "[8/12] NPT"
"$GMX" grompp -f npt.mdp -c nvt.gro -r nvt.gro -t nvt.cpt -p topol.top -o npt.tpr
# shellcheck disable=SC2086 # MD_FLAGS must split into words.
"$GMX" mdrun -deffnm npt $MD_FLAGS

echo
echo "[9/12] production MD"
"$GMX" grompp -f md.mdp -c npt.gro -t npt.cpt -p topol.top -o md.tpr
# shellcheck disable=SC2086 # MD_FLAGS must split into words.
"$GMX" mdrun -deffnm md $MD_FLAGS

echo
echo "[10/12] Continuous no-jump trajectory for dissociation inspection and interface metrics"
status=0
{
    echo Protein | "$GMX" trjconv -s md.tpr -f md.xtc -o md_raw_protein_trajectory.xtc &&
        if [ "$PDB_TRAJECTORIES" = yes ]; then
            echo Protein | "$GMX" trjconv -s md.tpr -f md.xtc -o md_raw_protein_trajectory.pdb
        fi
} || status=$?
if [ "$status" -ne 0 ]; then
    optional_view_failed "$status" "WARNING: raw trajectory export failed; MD output remains available."
fi
# The continuous protein trajectory is what the analysis and the trajectory views read: any failure
# while making it ends the pipeline.
echo Protein | "$GMX" trjconv -s md.tpr -f md.xtc -o md_gui_whole.xtc -pbc whole
echo System | "$GMX" trjconv -s processed.pdb -f md_gui_whole.xtc -o md_gui_whole_reference.pdb -dump 0
echo System | "$GMX" trjconv -s md_gui_whole_reference.pdb -f md_gui_whole.xtc -o md_gui_nojump.xtc -pbc nojump
require_complete_xtc md_gui_nojump.xtc
if [ "$PDB_TRAJECTORIES" = yes ]; then
    echo System | "$GMX" trjconv -s md_gui_whole_reference.pdb -f md_gui_nojump.xtc -o md_gui_continuous_trajectory.pdb
    require_complete_trajectory md_gui_continuous_trajectory.pdb
fi
# The other views read the one before them: the first failure skips the rest and the bound-cluster view.
status=0
{
    echo System | "$GMX" trjconv -s md_gui_whole_reference.pdb -f md_gui_nojump.xtc -o md_gui_latest_protein_structure.pdb -dump @@MD_DUMP_PS@@ &&
        printf "System\nSystem\n" | "$GMX" trjconv -s md_gui_whole_reference.pdb -f md_gui_nojump.xtc -o md_gui_fitted.xtc -fit rot+trans &&
        if [ "$PDB_TRAJECTORIES" = yes ]; then
            echo System | "$GMX" trjconv -s md_gui_whole_reference.pdb -f md_gui_fitted.xtc -o md_gui_protein_trajectory.pdb
        fi
} || status=$?
if [ "$status" -eq 0 ]; then
    echo "Creating bound-cluster inspection view; use this view only while the complex remains associated."
    {
        printf "Protein\nProtein\nProtein\n" | "$GMX" trjconv -s md.tpr -f md_gui_whole.xtc -o md_bound_cluster.xtc -pbc cluster -center -ur compact &&
            if [ "$PDB_TRAJECTORIES" = yes ]; then
                echo Protein | "$GMX" trjconv -s md.tpr -f md_bound_cluster.xtc -o md_bound_cluster_trajectory.pdb
            fi
    } || status=$?
    # Clustering a dissociated complex may fail; that view is then simply absent.
    if [ "$status" -ne 0 ]; then
        optional_view_failed "$status" ""
    fi
else
    optional_view_failed "$status" "WARNING: fitted viewer trajectory failed; the continuous no-jump trajectory remains available."
fi
if ! folder_writable; then
    fail "Cannot write into the run folder: $PWD"
fi

echo
echo "[11/12] pipeline complete"
echo DONE
)sh";

} // namespace

// Follows the same steps and file names as the batch version, so a change to a step, an output
// name or a flag normally belongs in both templates.
QString GromacsProject::runShell(const GromacsProjectSettings& settings)
{
    // Escaped for the double quotes of the single GMX="..." line. Later commands use "$GMX", whose
    // content bash does not interpret a second time, so one round of escaping is enough.
    const QString gmx = shellGmxExecutable(settings);
    // The same text fills both path parameters; the second goes unused, since this script prints
    // its own variable instead of an echoed form.
    return filledRunScript(runShellScript, settings, gmx, gmx, shellNaclFragment, shellKclFragment);
}

namespace
{

// Rebuilds the protein trajectory from md.xtc under md_analysis names, without using the md_gui
// files of the run script. Order matters: molecules are made whole, frame 0 becomes the reference,
// and only then are jumps removed against it. processed.pdb can serve as structure for the first
// dump because the whole trajectory holds protein atoms only; it also supplies the chain names.
// Everything up to SASA is required and ends with exit code 1 on failure, while the four energy
// series only warn. Two answers are piped where a tool asks for a fit group and an output group.
const char* const analysisBatchScript = R"(@echo off
setlocal DisableDelayedExpansion
cd /d "%~dp0"

echo === Quor MD Analysis v1.0.0 ===
if not exist md.tpr goto missing
if not exist md.xtc goto missing
if not exist processed.pdb goto legacy_chain_reference

echo [1/7] Build continuous no-jump protein trajectory for interaction analysis
(echo Protein) | "@@GMX@@" trjconv -s md.tpr -f md.xtc -o md_analysis_whole.xtc -pbc whole
if errorlevel 1 goto fail
(echo System) | "@@GMX@@" trjconv -s processed.pdb -f md_analysis_whole.xtc -o md_analysis_whole_reference.pdb -dump 0
if errorlevel 1 goto fail
(echo System) | "@@GMX@@" trjconv -s md_analysis_whole_reference.pdb -f md_analysis_whole.xtc -o md_analysis_continuous.xtc -pbc nojump
if errorlevel 1 goto fail
if /I not "@@PDB_TRAJECTORIES@@"=="yes" goto continuous_pdb_done
(echo System) | "@@GMX@@" trjconv -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o md_analysis_continuous.pdb
if errorlevel 1 goto fail
:continuous_pdb_done

echo [2/7] Fitted trajectory for conformational viewing
echo Note: processed.pdb preserves protein-unit chain identity; md_analysis_whole_reference.pdb and md_analysis_continuous.xtc both contain only protein atoms.
(echo System& echo System) | "@@GMX@@" trjconv -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o md_vmd_fitted.xtc -fit rot+trans
if errorlevel 1 goto fail
if /I not "@@PDB_TRAJECTORIES@@"=="yes" goto fitted_pdb_done
(echo System) | "@@GMX@@" trjconv -s md_analysis_whole_reference.pdb -f md_vmd_fitted.xtc -o md_vmd_pbc_protein_trajectory.pdb
if errorlevel 1 goto fail
:fitted_pdb_done

echo [3/7] Whole-complex RMSD after fit: conformational deviation, NOT separation distance
(echo System& echo System) | "@@GMX@@" rms -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o rmsd.xvg
if errorlevel 1 goto fail

echo [4/7] RMSF after protein fit
(echo System& echo System) | "@@GMX@@" rmsf -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o rmsf.xvg -res -fit
if errorlevel 1 goto fail

echo [5/7] Radius of gyration
(echo System) | "@@GMX@@" gyrate -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o gyrate.xvg
if errorlevel 1 goto fail

echo [6/7] Protein SASA
"@@GMX@@" sasa -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -surface "group System" -o protein_sasa.xvg
if errorlevel 1 goto fail_sasa

echo [7/11] Temperature quality-control series
(echo Temperature) | "@@GMX@@" energy -f md.edr -o temperature.xvg
if errorlevel 1 echo WARNING: Temperature output could not be generated.

echo [8/11] Pressure quality-control series
(echo Pressure) | "@@GMX@@" energy -f md.edr -o pressure.xvg
if errorlevel 1 echo WARNING: Pressure output could not be generated.

echo [9/11] Density quality-control series
(echo Density) | "@@GMX@@" energy -f md.edr -o density.xvg
if errorlevel 1 echo WARNING: Density output could not be generated.

echo [10/11] Potential-energy quality-control series
(echo Potential) | "@@GMX@@" energy -f md.edr -o potential_energy.xvg
if errorlevel 1 echo WARNING: Potential-energy output could not be generated.

echo [11/11] Core GROMACS analysis complete
echo PPI-specific distance, contact, native-contact, partner-displacement, and per-protein C-alpha stability series will now be computed by the GUI from the continuous no-jump protein trajectory.
exit /b 0

:legacy_chain_reference
echo This run lacks processed.pdb, which is required for chain-identity-preserving trajectory-derived analysis.
echo Regenerate and rerun the simulation with Quor MD v1.0.0 before using Protein 1/Protein 2 or interface trajectory-derived results.
exit /b 1
:missing
echo Missing md.tpr or md.xtc. Run production MD first.
exit /b 1
:fail_sasa
echo Analysis failed at Protein SASA. The analysis trajectory and reference are both protein-only files; review the GROMACS message above.
exit /b 1
:fail
echo Analysis failed. Check the first GROMACS error above.
exit /b 1
)";

} // namespace

// Needs only the path and the PDB choice from the settings. The rest comes from the files a
// finished production run left in the folder, which the script checks for before its first GROMACS
// command.
QString GromacsProject::analysisBatch(const GromacsProjectSettings& settings)
{
    // Calls filled directly, since this script has no salt steps to complete beforehand. It prints
    // no path either, so the quoted form is the only one needed.
    return filled(analysisBatchScript,
                  {{"@@GMX@@", batchQuotedGmx(settings)}, {"@@PDB_TRAJECTORIES@@", pdbTrajectoriesAnswer(settings)}});
}

namespace
{

// SASA and the energy series run as if conditions, which keeps the ERR trap from firing: SASA
// prints its own message and exits, the energy series warn and go on. xtc_frames prints the frame
// count reported by gmx check, or -1 for a file with a cut-off frame, so a shortened trajectory
// differs from a complete md.xtc. In the raw literal \n stays two characters, which printf in bash
// turns into the line break between two group answers.
const char* const analysisShellScript = R"sh(#!/usr/bin/env bash
set -Eeuo pipefail

# Ends the analysis, saying what failed.
fail() {
    echo "Analysis failed. $1"
    exit 1
}

# Every failing command of steps 1 to 5 ends the analysis here, named with its line and how it ended.
@@COMMAND_FAILED_TRAP@@

cd "$(dirname "$0")"
GMX="@@GMX@@"
# Multi-model PDB copies of the XTC trajectories only when asked for (they are large).
PDB_TRAJECTORIES="@@PDB_TRAJECTORIES@@"

echo "=== Quor MD Analysis v1.0.0 ==="
if [ ! -e md.tpr ] || [ ! -e md.xtc ]; then
    echo "Missing md.tpr or md.xtc. Run production MD first."
    exit 1
fi
if [ ! -e processed.pdb ]; then
    echo "This run lacks processed.pdb, which is required for chain-identity-preserving trajectory-derived analysis."
    echo "Regenerate and rerun the simulation with Quor MD v1.0.0 before using Protein 1/Protein 2 or interface trajectory-derived results."
    exit 1
fi

echo "[1/7] Build continuous no-jump protein trajectory for interaction analysis"
echo Protein | "$GMX" trjconv -s md.tpr -f md.xtc -o md_analysis_whole.xtc -pbc whole
echo System | "$GMX" trjconv -s processed.pdb -f md_analysis_whole.xtc -o md_analysis_whole_reference.pdb -dump 0
echo System | "$GMX" trjconv -s md_analysis_whole_reference.pdb -f md_analysis_whole.xtc -o md_analysis_continuous.xtc -pbc nojump
# GROMACS exits 0 when a write fails (a full disk): the trajectory must hold every frame of md.xtc,
# the last one whole.
xtc_frames() {
    "$GMX" check -f "$1" 2>&1 | awk '/Incomplete frame/ { cut = 1 } $1 == "Coords" { frames = $2 } END { print (cut ? -1 : frames + 0) }'
}
if [ "$(xtc_frames md_analysis_continuous.xtc)" != "$(xtc_frames md.xtc)" ]; then
    fail "Cannot write: $PWD/md_analysis_continuous.xtc"
fi
if [ "$PDB_TRAJECTORIES" = yes ]; then
    echo System | "$GMX" trjconv -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o md_analysis_continuous.pdb
    # GROMACS exits 0 when a write fails (a full disk): the trajectory must end with a whole frame.
    if [ "$(tail -c 7 md_analysis_continuous.pdb 2> /dev/null)" != "ENDMDL" ]; then
        fail "Cannot write: $PWD/md_analysis_continuous.pdb"
    fi
fi

echo "[2/7] Fitted trajectory for conformational viewing"
echo "Note: processed.pdb preserves protein-unit chain identity; md_analysis_whole_reference.pdb and md_analysis_continuous.xtc both contain only protein atoms."
printf "System\nSystem\n" | "$GMX" trjconv -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o md_vmd_fitted.xtc -fit rot+trans
if [ "$PDB_TRAJECTORIES" = yes ]; then
    echo System | "$GMX" trjconv -s md_analysis_whole_reference.pdb -f md_vmd_fitted.xtc -o md_vmd_pbc_protein_trajectory.pdb
fi

echo "[3/7] Whole-complex RMSD after fit: conformational deviation, NOT separation distance"
printf "System\nSystem\n" | "$GMX" rms -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o rmsd.xvg

echo "[4/7] RMSF after protein fit"
printf "System\nSystem\n" | "$GMX" rmsf -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o rmsf.xvg -res -fit

echo "[5/7] Radius of gyration"
echo System | "$GMX" gyrate -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o gyrate.xvg

echo "[6/7] Protein SASA"
if ! "$GMX" sasa -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -surface "group System" -o protein_sasa.xvg; then
    echo "Analysis failed at Protein SASA. The analysis trajectory and reference are both protein-only files; review the GROMACS message above."
    exit 1
fi

echo "[7/11] Temperature quality-control series"
if ! echo Temperature | "$GMX" energy -f md.edr -o temperature.xvg; then
    echo "WARNING: Temperature output could not be generated."
fi

echo "[8/11] Pressure quality-control series"
if ! echo Pressure | "$GMX" energy -f md.edr -o pressure.xvg; then
    echo "WARNING: Pressure output could not be generated."
fi

echo "[9/11] Density quality-control series"
if ! echo Density | "$GMX" energy -f md.edr -o density.xvg; then
    echo "WARNING: Density output could not be generated."
fi

echo "[10/11] Potential-energy quality-control series"
if ! echo Potential | "$GMX" energy -f md.edr -o potential_energy.xvg; then
    echo "WARNING: Potential-energy output could not be generated."
fi

echo "[11/11] Core GROMACS analysis complete"
echo "PPI-specific distance, contact, native-contact, partner-displacement, and per-protein C-alpha stability series will now be computed by the GUI from the continuous no-jump protein trajectory."
)sh";

} // namespace

// Gives the same analysis as the batch version, with the same output names, so whatever reads the
// .xvg files need not know which script made them. It adds checks that the continuous trajectory
// was written completely.
QString GromacsProject::analysisShell(const GromacsProjectSettings& settings)
{
    // The trap text is shared with the run script and calls a function named fail, which each
    // script defines for itself above the place where the trap goes in. Without this entry the
    // placeholder would stay in the script and bash would try to run it as a command.
    return filled(analysisShellScript, {{"@@GMX@@", shellGmxExecutable(settings)},
                                        {"@@PDB_TRAJECTORIES@@", pdbTrajectoriesAnswer(settings)},
                                        {"@@COMMAND_FAILED_TRAP@@", QString::fromUtf8(shellCommandFailedTrap)}});
}
