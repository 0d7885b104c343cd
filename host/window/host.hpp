// SPDX-License-Identifier: Apache-2.0
#pragma once
// The window host: native windows, their web views, the shared web contexts and the engine
// callbacks, all on the GTK main thread. Application logic reaches it through the delegate.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/local_scheme/core/scheme_types.hpp"
#include "host/main_loop.hpp"
#include "host/webview/core/download_names.hpp"
#include "host/webview/webview_attributes.hpp"
#include "runtime/config/window_config.hpp"
#include "runtime/context/build_context.hpp"
#include "runtime/plugin/plugin.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace orm::events {
class HostEventRelay;
}

namespace orm::host {

class WebviewHost;

class HostDelegate {
  public:
    virtual ~HostDelegate() = default;
    virtual void window_created(std::string_view window_label) = 0;
    virtual void webview_created(std::string_view webview_label) = 0;
    virtual void webview_destroyed(std::string_view webview_label) = 0;
    virtual bool allow_navigation(std::string_view webview_label, std::string_view url) = 0;
    virtual void page_load(std::string_view webview_label, std::string_view url,
                           PageLoadEvent event) = 0;
    // After the event system heard it; on CloseRequested `prevent_close` keeps the window open.
    virtual void window_event(const WindowEvent& event, bool& prevent_close) = 0;
    virtual void all_windows_destroyed() = 0;
    // A download ended: saved (where) or failed (why). The label is empty when no web view
    // started it.
    virtual void download_finished(std::string_view /*webview_label*/,
                                   const DownloadReport& /*report*/) {}
};

class Host {
  public:
    // `events`, when given, hears of windows, web views, window events and replaced pages
    // while the host runs.
    explicit Host(HostDelegate& delegate, events::HostEventRelay* events = nullptr);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Builds the window and its web view and starts loading; fails, with nothing made or
    // replaced, when either label is in use, and with the I/O error when the data directory
    // cannot be created.
    Status create_window(const WindowConfig& window, const RgbaImage& icon,
                         WebviewAttributes webview);

    // Runs a script in the web view's top frame; fire and forget. Any thread.
    void evaluate_script(std::string_view webview_label, std::string script);
    // Main thread: runs the scripts, in order and after every script queued before, as one
    // evaluation in the web view's top frame, and calls `done` on the main thread once the page
    // has run them (or failed to). False, and `done` is dropped, when the web view is gone.
    bool evaluate_scripts_then(std::string_view webview_label, std::vector<std::string> scripts,
                               std::function<void()> done);

    bool has_webview(std::string_view label) const;
    std::optional<std::string> window_of(std::string_view webview_label) const;
    std::optional<std::string> committed_url(std::string_view webview_label) const;
    std::vector<std::string> window_labels() const;
    std::vector<std::string> webview_labels() const;

    // The native objects behind a label, for command families that work on them (main thread
    // only); null when the label is unknown.
    GtkWindow* gtk_window(std::string_view window_label) const;
    WebKitWebView* web_view(std::string_view webview_label) const;
    // Watches the host's own life, for work that outlives a turn of the main loop.
    Lease::Guard guard() const;
    // Watches the web view's life, for work deferred past this turn of the main loop; guards
    // nothing when the label is unknown.
    Lease::Guard webview_guard(std::string_view webview_label) const;
    // The web views, for the event system's scripts to their pages.
    WebviewHost& webviews();

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orm::host
