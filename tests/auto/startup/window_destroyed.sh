#!/bin/bash
# The program's window destroyed under it, as a window manager or xkill can do: the program
# must end as on a quit (exit status 0, scene torn down) instead of running on with no window.
#   window_destroyed.sh VINDREL
set -u
program=$1
. "$(dirname "$0")/../../support/boundchildren.sh"
bind_script "$0" "$@"

sandbox=$(mktemp -d)
pid=
xvfb_pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill -KILL "$xvfb_pid" 2>/dev/null
    rm -rf "$sandbox"
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || start_xvfb 1024x768x24 || exit 1

mkdir -p "$sandbox/app/native/assets" "$sandbox/home" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
cat > "$sandbox/app/native/assets/main.qml" <<'QML'
import bb.cascades 1.0
Page {
    Component.onCompleted: console.log("scene shown")
    Component.onDestruction: console.log("scene torn down")
}
QML

cd "$sandbox" || exit 1
# Under AddressSanitizer: the X keyboard library that Qt's xcb platform loads hands strndup a
# buffer shorter than the length it passes, which strict string checks stop at start-up.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi
HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" XDG_RUNTIME_DIR="$sandbox/runtime" \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent \
    QT_QPA_PLATFORM=xcb "${bound[@]}" "$program" >"$sandbox/log" 2>&1 &
pid=$!

window=
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "FAIL: no window appeared"
    cat "$sandbox/log"
    exit 1
fi

xdotool windowclose "$window"
for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: still running 30 s after its window was destroyed"
    exit 1
fi
wait "$pid"
status=$?
pid=
if [ "$status" -ne 0 ] || ! grep -q "scene torn down" "$sandbox/log"; then
    echo "FAIL: exit status $status"
    cat "$sandbox/log"
    exit 1
fi
echo "PASS: the program ended with its window"
