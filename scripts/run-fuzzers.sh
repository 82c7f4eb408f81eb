#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build, each from its seed corpus when it has one, and
# prints each target's runs, runs per second and coverage. FUZZ_SECONDS sets the time per target
# (default 5: the short CI run; `make fuzz-long MINUTES=N` runs each for N minutes).
set -euo pipefail
build=${1:?usage: run-fuzzers.sh BUILD_DIR}
seconds=${FUZZ_SECONDS:-5}
# A quarantine of 32 MB still holds thousands of runs' freed blocks, so a use after free within
# a run is caught; ASan's default of 256 MB makes every run touch fresh pages instead.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shopt -s nullglob
targets=("$build"/tests/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
    echo "run-fuzzers: no fuzz targets built"
    exit 0
fi
for target in "${targets[@]}"; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=$(mktemp -d)
    seeds="$here/tests/fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    echo "run-fuzzers: $name for ${seconds}s"
    # CPU seconds as well as libFuzzer's wall-clock rate: on a shared machine the wall clock
    # also counts the time other programs had the CPU.
    TIMEFORMAT='%U %S'
    { time "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" >"$corpus.log" 2>&1; } 2>"$corpus.cpu" || {
        tail -n 40 "$corpus.log"
        echo "run-fuzzers: $name failed"
        exit 1
    }
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$corpus.log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$corpus.log")
    coverage=$(grep -E '^#[0-9]+' "$corpus.log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    cpu_rate=$(awk -v runs="$runs" '{ printf "%d", runs / ($1 + $2) }' "$corpus.cpu")
    echo "run-fuzzers: $name: $runs runs, $rate runs/s ($cpu_rate per CPU second)," \
         "$coverage, corpus $(ls "$corpus" | wc -l)"
    rm -rf "$corpus" "$corpus.log" "$corpus.cpu"
done
echo "run-fuzzers: ${#targets[@]} targets passed"
