#!/bin/sh
# Controllers built by kvxf-pack's settings and track statements, run by kvx-events: a
# rotation a quarter turn about Z over a second, a look-at following a moving target, an
# arcball turned by a left drag and coasting to rest, and a camera walked with the arrow
# key, plain and fast.
# usage: kvx_events_motions_test.sh KVX_EVENTS KVXF_PACK
set -eu
events=$1
pack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "kvx-events motions: $*" >&2
  exit 1
}

# The file's head, the objects' nodes (ids from 10) and an event set whose world-start
# event runs the actions given on standard input.
scene() {
  cat <<'HEAD'
version "0951"
object HEAD { head 1 0 0 0 "motions" nostr nostr nostr 0 0 nostr }
object "OBJ " { str "scene" }
object DMMY parent 2 { chunk NODE { node "Spinner" } chunk MMOV { i32 10 0 } end }
object DMMY parent 2 { chunk NODE { node "Looker" } chunk MMOV { i32 11 0 } end }
object DMMY parent 2 { chunk NODE { node "Target" at 3 4 0 } chunk MMOV { i32 12 0 } end }
object DMMY parent 2 { chunk NODE { node "Ball" } chunk MMOV { i32 13 0 } end }
HEAD
  cat "$1"
  cat <<'EVENTS'
object SMTN {
  chunk SMNH { i32 1000 }
  chunk 72ES {
    i32 1
    chunk 7300 {
      chunk 7399 { i32 701; u8 1 1; str "Start" }
      chunk 72AS {
EVENTS
  cat
  cat <<'TAIL'
        end
      }
      end
    }
    end
  }
  end
}
TAIL
}

: >"$work/none"
scene "$work/none" >"$work/turns.kvxd" <<'ACTIONS'
        chunk 7445 {
          u8 0; i32 1 -1 -1 -1; u8 0; i32 1; str "Spinner"
          settings common
          track linear 2 1.5707964 1000
        }
        chunk 7447 {
          u8 0; i32 2 -1 -1 -1; u8 0; i32 1; str "Target"
          settings common flags 4
          track linear 0 -6 2000
          track linear 2 2 2000
        }
        chunk 7446 {
          u8 0; i32 3 -1 -1 -1; u8 0; i32 1; str "Looker"
          settings lookat target "Target"
          settings common loop
        }
        chunk 7449 {
          u8 0; i32 4 -1 -1 -1; u8 0; i32 1; str "Ball"
          settings common
        }
ACTIONS
cat >"$work/camera" <<'CAMERA'
object CMRA parent 2 {
  chunk NODE { str "Walker"; matrix 1 0 0 0  0 0 -1 0  0 1 0 0  0 0 0 1; i32 0 }
  chunk MMOV { i32 14 0 }
  end
}
CAMERA
scene "$work/camera" >"$work/walk.kvxd" <<'ACTIONS'
        chunk 7496 {
          u8 0; i32 1 -1 -1 -1; u8 0; i32 1; str "Walker"
          settings common loop
          settings walk
          settings walkmore
        }
ACTIONS
"$pack" "$work/turns.kvxd" "$work/turns.kvx" || fail "kvxf-pack refused the turns"
"$pack" "$work/walk.kvxd" "$work/walk.kvx" || fail "kvxf-pack refused the walk"

# Frame 1 starts the world and the controllers; frame 2 is their first update (step 0).
cat >"$work/turns.script" <<'SCRIPT'
transform Spinner
transform Looker
transform Target
transform Ball
8
frame 100
frame 100
frame 500
frame 500
frame 500
4 100 100 2
frame 100
7 110 100 2
frame 100
3 110 100 2
frame 100
frame 1000
frame 1000
frame 100
SCRIPT
"$events" --object "$work/turns.kvx" "$work/turns.script" >"$work/turns.out" 2>"$work/err" ||
  fail "kvx-events failed: $(cat "$work/err")"

# The local transform of NAME after FRAME, 16 numbers on one line.
local_of() {
  awk -F '\t' -v f="$2" -v n="\"$3\"" '$1 == f && $2 == "transform" && $3 == n { print $4 }' "$1"
}
# Fails unless the numbers at the 1-based places equal the expected ones within 1e-5.
expect_at() {
  out=$1 frame=$2 name=$3
  shift 3
  got=$(local_of "$out" "$frame" "$name")
  [ -n "$got" ] || fail "no transform of $name after frame $frame"
  echo "$got" | awk -v want="$*" '{
    n = split(want, w, " ")
    for (i = 1; i < n; i += 2) {
      d = $(w[i]) - w[i + 1]
      if (d > 1e-5 || d < -1e-5) exit 1
    }
  }' || fail "$name after frame $frame: $got, wanted (place value) $*"
}

# The rotation: a quarter turn's half after 500 ms, all of it after 1000 ms, no further.
expect_at "$work/turns.out" 3 Spinner 1 0.70710677 2 -0.70710677 5 0.70710677
expect_at "$work/turns.out" 4 Spinner 1 0 2 -1 5 1
expect_at "$work/turns.out" 5 Spinner 1 0 2 -1 5 1

# The look-at: after every frame the looker's Z axis points at the target, as it stood
# when the frame's motions were updated (the frame before; the target moves in the same
# tree walk as the looker turns).
for frame in 2 3 4 5 6 7 8 9 10 11; do
  target=$(local_of "$work/turns.out" $((frame - 1)) Target)
  looker=$(local_of "$work/turns.out" "$frame" Looker)
  echo "$target $looker" | awk '{
    x = $4; y = $8; z = $12; l = sqrt(x * x + y * y + z * z)
    if (l == 0) exit 1
    dx = $19 - x / l; dy = $23 - y / l; dz = $27 - z / l
    if (dx * dx + dy * dy + dz * dz > 1e-9) exit 1
  }' || fail "frame $frame: the looker ($looker) does not face the target ($target)"
done
expect_at "$work/turns.out" 10 Target 4 -3 12 2

# The arcball: a 10-pixel drag to the right turns it -10 x 0.0062831854 about Y; after
# the release it coasts on, at rest 2000 ms later.
expect_at "$work/turns.out" 7 Ball 1 0.9980267 3 -0.06279052 9 0.06279052 11 0.9980267
expect_at "$work/turns.out" 6 Ball 1 1 3 0
after=$(local_of "$work/turns.out" 10 Ball)
[ "$after" != "$(local_of "$work/turns.out" 7 Ball)" ] || fail "the arcball did not coast"
[ "$after" = "$(local_of "$work/turns.out" 11 Ball)" ] || fail "the arcball still turns"

# The walk: "Arrow Up" held for ten 100 ms frames walks 1.34 along the view (+y); with
# "z" held too 2.68 more.
{
  printf 'transform Walker\n8\nframe 100\nframe 100\nkeydown 0x26\n'
  for i in 1 2 3 4 5 6 7 8 9 10; do echo "frame 100"; done
  printf 'keyup 0x26\nframe 100\nkeydown Z\nkeydown 0x26\n'
  for i in 1 2 3 4 5 6 7 8 9 10; do echo "frame 100"; done
  printf 'keyup 0x26\nkeyup Z\nframe 100\n'
} >"$work/walk.script"
"$events" --object "$work/walk.kvx" "$work/walk.script" >"$work/walk.out" 2>"$work/err" ||
  fail "kvx-events failed: $(cat "$work/err")"
expect_at "$work/walk.out" 13 Walker 4 0 8 1.34 12 0
expect_at "$work/walk.out" 24 Walker 4 0 8 4.02 12 0
echo "kvx-events motions: ok"
