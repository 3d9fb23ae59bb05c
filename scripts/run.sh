#!/usr/bin/env bash
# Installs what is missing, builds and starts the program. Without a
# connection string in the environment or .env it runs online against the
# server stand-in in local-data/ with a development operator (see dev-env.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh -DTESMORA_BUILD_TESTS=OFF
# shellcheck source=scripts/dev-env.sh
source ./scripts/dev-env.sh
exec ./build/tesmora "$@"
