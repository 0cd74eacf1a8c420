#!/usr/bin/env bash
# Installs what is needed, builds the release configuration and starts the program.
# Without a mouse attached the built-in mouse emulator stands in for it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release

export MOUSEWRIGHT_DEVICE="${MOUSEWRIGHT_DEVICE:-emulator}"
echo "Starting with MOUSEWRIGHT_DEVICE=$MOUSEWRIGHT_DEVICE"
# The window comes with the application shell; until then the program's front end is mwctl.
build/release/bin/mwctl status
exec build/release/bin/mwctl apply
