#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Prints the accessible tree of the programs with the given process ids, one object a line:
depth, role, name, and whether it is showing, tab-separated. With --press NAME first, it
activates the showing push button of that name as a screen reader would, and prints nothing.
Usage: atspi_tree.py [--press NAME] PID..."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 40
MAX_OBJECTS = 20000


def walk(node, depth, out):
    if node is None or depth > MAX_DEPTH or len(out) >= MAX_OBJECTS:
        return
    try:
        showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
        out.append(f"{depth}\t{node.get_role_name()}\t{node.get_name() or ''}\t{int(showing)}")
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1, out)
    except Exception as error:  # an object that went away while we looked
        out.append(f"{depth}\terror\t{error}\t0")


def press(node, name, depth=0):
    if node is None or depth > MAX_DEPTH:
        return False
    if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
        if node.get_state_set().contains(Atspi.StateType.SHOWING):
            node.do_action(0)
            return True
    return any(press(node.get_child_at_index(i), name, depth + 1)
               for i in range(node.get_child_count()))


def main():
    args = sys.argv[1:]
    pressed = None
    if args[:1] == ["--press"]:
        pressed, args = args[1], args[2:]
    pids = {int(p) for p in args}
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() not in pids:
                continue
        except Exception:
            continue
        if pressed is not None:
            if press(app, pressed):
                return 0
            continue
        walk(app, 0, out)
    if pressed is not None:
        return 1
    print("\n".join(out))
    return 0


sys.exit(main())
