#!/usr/bin/env bash
# Installs what is missing, builds Orvanex in Release and starts it on the
# simulated instrument. Arguments are passed to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DORVANEX_BUILD_TESTS=OFF -DORVANEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/release" --target orvanex
exec "$root/build/release/orvanex" "$@"
