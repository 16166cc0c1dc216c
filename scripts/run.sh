#!/usr/bin/env bash
# Builds the program and starts it in this terminal, in the directory this is
# run from: NLK.APP is written there. Installs only what building needs.
# Arguments go to the program (--help, --version).
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
name=run
. scripts/builddirs.sh
own_build_dirs build
trap 'give_back_build_dirs build' EXIT
bash scripts/setup.sh build >&2

# A new build directory builds the program alone; one that the test command
# has set up keeps its tests.
if [ -f "$root/build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$root/build" >/dev/null
else
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF >/dev/null
fi
ninja -C "$root/build" nlkapp >&2
give_back_build_dirs build
trap - EXIT
cd "$here"
exec "$root/build/nlkapp" "$@"
