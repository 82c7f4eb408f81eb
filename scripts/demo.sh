#!/usr/bin/env bash
# The demo: build the sdcc example program, turn it into a KM4013 flash image with `zorn hex2bin`,
# show its CRC, the project header the chip needs and the sample boot script, then program it
# with `zorn flash` into a virtual emulator that starts without firmware (so the boot script
# loads it first) and debug it: run it with its serial port on the terminal (the greeting
# arrives), step, read registers and memory, run to a breakpoint.
# Usage: scripts/demo.sh BUILD_DIR   (a configured Linux build tree, e.g. build/linux)
set -euo pipefail
build=${1:?usage: demo.sh BUILD_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
chip=KM4013

log=$(mktemp)
cmake --build "$build" --target zorn example_blinky -j "${JOBS:-2}" >"$log" 2>&1 || {
    cat "$log"
    exit 1
}
rm -f "$log"
zorn="$build/tools/zorn/zorn"
hex="$build/examples/blinky/blinky.ihx"
[ -f "$hex" ] || { echo "demo: $hex was not built (is sdcc installed?)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== Example program: $hex ($(grep -c '^:' "$hex") records)"
echo
echo "== zorn hex2bin --chip $chip"
"$zorn" hex2bin "$hex" --chip "$chip" -o "$work/blinky.bin"
echo
echo "== Project header for $chip (zorn header --chip $chip)"
"$zorn" header --chip "$chip"
echo
echo "== Sample boot script (zorn bootscript examples/conf/Zorn.conf)"
"$zorn" bootscript "$here/examples/conf/Zorn.conf" --host-dir "$here/examples"

echo
echo "== Programming and debugging on the virtual emulator (ZORN_EMULATOR=sim, chip $chip)"
# A new emulator state without firmware: the first flash runs the boot script.
export ZORN_EMULATOR=sim ZORN_SIM_CHIP=$chip ZORN_SIM_STATE="$work/sim-state.bin" \
    ZORN_SIM_FIRMWARE=none
session() {
    echo "\$ zorn $*"
    "$zorn" "$@"
    echo
}
session list
session flash "$hex" --chip "$chip"
session verify "$hex" --chip "$chip"
echo "   (run for a second in real time with the serial port on this terminal: the program greets,"
echo "    and its 1 ms Timer 0 interrupt counts the milliseconds at xdata 0x0144, low byte first)"
session run --serial --timeout 1
session read xdata 0x0144 4
session read code 0x0000 16
session step 3
session regs
# delay() is static, so the linker map does not list it; the relocated listing does.
delay=$(awk '$NF == "_delay:" { print "0x" substr($1, 3); exit }' "${hex%.ihx}.rst")
echo "   (run to delay() at $delay: the program calls it once the table and its CRC are done)"
session run --break "$delay"
echo "   (fib[0..15] at xdata 0x0100, then the running CRC at 0x0140 and the round count)"
session read xdata 0x0100 0x44
echo "   (run freely for half a second: the timeout halts the target)"
session run --timeout 0.5
session read xdata 0x0142 1
session sim status
