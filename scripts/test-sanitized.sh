#!/usr/bin/env bash
# Builds the workbench and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ and runs the whole test suite there.
QUORMD_BUILD=${QUORMD_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-sanitize}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
cmake -S "$QUORMD_ROOT" -B "$QUORMD_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORMD_SANITIZE=ON
cmake --build "$QUORMD_BUILD" -j "$(nproc)"
cd "$QUORMD_BUILD"
# Qt keeps some allocations until exit on purpose; leaks are not what this run looks for.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)"
