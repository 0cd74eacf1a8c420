#!/usr/bin/env bash
# Proves the package list: every file a build took from the system (the headers in its
# dependency records, the libraries and tools its commands name, the libraries its programs
# load, the CMake package files its configure read) must belong to a package that
# scripts/packages.txt installs, or to one those depend on (Depends and Pre-Depends, never
# Recommends, as install-deps.sh installs without them), or to an Essential package.
#
#   scripts/check-deps.sh [build-dir...]     default: build/debug
#   scripts/check-deps.sh --files LIST       checks the paths listed in LIST instead
#
# PACKAGES_FILE and DPKG_ADMINDIR point it at another list or package database (its test).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
packages_file="${PACKAGES_FILE:-$root/scripts/packages.txt}"
admindir="${DPKG_ADMINDIR:-/var/lib/dpkg}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ------------------------------------------------------------ the files a build used

# Absolute paths outside the source tree and the build folder $1, that are files.
outside() {
  grep -E '^/' | grep -v -e "^$root/" -e "^$1/" | sort -u | while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done || true
}

files_of_build() {
  local dir launcher
  dir="$(cd "$1" && pwd)"
  [ -f "$dir/build.ninja" ] || { echo "check-deps: $dir is not a configured build" >&2; exit 2; }
  # A compiler launcher (ccache) is the developer's choice, not something the build needs.
  launcher="$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$dir/CMakeCache.txt")"
  launcher="${launcher:+$(command -v "$launcher" || true)}"
  {
    ninja -C "$dir" -t deps | awk '/^ /{print $1}'
    ninja -C "$dir" -t commands | tr ' ' '\n' | grep -E '^/' | grep -vxF "${launcher:-/nonexistent}"
    find "$dir" -type f -perm -u+x -path '*/bin/*' | while IFS= read -r exe; do
      ldd "$exe" 2>/dev/null | awk '/=> \//{print $3} /^[[:space:]]*\//{print $1}'
    done
    # The configure again, recording each CMake file it runs (quick: the cache is kept).
    cmake -S "$root" -B "$dir" --trace --trace-format=json-v1 --trace-redirect="$work/trace.json" >/dev/null
    grep -o '"file":"[^"]*"' "$work/trace.json" | sed 's/^"file":"//; s/"$//'
  } | outside "$dir"
}

if [ "${1:-}" = "--files" ]; then
  [ -n "${2:-}" ] || { echo "usage: check-deps.sh --files LIST" >&2; exit 2; }
  sort -u "$2" >"$work/files"
else
  [ "$#" -gt 0 ] || set -- "$root/build/debug"
  for dir in "$@"; do files_of_build "$dir"; done | sort -u >"$work/files"
fi

# ------------------------------------------------------------ what the package list brings

sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$packages_file" >"$work/listed"
dpkg-query --admindir="$admindir" -W \
  -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Provides}\t${Pre-Depends}, ${Depends}\n' >"$work/installed"

# Walks Depends and Pre-Depends from the listed and the Essential packages; of alternatives
# the first one installed counts, a virtual package by its first installed provider.
awk -F '\t' '
  function bare(name) { sub(/\(.*/, "", name); sub(/:.*/, "", name); gsub(/[[:space:]]/, "", name); return name }
  function resolve(name) {
    if (name in installed) return name
    if (name in provider) return provider[name]
    return ""
  }
  FNR == NR { roots[$0] = 1; next }
  $1 !~ /^ii/ { next }
  {
    installed[$2] = 1
    deps[$2] = $5
    if ($3 == "yes") roots[$2] = 1
    n = split($4, provides, ",")
    for (i = 1; i <= n; i++) { v = bare(provides[i]); if (v != "" && !(v in provider)) provider[v] = $2 }
  }
  END {
    for (r in roots) {
      p = resolve(r)
      if (p == "") { print "check-deps: " r " is listed but not installed" > "/dev/stderr"; missing = 1; continue }
      if (!(p in closure)) { closure[p] = 1; queue[++tail] = p }
    }
    for (head = 1; head <= tail; head++) {
      n = split(deps[queue[head]], groups, ",")
      for (g = 1; g <= n; g++) {
        m = split(groups[g], alternatives, "|")
        for (a = 1; a <= m; a++) {
          p = resolve(bare(alternatives[a]))
          if (p == "") continue
          if (!(p in closure)) { closure[p] = 1; queue[++tail] = p }
          break
        }
      }
    }
    for (p in closure) print p
    exit missing
  }' "$work/listed" "$work/installed" | sort >"$work/closure"

# ------------------------------------------------------------ who owns each file

# "pkg1, pkg2:amd64: /path" lines; paths no package has are left out.
owners() { xargs -r -d '\n' dpkg-query --admindir="$admindir" -S 2>/dev/null | grep -v '^diversion ' || true; }

owners <"$work/files" >"$work/owned"
# A path dpkg does not know may be a symlink to one it does (/usr/bin/c++), or the other half
# of the merged /usr (/lib/... for /usr/lib/...).
sed 's/^[^/]*: //' "$work/owned" | sort -u >"$work/known"
comm -23 "$work/files" "$work/known" | while IFS= read -r f; do
  for twin in "$(readlink -f "$f" 2>/dev/null || true)" "${f#/usr}" "/usr$f"; do
    [ -n "$twin" ] && [ "$twin" != "$f" ] && printf '%s\t%s\n' "$twin" "$f"
  done
done >"$work/twins"
cut -f1 "$work/twins" | sort -u | owners >"$work/twin-owned"

# Every file: its owners (or none), then the verdict.
awk -F '\t' '
  FILENAME == ARGV[1] { ok[$0] = 1; packages++; next }
  FILENAME == ARGV[2] { twin_of[$1] = twin_of[$1] "\t" $2; next }
  FILENAME == ARGV[5] { files[$0] = 1; next }
  {
    split($0, parts, /: \//)
    path = "/" substr($0, length(parts[1]) + 4)
    n = split(parts[1], who, /, /)
    for (i = 1; i <= n; i++) {
      sub(/:.*/, "", who[i])
      if (FILENAME == ARGV[3]) add(path, who[i])
      else { m = split(twin_of[path], originals, "\t"); for (j = 2; j <= m; j++) add(originals[j], who[i]) }
    }
  }
  function add(path, pkg) { if (!index(" " owners[path] " ", " " pkg " ")) owners[path] = owners[path] (owners[path] == "" ? "" : " ") pkg }
  END {
    for (f in files) {
      checked++
      if (!(f in owners)) { print "check-deps: " f " belongs to no Debian package (a local install?)" | "sort"; bad++; continue }
      n = split(owners[f], who, " ")
      fine = 0
      for (i = 1; i <= n; i++) if (who[i] in ok) fine = 1
      if (!fine) { print "check-deps: " f " is from " owners[f] ", which the package list does not bring" | "sort"; bad++ }
    }
    close("sort")
    printf "check-deps: %d files from the system checked, %d packages in the closure of the list, %d outside\n", checked, packages, bad > "/dev/stderr"
    exit (bad > 0)
  }' "$work/closure" "$work/twins" "$work/owned" "$work/twin-owned" "$work/files"
