#!/usr/bin/env bash
# Builds the release configuration and a Debian package of it (build/release/*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release
cmake --build --preset release
(cd build/release && cpack -G DEB)
deb="$(ls build/release/mousewright_*.deb)"
dpkg-deb --contents "$deb" | grep -q 'usr/bin/mousewright' || { echo "package lacks the program"; exit 1; }
dpkg-deb --contents "$deb" | grep -q 'lib/udev/rules.d/70-mousewright.rules' || { echo "package lacks the udev rule"; exit 1; }
echo "package: $deb"
