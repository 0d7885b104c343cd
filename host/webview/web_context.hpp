// SPDX-License-Identifier: Apache-2.0
#pragma once
// One engine web context, shared by the web views of one data directory and privacy: the
// schemes registered on it, its automation, the data directory's lock and the cookies still on
// their way into it. Main thread only.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/gobject_ptr.hpp"
#include "host/webview/core/data_directory.hpp"

namespace orm::host {

// A private web view never shares the context of a stored data directory, nor the other way.
struct ContextKey {
    std::optional<std::string> data_directory;
    bool incognito = false;
    bool operator<(const ContextKey& other) const {
        return std::tie(data_directory, incognito) <
               std::tie(other.data_directory, other.incognito);
    }
};

// The engine context of a data directory as opened, before anything is connected to it.
struct WebsiteData {
    GObjectPtr<WebKitWebContext> context;
    // Held for the process's life by the one process that keeps its data in the directory.
    DataDirectoryLock lock;
    // While the stored cookies are still on their way into an in-memory store, first loads wait.
    bool seeding = false;
};

class WebContext {
  public:
    WebContext(WebsiteData data, bool automation);
    // Disconnects every handler connected through `connect`.
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* context() const { return context_.get(); }
    bool automation() const { return automation_; }
    // The first web view of an automated context, which the automation session drives.
    WebKitWebView* automation_view() const { return automation_view_; }

    void connect(const char* signal, GCallback callback, gpointer data);

    bool has_scheme(const std::string& name) const { return schemes_.contains(name); }
    void add_scheme(const std::string& name) { schemes_.insert(name); }

    void add_webview(const std::string& label, WebKitWebView* view);
    void remove_webview(const std::string& label, WebKitWebView* view);

    bool seeding() const { return seeding_; }
    // The context has a data directory but keeps to memory (another process holds the
    // directory, or no lock can be taken on it): nothing is kept once it is closed.
    bool keeps_nothing() const {
        return lock_.state() != DataDirectoryLock::State::Held &&
               webkit_web_context_is_ephemeral(context_.get());
    }
    void after_seeding(std::function<void()> load) { after_seeding_.push_back(std::move(load)); }
    // The loads that waited for the cookies; none wait from now on.
    std::vector<std::function<void()>> end_seeding();

  private:
    GObjectPtr<WebKitWebContext> context_;
    DataDirectoryLock lock_;
    bool seeding_ = false;
    std::vector<std::function<void()>> after_seeding_;
    bool automation_ = false;
    WebKitWebView* automation_view_ = nullptr;
    std::set<std::string> webviews_;
    std::set<std::string> schemes_;
    std::vector<gulong> connections_;
};

}  // namespace orm::host
