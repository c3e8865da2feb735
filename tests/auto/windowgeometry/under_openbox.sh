#!/bin/bash
# Runs a command on an X server of its own, of the given size, with openbox managing (and
# framing) its windows and Qt on its X11 platform.
#   under_openbox.sh WIDTHxHEIGHT COMMAND [ARGUMENTS...]
# The server takes a free display itself (-displayfd): the three sizes run at once, and
# xvfb-run -a could hand two of them the same display, where the second openbox found the
# first one's screen taken and quit.
set -u
. "$(dirname "$0")/../../support/boundchildren.sh"
bind_script "$0" "$@"
size=$1
shift

start_xvfb "${size}x24" || { echo "FAIL: no X server"; exit 1; }
"${bound[@]}" openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" "$xvfb_pid" 2>/dev/null; wait "$wm" "$xvfb_pid" 2>/dev/null' EXIT
# openbox has taken the screen once it names itself on the root window.
for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm" 2>/dev/null || { echo "FAIL: openbox did not start"; exit 1; }
    sleep 0.1
done
QT_QPA_PLATFORM=xcb "$@"
