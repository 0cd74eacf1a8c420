#!/usr/bin/env bash
# Renders every page and dialog of the window in both skins (offscreen, against the emulated
# mouse) into docs/: <page>.png in the dark skin, <page>_light.png in the light one, and the
# main window in German and Chinese (main_window_de.png, main_window_zh.png). The same
# run checks each text's contrast and fit, so a screenshot set is never made of a broken look.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
cmake --preset debug >/dev/null
cmake --build --preset debug --target skin_tests
out="${1:-docs}"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen MW_SCREENSHOT_DIR="$(cd "$out" && pwd)" \
  build/debug/bin/skin_tests --gtest_filter='Skins/*' --gtest_brief=1
echo "screenshots: $(ls "$out"/*.png | wc -l) files in $out"
