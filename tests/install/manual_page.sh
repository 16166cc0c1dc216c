#!/usr/bin/env bash
# The manual page as built: this version, every section a reader looks for,
# every option in the synopsis, the table of NLK.APP's lines, a NAME line
# that apropos finds under "bulletin", and not one warning from mandoc's or
# groff's checks.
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
out=$(groff -t -man -ww -z "$page" 2>&1) || fail "groff: ${out:-exit status $?}"
[ -z "$out" ] || fail "groff: $out"

grep '^\.TH ' "$page" | grep -q "\"nlkapp $version\"" || fail "the title line does not name version $version"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "REPORTING BUGS" "SEE ALSO"; do
  grep -q "^\.SH $section\$" "$page" || fail "no section $section"
done
for name in TERM COLORTERM NO_COLOR LANG LC_ALL LC_CTYPE NLK.APP --help --version; do
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q -e "$name" || fail "$name is not described"
done

# Rendered, as man shows it.
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
synopsis=$(sed -n '/^SYNOPSIS$/,/^[A-Z]/p' <<<"$text")
options=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text" | grep -oE -- '(^| )--?[a-zA-Z-]+' | tr -d ' ' | sort -u)
[ -n "$options" ] || fail "no options under OPTIONS"
for option in $options; do
  grep -qE -- "(^|[[ ])$option([] ]|$)" <<<"$synopsis" || fail "the synopsis lacks $option"
done
# man-db's own reading of the NAME line, which apropos searches.
lexgrog "$page" 2>/dev/null | grep -qi 'bulletin-board system' || fail "the NAME line does not say bulletin-board system"
# The table's first column: each of the 31 lines in order.
rows=$(sed -n '/^\.TS$/,/^\.TE$/p' "$page" | grep -E '^[0-9]+'$'\t' | cut -f 1 | tr '\n' ' ')
[ "$rows" = "$(seq -s ' ' 1 31) " ] || fail "the table of NLK.APP's lines numbers them $rows"
exit $status
