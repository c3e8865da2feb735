#!/usr/bin/env bash
# Installs what is missing, builds the program (with its helpers, scene documents and
# translations, but not the tests or the benchmarks, which scripts/test.sh builds), installs it
# into build/install and starts it through its launcher, which lays out the sandbox under the
# user's data folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" --target vindrel_program "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --install "$here/build" --prefix "$here/build/install" >/dev/null
exec "$here/build/install/bin/vindrel-launcher" "$@"
