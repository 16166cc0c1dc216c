#!/usr/bin/env bash
# The build directories of the scripts that build, between root and a user:
#   build_dirs.sh explain SOURCE_DIR    each script, run by nobody where root
#                                       left one of its build directories,
#                                       stops at once and says whose it is and
#                                       what to do, rather than let CMake fail
#   build_dirs.sh give-back SOURCE_DIR  root's run.sh in nobody's tree leaves
#                                       build/ to nobody, whose own run then
#                                       builds there (a file with another hard
#                                       link stays root's)
set -uo pipefail
mode=$1 src=$2
. "$(dirname "$0")/../support/privilege.sh"
require_root "to leave a build directory of root's and then run as nobody"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
status=0
fail() {
  echo "build dirs: $*" >&2
  status=1
}
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" "$@" </dev/null; }

case $mode in
explain)
  # Each script with one of its build directories.
  while read -r script dir; do
    tree=$work/$script-$dir
    rm -rf "$tree"
    mkdir -p "$tree/$dir"
    cp -R "$src/scripts" "$tree/"
    echo "CMAKE_HOME_DIRECTORY:INTERNAL=$tree" >"$tree/$dir/CMakeCache.txt"
    # nobody must read the copy whatever the modes of the clone and the umask.
    chmod -R a+rX "$tree"
    out=$(cd "$work" && as_nobody bash "$tree/scripts/$script" 2>&1)
    code=$?
    [ $code = 1 ] || fail "$script: exit status $code, not 1"
    for want in "$tree/$dir belongs to root" "sudo rm -rf '$tree/$dir'"; do
      grep -qF -- "$want" <<<"$out" || fail "$script does not say \"$want\""
    done
    [ "$(wc -l <<<"$out")" = 2 ] || fail "$script says more than its two lines"
    [ $status = 0 ] || {
      echo "$out" >&2
      exit 1
    }
  done <<'CASES'
run.sh build
test.sh build
test.sh build-asan
bench.sh build-bench
bench.sh build-bench-naive
bench-bytes.sh build-bench
screenshots.sh build
CASES
  ;;
give-back)
  tree=$work/tree
  mkdir "$tree"
  cp -R "$src"/{CMakeLists.txt,app,console,toolkit,platform,packaging,doc,scripts} "$tree/"
  mkdir "$tree/build"
  touch "$work/elsewhere"
  ln "$work/elsewhere" "$tree/build/linked"
  chown -R nobody:nogroup "$tree"
  chown root:root "$work/elsewhere"
  out=$(cd "$work" && bash "$tree/scripts/run.sh" --version </dev/null 2>&1) || fail "root's run.sh failed"
tail -n 1 <<<"$out" | grep -qx 'nlkapp [0-9.]*' || fail "root's run.sh printed no version"
  [ -n "$(find "$tree/build" -newer "$work/elsewhere" -name nlkapp)" ] || fail "root's run.sh built nothing"
  left=$(find "$tree/build" ! -user nobody ! -path "$tree/build/linked")
  [ -z "$left" ] || fail "root's run leaves these to root:
$left"
  [ "$(stat -c %U "$work/elsewhere")" = root ] || fail "a file with another hard link was given away"
  rm -f "$tree/build/linked"
  out=$(cd "$work" && as_nobody bash "$tree/scripts/run.sh" --version 2>&1) || fail "nobody's run.sh after root's failed"
  ;;
*)
  echo "build dirs: no mode $mode" >&2
  exit 2
  ;;
esac
[ $status = 0 ] || echo "$out" >&2
exit $status
