#!/usr/bin/env bash
# The Debian package as cpack makes it, in a scratch directory:
#   package.sh lint BUILD_DIR VERSION     its contents and fields, and lintian
#   package.sh install BUILD_DIR VERSION  dpkg -i, the program and its manual
#                                         page found, dpkg -r, nothing left
# Installing needs root: a normal user's run skips it (exit 77), as it does
# when nlkapp is already installed on this machine.
set -uo pipefail
mode=$1 build=$2 version=$3
# cpack's install step records its files in the build directory.
. "$(dirname "$0")/scratch.sh"
. "$(dirname "$0")/../support/privilege.sh"
installed_here=0
cleanup() {
  [ $installed_here = 0 ] || dpkg --purge nlkapp >/dev/null 2>&1
  restore_build_dir
}
trap cleanup EXIT

status=0
fail() {
  echo "package: $*" >&2
  status=1
}
is_installed() { dpkg-query -W -f='${Status}' nlkapp 2>/dev/null | grep -q ' installed$'; }
# dpkg waits for no one: retry while another installation holds its lock.
dpkg_() {
  local tries=0
  until dpkg "$@" >"$work/dpkg.log" 2>&1; do
    if grep -q 'lock' "$work/dpkg.log" && [ $tries -lt 120 ]; then
      tries=$((tries + 1))
      sleep 1
      continue
    fi
    cat "$work/dpkg.log" >&2
    return 1
  done
}

if [ "$mode" = install ]; then
  require_root "to install a package"
  ! is_installed || cannot_run "nlkapp is installed on this machine and is left alone (dpkg -r nlkapp lets this run)"
fi

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb=$work/out/nlkapp_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || {
  echo "package: cpack made no $(basename "$deb"):" >&2
  ls "$work/out" >&2
  exit 1
}
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort)

case $mode in
lint)
  expected="/usr/bin/nlkapp
/usr/share/doc/nlkapp/changelog.gz
/usr/share/doc/nlkapp/copyright
/usr/share/man/man1/nlkapp.1.gz"
  [ "$files" = "$expected" ] || fail "files:
$files
expected:
$expected"
  for field in Package:nlkapp Version:$version Section:utils Priority:optional; do
    [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "field ${field%%:*} is not ${field#*:}"
  done
  dpkg-deb -f "$deb" Depends | grep -q '^libc6 (>= ' || fail "Depends does not name libc6 with a version"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "no long description"
  # Errors and warnings fail; info tags are only shown.
  # lintian leaves files in its TMPDIR: give it the scratch directory.
  TMPDIR=$work lintian --fail-on error,warning --info "$deb" >"$work/lintian.log" 2>&1 || fail "lintian:"
  grep -v 'running with root privileges' "$work/lintian.log"
  ;;
install)
  # Slim images tell dpkg to leave out manual pages and documents
  # (path-exclude in /etc/dpkg/dpkg.cfg.d); the package's own are let in, as
  # the package is what is checked here.
  dpkg_ --path-include='/usr/share/man/man1/nlkapp.1.gz' --path-include='/usr/share/doc/nlkapp/*' \
    -i "$deb" || exit 1
  installed_here=1
  out=$(nlkapp --version </dev/null) || fail "nlkapp --version failed"
  [ "$out" = "nlkapp $version" ] || fail "nlkapp --version printed \"$out\""
  [ "$(command -v nlkapp)" = /usr/bin/nlkapp ] || fail "nlkapp is not /usr/bin/nlkapp on the PATH"
  page=$(man -w nlkapp 2>&1)
  [ "$page" = /usr/share/man/man1/nlkapp.1.gz ] || fail "man -w nlkapp gave \"$page\""
  MANWIDTH=80 man nlkapp 2>/dev/null | grep -q NLK.APP || fail "man nlkapp shows no page"

  dpkg_ -r nlkapp || exit 1
  installed_here=0
  state=$(dpkg-query -W -f='${db:Status-Status}' nlkapp 2>/dev/null)
  [ -z "$state" ] || [ "$state" = not-installed ] || fail "dpkg keeps nlkapp as $state"
  for f in $files /usr/share/doc/nlkapp; do
    [ ! -e "$f" ] || fail "$f is left after the removal"
  done
  ;;
*)
  echo "package: no mode $mode" >&2
  exit 2
  ;;
esac
exit $status
