#!/usr/bin/env bash
# One bounded libFuzzer run, as a test: the committed seeds copied into a
# scratch corpus (libFuzzer adds what it finds there), FUZZ_SECONDS of
# fuzzing (30 unless set), and any finding a failure shown with its input.
#   run_target.sh FUZZ_TARGET SEED_DIR
set -uo pipefail
target=$1 seeds=$2
seconds=${FUZZ_SECONDS:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp "$seeds"/* "$work/corpus/"

name=$(basename "$target")
echo "$name: ${seconds}s from $(ls "$seeds" | wc -l) seeds"
if ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=0 "$work/corpus" >"$work/log" 2>&1; then
  grep -E "Done [0-9]+ runs|^#[0-9]+.*DONE" "$work/log" | tail -n 1
  exit 0
fi
echo "$name FOUND A FAULT" >&2
tail -n 60 "$work/log" >&2
for input in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
  [ -e "$input" ] || continue
  echo "input $(basename "$input"):" >&2
  od -A x -t x1z -v "$input" | head -n 64 >&2
done
exit 1
