#!/usr/bin/env bash
# A front-end file that includes the store (its records as the core holds them, or its
# database) does not build; the same file built as the core or the store builds passes, so the
# refusal is that check and nothing else. What front ends do include builds alone.
#   usage: store_internals_test.sh CXX SOURCE_DIR
set -euo pipefail
cxx=$1; src=$2
status=0
syntax() { "$cxx" -std=c++20 -fsyntax-only -I"$src" "$@" -x c++ - 2>&1; }
# header, the definition its owners build with, the words of its refusal
while read -r header owner words; do
  file="#include \"$header\""
  if out=$(syntax <<<"$file"); then
    echo "FAIL: a front-end file including $header builds"; status=1
  elif ! grep -q "$words" <<<"$out"; then
    echo "FAIL: $header refused for another reason: $out"; status=1
  fi
  if ! out=$(syntax "-D$owner" <<<"$file"); then
    echo "FAIL: the own build of $header fails: $out"; status=1
  fi
done <<'LIST'
store/store_db.h MW_STORE_INTERNALS the store's database is the store's own
store/sqlite_db.h MW_STORE_INTERNALS the store's database is the store's own
store/legacy_store.h MW_STORE_INTERNALS the store's database is the store's own
store/config_store.h MW_CORE_INTERNALS the store is the application core's own
LIST
for header in core/app_core.h core/store_view.h core/library.h core/apply.h store/library_files.h store/library_names.h; do
  if ! out=$(syntax <<<"#include \"$header\""); then
    echo "FAIL: $header does not build in a front end: $out"; status=1
  fi
done
[ $status = 0 ] && echo ok
exit $status
