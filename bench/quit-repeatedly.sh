#!/usr/bin/env bash
# Quits the real program many times a few seconds after it started, with a list of tagged
# MP3s and a track paused near its end, and counts the quits that hang. Run by hand.
#
#   bench/quit-repeatedly.sh [--build DIR] [--runs N] [--delay SECONDS] [--display :N]
#     --build DIR      the build tree (default: build/ of this checkout; needs the program)
#     --runs N         quits to make (default 40)
#     --delay SECONDS  how long after each start SIGTERM goes (default 4)
#     --display :N     the number of the private X server (default :94)
#
# Each start has its own home, runtime folder and sandbox under one temporary folder, no
# session bus, its own Xvfb, and VINDREL_AUDIO_SINK="fakesink sync=true". A first start
# lists a folder of 40 tagged MP3s (about 8 s each, made with gst-launch); the list's place
# is then set to 7 s into its first track, so that every later start restores it paused
# there. A quit that has not ended 20 s after SIGTERM counts as hung: the threads' stacks
# go to hang-N.txt in the temporary folder (gdb), and the program is killed.
# Prints one line per quit and "hung K of N".
set -uo pipefail

here=$(dirname "$(readlink -f "$0")")
build=$here/../build
runs=40
delay=4
display=:94
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --delay) delay=$2; shift 2 ;;
        --display) display=$2; shift 2 ;;
        *) echo "quit-repeatedly: unknown option $1" >&2; exit 2 ;;
    esac
done
launcher=$build/bin/vindrel-launcher
for tool in Xvfb gst-launch-1.0 sqlite3 gdb; do
    command -v "$tool" >/dev/null || { echo "quit-repeatedly: $tool is missing" >&2; exit 2; }
done
[ -x "$launcher" ] || { echo "quit-repeatedly: no launcher at $launcher" >&2; exit 2; }

work=$(mktemp -d)
xserver=
cleanup() { [ -n "$xserver" ] && kill "$xserver" 2>/dev/null; }
trap cleanup EXIT

music=$work/music/Album
mkdir -p "$music"
for n in $(seq 1 40); do
    name=$(printf '%02d - Track %02d.mp3' "$n" "$n")
    gst-launch-1.0 -q audiotestsrc num-buffers=861 samplesperbuffer=1024 freq=$((200 + n * 10)) \
        ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! lamemp3enc \
        ! taginject "tags=title=Song$n,artist=Tester,album=Quits,track-number=$n" \
        ! id3v2mux ! filesink location="$music/$name" >/dev/null 2>&1 \
        || { echo "quit-repeatedly: cannot make $name" >&2; exit 1; }
done

export HOME=$work/home XDG_RUNTIME_DIR=$work/run
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus VINDREL_SANDBOX=$work/sandbox
export VINDREL_AUDIO_SINK="fakesink sync=true" DISPLAY=$display QT_QPA_PLATFORM=xcb
Xvfb "$display" -nolisten tcp -screen 0 800x1000x24 >/dev/null 2>&1 &
xserver=$!
sleep 1

# Ends when the program ended (true) or 20 s passed (false).
ended_within_20s() {
    local tick
    for tick in $(seq 1 100); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.2
    done
    ! kill -0 "$1" 2>/dev/null
}

"$launcher" "$work/music" &
pid=$!
sleep 10
kill -TERM "$pid"
ended_within_20s "$pid" || { echo "quit-repeatedly: the first start did not quit" >&2; kill -KILL "$pid"; }
wait "$pid" 2>/dev/null
sqlite3 "$VINDREL_SANDBOX/data/library.db" \
    "UPDATE list_state SET value = 7000 WHERE key = 'position'" \
    || { echo "quit-repeatedly: no saved list to set the place in" >&2; exit 1; }

hung=0
for i in $(seq 1 "$runs"); do
    "$launcher" &
    pid=$!
    sleep "$delay"
    kill -TERM "$pid"
    if ended_within_20s "$pid"; then
        wait "$pid"
        echo "quit $i: ended ($?)"
    else
        hung=$((hung + 1))
        gdb -p "$pid" -batch -ex "thread apply all bt" >"$work/hang-$i.txt" 2>&1
        echo "quit $i: HUNG, stacks in $work/hang-$i.txt"
        kill -KILL "$pid"
        wait "$pid" 2>/dev/null
    fi
done
echo "hung $hung of $runs"
