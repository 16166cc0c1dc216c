#!/usr/bin/env bash
# Installs what building and testing need, where it is missing (Debian).
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev tmux clang libclang-rt-14-dev man-db util-linux)
# The terminal model of the tests and benchmarks.
packages+=(libvterm-dev pkg-config)
# Real terminals of the end-to-end tests: GNU screen, and xterm on a virtual
# X display typed on through xdotool.
packages+=(screen xterm xvfb xdotool)
if [ "${NLK_TEST_TOOLS:-0}" = 1 ]; then
  packages+=(locales)
fi
if [ "${NLK_BENCH_TOOLS:-0}" = 1 ]; then
  packages+=(libbenchmark-dev whiptail dialog)
fi
# Further packages a script of the project needs, separated by blanks.
read -r -a extra <<<"${NLK_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]} (run as root, or install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests run the program in an 8-bit locale as well.
if [ "${NLK_TEST_TOOLS:-0}" = 1 ] && ! locale -a 2>/dev/null | grep -qix 'en_US\.iso88591'; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: locale en_US.ISO-8859-1 missing (run as root, or: localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1)" >&2
    exit 1
  fi
  echo "setup: generating locale en_US.ISO-8859-1"
  localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1
fi
