#!/usr/bin/env bash
# start: create (once) and start the project's wine prefix, so tests do not pay wine's start-up
#        and wine's background services do not hold CTest's output pipes open.
# stop:  end the wine server of that prefix.
set -eu
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEARCH=win32
export WINEPREFIX=${WINEPREFIX:-$here/build/wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=

case "${1:-}" in
start)
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1 </dev/null
    if [ ! -f "$WINEPREFIX/.zorn-ready" ]; then
        wine wineboot --init >/dev/null 2>&1 </dev/null
        # Without a window manager wine waits for managed windows to close; unmanaged ones do not.
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
        touch "$WINEPREFIX/.zorn-ready"
    else
        wine wineboot >/dev/null 2>&1 </dev/null
    fi
    ;;
stop)
    wineserver -k >/dev/null 2>&1 </dev/null || true
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
