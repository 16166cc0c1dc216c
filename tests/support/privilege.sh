# Sourced by the shell tests: a test that cannot run exits 77, which ctest
# reports as skipped (SKIP_RETURN_CODE 77), for a normal user's run; run as
# root or under CI (the variable CI set and not empty) it fails instead, so
# that no check goes unproven there.

# cannot_run WHY: this test cannot run here, for the reason WHY.
cannot_run() {
  if [ "$(id -u)" = 0 ] || [ -n "${CI:-}" ]; then
    echo "not checked: $1 (as root or under CI a test may not skip)" >&2
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}

# require_root WHY: stops the test unless it runs as root.
require_root() {
  [ "$(id -u)" = 0 ] || cannot_run "needs root ($1)"
}
