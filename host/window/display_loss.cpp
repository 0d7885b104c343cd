// SPDX-License-Identifier: Apache-2.0
#include "host/window/display_loss.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <unistd.h>

namespace orm::host {

namespace {

// Xlib ends the process when the handler returns, so it must not; only async-safe calls here,
// as the handler can run anywhere inside Xlib.
int on_display_lost(Display*) {
    static constexpr char line[] = "\n";
    [[maybe_unused]] const auto a =
        ::write(STDERR_FILENO, display_lost_notice.data(), display_lost_notice.size());
    [[maybe_unused]] const auto b = ::write(STDERR_FILENO, line, 1);
    ::_exit(1);
}

}  // namespace

void report_display_loss() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    XSetIOErrorHandler(on_display_lost);
}

}  // namespace orm::host
