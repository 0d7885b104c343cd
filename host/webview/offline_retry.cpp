// SPDX-License-Identifier: Apache-2.0
#include "host/webview/offline_retry.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "base/url/url.hpp"
#include "host/webview/core/offline_page.hpp"

namespace orm::host {

namespace {

namespace code = load_error_code;
static_assert(code::engine_network_transport == WEBKIT_NETWORK_ERROR_TRANSPORT);
static_assert(code::engine_network_cancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
static_assert(code::io_cancelled == G_IO_ERROR_CANCELLED);
static_assert(code::io_timed_out == G_IO_ERROR_TIMED_OUT);
static_assert(code::io_host_not_found == G_IO_ERROR_HOST_NOT_FOUND);
static_assert(code::io_partial_input == G_IO_ERROR_PARTIAL_INPUT);
static_assert(code::io_proxy_failed == G_IO_ERROR_PROXY_FAILED);
static_assert(code::io_host_unreachable == G_IO_ERROR_HOST_UNREACHABLE);
static_assert(code::io_network_unreachable == G_IO_ERROR_NETWORK_UNREACHABLE);
static_assert(code::io_connection_refused == G_IO_ERROR_CONNECTION_REFUSED);
static_assert(code::io_connection_closed == G_IO_ERROR_CONNECTION_CLOSED);
static_assert(code::io_not_connected == G_IO_ERROR_NOT_CONNECTED);
static_assert(code::resolver_not_found == G_RESOLVER_ERROR_NOT_FOUND);
static_assert(code::resolver_temporary_failure == G_RESOLVER_ERROR_TEMPORARY_FAILURE);
static_assert(code::tls_misc == G_TLS_ERROR_MISC);
static_assert(code::tls_bad_certificate == G_TLS_ERROR_BAD_CERTIFICATE);
static_assert(code::tls_not_tls == G_TLS_ERROR_NOT_TLS);
static_assert(code::tls_handshake == G_TLS_ERROR_HANDSHAKE);
static_assert(code::tls_eof == G_TLS_ERROR_EOF);
namespace problem = certificate_problem;
static_assert(problem::unknown_issuer == G_TLS_CERTIFICATE_UNKNOWN_CA);
static_assert(problem::wrong_name == G_TLS_CERTIFICATE_BAD_IDENTITY);
static_assert(problem::not_yet_valid == G_TLS_CERTIFICATE_NOT_ACTIVATED);
static_assert(problem::expired == G_TLS_CERTIFICATE_EXPIRED);
static_assert(problem::revoked == G_TLS_CERTIFICATE_REVOKED);
static_assert(problem::insecure == G_TLS_CERTIFICATE_INSECURE);
static_assert(problem::other == G_TLS_CERTIFICATE_GENERIC_ERROR);

constexpr const char* watch_key = "orm-site-reachability";

std::atomic<std::int64_t> first_retry_ms{RetrySchedule::default_first.count()};
std::atomic<std::int64_t> commit_limit_ms{default_commit_limit.count()};

LoadError load_error(const GError* error) {
    LoadErrorDomain domain = LoadErrorDomain::Other;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        domain = LoadErrorDomain::EngineNetwork;
    } else if (error->domain == WEBKIT_POLICY_ERROR) {
        domain = LoadErrorDomain::EnginePolicy;
    } else if (error->domain == WEBKIT_PLUGIN_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR) {
        domain = LoadErrorDomain::EngineOther;
    } else if (error->domain == G_IO_ERROR) {
        domain = LoadErrorDomain::Io;
    } else if (error->domain == G_RESOLVER_ERROR) {
        domain = LoadErrorDomain::Resolver;
    } else if (error->domain == G_TLS_ERROR) {
        domain = LoadErrorDomain::Tls;
    } else if (error->domain == SOUP_SESSION_ERROR) {
        domain = LoadErrorDomain::Http;
    }
    return {domain, error->code};
}

bool is_cancellation(const LoadError& error) {
    return load_failure_kind(error) == LoadFailureKind::Stopped;
}

// The origin of an http(s) URL, else empty.
std::string web_origin(std::string_view uri) {
    const auto url = Url::parse(uri);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return {};
    return url->origin();
}

class Watch {
  public:
    Watch(WebKitWebView* view, Lease::Guard guard, std::string origin)
        : view_(view),
          guard_(std::move(guard)),
          origin_(std::move(origin)),
          schedule_(std::chrono::milliseconds(first_retry_ms.load())),
          commit_limit_(std::chrono::milliseconds(commit_limit_ms.load())) {}
    ~Watch() {
        cancel_timer();
        cancel_commit_timer();
        stop_listening();
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool load_failed(WebKitLoadEvent event, const char* uri, const GError* error) {
        current_failed_ = true;
        cancel_commit_timer();
        const LoadError reason = load_error(error);
        if (event == WEBKIT_LOAD_COMMITTED) {
            // The page is already shown: what it lacks is the engine's business, not an outage.
            stopped_by_limit_ = false;
            stand_down();
            return false;
        }
        const char* message = error->message ? error->message : "";
        if (stopped_by_limit_ && is_cancellation(reason)) {
            stopped_by_limit_ = false;
            show_offline(uri, UnreachableReason::TimedOut, no_answer_detail(commit_limit_), false);
            return true;
        }
        stopped_by_limit_ = false;
        if (is_rejected_certificate(reason) && !web_origin(uri).empty()) {
            const unsigned problems = certificate_uri_ == uri ? certificate_problems_ : 0;
            show_certificate(uri, certificate_detail(message, problems));
            return true;
        }
        if (!is_unreachable_failure(reason) || web_origin(uri) != origin_) {
            // A cancelled retry leaves our page up; it must not stay without a next attempt.
            if (is_cancellation(reason)) {
                if (shown_ == Shown::Offline && !timer_ && showing_failing_uri()) schedule();
            } else {
                stand_down();
            }
            return false;
        }
        show_offline(uri, unreachable_reason(reason), message);
        return true;
    }

    void load_changed(WebKitLoadEvent event) {
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                started();
                break;
            case WEBKIT_LOAD_REDIRECTED:
                // The limit is for the site; a redirect elsewhere is that server's business.
                if (commit_timer_ && web_origin(current_uri()) != origin_) cancel_commit_timer();
                break;
            case WEBKIT_LOAD_COMMITTED:
                cancel_commit_timer();
                // From a live page of the site on, loads wait as in a browser.
                if (!current_is_page_ && web_origin(current_uri()) == origin_) site_live_ = true;
                on_show_ = current_is_page_ ? pending_kind_ : Shown::None;
                break;
            case WEBKIT_LOAD_FINISHED:
                if (!current_is_page_ && !current_failed_) {
                    stand_down();
                    schedule_.reset();
                }
                break;
        }
    }

    // Comes just before the failure it explains.
    void certificate_refused(const char* uri, unsigned problems) {
        certificate_uri_ = uri;
        certificate_problems_ = problems;
    }

    // Comes before the load it decides on starts.
    void navigation_decided(WebKitNavigationAction* action) {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
        const auto type = webkit_navigation_action_get_navigation_type(action);
        next_load_submits_ =
            type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
            type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED ||
            (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD");
    }

    // Another page of ours is about to replace whatever showed.
    void own_page_next() {
        site_live_ = false;
        foreign_page_pending_ = true;
    }

    void network_changed(bool available) {
        // Only while waiting: an attempt on its way is not doubled.
        if (available && shown_ == Shown::Offline && timer_) {
            cancel_timer();
            retry();
        }
    }

  private:
    enum class Shown { None, Offline, Certificate };
    using Clock = std::chrono::steady_clock;
    // An attempt the user starts keeps its button busy at least this long.
    static constexpr std::chrono::milliseconds shortest_attempt{1000};

    std::string_view current_uri() const {
        const char* current = webkit_web_view_get_uri(view_);
        return current ? current : "";
    }

    bool showing_failing_uri() const { return current_uri() == failing_uri_; }

    void started() {
        current_is_page_ = page_pending_ || foreign_page_pending_;
        page_pending_ = false;
        foreign_page_pending_ = false;
        current_failed_ = false;
        stopped_by_limit_ = false;
        certificate_uri_.clear();
        cancel_commit_timer();
        if (current_is_page_) return;
        const bool ours = our_attempt_;
        our_attempt_ = false;
        user_attempt_.reset();
        if (shown_ != Shown::None) {
            if (showing_failing_uri()) {
                cancel_timer();  // this load is the next attempt, whoever started it
                if (!ours) user_attempt_ = Clock::now();
                if (on_show_ != Shown::None) evaluate(notice_attempt_script());
            } else {
                stand_down();  // the user or the page went elsewhere
            }
        }
        // What the user sent may take the server a while; cutting it short would lose it.
        const bool submits = next_load_submits_;
        next_load_submits_ = false;
        if (!submits && !site_live_ && web_origin(current_uri()) == origin_) start_commit_timer();
    }

    // How long the fresh page keeps its button busy, so a quick failure still shows the attempt.
    std::chrono::milliseconds busy_for() const {
        if (!user_attempt_) return {};
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *user_attempt_);
        return spent < shortest_attempt ? shortest_attempt - spent : std::chrono::milliseconds(0);
    }

    void show_offline(const char* uri, UnreachableReason reason, const std::string& detail,
                      bool detail_english = true) {
        if (updates_in_place(uri, Shown::Offline)) {
            evaluate(notice_outcome_script(offline_outcome(reason, detail, detail_english)));
        } else {
            show(uri, offline_page_html(reason, detail, busy_for(), detail_english),
                 Shown::Offline);
        }
        shown_ = Shown::Offline;
        listen();
        if (!timer_) schedule();
    }

    // A refused certificate is never tried again by itself: only the button does.
    void show_certificate(const char* uri, const std::string& detail) {
        stand_down();
        if (updates_in_place(uri, Shown::Certificate)) {
            evaluate(notice_outcome_script(certificate_outcome(detail)));
        } else {
            show(uri, certificate_page_html(detail, busy_for()), Shown::Certificate);
        }
        shown_ = Shown::Certificate;
    }

    // Our page of this kind for this address is on show: a further failure only changes it, so
    // focus, the accessible document and the live region stay.
    bool updates_in_place(const char* uri, Shown kind) const {
        return on_show_ == kind && failing_uri_ == uri;
    }

    void evaluate(const std::string& script) {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }

    void show(const char* uri, const std::string& html, Shown kind) {
        failing_uri_ = uri;
        page_pending_ = true;
        site_live_ = false;
        pending_kind_ = kind;
        user_attempt_.reset();
        // The failed URL stays the view's URL and base, so history and origin are the site's.
        webkit_web_view_load_alternate_html(view_, html.c_str(), uri, uri);
    }

    void schedule() {
        const auto wait = schedule_.next();
        timer_ = g_timeout_add(static_cast<guint>(wait.count()), on_timer, this);
    }

    void retry() {
        if (!guard_.alive()) return;
        if (shown_ != Shown::Offline || !showing_failing_uri()) {
            stand_down();
            return;
        }
        our_attempt_ = true;
        webkit_web_view_load_uri(view_, failing_uri_.c_str());
    }

    void stand_down() {
        shown_ = Shown::None;
        cancel_timer();
        stop_listening();
    }

    void cancel_timer() {
        if (timer_) g_source_remove(timer_);
        timer_ = 0;
    }

    void start_commit_timer() {
        commit_timer_ =
            g_timeout_add(static_cast<guint>(commit_limit_.count()), on_commit_limit, this);
    }

    void cancel_commit_timer() {
        if (commit_timer_) g_source_remove(commit_timer_);
        commit_timer_ = 0;
    }

    void listen() {
        if (monitor_handler_) return;
        monitor_ = g_network_monitor_get_default();
        monitor_handler_ =
            g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
    }

    void stop_listening() {
        if (monitor_handler_) g_signal_handler_disconnect(monitor_, monitor_handler_);
        monitor_handler_ = 0;
    }

    static gboolean on_timer(gpointer data) {
        auto* self = static_cast<Watch*>(data);
        self->timer_ = 0;
        try {
            self->retry();
        } catch (const std::exception&) {
            // Nothing to undo; the next outage starts a new attempt.
        }
        return G_SOURCE_REMOVE;
    }

    // The engine waits for an answer without end; the stop turns into a cancelled load.
    static gboolean on_commit_limit(gpointer data) {
        auto* self = static_cast<Watch*>(data);
        self->commit_timer_ = 0;
        if (!self->guard_.alive()) return G_SOURCE_REMOVE;
        self->stopped_by_limit_ = true;
        webkit_web_view_stop_loading(self->view_);
        return G_SOURCE_REMOVE;
    }

    static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
        auto* self = static_cast<Watch*>(data);
        if (!self->guard_.alive()) return;
        try {
            self->network_changed(available);
        } catch (const std::exception&) {
        }
    }

    WebKitWebView* view_;
    Lease::Guard guard_;
    std::string origin_;
    std::string failing_uri_;
    std::string certificate_uri_;  // where the engine last refused a certificate
    unsigned certificate_problems_ = 0;
    RetrySchedule schedule_;
    std::chrono::milliseconds commit_limit_;
    guint timer_ = 0;
    guint commit_timer_ = 0;
    GNetworkMonitor* monitor_ = nullptr;  // the process-wide monitor, never released
    gulong monitor_handler_ = 0;
    Shown shown_ = Shown::None;    // our page stands in for the one at failing_uri_
    Shown on_show_ = Shown::None;  // the document on show is our page of this kind
    Shown pending_kind_ = Shown::None;
    bool page_pending_ = false;          // our page's own load has not started yet
    bool foreign_page_pending_ = false;  // another page of ours is on its way (the crash page)
    bool site_live_ = false;             // a page of the site committed and still shows
    bool current_is_page_ = false;       // the load under way is our page's
    bool current_failed_ = false;
    bool stopped_by_limit_ = false;   // the load under way was stopped for taking too long
    bool our_attempt_ = false;        // the next load to start is our own retry
    bool next_load_submits_ = false;  // the next load to start sends a form or another body
    std::optional<Clock::time_point> user_attempt_;  // when the user's attempt under way began
};

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                        gpointer data) {
    if (!uri || !error) return FALSE;
    try {
        return static_cast<Watch*>(data)->load_failed(event, uri, error) ? TRUE : FALSE;
    } catch (const std::exception&) {
        return FALSE;  // the engine's own error page then
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static_cast<Watch*>(data)->load_changed(event);
}

// Only takes note; the engine then reports the failure, which gets our page.
gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                        GTlsCertificateFlags problems, gpointer data) {
    if (!uri) return FALSE;
    try {
        static_cast<Watch*>(data)->certificate_refused(uri, static_cast<unsigned>(problems));
    } catch (const std::exception&) {
    }
    return FALSE;
}

// Only looks: the decision itself is the navigation handler's.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        static_cast<Watch*>(data)->navigation_decided(
            webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    }
    return FALSE;
}

}  // namespace

void watch_site_reachability(WebKitWebView* view, Lease::Guard guard, std::string_view site_url) {
    std::string origin = web_origin(site_url);
    // A second watch would free the first while its handlers are still connected.
    if (origin.empty() || g_object_get_data(G_OBJECT(view), watch_key)) return;
    auto* watch = new Watch(view, std::move(guard), std::move(origin));
    // The view owns the watch; its handlers go with the view's before the watch is freed.
    g_object_set_data_full(G_OBJECT(view), watch_key, watch,
                           [](gpointer p) { delete static_cast<Watch*>(p); });
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), watch);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), watch);
    g_signal_connect(view, "load-failed-with-tls-errors",
                     G_CALLBACK(on_load_failed_with_tls_errors), watch);
}

void own_page_next(WebKitWebView* view) {
    if (auto* watch = static_cast<Watch*>(g_object_get_data(G_OBJECT(view), watch_key)))
        watch->own_page_next();
}

void set_first_retry_delay(std::chrono::milliseconds delay) {
    first_retry_ms.store(delay.count());
}

void set_commit_limit(std::chrono::milliseconds limit) {
    commit_limit_ms.store(std::max<std::int64_t>(limit.count(), 1));
}

}  // namespace orm::host
