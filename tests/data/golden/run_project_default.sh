#!/usr/bin/env bash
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
GPU_REQUESTED="no"
# The trajectory views are XTC files read with a one-frame reference PDB; multi-model PDB copies
# of them are written only when asked for (they are large).
PDB_TRAJECTORIES="no"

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
echo "Added neutral NaCl pairs: 0.030 M"
echo "Added neutral KCl pairs: 0.120 M"
echo "Protein net charge is neutralized first; neutral salt pairs are added afterwards."
echo "Only the expected temporary PME net-charge warning is accepted during neutralization."
echo "GROMACS executable: $GMX"
echo "GPU acceleration requested after GUI capability check: no"
MD_FLAGS=" -nb cpu"
echo "CPU mode selected before runtime GPU probe." > GPU_RUNTIME_MODE.txt

echo
echo "[0/12] Check GROMACS"
"$GMX" --version

echo
echo "[1/12] pdb2gmx"
"$GMX" pdb2gmx -f combined_complex.pdb -o processed.pdb -p topol.top -ff amber99sb-ildn -water tip3p  -ignh

echo
echo "[2/12] editconf"
"$GMX" editconf -f processed.pdb -o boxed.gro -c -d 1.00 -bt cubic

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
echo SOL | "$GMX" genion -s ions_neutral.tpr -o solv_neutral.gro -p topol.top -pname NA -nname CL -neutral

echo
echo "[5/12] add requested neutral background salts"

echo "Adding neutral NaCl pairs: 0.030 M"
"$GMX" grompp -f ions.mdp -c solv_neutral.gro -p topol.top -o ions_nacl.tpr
echo SOL | "$GMX" genion -s ions_nacl.tpr -o solv_nacl.gro -p topol.top -pname NA -nname CL -conc 0.030

echo "Adding neutral KCl pairs: 0.120 M"
"$GMX" grompp -f ions.mdp -c solv_nacl.gro -p topol.top -o ions_kcl.tpr
echo SOL | "$GMX" genion -s ions_kcl.tpr -o solv_kcl.gro -p topol.top -pname K -nname CL -conc 0.120

cp solv_kcl.gro solv_ions.gro

echo
echo "[6/12] minimization"
"$GMX" grompp -f minim.mdp -c solv_ions.gro -p topol.top -o em.tpr
"$GMX" mdrun -deffnm em  -nb cpu

echo
echo "[7/12] NVT"
"$GMX" grompp -f nvt.mdp -c em.gro -r em.gro -p topol.top -o nvt.tpr
if [ "$GPU_REQUESTED" = "yes" ]; then
    echo "Testing real GPU execution compatibility for the selected GROMACS binary..."
    if "$GMX" mdrun -s nvt.tpr -deffnm quor_gpu_probe -nsteps 1  -nb gpu -noappend > quor_gpu_probe.log 2>&1; then
        echo "GPU compatibility probe passed. Subsequent MD stages will use GPU non-bonded acceleration."
        echo "GPU runtime probe passed; MD stages use GPU non-bonded acceleration." > GPU_RUNTIME_MODE.txt
        MD_FLAGS=" -nb gpu"
    else
        echo "GPU compatibility probe failed. Quor MD will continue safely in CPU mode."
        echo "GPU runtime probe failed; MD stages continue in CPU mode." > GPU_RUNTIME_MODE.txt
        cat quor_gpu_probe.log
        MD_FLAGS=" -nb cpu"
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
    echo System | "$GMX" trjconv -s md_gui_whole_reference.pdb -f md_gui_nojump.xtc -o md_gui_latest_protein_structure.pdb -dump 1000 &&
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
