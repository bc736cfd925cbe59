#!/usr/bin/env bash
# Installs every Debian package that building and testing need. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libssl-dev openssl ca-certificates
  libcurl4-openssl-dev
  nlohmann-json3-dev
  libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  libsqlite3-dev
  coturn iproute2 util-linux
  qt6-base-dev qt6-qpa-plugins fonts-noto-core
  xvfb xdotool imagemagick libx11-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
