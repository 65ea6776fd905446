#!/usr/bin/env bash
# Installs what is missing, builds and starts DOSEL. Unless the settings name
# other ports, it talks to the simulated pump (COM49) and valve (COM50).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
bash scripts/install-deps.sh

# Only what is started here: the program, the simulator and the manual.
jobs="${DOSEL_JOBS:-$(nproc)}"
if [[ ! -f build/default/build.ninja ]]; then
  echo "First build of the program, the simulator and the manual: about a minute with 4 cores"
  echo "(up to three with 2); later starts build only what changed."
  cmake --preset default >/dev/null
fi
started=$SECONDS
# One line that counts the steps instead of every compile line; what else the
# build says (an error) is shown as it comes.
cmake --build --preset default -j "$jobs" --target dosel dosel-sim manual |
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
  echo "No display found: running under Xvfb (xvfb-run), so the window is not visible here."
  echo "Set DISPLAY to a real X display to see it."
  xvfb-run -a -s "-screen 0 1600x1000x24" "$repo/build/default/dosel"
else
  "$repo/build/default/dosel"
fi
