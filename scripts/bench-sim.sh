#!/usr/bin/env bash
# Builds the 8051 core benchmark (Release-optimised linux preset) and times the core against
# ucsim on the same sdcc program: instructions per second of each and the ratio.
# usage: scripts/bench-sim.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
[ -f "$build/CMakeCache.txt" ] || cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j2 --target sim_bench >/dev/null
bench_dir="$build/bench"
end=$(awk '$2 == "_sim_done" { print "0x" $1 } $3 == "_sim_done" { print "0x" $2 }' \
    "$bench_dir/bench.map" | head -n1)
[ -n "$end" ] || { echo "bench-sim: no _sim_done in $bench_dir/bench.map" >&2; exit 1; }
cd "$bench_dir"
exec ./sim_bench bench.ihx "$end" "$(command -v s51)"
