#include "app/application.hpp"
#include "app/deployment.hpp"
#include "core/timeline.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    orm::timeline::mark("main");
    keep_freed_memory_in_check();
    orm::run(
        {orm::deployment_settings(), orm::deployment_assets(), orm::default_window_icon_rgba()},
        argc, argv);
}
