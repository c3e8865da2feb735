#!/usr/bin/env bash
# Installs what is missing, builds Vindrel, installs it into build/install and starts it
# through its launcher, which lays out the sandbox under the user's data folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --install "$here/build" --prefix "$here/build/install" >/dev/null
exec "$here/build/install/bin/vindrel-launcher" "$@"
