#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and starts the program: with the
# real mouse when one is attached, else with the built-in mouse emulator (the window title
# and the tray tooltip then say "(emulated mouse)"). It says which.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release

MOUSEWRIGHT_DEVICE="$(bash scripts/choose-device.sh build/release/bin/mwctl)"
export MOUSEWRIGHT_DEVICE
echo "Starting mousewright with MOUSEWRIGHT_DEVICE=$MOUSEWRIGHT_DEVICE"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No desktop session (a server or a container): the window opens on a virtual display.
  echo "No display found: running on a virtual X display (xvfb-run). Stop it with Ctrl+C."
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/release/bin/mousewright
fi
exec build/release/bin/mousewright
