#!/usr/bin/env bash
# Installs what is missing, builds Ostrela and starts it. Extra arguments go to the program
# (for example --folder DIR, --headless). Without a display the program runs headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build"
exec "$root/build/bin/ostrela" "$@"
