// SPDX-License-Identifier: Apache-2.0
// Installs a file's bytes over an installed AppImage in a process of its own, so tests can kill
// it at a chosen step or run it under fault injection. Exit 0: installed; 1: install failed.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "features/updater/core/package_install.hpp"

using orm::updater::InstallStep;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: install_probe INSTALLED SOURCE KILL_AT_STEP|none\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    const std::string kill_at = argv[3];
    const char* names[] = {"temp-dir-ready", "new-file-partial", "new-file-complete", "backup-kept",
                           "replaced"};
    orm::updater::ReleaseInstall options;
    options.kind = orm::BundleKind::AppImage;
    options.installed = argv[1];
    options.env = orm::updater::TempEnvironment::from_process();
    options.on_step = [&](InstallStep step) {
        if (kill_at == names[static_cast<int>(step)]) ::kill(::getpid(), SIGKILL);
    };
    const auto status = orm::updater::install_release(bytes, options);
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().message().c_str());
        return 1;
    }
    return 0;
}
