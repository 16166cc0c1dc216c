#!/usr/bin/env bash
# Runs every libFuzzer target of the sanitizer build (build-asan/, as the test
# command sets it up) at once, each for FUZZ_SECONDS (30 unless set) from the
# committed seeds: ctest -L fuzz. Any finding fails and shows its input.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
export FUZZ_SECONDS=${FUZZ_SECONDS:-30}

bash scripts/configure-asan.sh
ninja -C build-asan fuzz_keydecode fuzz_readline fuzz_editfield fuzz_questionnaire
ctest --test-dir build-asan -L fuzz --output-on-failure -j 4 --timeout $((FUZZ_SECONDS + 300))
