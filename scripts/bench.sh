#!/usr/bin/env bash
# Builds nlkapp as shipped and with the naive renderer, then runs the
# benchmarks one part after another (the list `parts` below): the counts the
# figures are held against, the terminal output of a complete session in a
# pseudo-terminal beside whiptail and dialog, start-up and memory, CPU and
# instructions per key, the in-process micro-benchmarks, and the bytes of
# each kind of frame beside an older build's. Each part is
# announced on standard error as it starts, the report goes to standard
# output, and the end says how long the whole run took. Exits non-zero when a
# check fails.
#   bench.sh [--old] [session benchmark options: --runs N, --quiet-ms N]
# --old builds cd75f16 outside the repository (a worktree in /tmp) and measures
# its start-up and memory interleaved with this build's.
set -euo pipefail
cd "$(dirname "$0")/.."
began=$SECONDS
old=0
if [ "${1:-}" = --old ]; then
  old=1
  shift
fi
session_args=("$@")
name=bench
. scripts/builddirs.sh
own_build_dirs build-bench build-bench-naive
trap 'give_back_build_dirs build-bench build-bench-naive' EXIT
NLK_BENCH_TOOLS=1 bash scripts/setup.sh

# elapsed: the time since the start, as M:SS.
elapsed() { printf '%d:%02d' $(((SECONDS - began) / 60)) $(((SECONDS - began) % 60)); }
echo "bench: building (build-bench, build-bench-naive)" >&2
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNLK_BENCH=ON >/dev/null
ninja -C build-bench nlkapp session_bench cost_bench echofloor perkey_bench bench_tests >&2
cmake -S . -B build-bench-naive -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DNLK_NAIVE_RENDER=ON >/dev/null
ninja -C build-bench-naive nlkapp >&2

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
  ninja -C "$old_build" nlkapp >&2
  old_args=(--old "$old_build/nlkapp")
fi

# The parts, in the order they run: part_NAME runs one, and its entry in
# `parts` is "NAME: what it measures".
bench=build-bench/bench
fixture=tests/fixtures/example.app
cost() {
  "$bench/cost_bench" --app build-bench/nlkapp --floor "$bench/echofloor" --fixture "$fixture" \
    --parts "$1" "${old_args[@]}"
}
part_counts() { "$bench/bench_tests" --gtest_brief=1; }
part_output() {
  "$bench/session_bench" --app build-bench/nlkapp --naive build-bench-naive/nlkapp \
    --fixture "$fixture" "${session_args[@]}"
}
part_start() { cost start; }
part_cpu() { cost cpu; }
part_instructions() { cost instructions; }
part_perkey() { "$bench/perkey_bench"; }
part_bytes() { bash scripts/bench-bytes.sh; }
parts=(
  "counts: the floors the figures are held against, counted as defined (bench_tests)"
  "output: terminal output of the example session, beside whiptail and dialog (session_bench)"
  "start: start-up and memory, interleaved with the echo floor, whiptail and dialog (cost_bench)"
  "cpu: CPU per typed key against the echo floor and whiptail (cost_bench)"
  "instructions: instructions per typed key under callgrind, about two minutes (cost_bench)"
  "perkey: in-process cost of a key (perkey_bench)"
  "bytes: bytes of each kind of frame, under bce and without, beside faf1b89 (bench-bytes.sh)"
)

echo "nproc: $(nproc), load: $(cut -d ' ' -f 1-3 /proc/loadavg)"
status=0
for i in "${!parts[@]}"; do
  part=${parts[$i]}
  echo "bench: [$((i + 1))/${#parts[@]}] at $(elapsed): ${part#*: }" >&2
  echo
  "part_${part%%:*}" || status=1
done
echo "bench: the whole run took $(elapsed) (load now $(cut -d ' ' -f 1-3 /proc/loadavg))" >&2
exit "$status"
