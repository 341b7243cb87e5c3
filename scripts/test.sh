#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything twice
# (Release, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test (among them the Python package's pytest tests and its pip
# installation, tests/e2e/python_test.sh); then a small clang build of the
# file readers runs each fuzz target for a bounded time
# (ORVANEX_FUZZ_SECONDS, 20 by default). The builds
# are the presets of CMakePresets.json (release, asan) and
# fuzz/CMakePresets.json (fuzz). ORVANEX_JOBS limits the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test
export ORVANEX_JOBS=${ORVANEX_JOBS:-$(nproc)}
jobs=$ORVANEX_JOBS
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/orvanex-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$root"

status=0
echo "== Formatting"
"$root/scripts/check-format" || status=1

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
(cd fuzz && cmake --preset fuzz -DORVANEX_FUZZ_SECONDS="${ORVANEX_FUZZ_SECONDS:-20}" >/dev/null &&
    cmake --build --preset fuzz -j "$jobs")

echo "== Release tests"
ctest --preset release -j "$jobs" || status=1
echo "== Sanitizer tests"
ctest --preset asan -j "$jobs" || status=1
echo "== Fuzz runs"
(cd fuzz && ctest --preset fuzz -j "$jobs") || status=1
exit $status
