#!/usr/bin/env bash
# Installs what is missing, builds everything twice (Release, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test; then a
# small clang build of the file readers runs each fuzz target for a bounded
# time (ORVANEX_FUZZ_SECONDS, 20 by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
jobs=$(nproc)
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/orvanex-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

cmake -S "$root" -B "$root/build/test-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/test-release" -j "$jobs"
# -O1 with line tables only: readable sanitizer reports at a fraction of the compile time.
cmake -S "$root" -B "$root/build/test-asan" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
      -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g1" \
      -DORVANEX_SANITIZE=ON >/dev/null
cmake --build "$root/build/test-asan" -j "$jobs"
cmake -S "$root/fuzz" -B "$root/build/test-fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
      -DORVANEX_FUZZ_SECONDS="${ORVANEX_FUZZ_SECONDS:-20}" >/dev/null
cmake --build "$root/build/test-fuzz" -j "$jobs"

status=0
echo "== Release tests"
ctest --test-dir "$root/build/test-release" --output-on-failure -j "$jobs" || status=1
echo "== Sanitizer tests"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/test-asan" --output-on-failure -j "$jobs" || status=1
echo "== Fuzz runs"
ctest --test-dir "$root/build/test-fuzz" --output-on-failure -j "$jobs" || status=1
exit $status
