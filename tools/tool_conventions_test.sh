#!/bin/sh
# Every tool keeps the command-line conventions: --help prints the usage on standard
# output and succeeds; an unknown option prints it on standard error and fails with the
# tool's usage status, and -h is --help; no arguments fail (or do what the tool does
# without any, writing nothing unasked); a missing, an empty and a garbage input fail with
# a message; a truncated object file fails with its load status in words, other truncated
# inputs may keep what they hold but must not crash; an endless input (/dev/zero) ends the
# run with a message, never a signal. Each run starts in an empty
# folder and may leave behind only the output it was asked for, and only when it
# succeeded. Without a display, tools that would open a window must say so and end. An
# output goes only where it was asked for (the second table), and so do the files a tool
# writes into a folder (the third).
# Usage: tool_conventions_test.sh BUILD_DIR SOURCE_DIR
set -u
# Absolute: every run starts in a folder of its own.
build=$(cd "$1" && pwd) || exit 1
source=$(cd "$2" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Settings and caches go to this run's own folders, never the working one.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$work/help"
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

# The build lists its programs (tools/programs.txt, "NAME PATH" a line), so a new tool is
# found here without anyone adding it.
programs=$build/tools/programs.txt
[ -f "$programs" ] || { echo "tool_conventions: no $programs; configure the build again"; exit 1; }
program() {
  path=$(awk -v name="$1" '$1 == name { print $2 }' "$programs")
  [ -x "$path" ] && echo "$path"
}

# What the working folder holds besides the names given, one a line.
leftovers() {
  ls -A | while read -r f; do
    keep=0
    for k in "$@"; do [ "$f" = "$k" ] && keep=1; done
    [ $keep = 1 ] || echo "$f"
  done
}

# victim [bare]: a file of another kind than the output's, which a run must keep: bytes of
# no kind, or for bare output (which replaces only bytes of no kind) an object file's start.
victim() {
  [ -z "${1:-}" ] || printf 'KVXF'
  printf 'KEEP\000ME'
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

# Every program of the build has its line in the table above.
while read -r name path; do
  echo "$tools" | awk -v name="$name" '$1 == name { found = 1 } END { exit !found }' ||
    fail "$name: a program of the build without its line in the tools' table"
done < "$programs" > "$work/report"

echo "$tools" | while read -r name usage input_run sample; do
  [ -n "$name" ] || continue
  if [ -z "$(program "$name")" ]; then
    echo "$name: not built, skipped"
    continue
  fi

  fresh
  run "$name" --help --help
  # Kept for the outputs' and folders' tables below, which read the same usage.
  [ $status -ne 0 ] || cp "$work/out" "$work/help/$name"
  [ $status -eq 0 ] || fail "$name --help: status $status"
  [ -n "$out" ] || fail "$name --help: no usage on standard output"
  case $out in *sage*) ;; *) fail "$name --help: the output is no usage: $out" ;; esac
  [ -z "$err" ] || fail "$name --help: writes to standard error: $err"
  [ -z "$(leftovers)" ] || fail "$name --help: wrote $(leftovers)"
  cp "$work/out" "$work/help-text"
  run "$name" -h -h
  [ $status -eq 0 ] && cmp -s "$work/out" "$work/help-text" ||
    fail "$name -h: not what --help prints (status $status)"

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

  if [ "$input_run" = - ]; then
    # Without an input file: /dev/zero as the only argument and as standard input.
    fresh
    run "$name" "given /dev/zero" /dev/zero "</dev/zero"
    [ $status -eq 0 ] || [ -n "$err" ] || fail "$name given /dev/zero: fails without a word"
    [ -z "$(leftovers)" ] || fail "$name given /dev/zero: wrote $(leftovers)"
    continue
  fi
  empty_ok=0
  case $input_run in "?"*) empty_ok=1 input_run=${input_run#?} ;; esac
  # The input file's name: IN with the ending the run gives it.
  file=$(echo "$input_run" | tr '|' '\n' | sed -n 's/^<\{0,1\}\(IN[.a-z]*\)$/\1/p' | head -n 1)
  outputs=$(echo "$input_run" | tr '|' '\n' | sed -n 's/^=\{0,1\}\(OUT[.a-z]*\)$/\1/p; s/^=\(.*\)$/\1/p')
  # shellcheck disable=SC2086
  for kind in missing empty garbage truncated endless; do
    fresh
    case $kind in
      missing) case $input_run in *"<IN"*) continue ;; esac ;;
      # A device that never ends, under the input's own name (its ending says its kind).
      endless) ln -s /dev/zero "$file" ;;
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
        missing* | endless*) ;;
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
done >> "$work/report"
# A tool writes only where it was asked. Each file a tool writes is named OUT in its usage
# (OUT.png when the name must end so; after the option that names it), and every output a
# program's usage names has a line here:
#   NAME  USAGE  RUN  ENDING  NAMED
# USAGE: the output as the usage names it (an option and OUT joined by "|"). RUN: a run
# that succeeds as written, OUT standing for the output with its ending, @b/ and @s/ as
# above and @m/NAME.ENDING for the output an earlier line's run of NAME made. The same run
# must fail, writing nothing, when OUT is in a folder that does not exist or is a file of
# another kind, and (NAMED 1: OUT is a plain argument, whose ending says its kind) when OUT
# has another ending; run again over its own output, it succeeds. A sixth word "bare": the
# output is bare coded bytes, which no file's start tells apart from other bare bytes, so
# the file of another kind tried is one a tool writes (an object file's start). A
# program that runs scripts names the commands that write files in its usage (after
# "script commands"), each as COMMAND|OUT; RUN then feeds the script on standard input as
# "<<LINES", a "+" standing for a blank and a ";" for a line's end. RUN "-": not tried here
# (a command of the window's; opc-sim's log, which holds lines only once a client has come:
# the transport test's runs write it).
outputs='
plotdraw         OUT.png              OUT                                                   .png   1
formdraw         OUT.png              @s/tools/formdraw/forms/buttons.txt|OUT               .png   1
kvx-render       OUT.png              @b/samples/classic.kvx|OUT                            .png   1
kvx-mesh-import  OUT.kvx              /usr/share/assimp/models/OFF/Wuson.off|OUT            .kvx   1
kvxf-pack        OUT                  @s/samples/objects/classic.kvxd|OUT                   .kvx   0
propfile         OUT                  TgPropertySpecimen|OUT                                .txt   0
formdump         --sample|OUT         --sample|OUT                                          .txt   1
formdump         OUT                  @m/formdump.txt|OUT                                   .txt   1
make-test-video  OUT                  avi-raw|OUT|--size|16x16|--frames|1                   .avi   1
kvx-sound        --out|OUT.wav        render|@b/samples/sound.kvx|--seconds|1|--out|OUT     .wav   0
plenar-host      --snapshot|OUT.png   --headless|--library|@b/platform/plenar_host/libplenar.so|--timeout|60|--snapshot|OUT|@b/samples/classic.kvx  .png  0
plenar-host      snapshot|OUT.png     --headless|--library|@b/platform/plenar_host/libplenar.so|--timeout|60|--script|-|@b/samples/classic.kvx|<<snapshot+OUT  .png  0
plenar-host      window-png|OUT.png   --headless|--library|@b/platform/plenar_host/libplenar.so|--timeout|60|--script|-|@b/samples/classic.kvx|<<window-png+OUT  .png  0
plenar-host      screen-png|OUT.png   -                                                     .png   0
plenar-host      save-stream|OUT      --headless|--library|@b/platform/plenar_host/libplenar.so|--timeout|60|--script|-|@b/samples/classic.kvx|<<save-stream+OUT  .bin  0
kvx-image        OUT.chunk            to-chunk|--format|CIMG|@m/plotdraw.png|OUT            .chunk 1
kvx-image        OUT.png              to-png|@m/kvx-image.chunk|OUT                         .png   1
kvx-cis          OUT.cis              encode|@m/plotdraw.png|OUT                            .cis   1
kvx-cis          OUT.png              decode|@m/kvx-cis.cis|OUT                             .png   1
kvx-mesh         OUT.kvms             encode|/usr/share/assimp/models/OBJ/box.obj|OUT       .kvms  1
kvx-mesh         OUT.obj              decode|@m/kvx-mesh.kvms|OUT                           .obj   1
kvx-speech       OUT.lr24             encode|--codec|lr24|/usr/share/codec2/raw/hts1a.raw|OUT  .lr24  1  bare
kvx-speech       OUT.raw              decode|--codec|lr24|@m/kvx-speech.lr24|OUT            .raw   1  bare
kvx-speech       OUT.wav              decode|--codec|lr24|@m/kvx-speech.lr24|OUT            .wav   1
kvx-speech       OUT.lq36             encode|--codec|lq36|/usr/share/codec2/raw/hts1a.raw|OUT  .lq36  1  bare
kvx-speech-train --out|OUT            --codec|lq36|--passes|1|--out|OUT|@m/kvx-speech.wav   .inc   0
kvx-music-train  --out|OUT            --class|8|--passes|1|--seconds|1|--out|OUT|@m/kvx-speech.wav  .inc  0
kvx-music        OUT.music            encode|--variant|MB8|@m/kvx-speech.wav|OUT            .music 1  bare
kvx-music        OUT.wav              decode|--variant|MB8|@m/kvx-music.music|OUT           .wav   1
kvx-patch        OUT                  make|/bin/true|/bin/false|OUT                         .kvp   0
kvx-patch        OUT                  apply|/bin/true|@m/kvx-patch.kvp|OUT                  .bin   0  bare
plotdraw         png|OUT.png          --script|-|../plotdraw-main.png|<<png+OUT             .png   0
plotdraw         printplot|OUT.pdf    --script|-|../plotdraw-main.png|<<set+PrintShowDialog+False;printplot+OUT  .pdf  0
plotdraw         export|OUT           --script|-|../plotdraw-main.png|<<export+OUT          .bmp   0
plotdraw         2|14|87|OUT          --script|-|../plotdraw-main.png|<<set+CopyToClipBoardFormat+1;copy;clipboard+2+OUT  .bmp  0
plotdraw         save|OUT             --script|-|../plotdraw-main.png|<<config+save+OUT     .cfg   0
plotdraw         save|OUT             --script|-|../plotdraw-main.png|<<data+save+OUT       .dat   0
plotdraw         C|OUT                --script|-|../plotdraw-main.png|<<point+Channel0+1+2;save+Channel0+OUT  .dat  0
plotdraw         LogFileName          --script|-|../plotdraw-main.png|<<set+LogFileName+OUT;log+start  .log  0
qmxcont          OUT                  pack|string|OUT|@s/samples/chunk/sample.txt           .qmx   0
brindle          --opc-log|OUT        --headless|--seconds|1|--opc|@s/tools/brindle/opc/bindings.txt|--opc-sim|@s/tools/brindle/opc/timeline.txt|--opc-log|OUT  .txt  0
opc-sim          --log|OUT            -                                                     .txt   0
qmxcont          OUT                  extract|@m/qmxcont.qmx|0|OUT                          .txt   0
'

# The words of a usage that match PATTERN (its outputs OUT or OUT.ENDING, its folders DIR,
# OUTDIR, ...), one a line, each after its option and "|" (after its script command, from
# a line starting "script commands" on).
usage_words() {
  awk -v pattern="$1" '{
    if ($0 ~ /^script commands/) commands = 1
    prev = ""
    for (i = 1; i <= NF; ++i) {
      t = $i
      sub(/\.\.\.$/, "", t)
      gsub(/^[[(]+|[])|]+$/, "", t)
      sub(/[,;:]+$/, "", t)
      if (t ~ pattern) print (prev ~ /^-/ || commands ? prev "|" : "") t
      prev = t
    }
  }' | sort -u
}

# A program's usage: as the first table's run printed it, or printed now for a program
# that table skipped.
usage_of() {
  if [ -f "$work/help/$1" ]; then
    cat "$work/help/$1"
  else
    timeout 60 "$2" --help 2>/dev/null
  fi
}

# check_usage_table KIND PATTERN TABLE: every word of KIND that a program's usage names has
# its line in TABLE.
check_usage_table() {
  while read -r name path; do
    fresh
    usage_of "$name" "$path" | usage_words "$2" | while read -r key; do
      echo "$3" | awk -v name="$name" -v key="$key" '$1 == name && $2 == key { found = 1 }
        END { exit !found }' ||
        fail "$name: its usage names the $1 $key, which has no line in the ${1}s' table"
    done
  done < "$programs" >> "$work/report"
}

check_usage_table output '^OUT(\\.[a-z0-9]+)?$' "$outputs"

mkdir "$work/made"
echo "$outputs" | while read -r name key run_args ending named bare; do
  [ -n "$name" ] && [ "$run_args" != - ] || continue
  [ -n "$(program "$name")" ] || continue
  args=$(echo "$run_args" | sed "s|@b/|$build/|g; s|@s/|$source/|g; s|@m/|$work/made/|g")
  missing=$(echo "$args" | tr '|' '\n' | grep '^/' | while read -r f; do
    [ -e "$f" ] || echo "$f"
  done | head -n 1)
  if [ -n "$missing" ]; then
    echo "$name $key: $missing not built or made, outputs skipped"
    continue
  fi
  for case in good missing-folder other-kind other-ending again; do
    [ $case != other-ending ] || [ "$named" = 1 ] || continue
    [ $case = again ] || fresh
    case $case in
      good | again) target=out$ending ;;
      missing-folder) target=no-such-folder/out$ending ;;
      other-kind) target=victim$ending
        victim "${bare:-}" > "$target" ;;
      other-ending) target=out.kvxd
        [ "$ending" != .kvxd ] || target=out.png ;;
    esac
    old_ifs=$IFS
    IFS='|'
    # shellcheck disable=SC2086
    set -- $(echo "$args" | sed "s|OUT|$target|")
    IFS=$old_ifs
    # A script becomes standard input, written outside the run's folder.
    for a in "$@"; do
      shift
      case $a in
        "<<"*) echo "${a#<<}" | tr '+;' ' \n' > "$work/script.txt"
          a="<$work/script.txt" ;;
      esac
      set -- "$@" "$a"
    done
    run "$name" "writing $key ($case)" "$@"
    if [ $case = good ] || [ $case = again ]; then
      [ $status -eq 0 ] || fail "$name writing $key ($case): status $status: $err"
      [ -s "$target" ] || fail "$name writing $key ($case): wrote no $target"
      [ ! -s "$target" ] || cp "$target" "$work/made/$name$ending"
      continue
    fi
    [ $status -ne 0 ] || fail "$name writing $key ($case): succeeds"
    [ -n "$err" ] || fail "$name writing $key ($case): fails without a word"
    if [ $case = other-kind ]; then
      victim "${bare:-}" | cmp -s - "$target" || fail "$name writing $key ($case): replaced it"
      [ -z "$(leftovers "$target")" ] || fail "$name writing $key ($case): wrote $(leftovers "$target")"
    else
      [ -z "$(leftovers)" ] || fail "$name writing $key ($case): wrote $(leftovers)"
    fi
  done
done >> "$work/report"

# The same for the folders a tool writes its files into, and every folder a usage names
# (DIR, OUTDIR, ...; after the option that names it) has a line here:
#   NAME  USAGE  RUN  FILE  NAMED
# RUN: a run that succeeds as written, FOLDER standing for the folder; "-" for a folder the
# tool only reads. FILE: a file the run writes in it. The same run must fail, writing
# nothing, when the folder does not exist or FILE is there as a file of another kind; run
# again over its own files, it succeeds. NAMED bare: FILE is bare bytes (fuzz seeds), which
# replace only bytes of no kind, so the file of another kind tried is an object file's
# start.
folders='
kvx-play                 --out|DIR             --frames|1|--out|FOLDER|@b/samples/classic.kvx          frame-0001.png        1
plenar-player            --out|DIR             --pulses|1|--out|FOLDER|@b/samples/classic.kvx          p0-0001.png           1
brindle                  --out|DIR             --headless|--seconds|1|--png-at|0.5|--out|FOLDER        brindle-00000500.png  1
formdraw                 --write-gallery|DIR   --write-gallery|FOLDER                                  arrows.txt            1
formdump                 --seeds|DIR           --seeds|FOLDER                                          spin_edits.txt        1
kvx-raster               OUTDIR                --device|soft|FOLDER                                    cube.png              1
xtra-art                 OUTDIR                FOLDER                                                  146.bmp               1
kvx-cis                  DIR                   seeds|FOLDER                                            seed-00-7             bare
kvx-image                DIR                   seeds|FOLDER                                            dot-CIMG-whole        bare
xtra-host                --search|DIR          -                                                       -                     -
kvx-raster-golden-check  OUTDIR                -                                                       -                     -
kvx-raster-golden-check  GOLDENDIR             -                                                       -                     -
'

check_usage_table folder '^[A-Z]*DIR$' "$folders"

echo "$folders" | while read -r name key run_args file named; do
  [ -n "$name" ] && [ "$run_args" != - ] || continue
  [ -n "$(program "$name")" ] || continue
  args=$(echo "$run_args" | sed "s|@b/|$build/|g; s|@s/|$source/|g")
  missing=$(echo "$args" | tr '|' '\n' | grep '^/' | while read -r f; do
    [ -e "$f" ] || echo "$f"
  done | head -n 1)
  if [ -n "$missing" ]; then
    echo "$name $key: $missing not built, folder skipped"
    continue
  fi
  for case in good again missing-folder other-kind; do
    [ $case = again ] || { fresh; mkdir folder; }
    target=folder
    bare=
    [ "$named" != bare ] || bare=bare
    case $case in
      missing-folder) target=no-such-folder ;;
      other-kind) victim "$bare" > "folder/$file" ;;
    esac
    old_ifs=$IFS
    IFS='|'
    # shellcheck disable=SC2086
    set -- $(echo "$args" | sed "s|FOLDER|$target|")
    IFS=$old_ifs
    run "$name" "writing into $key ($case)" "$@"
    if [ $case = good ] || [ $case = again ]; then
      [ $status -eq 0 ] || fail "$name writing into $key ($case): status $status: $err"
      [ -s "folder/$file" ] || fail "$name writing into $key ($case): wrote no $file"
      continue
    fi
    [ $status -ne 0 ] || fail "$name writing into $key ($case): succeeds"
    [ -n "$err" ] || fail "$name writing into $key ($case): fails without a word"
    if [ $case = other-kind ]; then
      victim "$bare" | cmp -s - "folder/$file" ||
        fail "$name writing into $key ($case): replaced $file"
      [ "$(ls -A folder)" = "$file" ] || fail "$name writing into $key ($case): wrote $(ls -A folder)"
    else
      [ -z "$(ls -A folder)" ] || fail "$name writing into $key ($case): wrote $(ls -A folder)"
    fi
    [ -z "$(leftovers folder)" ] || fail "$name writing into $key ($case): wrote $(leftovers folder)"
  done
done >> "$work/report"
cat "$work/report"
if grep -q '^FAIL' "$work/report"; then
  echo "tool_conventions: failures"
  exit 1
fi
echo "tool_conventions: all tools keep the conventions"
