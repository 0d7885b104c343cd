// SPDX-License-Identifier: Apache-2.0
#include "host/webview/web_process_watch.hpp"

#include <webkit2/webkit2.h>

#include <deque>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "base/url/url.hpp"
#include "host/webview/core/crash_recovery.hpp"
#include "host/webview/offline_retry.hpp"
#include "host/webview/window_notice.hpp"

namespace orm::host {

namespace {

constexpr const char* watch_key = "orm-web-process-watch";

// Loading the page again sends nothing the server acts on.
bool safe_to_repeat(std::string_view method) {
    return method == "GET" || method == "HEAD";
}

bool web_address(std::string_view uri) {
    const auto url = Url::parse(uri);
    return url && (url->scheme() == "http" || url->scheme() == "https");
}

class Watch {
  public:
    Watch(WebKitWebView* view, Lease::Guard guard) : view_(view), guard_(std::move(guard)) {}
    ~Watch() {
        if (timer_) g_source_remove(timer_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void load_changed(WebKitLoadEvent event) {
        switch (event) {
            case WEBKIT_LOAD_STARTED: {
                showing_page_ = page_pending_;
                page_pending_ = false;
                const char* uri = webkit_web_view_get_uri(view_);
                if (start_address_.empty() && uri && web_address(uri)) start_address_ = uri;
                break;
            }
            case WEBKIT_LOAD_COMMITTED:
                // What the page on show came from: the decision for the address it committed
                // at, so a 303 after a form counts as the GET it is.
                if (!showing_page_) shown_method_ = decided_method();
                decisions_.clear();
                break;
            case WEBKIT_LOAD_REDIRECTED:
                break;
            case WEBKIT_LOAD_FINISHED:
                if (!showing_page_) recovery_.page_loaded();
                break;
        }
    }

    // Comes before the load (or the redirect) it decides on; sub-frames' come too, so each is
    // matched to the main frame's page by its address when that commits.
    void navigation_decided(WebKitNavigationAction* action) {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
        if (!uri) return;
        if (decisions_.size() >= max_decisions) decisions_.pop_front();
        decisions_.emplace_back(uri, method && *method ? method : "GET");
    }

    // The view forgets its address with its web process.
    void uri_changed() {
        const char* uri = webkit_web_view_get_uri(view_);
        if (uri && *uri) uri_ = uri;
    }

    void terminated() {
        const bool ours = showing_page_ || page_pending_;
        const auto decision = recovery_.web_process_ended(CrashRecovery::Clock::now(), ours,
                                                          safe_to_repeat(shown_method_));
        // Not from inside the engine's own notice.
        if (decision.wait.count() == 0) {
            post_to_main(guard_, [this, decision] {
                try {
                    act(decision.action);
                } catch (const std::exception&) {
                }
            });
            return;
        }
        // Our page is on its way back: nothing else may come first.
        page_pending_ = true;
        if (timer_) g_source_remove(timer_);
        timer_ = g_timeout_add(static_cast<guint>(decision.wait.count()), on_timer, this);
    }

  private:
    static constexpr std::size_t max_decisions = 16;

    // The method of the latest decision for the view's address now; a load no decision was
    // seen for counts as a GET.
    std::string decided_method() const {
        const char* uri = webkit_web_view_get_uri(view_);
        if (!uri) return "GET";
        for (auto it = decisions_.rbegin(); it != decisions_.rend(); ++it) {
            if (it->first == uri) return it->second;
        }
        return "GET";
    }

    void act(CrashRecovery::Action action) {
        const char* current = webkit_web_view_get_uri(view_);
        const std::string uri = current && *current ? current : uri_;
        switch (action) {
            case CrashRecovery::Action::Reload:
                if (uri.empty()) return;
                // The history entry stays the one it was.
                webkit_web_view_reload(view_);
                return;
            case CrashRecovery::Action::ShowPage:
                show_page(uri);
                return;
            case CrashRecovery::Action::ShowMessage:
                show_message(uri);
                return;
        }
    }

    void show_page(const std::string& uri) {
        page_pending_ = true;
        // The answer to a form is not asked for again: the button goes to the start instead.
        if (!safe_to_repeat(shown_method_)) retry_address_ = start_address_;
        const std::string html = crash_page_html(retry_address_);
        own_page_next(view_);
        // The page's address stays the view's, so its button loads it again.
        webkit_web_view_load_alternate_html(view_, html.c_str(),
                                            uri.empty() ? nullptr : uri.c_str(),
                                            uri.empty() ? nullptr : uri.c_str());
    }

    void show_message(const std::string& uri) {
        page_pending_ = false;
        showing_page_ = false;
        const std::string target = !retry_address_.empty() ? retry_address_ : uri;
        WindowNotice notice;
        notice.text = std::string(crash_message_text);
        notice.button = std::string(crash_message_button);
        notice.pressed = [this, guard = guard_, target] {
            if (!guard.alive()) return;
            recovery_.start_over();
            retry_address_.clear();
            shown_method_ = "GET";
            const std::string address = target.empty() ? start_address_ : target;
            if (!address.empty()) webkit_web_view_load_uri(view_, address.c_str());
        };
        show_notice_instead_of(view_, std::move(notice));
    }

    static gboolean on_timer(gpointer data) {
        auto* self = static_cast<Watch*>(data);
        self->timer_ = 0;
        if (!self->guard_.alive()) return G_SOURCE_REMOVE;
        try {
            const char* current = webkit_web_view_get_uri(self->view_);
            self->show_page(current && *current ? current : self->uri_);
        } catch (const std::exception&) {
        }
        return G_SOURCE_REMOVE;
    }

    WebKitWebView* view_;
    Lease::Guard guard_;
    std::string uri_;
    std::string start_address_;  // the first address the view went to
    std::string retry_address_;  // where our page's button goes, when not to its own address
    std::deque<std::pair<std::string, std::string>> decisions_;  // address and method, latest last
    std::string shown_method_ = "GET";                           // of the page on show
    CrashRecovery recovery_;
    guint timer_ = 0;
    bool page_pending_ = false;  // our page's load has not started yet
    bool showing_page_ = false;  // the load under way or shown is our page
};

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    try {
        static_cast<Watch*>(data)->terminated();
    } catch (const std::exception&) {
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    try {
        static_cast<Watch*>(data)->load_changed(event);
    } catch (const std::exception&) {
    }
}

void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer data) {
    try {
        static_cast<Watch*>(data)->uri_changed();
    } catch (const std::exception&) {
    }
}

// Only looks: the decision itself is the navigation handler's.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    try {
        static_cast<Watch*>(data)->navigation_decided(
            webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    } catch (const std::exception&) {
    }
    return FALSE;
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
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), watch);
}

}  // namespace orm::host
