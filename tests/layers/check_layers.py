#!/usr/bin/env python3
"""Checks that includes run only down the layers.

A file's folder names its library: `core/` and every folder named `core` inside app/, host/
and bundle/ are ormentaplan_core (display-free); `features/<f>/core/` is that feature's
display-free library; the rest of host/ is the GTK/WebKit adapter layer, the rest of
features/<f>/ the feature's adapter and plugin, app/ the start sequence. Display-free code
includes no GTK, WebKit, GLib or libsoup header.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
DISPLAY_HEADERS = re.compile(r"^(gtk|gdk|gdk-pixbuf|webkit2?|jsc|glib|gio|gobject|libsoup|cairo|pango)[/.-]")


def library(path: str):
    parts = path.split("/")
    top = parts[0]
    if top == "core":
        return "core"
    if top == "features" and len(parts) > 2:
        feature = parts[1]
        return f"feature_core:{feature}" if parts[2] == "core" else f"feature:{feature}"
    if top in ("app", "host", "bundle") and "core" in parts[1:-1]:
        return "core"
    if top in ("app", "host", "bundle", "tools"):
        return top
    return None


def allowed(lib: str, target: str) -> bool:
    if lib == "app" or target == lib:
        return True
    if target == "core":
        return True
    if lib.startswith("feature:"):
        feature = lib.split(":", 1)[1]
        return target in ("host", f"feature_core:{feature}")
    return False


problems = []
for file in sorted(f for top in ("app", "bundle", "core", "features", "host", "tools") for f in (ROOT / top).rglob("*")):
    if file.suffix not in (".cpp", ".hpp", ".h", ".in") or not file.is_file():
        continue
    rel = file.relative_to(ROOT).as_posix()
    lib = library(rel)
    if lib is None:
        continue
    for kind, name in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
        if kind == "<":
            if (lib == "core" or lib.startswith("feature_core:")) and DISPLAY_HEADERS.match(name):
                problems.append(f"{rel}: display-free code includes <{name}>")
            continue
        target = library(name)
        if target is not None and not allowed(lib, target):
            problems.append(f"{rel} ({lib}) includes {name} ({target})")

for problem in problems:
    print(problem)
print(f"{len(problems)} include(s) against the layers")
sys.exit(1 if problems else 0)
