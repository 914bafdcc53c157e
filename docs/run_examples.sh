#!/bin/sh
# Runs the examples of the guides with the built programs, so that a guide cannot say what
# the programs no longer do.
#
#   run_examples.sh BUILD_DIR PAGE.md...
#
# Each page runs in a scratch folder of its own, its fenced blocks in order. A block is
# marked by words after its language on the opening fence (a renderer shows only the
# language):
#   file=NAME   the block's text is written to NAME, for the blocks after it
#   run         the block runs under "sh -e" in the scratch folder and must exit 0;
#   run=N       ... must exit with status N
#   output      lines the run before it must print on standard output, in this order
#               (lines it prints between them are allowed)
# Other blocks are only shown; a block in the language sh must be marked run. The programs are on PATH, XDG_CONFIG_HOME points into the
# scratch folder (the player's settings store starts empty there) and no display is used.
set -u
build=$(cd "$1" && pwd) || exit 2
shift
failures=0

PATH=$build/platform/plenar_host:$build/platform/xtra_host:$PATH
for d in "$build"/tools/*/; do PATH=$d:$PATH; done
export PATH
unset DISPLAY WAYLAND_DISPLAY

fail() {
  echo "FAIL $page: $*" >&2
  failures=$((failures + 1))
}

for page in "$@"; do
  scratch=$(mktemp -d) || exit 2
  blocks=$scratch/.blocks
  mkdir "$blocks"
  # Split the page: NNN.file (with NNN.name), NNN.run (with NNN.status), NNN.output.
  awk -v dir="$blocks" '
    /^```/ {
      if (!open) {
        open = 1; n++; out = ""; kind = ""
        count = split(substr($0, 4), word, " ")
        for (i = 1; i <= count; i++) {
          if (word[i] == "run") { kind = "run"; status = 0 }
          else if (word[i] ~ /^run=[0-9]+$/) { kind = "run"; status = substr(word[i], 5) }
          else if (word[i] == "output") kind = "output"
          else if (word[i] ~ /^file=./) { kind = "file"; name = substr(word[i], 6) }
          else continue
          out = sprintf("%s/%03d.%s", dir, n, kind)
          printf "" > out
          if (kind == "run") print status > sprintf("%s/%03d.status", dir, n)
          if (kind == "file") print name > sprintf("%s/%03d.name", dir, n)
        }
        # A shell example nobody runs could drift unseen.
        if (word[1] == "sh" && kind != "run") {
          print "block " n " shows commands but is not marked run" > "/dev/stderr"
          bad = 1
        }
        kind = ""
        next
      }
      open = 0
      if (out != "") close(out)
      out = ""
      next
    }
    open && out != "" { print > out }
    END {
      if (open) { print "unclosed block" > "/dev/stderr"; bad = 1 }
      exit bad
    }
  ' "$page" || { fail "cannot split"; continue; }
  for block in "$blocks"/*.file "$blocks"/*.run "$blocks"/*.output; do
    [ -e "$block" ] && echo "$block"
  done | sort | while read -r block; do
    number=${block%.*}
    case $block in
      *.file)
        name=$(cat "$number.name")
        mkdir -p "$scratch/$(dirname "$name")"
        cp "$block" "$scratch/$name"
        ;;
      *.run)
        expected=$(cat "$number.status")
        (cd "$scratch" && XDG_CONFIG_HOME=$scratch/.config sh -e "$block") \
          >"$blocks/last.out" 2>"$blocks/last.err"
        status=$?
        if [ "$status" -ne "$expected" ]; then
          echo "FAIL $page: block $(basename "$number") exited $status, not $expected:" >&2
          sed 's/^/  | /' "$block" >&2
          tail -n 20 "$blocks/last.err" | sed 's/^/  stderr: /' >&2
          echo x >>"$blocks/failed"
        fi
        ;;
      *.output)
        # Every line of the block, in order, among the lines the run printed.
        if ! awk 'NR == FNR { want[++n] = $0; next }
                  k < n && $0 == want[k + 1] { k++ }
                  END { if (k < n) { print "missing: " want[k + 1] > "/dev/stderr"; exit 1 } }' \
            "$block" "$blocks/last.out" 2>"$blocks/last.diff"; then
          echo "FAIL $page: output block $(basename "$number") does not match:" >&2
          sed 's/^/  /' "$blocks/last.diff" >&2
          sed 's/^/  printed: /' "$blocks/last.out" | head -n 40 >&2
          echo x >>"$blocks/failed"
        fi
        ;;
    esac
  done
  if [ -e "$blocks/failed" ]; then
    failures=$((failures + $(wc -l <"$blocks/failed")))
  elif ! ls "$blocks"/*.run >/dev/null 2>&1; then
    fail "no runnable example"
  else
    echo "ok $page"
  fi
  rm -rf "$scratch"
done
[ "$failures" -eq 0 ]
