#!/usr/bin/env bash
# start ARCH: create (once) and start the project's wine prefix for ARCH (win32|win64), so tests
#             do not pay wine's start-up and wine's background services do not hold CTest's
#             output pipes open.
# stop ARCH:  end the wine server of that prefix.
# can-run ARCH: exit 0 when this machine can run that wine at all.
set -eu
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
arch=${2:-win64}
case "${1:-}" in
can-run)
    wine_can_run "$arch"
    ;;
start)
    wine_setup "$arch"
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1 </dev/null
    if [ ! -f "$WINEPREFIX/.zorn-ready" ]; then
        "$WINE_LOADER" wineboot --init >/dev/null 2>&1 </dev/null
        # Without a window manager wine waits for managed windows to close; unmanaged ones do not.
        "$WINE_LOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
            >/dev/null 2>&1 </dev/null
        touch "$WINEPREFIX/.zorn-ready"
    else
        "$WINE_LOADER" wineboot >/dev/null 2>&1 </dev/null
    fi
    ;;
stop)
    wine_setup "$arch"
    wineserver -k >/dev/null 2>&1 </dev/null || true
    ;;
*)
    echo "usage: $0 start|stop|can-run [win32|win64]" >&2
    exit 2
    ;;
esac
