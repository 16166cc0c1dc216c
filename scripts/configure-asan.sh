#!/usr/bin/env bash
# Sets up build-asan/: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests and the libFuzzer targets.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DNLK_SANITIZE=ON -DNLK_FUZZ=ON -DBUILD_TESTING=ON >/dev/null
