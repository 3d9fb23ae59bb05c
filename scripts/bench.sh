#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each once.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESMORA_BUILD_TESTS=OFF -DTESMORA_BUILD_BENCH=ON
cmake --build build-bench --target tesmora_bench tesmora_workbook_bench tesmora_schedule_bench \
  tesmora_tuition_bench tesmora_notice_bench tesmora_journal_bench tesmora_students_bench \
  tesmora_learning_bench
./build-bench/bench/tesmora_bench "$@"
./build-bench/bench/tesmora_workbook_bench
./build-bench/bench/tesmora_schedule_bench
./build-bench/bench/tesmora_tuition_bench
./build-bench/bench/tesmora_notice_bench
./build-bench/bench/tesmora_journal_bench
./build-bench/bench/tesmora_students_bench
./build-bench/bench/tesmora_learning_bench
