#!/usr/bin/python3
"""Prints the accessible tree of the programs with the given process ids, one object a line:
depth, role, name, and whether it is showing, tab-separated. Usage: atspi_tree.py PID..."""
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


def main():
    pids = {int(p) for p in sys.argv[1:]}
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() not in pids:
                continue
        except Exception:
            continue
        walk(app, 0, out)
    print("\n".join(out))


main()
