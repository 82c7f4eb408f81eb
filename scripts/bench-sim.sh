#!/usr/bin/env bash
# Builds the 8051 core benchmark (Release-optimised linux preset) and times the core against
# ucsim on the same sdcc program: instructions per second of each and the ratio. Two programs:
# the workload alone (no timer runs), and the same under timer and serial interrupts.
# usage: scripts/bench-sim.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
[ -f "$build/CMakeCache.txt" ] || cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j2 --target sim_bench >/dev/null
bench_dir="$build/bench"
cd "$bench_dir"
for program in bench bench_peripherals; do
    end=$(awk '$2 == "_sim_done" { print "0x" $1 } $3 == "_sim_done" { print "0x" $2 }' \
        "$program.map" | head -n1)
    [ -n "$end" ] || { echo "bench-sim: no _sim_done in $bench_dir/$program.map" >&2; exit 1; }
    ./sim_bench "$program.ihx" "$end" "$(command -v s51)"
    echo
done
