// SPDX-License-Identifier: Apache-2.0
#include "host/commands/native_target.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "runtime/plugin/command_args.hpp"

namespace orm::host {

// Finds the window or web view a command acts on, using the caller's own label when the argument
// is absent, and sends results back to the page. A label that matches nothing becomes an error and
// not a null pointer, so callers need only check the Result.
Result<GtkWindow*> target_window(const Host& host, const Invocation& call, std::string_view key) {
    ORM_TRY(auto label, call.optional_arg<std::string>(key));
    GtkWindow* window = host.gtk_window(label.value_or(call.window_label()));
    if (!window) return fail(std::string(window_not_found_message));
    return window;
}

Result<WebKitWebView*> target_webview(const Host& host, const Invocation& call) {
    ORM_TRY(auto label, call.optional_arg<std::string>("label"));
    WebKitWebView* view = host.web_view(label.value_or(call.webview_label()));
    if (!view) return fail(std::string(webview_not_found_message));
    return view;
}

// Returns the bare factor; callers do the multiplying or dividing.
int scale_of(GtkWidget* widget) {
    return gtk_widget_get_scale_factor(widget);
}

void reply(Invocation& call, const Result<json::Value>& result) {
    if (!result) return call.reject(result.error());
    call.resolve_json_text(result->dump());
}

}  // namespace orm::host
