// SPDX-License-Identifier: Apache-2.0
#include <cstdio>

#include "app/application.hpp"
#include "app/command_line.hpp"
#include "app/deployment.hpp"
#include "base/timeline.hpp"
#include "runtime/assets/embedded_assets.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Large bodies (payloads of many MiB, parsed on worker threads) would otherwise raise glibc's
// adaptive thresholds, after which their memory stays in the heap once freed. Blocks of 32 MiB
// and more are mapped and returned on free; below that the heap is reused (fresh mappings for
// every 10 MiB answer cost throughput) but trimmed once 1 MiB is free at its top.
void keep_freed_memory_in_check() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

// The name the program was started by, for its usage line.
std::string_view program_name(const char* argv0) {
    const std::string_view path = argv0 ? argv0 : "ormentaplan-desktop";
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    orm::timeline::mark("main");
    keep_freed_memory_in_check();
    auto deployment = orm::deployment_settings();
    switch (orm::read_command_line(argc, argv)) {
        case orm::CommandLineRequest::version:
            std::fputs(
                orm::version_text(deployment.updater_pubkey, deployment.updater_endpoint).c_str(),
                stdout);
            return 0;
        case orm::CommandLineRequest::help:
            std::fputs(orm::help_text(program_name(argv[0])).c_str(), stdout);
            return 0;
        case orm::CommandLineRequest::run:
            break;
    }
    orm::run({std::move(deployment), orm::deployment_assets(), orm::default_window_icon_rgba(),
              orm::fixed_invoke_key()},
             argc, argv);
}
