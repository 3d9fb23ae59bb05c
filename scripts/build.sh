#!/usr/bin/env bash
# Configures and builds (pass extra CMake options as arguments). The build
# folder is build/ unless TESMORA_BUILD_DIR names another.
set -euo pipefail
cd "$(dirname "$0")/.."

# ccache with precompiled headers needs these relaxations. Paths are hashed
# relative to the checkout, so another checkout of the same code reuses the
# cache.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

build_dir="${TESMORA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir"
