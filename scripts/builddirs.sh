# Sourced by the scripts that build, in the tree's top directory, with
# $name set to the script's name for its messages.

# own_build_dirs DIR...: stops (exit 1) when one of the build directories is
# not this user's to build in (another user's run left it), naming its owner
# and what to do, rather than let CMake fail half-way through.
own_build_dirs() {
  local dir theirs owner
  [ "$(id -u)" != 0 ] || return 0
  for dir; do
    [ -e "$dir" ] || continue
    theirs=$(find "$dir" ! -user "$(id -u)" -print -quit 2>/dev/null)
    [ -n "$theirs" ] || [ ! -w "$dir" ] || continue
    dir=$(cd "$dir" && pwd)
    owner=$(stat -c %U "${theirs:-$dir}")
    echo "$name: $dir belongs to $owner, not to you ($(id -un)), so it cannot be built here." >&2
    echo "$name: remove it (sudo rm -rf '$dir') and run this again, or run this as $owner." >&2
    exit 1
  done
}

# give_back_build_dirs DIR...: run by root in another user's tree, hands the
# build directories to that user, so that the user's own runs go on in them.
# Deepest first, and no file of more than one link: a name cannot be swapped
# in a directory that is still root's, nor a hard link lend another file.
give_back_build_dirs() {
  local dir uid owner
  [ "$(id -u)" = 0 ] || return 0
  uid=$(stat -c %u .) owner=$(stat -c %u:%g .)
  [ "$uid" != 0 ] || return 0
  for dir; do
    [ -e "$dir" ] || continue
    find "$dir" -depth ! -uid "$uid" \( -type d -o -links 1 \) \
      -execdir chown -h "$owner" {} + || true
  done
}
