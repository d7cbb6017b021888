#!/usr/bin/env bash
# Installs what is missing, builds the workbench and its tests, and runs the whole test suite.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
build_quormd
cd "$QUORMD_BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"
