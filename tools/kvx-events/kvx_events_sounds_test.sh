#!/bin/sh
# Sounds of an object file played by its world-start event on kvx-events' clock: a play
# that repeats plays again at each end and fires its sound-done event after the last one,
# and a looping play replays for ever without it.
# usage: kvx_events_sounds_test.sh KVX_EVENTS KVXF_PACK
set -eu
events=$1
pack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "kvx-events sounds: $*" >&2
  exit 1
}

# A file with the sound "bell", 100 ms of 8-bit mono WAVE at 8000 Hz; its world-start event
# plays the bell with the LOOP and REPEAT given, and a sound-done event watches the bell.
object() {
  cat <<EOF2
version "0951"
object HEAD { head 1 0 0 0 "sounds" nostr nostr nostr 0 0 nostr }
object "7403" {
  chunk 7499 {
    str "bell"; str "bell.wav"; u32 844
    hex 52494646 44030000 57415645 666d7420 10000000 0100 0100 401f0000 401f0000 0100 0800
    hex 64617461 20030000
    fill 800 128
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
      chunk 72AS { chunk 7407 { u8 0; i32 1 -1 -1 -1; u8 0; i32 1; str "bell"; u8 $1; i32 $2 0 0 } end }
      end
    }
    chunk 7309 {
      chunk 7399 { i32 702; i32 1; str "bell"; u8 1 1; str "Bell done" }
      chunk 72AS { end }
      end
    }
    end
  }
  end
}
end
EOF2
}

# Twenty frames of 50 ms after the world starts.
{
  echo 8
  i=0
  while [ $i -lt 20 ]; do
    echo "frame 50"
    i=$((i + 1))
  done
} >"$work/script"

# LOOP REPEAT and the frames in which the bell is done (none: the line is absent). The play
# starts in frame 2 (the world starts in frame 1) and each play of 100 ms is heard ending
# two frames later; its sound-done record fires in the frame after that.
while read -r loop repeat done_frames; do
  object "$loop" "$repeat" >"$work/bell.kvxd"
  "$pack" "$work/bell.kvxd" "$work/bell.kvx" || fail "cannot pack loop $loop repeat $repeat"
  "$events" --object "$work/bell.kvx" "$work/script" >"$work/out" 2>"$work/err" ||
    fail "loop $loop repeat $repeat: $(cat "$work/err")"
  got=$(awk -F '\t' '$2 == "Sound completion" && $3 == "Bell done" { printf "%s%s", sep, $1; sep = "," }' "$work/out")
  [ "$got" = "${done_frames:-}" ] ||
    fail "loop $loop repeat $repeat: the bell was done in frames '$got', not '${done_frames:-}'"
done <<'CASES'
0 1 5
0 3 9
1 1 
1 3 
CASES
echo "kvx-events sounds: ok"
