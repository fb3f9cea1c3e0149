#!/usr/bin/env bash
# Builds the job runner and runs its built-in demo job on the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S . -B build "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target nandjob -j "$(nproc)"
exec build/sim/nandjob --demo "$@"
