#!/bin/sh
# render_mesh_seeds.sh GENERATOR DIR: the mesh-chunk seeds that GENERATOR writes, each
# behind the render target's leading byte of requested processor features: once with
# none (0), once with MMX, SSE and SSE2 (3) and once with AVX2 too (7); and the first two
# again seen from behind the mesh (8, 11).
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
  { printf '\007'; cat "$seed"; } >"$dir/$name-avx2.bin"
  { printf '\010'; cat "$seed"; } >"$dir/$name-plain-behind.bin"
  { printf '\013'; cat "$seed"; } >"$dir/$name-simd-behind.bin"
done
rm -rf "$bodies"
