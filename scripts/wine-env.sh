# Sourced by the wine scripts: wine_setup ARCH (win32|win64) sets the prefix and the loader.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wine_setup() {
    export WINEARCH=$1
    export WINEPREFIX=${ZORN_WINEPREFIX_BASE:-$here/build}/wine-$1
    export WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
    if [ "$1" = win64 ]; then
        WINE_LOADER=/usr/lib/wine/wine64
    else
        WINE_LOADER=/usr/lib/wine/wine
    fi
    [ -x "$WINE_LOADER" ] || WINE_LOADER=wine
}
# True when this machine can start the wine of ARCH (32-bit wine needs IA32 execution, which
# some sandboxed kernels lack).
wine_can_run() {
    wine_setup "$1"
    "$WINE_LOADER" --version >/dev/null 2>&1
}
# The architecture of a PE executable: win32 or win64.
pe_arch() {
    local offset machine
    offset=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    machine=$(od -An -tx2 -j$((offset + 4)) -N2 "$1" | tr -d ' ')
    if [ "$machine" = 8664 ]; then echo win64; else echo win32; fi
}
