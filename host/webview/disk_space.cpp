// SPDX-License-Identifier: Apache-2.0
#include "host/webview/disk_space.hpp"

#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>

#include "host/webview/core/data_directory.hpp"
#include "host/webview/window_notice.hpp"

namespace orm::host {

namespace {

// Measures the space left on a directory's filesystem and, below a threshold, reports it on
// standard error and in the view's window. A failed measurement ends the check silently with the
// flag unset, so a later call measures again.
bool told = false;  // once a run: the notice stays until the user closes it

}  // namespace

void check_free_space(WebKitWebView* view, const std::string& directory) {
    if (told) return;
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0) return;
    // f_bavail leaves out blocks reserved for root and counts in units of f_frsize; both are
    // widened before multiplying so that the product is computed in 64 bits.
    const std::uint64_t available =
        static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    if (available >= low_space_threshold) return;
    told = true;
    std::fprintf(stderr, "%s\n", low_space_notice(directory, available).c_str());
    std::fflush(stderr);
    if (GtkWidget* box = window_box_of(view)) show_window_notice(box, low_space_message(available));
}

}  // namespace orm::host
