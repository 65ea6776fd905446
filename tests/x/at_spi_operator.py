#!/usr/bin/python3
"""Works a control of a running program through the accessibility interface,
as an operator with a screen reader or another assistive technology does.

usage: at_spi_operator.py PID WINDOW ROLE NAME toggle|press
       at_spi_operator.py PID WINDOW ROLE NAME text TEXT
       at_spi_operator.py PID WINDOW ROLE NAME find

The program is found by its process id, the window by its title and the
control by its role ("check box", "radio button", "text", ...) and name.
"""
import sys
import time

import pyatspi

TIMEOUT_S = 20


def waitFor(find, what):
    deadline = time.monotonic() + TIMEOUT_S
    while time.monotonic() < deadline:
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    sys.exit(f"at_spi_operator: no {what}")


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def control(app, window, role, name):
    for top in app:
        if top is not None and top.name == window:
            return pyatspi.findDescendant(top, lambda a: a.getRoleName() == role and a.name == name)
    return None


def doAction(accessible, wanted):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == wanted:
            action.doAction(i)
            return
    sys.exit(f"at_spi_operator: no action {wanted}")


def main(argv):
    if len(argv) < 6:
        sys.exit(__doc__)
    pid, window, role, name, verb = int(argv[1]), argv[2], argv[3], argv[4], argv[5]
    app = waitFor(lambda: application(pid), f"application with process id {pid}")
    accessible = waitFor(lambda: control(app, window, role, name), f'{role} "{name}" in "{window}"')
    if verb == "find":
        return  # read out under that name: found is all that was asked
    if verb == "text":
        accessible.queryEditableText().setTextContents(argv[6])
    else:
        doAction(accessible, verb)


if __name__ == "__main__":
    main(sys.argv)
