#!/bin/bash
# Runs a command on an X server of its own, of the given size, with openbox managing (and
# framing) its windows and Qt on its X11 platform.
#   under_openbox.sh WIDTHxHEIGHT COMMAND [ARGUMENTS...]
set -u
size=$1
shift
if [ -z "${UNDER_OPENBOX_SERVER:-}" ]; then
    exec env UNDER_OPENBOX_SERVER=1 xvfb-run -a -s "-screen 0 ${size}x24 -nolisten tcp" "$0" "$size" "$@"
fi

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null' EXIT
# openbox has taken the screen once it names itself on the root window.
for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm" 2>/dev/null || { echo "FAIL: openbox did not start"; exit 1; }
    sleep 0.1
done
QT_QPA_PLATFORM=xcb "$@"
