#!/bin/sh
# Writes the seeds of engine_world_merge_fuzzer: worlds of many same-named materials, nodes
# and events, with one id, counting ids, the scene's id and id 0.
#   engine_world_merge_seeds.sh FOLDER
set -eu
folder=$1
printf '\000\077\001\077\002\077' > "$folder/same-names-one-id"
printf '\000\177\005\177\012\177' > "$folder/counting-ids"
printf '\001\277\002\277\004\277' > "$folder/scene-ids"
printf '\000\377\001\377\002\377\003\377' > "$folder/zero-ids"
printf '\000\020\001\020\002\020\004\020\005\020\006\020\010\020\011\020' > "$folder/mixed-bases"
