#!/bin/sh
# Every tool keeps the command-line conventions: --help prints the usage on standard
# output and succeeds; an unknown option prints it on standard error and fails with the
# tool's usage status; no arguments fail (or do what the tool does without any, writing
# nothing unasked); a missing, an empty and a garbage input fail with a message; a
# truncated object file fails with its load status in words, other truncated inputs may
# keep what they hold but must not crash. Each run starts in an empty
# folder and may leave behind only the output it was asked for, and only when it
# succeeded. Without a display, tools that would open a window must say so and end. An
# output goes only where it was asked for (the second table).
# Usage: tool_conventions_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Settings and caches go to this run's own folders, never the working one.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
unset DISPLAY WAYLAND_DISPLAY
export KVX_BROWSER=none
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The tools, one a line:
#   NAME  USAGE-STATUS  INPUT-RUN  SAMPLE
# INPUT-RUN: the arguments of a run on one input file, IN standing for the file and OUT
# for an output the run is asked to write ("<IN" feeds the file on standard input;
# "=NAME", no argument, is a file the tool writes by default when it succeeds; a leading
# "?" says an empty file is a good input); "-" for a tool without an input file. SAMPLE: a good input (@b/ in the build folder, @s/ in
# the sources) whose first half is the truncated input; "-" for none. A tool whose sample
# is an object file names the load status in words when its input is no object file.
# (plenar-host reports a load as the control does, in its status texts and events.)
tools='
kvxf-chunk                1  decode|--method|1|<IN                       @s/samples/chunk/sample.txt
kvxf-pack                 1  ?IN|OUT.kvx                                 @s/samples/objects/classic.kvxd
kvxf-dump                 1  IN                                          @b/samples/classic.kvx
kvx-expr                  1  IN|1+1                                      @b/samples/classic.kvx
kvx-image                 1  to-png|IN|OUT.png                           -
kvx-events                1  --object|IN|/dev/null                       @b/samples/classic.kvx
kvx-cis                   2  decode|IN|OUT.png                           -
kvx-mesh-topo             2  IN.obj                                      -
kvx-mesh                  2  stats|IN.obj                                -
kvx-mesh-import           1  IN.obj|OUT.kvx                              -
kvx-raster                2  -                                           -
kvx-raster-golden-check   2  -                                           -
kvx-play                  1  --frames|1|IN|=frame-0001.png               @b/samples/classic.kvx
kvx-anim                  1  --at|0|IN|Box                               @b/samples/classic.kvx
plenar-player             1  --pulses|1|IN|=p0-0001.png                  @b/samples/classic.kvx
plenar-socket-host        1  -                                           -
kvx-walk                  1  IN|</dev/null                               @b/samples/classic.kvx
kvx-render                2  IN|OUT.png                                  @b/samples/classic.kvx
kvx-speech                1  -                                           -
kvx-speech-train          1  --codec|lq36|--out|OUT.inc|IN               -
kvx-music                 1  decode|IN|OUT.wav                           -
kvx-music-train           1  -                                           -
kvx-sound                 1  render|IN|--out|OUT.wav                     @b/samples/classic.kvx
formdump                  2  IN|OUT.dfm                                  -
plenar-host               1  -                                           -
formdraw                  1  IN|OUT.png                                  -
plotdraw                  1  --form|IN|OUT.png                           -
propfile                  1  TgPropertySpecimen|IN|OUT.txt               -
opc-sim                   1  ?--timeline|IN|--serve|sock                 -
kvx-patch                 1  -                                           -
plenar-regsvr             1  -                                           -
qmxcont                   1  list|IN                                     -
plenar-settings           1  -                                           -
xtra-art                  1  -                                           -
brindle                   1  -                                           -
make-test-video           2  -                                           -
xtra-host                 1  ?IN                                         -
'

program() { find "$build" -name "$1" -type f -perm -u+x 2>/dev/null | head -n 1; }

# What the working folder holds besides the names given, one a line.
leftovers() {
  ls -A | while read -r f; do
    keep=0
    for k in "$@"; do [ "$f" = "$k" ] && keep=1; done
    [ $keep = 1 ] || echo "$f"
  done
}

# run TOOL LABEL ARGS...: runs in a fresh empty folder (files made by the caller stay) with
# a hang bound; sets status, out, err.
run() {
  tool=$1 label=$2
  shift 2
  input=/dev/null
  for a in "$@"; do
    case $a in "<"*) input=${a#<} ;; esac
  done
  # Stand-ins: "<FILE" is standard input, "=NAME" no argument.
  timeout 120 sh -c '
    program=$1; input=$2; shift 2
    for a in "$@"; do shift; case $a in "<"* | "="*) ;; *) set -- "$@" "$a" ;; esac; done
    exec "$program" "$@" < "$input"' sh "$(program "$tool")" "$input" "$@" > "$work/out" 2> "$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  [ $status -ne 124 ] || fail "$tool $label: did not end"
  [ $status -lt 126 ] || fail "$tool $label: crashed or did not start (status $status): $err"
}

fresh() {
  rm -rf "$work/cwd"
  mkdir "$work/cwd"
  cd "$work/cwd"
}

echo "$tools" | while read -r name usage input_run sample; do
  [ -n "$name" ] || continue
  if [ -z "$(program "$name")" ]; then
    echo "$name: not built, skipped"
    continue
  fi

  fresh
  run "$name" --help --help
  [ $status -eq 0 ] || fail "$name --help: status $status"
  [ -n "$out" ] || fail "$name --help: no usage on standard output"
  case $out in *sage*) ;; *) fail "$name --help: the output is no usage: $out" ;; esac
  [ -z "$err" ] || fail "$name --help: writes to standard error: $err"
  [ -z "$(leftovers)" ] || fail "$name --help: wrote $(leftovers)"

  fresh
  run "$name" "an unknown option" --no-such-option
  [ $status -eq "$usage" ] || fail "$name --no-such-option: status $status, not $usage"
  [ -z "$out" ] || fail "$name --no-such-option: writes to standard output: $out"
  case $err in *sage*) ;; *) fail "$name --no-such-option: no usage on standard error: $err" ;; esac
  [ -z "$(leftovers)" ] || fail "$name --no-such-option: wrote $(leftovers)"

  fresh
  run "$name" "without arguments"
  [ $status -ne 0 ] || fail "$name without arguments: succeeds"
  [ -n "$err" ] || fail "$name without arguments: fails without a word"
  [ -z "$(leftovers)" ] || fail "$name without arguments: wrote $(leftovers)"

  [ "$input_run" != - ] || continue
  empty_ok=0
  case $input_run in "?"*) empty_ok=1 input_run=${input_run#?} ;; esac
  # The input file's name: IN with the ending the run gives it.
  file=$(echo "$input_run" | tr '|' '\n' | sed -n 's/^<\{0,1\}\(IN[.a-z]*\)$/\1/p' | head -n 1)
  outputs=$(echo "$input_run" | tr '|' '\n' | sed -n 's/^=\{0,1\}\(OUT[.a-z]*\)$/\1/p; s/^=\(.*\)$/\1/p')
  # shellcheck disable=SC2086
  for kind in missing empty garbage truncated; do
    fresh
    case $kind in
      missing) case $input_run in *"<IN"*) continue ;; esac ;;
      empty)
        [ $empty_ok = 0 ] || continue
        : > "$file" ;;
      garbage)
        # Bytes no format of the system takes: neither a magic, a tag nor text.
        awk 'BEGIN { for (i = 0; i < 4096; ++i) printf "%c", 128 + (i * 37) % 100 }' > "$file" ;;
      truncated)
        [ "$sample" != - ] || continue
        case $sample in @b/*) path=$build/${sample#@b/} ;; *) path=$source/${sample#@s/} ;; esac
        if [ ! -f "$path" ]; then
          echo "$name: $path not built, truncated input skipped"
          continue
        fi
        size=$(wc -c < "$path")
        head -c $((size / 2)) "$path" > "$file" ;;
    esac
    old_ifs=$IFS
    IFS='|'
    set -- $(echo "$input_run" | sed "s/IN[.a-z]*/$file/")
    IFS=$old_ifs
    run "$name" "on a $kind input" "$@"
    if [ $kind = truncated ]; then
      # Whatever loaded may be used; a failure must come with a message. An object file
      # cut short is not the object: its load fails.
      [ $status -eq 0 ] || [ -n "$err" ] || fail "$name on a $kind input: fails without a word"
      case $sample in
        *.kvx)
          [ $status -ne 0 ] || fail "$name on a $kind input: succeeds"
          case $err in
            *"status -12: the data ends before the object does"*) ;;
            *) fail "$name on a $kind input: the load status is not in words: $err" ;;
          esac ;;
      esac
      if [ $status -eq 0 ]; then
        rest=$(leftovers "$file" $outputs)
      else
        rest=$(leftovers "$file")
      fi
    else
      [ $status -ne 0 ] || fail "$name on a $kind input: succeeds"
      [ -n "$err" ] || fail "$name on a $kind input: fails without a word"
      case $kind$sample in
        missing*) ;;
        *.kvx)
          case $err in
            *"status -14: not an object file (wrong magic)"*) ;;
            *) fail "$name on a $kind input: the load status is not in words: $err" ;;
          esac ;;
      esac
      rest=$(leftovers "$file")
    fi
    [ -z "$rest" ] || fail "$name on a $kind input: wrote $rest"
  done
done > "$work/report"
# A tool writes only where it was asked. Each run below succeeds as written (OUT standing
# for the output with its ending, @b/ and @s/ as above); the same run must fail, writing
# nothing, when OUT is in a folder that does not exist or is a file of another kind, and
# (NAMED 1: OUT is a plain argument, whose ending says its kind) when OUT has another
# ending. Run again over its own output, it succeeds.
#   NAME  RUN  ENDING  NAMED
outputs='
plotdraw         OUT                                         .png  1
kvx-render       @b/samples/classic.kvx|OUT                  .png  1
kvx-mesh-import  /usr/share/assimp/models/OFF/Wuson.off|OUT  .kvx  1
kvxf-pack        @s/samples/objects/classic.kvxd|OUT         .kvx  0
propfile         TgPropertySpecimen|OUT                      .txt  0
'
echo "$outputs" | while read -r name run_args ending named; do
  [ -n "$name" ] || continue
  [ -n "$(program "$name")" ] || continue
  args=$(echo "$run_args" | sed "s|@b/|$build/|g; s|@s/|$source/|g")
  sample=$(echo "$args" | tr '|' '\n' | grep '^/' | head -n 1)
  if [ -n "$sample" ] && [ ! -f "$sample" ]; then
    echo "$name: $sample not built, outputs skipped"
    continue
  fi
  for case in good missing-folder other-kind other-ending again; do
    [ $case != other-ending ] || [ "$named" = 1 ] || continue
    [ $case = again ] || fresh
    case $case in
      good | again) target=out$ending ;;
      missing-folder) target=no-such-folder/out$ending ;;
      other-kind) target=victim$ending
        printf 'KEEP\000ME' > "$target" ;;
      other-ending) target=out.kvxd
        [ "$ending" != .kvxd ] || target=out.png ;;
    esac
    old_ifs=$IFS
    IFS='|'
    # shellcheck disable=SC2086
    set -- $(echo "$args" | sed "s|OUT|$target|")
    IFS=$old_ifs
    run "$name" "writing $case" "$@"
    if [ $case = good ] || [ $case = again ]; then
      [ $status -eq 0 ] || fail "$name writing $case: status $status: $err"
      [ -s "$target" ] || fail "$name writing $case: wrote no $target"
      continue
    fi
    [ $status -ne 0 ] || fail "$name writing $case: succeeds"
    [ -n "$err" ] || fail "$name writing $case: fails without a word"
    if [ $case = other-kind ]; then
      [ "$(od -An -c "$target" | tr -d ' ')" = 'KEEP\0ME' ] || fail "$name writing $case: replaced it"
      [ -z "$(leftovers "$target")" ] || fail "$name writing $case: wrote $(leftovers "$target")"
    else
      [ -z "$(leftovers)" ] || fail "$name writing $case: wrote $(leftovers)"
    fi
  done
done >> "$work/report"
cat "$work/report"
if grep -q '^FAIL' "$work/report"; then
  echo "tool_conventions: failures"
  exit 1
fi
echo "tool_conventions: all tools keep the conventions"
