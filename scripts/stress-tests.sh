#!/usr/bin/env bash
# Runs the timing-sensitive tests (CTest label "timing": watchdogs, timers, worker threads,
# helper processes, playback) several times each while every core is kept busy, the way a
# shared CI machine runs the suite beside other work. Any failure fails the run.
#
# Usage: stress-tests.sh [--no-build] [BUILD_DIR] [extra ctest arguments]
#   BUILD_DIR       a configured build tree, build/ by default; built first unless --no-build
#   STRESS_REPEATS  runs of each test, 5 by default
#   STRESS_JOBS     tests run at once, the number of cores by default
#
# The load comes from stress-ng (installed from Debian when missing): one CPU worker per core,
# at normal priority, so the tests compete for every core all the time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

build=1
if [ "${1:-}" = --no-build ]; then
    build=0
    shift
fi
dir=${1:-$here/build}
[ $# -gt 0 ] && shift
repeats=${STRESS_REPEATS:-5}
cores=$(nproc)
jobs=${STRESS_JOBS:-$cores}

if ! command -v stress-ng >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends stress-ng
fi

if [ "$build" -eq 1 ]; then
    [ -f "$dir/CMakeCache.txt" ] || cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$dir" -j "$cores"
fi

tests=$(ctest --test-dir "$dir" -N -L '^timing$' | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' ')
if [ -z "$tests" ]; then
    echo "no test carries the label timing in $dir" >&2
    exit 1
fi
echo "== timing-sensitive tests, $repeats runs each, $jobs at once, $cores busy workers beside them"
echo "   $tests"

stress-ng --cpu "$cores" --cpu-method all --timeout 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT
# Let the workers take the cores before the first test starts.
sleep 2
kill -0 "$stress" || { echo "stress-ng did not start" >&2; exit 1; }
uptime

export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$dir" -L '^timing$' --repeat "until-fail:$repeats" -j "$jobs" --output-on-failure \
    "$@" || status=$?
uptime
exit "$status"
