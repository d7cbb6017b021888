@echo off
setlocal DisableDelayedExpansion
cd /d "%~dp0"

echo === Quor MD GROMACS Pipeline v1.0.0 ===
echo Input: combined_complex.pdb
echo Added neutral NaCl pairs: 0.030 M
echo Added neutral KCl pairs: 0.120 M
echo Note: protein net charge is neutralized first; neutral salt pairs are added afterwards.
echo Note: the neutralization grompp step allows exactly one expected PME net-charge warning.
echo Note: any additional structural warning, including long-bond warnings, will still stop the pipeline.
echo GROMACS executable: gmx
echo GPU acceleration requested after GUI capability check: no
set "MD_FLAGS= -nb cpu"
echo CPU mode selected before runtime GPU probe.> GPU_RUNTIME_MODE.txt

echo.
echo [0/12] Check GROMACS
"gmx" --version
if errorlevel 1 goto fail

echo.
echo [1/12] pdb2gmx
"gmx" pdb2gmx -f combined_complex.pdb -o processed.pdb -p topol.top -ff amber99sb-ildn -water tip3p  -ignh
if errorlevel 1 goto fail

echo.
echo [2/12] editconf
"gmx" editconf -f processed.pdb -o boxed.gro -c -d 1.00 -bt cubic
if errorlevel 1 goto fail

echo.
echo [3/12] solvate
"gmx" solvate -cp boxed.gro -cs spc216.gro -o solvated.gro -p topol.top
if errorlevel 1 goto fail

echo.
echo [4/12] neutralize protein net charge
rem Try without suppressing warnings; retry only for the single expected temporary net-charge warning.
"gmx" grompp -f ions.mdp -c solvated.gro -p topol.top -o ions_neutral.tpr > ions_neutral_grompp.log 2>&1
if not errorlevel 1 goto ions_neutral_ready
type ions_neutral_grompp.log
findstr /C:"System has non-zero total charge" ions_neutral_grompp.log >nul
if errorlevel 1 goto fail
findstr /I /C:"There was 1 WARNING" ions_neutral_grompp.log >nul
if errorlevel 1 goto fail
echo Retrying neutralisation preprocessing with -maxwarn 1 for the single expected net-charge warning only.
"gmx" grompp -f ions.mdp -c solvated.gro -p topol.top -o ions_neutral.tpr -maxwarn 1
if errorlevel 1 goto fail
:ions_neutral_ready
echo SOL | "gmx" genion -s ions_neutral.tpr -o solv_neutral.gro -p topol.top -pname NA -nname CL -neutral
if errorlevel 1 goto fail

echo.
echo [5/12] add requested neutral background salts

echo Adding neutral NaCl pairs: 0.030 M
"gmx" grompp -f ions.mdp -c solv_neutral.gro -p topol.top -o ions_nacl.tpr
if errorlevel 1 goto fail
echo SOL | "gmx" genion -s ions_nacl.tpr -o solv_nacl.gro -p topol.top -pname NA -nname CL -conc 0.030
if errorlevel 1 goto fail

echo Adding neutral KCl pairs: 0.120 M
"gmx" grompp -f ions.mdp -c solv_nacl.gro -p topol.top -o ions_kcl.tpr
if errorlevel 1 goto fail
echo SOL | "gmx" genion -s ions_kcl.tpr -o solv_kcl.gro -p topol.top -pname K -nname CL -conc 0.120
if errorlevel 1 goto fail

copy solv_kcl.gro solv_ions.gro >nul
if errorlevel 1 goto fail

echo.
echo [6/12] minimization
"gmx" grompp -f minim.mdp -c solv_ions.gro -p topol.top -o em.tpr
if errorlevel 1 goto fail
"gmx" mdrun -deffnm em  -nb cpu
if errorlevel 1 goto fail

echo.
echo [7/12] NVT
"gmx" grompp -f nvt.mdp -c em.gro -r em.gro -p topol.top -o nvt.tpr
if errorlevel 1 goto fail
if /I "no"=="yes" (
  echo Testing real GPU execution compatibility for the selected GROMACS binary...
  "gmx" mdrun -s nvt.tpr -deffnm quor_gpu_probe -nsteps 1  -nb gpu -noappend > quor_gpu_probe.log 2>&1
  if not errorlevel 1 (
    echo GPU compatibility probe passed. Subsequent MD stages will use GPU non-bonded acceleration.
    echo GPU runtime probe passed; MD stages use GPU non-bonded acceleration.> GPU_RUNTIME_MODE.txt
    set "MD_FLAGS= -nb gpu"
  ) else (
    echo GPU compatibility probe failed. Quor MD will continue safely in CPU mode.
    echo GPU runtime probe failed; MD stages continue in CPU mode.> GPU_RUNTIME_MODE.txt
    type quor_gpu_probe.log
    set "MD_FLAGS= -nb cpu"
  )
) else (
  echo CPU mode selected: GPU acceleration was unavailable or not compatible at GUI preflight.
  echo CPU mode selected by GUI capability check.> GPU_RUNTIME_MODE.txt
)
"gmx" mdrun -deffnm nvt %MD_FLAGS%
if errorlevel 1 goto fail

echo.
echo [8/12] NPT
"gmx" grompp -f npt.mdp -c nvt.gro -r nvt.gro -t nvt.cpt -p topol.top -o npt.tpr
if errorlevel 1 goto fail
"gmx" mdrun -deffnm npt %MD_FLAGS%
if errorlevel 1 goto fail

echo.
echo [9/12] production MD
"gmx" grompp -f md.mdp -c npt.gro -t npt.cpt -p topol.top -o md.tpr
if errorlevel 1 goto fail
"gmx" mdrun -deffnm md %MD_FLAGS%
if errorlevel 1 goto fail

echo.
echo [10/12] Continuous no-jump trajectory for dissociation inspection and interface metrics
rem The trajectory views are XTC files read with a one-frame reference PDB; multi-model PDB copies
rem of them are written only when asked for (they are large).
(echo Protein) | "gmx" trjconv -s md.tpr -f md.xtc -o md_raw_protein_trajectory.xtc
if errorlevel 1 echo WARNING: raw trajectory export failed; MD output remains available.
if /I not "no"=="yes" goto raw_view_done
(echo Protein) | "gmx" trjconv -s md.tpr -f md.xtc -o md_raw_protein_trajectory.pdb
if errorlevel 1 echo WARNING: raw trajectory export failed; MD output remains available.
:raw_view_done
rem The continuous protein trajectory is what the analysis and the trajectory views read: any failure
rem while making it ends the pipeline.
(echo Protein) | "gmx" trjconv -s md.tpr -f md.xtc -o md_gui_whole.xtc -pbc whole
if errorlevel 1 goto fail
rem GROMACS guidance: use the first frame after whole processing as the no-jump reference.
(echo System) | "gmx" trjconv -s processed.pdb -f md_gui_whole.xtc -o md_gui_whole_reference.pdb -dump 0
if errorlevel 1 goto fail
(echo System) | "gmx" trjconv -s md_gui_whole_reference.pdb -f md_gui_whole.xtc -o md_gui_nojump.xtc -pbc nojump
if errorlevel 1 goto fail
if /I not "no"=="yes" goto continuous_view_done
(echo System) | "gmx" trjconv -s md_gui_whole_reference.pdb -f md_gui_nojump.xtc -o md_gui_continuous_trajectory.pdb
if errorlevel 1 goto fail
:continuous_view_done
(echo System) | "gmx" trjconv -s md_gui_whole_reference.pdb -f md_gui_nojump.xtc -o md_gui_latest_protein_structure.pdb -dump 1000
if errorlevel 1 goto display_fallback
(echo System& echo System) | "gmx" trjconv -s md_gui_whole_reference.pdb -f md_gui_nojump.xtc -o md_gui_fitted.xtc -fit rot+trans
if errorlevel 1 goto display_fallback
if /I not "no"=="yes" goto aligned_view_done
(echo System) | "gmx" trjconv -s md_gui_whole_reference.pdb -f md_gui_fitted.xtc -o md_gui_protein_trajectory.pdb
if errorlevel 1 goto display_fallback
:aligned_view_done
echo Creating bound-cluster inspection view; use this view only while the complex remains associated.
(echo Protein& echo Protein& echo Protein) | "gmx" trjconv -s md.tpr -f md_gui_whole.xtc -o md_bound_cluster.xtc -pbc cluster -center -ur compact
if errorlevel 1 goto display_done
if /I not "no"=="yes" goto display_done
(echo Protein) | "gmx" trjconv -s md.tpr -f md_bound_cluster.xtc -o md_bound_cluster_trajectory.pdb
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
