#pragma once
// What the host keeps for each window, web view and web context, shared by the files that
// handle their engine callbacks. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/events/core/host_events.hpp"
#include "host/gobject_ptr.hpp"
#include "host/main_loop.hpp"
#include "host/webview/core/data_directory.hpp"
#include "host/window/host.hpp"

namespace orm::host {

struct ContextRecord {
    GObjectPtr<WebKitWebContext> context;
    std::set<std::string> webviews;
    std::set<std::string> schemes;
    bool automation = false;
    WebKitWebView* automation_view = nullptr;  // the first web view of the context
    // Held for the process's life by the one process that keeps its data in the directory.
    DataDirectoryLock lock;
    // While the stored cookies are still on their way into an in-memory store, first loads wait.
    bool seeding = false;
    std::vector<std::function<void()>> after_seeding;
};

struct WebviewRecord;

struct WindowRecord {
    Host::Impl* host = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    std::vector<std::string> webviews;
    int last_width = -1, last_height = -1, last_x = INT32_MIN, last_y = INT32_MIN;
    int last_scale = 0;
};

struct DragState {
    bool inside = false;
    bool want_enter = false;
    bool want_drop = false;
    bool dropped = false;
    int x = 0, y = 0;
    // Where the drag came in: its paths can arrive after the pointer has moved on.
    int enter_x = 0, enter_y = 0;
    guint time = 0;
    GdkDragContext* drop_context = nullptr;
};

struct WebviewRecord {
    Host::Impl* host = nullptr;
    std::string label;
    std::string window_label;
    WebKitWebView* view = nullptr;
    std::optional<std::string> data_directory;
    std::string committed_url;
    bool committed_once = false;
    std::map<std::string, SchemeHandler, std::less<>> schemes;
    PostedMessageHandler posted_message;
    DragState drag;
    // Work deferred for this web view (drag events, script batches) runs only while it exists.
    Lease lease;
};

struct Host::Impl {
    Impl(HostDelegate& d, events::HostEventRelay* e) : delegate(d), events(e) {}

    HostDelegate& delegate;
    events::HostEventRelay* events;
    std::map<std::optional<std::string>, ContextRecord> contexts;
    std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows;
    std::map<std::string, std::unique_ptr<WebviewRecord>, std::less<>> webviews;
    bool first_context_created = false;
    gulong theme_handler = 0;
    // Scripts for pages, in order, waiting for the end of this turn of the main loop.
    std::vector<std::pair<std::string, std::string>> pending_scripts;
    // Scheme answers that came after some of those scripts: they go out right after them.
    std::vector<std::function<void()>> pending_answers;
    guint flush_source = 0;
    // Ends with the host; answers that outlive it must not touch it.
    Lease lease;

    WebviewRecord* find_webview(std::string_view label) {
        const auto it = webviews.find(label);
        return it == webviews.end() ? nullptr : it->second.get();
    }
    WebviewRecord* find_webview(WebKitWebView* view) {
        for (auto& [label, record] : webviews) {
            if (record->view == view) return record.get();
        }
        return nullptr;
    }
    WindowRecord* find_window(std::string_view label) {
        const auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    // A window event travels to the pages' listeners first, then to the delegate.
    void raise_window_event(const WindowEvent& event, bool& prevent_close) {
        if (events && events->window_event(event)) prevent_close = true;
        delegate.window_event(event, prevent_close);
    }
    void emit_window_event(const std::string& label, WindowEventKind kind) {
        bool ignored = false;
        raise_window_event(WindowEvent{label, std::move(kind)}, ignored);
    }

    void queue_script(std::string label, std::string script);
    // Runs `finish` now, or, while scripts wait for the end of the turn, right after they went:
    // what was queued for the pages before an answer reaches them before it.
    void answer_after_scripts(std::function<void()> finish);
    bool scripts_pending() const { return !pending_scripts.empty() || !pending_answers.empty(); }
    void flush_scripts();
    void send_pending_scripts();
    // Sends what is queued now, ahead of something that must reach the pages after it.
    void flush_scripts_now() {
        if (!flush_source) return;
        g_source_remove(flush_source);
        flush_source = 0;
        flush_scripts();
    }

    Result<ContextRecord*> context_for(const std::optional<std::string>& data_directory,
                                       bool incognito);
    // The engine context of a data directory, its lock and its cookies.
    void open_website_data(ContextRecord& record, const std::string& directory);
    Status create_webview(WindowRecord& window, WebviewAttributes attributes);
    void connect_window_signals(WindowRecord& record);
    void connect_drag_signals(WebviewRecord& record);
};

// The engine's entry for every scheme the host registers; `host` is the Host::Impl.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer host);
// The colour a web view shows until its first page commits: our pages' light or dark one.
void set_waiting_colour(WebKitWebView* view, bool dark);
// The engine's entry for every download of a context; `host` is the Host::Impl.
void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer host);

}  // namespace orm::host
