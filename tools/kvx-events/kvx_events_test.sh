#!/bin/sh
# kvx-events: the trace of a scripted input log, and the command line. $1 is the binary.
set -u
events=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$events" --help >"$work/help" || fail "--help exits non-zero"
grep -q "event KIND NAME" "$work/help" || fail "--help does not describe events"

cat >"$work/script" <<'SCRIPT'
# Two objects side by side and a sound.
object Box 0 0 9 9
object Ball 20 0 29 9
sound Beep
event world-start Start
event world-start "Second start"   # only the first start event fires
event world-stop Stop
event timer Tick interval 50
event left-click-object Click object Box
event right-click-object Pair object Box object Ball sequence
event key-press Star key *
event key-release Up key "Arrow Up"
event sound-done Done sound beep
event motion-done Moved object Ball
event property-change Changed watch node:world.Box
event manual Manual
event world-step Step inactive
8
frame 20
4 5 5 2
4 50 50 2          # hits nothing
keydown 8 shift
keydown 8 shift    # auto-repeat: no second press
frame 20
4 25 5 1
4 5 5 1
4 25 5 1
frame 20
keydown 0x26
keyup 0x26
13 Beep
5 manual "with text"
frame 20 nodraw
frame 20
12 Ball
14 Box
9
frame 20
5 Manual
frame 20
SCRIPT
cat >"$work/expected" <<'TRACE'
1	World start	Start
2	Left mouse click on object	Click
2	Keyboard's key press	Star
3	Right mouse click on object	Pair
3	Timer	Tick
5	Keyboard's key release	Up
5	Sound completion	Done
5	Manual	Manual
6	Object's motion completion	Moved
6	Property changes	Changed
6	World stop	Stop
6	Timer	Tick
TRACE
"$events" "$work/script" >"$work/trace" || fail "the script is refused"
diff "$work/expected" "$work/trace" || fail "wrong trace"
"$events" - <"$work/script" >"$work/stdin" || fail "standard input is refused"
cmp -s "$work/trace" "$work/stdin" || fail "standard input runs differently"

printf 'event timer T\nframe\n6 1 2 3\n' >"$work/bad"
"$events" "$work/bad" 2>"$work/err"
[ $? -eq 1 ] || fail "a refused record does not exit with 1"
grep -q "bad:3: records of code 6" "$work/err" || fail "message without its line: $(cat "$work/err")"
printf 'event key-press K key Nope\n' | "$events" - 2>"$work/err"
[ $? -eq 1 ] || fail "an unknown key does not exit with 1"
grep -q "no key named 'Nope'" "$work/err" || fail "unknown key: $(cat "$work/err")"
"$events" "$work/missing" 2>/dev/null
[ $? -eq 1 ] || fail "a missing script does not exit with 1"
echo "kvx-events: ok"
