#!/usr/bin/env bash
# Builds everything and runs every test: the code style; the unit and
# end-to-end tests with the checks of the manual page and the package
# (build/); then all of them again under AddressSanitizer and
# UndefinedBehaviorSanitizer, with a bounded run of each fuzz target
# (build-asan/; FUZZ_SECONDS each, 30 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs=$(nproc)

bash scripts/format.sh --check

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
ninja -C build
ctest --test-dir build --output-on-failure -j "$jobs"
# The soak's own figures: sessions, time and peak memory.
build/unit_tests --gtest_filter='SoakTest.*' --gtest_brief=1 | grep '^soak:'

bash scripts/configure-asan.sh
ninja -C build-asan
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
