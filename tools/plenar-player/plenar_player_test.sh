#!/bin/sh
# plenar-player's headless contract on the classic ("0100") sample: the notices of every
# player in order, frames drawn, repeatable frames that show more than the background, the
# same outcome for any block size and with --view-finished, a drag that changes the
# picture, refused streams with their statuses, the exit statuses, and a bad file failing
# the same way twice.
# Usage: plenar_player_test.sh PLENAR_PLAYER CLASSIC_KVX [PLENAR_SETTINGS]
set -eu
player=$1
sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The players' settings go to a registry file of this run.
export XDG_CONFIG_HOME="$work/config"
fail() { echo "FAIL: $*"; exit 1; }

# Player P's message numbers, in order.
messages() { awk -v p="$2" '$1 == p && $2 ~ /^[0-9]+$/ { print $2 }' "$1" | tr '\n' ' '; }
# Whether the PNG shows more than one colour (python3 decodes it; RGB, no interlace).
colours() {
  python3 - "$1" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat, width = 8, b"", 0
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width = struct.unpack(">I", body[:4])[0]
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
raw = zlib.decompress(idat)
stride = 3 * width
prev = bytearray(stride)
seen = set()
for row in range(len(raw) // (stride + 1)):
    kind = raw[row * (stride + 1)]
    line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 3] if i >= 3 else 0
        b = prev[i]
        c = prev[i - 3] if i >= 3 else 0
        if kind == 1:
            line[i] = (line[i] + a) & 255
        elif kind == 2:
            line[i] = (line[i] + b) & 255
        elif kind == 3:
            line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    seen.update(bytes(line[i:i + 3]) for i in range(0, stride, 3))
    prev = line
print(len(seen))
EOF
}

# Runs have the test's own time limit: the tool's default is tight for a sanitised build
# on a loaded machine.
# run NAME ARGS...: a run that succeeds; refused NAME ARGS...: one whose object does not
# load, which fails with exit status 1.
run() { runs 0 "$@"; }
refused() { runs 1 "$@"; }
runs() {
  want=$1
  name=$2
  shift 2
  mkdir -p "$work/$name"
  rc=0
  "$player" --timeout-ms 240000 --out "$work/$name" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
    rc=$?
  if [ "$rc" != "$want" ]; then
    cat "$work/$name.err"
    fail "$name: exit status $rc, not $want"
  fi
}

# Two players, every frame written.
run base --players 2 --png all --pulses 120 "$sample"
for p in 0 1; do
  seq=$(messages "$work/base.out" $p)
  echo "$seq" | grep -q '^2147 .*2126 .*2124 ' || fail "player $p posted: $seq"
  frames=$(awk -v p=$p '$1 == p && $2 == "frames" { print $3 }' "$work/base.out")
  [ "${frames:-0}" -gt 0 ] || fail "player $p drew no frames"
  grep -qx "$p status 0" "$work/base.out" || fail "player $p status"
  [ -f "$work/base/p$p-0120.png" ] || fail "player $p: no PNG of pulse 120"
  [ "$(colours "$work/base/p$p-0120.png")" -gt 1 ] || fail "player $p: background only"
done
cmp -s "$work/base/p0-0120.png" "$work/base/p1-0120.png" || fail "the two players differ"
grep -q '^pulses ' "$work/base.out" || fail "no pulse count"
# The set-up matched the processor's switches, as the control's first player does.
if [ -n "${3:-}" ]; then
  "$3" dump 'HKCU\Software\Dravnik\Korvex\ActiveX Object Viewer' >"$work/settings.txt"
  for name in MMX SSE SSE2; do
    grep -q "	$name	dword	" "$work/settings.txt" || fail "setting $name missing"
  done
fi

# Again, fed byte by byte, eight bytes at a time, and drawing only once loaded: pulse 120
# shows the same picture.
run again --pulses 120 "$sample"
run bytes --block 1 --pulses 120 "$sample"
run eights --block 8 --pulses 120 --view-finished "$sample"
for name in again bytes eights; do
  seq=$(messages "$work/$name.out" 0)
  echo "$seq" | grep -q '^2147 .*2126 .*2124 ' || fail "$name: posted $seq"
  cmp -s "$work/base/p0-0120.png" "$work/$name/p0-0120.png" || fail "$name: pulse 120 differs"
done

# A drag turns the cube: later frames change.
cat >"$work/drag.txt" <<'EOF'
# left-button drag across the window
2 move 160 120
3 down 160 120 left
4 move 140 110
5 move 110 100
6 up 110 100 left
EOF
run drag --pulses 120 --png 1,120 --input "$work/drag.txt" "$sample"
cmp -s "$work/base/p0-0001.png" "$work/drag/p0-0001.png" || fail "drag: pulse 1 differs"
cmp -s "$work/base/p0-0120.png" "$work/drag/p0-0120.png" && fail "drag: pulse 120 unchanged"

# A wrong magic is refused; a file for a newer player stopped through its dialog is too.
python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[0:4] = b"XVKF"; open(sys.argv[2], "wb").write(d)' \
  "$sample" "$work/magic.kvx"
python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read()); d[4:8] = b"1000"; open(sys.argv[2], "wb").write(d)' \
  "$sample" "$work/newer.kvx"
refused magic --block 4 --pulses 2 "$work/magic.kvx"
grep -qx '0 refused' "$work/magic.out" || fail "wrong magic not refused"
grep -qx '0 status -14' "$work/magic.out" || fail "wrong magic status"
grep -q 'status -14: not an object file (wrong magic)' "$work/magic.err" ||
  fail "wrong magic: no status in words"
[ -z "$(ls "$work/magic")" ] || fail "wrong magic: frames written"
refused newer --pulses 2 --dialog 111 "$work/newer.kvx"
grep -qx '0 dialog 110 112,111 111' "$work/newer.out" || fail "newer: dialog line"
grep -qx '0 status -13' "$work/newer.out" || fail "newer: status"

# Exit statuses: bad arguments and an unreadable file 1, no display 2, time out 3. A FIFO
# with no writer or a device is unreadable at once, never waited on.
mkfifo "$work/fifo.kvx"
for args in "--players 9 $sample" "--block 0 $sample" "--png x $sample" "$work/none.kvx" "" \
    "$work/fifo.kvx" "/dev/zero" "--input $work/fifo.kvx $sample"; do
  set +e
  # shellcheck disable=SC2086
  "$player" $args >/dev/null 2>&1
  rc=$?
  set -e
  [ "$rc" = 1 ] || fail "'$args' exit status $rc"
done
set +e
"$player" --timeout-ms 50 --pulses 100000 --png none "$sample" >/dev/null 2>&1
rc=$?
set -e
[ "$rc" = 3 ] || fail "--timeout-ms: exit status $rc"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$player" --window --pulses 1 "$sample" >/dev/null 2>&1
rc=$?
set -e
[ "$rc" = 2 ] || fail "--window without a display: exit status $rc"
# A file that is no object fails the same way on every run, whatever the machine's pace:
# the same lines, and status 1 (the load failed), never a timeout.
printf 'K' >"$work/one.kvx"
head -c 12 "$sample" >"$work/header.kvx"
printf 'NOT AN OBJECT\n' >"$work/text.kvx"
for bad in one header text; do
  for run in 1 2; do
    set +e
    "$player" --png none "$work/$bad.kvx" >"$work/$bad-$run.out" 2>"$work/$bad-$run.err"
    rc=$?
    set -e
    [ "$rc" = 1 ] || fail "$bad.kvx: exit status $rc: $(cat "$work/$bad-$run.err")"
  done
  cmp -s "$work/$bad-1.out" "$work/$bad-2.out" ||
    fail "$bad.kvx: two runs print different lines: $(diff "$work/$bad-1.out" "$work/$bad-2.out")"
  grep -q '^0 status -' "$work/$bad-1.out" || fail "$bad.kvx: no failed status: $(cat "$work/$bad-1.out")"
done
echo "plenar-player: all cases passed"
