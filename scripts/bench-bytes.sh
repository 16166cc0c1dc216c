#!/usr/bin/env bash
# The bytes of each kind of frame (bench/bytes_bench.cpp) under a terminal
# with bce and one without, this build beside the build of faf1b89, the last
# before the scroll was sent as a scroll. That build is made from its files
# (git archive) outside the repository. Exits non-zero when a check fails.
#   bench-bytes.sh
set -euo pipefail
cd "$(dirname "$0")/.."
name=bench-bytes
. scripts/builddirs.sh
own_build_dirs build-bench
before=faf1b89
before_src=${NLK_BYTES_BEFORE_SRC:-${TMPDIR:-/tmp}/nlk-bytes-$before}
before_build=${NLK_BYTES_BEFORE_BUILD:-${TMPDIR:-/tmp}/nlk-bytes-$before-build}
if [ ! -f "$before_src/CMakeLists.txt" ]; then
  mkdir -p "$before_src"
  git archive "$before" | tar -x -C "$before_src"
fi
cmake -S "$before_src" -B "$before_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF >/dev/null
ninja -C "$before_build" nlkapp >/dev/null
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNLK_BENCH=ON >/dev/null
ninja -C build-bench nlkapp bytes_bench >/dev/null
build-bench/bench/bytes_bench --app build-bench/nlkapp --before "$before_build/nlkapp" \
  --before-label "$before" --fixture tests/fixtures/example.app
