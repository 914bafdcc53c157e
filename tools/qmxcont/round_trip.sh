#!/bin/sh
# qmxcont round trips: pack, list and extract every kind, compressed and not.
# Usage: round_trip.sh QMXCONT WORKDIR
set -eu
q=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

printf 'first line\r\nsecond line\nthird\r\n' > lines.txt
printf 'alone' > alone.txt
# An 8-bit mono WAVE file of 12 samples.
printf 'RIFF\060\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\100\037\000\000\100\037\000\000\001\000\010\000data\014\000\000\000abcdefghijkl' > tone.wav
convert -size 12x5 gradient:red-blue -type truecolor BMP3:grad.bmp
convert -size 24x8 xc:white -fill '#00ff00' -draw 'rectangle 2,2 5,5' \
  -fill '#0000ff' -draw 'rectangle 10,1 13,6' -type truecolor BMP3:strip.bmp

for c in "" --compressed; do
  "$q" pack string s.txt $c --ident 7 --description 'two "lines"' lines.txt $c alone.txt
  "$q" list s.txt > s.json
  grep -q '^{"kind":3,"tag":"QmxSLL30","count":2,"offsets":\[21,' s.json || fail "string header: $(cat s.json)"
  grep -q '"index":0,.*"ident":7,"description":"two \\"lines\\"","lines":\["first line","second line","third"\]' s.json ||
    fail "string item: $(cat s.json)"
  grep -q '"index":1,.*"ident":0,"description":"","lines":\["alone"\]' s.json || fail "second item"
  "$q" extract s.txt 0 out.txt
  printf 'first line\r\nsecond line\r\nthird\r\n' | cmp - out.txt || fail "lines"

  "$q" pack wave w.wav $c --ident 3 tone.wav
  "$q" list w.wav | grep -q '"ident":3,"description":"","bytes":56' || fail "wave list"
  "$q" extract w.wav 0 out.wav
  cmp tone.wav out.wav || fail "wave bytes"

  "$q" pack bitmap b.bmp $c --description grad grad.bmp $c --ident 2 strip.bmp
  "$q" list b.bmp | grep -q '"index":1,.*"ident":2,"description":"","width":24,"height":8,"bits":24' ||
    fail "bitmap list: $("$q" list b.bmp)"
  for i in 0 1; do
    "$q" extract b.bmp $i out$i.bmp
  done
  [ "$(compare -metric AE grad.bmp out0.bmp null: 2>&1)" = 0 ] || fail "bitmap 0 pixels"
  [ "$(compare -metric AE strip.bmp out1.bmp null: 2>&1)" = 0 ] || fail "bitmap 1 pixels"

  "$q" pack image i.iml $c --width 8 strip.bmp $c --masked strip.bmp
  "$q" list i.iml > i.json
  grep -q '"index":0,.*"width":8,"height":8,"alloc_by":4,"masked":false,"images":3' i.json || fail "image list: $(cat i.json)"
  grep -q '"index":1,.*"width":8,"height":8,"alloc_by":4,"masked":true,"images":3' i.json || fail "masked image"
  "$q" extract i.iml 0 strip0.bmp
  [ "$(compare -metric AE strip.bmp strip0.bmp null: 2>&1)" = 0 ] || fail "image strip pixels"
  "$q" extract i.iml 1 mask1.bmp --mask
  # The mask is white where the strip is white (the bottom-left colour), black elsewhere.
  convert strip.bmp -fill black +opaque white -type truecolor BMP3:expect.bmp
  convert mask1.bmp -type truecolor BMP3:mask24.bmp
  [ "$(compare -metric AE expect.bmp mask24.bmp null: 2>&1)" = 0 ] || fail "mask pixels"
done

# Exit statuses: unknown kinds and damaged files 2, bad arguments and missing files 1.
status() { set +e; "$@" > /dev/null 2>&1; echo $?; set -e; }
printf '\010QmxGLL50\000\000\000\000' > glyphs.bin
[ "$(status "$q" list glyphs.bin)" = 2 ] || fail "QmxGLL50"
[ "$(status "$q" list lines.txt)" = 2 ] || fail "text file"
head -c 30 b.bmp > cut.bmp
[ "$(status "$q" extract cut.bmp 0 x.bmp)" = 2 ] || fail "truncated item"
[ "$(status "$q" list missing.bin)" = 1 ] || fail "missing file"
[ "$(status "$q" pack colour x.bin lines.txt)" = 1 ] || fail "bad kind"
[ "$(status "$q" extract s.txt nine out.txt)" = 1 ] || fail "bad index"
# 16384 offsets naming one stored 60 000-byte item: each listing of it is charged to the
# file's budget (64 MiB and 64 bytes per file byte, about 75 MB here), so the listing ends
# there with status 2 instead of printing the item 16384 times (about 1 GB).
head -c 60000 /dev/zero | tr '\000' x > long.txt
"$q" pack string one.txt long.txt
printf '\015\000\001\000' > offsets.bin
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14; do cat offsets.bin offsets.bin > twice.bin; mv twice.bin offsets.bin; done
{ printf '\010QmxSLL30\000\100\000\000'; cat offsets.bin; tail -c +18 one.txt; } > named.txt
set +e
listed=$("$q" list named.txt 2> named.err | wc -c)
set -e
grep -q 'item [0-9]*: Items read again pass the file.s bound' named.err || fail "named again: $(cat named.err)"
[ "$listed" -gt 60000000 ] && [ "$listed" -lt 80000000 ] || fail "named again listed $listed bytes"
echo ok
