#!/usr/bin/env bash
# scripts/check-deps.sh against a made-up package database: files of listed packages, of what
# they depend on (alternatives, virtual packages, Pre-Depends, Essential) pass; a file of a
# package only recommended, of one nothing depends on, or of no package fails, by name.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-deps.sh"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/db/info" "$t/db/updates" "$t/fs"
echo 1 >"$t/db/info/format"  # the multi-arch layout: libfoo:amd64.list

package() {  # name [field: value]...
  local name="$1"
  shift
  printf 'Package: %s\nStatus: install ok installed\nVersion: 1\nArchitecture: amd64\nMaintainer: x\n' "$name"
  [ "$#" -eq 0 ] || printf '%s\n' "$@"
  printf 'Description: fixture\n\n'
}
{
  package tool 'Depends: libmissing | libfoo (>= 1), virtual-thing' 'Recommends: extra'
  package libfoo 'Multi-Arch: same' 'Pre-Depends: early:any'
  package early
  package provider 'Provides: virtual-thing (= 1)'
  package extra
  package stray
  package base 'Essential: yes'
} >"$t/db/status"
own() { echo "$t/fs/$2" >>"$t/db/info/$1.list" && touch "$t/fs/$2" && echo "$t/fs/$2" >>"$t/files"; }
own tool tool
own libfoo:amd64 libfoo.so
own early early.h
own provider provider.h
own extra extra.h
own stray stray.h
own base base.h
ln -s tool "$t/fs/tool-link" && echo "$t/fs/tool-link" >>"$t/files"  # a symlink dpkg does not know
echo "$t/fs/nobody.h" >>"$t/files"
echo tool >"$t/packages"

set +e
out="$(PACKAGES_FILE="$t/packages" DPKG_ADMINDIR="$t/db" bash "$check" --files "$t/files" 2>"$t/err")"
rc=$?
set -e
expected="check-deps: $t/fs/extra.h is from extra, which the package list does not bring
check-deps: $t/fs/nobody.h belongs to no Debian package (a local install?)
check-deps: $t/fs/stray.h is from stray, which the package list does not bring"
fail() { echo "FAIL: $*"; echo "--- got (rc $rc):"; echo "$out"; cat "$t/err"; exit 1; }
[ "$rc" -eq 1 ] || fail "exit code $rc, not 1"
[ "$out" = "$expected" ] || fail "unexpected report"
grep -q "9 files from the system checked, 5 packages in the closure of the list, 3 outside" "$t/err" || fail "summary"

# The same database with every file's package listed passes.
printf 'tool\nextra\nstray\n' >"$t/packages"
grep -v nobody "$t/files" >"$t/owned-files"
PACKAGES_FILE="$t/packages" DPKG_ADMINDIR="$t/db" bash "$check" --files "$t/owned-files" 2>/dev/null || fail "a clean list failed"

# A listed package that is not installed is an error of its own.
echo ghost >>"$t/packages"
if PACKAGES_FILE="$t/packages" DPKG_ADMINDIR="$t/db" bash "$check" --files "$t/owned-files" 2>"$t/err"; then fail "ghost passed"; fi
grep -q "ghost is listed but not installed" "$t/err" || fail "ghost not named"
echo "check-deps test: ok"
