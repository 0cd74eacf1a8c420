#!/usr/bin/env bash
# Builds the release configuration and a Debian package of it (build/release/*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release
cmake --build --preset release
(cd build/release && cpack -G DEB)
deb="$(ls build/release/mousewright_*.deb)"
contents="$(dpkg-deb --contents "$deb")"
for wanted in usr/bin/mousewright usr/bin/mwctl usr/share/mousewright/res/main.xml \
              usr/share/mousewright/Data/Default.pbin lib/udev/rules.d/70-mousewright.rules; do
  grep -q "$wanted" <<<"$contents" || { echo "package lacks $wanted"; exit 1; }
done
# The skin's mouse picture and combo arrows are SVG: Qt's SVG module (and its image plugin) must come along.
dpkg-deb -f "$deb" Depends | grep -q libqt6svg6 || { echo "package does not depend on libqt6svg6"; exit 1; }
echo "package: $deb"
