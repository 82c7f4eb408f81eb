#!/usr/bin/env bash
# Runs a Windows program under 32-bit wine in the project's own prefix (build/wine by default).
# CTest uses it as the cross-compiling emulator of the win32 preset.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEARCH=win32
export WINEPREFIX=${WINEPREFIX:-$here/build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
