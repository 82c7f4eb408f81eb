#!/usr/bin/env bash
# Builds and runs the run-control benchmark (linux preset): host CPU while a target runs for
# 2 s and the delay from a halt to AG_GoStep returning, against the virtual emulator.
# usage: scripts/bench-run.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
[ -f "$build/CMakeCache.txt" ] || cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j2 --target run_control_bench >/dev/null
exec "$build/bench/run_control_bench"
