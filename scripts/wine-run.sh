#!/usr/bin/env bash
# Runs a Windows program under wine in the project's own prefix (build/wine-win32 or
# build/wine-win64, chosen from the program's architecture). CTest uses it as the
# cross-compiling emulator of the win32 and win64 presets.
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
arch=$(pe_arch "$1")
if ! wine_can_run "$arch"; then
    echo "wine-run: this machine cannot run $arch programs (32-bit wine needs IA32 execution);" \
         "use the win64 preset to run the Windows tests" >&2
    exit 1
fi
exec "$WINE_LOADER" "$@"
