#!/bin/sh
# Writes the seeds of codecs_mesh_decompress_fuzzer: kvx-mesh containers of the assimp
# test models (installed by scripts/install-deps) under several quantisation settings.
#   codecs_mesh_decompress_seeds.sh KVX_MESH FOLDER
set -eu
kvx_mesh=$1
folder=$2
models=/usr/share/assimp/models/OBJ
seed() {
  name=$1
  model=$2
  shift 2
  "$kvx_mesh" encode "$models/$model" "$folder/$name.kvms" "$@" >/dev/null
}
seed box box.obj
seed colours cube_with_vertexcolors.obj --color-mode 5
seed colours-fine cube_with_vertexcolors_uni.obj --color-mode 8 --normal-table-bits 12
seed normals cube_usemtl.obj --normal-table-bits 0
seed quad multiple_spaces.obj --uv-bits 15 --position-bits 24
seed coarse empty_mat.obj --position-bits 0 --normal-table-bits 2
seed spider spider.obj --position-bits 14 --uv-bits 12
seed wuson WusonOBJ.obj
