#!/usr/bin/env bash
# cmake --install with a prefix puts the program, its manual page and its
# documents under that prefix and nowhere else.
#   install_prefix.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
# cmake --install records what it installed in the build directory.
. "$(dirname "$0")/scratch.sh"
trap restore_build_dir EXIT

status=0
fail() {
  echo "install: $*" >&2
  status=1
}
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/log" 2>&1 || {
  cat "$work/log" >&2
  exit 1
}
expected="bin/nlkapp
share/doc/nlkapp/changelog.gz
share/doc/nlkapp/copyright
share/man/man1/nlkapp.1.gz"
found=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$found" = "$expected" ] || fail "installed files:
$found
expected:
$expected"
[ -x "$prefix/bin/nlkapp" ] || fail "bin/nlkapp is not executable"
[ "$("$prefix/bin/nlkapp" --version </dev/null)" = "nlkapp $version" ] || fail "the installed program is not version $version"
MANWIDTH=80 man -l "$prefix/share/man/man1/nlkapp.1.gz" 2>/dev/null | grep -q NLK.APP ||
  fail "the installed manual page does not read"
exit $status
