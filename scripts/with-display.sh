#!/usr/bin/env bash
# with-display.sh CMD...: runs CMD on the X display of the caller, or, without one, on a virtual
# display of its own (Xvfb) that ends with CMD.
if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
