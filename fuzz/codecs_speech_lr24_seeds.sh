#!/bin/sh
# Writes the seeds of codecs_speech_lr24_fuzzer: kvx-speech encodings of codec2-examples
# speech (installed by scripts/install-deps) behind the two leading bytes, and raw speech
# for the encoding mode.
#   codecs_speech_lr24_seeds.sh KVX_SPEECH FOLDER
set -eu
kvx_speech=$1
folder=$2
raw=/usr/share/codec2/raw
seed() {
  name=$1
  lead=$2
  file=$3
  "$kvx_speech" encode --codec lr24 "$raw/$file.raw" "$folder/$name.lr24" >/dev/null
  printf "$lead" > "$folder/$name"
  cat "$folder/$name.lr24" >> "$folder/$name"
  rm "$folder/$name.lr24"
}
seed hts1a '\002\000' hts1a
seed forig-slow '\004\007' forig
seed morig-fast '\001\000' morig
seed big_dog-reset '\003\003' big_dog
# The encoding mode on the first half second of speech.
printf '\202\000' > "$folder/pcm-hts2a"
head -c 8000 "$raw/hts2a.raw" >> "$folder/pcm-hts2a"
