#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Orvelle needs.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev \
  libarchive-dev libunarr-dev libssl-dev libb2-dev \
  qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth x11-apps x11-utils fonts-dejavu-core fonts-wine libqt6svg6 libarchive-tools unar python3 xdg-utils \
  desktop-file-utils appstream dpkg-dev clang-tidy clang-tools >/dev/null
