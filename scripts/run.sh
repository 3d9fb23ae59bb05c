#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh -DTESMORA_BUILD_TESTS=ON
exec ./build/tesmora "$@"
