#!/usr/bin/env bash
# Runs the benchmark programs of a build tree that measure big libraries and prints one
# Markdown table of all their rows. Builds nothing: build the programs first.
#
#   bench/library-bench.sh [--build DIR] [--files N] [--runs R] [--tree DIR] [PROGRAM...]
#     --build DIR  the build tree (default: build/ of this checkout)
#     --files N    tracks in the synthetic tree, 20 to a folder (default 100000)
#     --runs R     handed on to every program (each has its own default)
#     --tree DIR   handed on: where the synthetic tree is made (default: one per count in /tmp)
#     PROGRAM...   only these programs (names as they are in DIR/bench)
#
# The programs are every executable named vindrel_bench_* below DIR/bench, in name order.
# Known ones: vindrel_bench_folders (the collection, as the scene receives it) and
# vindrel_bench_search (the name search). Any program joining them keeps to this:
#   - it is called as  PROGRAM --files N [--runs R] [--tree DIR]  and ignores options it does
#     not know;
#   - it prints every row it measured on stdout as one line
#       | what | measured | reference and its figure | goal | met / NOT met |
#     (any other line it prints is passed on to stderr, prefixed with its name);
#   - it exits with a status other than 0 when it could not measure, which shows as a row
#     of its own.
# Without a PROGRAM list the player's own programs follow, each called the way it is written
# (N positional, R as its runs or rounds; with QT_QPA_PLATFORM=offscreen): scene/bench_collect
# (choosing the folder), bench_trackmetadata (every row labelled from its tags) and
# scene/bench_library (on tagged files: the folder chosen in a fresh player against a plain
# TagLib loop, restart with the list, "Reload folders" while the saved list comes back and
# after it, peak memory), so that one run prints every row of the big-library table.
# The table goes to stdout, with the header
#   | what | measured | reference | goal | met |
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
files=100000
runs=()
tree=()
only=()
while (($#)); do
    case $1 in
    --build) build=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=(--runs "$2"); shift 2 ;;
    --tree) tree=(--tree "$2"); shift 2 ;;
    -h | --help) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "library-bench.sh: unknown option $1" >&2; exit 2 ;;
    *) only+=("$1"); shift ;;
    esac
done
if ! [[ $files =~ ^[1-9][0-9]*$ ]]; then
    echo "library-bench.sh: --files wants a positive count, not \"$files\"" >&2
    exit 2
fi

programs=()
if ((${#only[@]})); then
    for name in "${only[@]}"; do
        found=$(find "$build/bench" -type f -perm -u+x -name "$name" 2>/dev/null | head -n 1)
        if [[ -z $found ]]; then
            echo "library-bench.sh: no program $name below $build/bench" >&2
            exit 2
        fi
        programs+=("$found")
    done
else
    while IFS= read -r path; do
        programs+=("$path")
    done < <(find "$build/bench" -type f -perm -u+x -name 'vindrel_bench_*' 2>/dev/null | sort)
fi
if ((${#programs[@]} == 0)); then
    echo "library-bench.sh: no vindrel_bench_* program below $build/bench; build them first" >&2
    exit 2
fi

# The player's programs: "path below DIR/bench|runs or rounds when --runs is not given".
player=()
if ((${#only[@]} == 0)); then
    player=("scene/bench_collect|3" "bench_trackmetadata|2" "scene/bench_library|")
fi

rows=()
status=0
# Runs one program with its arguments and gathers its rows.
measure() {
    local name=$1
    shift
    echo "== $name $*" >&2
    output=$("$@")
    code=$?
    while IFS= read -r line; do
        if [[ $line == '| what'* ]]; then
            continue # a program's own table header
        elif [[ $line == '| '* ]]; then
            rows+=("$line")
        elif [[ -n $line ]]; then
            echo "$name: $line" >&2
        fi
    done <<<"$output"
    if ((code != 0)); then
        rows+=("| $name | failed (exit status $code) | - | - | NOT met |")
        status=1
    fi
}

for program in "${programs[@]}"; do
    measure "$(basename "$program")" "$program" --files "$files" "${runs[@]}" "${tree[@]}"
done
for entry in "${player[@]}"; do
    path=$build/bench/${entry%%|*}
    count=${runs[1]:-${entry#*|}}
    if [[ ! -x $path ]]; then
        rows+=("| ${entry%%|*} | not built | - | - | NOT met |")
        status=1
        continue
    fi
    measure "${entry%%|*}" env QT_QPA_PLATFORM=offscreen "$path" "$files" ${count:+"$count"}
done

if ((${#rows[@]} == 0)); then
    echo "library-bench.sh: the programs printed no row" >&2
    exit 1
fi
echo "| what | measured | reference | goal | met |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
exit $status
