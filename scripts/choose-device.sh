#!/usr/bin/env bash
# Prints the MOUSEWRIGHT_DEVICE value to start with, and says why on stderr: the real mouse
# ("auto") when a known one is attached, the built-in emulator otherwise. A value already
# set in the environment is kept.    usage: choose-device.sh path/to/mwctl
set -uo pipefail
mwctl="$1"

if [ -n "${MOUSEWRIGHT_DEVICE:-}" ]; then
  echo "Using MOUSEWRIGHT_DEVICE=$MOUSEWRIGHT_DEVICE from the environment." >&2
  echo "$MOUSEWRIGHT_DEVICE"
  exit 0
fi
if ! json="$("$mwctl" devices --json)"; then
  echo "Could not look for an attached mouse ($mwctl devices failed): using the mouse emulator." >&2
  echo emulator
  exit 0
fi
# The top-level "attached" list: one {"node":…,"model":…,"may_open":…} per hidraw node of a known model.
attached="$(sed -n 's/.*"attached":\[\(.*\)\],"skipped".*/\1/p' <<<"$json")"
if [ -z "$attached" ]; then
  echo "No mouse attached: using the built-in mouse emulator (the window title says \"emulated mouse\")." >&2
  echo emulator
  exit 0
fi
model="$(grep -o '"model":"[^"]*"' <<<"$attached" | head -n 1 | cut -d'"' -f4)"
node="$(grep -o '"node":"[^"]*"' <<<"$attached" | head -n 1 | cut -d'"' -f4)"
echo "Mouse attached ($model at $node): using the real mouse." >&2
if ! grep -q '"may_open":true' <<<"$attached"; then
  echo "This user may not open it yet: the window shows the commands that install the udev rule." >&2
fi
echo auto
