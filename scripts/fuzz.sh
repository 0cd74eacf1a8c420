#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a copy of the
# seed corpus in tests/fuzz/corpus. A crash fails the run and leaves its input in
# build/fuzz/artifacts: turn it into a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${MW_FUZZ_SECONDS:-30}"

cmake --preset fuzz
cmake --build --preset fuzz
mkdir -p build/fuzz/artifacts
for target in exchange store ini text layout; do
  work="build/fuzz/corpus-$target"
  rm -rf "$work" && mkdir -p "$work"
  echo "=== fuzz_$target for ${seconds}s"
  build/fuzz/bin/fuzz_$target -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/artifacts/ "$work" "tests/fuzz/corpus/$target" 2>&1 | tail -n 12
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz_$target found a failure"; exit 1; }
done
