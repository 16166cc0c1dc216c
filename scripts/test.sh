#!/usr/bin/env bash
# Builds everything and runs every test: the code style; the unit and
# end-to-end tests with the checks of the manual page and the package
# (build/); then all of them again under AddressSanitizer and
# UndefinedBehaviorSanitizer, with a bounded run of each fuzz target
# (build-asan/; FUZZ_SECONDS each, 30 unless set).
# The tests run through the README's own commands, as it shows them, so that
# those are proven too; together they must run every test of both builds.
# A normal user's run skips the tests that need root and says which; as root,
# or with CI set, none may skip.
set -euo pipefail
cd "$(dirname "$0")/.."
name=test
. scripts/builddirs.sh
own_build_dirs build build-asan
bash scripts/setup.sh test

scratch=$(mktemp -d)
# Root's run in a user's clone leaves its build directories to that user.
trap 'give_back_build_dirs build build-asan; rm -rf "$scratch"' EXIT
# The code block of the README's Tests section: one ctest command a line.
sed -n '/^## Tests$/,/^## /p' README.md | sed -n '/^```sh$/,/^```$/p' | grep '^ctest ' \
  | sed 's/ *#.*//' >"$scratch/commands"
[ -s "$scratch/commands" ] || {
  echo "test: no ctest commands in the README's Tests section" >&2
  exit 1
}

# Runs the README's commands for one build directory, then checks that they
# ran each of its tests; the skipped tests and their reasons (as
# tests/support/privilege.* word them) are kept for the summary at the end.
export CTEST_OUTPUT_ON_FAILURE=1
skipped=0
run_readme_ctests() {
  local dir=$1 command
  : >"$scratch/ran"
  while read -r command; do
    case $command in *"--test-dir $dir "*) ;; *) continue ;; esac
    echo "test: $command"
    eval "$command" | tee "$scratch/ctest.log"
    skipped=$((skipped + $(grep -c ' (Skipped)$' "$scratch/ctest.log" || true)))
    sed -n 's/^skipped: //p' "$dir/Testing/Temporary/LastTest.log" >>"$scratch/reasons"
    eval "$command -N" | sed -n 's/^ *Test *#[0-9]*: //p' >>"$scratch/ran"
  done <"$scratch/commands"
  ctest --test-dir "$dir" -N | sed -n 's/^ *Test *#[0-9]*: //p' | sort >"$scratch/all"
  sort -u "$scratch/ran" | comm -23 "$scratch/all" - >"$scratch/missed"
  if [ -s "$scratch/missed" ]; then
    echo "test: the README's commands leave out these tests of $dir:" >&2
    cat "$scratch/missed" >&2
    exit 1
  fi
}

bash scripts/format.sh --check

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
ninja -C build
run_readme_ctests build
# The soak's own figures: sessions, time and peak memory.
build/unit_tests --gtest_filter='SoakTest.*' --gtest_brief=1 | grep '^soak:'

# The sanitizers' options are the build directory's (CMakeLists.txt).
bash scripts/configure-asan.sh
ninja -C build-asan
run_readme_ctests build-asan

if [ $skipped -gt 0 ]; then
  echo "test: passed, but $skipped tests were skipped, for these reasons:"
  sort "$scratch/reasons" | uniq -c | sort -rn
  echo "test: the full set of tests needs root: sudo bash scripts/test.sh"
fi
