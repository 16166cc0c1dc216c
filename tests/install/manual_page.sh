#!/usr/bin/env bash
# The manual page as built: this version, every section a reader looks for,
# and not one warning from mandoc's or groff's checks.
#   manual_page.sh PAGE VERSION
set -uo pipefail
page=$1 version=$2
status=0
fail() {
  echo "manual page: $*" >&2
  status=1
}

out=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc -Tlint: ${out:-exit status $?}"
[ -z "$out" ] || fail "mandoc -Tlint: $out"
out=$(groff -man -ww -z "$page" 2>&1) || fail "groff: ${out:-exit status $?}"
[ -z "$out" ] || fail "groff: $out"

head -n 1 "$page" | grep -q "\"nlkapp $version\"" || fail "the title line does not name version $version"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
  grep -q "^\.SH $section\$" "$page" || fail "no section $section"
done
for name in TERM COLORTERM NO_COLOR LANG LC_ALL LC_CTYPE NLK.APP --help --version; do
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q -e "$name" || fail "$name is not described"
done
exit $status
