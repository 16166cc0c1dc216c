#!/usr/bin/env bash
# The code style of .clang-format on every C++ file of the project.
#   format.sh          rewrites the files that differ from it
#   format.sh --check  changes nothing; shows how each such file differs, and
#                      fails when one does
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case ${1:-} in
--check) check=1 ;;
"") ;;
*)
  echo "format: --check or nothing, not $1" >&2
  exit 2
  ;;
esac

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  mapfile -t files < <(find app console platform toolkit tests bench fuzz \
    -name '*.cpp' -o -name '*.h' | sort)
fi

if [ $check = 0 ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
status=0
for f in "${files[@]}"; do
  [ -e "$f" ] || continue
  if ! clang-format "$f" | cmp -s - "$f"; then
    echo "format: $f differs from .clang-format (bash scripts/format.sh rewrites it):" >&2
    clang-format "$f" | diff -u "$f" - | head -n 40 >&2 || true
    status=1
  fi
done
[ $status = 0 ] && echo "format: ${#files[@]} files as .clang-format has them"
exit $status
