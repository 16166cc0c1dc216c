#!/usr/bin/env bash
# Builds nlkapp as shipped and with the naive renderer, then runs the
# terminal-output benchmark (a complete session in a pseudo-terminal, beside
# whiptail and dialog), the cost benchmark (instructions and CPU per key,
# start-up and memory), the per-key micro-benchmarks and the bytes of each
# kind of frame (scripts/bench-bytes.sh). Exits non-zero when a check fails.
#   bench.sh [--old] [session benchmark options: --runs N, --quiet-ms N]
# --old builds cd75f16 outside the repository (a worktree in /tmp) and measures
# it interleaved with this build: the figures bench/oldbuild.h keeps as bounds.
set -euo pipefail
cd "$(dirname "$0")/.."
old=0
if [ "${1:-}" = --old ]; then
  old=1
  shift
fi
NLK_BENCH_TOOLS=1 bash scripts/setup.sh

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNLK_BENCH=ON >/dev/null
ninja -C build-bench nlkapp session_bench cost_bench echofloor perkey_bench bench_tests
cmake -S . -B build-bench-naive -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DNLK_NAIVE_RENDER=ON >/dev/null
ninja -C build-bench-naive nlkapp

old_args=()
if [ $old = 1 ]; then
  old_src=${NLK_OLD_SRC:-/tmp/nlk-old}
  old_build=${NLK_OLD_BUILD:-/tmp/nlk-old-build}
  [ -d "$old_src" ] || git worktree add --detach "$old_src" cd75f16
  if [ "$(git -C "$old_src" rev-parse HEAD)" != "$(git rev-parse cd75f16)" ]; then
    echo "bench: $old_src is not at cd75f16" >&2
    exit 1
  fi
  cmake -S "$old_src" -B "$old_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF >/dev/null 2>&1
  ninja -C "$old_build" nlkapp
  old_args=(--old "$old_build/nlkapp")
fi

# The floor the figures are held against is counted as defined.
build-bench/bench/bench_tests --gtest_brief=1

echo "nproc: $(nproc)"
status=0
build-bench/bench/session_bench --app build-bench/nlkapp --naive build-bench-naive/nlkapp \
  --fixture tests/fixtures/example.app "$@" || status=$?
echo
build-bench/bench/cost_bench --app build-bench/nlkapp --floor build-bench/bench/echofloor \
  --fixture tests/fixtures/example.app "${old_args[@]}" || status=$?
echo
build-bench/bench/perkey_bench
echo
bash scripts/bench-bytes.sh || status=$?
exit "$status"
