// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the window and web-view families share: the window or web view a command acts on (its
// `label` argument, else the caller's own), the physical-pixel JSON shapes they answer, and
// sending a result back.

#include <cstdint>
#include <string_view>

#include "base/json_decode.hpp"
#include "base/result.hpp"
#include "host/window/core/geometry_json.hpp"
#include "host/window/host.hpp"
#include "runtime/plugin/invocation.hpp"

typedef struct _GtkWidget GtkWidget;

namespace orm::host {

inline constexpr std::string_view window_not_found_message = "window not found";
inline constexpr std::string_view webview_not_found_message = "webview not found";

// The window named by the string argument `key` when given, else the caller's window.
Result<GtkWindow*> target_window(const Host& host, const Invocation& call,
                                 std::string_view key = "label");
// The web view named by `label` when given, else the caller's web view.
Result<WebKitWebView*> target_webview(const Host& host, const Invocation& call);

// Logical GTK units times the widget's scale factor.
int scale_of(GtkWidget* widget);

// Resolves with the value, or rejects with the message.
void reply(Invocation& call, const Result<json::Value>& result);

}  // namespace orm::host
