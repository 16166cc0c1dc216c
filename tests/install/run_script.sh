#!/usr/bin/env bash
# scripts/run.sh, by a user, where a run as root left build/: it stops at
# once and says what to do, rather than let CMake fail in the middle.
#   run_script.sh SOURCE_DIR
set -uo pipefail
src=$1
. "$(dirname "$0")/../support/privilege.sh"
require_root "to leave a build directory of root's and then run as nobody"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir -p "$work/tree/scripts" "$work/tree/build"
cp "$src/scripts/run.sh" "$src/scripts/setup.sh" "$work/tree/scripts/"
echo "CMAKE_HOME_DIRECTORY:INTERNAL=$work/tree" >"$work/tree/build/CMakeCache.txt"
# nobody must read the copy whatever the modes of the clone and the umask
# (under 077 both are root's alone, and run.sh would not even start).
chmod -R a+rX "$work/tree"

cd "$work" || exit 1
out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" \
  bash "$work/tree/scripts/run.sh" --version </dev/null 2>&1)
code=$?
status=0
[ $code = 1 ] || {
  echo "run.sh: exit status $code, not 1" >&2
  status=1
}
for want in "$work/tree/build belongs to root" "sudo rm -rf '$work/tree/build'"; do
  grep -qF -- "$want" <<<"$out" || {
    echo "run.sh does not say \"$want\"" >&2
    status=1
  }
done
! grep -q 'CMake Error' <<<"$out" || {
  echo "run.sh let CMake fail" >&2
  status=1
}
[ $status = 0 ] || echo "$out" >&2
exit $status
