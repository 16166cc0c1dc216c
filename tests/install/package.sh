#!/usr/bin/env bash
# The Debian package as cpack makes it, in a scratch directory:
#   package.sh lint BUILD_DIR VERSION     its contents, modes and fields, and
#                                         lintian, built under umask 077
#   package.sh same BUILD_DIR VERSION     two builds, under umasks 022 and 077
#                                         and seconds apart, the same bytes,
#                                         time-stamped as the changelog's entry
#   package.sh install BUILD_DIR VERSION  dpkg -i, the program and its manual
#                                         page found, dpkg -r, nothing left
# Installing needs root, and a machine where nlkapp is not installed yet (an
# installed one is left alone): a normal user's run skips it (exit 77) when
# it cannot run; as root or under CI that is a failure.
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

# make_deb DIR: the package, under the umask in force, into DIR; prints its path.
make_deb() {
  (cd "$build" && cpack -G DEB -B "$1") >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
  }
  local deb=$1/nlkapp_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || {
    echo "package: cpack made no $(basename "$deb"):" >&2
    ls "$1" >&2
    exit 1
  }
  echo "$deb"
}

# The builder's own choices must not show in the package.
unset SOURCE_DATE_EPOCH
case $mode in
lint) umask 077 ;;
same)
  first=$(umask 022 && make_deb "$work/first") || exit 1
  sleep 2
  second=$(umask 077 && make_deb "$work/second") || exit 1
  cmp "$first" "$second" >&2 || fail "two builds of the package differ"
  # Every time in it, the ar members' and the files', is the changelog's.
  stamp=$(dpkg-parsechangelog -l "$(dirname "$0")/../../packaging/changelog" -S Timestamp)
  want=$(TZ=UTC date -d "@$stamp" '+%Y-%m-%d %H:%M')
  times=$( (
    TZ=UTC ar tv "$first" | while read -r _ _ _ month day hm year _; do
      TZ=UTC date -d "$month $day $year $hm" '+%Y-%m-%d %H:%M'
    done
    dpkg-deb --fsys-tarfile "$first" | TZ=UTC tar -tv --full-time | awk '{print $4 " " substr($5, 1, 5)}'
  ) | sort -u)
  [ "$times" = "$want" ] || fail "times in the package are not the changelog's ($want):
$times"
  exit $status
  ;;
esac
deb=$(make_deb "$work/out") || exit 1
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
  # Built under umask 077: directories 0755 and files 0644, the program 0755.
  modes=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '{print $1 " " $2 " " $6}')
  want_modes="drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/nlkapp
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/nlkapp/
-rw-r--r-- root/root ./usr/share/doc/nlkapp/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/nlkapp/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/nlkapp.1.gz"
  [ "$modes" = "$want_modes" ] || fail "modes:
$modes
expected:
$want_modes"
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
