#include "host/webview/offline_retry.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "core/url/url.hpp"
#include "host/webview/core/offline_page.hpp"

namespace orm::host {

namespace {

namespace code = load_error_code;
static_assert(code::engine_network_transport == WEBKIT_NETWORK_ERROR_TRANSPORT);
static_assert(code::engine_network_cancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
static_assert(code::io_cancelled == G_IO_ERROR_CANCELLED);
static_assert(code::io_timed_out == G_IO_ERROR_TIMED_OUT);
static_assert(code::io_host_not_found == G_IO_ERROR_HOST_NOT_FOUND);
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

constexpr const char* watch_key = "orm-site-reachability";

std::atomic<std::int64_t> first_retry_ms{RetrySchedule::default_first.count()};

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
    }
    return {domain, error->code};
}

bool is_cancellation(const LoadError& error) {
    return (error.domain == LoadErrorDomain::EngineNetwork &&
            error.code == code::engine_network_cancelled) ||
           (error.domain == LoadErrorDomain::Io && error.code == code::io_cancelled);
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
          schedule_(std::chrono::milliseconds(first_retry_ms.load())) {}
    ~Watch() {
        cancel_timer();
        stop_listening();
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool load_failed(const char* uri, const GError* error) {
        current_failed_ = true;
        const LoadError reason = load_error(error);
        if (!is_unreachable_failure(reason) || web_origin(uri) != origin_) {
            // A cancelled retry leaves our page up; it must not stay without a next attempt.
            if (is_cancellation(reason)) {
                if (offline_ && !timer_ && showing_failing_uri()) schedule();
            } else {
                stand_down();  // e.g. a rejected certificate: the engine's page, no retries
            }
            return false;
        }
        show(uri, error->message ? error->message : "");
        return true;
    }

    void load_changed(WebKitLoadEvent event) {
        if (event == WEBKIT_LOAD_STARTED) {
            current_is_page_ = page_pending_;
            page_pending_ = false;
            current_failed_ = false;
            if (current_is_page_ || !offline_) return;
            if (showing_failing_uri()) {
                cancel_timer();  // this load is the next attempt, whoever started it
            } else {
                stand_down();  // the user or the page went elsewhere
            }
        } else if (event == WEBKIT_LOAD_FINISHED && !current_is_page_ && !current_failed_) {
            stand_down();
            schedule_.reset();
        }
    }

    void network_changed(bool available) {
        // Only while waiting: an attempt on its way is not doubled.
        if (available && offline_ && timer_) {
            cancel_timer();
            retry();
        }
    }

  private:
    bool showing_failing_uri() const {
        const char* current = webkit_web_view_get_uri(view_);
        return current && failing_uri_ == current;
    }

    void show(const char* uri, const char* reason) {
        failing_uri_ = uri;
        offline_ = true;
        page_pending_ = true;
        const std::string html = offline_page_html(reason);
        // The failed URL stays the view's URL and base, so history and origin are the site's.
        webkit_web_view_load_alternate_html(view_, html.c_str(), uri, uri);
        listen();
        if (!timer_) schedule();
    }

    void schedule() {
        const auto wait = schedule_.next();
        timer_ = g_timeout_add(static_cast<guint>(wait.count()), on_timer, this);
    }

    void retry() {
        if (!guard_.alive()) return;
        if (!offline_ || !showing_failing_uri()) {
            stand_down();
            return;
        }
        webkit_web_view_load_uri(view_, failing_uri_.c_str());
    }

    void stand_down() {
        offline_ = false;
        cancel_timer();
        stop_listening();
    }

    void cancel_timer() {
        if (timer_) g_source_remove(timer_);
        timer_ = 0;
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
    RetrySchedule schedule_;
    guint timer_ = 0;
    GNetworkMonitor* monitor_ = nullptr;  // the process-wide monitor, never released
    gulong monitor_handler_ = 0;
    bool offline_ = false;          // our page stands in for the site
    bool page_pending_ = false;     // our page's own load has not started yet
    bool current_is_page_ = false;  // the load under way is our page's
    bool current_failed_ = false;
};

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    if (!uri || !error) return FALSE;
    try {
        return static_cast<Watch*>(data)->load_failed(uri, error) ? TRUE : FALSE;
    } catch (const std::exception&) {
        return FALSE;  // the engine's own error page then
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    static_cast<Watch*>(data)->load_changed(event);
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
}

void set_first_retry_delay(std::chrono::milliseconds delay) {
    first_retry_ms.store(delay.count());
}

}  // namespace orm::host
