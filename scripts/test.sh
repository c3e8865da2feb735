#!/usr/bin/env bash
# Installs what is missing, builds Vindrel and runs every test: once in a normal build and
# once built with AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails;
# then the tests of the threaded code once more with ThreadSanitizer, where any report fails.
# Under the sanitizers every process (the tests and whatever they start, such as the tag
# reader helper or the program itself) writes its reports into files, so a report from a
# child fails the run even when its test passed; only the crashes that a test causes on
# purpose, named "deliberate-*" by the test, are expected.
# The tests of the playback engine (audioengine, pulseoutput) run under GStreamer's leaks tracer,
# which their main starts: LeakSanitizer takes a reference-counted object that is never released
# for reachable, the tracer reports it, and any object still alive when GStreamer shuts down
# fails the test in both builds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# Runs ctest with the sanitizer reports of every process going to files in REPORTS, then fails
# on any report that is not a deliberate crash. Usage: sanitized_ctest REPORTS ctest-args...
sanitized_ctest() {
    local reports=$1 status=0 report found=0
    shift
    rm -rf "$reports"
    mkdir -p "$reports"
    # Children that a test runs as an unprivileged user report here too.
    chmod 1777 "$reports"
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}log_path=$reports/report \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}log_path=$reports/report \
    TSAN_OPTIONS=${TSAN_OPTIONS:+$TSAN_OPTIONS:}log_path=$reports/report \
        ctest "$@" || status=$?
    for report in "$reports"/*; do
        [ -e "$report" ] || continue
        case $(basename "$report") in
        deliberate-*)
            echo "expected sanitizer report of a deliberate crash: $(basename "$report")"
            ;;
        *)
            echo "== sanitizer report: $report"
            cat "$report"
            found=$((found + 1))
            ;;
        esac
    done
    if [ "$found" -gt 0 ]; then
        echo "$found sanitizer report(s) from the tests or the processes they started" >&2
        status=1
    fi
    return "$status"
}
"$here/scripts/install-deps.sh"

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== normal build =="
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$here/build" --output-on-failure -j "$jobs"

echo "== address and undefined behaviour sanitizers =="
"$here/scripts/build.sh" "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVINDREL_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions="$here/tests/sanitizers/asan.supp" \
LSAN_OPTIONS=suppressions="$here/tests/sanitizers/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    sanitized_ctest "$here/build-asan/sanitizer-reports" --test-dir "$here/build-asan" --output-on-failure -j "$jobs" \
    -E '^scene_renderer$'
# (scene_renderer draws with Mesa's OpenGL on purpose, whose leaks at exit reach LeakSanitizer
# without symbols; the renderer choice it checks is checked in the normal pass.)

echo "== thread sanitizer (threaded code) =="
tsan_tests="findfile_search findfile foldercollector logsink librarydatabase tracklistmodel"
cmake -S "$here" -B "$here/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVINDREL_BUILD_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer -O1" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread"
cmake --build "$here/build-tsan" -j "$jobs" --target $(printf 'tst_%s ' $tsan_tests)
# Debian's Qt is not instrumented: check only what instrumented code does (see tsan.supp).
TSAN_OPTIONS="halt_on_error=1:exitcode=66:ignore_noninstrumented_modules=1:suppressions=$here/tests/sanitizers/tsan.supp" \
    sanitized_ctest "$here/build-tsan/sanitizer-reports" --test-dir "$here/build-tsan" --output-on-failure \
    -j "$jobs" -R "^($(echo $tsan_tests | tr ' ' '|'))\$"
