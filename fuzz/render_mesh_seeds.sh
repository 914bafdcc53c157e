#!/bin/sh
# render_mesh_seeds.sh GENERATOR DIR: the mesh-chunk seeds that GENERATOR writes, each
# behind the render target's leading byte of requested processor features: once with
# none (0) and once with all (3).
set -eu
generator=$1
dir=$2
bodies=$dir/.bodies
mkdir -p "$bodies"
"$generator" "$bodies"
for seed in "$bodies"/*; do
  name=$(basename "$seed" .bin)
  { printf '\000'; cat "$seed"; } >"$dir/$name-plain.bin"
  { printf '\003'; cat "$seed"; } >"$dir/$name-simd.bin"
done
rm -rf "$bodies"
