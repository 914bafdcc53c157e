#!/bin/sh
# Writes the seeds of codecs_speech_lq36_fuzzer: the five leading bytes, then the first
# 48 frames of a kvx-speech encoding of codec2-examples speech (installed by
# scripts/install-deps), base or two-layer; raw speech for the encoding mode.
#   codecs_speech_lq36_seeds.sh KVX_SPEECH FOLDER
set -eu
kvx_speech=$1
folder=$2
raw=/usr/share/codec2/raw
seed() {
  name=$1
  lead=$2
  file=$3
  layers=$4
  "$kvx_speech" encode --codec lq36 --layers "$layers" "$raw/$file.raw" "$folder/$name.lq36" \
    >/dev/null
  printf "$lead" > "$folder/$name"
  head -c $((48 * 8 * layers)) "$folder/$name.lq36" >> "$folder/$name"
  rm "$folder/$name.lq36"
}
seed base-hts1a '\004\377\000\000\000' hts1a 1
seed wide-forig-slow '\015\100\000\005\000' forig 2
seed wide-morig-lost '\021\020\000\000\003' morig 2
seed wide-kristoff-half '\001\200\000\000\000' kristoff 2
# The base decoder skipping the enhancement layers of a two-layer stream.
seed base-on-wide-reset-fast '\010\040\007\000\000' big_dog 2
seed base-mmt1-resync '\000\060\000\004\002' mmt1 1
# The layer operations on a two-layer stream, split into masks 1 and 2.
seed layers '\002\377\001\002\000' hts2a 2
seed layers-base '\002\177\003\001\000' ve9qrp_10s 1
# The encoding mode on the first fifth of a second of speech.
printf '\003\377\000\000\000' > "$folder/pcm-hts2a"
head -c 3200 "$raw/hts2a.raw" >> "$folder/pcm-hts2a"
