#!/usr/bin/env bash
# Builds the libFuzzer targets with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a bounded time from the committed seeds. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DNLK_FUZZ=ON -DNLK_SANITIZE=ON -DNLK_TESTS=OFF >/dev/null
ninja -C build-fuzz fuzz_keydecode fuzz_readline fuzz_editfield fuzz_questionnaire

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for target in keydecode readline editfield questionnaire; do
  mkdir -p "$work/$target"
  cp fuzz/corpus/$target/* "$work/$target/"
  echo "fuzz: $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      build-fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$target-" -print_final_stats=0 "$work/$target" >"$work/$target.log" 2>&1; then
    echo "fuzz: $target FOUND A FAULT" >&2
    tail -n 60 "$work/$target.log" >&2
    status=1
  else
    grep -E "^#[0-9]+.*DONE|Done [0-9]+ runs" "$work/$target.log" | tail -n 1 || true
  fi
done
exit $status
