#!/usr/bin/env bash
# End to end: starts the real program in a fresh sandbox under Xvfb, with a music folder
# chosen in its settings, keeps a screenshot of the phone-sized window and one of a search,
# and quits as a user would (drive.sh). Fails unless the window appeared, the program lived
# through the pictures and quit with status 0 and its state saved, and nothing in its log is
# a QML warning or error.
#   screenshot.sh PROGRAM ARTIFACT_DIR
set -euo pipefail
. "$(dirname "$0")/../../support/boundchildren.sh"
bind_script "$0" "$@"
program=$(readlink -f "$1")
artifacts=$2
mkdir -p "$artifacts"
sandbox=$(mktemp -d)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill -KILL "$xvfb_pid" 2>/dev/null; rm -rf "$sandbox"' EXIT

mkdir -p "$sandbox/app" "$sandbox/logs" "$sandbox/tmp" "$sandbox/data" "$sandbox/config/ZurivOruru"
ln -s "$(dirname "$program")" "$sandbox/app/native"

# A mono 8 kHz, 16-bit WAV of N seconds of silence.
wav() {
    local file=$1 seconds=$2
    local bytes=$((seconds * 16000))
    le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
    mkdir -p "$(dirname "$file")"
    {
        printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '; le32 16
        printf '\x01\x00\x01\x00'; le32 8000; le32 16000; printf '\x02\x00\x10\x00'
        printf 'data'; le32 "$bytes"
        head -c "$bytes" /dev/zero
    } >"$file"
}
music=$sandbox/data/Music
for name in "Morning Walk" "Harbour Lights" "Slow River"; do wav "$music/Albums/First Light/$name.wav" 20; done
for name in "Night Train" "Paper Moon"; do wav "$music/Albums/Second Wind/$name.wav" 20; done
wav "$music/Singles/Untitled demo.wav" 20
if command -v convert >/dev/null; then
    convert -size 256x256 gradient:'#1a73e8-#0b3d91' "$music/Albums/First Light/cover.png"
fi

# The state a previous run left: the chosen folder and its list (JSON texts in the settings,
# as earlier versions kept them; the player takes them over into its list database), the
# second track current and 7 s into it.
ini_string() { local text=${1//\\/\\\\}; printf '"%s"' "${text//\"/\\\"}"; }
tracks=""
current=""
index=0
while IFS= read -r path; do
    [ -n "$tracks" ] && tracks+=","
    tracks+=$(printf '["%s","%s","","","",0,0]' "$path" "$(basename "$path")")
    [ $index -eq 1 ] && current=$path
    index=$((index + 1))
done < <(cd "$music" && for d in Albums/*/ Singles/; do find "$music/$d" -maxdepth 1 -name '*.wav' | LC_ALL=C sort; done)
{
    printf '[player]\n'
    printf 'folders=%s\n' "$(ini_string "[\"$music\"]")"
    printf 'tracks=%s\n' "$(ini_string "[$tracks]")"
    printf 'currentIndex=1\ncurrentPath=%s\nposition=7000\nvolume=0.5\nrepeat=2\n' "$(ini_string "$current")"
} >"$sandbox/config/ZurivOruru/Vindrel.conf"

export XDG_CONFIG_HOME=$sandbox/config
# Under the sanitizers: the leak check at the program's end would also see the X and graphics
# libraries unloaded by then, whose leaks no suppression can name; the unit tests check our
# own code for leaks. Crashes and memory errors are still reported.
if [ -n "${ASAN_OPTIONS:-}" ]; then
    export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
fi
export XDG_RUNTIME_DIR=$sandbox/tmp
chmod 700 "$sandbox/tmp"
unset QT_QPA_PLATFORM
# Each line names its kind and category, so that a QML warning cannot pass as a debug line.
export QT_MESSAGE_PATTERN='%{type} %{category}: %{message}'
status=0
start_xvfb 540x900x24
"${bound[@]}" "$(dirname "$0")/drive.sh" "$sandbox" "$(basename "$program")" "$artifacts" || status=$?
cp "$sandbox/logs/log" "$artifacts/log.txt" 2>/dev/null || true
[ "$status" = 0 ] || exit "$status"

grep "qml: player:" "$artifacts/log.txt" || true
# Any warning of the QML engine or a document, and any script error or document location.
if grep -E "^(warning|critical|fatal) (qml|js|qt\.qml)|TypeError|ReferenceError|SyntaxError|RangeError|(qrc|file):/.*\.(qml|js)(:[0-9]+)?:" \
        "$artifacts/log.txt"; then
    echo "screenshot.sh: the scene reported warnings or errors" >&2
    exit 1
fi
# The quit saved the volume that was turned down from 0.5 just before it.
volume=$(sed -n 's/^volume=//p' "$sandbox/config/ZurivOruru/Vindrel.conf")
if ! awk -v v="$volume" 'BEGIN { exit !(v > 0.4 && v < 0.5) }'; then
    echo "screenshot.sh: the quit did not save the volume (volume=$volume)" >&2
    exit 1
fi
echo "screenshot: $artifacts/program-under-xvfb.png $artifacts/search-under-xvfb.png"
