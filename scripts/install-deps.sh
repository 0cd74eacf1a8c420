#!/usr/bin/env bash
# Installs every Debian 12 package the project needs (scripts/packages.txt), without recommends.
set -euo pipefail
cd "$(dirname "$0")"

mapfile -t packages < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' packages.txt)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (or through sudo) to install: ${packages[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
