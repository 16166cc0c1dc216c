#!/usr/bin/env bash
# Pictures of the program's four screens, taken from a real run: builds
# nlkapp, runs it in an 80 x 25 tmux pane with the example answers, and at the
# title screen, each questionnaire screen and the closing screen draws what the
# pane shows into doc/screens/*.png (8 x 16 console font, VGA colours): the
# recorded output read through the tests' terminal model (build/screen_grid),
# drawn by scripts/render_screen.py.
#
#   NLK_BUILD_DIR    build directory (default build)
#   NLK_SCREEN_FONT  8x16 .psf/.psfu(.gz) font with a Unicode table
#                    (default: default8x16 of Debian's console-data)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${NLK_BUILD_DIR:-build}
font=${NLK_SCREEN_FONT:-/usr/share/consolefonts/default8x16.psf.gz}
out_dir=$root/doc/screens

name=screenshots
. scripts/builddirs.sh
own_build_dirs "$build"
trap 'give_back_build_dirs "$build"' EXIT

# --- what this needs ---
extra="python3"
[ -n "${NLK_SCREEN_FONT:-}" ] || extra="$extra console-data"
NLK_EXTRA_PACKAGES="$extra" bash scripts/setup.sh
[ -r "$font" ] || { echo "screenshots: no font $font" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" nlkapp screen_grid
case $build in /*) ;; *) build=$root/$build ;; esac
program=$build/nlkapp

# --- the session ---
# Everything of the session in one scratch directory (under TMPDIR), tmux's
# socket too: tmux -L would make /tmp/tmux-UID and leave it there.
work=$(mktemp -d -t nlk-pics-XXXXXX)
tmux_() { env -i PATH="$PATH" HOME="$work" LANG=C.UTF-8 SHELL=/bin/sh tmux -S "$work/tmux" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
  give_back_build_dirs "$build"
}
trap cleanup EXIT

# The program starts only once its output is being recorded, so the recording
# holds every byte it sends.
tmux_ start-server \; \
  set -g exit-empty off \; \
  set -g remain-on-exit on \; \
  set -g escape-time 0 \; \
  set -g status off \; \
  set -g default-shell /bin/sh \; \
  new-session -d -s t -x 80 -y 25 -c "$work" \
  "while [ ! -e go ]; do sleep 0.05; done; exec '$program'"
tmux_ pipe-pane -O -t t "cat >> '$work/out.bin'"
touch "$work/go"

fail() {
  echo "screenshots: $*" >&2
  tmux_ capture-pane -p -t t >&2 || true
  exit 1
}

# Until the pane shows Text (on row Row, 1-based, when given).
wait_for() {
  local text=$1 row=${2:-} tries=0 screen
  text=${text%"${text##*[! ]}"} # tmux drops the blanks that end a row
  while :; do
    if [ -n "$row" ]; then
      screen=$(tmux_ capture-pane -p -t t -S $((row - 1)) -E $((row - 1)))
    else
      screen=$(tmux_ capture-pane -p -t t)
    fi
    case $screen in *"$text"*) return 0 ;; esac
    tries=$((tries + 1))
    [ $tries -lt 400 ] || fail "timed out waiting for \"$text\""
    sleep 0.025
  done
}

keys() { tmux_ send-keys -t t "$@"; }
text() { tmux_ send-keys -t t -l "$1"; }
line() {
  [ -z "$1" ] || text "$1"
  keys Enter
}

size_of() { stat -c %s "$work/out.bin" 2>/dev/null || echo 0; }

# Draws the pane into doc/screens/Name.png once the recording has caught up
# with what tmux shows (screen_grid checks the two against each other).
shoot() {
  local name=$1 tries=0 rc before
  mkdir -p "$out_dir"
  while :; do
    before=$(size_of)
    sleep 0.1
    if [ "$(size_of)" = "$before" ]; then
      tmux_ display-message -p -t t '#{cursor_x} #{cursor_y} #{cursor_flag}' \; \
        capture-pane -p -e -N -t t >"$work/$name.cap"
      cp "$work/out.bin" "$work/$name.bin"
      rc=0
      "$build/screen_grid" "$work/$name.bin" "$work/$name.cap" >"$work/$name.grid" || rc=$?
      if [ $rc -eq 0 ]; then
        python3 "$root/scripts/render_screen.py" --font "$font" --grid "$work/$name.grid" \
          --out "$out_dir/$name.png" || fail "cannot draw $name"
        break
      fi
      [ $rc -eq 3 ] || fail "cannot read the screen of $name"
    fi
    tries=$((tries + 1))
    [ $tries -lt 50 ] || fail "the recording never matched the screen for $name"
  done
  echo "screenshots: doc/screens/$name.png"
}

# Title screen.
wait_for "Hit Enter To Continue....." 25
shoot title
keys Enter

# Screen 1: a new application, the contact details, the modems.
wait_for "Is This a (N)ew Or (U)grade Application: "
text N
for answer in "Pat Example" "The Example Board" "Sam Sample" "123 Any Street" "Sampletown" \
  "Anystate" "A1B 2C3" "555-0134" "555-0187" ""; do
  line "$answer"
done
text YYYYNNNNN
wait_for "    Other [Y/N]: No"
wait_for "Press Enter To Continue..." 25
shoot questions1
keys Enter

# Screen 2: the board, its mail, the description, the date.
wait_for "Number Of Nodes: "
line 2
line "Example BBS 1.0"
text Y
line "Example Mail Door"
line 18
line None
text N
line "Any nearby hub"
wait_for "(72 Columns)"
line "A friendly board for programmers and readers of science fiction."
wait_for "Enter Todays Date (mm-dd-yyyy): "
line 03-15-1994
wait_for "Enter Todays Date (mm-dd-yyyy): 03-15-1994"
wait_for "Press Enter To Continue..." 25
shoot questions2
keys Enter

# Closing screen.
wait_for "till Midnight."
wait_for "Press Enter To Continue..." 25
shoot closing
