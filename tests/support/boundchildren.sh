# Sourced by the test scripts that start programs: whatever a script starts ends with it, even
# when the script itself is killed outright (SIGKILL, a test runner's time-out). The kernel
# kills each bound process when its parent dies (PR_SET_PDEATHSIG, set by setpriv).

# Re-executes the calling script bound to its own parent: bind_script "$0" "$@".
bind_script() {
    if [ "${VINDREL_BOUND_PID:-}" != "$$" ]; then
        export VINDREL_BOUND_PID=$$
        exec setpriv --pdeathsig KILL -- "$@"
    fi
}

# Put before a command to bind it to this script: "${bound[@]}" program ... & (an array, not a
# function, so that $! of a command started in the background is the program's own pid).
bound=(setpriv --pdeathsig KILL --)

# Starts an X server of its own on a free display, bound to this script, and exports DISPLAY.
# start_xvfb SCREEN (e.g. 540x900x24); the server's pid is in xvfb_pid.
start_xvfb() {
    local displayfile
    displayfile=$(mktemp)
    "${bound[@]}" Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    xvfb_pid=$!
    local tries=300
    while [ ! -s "$displayfile" ] && [ $tries -gt 0 ] && kill -0 "$xvfb_pid" 2>/dev/null; do
        sleep 0.1
        tries=$((tries - 1))
    done
    if [ ! -s "$displayfile" ]; then
        rm -f "$displayfile"
        echo "no X server started" >&2
        return 1
    fi
    export DISPLAY=":$(head -n 1 "$displayfile")"
    rm -f "$displayfile"
}
