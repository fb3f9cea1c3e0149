#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
set -euo pipefail
# mtd-utils: ubinize, for the test that wraps a UBI image in the UBI recipe.
pkgs="g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev python3 mtd-utils"
need=""
for p in $pkgs; do
  dpkg -s "$p" >/dev/null 2>&1 || need="$need $p"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
else
  echo "missing packages:$need" >&2
  echo "install them with: sudo apt-get install$need" >&2
  exit 1
fi
