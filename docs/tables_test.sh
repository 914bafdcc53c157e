#!/bin/sh
# The guides' tables say what the programs do: every command a script parser takes is in
# its guide's command table and every command there is taken; every method of the
# control's table answers as the table says.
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

compare() {
  guide=$1 parser=$2
  documented "$source/$guide" >"$work/documented"
  taken "$source/$parser" >"$work/taken"
  [ -s "$work/documented" ] || fail "$guide: no command table"
  [ -s "$work/taken" ] || fail "$parser: no rule table"
  for c in $(comm -13 "$work/documented" "$work/taken"); do
    fail "$guide: the parser takes $c, the guide does not say"
  done
  for c in $(comm -23 "$work/documented" "$work/taken"); do
    fail "$guide: documents $c, which the parser does not take"
  done
}
compare docs/scripts/plenar-host.md platform/plenar_host/script.cpp
compare docs/scripts/xtra-host.md platform/xtra_host/script.cpp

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
