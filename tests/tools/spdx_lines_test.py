#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""tools/spdx-lines on small trees: where each kind of file gets its licence line, that a second
run changes nothing, that REUSE.toml's files stay untouched, and what --check refuses."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools" / "spdx-lines"
ID = "SPDX-License-Identifier: Apache-2.0"

# (file, before, after)
CASES = [
    ("app/main.cpp", "#include <cstdio>\n", f"// {ID}\n#include <cstdio>\n"),
    ("app/x.hpp", "#pragma once\n", f"// {ID}\n#pragma once\n"),
    ("cmake/build_version.hpp.in", "#pragma once\n", f"// {ID}\n#pragma once\n"),
    ("host/scripts/core.js", "(function () {})();\n", f"// {ID}\n(function () {{}})();\n"),
    ("CMakeLists.txt", "project(x)\n", f"# {ID}\nproject(x)\n"),
    ("cmake/Step.cmake", "set(a b)\n", f"# {ID}\nset(a b)\n"),
    ("bundle/system-libraries.txt", "libc.so.6\n", f"# {ID}\nlibc.so.6\n"),
    (".gitignore", "/build*/\n", f"# {ID}\n/build*/\n"),
    ("config.toml", "version = 1\n", f"# {ID}\nversion = 1\n"),
    ("bundle/x.desktop", "[Desktop Entry]\n", f"# {ID}\n[Desktop Entry]\n"),
    # A "#!" line stays first, also in a script without a suffix, and without a final newline.
    ("scripts/build.sh", "#!/usr/bin/env bash\nset -e\n", f"#!/usr/bin/env bash\n# {ID}\nset -e\n"),
    ("tools/release/make-key", "#!/usr/bin/env python3\n\"\"\"Doc.\"\"\"\n",
     f"#!/usr/bin/env python3\n# {ID}\n\"\"\"Doc.\"\"\"\n"),
    ("bundle/AppRun", "#!/bin/sh", f"#!/bin/sh\n# {ID}\n"),
    # So do an XML declaration and an HTML doctype.
    ("data/m.metainfo.xml.in", '<?xml version="1.0"?>\n<component/>\n',
     f'<?xml version="1.0"?>\n<!-- {ID} -->\n<component/>\n'),
    ("docs/site/index.html", "<!doctype html>\n<html></html>\n",
     f"<!doctype html>\n<!-- {ID} -->\n<html></html>\n"),
    ("page.html", "<!DOCTYPE html><title>t</title>\n",
     f"<!DOCTYPE html><title>t</title>\n<!-- {ID} -->\n"),
    ("icon.svg", "<svg/>\n", f"<!-- {ID} -->\n<svg/>\n"),
    ("README.md", "# Title\n", f"<!-- {ID} -->\n# Title\n"),
    ("data/prog.1.in", ".TH PROG 1\n", f'.\\" {ID}\n.TH PROG 1\n'),
    ("style.css", "a {}\n", f"/* {ID} */\na {{}}\n"),
]

failures = []
roots = []


def check(condition, message):
    if not condition:
        failures.append(message)


def tree(files):
    root = pathlib.Path(tempfile.mkdtemp(prefix="spdx-lines-"))
    roots.append(root)
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text.encode() if isinstance(text, str) else text)
    return root


def run(root, *args):
    return subprocess.run([sys.executable, str(TOOL), *args, str(root)], capture_output=True,
                          text=True)


def main():
    # Each kind of file, once and then again.
    root = tree({name: before for name, before, _ in CASES})
    script = root / "scripts/build.sh"
    os.chmod(script, 0o755)
    first = run(root)
    check(first.returncode == 0, f"first run: {first.stdout}{first.stderr}")
    for name, _, after in CASES:
        got = (root / name).read_text()
        check(got == after, f"{name}: {got!r}, expected {after!r}")
    check(os.stat(script).st_mode & 0o777 == 0o755, "the script lost its mode")
    again = run(root)
    check(again.returncode == 0 and "to 0 files" in again.stdout, f"second run: {again.stdout}")
    for name, _, after in CASES:
        check((root / name).read_text() == after, f"{name} changed on the second run")
    done = run(root, "--check")
    check(done.returncode == 0, f"--check of a complete tree: {done.stderr}")

    # REUSE.toml's files are never touched, a stale path is refused, another licence is kept.
    reuse = ('version = 1\n[[annotations]]\npath = ["data/**.json", "gone/*.png"]\n'
             'SPDX-License-Identifier = "Apache-2.0"\n'
             '[[annotations]]\npath = "frontend/index.html"\nSPDX-License-Identifier = "Apache-2.0"\n')
    files = {
        "REUSE.toml": f"# {ID}\n" + reuse,
        "data/a/b.json": "{}\n",
        "frontend/index.html": "<!doctype html>\n",
        "third/party.c": "/* SPDX-License-Identifier: MIT */\nint x;\n",
        "lib/done.cpp": f"// {ID}\nint y;\n",
        "notes.rst": "Notes\n",
        "blob.bin": b"\x00\x01\x02",
        "src/missing.cpp": "int z;\n",
        "obj/CMakeCache.txt": "CMAKE_BUILD_TYPE:STRING=Release\n",
        "obj/generated/assets.cpp": "int w;\n",
        "data/com.ormentaplan.desktop.metainfo.xml.in":
            f'<?xml version="1.0"?>\n<!-- {ID} -->\n<project_license>MIT</project_license>\n',
    }
    root = tree(files)
    refused = run(root, "--check")
    check(refused.returncode == 1, f"--check passed a tree with problems: {refused.stderr}")
    for expected in ["src/missing.cpp: no licence line", "REUSE.toml: gone/*.png matches no file",
                     "third/party.c: names the licence MIT", "notes.rst: no comment syntax known",
                     "blob.bin: a binary file", "project_license is not Apache-2.0"]:
        check(expected in refused.stderr, f"--check does not say {expected!r}:\n{refused.stderr}")
    for quiet in ["data/a/b.json", "frontend/index.html", "lib/done.cpp"]:
        check(quiet not in refused.stderr, f"--check complains about {quiet}")
    check((root / "src/missing.cpp").read_text() == "int z;\n", "--check wrote a file")
    # A build tree inside the source tree is not the tree's own, whatever its name.
    check("obj/" not in refused.stderr, f"--check looked into the build tree:\n{refused.stderr}")
    run(root)
    for name in ["data/a/b.json", "frontend/index.html", "third/party.c", "notes.rst"]:
        want = files[name]
        check((root / name).read_text() == want, f"{name} was changed")
    check((root / "src/missing.cpp").read_text() == f"// {ID}\nint z;\n", "missing.cpp not given its line")

    for root in roots:
        shutil.rmtree(root)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
