// SPDX-License-Identifier: Apache-2.0
#include "host/webview/web_process_watch.hpp"

#include <webkit2/webkit2.h>

#include <exception>
#include <string>

#include "host/webview/core/crash_recovery.hpp"

namespace orm::host {

namespace {

constexpr const char* watch_key = "orm-web-process-watch";

class Watch {
  public:
    Watch(WebKitWebView* view, Lease::Guard guard) : view_(view), guard_(std::move(guard)) {}

    void load_changed(WebKitLoadEvent event) {
        if (event != WEBKIT_LOAD_STARTED) return;
        showing_page_ = page_pending_;
        page_pending_ = false;
    }

    // The view forgets its address with its web process.
    void uri_changed() {
        const char* uri = webkit_web_view_get_uri(view_);
        if (uri && *uri) uri_ = uri;
    }

    void terminated() {
        const auto action = recovery_.web_process_ended(CrashRecovery::Clock::now(),
                                                        showing_page_ || page_pending_);
        if (action == CrashRecovery::Action::Nothing) return;
        // Not from inside the engine's own notice.
        post_to_main(guard_, [this, action] {
            try {
                act(action);
            } catch (const std::exception&) {
            }
        });
    }

  private:
    void act(CrashRecovery::Action action) {
        const char* current = webkit_web_view_get_uri(view_);
        const std::string uri = current && *current ? current : uri_;
        if (action == CrashRecovery::Action::Reload) {
            if (uri.empty()) return;
            // The history entry stays the one it was.
            webkit_web_view_reload(view_);
            return;
        }
        page_pending_ = true;
        const std::string html = crash_page_html();
        // The page's address stays the view's, so its button loads it again.
        webkit_web_view_load_alternate_html(view_, html.c_str(),
                                            uri.empty() ? nullptr : uri.c_str(),
                                            uri.empty() ? nullptr : uri.c_str());
    }

    WebKitWebView* view_;
    Lease::Guard guard_;
    std::string uri_;
    CrashRecovery recovery_;
    bool page_pending_ = false;  // our page's load has not started yet
    bool showing_page_ = false;  // the load under way or shown is our page
};

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    static_cast<Watch*>(data)->terminated();
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static_cast<Watch*>(data)->load_changed(event);
}

void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer data) {
    static_cast<Watch*>(data)->uri_changed();
}

}  // namespace

void watch_web_process(WebKitWebView* view, Lease::Guard guard) {
    if (g_object_get_data(G_OBJECT(view), watch_key)) return;
    auto* watch = new Watch(view, std::move(guard));
    // The view owns the watch; its handlers go with the view's before the watch is freed.
    g_object_set_data_full(G_OBJECT(view), watch_key, watch,
                           [](gpointer p) { delete static_cast<Watch*>(p); });
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), watch);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
    g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), watch);
}

}  // namespace orm::host
