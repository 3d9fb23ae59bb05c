#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, skipping
# packages that are already there. Packages named as arguments are installed
# with them (scripts/fuzz.sh adds its compiler).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config lld
  qt6-base-dev libgl-dev
  libsqlite3-dev sqlite3 rapidjson-dev libmongoc-dev
  libxlsxwriter-dev libzip-dev libqrencode-dev libcrypt-dev
  libgtest-dev libbenchmark-dev clang-format zbar-tools
  fonts-dejavu-core fonts-noto-color-emoji fonts-wqy-microhei
  "$@"
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
