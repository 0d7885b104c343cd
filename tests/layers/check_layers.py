#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that includes run only down the layers.

A file's folder names its library. The display-free libraries, lowest first:
  base/                      general facilities (ormentaplan_base)
  runtime/                   configuration, permissions, the plugin contract (ormentaplan_runtime)
  host/<area>/core/          each host area's rules (ormentaplan_<area>_core), in the order of
                             HOST_AREAS: an area includes only the areas before it
  bundle/core/               the bundle environment check (ormentaplan_bundle_core)
  features/<f>/core/         each feature's rules (ormentaplan_<f>_core), never another feature's
A display-free library includes only itself and the libraries before it, and no GTK, WebKit, GLib
or libsoup header. Above them: the rest of host/ is the GTK/WebKit adapter layer, one library per
area (ormentaplan_host_<area>, the files directly in host/ ormentaplan_host_support) in the order
of HOST_ADAPTERS, each including the display-free libraries and the adapters before it; the rest
of features/<f>/ the feature's adapter and plugin, bundle/ the launcher and packaging tools, tools/
the build tools, and app/ the start sequence, which alone sees everything. Nothing outside
tests/ includes a test header.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
DISPLAY_HEADERS = re.compile(r"^(gtk|gdk|gdk-pixbuf|webkit2?|jsc|glib|gio|gobject|libsoup|cairo|pango)[/.-]")
TOPS = ("app", "base", "bundle", "features", "host", "runtime", "tools")
# The host areas whose rules build on each other, lowest first.
HOST_AREAS = ("local_scheme", "bridge", "window", "webview", "events", "commands")
# The host areas' adapters, lowest first; "" is the files directly in host/.
HOST_ADAPTERS = ("", "local_scheme", "webview", "window", "commands", "bridge")


def library(path: str):
    parts = path.split("/")
    top = parts[0]
    if top in ("base", "runtime"):
        return top
    if top == "host" and len(parts) > 3 and parts[2] == "core":
        return f"host_core:{parts[1]}"
    if top == "host":
        return f"host:{parts[1]}" if len(parts) > 2 else "host:"
    if top == "features" and len(parts) > 2:
        feature = parts[1]
        return f"feature_core:{feature}" if parts[2] == "core" else f"feature:{feature}"
    if top == "bundle" and len(parts) > 2 and parts[1] == "core":
        return "bundle_core"
    if top in ("app", "bundle", "tools"):
        return top
    if top == "tests":
        return "tests"
    return None


def rank(lib: str):
    """The place of a display-free library in the order, or None for the layers above."""
    if lib == "base":
        return (0, 0)
    if lib == "runtime":
        return (1, 0)
    if lib.startswith("host_core:"):
        area = lib.split(":", 1)[1]
        return (2, HOST_AREAS.index(area) + 1 if area in HOST_AREAS else len(HOST_AREAS) + 1)
    if lib == "bundle_core":
        return (2, 0)
    if lib.startswith("feature_core:"):
        return (3, 0)
    return None


def adapter_rank(lib: str):
    """The place of a host adapter library in HOST_ADAPTERS, or None when it has none."""
    area = lib.split(":", 1)[1]
    return HOST_ADAPTERS.index(area) if area in HOST_ADAPTERS else None


def display_free(lib: str) -> bool:
    return rank(lib) is not None


def allowed(lib: str, target: str) -> bool:
    if target == lib:
        return True
    if target == "tests":
        return False
    if lib == "app":
        return True
    lib_rank, target_rank = rank(lib), rank(target)
    if lib_rank is not None:
        if target_rank is None or target_rank >= lib_rank:
            return False
        # bundle_core shares a level with the host areas but builds on none of them.
        if lib == "bundle_core" or target == "bundle_core":
            return target_rank[0] < lib_rank[0] and target != "bundle_core"
        return True
    if lib.startswith("host:"):
        if target.startswith("host:"):
            return adapter_rank(target) is not None and adapter_rank(target) < adapter_rank(lib)
        return target_rank is not None and not target.startswith("feature_core:") and target != "bundle_core"
    if lib.startswith("feature:"):
        feature = lib.split(":", 1)[1]
        if target.startswith("host:"):
            return True
        if target.startswith("feature_core:"):
            return target == f"feature_core:{feature}"
        return target_rank is not None and target != "bundle_core"
    if lib == "bundle":
        return target in ("base", "runtime", "bundle_core")
    if lib == "tools":
        return target in ("base", "runtime")
    return False


def check(root: pathlib.Path):
    problems = []
    for file in sorted(f for top in TOPS for f in (root / top).rglob("*")):
        if file.suffix not in (".cpp", ".hpp", ".h", ".in") or not file.is_file():
            continue
        rel = file.relative_to(root).as_posix()
        lib = library(rel)
        if lib is None:
            continue
        if lib.startswith("host_core:") and lib.split(":", 1)[1] not in HOST_AREAS:
            problems.append(f"{rel}: host area {lib.split(':', 1)[1]} has no place in HOST_AREAS")
        if lib.startswith("host:") and adapter_rank(lib) is None:
            problems.append(f"{rel}: host area {lib.split(':', 1)[1]} has no place in HOST_ADAPTERS")
        for kind, name in INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace")):
            if kind == "<":
                if display_free(lib) and DISPLAY_HEADERS.match(name):
                    problems.append(f"{rel}: display-free code includes <{name}>")
                continue
            target = library(name)
            if target is not None and not allowed(lib, target):
                problems.append(f"{rel} ({lib}) includes {name} ({target})")
    return problems


if __name__ == "__main__":
    found = check(ROOT)
    for problem in found:
        print(problem)
    print(f"{len(found)} include(s) against the layers")
    sys.exit(1 if found else 0)
