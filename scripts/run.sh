#!/usr/bin/env bash
# Builds the program and starts it in this terminal, in the directory this is
# run from: NLK.APP is written there. Installs only what building needs.
# Arguments go to the program (--help, --version).
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" build >&2

# A build directory of another user's (a run as root leaves one) cannot be
# built here: say so, and what to do, rather than let CMake fail.
build=$root/build
if [ -e "$build" ] && [ "$(id -u)" != 0 ]; then
  theirs=$(find "$build" -maxdepth 1 ! -user "$(id -u)" -print -quit 2>/dev/null)
  if [ -n "$theirs" ] || [ ! -w "$build" ]; then
    owner=$(stat -c %U "${theirs:-$build}")
    echo "run: $build belongs to $owner, not to you ($(id -un)), so it cannot be built here." >&2
    echo "run: remove it (sudo rm -rf '$build') and run this again, or run it as $owner." >&2
    exit 1
  fi
fi

# A new build directory builds the program alone; one that the test command
# has set up keeps its tests.
if [ -f "$root/build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$root/build" >/dev/null
else
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF >/dev/null
fi
ninja -C "$root/build" nlkapp >&2
cd "$here"
exec "$root/build/nlkapp" "$@"
