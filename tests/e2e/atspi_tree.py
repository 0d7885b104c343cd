#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# Prints the accessible tree of the application with process id PID as one JSON array of nodes
# {depth, role, name, states, attributes, text, locale}, read over the session's accessibility bus the way
# a screen reader reads it. Bounded in depth and size, so a runaway tree cannot hang the test.
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_DEPTH = 60
MAX_NODES = 3000


def text_of(accessible):
    try:
        if "Text" not in accessible.get_interfaces():
            return None
        return Atspi.Text.get_text(accessible, 0, min(Atspi.Text.get_character_count(accessible), 2000))
    except Exception:
        return None


def walk(accessible, depth, out):
    if accessible is None or depth > MAX_DEPTH or len(out) >= MAX_NODES:
        return
    try:
        states = [
            Atspi.StateType(s).value_nick
            for s in accessible.get_state_set().get_states()
        ]
        attributes = accessible.get_attributes() or {}
        out.append(
            {
                "depth": depth,
                "role": accessible.get_role_name(),
                "name": accessible.get_name() or "",
                "states": states,
                "attributes": dict(attributes),
                "text": text_of(accessible),
                "locale": accessible.get_object_locale() or "",
            }
        )
        count = accessible.get_child_count()
    except Exception:
        return
    for i in range(min(count, 500)):
        try:
            child = accessible.get_child_at_index(i)
        except Exception:
            continue
        walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    nodes = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        walk(app, 0, nodes)
    print(json.dumps(nodes))


if __name__ == "__main__":
    main()
