# Shared by start.sh and test.sh: install missing Debian packages, then configure and build.
set -euo pipefail

QUORMD_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUORMD_BUILD=${QUORMD_BUILD:-$QUORMD_ROOT/build}
# wine, wine64 and gcc-mingw-w64-x86-64 let the tests run the Windows batch scripts under Wine's cmd;
# slurm-wlm, munge, libpmix-dev (srun --mpi=pmix) and openmpi-bin (mpirun for gmx_mpi) let them
# submit jobs to a private Slurm cluster.
QUORMD_PACKAGES=(cmake g++ make qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n fonts-noto-cjk gromacs pciutils tar gzip unzip zip shellcheck
                 wine wine64 gcc-mingw-w64-x86-64 slurm-wlm munge libpmix-dev openmpi-bin)

install_missing_packages() {
    local missing=()
    for package in "${QUORMD_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
}

build_quormd() {
    cmake -S "$QUORMD_ROOT" -B "$QUORMD_BUILD" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$QUORMD_BUILD" -j "$(nproc)"
}
