#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, run and test.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libhidapi-dev libudev-dev
  qt6-base-dev qt6-tools-dev libqt6opengl6-dev qt6-svg-dev libglib2.0-dev gsettings-desktop-schemas
  fonts-dejavu-core xvfb xauth
  clang libclang-rt-14-dev dpkg-dev file
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (or through sudo) to install: ${packages[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
