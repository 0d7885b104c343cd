// SPDX-License-Identifier: Apache-2.0
#include "host/window/session_end.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "host/window/host.hpp"

namespace orm::host {

namespace {

// Ends the program on a session signal: open windows are destroyed, the last one reporting as
// usual, and `quit` is called only when none is open. GLib dispatches the signal from the main
// loop, so GTK calls are allowed here.
struct SessionEnd {
    Host* host = nullptr;
    std::function<void()> quit;
};

gboolean on_session_signal(gpointer data) {
    auto* end = static_cast<SessionEnd*>(data);
    const auto labels = end->host->window_labels();
    if (labels.empty()) {
        end->quit();
        return G_SOURCE_CONTINUE;
    }
    // The labels are a copy, since destroying a window takes it out of the host's table.
    for (const auto& label : labels) {
        if (GtkWindow* window = end->host->gtk_window(label))
            gtk_widget_destroy(GTK_WIDGET(window));
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

void close_windows_on_session_end(Host& host, std::function<void()> quit) {
    // Kept for the process's life: the handlers stay installed until it exits.
    auto* end = new SessionEnd{&host, std::move(quit)};
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_session_signal, end);
}

}  // namespace orm::host
