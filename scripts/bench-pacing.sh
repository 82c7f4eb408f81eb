#!/usr/bin/env bash
# Real-time pacing of the virtual target: runs the example program (whose 1 ms Timer 0 interrupt
# counts milliseconds at xdata 0x0144) through the driver for one second with `zorn run --timeout 1`
# and compares the target's own count with the wall-clock time at the default 12 MHz and at
# ZORN_SIM_SPEED=24. A measurement, not a test: the host's load shows in it.
# usage: scripts/bench-pacing.sh [BUILD_DIR]   (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
cmake --build "$build" -j2 --target zorn example_blinky >/dev/null
zorn="$build/tools/zorn/zorn"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZORN_EMULATOR=sim ZORN_SIM_STATE="$work/state.bin"
milliseconds() {
    local bytes
    bytes=$("$zorn" read xdata 0x0144 4 --json | sed 's/.*"data":"\([0-9a-f]*\)".*/\1/')
    echo $((16#${bytes:6:2}${bytes:4:2}${bytes:2:2}${bytes:0:2}))
}
for speed in 12 24; do
    "$zorn" sim load "$build/examples/blinky/blinky.ihx" >/dev/null
    start=$(date +%s.%N)
    ZORN_SIM_SPEED=$speed "$zorn" run --timeout 1 >/dev/null
    wall=$(echo "$(date +%s.%N) - $start" | bc)
    ms=$(milliseconds)
    expected=$((speed * 1000 / 12))
    echo "ZORN_SIM_SPEED=$speed: target counted $ms ms of its 1 ms timer in a 1 s run" \
        "(expected about $expected; process wall time $wall s)"
done
