// SPDX-License-Identifier: Apache-2.0
#pragma once
// The web views of the program and the web contexts they share: making them, the engine
// callbacks on them (schemes, downloads, website data) and the scripts on their way to their
// pages. Main thread only, except where a method says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "host/events/core/host_events.hpp"
#include "host/main_loop.hpp"
#include "host/webview/core/download_names.hpp"
#include "host/webview/web_context.hpp"
#include "host/webview/web_view.hpp"
#include "runtime/plugin/plugin.hpp"

namespace orm::host {

// What the web views tell whoever holds them.
class WebviewDelegate {
  public:
    virtual ~WebviewDelegate() = default;
    virtual void webview_created(std::string_view webview_label) = 0;
    // The web view is gone from the tables; `window_label` held it.
    virtual void webview_destroyed(std::string_view window_label,
                                   std::string_view webview_label) = 0;
    virtual bool allow_navigation(std::string_view webview_label, std::string_view url) = 0;
    virtual void page_load(std::string_view webview_label, std::string_view url,
                           PageLoadEvent event) = 0;
    // An event of the window that holds a web view (file drags), while that window exists.
    virtual void window_event(std::string_view window_label, WindowEventKind kind) = 0;
    virtual void download_finished(std::string_view webview_label,
                                   const DownloadReport& report) = 0;
};

class WebviewHost {
  public:
    // `events`, when given, hears of web views and replaced pages.
    WebviewHost(WebviewDelegate& delegate, events::HostEventRelay* events);
    ~WebviewHost();
    WebviewHost(const WebviewHost&) = delete;
    WebviewHost& operator=(const WebviewHost&) = delete;

    WebviewDelegate& delegate() const { return delegate_; }
    events::HostEventRelay* events() const { return events_; }
    // Ends with the host; answers that outlive it must not touch it.
    Lease::Guard guard() const { return lease_.guard(); }

    // Builds the web view into `box` of the window `window_label` and starts loading;
    // `attach` connects the window's own handlers to it before it is shown. Fails, with nothing
    // made, when the label is in use or the data directory cannot be created.
    Result<WebView*> create_webview(const std::string& window_label, GtkBox* box,
                                    WebviewAttributes attributes,
                                    const std::function<void(WebView&)>& attach);

    WebView* find_webview(std::string_view label) const;
    WebView* find_webview(WebKitWebView* view) const;
    std::vector<std::string> labels() const;
    // The context the web views of this data directory and privacy share, when one was made.
    WebContext* find_context(const ContextKey& key) const;
    // Forgets a web view whose widget is being destroyed; its signals end with it.
    void remove_webview(std::string_view label);

    // Any thread: runs a script in the web view's top frame; fire and forget.
    void evaluate_script(std::string_view webview_label, std::string script);
    // See Host::evaluate_scripts_then.
    bool evaluate_scripts_then(std::string_view webview_label, std::vector<std::string> scripts,
                               std::function<void()> done);
    // Runs `finish` now, or, while scripts wait for the end of the turn, right after they went:
    // what was queued for the pages before an answer reaches them before it.
    void answer_after_scripts(std::function<void()> finish);
    bool scripts_pending() const { return !pending_scripts_.empty() || !pending_answers_.empty(); }

  private:
    Result<WebContext*> context_for(const std::optional<std::string>& data_directory,
                                    bool incognito);
    // The engine context of a data directory, its lock and its cookies.
    WebsiteData open_website_data(const std::string& directory);

    void queue_script(std::string label, std::string script);
    void flush_scripts();
    void send_pending_scripts();
    // Sends what is queued now, ahead of something that must reach the pages after it.
    void flush_scripts_now() {
        if (!flush_source_) return;
        g_source_remove(flush_source_);
        flush_source_ = 0;
        flush_scripts();
    }

    WebviewDelegate& delegate_;
    events::HostEventRelay* events_;
    std::map<ContextKey, std::unique_ptr<WebContext>> contexts_;
    std::map<std::string, std::unique_ptr<WebView>, std::less<>> webviews_;
    bool first_context_created_ = false;
    // Scripts for pages, in order, waiting for the end of this turn of the main loop.
    std::vector<std::pair<std::string, std::string>> pending_scripts_;
    // Scheme answers that came after some of those scripts: they go out right after them.
    std::vector<std::function<void()>> pending_answers_;
    guint flush_source_ = 0;
    Lease lease_;
};

// The engine's entry for every scheme the host registers; `host` is the WebviewHost.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer host);
// The engine's entry for every download of a context; `host` is the WebviewHost.
void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer host);

}  // namespace orm::host
