#!/usr/bin/env bash
# Builds the release configuration and a Debian package of it (build/release/*.deb), then
# checks the package as installed: its files in place, its metainfo and desktop entry valid,
# its dependencies declared, its scripts tolerant, and its programs working from where the
# package puts them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release
cmake --build --preset release
rm -f build/release/mousewright_*.deb
(cd build/release && cpack -G DEB)
deb="$(ls build/release/mousewright_*.deb)"
app_id=io.github.mousewright.Mousewright
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
fail() { echo "package: $*" >&2; exit 1; }

# Unpacked into a scratch root, as dpkg would install it.
dpkg-deb -x "$deb" "$root/fs"
dpkg-deb -e "$deb" "$root/control"
share=usr/share/mousewright
for wanted in usr/bin/mousewright usr/bin/mwctl $share/res/main.xml $share/res/help/README.md $share/Data/Default.pbin \
              usr/lib/udev/rules.d/70-mousewright.rules usr/share/applications/$app_id.desktop \
              usr/share/metainfo/$app_id.metainfo.xml usr/share/icons/hicolor/128x128/apps/mousewright.png \
              usr/lib/systemd/user/mousewright-follow.service \
              usr/share/gnome-shell/extensions/mousewright-follow@mousewright.github.io/metadata.json \
              usr/share/gnome-shell/extensions/mousewright-follow@mousewright.github.io/extension.js; do
  [ -f "$root/fs/$wanted" ] || fail "lacks /$wanted"
done
for file in res/Language/*.xml data/devices/*.ini; do
  [ -f "$root/fs/$share/${file#data/}" ] || fail "lacks /$share/${file#data/}"
done

metainfo="$root/fs/usr/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "metainfo is not valid"
# Its screenshots are the ones in docs/ (published with the sources).
for shot in $(grep -o '<image>[^<]*</image>' "$metainfo" | sed 's|.*/docs/||; s|</image>||'); do
  [ -f "docs/$shot" ] || fail "the metainfo shows docs/$shot, which does not exist"
done
[ "$(grep -c '<modalias>' "$metainfo")" -eq "$(ls data/devices/*.ini | wc -l)" ] || fail "the metainfo does not name every mouse model"
desktop-file-validate "$root/fs/usr/share/applications/$app_id.desktop" || fail "desktop entry is not valid"
grep -qx 'ExecStart=mwctl follow' "$root/fs/usr/lib/systemd/user/mousewright-follow.service" ||
  fail "the user service does not run mwctl follow"
# The window names itself so (X11 class, Wayland app id): desktops match it to this entry.
grep -qx 'StartupWMClass=mousewright' "$root/fs/usr/share/applications/$app_id.desktop" || fail "desktop entry names no StartupWMClass"

# Run-time needs the libraries do not tell: Qt's SVG module draws the mouse picture and the
# combo arrows; Chinese needs a CJK font; Qt's dialogs need its translations; a Wayland session
# needs Qt's Wayland platform.
depends="$(dpkg-deb -f "$deb" Depends)"
for need in libqt6svg6 fonts-wqy-microhei qt6-translations-l10n qt6-wayland; do
  grep -q "\b$need\b" <<<"$depends" || fail "does not depend on $need"
done

# After install udev reloads its rules and applies them to the attached mouse; without a
# running udev the install still succeeds.
mkdir -p "$root/bin"
printf '#!/bin/sh\necho "udevadm $*" >>"%s/udevadm.log"\n' "$root" >"$root/bin/udevadm"
chmod +x "$root/bin/udevadm"
PATH="$root/bin:$PATH" sh "$root/control/postinst" configure || fail "postinst failed"
grep -q "udevadm control --reload-rules" "$root/udevadm.log" && grep -q "udevadm trigger" "$root/udevadm.log" ||
  fail "postinst does not reload the udev rules"
printf '#!/bin/sh\nexit 1\n' >"$root/bin/udevadm"
PATH="$root/bin:$PATH" sh "$root/control/postinst" configure || fail "postinst fails where udev does not run"

# The programs find the skin, the languages and the device database where the package puts them.
home="$root/home"
mkdir -p "$home"
env -i PATH="$PATH" HOME="$home" "$root/fs/usr/bin/mwctl" devices >"$root/devices.txt" || fail "mwctl devices failed"
grep -q "$root/fs/$share/devices" "$root/devices.txt" || fail "mwctl does not read the installed device database"
for lang in en de zh_CN.UTF-8; do
  set +e
  env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen MOUSEWRIGHT_DEVICE=emulator \
    LANG="$lang" timeout 3 "$root/fs/usr/bin/mousewright" 2>"$root/start.txt"
  rc=$?
  set -e
  [ "$rc" -eq 124 ] || { cat "$root/start.txt" >&2; fail "the installed mousewright did not stay up (LANG=$lang, exit $rc)"; }
done
echo "package: $deb"
