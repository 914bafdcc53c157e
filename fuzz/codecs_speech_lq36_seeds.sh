#!/bin/sh
# Writes the seeds of codecs_speech_lq36_fuzzer: the five leading bytes, then bytes of
# codec2-examples speech (installed by scripts/install-deps) taken as a stream.
#   codecs_speech_lq36_seeds.sh FOLDER
set -eu
folder=$1
raw=/usr/share/codec2/raw
seed() {
  printf "$2" > "$folder/$1"
  head -c "$4" "$raw/$3.raw" >> "$folder/$1"
}
seed base-hts1a '\004\377\000\000\000' hts1a 1600
seed wide-forig-slow '\015\100\000\005\000' forig 3200
seed wide-morig-lost '\021\020\000\000\003' morig 1600
seed base-reset-fast '\010\040\007\000\000' big_dog 1600
seed layers '\002\377\001\002\000' hts2a 1600
# The encoding mode on the first fifth of a second of speech.
printf '\003\377\000\000\000' > "$folder/pcm-hts2a"
head -c 3200 "$raw/hts2a.raw" >> "$folder/pcm-hts2a"
