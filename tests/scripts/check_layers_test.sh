#!/usr/bin/env bash
# The layer check finds an upward include and a window library in mwctl's link line, and
# passes this source tree and its build.
#   usage: check_layers_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1; build=$2
check="$src/scripts/check-layers.sh"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$tmp/config" "$tmp/store" "$tmp/device" "$tmp/pages/buttons" "$tmp/app" "$tmp/tools"
printf '#include "config/records.h"\n#include <vector>\n' >"$tmp/device/link.cpp"
printf '#include "device/link.h"\n#include "core/app_core.h"\n' >"$tmp/pages/buttons/page.cpp"
printf '#include "pages/pages.h"\n' >"$tmp/app/window.cpp"
: >"$tmp/config/records.h"
"$check" "$tmp" >"$tmp/out" || fail "a clean tree was refused: $(cat "$tmp/out")"

# An upward include, written with spaces as the preprocessor allows.
printf '  #  include "app/window.h"\n' >>"$tmp/pages/buttons/page.cpp"
printf '#include "pages/pages.h"\n' >"$tmp/tools/cli.cpp"
printf '#include "store/config_store.h"\n' >>"$tmp/device/link.cpp"
if "$check" "$tmp" >"$tmp/out"; then fail "upward includes passed"; fi
grep -q '^pages/buttons/page.cpp:3: pages/ may not include app/' "$tmp/out" || fail "no line for pages -> app: $(cat "$tmp/out")"
grep -q '^tools/cli.cpp:1: tools/ may not include pages/' "$tmp/out" || fail "no line for tools -> pages: $(cat "$tmp/out")"
grep -q '^device/link.cpp:3: device/ may not include store/' "$tmp/out" || fail "no line for the store in device/: $(cat "$tmp/out")"

# A front end built with the store's own definitions, or reaching past the core as tests do.
printf 'target_compile_definitions(mw_app PRIVATE MW_CORE_INTERNALS)\n' >"$tmp/app/CMakeLists.txt"
printf 'ConfigStore& s = CoreTestAccess::Store(core);\n' >"$tmp/tools/session.cpp"
if "$check" "$tmp" >"$tmp/out"; then fail "a front end reaching the store passed"; fi
grep -q '^app/CMakeLists.txt:1: a front end may not reach the store' "$tmp/out" || fail "no line for the definition: $(cat "$tmp/out")"
grep -q '^tools/session.cpp:1: a front end may not reach the store' "$tmp/out" || fail "no line for the test access: $(cat "$tmp/out")"
rm "$tmp/app/CMakeLists.txt" "$tmp/tools/session.cpp"

# mwctl linked with a window library.
mkdir -p "$tmp/build/tools/CMakeFiles/mwctl.dir"
echo "c++ mwctl.o -o mwctl tools/libmw_cli.a app/libmw_app.a" >"$tmp/build/tools/CMakeFiles/mwctl.dir/link.txt"
rm "$tmp/tools/cli.cpp" && sed -i '$d' "$tmp/pages/buttons/page.cpp" "$tmp/device/link.cpp"
if "$check" "$tmp" "$tmp/build" >"$tmp/out"; then fail "a window library in mwctl passed"; fi
grep -q 'mwctl links libraries of the window: libmw_app.a' "$tmp/out" || fail "$(cat "$tmp/out")"

"$check" "$src" "$build" || fail "this tree breaks its layers"
echo ok
