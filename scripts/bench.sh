#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs each once.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESMORA_BUILD_TESTS=OFF -DTESMORA_BUILD_BENCH=ON
mapfile -t benches < <(sed -n 's/^add_executable(\(tesmora_[a-z_]*bench\) .*/\1/p' bench/CMakeLists.txt)
cmake --build build-bench --target "${benches[@]}"
./build-bench/bench/tesmora_bench "$@"
for bench in "${benches[@]}"; do
  [[ "$bench" == tesmora_bench ]] || "./build-bench/bench/$bench"
done
