#!/usr/bin/env bash
# Builds nlkapp as shipped and with the naive renderer, then runs the
# terminal-output benchmark (a complete session in a pseudo-terminal, beside
# whiptail and dialog) and the per-key micro-benchmarks. Arguments go to the
# session benchmark (--runs N, --quiet-ms N). Exits non-zero when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."
NLK_BENCH_TOOLS=1 bash scripts/setup.sh

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNLK_BENCH=ON >/dev/null
ninja -C build-bench nlkapp session_bench perkey_bench bench_tests
cmake -S . -B build-bench-naive -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DNLK_NAIVE_RENDER=ON >/dev/null
ninja -C build-bench-naive nlkapp

# The floor the figures are held against is counted as defined.
build-bench/bench/bench_tests --gtest_brief=1

echo "nproc: $(nproc)"
status=0
build-bench/bench/session_bench --app build-bench/nlkapp --naive build-bench-naive/nlkapp \
  --fixture tests/fixtures/example.app "$@" || status=$?
echo
build-bench/bench/perkey_bench
exit "$status"
