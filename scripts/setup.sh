#!/usr/bin/env bash
# Installs what is missing (Debian):
#   setup.sh build   what building the program needs
#   setup.sh test    that, and what the tests need (the default)
# NLK_BENCH_TOOLS=1 adds the benchmarks' packages; NLK_EXTRA_PACKAGES, a list
# separated by blanks, what another script of the project needs.
set -euo pipefail
what=${1:-test}

build_packages=(cmake ninja-build g++)
build_packages+=(libncurses-dev) # terminfo's header and libtinfo, for the program itself
test_packages=(
  libgtest-dev clang libclang-rt-14-dev # unit tests, sanitizers, fuzzing
  tmux util-linux                       # end-to-end tests (setpriv)
  strace                                # the save's system calls made to fail
  e2fsprogs                             # a small ext4 of a save test's own (mkfs.ext4)
  libvterm-dev pkg-config               # the terminal model of tests and benchmarks
  screen xterm xvfb xdotool             # real terminals (xterm on a virtual X display)
  x11-xserver-utils                     # xmodmap: keys for the letters a US keymap lacks
  stterm pterm                          # st and PuTTY, on that display too
  locales                               # an 8-bit locale (made below)
  ncurses-term                          # more terminfo entries, which the tests must hold with
  man-db mandoc groff-base              # the manual page
  dpkg-dev file lintian                 # the Debian package (shlibdeps, checks)
  clang-format                          # the code style
)

packages=("${build_packages[@]}")
case $what in
build) ;;
test) packages+=("${test_packages[@]}") ;;
*)
  echo "setup: build or test, not $what" >&2
  exit 2
  ;;
esac
if [ "${NLK_BENCH_TOOLS:-0}" = 1 ]; then
  packages+=(libbenchmark-dev whiptail dialog valgrind)
fi
read -r -a extra <<<"${NLK_EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]}: run this as root, or install them with" \
      "sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests run the program in an 8-bit locale as well.
if [ "$what" = test ] && ! locale -a 2>/dev/null | grep -qix 'en_US\.iso88591'; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: locale en_US.ISO-8859-1 missing: run this as root, or make it with" \
      "sudo localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1" >&2
    exit 1
  fi
  echo "setup: generating locale en_US.ISO-8859-1"
  localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1
fi
