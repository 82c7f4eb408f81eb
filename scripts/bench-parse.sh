#!/usr/bin/env bash
# Builds and runs the parser benchmark (linux preset): INI and boot-script loading of files with
# 100,000 empty sections and 50,000 keys in one section.
# usage: scripts/bench-parse.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
[ -f "$build/CMakeCache.txt" ] || cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j2 --target parse_bench >/dev/null
exec "$build/bench/parse_bench"
