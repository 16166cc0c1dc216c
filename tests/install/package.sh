#!/usr/bin/env bash
# The Debian package as cpack makes it, in a scratch directory:
#   package.sh lint BUILD_DIR VERSION     its contents, modes and fields, and
#                                         lintian, built under umask 077
#   package.sh same BUILD_DIR VERSION     two checkouts of the tree at other
#                                         paths, built under umasks 022 and
#                                         077 (as root, the second by nobody):
#                                         the same bytes, time-stamped as the
#                                         changelog's entry, and neither
#                                         program names its checkout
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

# make_deb DIR [BUILD]: the package of BUILD (the build directory given),
# under the umask in force and by the user $as runs commands as, into DIR;
# prints its path.
as=()
make_deb() {
  (cd "${2:-$build}" && "${as[@]}" cpack -G DEB -B "$1") >"$work/cpack.log" 2>&1 || {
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
  # build_deb DIR: what building the package takes of this tree, copied to
  # DIR and built there as README builds it; prints the package's path.
  src=$(cd "$(dirname "$0")/../.." && pwd)
  build_deb() {
    mkdir -p "$1" && cp -R "$src"/{CMakeLists.txt,app,console,toolkit,platform,packaging,doc} "$1/"
    [ ${#as[@]} = 0 ] || chown -R nobody:nogroup "$1"
    { "${as[@]}" cmake -S "$1" -B "$1/build-deb" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBUILD_TESTING=OFF && "${as[@]}" ninja -C "$1/build-deb"; } >"$work/build.log" 2>&1 || {
      cat "$work/build.log" >&2
      exit 1
    }
    # The program as built, debug data and all, names no directory of it.
    ! grep -qaF "$1" "$1/build-deb/nlkapp" || {
      echo "package: $1/build-deb/nlkapp names the directory it was built in" >&2
      exit 1
    }
    make_deb "$1/out" "$1/build-deb"
  }
  first=$(umask 022 && build_deb "$work/one/nlkapp") || exit 1
  # As root, the second builder is another user.
  if [ "$(id -u)" = 0 ]; then
    chmod 0755 "$work"
    mkdir "$work/another checkout"
    chown nobody:nogroup "$work/another checkout"
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/another checkout")
  fi
  second=$(umask 077 && build_deb "$work/another checkout/of nlkapp") || exit 1
  cmp "$first" "$second" >&2 || fail "the packages built from two checkouts differ"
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
