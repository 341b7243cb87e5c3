#!/usr/bin/env bash
# expect_output.sh STATUS EXPECTED COMMAND...: fails unless COMMAND exits with
# STATUS and prints exactly the lines of the file EXPECTED (EXPECTED "-": prints
# nothing).
set -uo pipefail
want_status=$1 expected=$2
shift 2
out=$("$@")
status=$?
fail=0
if ((status != want_status)); then
    echo "exit status $status, expected $want_status"
    fail=1
fi
if [[ $expected == - ]]; then
    want=""
else
    want=$(cat "$expected") || exit 1
fi
if [[ $out != "$want" ]]; then
    echo "output differs from ${expected}:"
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$out")
    fail=1
fi
exit $fail
