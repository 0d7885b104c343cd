#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The layer check on small trees: each case is one file with one include, which the check must
pass or refuse."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_layers.py")

# (file, include, allowed)
CASES = [
    # Down the display-free order.
    ("runtime/plugin/plugin.hpp", "base/result.hpp", True),
    ("host/bridge/core/transport.hpp", "runtime/plugin/invocation.hpp", True),
    ("host/bridge/core/transport.hpp", "host/local_scheme/core/scheme_types.hpp", True),
    ("host/events/core/host_events.cpp", "host/window/core/geometry_json.hpp", True),
    ("features/updater/core/update_check.hpp", "host/commands/core/app_info.hpp", True),
    ("features/updater/core/update_check.cpp", "features/updater/core/update_check.hpp", True),
    ("bundle/core/bundle_environment.cpp", "runtime/bundle_kind/bundle_kind.hpp", True),
    # Adapters and the start sequence above them.
    ("host/window/host.hpp", "host/events/core/event_system.hpp", True),
    ("features/updater/updater_plugin.cpp", "host/commands/command_plugin.hpp", True),
    ("app/application.cpp", "features/updater/updater_plugin.hpp", True),
    # Down the order of the host's adapter areas.
    ("host/window/windows.cpp", "host/webview/webview_host.hpp", True),
    ("host/bridge/bridge.hpp", "host/window/host.hpp", True),
    ("host/webview/schemes.cpp", "host/main_loop.hpp", True),
    ("features/updater/updater_plugin.cpp", "host/worker_pool.hpp", True),
    # Against the order.
    ("base/log.cpp", "runtime/config/config.hpp", False),
    ("runtime/plugin/app_handle.hpp", "host/events/core/event_system.hpp", False),
    ("runtime/context/build_context.hpp", "host/local_scheme/core/asset_response.hpp", False),
    ("host/local_scheme/core/asset_response.hpp", "host/bridge/core/transport.hpp", False),
    ("host/bridge/core/delivery.cpp", "host/events/core/event_system.hpp", False),
    ("host/commands/core/image.hpp", "features/updater/core/pending_update.hpp", False),
    ("features/updater/core/update_check.cpp", "features/deep_link/core/registration.hpp", False),
    ("runtime/plugin/plugin.cpp", "host/main_loop.hpp", False),
    ("host/bridge/bridge.cpp", "features/updater/updater_plugin.hpp", False),
    ("host/commands/command_plugin.cpp", "app/application.hpp", False),
    ("features/updater/updater_plugin.cpp", "features/notification/notification_plugin.hpp", False),
    ("runtime/plugin/plugin.cpp", "tests/support/named_plugin.hpp", False),
    ("host/newarea/core/rules.cpp", "base/result.hpp", False),
    ("host/webview/webviews.cpp", "host/window/host.hpp", False),
    ("host/commands/command_families.cpp", "host/bridge/bridge.hpp", False),
    ("host/main_loop.cpp", "host/local_scheme/shell_scheme.hpp", False),
    ("host/newarea/adapter.cpp", "host/main_loop.hpp", False),
    ("host/local_scheme/shell_scheme.cpp", "features/updater/updater_plugin.hpp", False),
    ("features/updater/core/minisign.cpp", "<glib.h>", False),
]


def run_check(root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


def main() -> int:
    failures = []
    for file, include, expect_allowed in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            path = root / file
            path.parent.mkdir(parents=True)
            line = f"#include {include}" if include.startswith("<") else f'#include "{include}"'
            path.write_text(line + "\n")
            result = run_check(root)
            if (result.returncode == 0) != expect_allowed:
                verdict = "allowed" if expect_allowed else "refused"
                failures.append(f"{file} including {include} should be {verdict}:\n{result.stdout}")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
