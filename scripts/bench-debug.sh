#!/usr/bin/env bash
# The source debugger's cost per operation on the virtual emulator: the commands the emulator
# receives (its command log) and the wall time of `zorn debug` for a `next` over a long
# straight line, a `next` over a call, a `step` into a call and a `continue` to a breakpoint,
# and what a stop's refresh reads once the target has halted.
# usage: scripts/bench-debug.sh [BUILD_DIR] [ROUNDS]   (default build/linux, 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
rounds=${2:-20}
[ -f "$build/CMakeCache.txt" ] || cmake --preset linux -B "$build" >/dev/null
cmake --build "$build" -j2 --target zorn >/dev/null
zorn=$PWD/$build/tools/zorn/zorn
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sdcc -mmcs51 --debug -o "$work/stepping.ihx" bench/programs/stepping.c

# Each operation is preceded by a marker, a one-byte read of its own xdata address, so that
# both the command log and the output split into operations.
ops=("next over a straight line:next" "next over a call:next" "step into a call:step"
     "continue to a breakpoint:continue")
{
    echo "break stepping.c:19"
    echo "run"
    for ((round = 0; round < rounds; round++)); do
        for n in 0 1 0 2 3; do
            printf 'x/1xb xdata:0x0f0%d\n%s\n' "$n" "${ops[n]#*:}"
        done
    done
    echo "x/1xb xdata:0x0f0f"
} >"$work/commands"

run_session() { # $1: the command log ("" for none)
    rm -f "$work/state.bin"
    env -u ZORN_EMULATOR ${1:+ZORN_SIM_LOG=$1} ZORN_SIM_STATE="$work/state.bin" \
        "$zorn" debug --sim --chip KM4013 --batch "$work/stepping.ihx" <"$work/commands" 2>/dev/null
}

# Commands: the log without timing, split at the markers' reads (FD28 with the address).
run_session "$work/log" >/dev/null
awk -v names="$(printf '%s\n' "${ops[@]%%:*}")" '
    BEGIN { split(names, name, "\n") }
    /^FD2800000F0/ { op = substr($1, 12, 1); if (op != "F") { current = op + 1; count[current]++ }
                     else current = 0; next }
    current {
        commands[current]++
        # A stop refresh: the reads after the last run-control command (run, step, halt,
        # breakpoint, run-state poll) of a run to a breakpoint.
        if ($1 ~ /^FD0[01]/ || substr($1, 15, 2) == "01") { tail[current] = 0; blocks[current] = 0 }
        else { tail[current]++; if ($1 ~ /^FD28/) blocks[current]++ }
    }
    END {
        for (i = 1; i <= 4; i++)
            printf "%s\t%.1f\n", name[i], commands[i] / count[i]
        printf "refresh at a stop\t%d\t%d\n", tail[4], blocks[4]
    }' "$work/log" >"$work/commands.tsv"

# Wall time: each output line stamped as it arrives; an operation runs from its marker's line
# to the next marker's line (the marker's own read included).
run_session "" | while IFS= read -r line; do printf '%s\t%s\n' "$EPOCHREALTIME" "$line"; done |
    awk -F'\t' '
    $2 ~ /^0x0f0/ { op = substr($2, 6, 1)
                    if (current) { seconds[current] += $1 - start; count[current]++ }
                    current = op == "f" ? 0 : op + 1; start = $1 }
    END { for (i = 1; i <= 4; i++) printf "%.2f\n", 1000 * seconds[i] / count[i] }' \
    >"$work/times"

printf '%-26s %10s %10s\n' operation commands "wall ms"
paste <(head -n4 "$work/commands.tsv") "$work/times" |
    awk -F'\t' '{ printf "%-26s %10s %10s\n", $1, $2, $3 }'
awk -F'\t' '/^refresh/ { printf "%-26s %10s   (%s memory blocks; the rest reads the PC)\n",
                          $1, $2, $3 }' "$work/commands.tsv"
