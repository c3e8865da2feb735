#!/usr/bin/env bash
# Runs inside the X display that screenshot.sh starts: starts the program in its sandbox,
# waits for its window, pictures it, searches, turns the volume down and quits with Ctrl+Q
# as a user would. Fails when the window never appears, when the program is gone while it is
# pictured or driven, or when it does not end by itself with status 0.
#   drive.sh SANDBOX PROGRAM_NAME ARTIFACT_DIR
set -uo pipefail
sandbox=$1
name=$2
artifacts=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../support/boundchildren.sh"
cd "$sandbox" || exit 1

fail() {
    echo "screenshot.sh: $*" >&2
    [ -n "${pid:-}" ] && kill -KILL "$pid" 2>/dev/null
    exit 1
}

alive() { [ ! -e "$sandbox/exited" ]; }

# X tools wait on a window that a crash can take away: none of them may hang the test.
xdo() { timeout 10 xdotool "$@"; }

# Polls a condition every 0.2 s for up to N seconds, failing as soon as the program is gone.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local tries=$((seconds * 5))
    while [ $tries -gt 0 ]; do
        alive || fail "the program ended while waiting for $what"
        "$@" && return 0
        sleep 0.2
        tries=$((tries - 1))
    done
    fail "timed out waiting for $what"
}

window_shown() {
    wid=$(xdo search --onlyvisible --name '^Vindrel$' 2>/dev/null | head -n 1)
    [ -n "$wid" ] && xwininfo -id "$wid" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# The window is painted once two pictures in a row are the same and show more than a
# background: the scene has laid out and drawn its content.
previous=$sandbox/frame-previous.png
current=$sandbox/frame-current.png
window_settled() {
    timeout 10 import -window "$wid" "$current" 2>/dev/null || return 1
    local colours
    colours=$(timeout 10 convert "$current" -format %k info: 2>/dev/null) || return 1
    local same=1
    if [ -e "$previous" ]; then
        [ "$(timeout 10 compare -metric AE "$previous" "$current" null: 2>&1)" = 0 ] || same=0
    else
        same=0
    fi
    mv "$current" "$previous"
    [ "$same" = 1 ] && [ "$colours" -gt 16 ]
}

settle() {
    rm -f "$previous"
    wait_for 30 "the window to settle" window_settled
}

# A picture of the whole screen, taken only while the program runs and its window is shown.
picture() {
    settle
    timeout 10 import -window root "$artifacts/$1" || fail "could not take the picture $1"
    alive && window_shown || fail "the program or its window was gone when $1 was taken"
}

# Records the exit status once the program ends, so that a crash is noticed at once. The
# watcher is a shell of its own, bound to this one, and the program is bound to the watcher.
"${bound[@]}" bash -c '
    . "$0"
    "${bound[@]}" "./app/native/$1" >logs/log 2>&1 &
    echo $! >"$2/pid"
    wait $!
    echo $? >"$2/exited.part"
    mv "$2/exited.part" "$2/exited"
' "$here/../../support/boundchildren.sh" "$name" "$sandbox" &
while [ ! -s "$sandbox/pid" ]; do sleep 0.05; done
pid=$(cat "$sandbox/pid")

wid=""
wait_for 60 "the window" window_shown
picture program-under-xvfb.png

# Search: Ctrl+F opens the search with its text field focused.
xdo windowfocus --sync "$wid" || fail "could not focus the window"
xdo key ctrl+f
settle
# The hits come as the user types; Enter would play the first one, and a playing track never
# gives two equal pictures in a row.
xdo type --delay 50 "night"
picture search-under-xvfb.png
xdo key Escape
settle

# The volume goes down just before the quit, so only the quit's own save can keep it.
xdo key Down
xdo key ctrl+q
for _ in $(seq 1 150); do
    [ -e "$sandbox/exited" ] && break
    sleep 0.2
done
[ -e "$sandbox/exited" ] || fail "the program did not end within 30 s of Ctrl+Q"
status=$(cat "$sandbox/exited")
[ "$status" = 0 ] || fail "the program ended with status $status after Ctrl+Q"
exit 0
