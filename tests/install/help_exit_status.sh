#!/usr/bin/env bash
# --help names the same exit statuses as the manual page's EXIT STATUS: each
# entry's number, and the error numbers listed as "N name, N name".
#   help_exit_status.sh PROGRAM PAGE
set -uo pipefail
program=$1 page=$2

# statuses: the numbers of a section's text on standard input, one a line;
# Entry is the pattern of a line that starts an entry, its number first.
statuses() {
  local text entry=$1
  text=$(cat)
  {
    grep -oE "$entry" <<<"$text" | grep -oE '[0-9]+'
    # The lists of error numbers: a number after a colon or a comma, or at the
    # start of a line, followed by its name.
    tr '\n' '\v' <<<"$text" | grep -oE '(: |, |'$'\v'' *)[0-9]+ [a-z]' | grep -oE '[0-9]+'
  } | sort -nu
}

help=$("$program" --help </dev/null | sed -n '/^Exit status:$/,/^$/p' | statuses '^  [0-9]+ ')
manual=$(sed -n '/^\.SH EXIT STATUS$/,/^\.SH /p' "$page" | statuses '^\.B [0-9]+$')
[ -n "$manual" ] || {
  echo "help: no exit status found in the manual page's EXIT STATUS" >&2
  exit 1
}
[ "$help" = "$manual" ] && exit 0
echo "help: --help and the manual page name different exit statuses (< help, > manual):" >&2
diff <(echo "$help") <(echo "$manual") | grep '^[<>]' >&2
exit 1
