#!/bin/sh
# expect_failure.sh INPUT COMMAND...: feeds INPUT (printf escapes) to COMMAND and passes when
# it exits with status 1 and says something on standard error.
input=$1
shift
err=$(printf "$input" | "$@" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
[ -n "$err" ] || { echo "no message on standard error"; exit 1; }
echo "$err"
