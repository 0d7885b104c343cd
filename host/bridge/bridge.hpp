// SPDX-License-Identifier: Apache-2.0
#pragma once
// The page bridge on the native side: both transports, the key check, the permission check
// and routing to the plugin that owns the command, and delivery of answers back to pages.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url_cache.hpp"
#include "host/bridge/core/delivery.hpp"
#include "host/bridge/core/transport.hpp"
#include "host/local_scheme/core/scheme_types.hpp"
#include "host/window/host.hpp"
#include "runtime/permissions/authorize.hpp"
#include "runtime/permissions/caller_origin.hpp"
#include "runtime/permissions/permission_table.hpp"
#include "runtime/plugin/invocation.hpp"
#include "runtime/plugin/plugin_registry.hpp"

namespace orm::host {

class Bridge : public std::enable_shared_from_this<Bridge> {
  public:
    Bridge(std::string invoke_key, std::shared_ptr<const PermissionTable> permissions,
           std::shared_ptr<PluginRegistry> plugins, std::shared_ptr<ChannelDataQueue> queue,
           Host& host);

    // The `ipc` scheme's handler.
    SchemeHandler ipc_scheme_handler();
    // The handler of messages posted through window.ipc.
    PostedMessageHandler posted_message_handler();
    // A message posted through window.ipc from the page committed at `committed_url`. Messages
    // are answered in the order they came; one larger than posted_inline_limit is read on a
    // worker, and those after it wait for it.
    void handle_posted_message(std::string_view webview_label, std::string message,
                               std::string committed_url);
    static constexpr std::size_t posted_inline_limit = 64 * 1024;
    // Key check, permission check, routing; `respond` is called at most once, from any thread.
    void dispatch(std::string_view webview_label, InvokeRequest request, InvokeResponder respond);

    ChannelDataQueue& queue() { return *queue_; }

  private:
    void handle_ipc_request(std::string_view webview_label, SchemeRequest request,
                            SchemeResponder respond);
    // Routes the posted messages at the front of the queue that have been read.
    void drain_posted();
    void route_posted(const std::string& webview_label, Result<PostedMessage> parsed);
    // The answer's way back, made once the caller's page origin is known.
    using ResponderFactory = std::function<InvokeResponder(const std::string& page_origin)>;
    void route(std::string_view webview_label, InvokeRequest request,
               const ResponderFactory& make_responder);
    // Checks the key, writing the mismatch line (at a bounded rate) when it is wrong.
    bool key_matches(std::string_view received);
    // Where a call goes, decided from its headers alone: the body is not needed for it.
    struct RoutePlan {
        std::string webview, window;
        CallerOrigin origin = CallerOrigin::remote({});
        std::string page_origin;
        std::optional<Route> route;  // unset when refused
        std::string refusal;
    };
    RoutePlan plan_route(std::string_view webview_label, InvokeRequest& request);
    void run_route(RoutePlan plan, InvokeRequest request, InvokeResponder respond);
    Channel make_channel(const std::string& webview_label, const std::string& origin,
                         std::uint32_t callback);

    std::string invoke_key_;
    std::shared_ptr<const PermissionTable> permissions_;
    std::shared_ptr<PluginRegistry> plugins_;
    std::shared_ptr<ChannelDataQueue> queue_;
    Host& host_;
    Lease::Guard host_guard_;  // channel batches wait for the main loop only while the host lives
    // Pages call from a handful of origins to a handful of command addresses.
    UrlCache urls_;
    KeyMismatchLog key_log_;
    bool quiet_check_ = false;  // a timer waits for a quiet second to count dropped lines
    struct PendingPost {
        std::string webview_label;
        std::optional<Result<PostedMessage>> parsed;  // unset while a worker reads it
    };
    std::deque<std::shared_ptr<PendingPost>> posted_;  // main thread only
};

}  // namespace orm::host
