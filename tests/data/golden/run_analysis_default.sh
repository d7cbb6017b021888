#!/usr/bin/env bash
set -Eeuo pipefail

# Ends the analysis, saying what failed.
fail() {
    echo "Analysis failed. $1"
    exit 1
}

# Every failing command of steps 1 to 5 ends the analysis here, named with its line and how it ended.
command_failed() {
    local status=$1 line=$2 command=$3
    if [ "$status" -gt 128 ]; then
        fail "The command on line $line was ended by signal $((status - 128)): $command"
    fi
    fail "The command on line $line exited with status $status: $command"
}
trap 'command_failed "$?" "$LINENO" "$BASH_COMMAND"' ERR

cd "$(dirname "$0")"
GMX="gmx"
# Multi-model PDB copies of the XTC trajectories only when asked for (they are large).
PDB_TRAJECTORIES="no"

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
