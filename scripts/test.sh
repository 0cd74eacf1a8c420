#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: the plain debug build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, the fuzzers (30 s each) and the
# Debian package build; last, that every file these builds took from the system comes with
# the package list (scripts/packages.txt), so the list works on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

for preset in debug asan; do
  echo "=== $preset build"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== fuzzers"
bash scripts/fuzz.sh

echo "=== package"
bash scripts/package.sh

echo "=== package list"
bash scripts/check-deps.sh build/debug build/asan build/fuzz build/release
