// SPDX-License-Identifier: Apache-2.0
#include "host/commands/webview_plugin.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/commands/command_plugin.hpp"
#include "host/commands/native_target.hpp"
#include "host/gobject_ptr.hpp"

namespace orm::host {

namespace {

using WebviewCommand = std::function<Result<json::Value>(const Invocation&, WebKitWebView*)>;

// Builds the web-view commands as a table of main-thread handlers. Handlers made by on_webview
// first resolve the target view, reject the call if there is none, and otherwise pass the view to
// a small function whose result goes to reply(); webview_action narrows this to actions that
// answer null. Clearing browsing data differs in that it finishes later, in a callback that
// answers a saved copy of the call. The handlers keep plain pointers to the host, which must
// outlive them.
CommandEntry on_webview(Host& host, WebviewCommand run) {
    Host* hostp = &host;
    return {RunOn::Main, [hostp, run = std::move(run)](Invocation& call) {
                auto view = target_webview(*hostp, call);
                if (!view) return call.reject(view.error());
                reply(call, run(call, *view));
            }};
}

// Wraps an action that cannot fail, so that it need not build a result; the page gets null once it
// has run.
CommandEntry webview_action(Host& host, std::function<void(WebKitWebView*)> act) {
    return on_webview(
        host,
        [act = std::move(act)](const Invocation&, WebKitWebView* view) -> Result<json::Value> {
            act(view);
            return json::Value(nullptr);
        });
}

// Accepts the call without doing anything, so the page's request succeeds instead of failing as an
// unknown command.
CommandEntry answer_null() {
    return {RunOn::Main, [](Invocation& call) { call.resolve(nullptr); }};
}

// The web view's allocation relative to its window's client area, in logical units.
GdkRectangle placement(WebKitWebView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    // The origin starts at 0, 0 because the allocation's own x and y are not relative to the
    // toplevel; the translation below fills them in.
    GdkRectangle rect{0, 0, allocation.width, allocation.height};
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    // For a widget outside any window, GTK returns the topmost ancestor, which may be the widget
    // itself. The origin then stays at 0, 0.
    if (toplevel != widget && gtk_widget_is_toplevel(toplevel)) {
        gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &rect.x, &rect.y);
    }
    return rect;
}

}  // namespace

std::shared_ptr<Plugin> make_webview_plugin(Host& host) {
    Host* hostp = &host;
    CommandTable table;

    table["get_all_webviews"] = {RunOn::Main, [hostp](Invocation& call) {
                                     json::Value webviews = json::Value::array();
                                     for (const auto& label : hostp->webview_labels()) {
                                         json::Value entry = json::Value::object();
                                         // A web view without a window is still listed, with an
                                         // empty window label.
                                         entry["window_label"] =
                                             hostp->window_of(label).value_or("");
                                         entry["label"] = label;
                                         webviews.push_back(std::move(entry));
                                     }
                                     reply(call, webviews);
                                 }};
    table["webview_position"] =
        on_webview(host, [](const Invocation&, WebKitWebView* view) -> Result<json::Value> {
            const int s = scale_of(GTK_WIDGET(view));
            const GdkRectangle r = placement(view);
            // Scaled in 64 bits, so the product cannot overflow an int. A view at logical (10, 40)
            // answers (20, 80) at scale 2.
            return position_json(std::int64_t{r.x} * s, std::int64_t{r.y} * s);
        });
    table["webview_size"] =
        on_webview(host, [](const Invocation&, WebKitWebView* view) -> Result<json::Value> {
            const int s = scale_of(GTK_WIDGET(view));
            const GdkRectangle r = placement(view);
            return size_json(std::int64_t{r.width} * s, std::int64_t{r.height} * s);
        });
    // The inspector is not built into this program, so there is nothing to open or close.
    table["internal_toggle_devtools"] = answer_null();

    // Web-view changes. None is granted to pages in this build; what WebKitGTK does cheaply is
    // done.
    table["webview_show"] =
        webview_action(host, [](WebKitWebView* v) { gtk_widget_show(GTK_WIDGET(v)); });
    table["webview_hide"] =
        webview_action(host, [](WebKitWebView* v) { gtk_widget_hide(GTK_WIDGET(v)); });
    // Like a page-initiated close: the widget goes, its window stays.
    table["webview_close"] =
        webview_action(host, [](WebKitWebView* v) { gtk_widget_destroy(GTK_WIDGET(v)); });
    table["set_webview_focus"] =
        webview_action(host, [](WebKitWebView* v) { gtk_widget_grab_focus(GTK_WIDGET(v)); });
    table["set_webview_zoom"] =
        on_webview(host, [](const Invocation& call, WebKitWebView* view) -> Result<json::Value> {
            // A missing or non-numeric `value` returns here, before the zoom level is touched.
            ORM_TRY(auto zoom, call.arg<double>("value"));
            webkit_web_view_set_zoom_level(view, zoom);
            return json::Value(nullptr);
        });
    table["set_webview_background_color"] =
        on_webview(host, [](const Invocation& call, WebKitWebView* view) -> Result<json::Value> {
            // [r, g, b] or [r, g, b, a]; none restores the engine's white.
            ORM_TRY(auto color, call.optional_arg<std::vector<std::uint8_t>>("color"));
            std::vector<std::uint8_t> rgba =
                color.value_or(std::vector<std::uint8_t>{255, 255, 255, 255});
            // Three components mean an opaque colour, so [255, 0, 0] becomes [255, 0, 0, 255].
            if (rgba.size() == 3) rgba.push_back(255);
            // Other lengths, an empty list included, are rejected before the view is changed.
            if (rgba.size() != 4) {
                return fail(invalid_args_message(
                    "color", call.command(), json::invalid_length(rgba.size(), "3 or 4 bytes")));
            }
            // GDK takes components from 0 to 1, so 51 becomes 0.2 and 255 becomes 1.
            const GdkRGBA gdk{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
            webkit_web_view_set_background_color(view, &gdk);
            return json::Value(nullptr);
        });
    table["clear_all_browsing_data"] = {
        RunOn::Main, [hostp](Invocation& call) {
            auto view = target_webview(*hostp, call);
            if (!view) return call.reject(view.error());
            WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(*view);
            // Clearing ends after this handler has returned, so a heap copy of the call is kept to
            // answer with. The callback takes ownership of it.
            auto* pending = new Invocation(call);
            // A time span of 0 clears data of any age. The data belongs to the manager, so other
            // views that share it are affected too.
            webkit_website_data_manager_clear(
                manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer user_data) {
                    // Taking ownership first frees the copy on both the success and the failure
                    // path.
                    std::unique_ptr<Invocation> waiting(static_cast<Invocation*>(user_data));
                    GErrorOut error;
                    if (webkit_website_data_manager_clear_finish(
                            WEBKIT_WEBSITE_DATA_MANAGER(source), result, error.out())) {
                        waiting->resolve(nullptr);
                    } else {
                        waiting->reject(error.message());
                    }
                },
                pending);
        }};
    // No behaviour here: creating and moving web views, and printing.
    for (const char* name :
         {"create_webview", "create_webview_window", "print", "reparent", "set_webview_auto_resize",
          "set_webview_position", "set_webview_size"}) {
        table[name] = answer_null();
    }

    return std::make_shared<CommandPlugin>("webview", std::move(table));
}

}  // namespace orm::host
