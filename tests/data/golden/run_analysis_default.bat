@echo off
setlocal DisableDelayedExpansion
cd /d "%~dp0"

echo === Quor MD Analysis v1.0.0 ===
if not exist md.tpr goto missing
if not exist md.xtc goto missing
if not exist processed.pdb goto legacy_chain_reference

echo [1/7] Build continuous no-jump protein trajectory for interaction analysis
(echo Protein) | "gmx" trjconv -s md.tpr -f md.xtc -o md_analysis_whole.xtc -pbc whole
if errorlevel 1 goto fail
(echo System) | "gmx" trjconv -s processed.pdb -f md_analysis_whole.xtc -o md_analysis_whole_reference.pdb -dump 0
if errorlevel 1 goto fail
(echo System) | "gmx" trjconv -s md_analysis_whole_reference.pdb -f md_analysis_whole.xtc -o md_analysis_continuous.xtc -pbc nojump
if errorlevel 1 goto fail
if /I not "no"=="yes" goto continuous_pdb_done
(echo System) | "gmx" trjconv -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o md_analysis_continuous.pdb
if errorlevel 1 goto fail
:continuous_pdb_done

echo [2/7] Fitted trajectory for conformational viewing
echo Note: processed.pdb preserves protein-unit chain identity; md_analysis_whole_reference.pdb and md_analysis_continuous.xtc both contain only protein atoms.
(echo System& echo System) | "gmx" trjconv -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o md_vmd_fitted.xtc -fit rot+trans
if errorlevel 1 goto fail
if /I not "no"=="yes" goto fitted_pdb_done
(echo System) | "gmx" trjconv -s md_analysis_whole_reference.pdb -f md_vmd_fitted.xtc -o md_vmd_pbc_protein_trajectory.pdb
if errorlevel 1 goto fail
:fitted_pdb_done

echo [3/7] Whole-complex RMSD after fit: conformational deviation, NOT separation distance
(echo System& echo System) | "gmx" rms -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o rmsd.xvg
if errorlevel 1 goto fail

echo [4/7] RMSF after protein fit
(echo System& echo System) | "gmx" rmsf -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o rmsf.xvg -res -fit
if errorlevel 1 goto fail

echo [5/7] Radius of gyration
(echo System) | "gmx" gyrate -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -o gyrate.xvg
if errorlevel 1 goto fail

echo [6/7] Protein SASA
"gmx" sasa -s md_analysis_whole_reference.pdb -f md_analysis_continuous.xtc -surface "group System" -o protein_sasa.xvg
if errorlevel 1 goto fail_sasa

echo [7/11] Temperature quality-control series
(echo Temperature) | "gmx" energy -f md.edr -o temperature.xvg
if errorlevel 1 echo WARNING: Temperature output could not be generated.

echo [8/11] Pressure quality-control series
(echo Pressure) | "gmx" energy -f md.edr -o pressure.xvg
if errorlevel 1 echo WARNING: Pressure output could not be generated.

echo [9/11] Density quality-control series
(echo Density) | "gmx" energy -f md.edr -o density.xvg
if errorlevel 1 echo WARNING: Density output could not be generated.

echo [10/11] Potential-energy quality-control series
(echo Potential) | "gmx" energy -f md.edr -o potential_energy.xvg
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
