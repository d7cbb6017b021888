#!/usr/bin/env bash
# Installs what is missing, builds the workbench and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
build_quormd
exec "$QUORMD_BUILD/bin/quormd" "$@"
