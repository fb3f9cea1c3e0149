#!/usr/bin/env bash
# Fuzzes the job runner's settings and command-line parsers with libFuzzer
# under the address and undefined-behaviour sanitizers:
#   tools/fuzz_settings.sh [SECONDS]     (default 900, a 15-minute run)
# The corpus in bench/fuzz/settings_corpus seeds a working corpus in
# build-fuzz/corpus; a finding is written to build-fuzz/ as crash-* or
# timeout-* and the script exits nonzero.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-900}
out=$PWD/build-fuzz
mkdir -p "$out/corpus"
cp -n bench/fuzz/settings_corpus/* "$out/corpus/" 2>/dev/null || true
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. \
  bench/fuzz/settings_fuzz.cpp sim/runner/Settings.cpp sim/runner/CommandLine.cpp sim/runner/Job.cpp \
  sim/runner/Dump.cpp \
  -o "$out/settings_fuzz"
"$out/settings_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$out/" "$out/corpus"
