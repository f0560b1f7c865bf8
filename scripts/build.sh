#!/usr/bin/env bash
# Builds the page and the native programs into build/ (or $LAUNCHER_BUILD_DIR).
# Extra arguments go to CMake, e.g. -DLAUNCHER_API_ORIGIN=https://api.example.org
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${LAUNCHER_BUILD_DIR:-build}

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${LAUNCHER_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
# The page takes the same origin as the native side, read back from the CMake cache.
read_setting() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
export LAUNCHER_API_ORIGIN=$(read_setting LAUNCHER_API_ORIGIN)
export LAUNCHER_NEWS_SITE_URL=$(read_setting LAUNCHER_NEWS_SITE_URL)
(cd web && npm run --silent build >/dev/null)
cmake --build "$build_dir" -j "${LAUNCHER_JOBS:-$(nproc)}"
