#!/usr/bin/env bash
# Runs a command on a desktop of its own: a private X server on a free display,
# the openbox window manager, and a private D-Bus session carrying the
# accessibility bus, as an operator's desktop has them. Its exit code is the
# command's.
set -euo pipefail
work=$(mktemp -d /tmp/dosel-x-XXXXXX)
pids=()
finish() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pkill -P "${pids[i]}" 2>/dev/null || true
    kill "${pids[i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
# A time-out stops the script: the desktop goes with it.
trap 'exit 143' TERM INT

waitForFile() {
  for _ in $(seq 300); do [[ -s "$1" ]] && return 0; sleep 0.1; done
  echo "x_session: $2 did not start" >&2
  exit 1
}

# The server chooses a free display number and writes it down.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
waitForFile "$work/display" Xvfb
export DISPLAY=":$(head -n 1 "$work/display")"

# openbox runs the startup command once it manages the screen.
openbox --sm-disable --startup "touch $work/openbox-ready" >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [[ -e "$work/openbox-ready" ]] && break; sleep 0.1; done
[[ -e "$work/openbox-ready" ]] || { echo "x_session: openbox did not start" >&2; exit 1; }

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb
# Qt offers its widgets to assistive technologies only while one asks, or always with this.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
# The accessibility bus is up before the command starts (asking for its
# address starts it), so Qt finds it at once.
# In the background, so that a TERM is handled at once.
dbus-run-session -- bash -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
  exec "$@"' x_session "$@" 2> >(grep -v "Failed to set fd limit" >&2) &
pids+=($!)
wait $!
