#!/usr/bin/env bash
# Builds and runs the flash-download benchmark (linux preset): a 32 KB image programmed and
# verified on the virtual emulator, commands sent against the flow's minimum, time by step.
# usage: scripts/bench-flash.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
[ -f "$build/CMakeCache.txt" ] || cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j2 --target flash_bench >/dev/null
exec "$build/bench/flash_bench"
