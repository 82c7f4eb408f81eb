#!/usr/bin/env bash
# win32-tests-run.sh SOURCE_DIR CACHE_DIR: inside the guest's chroot, runs the win32 preset's
# tests under 32-bit wine. The wine prefix lives on tmpfs; a slimmed copy of it is cached per
# wine version.
set -uo pipefail
source_dir=$1 cache=$2
cd "$source_dir"
source scripts/wine-env.sh
export ZORN_WINEPREFIX_BASE=/tmp/wine
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export ZORN_WINE_LOG=$source_dir/build/win32/guest/wine.log
mkdir -p "$HOME" "$ZORN_WINEPREFIX_BASE"
wine_setup win32
wine_version=$(dpkg-query -W -f='${Version}' wine32:i386 2>/dev/null || /usr/lib/wine/wine --version)
prefix_tar=$cache/wine32-prefix-${wine_version//[^A-Za-z0-9.+-]/_}.tar.gz
seconds() { echo "$(($(date +%s) - start))s"; }

# What runs in the guest, once a minute, for a run that hangs.
(while sleep 60; do { date; ps -eo pid,etimes,stat,args; } >>"$source_dir/build/win32/guest/ps.log"; done) &

export DISPLAY=:99
Xvfb :99 -screen 0 1024x768x24 -nolisten tcp >"$source_dir/build/win32/guest/xvfb.log" 2>&1 &
for _ in $(seq 100); do [ -S /tmp/.X11-unix/X99 ] && break; sleep 0.1; done

start=$(date +%s)
if [ -f "$prefix_tar" ]; then
    mkdir -p "$WINEPREFIX" && tar -xzf "$prefix_tar" -C "$WINEPREFIX"
    echo "guest: wine prefix restored from $prefix_tar ($(seconds))"
else
    echo "guest: creating the wine prefix (once per wine version)"
    WINEDEBUG=err+all scripts/wine-session.sh start win32
    scripts/wine-session.sh stop win32
    wineserver -w
    [ -f "$WINEPREFIX/.zorn-ready" ] ||
        { echo "guest: creating the wine prefix failed (see $ZORN_WINE_LOG)"; exit 1; }
    # wine copies its own DLLs and programs into the prefix; links to the identical files of
    # the package keep the cached copy small (removing them instead breaks wine).
    dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
    find "$WINEPREFIX/drive_c/windows" -type f | while read -r file; do
        original=$dlls/${file##*/}
        if [ -f "$original" ] && cmp -s "$file" "$original"; then ln -sf "$original" "$file"; fi
    done
    # Guests of other worktrees may store theirs at the same time.
    part=$(mktemp "$prefix_tar.XXXXXX")
    tar -czf "$part" -C "$WINEPREFIX" . && mv "$part" "$prefix_tar" || rm -f "$part"
    echo "guest: wine prefix created and cached as $prefix_tar ($(seconds))"
fi

start=$(date +%s)
scripts/wine-session.sh start win32 || { echo "guest: wine did not start"; exit 1; }
echo "guest: wine session started ($(seconds))"
start=$(date +%s)
ctest --preset win32
status=$?
echo "guest: tests ran in $(seconds)"
scripts/wine-session.sh stop win32
exit $status
