#!/usr/bin/env bash
# Renders every option dialog of ZornLink.dll (the nine Register Config dialogs, the
# administrator login, both protection settings dialogs, Flash Download Setup) in real windows
# under wine and Xvfb, and saves them as PNG files in build/win64/screenshots.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win64
out=$build/screenshots
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "${JOBS:-2}" --target win_option_dialogs
rm -rf "$out"
mkdir -p "$out"
# Wine reaches the Unix folder through its drive Z:, the root of the file system.
ZORN_SCREENSHOT_DIR=$out "$root/scripts/wine-session.sh" run win64 "$root/scripts/wine-run.sh" \
    "$build/tests/win/win_option_dialogs.exe" --gtest_filter='*Screenshots' --gtest_color=no
for bmp in "$out"/*.bmp; do
    convert "$bmp" "${bmp%.bmp}.png"
    rm "$bmp"
done
ls "$out"
