#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each for the given
# number of minutes (default 10), starting from fuzz/corpus/<target>/. New
# inputs the fuzzer finds go to build-fuzz/corpus/<target>/; a crash leaves
# its input in build-fuzz/ and stops this script. Not part of the tests.
#   ./scripts/fuzz.sh [minutes] [target ...]   targets: json_reader query_matcher workbook_reader
#     student_import center_import grade_import quick_entry backup_payload
set -euo pipefail
cd "$(dirname "$0")/.."
# The fuzzer's runtime comes with clang only as a recommendation: name it.
./scripts/setup.sh clang libclang-rt-dev

minutes="${1:-10}"
shift || true
if ! [[ "$minutes" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [minutes (1 or more)] [target ...]" >&2
  exit 2
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(json_reader query_matcher workbook_reader student_import center_import grade_import quick_entry
    backup_payload)
fi

export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESMORA_BUILD_TESTS=OFF -DTESMORA_BUILD_FUZZ=ON
for target in "${targets[@]}"; do
  cmake --build build-fuzz --target "fuzz_$target"
done
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "Fuzzing $target for $minutes minute(s)"
  (cd build-fuzz && "./fuzz/fuzz_$target" -max_total_time=$((minutes * 60)) -print_final_stats=1 \
    "corpus/$target" "../fuzz/corpus/$target")
done
