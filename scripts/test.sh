#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests once in
# build-tests/ (a debug build with AddressSanitizer and UndefinedBehaviorSanitizer,
# warnings as errors) and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
# Line tables (-g1) are all a sanitizer report needs for its file:line stack,
# and build and link much faster than full debug information. Sources are
# compiled in the same batches as in the run and benchmark builds (see
# CMakeLists.txt), and the benchmarks are built too, so whatever those
# commands build, this one has compiled.
TESMORA_BUILD_DIR=build-tests ./scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DTESMORA_SANITIZE=ON -DTESMORA_WERROR=ON -DTESMORA_BUILD_TESTS=ON -DTESMORA_BUILD_BENCH=ON
cd build-tests
export ASAN_OPTIONS="${ASAN_OPTIONS:-strict_string_checks=1:check_initialization_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" --timeout 300
