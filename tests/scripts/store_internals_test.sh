#!/usr/bin/env bash
# A front-end file that includes the store's database headers does not build; the same file
# built as the store builds passes, so the refusal is that check and nothing else.
#   usage: store_internals_test.sh CXX SOURCE_DIR
set -euo pipefail
cxx=$1; src=$2
status=0
for header in store/store_db.h store/sqlite_db.h store/legacy_store.h; do
  file="#include \"$header\""
  if out=$("$cxx" -std=c++20 -fsyntax-only -I"$src" -x c++ - <<<"$file" 2>&1); then
    echo "FAIL: a front-end file including $header builds"; status=1
  elif ! grep -q "the store's database is the store's own" <<<"$out"; then
    echo "FAIL: $header refused for another reason: $out"; status=1
  fi
  if ! out=$("$cxx" -std=c++20 -fsyntax-only -DMW_STORE_INTERNALS -I"$src" -x c++ - <<<"$file" 2>&1); then
    echo "FAIL: the store's own build of $header fails: $out"; status=1
  fi
done
# What front ends do include still builds alone.
if ! out=$("$cxx" -std=c++20 -fsyntax-only -I"$src" -x c++ - <<<'#include "core/app_core.h"' 2>&1); then
  echo "FAIL: core/app_core.h does not build in a front end: $out"; status=1
fi
[ $status = 0 ] && echo ok
exit $status
