#!/usr/bin/env bash
# Builds the tree into the given build folder (default: build) and runs every
# test: tools/test.sh [build-dir] [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
dir=${1:-build}
shift || true
jobs=$(nproc)
[ "$jobs" -gt 16 ] && jobs=16
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S . -B "$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNAND_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
# NAND_CTEST_ARGS: more ctest arguments (CI leaves the job catalogue out of
# the sanitizer build with "-LE catalogue": every scheme's own tests run there).
# shellcheck disable=SC2086
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error ${NAND_CTEST_ARGS:-}
