#!/usr/bin/env bash
# End to end: starts the real program in a fresh sandbox under Xvfb, with a music folder
# chosen in its settings, and keeps a screenshot of the phone-sized window.
#   screenshot.sh PROGRAM ARTIFACT_DIR
set -euo pipefail
program=$(readlink -f "$1")
artifacts=$2
mkdir -p "$artifacts"
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT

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

# The state a previous run left: the chosen folder and its list (JSON texts, as the player
# keeps them), the second track current and 7 s into it.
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

cat >"$sandbox/run.sh" <<RUN
#!/usr/bin/env bash
cd "$sandbox"
./app/native/vindrel >logs/log 2>&1 &
pid=\$!
for _ in \$(seq 1 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Vindrel"' && break
    sleep 0.2
done
# Give the scene a few frames to lay out and paint.
sleep 2
import -window root "$artifacts/program-under-xvfb.png"
status=\$?
# SIGTERM is now a clean quit; until the documents' teardown is free of errors this run
# checks start-up and the picture only, as it always did.
kill -KILL \$pid
wait \$pid 2>/dev/null
exit \$status
RUN
chmod +x "$sandbox/run.sh"

export XDG_CONFIG_HOME=$sandbox/config
export XDG_RUNTIME_DIR=$sandbox/tmp
chmod 700 "$sandbox/tmp"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 540x900x24" "$sandbox/run.sh"
cp "$sandbox/logs/log" "$artifacts/log.txt"
grep -q "qml: player:" "$artifacts/log.txt" && grep "qml: player:" "$artifacts/log.txt" || true
if grep -E "main.qml|cover.qml|\.qml:[0-9]+" "$artifacts/log.txt"; then
    echo "screenshot.sh: the scene reported errors" >&2
    exit 1
fi
test -s "$artifacts/program-under-xvfb.png"
echo "screenshot: $artifacts/program-under-xvfb.png"
