#!/usr/bin/env bash
# start ARCH: create (once) and start the project's wine prefix for ARCH (win32|win64), so tests
#             do not pay wine's start-up and wine's background services do not hold CTest's
#             output pipes open. ZORN_WINE_LOG names a file for wine's own messages.
# stop ARCH:  end the wine server of that prefix.
# can-run ARCH: exit 0 when this machine can run that wine at all.
# run ARCH CMD...: start, run CMD, stop; exits with CMD's status. Without a display of its own
#             the session gets one from Xvfb: wine's desktop process keeps the display of the
#             session's start, and a desktop started without one leaves every later program of
#             the session unable to open a window.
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
    # A server left by a session that was killed keeps a desktop whose display may be gone.
    wineserver -k >/dev/null 2>&1 </dev/null || true
    wineserver -p >>"${ZORN_WINE_LOG:-/dev/null}" 2>&1 </dev/null
    if [ ! -f "$WINEPREFIX/.zorn-ready" ]; then
        "$WINE_LOADER" wineboot --init >>"${ZORN_WINE_LOG:-/dev/null}" 2>&1 </dev/null
        touch "$WINEPREFIX/.zorn-ready"
    else
        "$WINE_LOADER" wineboot >>"${ZORN_WINE_LOG:-/dev/null}" 2>&1 </dev/null
    fi
    # Set each session, so that prefixes made earlier follow too. Without a window manager
    # wine waits for managed windows to close; unmanaged ones do not. A program that crashes
    # must fail its test with a backtrace, not wait on a crash dialog nobody answers (with a
    # display, as under Xvfb, wine shows one).
    "$WINE_LOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
        >>"${ZORN_WINE_LOG:-/dev/null}" 2>&1 </dev/null
    "$WINE_LOADER" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >>"${ZORN_WINE_LOG:-/dev/null}" 2>&1 </dev/null
    ;;
stop)
    wine_setup "$arch"
    wineserver -k >>"${ZORN_WINE_LOG:-/dev/null}" 2>&1 </dev/null || true
    ;;
run)
    shift 2
    if [ -z "${DISPLAY:-}" ]; then
        exec "$(dirname "$0")/with-display.sh" "$0" run "$arch" "$@"
    fi
    "$0" start "$arch"
    status=0
    "$@" || status=$?
    "$0" stop "$arch"
    exit $status
    ;;
*)
    echo "usage: $0 start|stop|can-run|run [win32|win64] [COMMAND...]" >&2
    exit 2
    ;;
esac
