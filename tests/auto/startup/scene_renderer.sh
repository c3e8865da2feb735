#!/bin/bash
# Which renderer draws the program's window on an X server without direct rendering (Xvfb),
# where OpenGL would be drawn by the processor: Qt Quick's software renderer, unless the
# environment names one. Each row starts the real program, waits for the log line of its
# first frame and checks the renderer it names, then quits it.
#   scene_renderer.sh VINDREL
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
# A server of our own: the desktop's own display may well render directly.
start_xvfb 1024x768x24 || exit 1

mkdir -p "$sandbox/app/native/assets" "$sandbox/home" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
cat > "$sandbox/app/native/assets/main.qml" <<'QML'
import bb.cascades 1.0
import QtQuick
Page {
    Rectangle { anchors.fill: parent; color: "steelblue" }
}
QML
cd "$sandbox" || exit 1
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
fi

# row NAME EXPECTED [VARIABLE=VALUE ...]
failures=0
row() {
    local name=$1 expected=$2
    shift 2
    : >"$sandbox/log"
    env -u QT_QUICK_BACKEND -u QSG_RHI_BACKEND -u LIBGL_ALWAYS_SOFTWARE "$@" \
        HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" XDG_RUNTIME_DIR="$sandbox/runtime" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent \
        QT_QPA_PLATFORM=xcb "${bound[@]}" "$program" >"$sandbox/log" 2>&1 &
    pid=$!
    local line=
    for _ in $(seq 600); do
        line=$(grep -m 1 "first frame shown" "$sandbox/log")
        [ -n "$line" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    local status=$?
    pid=
    if [ -z "$line" ]; then
        echo "FAIL: $name: no first frame"
        cat "$sandbox/log"
        failures=$((failures + 1))
    elif [[ "$line" != *"($expected renderer)"* ]]; then
        echo "FAIL: $name: expected the $expected renderer: $line"
        failures=$((failures + 1))
    elif [ "$status" -ne 0 ]; then
        echo "FAIL: $name: exit status $status"
        cat "$sandbox/log"
        failures=$((failures + 1))
    else
        echo "PASS: $name: $line"
    fi
}

row "no direct rendering" software
row "OpenGL named in the environment" OpenGL QSG_RHI_BACKEND=opengl
row "the GL renderer named in the environment" OpenGL QT_QUICK_BACKEND=rhi
[ "$failures" -eq 0 ]
