#!/usr/bin/env bash
# cmake --install with a prefix puts the program, its manual page and its
# documents under that prefix and nowhere else.
#   install_prefix.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
work=$(mktemp -d)
manifest=$build/install_manifest.txt
# cmake --install records what it installed in the build directory: keep the
# build directory as it was.
had_manifest=0
if [ -e "$manifest" ]; then
  had_manifest=1
  cp -p "$manifest" "$work/manifest"
fi
cleanup() {
  if [ $had_manifest = 1 ]; then cp -p "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap cleanup EXIT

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
