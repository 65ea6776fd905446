"""scripts/run.sh on a machine without a display: it says on which virtual
screen the program runs and how to look at it, and the program's main window
is there; the script, the simulator and the screen end with it."""
import os
import re
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

REPO = sys.argv.pop(1)


def line_reader(stream):
    """A queue of the stream's lines, read on a thread of their own."""
    lines = queue.Queue()

    def read():
        for line in stream:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    return lines


def read_until(lines, pattern, seconds):
    """The lines up to the first that matches. The script may take its time
    (a first build on two busy cores takes minutes) as long as it keeps
    saying something: it fails only after `seconds` without a line."""
    seen = []
    while True:
        try:
            line = lines.get(timeout=seconds)
        except queue.Empty:
            break
        if line is None:
            break
        seen.append(line)
        if re.search(pattern, line):
            return seen
    raise AssertionError("no line with %r in %r" % (pattern, seen))


class WithoutADisplay(unittest.TestCase):
    def test_says_where_the_screen_is(self):
        with tempfile.TemporaryDirectory() as scratch:
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            env["DOSEL_HOME"] = os.path.join(scratch, "home")
            env["XDG_RUNTIME_DIR"] = os.path.join(scratch, "runtime")
            os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
            script = subprocess.Popen(["bash", os.path.join(REPO, "scripts", "run.sh")], cwd=REPO, env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                      start_new_session=True)
            output = line_reader(script.stdout)
            try:
                lines = read_until(output, r"virtual screen :\d+", 120)
                screen = re.search(r"virtual screen (:\d+)", lines[-1]).group(1)
                told = "".join(lines + read_until(output, r"Ctrl\+C ends", 10))
                self.assertIn("x11vnc -display " + screen, told)
                self.assertIn("xwd -root -display " + screen, told)
                # The command it names for a run without a screen is there and runs.
                dosel_run = re.search(r"Without a screen: +(\S+/dosel-run) --dir", told).group(1)
                self.assertEqual(subprocess.run([dosel_run, "--help"], capture_output=True).returncode, 0, dosel_run)
                # The main window is on that screen.
                found = False
                deadline = time.monotonic() + 30
                while not found and time.monotonic() < deadline:
                    search = subprocess.run(["xdotool", "search", "--name", "^DOSEL Version"],
                                            env=dict(env, DISPLAY=screen), capture_output=True, text=True)
                    found = search.returncode == 0 and search.stdout.strip() != ""
                    if not found:
                        time.sleep(0.2)
                if not found:
                    said = []
                    while not output.empty():
                        said.append(output.get() or "(end of output)\n")
                    self.fail("no DOSEL window on %s; run.sh %s; it said after start:\n%s" % (
                        screen, "still runs" if script.poll() is None else "ended with %d" % script.returncode,
                        "".join(said)))
            finally:
                os.killpg(script.pid, signal.SIGTERM)
                script.wait(30)
            # Nothing of it is left: the screen's socket is gone.
            deadline = time.monotonic() + 10
            socket = "/tmp/.X11-unix/X" + screen[1:]
            while os.path.exists(socket) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertFalse(os.path.exists(socket), "the virtual screen outlived the script")


if __name__ == "__main__":
    unittest.main()
