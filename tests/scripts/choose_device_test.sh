#!/usr/bin/env bash
# scripts/choose-device.sh with a stand-in mwctl: the real mouse when one is attached, the
# emulator when none is (or the look-up fails), a value from the environment kept; each said.
set -euo pipefail
choose="$(cd "$(dirname "$0")/../.." && pwd)/scripts/choose-device.sh"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
models='{"user_dir":"/u","installed_dir":"/i","models":[{"ids":"1209:4d57","name":"Reference mouse","file":"/i/r.ini","from_user":false,"attached":ATT}]'
none="${models/ATT/false},\"attached\":[],\"skipped\":[]}"
one="${models/ATT/true},\"attached\":[{\"node\":\"/dev/hidraw3\",\"ids\":\"1209:4d57\",\"model\":\"Reference mouse\",\"interface\":1,\"may_open\":true}],\"skipped\":[]}"
locked="${one/\"may_open\":true/\"may_open\":false}"

failures=0
check() {  # name  json-or-FAIL  environment-value  expected-value  expected-words
  local name="$1" json="$2" env="$3" want="$4" words="$5" got said
  if [ "$json" = FAIL ]; then printf '#!/bin/sh\nexit 3\n' >"$t/mwctl"; else printf '#!/bin/sh\ncat <<"END"\n%s\nEND\n' "$json" >"$t/mwctl"; fi
  chmod +x "$t/mwctl"
  got="$(MOUSEWRIGHT_DEVICE="$env" bash "$choose" "$t/mwctl" 2>"$t/said")"
  said="$(cat "$t/said")"
  if [ "$got" != "$want" ] || ! grep -qF "$words" <<<"$said"; then
    echo "FAIL $name: got '$got', said: $said"
    failures=$((failures + 1))
  fi
}
check "no mouse"         "$none"   ""    emulator "No mouse attached: using the built-in mouse emulator"
check "a mouse"          "$one"    ""    auto     "Mouse attached (Reference mouse at /dev/hidraw3): using the real mouse"
check "a locked mouse"   "$locked" ""    auto     "may not open it yet"
check "look-up failed"   FAIL      ""    emulator "devices failed): using the mouse emulator"
check "set by the user"  "$one"    hid   hid      "Using MOUSEWRIGHT_DEVICE=hid from the environment"
[ "$failures" -eq 0 ] && echo "choose-device test: ok"
