#!/usr/bin/env bash
# no_test_doubles.sh SUPPORT_LIBRARY PRODUCT_FILE...: fails when a library or
# program of the product defines a symbol of the test doubles, which only
# tests and benchmarks link. The doubles' own library must define them, so a
# pattern that matches nothing cannot pass unnoticed.
set -uo pipefail
doubles='(ScriptedFramework|ScriptedDialog|RecordingSurface|RecordingDriver)::'
support=$1
shift
if ! nm -C --defined-only "$support" | grep -E " [TtW] orvanex::$doubles" >/dev/null; then
    echo "$support defines no test double: the check looks for the wrong names"
    exit 1
fi
fail=0
for file in "$@"; do
    if found=$(nm -C --defined-only "$file" 2>/dev/null | grep -E " [TtWVu] .*orvanex::$doubles"); then
        echo "$file holds test doubles:"
        echo "$found" | head -5
        fail=1
    fi
done
exit $fail
