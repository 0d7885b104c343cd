// SPDX-License-Identifier: Apache-2.0
#include "host/bridge/bridge.hpp"

#include <glib.h>

#include <cstdio>

#include "base/url/url.hpp"
#include "host/bridge/core/channel_backlog.hpp"
#include "host/bridge/core/page_scripts.hpp"
#include "host/bridge/core/transport.hpp"
#include "host/main_loop.hpp"
#include "host/worker_pool.hpp"
#include "runtime/permissions/authorize.hpp"
#include "runtime/permissions/caller_origin.hpp"
#include "runtime/plugin/channel.hpp"

namespace orm::host {

namespace {

// Sends page-provided channel messages to one web view by script, through a backlog that
// batches what piles up and holds back a sender that gets far ahead of the page.
class ScriptChannelSink final : public ChannelSink {
  public:
    ScriptChannelSink(Host& host, std::shared_ptr<ChannelDataQueue> queue, std::string webview,
                      std::string origin, Lease::Guard host_guard)
        : queue_(std::move(queue)), webview_(std::move(webview)), origin_(std::move(origin)) {
        // The three callbacks are how to reach the main thread, how to run a batch of scripts and
        // learn that it is done, and whether the sender may be made to wait. The last says no on
        // the main thread, since scripts are delivered from there and waiting would block the very
        // delivery waited for.
        backlog_ = ChannelBacklog::make(
            [host_guard](std::function<void()> work) { post_to_main(host_guard, std::move(work)); },
            [&host, label = webview_](std::vector<std::string> scripts,
                                      std::function<void()> done) {
                return host.evaluate_scripts_then(label, std::move(scripts), std::move(done));
            },
            [] { return !on_main_thread(); });
    }

    void send(std::uint32_t callback, std::optional<std::uint32_t> index, bool is_bytes,
              std::string data) override {
        // The queue, web view and origin go along so that data left in the queue for the page to
        // fetch is bound to the page this channel belongs to.
        backlog_->push(channel_message_script(callback, index, is_bytes, std::move(data), *queue_,
                                              webview_, origin_));
    }
    void end(std::uint32_t callback, std::uint32_t message_count) override {
        // Goes through the same backlog as the messages; run directly, it could overtake messages
        // still waiting there.
        backlog_->push(channel_end_script(callback, message_count));
    }
    void flush() override { backlog_->wait_until_delivered(); }

  private:
    std::shared_ptr<ChannelDataQueue> queue_;
    std::string webview_;
    std::string origin_;
    std::shared_ptr<ChannelBacklog> backlog_;
};

}  // namespace

// The host is kept by reference and must outlive its use here. The guard taken from it goes with
// work posted to the main thread.
Bridge::Bridge(std::string invoke_key, std::shared_ptr<const PermissionTable> permissions,
               std::shared_ptr<PluginRegistry> plugins, std::shared_ptr<ChannelDataQueue> queue,
               Host& host)
    : invoke_key_(std::move(invoke_key)),
      permissions_(std::move(permissions)),
      plugins_(std::move(plugins)),
      queue_(std::move(queue)),
      host_(host),
      host_guard_(host.guard()) {}

// The handler holds a strong reference, so the bridge lives as long as the handler does.
// shared_from_this() needs the bridge to be owned by a shared_ptr already.
SchemeHandler Bridge::ipc_scheme_handler() {
    return [self = shared_from_this()](std::string_view webview_label, SchemeRequest request,
                                       SchemeResponder respond) {
        self->handle_ipc_request(webview_label, std::move(request), std::move(respond));
    };
}

PostedMessageHandler Bridge::posted_message_handler() {
    return [self = shared_from_this()](std::string_view webview_label, std::string message,
                                       std::string committed_url) {
        self->handle_posted_message(webview_label, std::move(message), std::move(committed_url));
    };
}

// Works in two stages: the headers decide whether the call may run at all, then a continuation
// takes the body and runs it. Failures before the plan are answered as plain text with a status,
// while a refused permission is answered as an invoke error the page's call can receive.
void Bridge::handle_ipc_request(std::string_view webview_label, SchemeRequest request,
                                SchemeResponder respond) {
    if (request.method == "OPTIONS") return respond(ipc_preflight_response());
    if (request.method != "POST")
        return respond(ipc_text_response(405, method_not_allowed_message));
    if (!host_.has_webview(webview_label))
        return respond(ipc_text_response(500, failed_webview_reference_message));

    // Headers, key and permission come before the body: a request that cannot be a call
    // leaves the body unread, however large it is.
    auto parsed = parse_ipc_headers(request, &urls_);
    if (!parsed) return respond(ipc_text_response(500, parsed.error()));
    // Returns without using the responder, so the request stays unanswered.
    if (!key_matches(parsed->request.invoke_key)) return;
    auto plan = plan_route(webview_label, parsed->request);
    if (!plan.route) return respond(ipc_invoke_response(InvokeResponse::error(plan.refusal)));

    // Takes the body, or nullopt when it is over the limit. It owns the label, headers, plan and
    // responder because it may run after this function has returned; the label arrived as a view
    // that might not last that long.
    auto proceed = [self = shared_from_this(), label = std::string(webview_label),
                    parsed = std::move(*parsed), plan = std::move(plan),
                    respond = std::move(respond)](std::optional<std::string> body) mutable {
        if (!body) return respond(ipc_body_too_large_response());
        // Asked a second time because the web view may have closed while the body was being read.
        if (!self->host_.has_webview(label))
            return respond(ipc_text_response(500, failed_webview_reference_message));
        auto invoke = parse_ipc_body(std::move(parsed), std::move(*body));
        if (!invoke) return respond(ipc_text_response(500, invoke.error()));
        self->run_route(std::move(plan), std::move(*invoke),
                        [respond = std::move(respond)](InvokeResponse response) {
                            respond(ipc_invoke_response(std::move(response)));
                        });
    };
    // Without a reader the body is already in memory and just its size is checked; a body of
    // exactly the limit is accepted.
    if (!request.read_body) {
        if (request.body.size() > ipc_body_limit) return proceed(std::nullopt);
        return proceed(std::move(request.body));
    }
    request.read_body(ipc_body_limit, std::move(proceed));
}

// The message takes its place in the queue before it is parsed, so calls run in the order they
// were posted. If a large A is followed by a small B, B is parsed at once but waits behind A; when
// A's result arrives from the worker, the drain routes A and then B.
void Bridge::handle_posted_message(std::string_view webview_label, std::string message,
                                   std::string committed_url) {
    auto pending = std::make_shared<PendingPost>();
    pending->webview_label = std::string(webview_label);
    posted_.push_back(pending);
    if (message.size() <= posted_inline_limit) {
        pending->parsed = parse_posted_message(message, std::move(committed_url));
        return drain_posted();
    }
    // A page can post any amount: the window is not held up while it is read.
    run_in_background(
        "posted message", [self = shared_from_this(), pending, message = std::move(message),
                           url = std::move(committed_url)]() mutable {
            auto parsed = parse_posted_message(message, std::move(url));
            // Swapping with an empty string gives the large buffer back now, without waiting for
            // the closure to be destroyed.
            std::string().swap(message);
            // The result is stored and the queue drained on the main thread, where messages are
            // also added, so the queue needs no lock.
            post_to_main(self->host_guard_, [self, pending, parsed = std::move(parsed)]() mutable {
                pending->parsed = std::move(parsed);
                self->drain_posted();
            });
        });
}

// Stops at the first entry still being parsed, even if later ones are ready. An entry leaves the
// queue before it is routed, so a route that leads back here finds the next entry at the front and
// does not run the same one twice.
void Bridge::drain_posted() {
    while (!posted_.empty() && posted_.front()->parsed) {
        const auto pending = posted_.front();
        posted_.pop_front();
        route_posted(pending->webview_label, std::move(*pending->parsed));
    }
}

void Bridge::route_posted(const std::string& label, Result<PostedMessage> parsed) {
    if (!parsed) {
        // A message that could not be parsed gives no callback to answer, so the error goes to the
        // page's console. It is quoted as a script literal because it becomes part of the script's
        // source.
        host_.evaluate_script(label, "console.error(" + js_string_literal(parsed.error()) + ")");
        return;
    }
    // Copied out here because the request is moved into route() below, and the answer may be sent
    // long after that.
    const PostedDelivery delivery{
        parsed->request.callback, parsed->request.error,
        parsed->request.cmd != channel_fetch_command && !parsed->custom_protocol_ipc_blocked};
    // Parsed through the bridge's own parser and stored in the request, so plan_route() takes this
    // result and does not parse again.
    parsed->request.caller = urls_.parse(parsed->request.url);
    // Passes a factory and not a finished responder, because the page origin the answer is bound
    // to is known only once route() has made its plan.
    route(label, std::move(parsed->request),
          [self = shared_from_this(), label, delivery](const std::string& page_origin) {
              return [self, label, page_origin, delivery](InvokeResponse response) {
                  self->host_.evaluate_script(
                      label, posted_response_script(std::move(response), delivery, *self->queue_,
                                                    label, page_origin));
              };
          });
}

// Each call makes a new sink with its own backlog, so a slow channel does not hold back the
// messages of another.
Channel Bridge::make_channel(const std::string& webview_label, const std::string& origin,
                             std::uint32_t callback) {
    return Channel(callback, std::make_shared<ScriptChannelSink>(host_, queue_, webview_label,
                                                                 origin, host_guard_));
}

void Bridge::dispatch(std::string_view webview_label, InvokeRequest request,
                      InvokeResponder respond) {
    // Capturing respond by reference works because route() calls the factory at most once and
    // before it returns. On a wrong key the factory is not called and respond goes unused.
    route(webview_label, std::move(request),
          [&respond](const std::string&) { return std::move(respond); });
}

bool Bridge::key_matches(std::string_view received) {
    // The invoke key keeps frames without our scripts out; a wrong key gets no answer at all.
    if (received == invoke_key_) return true;
    // GLib's monotonic clock counts microseconds, so 5,000,000 becomes 5000 ms. It does not jump
    // when the system time is changed.
    const auto now_ms = g_get_monotonic_time() / 1000;
    if (auto line = key_log_.mismatch(received, now_ms))
        std::fprintf(stderr, "%s\n", line->c_str());
    // When the log starts leaving out lines, a timer is needed to report that later, since no
    // further mismatch may come to trigger it. The flag keeps it to one timer at a time.
    if (key_log_.dropping() && !quiet_check_) {
        quiet_check_ = true;
        // The timer owns a heap-allocated shared_ptr that keeps the bridge alive between ticks.
        // The last argument deletes it when the source is removed, which is why the full variant
        // is used.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 1000,
            [](gpointer data) -> gboolean {
                Bridge* self = static_cast<std::shared_ptr<Bridge>*>(data)->get();
                if (auto line = self->key_log_.quiet(g_get_monotonic_time() / 1000)) {
                    std::fprintf(stderr, "%s\n", line->c_str());
                }
                // Ticks once a second while lines are still being dropped. The flag is cleared
                // before the source goes, so a later burst can start a new timer.
                if (self->key_log_.dropping()) return G_SOURCE_CONTINUE;
                self->quiet_check_ = false;
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Bridge>(shared_from_this()),
            [](gpointer data) { delete static_cast<std::shared_ptr<Bridge>*>(data); });
    }
    return false;
}

// Decides without running anything, which lets handle_ipc_request() refuse a call before reading
// its body. It may move the parsed caller out of the request, so that field must not be relied on
// afterwards.
Bridge::RoutePlan Bridge::plan_route(std::string_view webview_label, InvokeRequest& request) {
    RoutePlan plan;
    plan.webview = std::string(webview_label);
    // A web view for which the host names no window is treated as a window with its own label.
    plan.window = host_.window_of(plan.webview).value_or(plan.webview);
    // One parse gives the caller's classification and the page origin its answers, channels
    // and queued data are bound to, once per call.
    const auto url = request.caller ? std::move(request.caller) : urls_.parse(request.url);
    // A URL that did not parse is classified from its raw text, and its page origin becomes
    // "null", the way browsers write an opaque origin.
    plan.origin = url ? classify_origin(*url) : classify_origin(request.url);
    plan.page_origin = url ? window_origin_of(*url) : "null";

    auto route = authorize(*permissions_, request.cmd, plan.window, plan.webview, plan.origin,
                           [this](std::string_view name) { return plugins_->contains(name); });
    // Exactly one of route and refusal is filled in. Callers must test the route before
    // run_route(), which dereferences it unchecked.
    if (route) {
        plan.route = std::move(*route);
    } else {
        plan.refusal = std::move(route).error();
    }
    return plan;
}

void Bridge::route(std::string_view webview_label, InvokeRequest request,
                   const ResponderFactory& make_responder) {
    if (!key_matches(request.invoke_key)) return;
    auto plan = plan_route(webview_label, request);
    // Made before the route is tested because a refusal has to be answered through it too.
    InvokeResponder respond = make_responder(plan.page_origin);
    if (!plan.route) return respond(InvokeResponse::error(std::move(plan.refusal)));
    run_route(std::move(plan), std::move(request), std::move(respond));
}

// Needs a plan whose route is set. It turns the request into an Invocation and hands that to the
// plugin, whose command may answer later through the responder.
void Bridge::run_route(RoutePlan plan, InvokeRequest request, InvokeResponder respond) {
    Route& route = *plan.route;
    auto plugin = plugins_->find(route.plugin);
    // The error text uses the plugin name, so this has to come before the name is moved into the
    // details below.
    if (!plugin) return respond(InvokeResponse::error(plugin_not_found(route.plugin)));

    Invocation::Details details;
    details.full_command = std::move(request.cmd);
    details.plugin = std::move(route.plugin);
    details.command = std::move(route.command);
    // The labels and origins are copied where the request's fields are moved; the channel factory
    // below still needs the web view and the page origin.
    details.window_label = plan.window;
    details.webview_label = plan.webview;
    details.origin = plan.origin;
    details.request_url = std::move(request.url);
    details.page_origin = plan.page_origin;
    details.grants = std::move(route.grants);
    details.body = std::move(request.body);
    details.headers = std::move(request.headers);
    // Channels made for this call are bound to the web view and origin it came from, whatever
    // callback number the command asks for. The strong reference keeps the bridge alive while the
    // factory is held.
    details.channels = [self = shared_from_this(), webview = plan.webview,
                        page_origin = plan.page_origin](std::uint32_t callback) {
        return self->make_channel(webview, page_origin, callback);
    };
    Invocation invocation(std::move(details), std::move(respond));

    // A command the owning plugin does not know gets the transport's not-found answer.
    if (!plugin->handle_command(invocation))
        invocation.reject(command_not_found(invocation.command()));
}

}  // namespace orm::host
