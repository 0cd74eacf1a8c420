#!/bin/sh
# Sets up one mouse configuration on many PCs: build it once, export it, apply it everywhere.
# Run here, it builds the reference in one store and deploys it to another, twice, and checks
# that the second run changes nothing and that both stores write the same bytes to the mouse.
#
#   examples/lab-deploy.sh REFERENCE_DIR TARGET_DIR
#
# MWCTL names the program (default: mwctl on the PATH).
set -eu
MWCTL=${MWCTL:-mwctl}
ref=$1
target=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "lab-deploy: $*" >&2; exit 1; }

# 1. The reference configuration, built with mwctl.
r() { "$MWCTL" --dir "$ref" --create "$@"; }
r profile add Lab >/dev/null
r profile select Lab >/dev/null
r set dpi.levels 4
r set dpi.1 800
r set dpi.2 1600
r set report-rate 1000
r set light.effect steady
r set light.brightness 128
r macro add-folder 'Lab tools'
printf 'loop 1\npress ctrl 10ms\npress c 10ms\nrelease c 10ms\nrelease ctrl 10ms\n' | r macro write 'Lab tools/copy' -
r gun add-folder Drill
printf '0 4 30\n1 5 30\n-1 6 40\n' | r gun write Drill/steady -
r set button.extra1 macro 'Lab tools/copy' once
r set button.extra2 recoil-pattern Drill/steady while-held '#ff8000'
r set button.extra3 shortcut ctrl+shift+page-up
r set button.extra4 fire-click 3 20
r rule add --app lab-viewer --profile Lab >/dev/null
r config export "$work/lab.conf"

# 2. Every PC: apply it; the second run finds nothing to do.
t() { "$MWCTL" --dir "$target" --create "$@"; }  # a PC with no store yet gets one
t config apply "$work/lab.conf" >"$work/first.txt"
grep -q 'profile Lab added' "$work/first.txt" || fail "the first apply did not add the profile"
db="$target/Data/mousewright.db"
before=$(stat -c '%i %Y %s' "$db")
sleep 1  # a write would show in the modification time
t config apply "$work/lab.conf" >"$work/second.txt"
[ "$(cat "$work/second.txt")" = "no change" ] || fail "the second apply changed: $(cat "$work/second.txt")"
[ "$(stat -c '%i %Y %s' "$db")" = "$before" ] || fail "the second apply wrote the store"
[ -z "$(t config diff "$work/lab.conf")" ] || fail "config diff is not empty after apply"

# 3. The mouse receives the same bytes from both.
r apply --trace 2>/dev/null >"$work/ref.trace" || true
t apply --trace 2>/dev/null >"$work/target.trace" || true
[ -s "$work/ref.trace" ] || fail "apply --trace wrote nothing (no mouse?)"
cmp -s "$work/ref.trace" "$work/target.trace" || fail "the mouse received other bytes"
echo "deployed: $(grep -c . "$work/first.txt") changes, then none"
