#!/usr/bin/env bash
# Installs what is missing, builds and starts DOSEL. Unless the settings name
# other ports, it talks to the simulated pump (COM49) and valve (COM50).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
bash scripts/install-deps.sh

# Only what is started or named here: the program, the simulator, dosel-run
# and the manual.
jobs="${DOSEL_JOBS:-$(nproc)}"
if [[ ! -f build/default/build.ninja ]]; then
  echo "First build of the program, the simulator, dosel-run and the manual: about a minute with 4 cores"
  echo "(up to three with 2); later starts build only what changed."
  cmake --preset default >/dev/null
fi
started=$SECONDS
# One line that counts the steps instead of every compile line; what else the
# build says (an error) is shown as it comes.
cmake --build --preset default -j "$jobs" --target dosel dosel-sim dosel-run manual |
  awk '/^\[[0-9]+\/[0-9]+\]/ { split(substr($1, 2), n, "/"); printf "\rBuilding: step %d of %d", n[1], n[2] > "/dev/stderr"; next }
       /^ninja: no work to do|^QStandardPaths: / { next }
       { print > "/dev/stderr" }'
echo " - built in $((SECONDS - started)) s" >&2

home="${DOSEL_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/dosel}"
mkdir -p "$home/help"
cp -f build/default/help/pxhelp.pdf "$home/help/pxhelp.pdf" 2>/dev/null || true
if [[ ! -f "$home/setup.txt" ]]; then
  # First start: the simulated devices (COM49 is index 48, COM50 is 49).
  printf 'com_pump=48\r\ncom_valve=49\r\n' > "$home/setup.txt"
fi

build/default/dosel-sim --dir "$home" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e "$home/ports/COM50" ]] && break; sleep 0.1; done

cd "$home"
echo "Start directory: $home (settings in setup.txt, simulated pump on COM49, valve on COM50)"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # A screen of its own that nobody sees: say where it is and how to look at it.
  displayfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
  xvfb=$!
  trap 'kill $sim $xvfb 2>/dev/null; wait $sim $xvfb 2>/dev/null || true; rm -f "$displayfile"' EXIT
  for _ in $(seq 100); do [[ -s "$displayfile" ]] && break; sleep 0.1; done
  if [[ ! -s "$displayfile" ]]; then
    echo "No display found, and Xvfb did not start: run DOSEL on a desktop, or without a screen:" >&2
    echo "  $repo/build/default/dosel-run --dir $home METHOD.pmf   (manual, section 12)" >&2
    exit 1
  fi
  screen=":$(head -n1 "$displayfile")"
  echo "No display found: DOSEL runs on the virtual screen $screen (Xvfb), which is not shown here."
  if command -v x11vnc >/dev/null; then
    echo "  To see and use it:  x11vnc -display $screen -localhost -forever   then a VNC viewer on localhost:5900"
  else
    echo "  To see and use it:  sudo apt-get install x11vnc; x11vnc -display $screen -localhost -forever"
    echo "                      then a VNC viewer on localhost:5900 (from another computer: ssh -L 5900:localhost:5900)"
  fi
  echo "  A picture of it:    xwd -root -display $screen | convert xwd:- screen.png   (x11-apps, imagemagick)"
  echo "  Without a screen:   $repo/build/default/dosel-run --dir $home METHOD.pmf   (manual, section 12)"
  echo "Ctrl+C ends DOSEL and the simulator."
  # On that screen, whatever platform the environment asks Qt for.
  DISPLAY="$screen" QT_QPA_PLATFORM=xcb "$repo/build/default/dosel"
else
  "$repo/build/default/dosel"
fi
