#!/usr/bin/env bash
# Builds everything and runs every test: unit and end-to-end, then the same
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
NLK_TEST_TOOLS=1 bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
ctest --test-dir build --output-on-failure -j "$jobs"
# The soak's own figures: sessions, time and peak memory.
build/unit_tests --gtest_filter='SoakTest.*' --gtest_brief=1 | grep '^soak:'

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNLK_SANITIZE=ON \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
ninja -C build-asan
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh
fi
