#!/usr/bin/env bash
# The README's install commands, the package's and the prefix's, then its
# uninstall commands for the prefix: they remove every file the prefix
# install put there, and nothing else (the package's build keeps to its own
# directory, so the prefix's list of files survives it), and the directories
# it made where they are left empty: all of them after an install into a
# home without ~/.local, those the user's own files keep otherwise. Run in a
# scratch directory with HOME there, the name of which has a blank, and
# without the lines that need sudo.
#   readme_uninstall.sh SOURCE_DIR
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
  echo "readme: $*" >&2
  status=1
}

section() { sed -n "/^## $1\$/,/^## /p" "$src/README.md"; }
# The Install section's code blocks, one file each, their commands with the
# tree as the source directory: the prefix install's block first, then the
# package's, whose build once rewrote the prefix install's list.
section Install | awk -v dir="$work" '
  /^```sh$/ { n++; on = 1; next }
  /^```$/ { on = 0; next }
  on && !/^sudo / { sub(/ *#.*/, ""); print > (dir "/block" n) }'
for block in "$work"/block*; do
  if grep -q -- '--prefix' "$block"; then cat "$block"; fi
done >"$work/install"
for block in "$work"/block*; do
  if ! grep -q -- '--prefix' "$block"; then cat "$block"; fi
done >>"$work/install"
sed -i "s|-S \\. |-S \"\$src\" |" "$work/install"
section Uninstall | sed -n '/^```sh$/,/^```$/p' | grep -v '^```' >"$work/uninstall"
grep -q -- '--prefix ~/' "$work/install" || {
  echo "readme: no cmake --install under a prefix in ~ in the Install section" >&2
  exit 1
}
grep -q '^xargs .*install_manifest\.txt' "$work/uninstall" || {
  echo "readme: no xargs ... install_manifest.txt in the Uninstall section's commands" >&2
  exit 1
}
# uninstall: the Uninstall section's commands, run from the scratch directory.
uninstall() {
  (cd "$work" && bash -e "$work/uninstall") >"$work/log" 2>&1 || {
    cat "$work/log" >&2
    fail "the uninstall commands failed"
  }
}

export HOME="$work/home of a user"
mkdir -p "$HOME/.local/bin"
# Something of the user's own in the prefix, which must stay.
echo mine >"$HOME/.local/bin/other"
cd "$work" || exit 1
while read -r command; do
  eval "$command" >"$work/log" 2>&1 || {
    echo "readme: $command failed:" >&2
    cat "$work/log" >&2
    exit 1
  }
done <"$work/install"

installed=$(cd "$HOME/.local" && find . -type f | sort)
want="./bin/nlkapp
./bin/other
./share/doc/nlkapp/changelog.gz
./share/doc/nlkapp/copyright
./share/man/man1/nlkapp.1.gz"
[ "$installed" = "$want" ] || fail "installed under the prefix:
$installed"
file "$HOME/.local/bin/nlkapp" | grep -q ', stripped' || fail "the installed program is not stripped"
debs=$(find "$work" -name 'nlkapp_*.deb' -newer "$HOME/.local/bin/other" | wc -l)
[ "$debs" -ge 1 ] || fail "the package's build made no .deb"
before=$(find "$work" -path "$HOME" -prune -o -type f -print | sort)
# A list that names files elsewhere (the package's, as its build once left
# it) is not run: as root that would remove installed files.
manifest=$(grep -o '[^ ]*install_manifest\.txt' "$work/uninstall" | head -n 1)
outside=$(grep -v "^$HOME/\.local/" "$manifest")
[ -z "$outside" ] || {
  echo "readme: $manifest names files outside the prefix:" >&2
  echo "$outside" >&2
  exit 1
}

uninstall
left=$(cd "$HOME/.local" && find . | sort)
[ "$left" = ".
./bin
./bin/other" ] || fail "left under the prefix after the uninstall:
$left"
after=$(find "$work" -path "$HOME" -prune -o -type f -print | grep -v "^$work/log\$" | sort)
[ "$after" = "$(grep -v "^$work/log\$" <<<"$before")" ] || fail "the uninstall removed files outside the prefix"

# Into a home without ~/.local, and out again: the home as it was.
rm -rf "$HOME/.local"
touch "$HOME/.profile"
eval "$(grep -- '--install .*--prefix ~/' "$work/install")" >"$work/log" 2>&1 || {
  cat "$work/log" >&2
  exit 1
}
uninstall
left=$(cd "$HOME" && find . | sort)
[ "$left" = ".
./.profile" ] || fail "left in a home without ~/.local before the install:
$left"
exit $status
