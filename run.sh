#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the samples.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
scripts/build build --target main_job -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_UNITY_BUILD=ON
exec scripts/main-job build
