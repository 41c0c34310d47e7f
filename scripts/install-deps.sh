#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Orvelle needs.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config \
  libarchive-dev libunarr-dev libssl-dev libb2-dev \
  qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth x11-apps fonts-dejavu-core libarchive-tools unar python3 xdg-utils >/dev/null
