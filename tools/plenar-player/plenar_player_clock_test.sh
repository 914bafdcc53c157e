#!/bin/sh
# Headless plenar-player runs frames, timers and sounds on one clock: an object whose world
# start plays a 400 ms sound, with a 100 ms timer beside it, hears the timer fire about four
# times before the sound is done and on after it, as kvx-events does; and a load takes the
# pulses its blocks take, so that two runs print the same lines.
# Usage: plenar_player_clock_test.sh PLENAR_PLAYER KVXF_PACK
set -eu
player=$1
pack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
fail() {
  echo "plenar-player clock: $*" >&2
  exit 1
}

# The sound "bell": 400 ms of 8-bit mono WAVE at 8000 Hz. Each event sends its name to
# the host.
cat >"$work/tick.kvxd" <<'EOF'
version "0951"
object HEAD { head 1 0 0 0 "tick" nostr nostr nostr 0 0 nostr }
object "7403" {
  chunk 7499 {
    str "bell"; str "bell.wav"; u32 3244
    hex 52494646 a40c0000 57415645 666d7420 10000000 0100 0100 401f0000 401f0000 0100 0800
    hex 64617461 800c0000
    fill 3200 128
  }
  chunk 7404 { u8 1 }
  end
}
object SMTN {
  chunk SMNH { i32 1000 }
  chunk 72ES {
    i32 10
    chunk 7300 {
      chunk 7399 { i32 701; u8 1 1; str "Start" }
      chunk 72AS {
        chunk 7407 { u8 0; i32 1 -1 -1 -1; u8 0; i32 1; str "bell"; u8 0; i32 1 0 0 }
        chunk 7442 { u8 0; i32 2 -1 -1 -1; u8 0; i32 1; str "started" }
        end
      }
      end
    }
    chunk 7304 {
      chunk 7399 { i32 703; u32 100; u8 1 1; str "Tick" }
      chunk 72AS { chunk 7442 { u8 0; i32 3 -1 -1 -1; u8 0; i32 1; str "tick" } end }
      end
    }
    chunk 7309 {
      chunk 7399 { i32 702; i32 1; str "bell"; u8 1 1; str "Bell done" }
      chunk 72AS { chunk 7442 { u8 0; i32 4 -1 -1 -1; u8 0; i32 1; str "done" } end }
      end
    }
    end
  }
  end
}
end
EOF
"$pack" "$work/tick.kvxd" "$work/tick.kvx" || fail "cannot pack the object"

# run NAME ARGS...: 60 pulses (1020 ms) after the load; the messages the object sent, in
# order, go to NAME.sent.
run() {
  name=$1
  shift
  "$player" --timeout-ms 240000 --png none --pulses 60 "$@" "$work/tick.kvx" \
    >"$work/$name.out" 2>"$work/$name.err" || fail "$name: $(cat "$work/$name.err")"
  awk '$2 == 2129 { print $4 }' "$work/$name.out" | tr -d '"' | tr '\n' ' ' >"$work/$name.sent"
}

for name in first second; do
  run $name
  sent=$(cat "$work/$name.sent")
  before=$(echo "$sent" | awk '{ for (i = 1; i <= NF && $i != "done"; ++i) n += $i == "tick"; print n + 0 }')
  total=$(echo "$sent" | awk '{ for (i = 1; i <= NF; ++i) n += $i == "tick"; print n + 0 }')
  case "$sent" in
    "started "*" done "*) ;;
    *) fail "$name: the object sent '$sent'" ;;
  esac
  [ "$before" -ge 3 ] && [ "$before" -le 4 ] ||
    fail "$name: $before ticks before the 400 ms sound was done, not 3 or 4 ($sent)"
  [ "$total" -ge 9 ] || fail "$name: $total ticks in 1020 ms ($sent)"
done
cmp -s "$work/first.out" "$work/second.out" || fail "two runs differ: $(diff "$work/first.out" "$work/second.out" | head -5)"

# Fed a byte at a time, the load takes more pulses but the world runs as before.
run bytes --block 1
cmp -s "$work/first.sent" "$work/bytes.sent" ||
  fail "fed by bytes the object sent '$(cat "$work/bytes.sent")', not '$(cat "$work/first.sent")'"
first_pulses=$(awk '$1 == "pulses" { print $2 }' "$work/first.out")
byte_pulses=$(awk '$1 == "pulses" { print $2 }' "$work/bytes.out")
[ "$byte_pulses" -ge $((first_pulses + 3000)) ] ||
  fail "fed by bytes the run took $byte_pulses pulses, by blocks $first_pulses"
echo "plenar-player clock: ok"
