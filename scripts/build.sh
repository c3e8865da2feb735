#!/usr/bin/env bash
# Configures and builds one build tree: every target, or only the one named with --target.
# Usage: build.sh [--target NAME] DIR [extra cmake arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
target=()
if [ "${1:-}" = --target ]; then
    target=(--target "$2")
    shift 2
fi
dir=$1
shift
cmake -S "$here" -B "$dir" -G Ninja "$@"
cmake --build "$dir" -j "$(nproc)" "${target[@]}"
