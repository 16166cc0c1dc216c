#!/usr/bin/env bash
# The README's install command names every package that building the program
# takes, as scripts/setup.sh installs them: on a fresh machine a missing one
# stops the build at its first step.
#   readme_install.sh SOURCE_DIR
set -uo pipefail
src=$1
eval "$(grep -E '^build_packages\+?=' "$src/scripts/setup.sh")"
[ ${#build_packages[@]} -gt 0 ] || {
  echo "readme: no build_packages in scripts/setup.sh" >&2
  exit 1
}
line=$(grep -E '^sudo apt-get install ' "$src/README.md" | head -n 1)
[ -n "$line" ] || {
  echo "readme: no \"sudo apt-get install\" line" >&2
  exit 1
}
status=0
for p in "${build_packages[@]}"; do
  case " $line " in
  *" $p "*) ;;
  *)
    echo "readme: the install command lacks $p: $line" >&2
    status=1
    ;;
  esac
done
exit $status
