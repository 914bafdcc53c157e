#!/bin/sh
# The guides' tables say what the programs do: every command a script parser takes is in
# its guide's command table and every command there is taken (plenar-host, xtra-host,
# formdraw, brindle, kvx-play, plotdraw); every property of plotdraw's property table is
# taken; every method of the control's table answers as the table says.
#
#   tables_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd) || exit 2
source=$(cd "$2" && pwd) || exit 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
unset DISPLAY WAYLAND_DISPLAY
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The commands of a guide's "| command | does |" table: the first word of each quoted
# term of a row's first cell, one a line.
documented() {
  awk '
    /^\| command \|/ { table = 1; next }
    table && !/^\|/ { table = 0 }
    table && /^\|[^|]*`/ {
      cell = $0; gsub(/\\\|/, "/", cell); sub(/^\| */, "", cell); sub(/ *\|.*/, "", cell)
      while (match(cell, /`[^`]*`/)) {
        term = substr(cell, RSTART + 1, RLENGTH - 2); cell = substr(cell, RSTART + RLENGTH)
        split(term, word, " "); print word[1]
      }
    }' "$1" | sort -u
}

# The commands of a parser's rule table: its {"name", ...} entries.
taken() { grep -o '{"[a-z][a-z-]*", ' "$1" | sed 's/{"\([^"]*\)", /\1/' | sort -u; }

# The commands of a table named kCommands among other tables of the same file (plotdraw):
# the {"name", ...} rows between its opening and its closing "};".
rows() {
  sed -n '/kCommands\[\] = {/,/^};/p' "$1" | grep -o '{"[a-z][a-z-]*", ' |
    sed 's/{"\([^"]*\)", /\1/' | sort -u
}

# The commands of a parser written as a chain of tests on the command word (formdraw,
# brindle): each "cmd == "name"" and "w[0] != "name"" test.
tested() {
  cat "$@" | grep -o 'cmd == "[a-z-]*"\|w\[0\] != "[a-z-]*"' | sed 's/.*"\(.*\)"/\1/' | sort -u
}

# kvx-play's script input: the names its Knows list holds.
known() {
  sed -n '/::Knows(/,/^}/p' "$1" | grep -o '"[a-z-]*"' | tr -d '"' | sort -u
}

# compare GUIDE HOW PARSER...: HOW (taken, rows, tested or known) reads the parsers' commands.
compare() {
  guide=$1 how=$2 parser=$3
  shift 2
  documented "$source/$guide" >"$work/documented"
  (cd "$source" && $how "$@") >"$work/taken"
  [ -s "$work/documented" ] || fail "$guide: no command table"
  [ -s "$work/taken" ] || fail "$parser: no commands found"
  for c in $(comm -13 "$work/documented" "$work/taken"); do
    fail "$guide: the parser takes $c, the guide does not say"
  done
  for c in $(comm -23 "$work/documented" "$work/taken"); do
    fail "$guide: documents $c, which the parser does not take"
  done
}
compare docs/scripts/plenar-host.md taken platform/plenar_host/script.cpp
compare docs/scripts/xtra-host.md taken platform/xtra_host/script.cpp
compare docs/scripts/formdraw.md tested tools/formdraw/script.cpp
compare docs/scripts/brindle.md tested tools/brindle/brindle_run.cpp
compare docs/scripts/kvx-play.md known tools/common/play_script.cpp
# plotdraw's own commands (formdraw's are formdraw's guide's): the plot's and the editor's,
# one row each of its table.
compare docs/scripts/plotdraw.md rows tools/plotdraw/plot_commands.cpp

# Every documented command reaches its program as a command: a script of the command
# alone may be refused for its arguments, never as an unknown command.
host=$build/platform/plenar_host/plenar-host
if [ -x "$host" ]; then
  for c in $(documented "$source/docs/scripts/plenar-host.md"); do
    printf '%s\n' "$c" | "$host" --headless --library /nonexistent --script - none.kvx \
      >/dev/null 2>"$work/err"
    ! grep -q "unknown command" "$work/err" || fail "plenar-host refuses $c: $(cat "$work/err")"
  done
fi

# Every property of plotdraw's property table is one the plot's property paths take: a
# script getting each prints its value and no error line.
plotdraw=$build/tools/plotdraw/plotdraw
if [ -x "$plotdraw" ]; then
  awk '/^\| property \|/ { t = 1; next } t && !/^\|/ { t = 0 }
    t && /^\| `/ { c = $0; sub(/^\| */, "", c); sub(/ *\|.*/, "", c)
      while (match(c, /`[^`]*`/)) { print substr(c, RSTART + 1, RLENGTH - 2); c = substr(c, RSTART + RLENGTH) } }' \
    "$source/docs/scripts/plotdraw.md" >"$work/properties"
  [ -s "$work/properties" ] || fail "plotdraw.md: no property table"
  sed 's/^/get /' "$work/properties" >"$work/get.txt"
  LC_ALL=C "$plotdraw" --script "$work/get.txt" "$work/properties.png" >"$work/got" 2>&1 ||
    fail "plotdraw on the property table: exit $?: $(cat "$work/got")"
  grep '^error ' "$work/got" | while read -r line; do echo "FAIL: plotdraw.md: $line"; done
  grep -q '^error ' "$work/got" && failures=$((failures + 1))
  while read -r p; do
    grep -q "^get $p = " "$work/got" || fail "plotdraw.md: no value for $p"
  done <"$work/properties"
fi

# The control's methods answer as page-authors.md's table says: TriggerEvent and
# TriggerAction true only for an event the object has, GetActionStatus -1 for none,
# LoadKorvex a name relative to the page, PostSnapshotPNG false when nothing was posted.
library=$build/platform/plenar_host/libplenar.so
scene=$build/samples/scene.kvx
if [ -x "$host" ] && [ -f "$library" ] && [ -f "$scene" ]; then
  for method in TriggerEvent TriggerAction GetActionStatus LoadKorvex PostSnapshotPNG; do
    grep -q "^| $method(" "$source/docs/page-authors.md" || fail "page-authors.md: no $method"
  done
  mkdir "$work/page" "$work/page/objects"
  cp "$scene" "$work/page/objects/scene.kvx"
  cp "$scene" "$work/page/objects/again.kvx"
  printf '<object id=v type=application/x-korvex-object width=64 height=48>\n<param name=SRC value=objects/scene.kvx></object>\n' \
    >"$work/page/page.html"
  cat >"$work/methods" <<'EOF'
wait-loaded 100000
call TriggerEvent Spin
call TriggerEvent NoSuchEvent
call TriggerAction Spin null
call TriggerAction NoSuchEvent null
call GetActionStatus NoSuchEvent
call PostSnapshotPNG null null
call LoadKorvex objects/again.kvx
wait-loaded 100000
get SRC
EOF
  (cd "$work/page" && "$host" --headless --library "$library" --timeout 120 \
    --script "$work/methods" page.html) >"$work/out" 2>"$work/err" ||
    fail "the methods' run: exit $?: $(cat "$work/err")"
  grep '^call \|^get ' "$work/out" >"$work/answers"
  cat >"$work/expected" <<'EOF'
call v TriggerEvent = true
call v TriggerEvent = false
call v TriggerAction = true
call v TriggerAction = false
call v GetActionStatus = -1
call v PostSnapshotPNG = false
call v LoadKorvex ok
EOF
  grep -v '^get ' "$work/answers" | diff "$work/expected" - >/dev/null ||
    fail "the methods answer otherwise: $(cat "$work/answers")"
  grep -q '^get v SRC = ".*objects/again.kvx"$' "$work/answers" ||
    fail "LoadKorvex did not open the page's relative name: $(cat "$work/answers")"
else
  echo "tables: the control or the scene sample is not built; methods skipped"
fi

if [ $failures -ne 0 ]; then
  echo "tables: $failures failures"
  exit 1
fi
echo "tables: the guides' tables match the programs"
