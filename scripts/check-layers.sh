#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own:
# app -> toolkit -> console -> platform, each using only those below it.
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(platform console toolkit app)
status=0
for i in "${!layers[@]}"; do
  layer=${layers[$i]}
  for above in "${layers[@]:$((i + 1))}"; do
    if grep -Hn "#include \"$above/" "$layer"/*.cpp "$layer"/*.h; then
      echo "check-layers: $layer must not include $above" >&2
      status=1
    fi
  done
  if grep -Hn '#include "tests/' "$layer"/*.cpp "$layer"/*.h; then
    echo "check-layers: $layer must not include test support" >&2
    status=1
  fi
done
exit $status
