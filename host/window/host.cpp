#include "host/window/host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/platform/xdg.hpp"
#include "core/url/url.hpp"
#include "host/bridge/core/page_scripts.hpp"
#include "host/bridge/core/transport.hpp"
#include "host/compat.hpp"
#include "host/events/core/host_events.hpp"
#include "host/gobject_ptr.hpp"
#include "host/main_loop.hpp"
#include "host/window/core/window_geometry.hpp"

namespace orm::host {

namespace {

constexpr const char* ipc_handler_name = "ipc";

struct ContextRecord {
    GObjectPtr<WebKitWebContext> context;
    std::set<std::string> webviews;
    std::set<std::string> schemes;
    bool automation = false;
    WebKitWebView* automation_view = nullptr;  // the first web view of the context
};

}  // namespace

struct WebviewRecord;

struct WindowRecord {
    Host::Impl* host = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    GtkWidget* box = nullptr;
    std::vector<std::string> webviews;
    int last_width = -1, last_height = -1, last_x = INT32_MIN, last_y = INT32_MIN;
    int last_scale = 0;
};

struct DragState {
    bool inside = false;
    bool want_enter = false;
    bool want_drop = false;
    bool dropped = false;
    int x = 0, y = 0;
    guint time = 0;
    GdkDragContext* drop_context = nullptr;
};

struct WebviewRecord {
    Host::Impl* host = nullptr;
    std::string label;
    std::string window_label;
    WebKitWebView* view = nullptr;
    std::optional<std::string> data_directory;
    std::string committed_url;
    std::map<std::string, SchemeHandler, std::less<>> schemes;
    DragState drag;
};

struct Host::Impl {
    explicit Impl(HostDelegate& d) : delegate(d) {}

    HostDelegate& delegate;
    std::map<std::optional<std::string>, ContextRecord> contexts;
    std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows;
    std::map<std::string, std::unique_ptr<WebviewRecord>, std::less<>> webviews;
    bool first_context_created = false;
    gulong theme_handler = 0;
    // Scripts for pages, in order, waiting for the end of this turn of the main loop.
    std::vector<std::pair<std::string, std::string>> pending_scripts;
    guint flush_source = 0;
    // Expires with the host; answers that outlive it must not touch it.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    WebviewRecord* find_webview(std::string_view label) {
        const auto it = webviews.find(label);
        return it == webviews.end() ? nullptr : it->second.get();
    }
    WebviewRecord* find_webview(WebKitWebView* view) {
        for (auto& [label, record] : webviews) {
            if (record->view == view) return record.get();
        }
        return nullptr;
    }
    WindowRecord* find_window(std::string_view label) {
        const auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second.get();
    }

    void emit_window_event(const std::string& label, WindowEventKind kind) {
        bool ignored = false;
        delegate.window_event(WindowEvent{label, std::move(kind)}, ignored);
    }

    void queue_script(std::string label, std::string script);
    void flush_scripts();
    // Sends what is queued now, ahead of something that must reach the pages after it.
    void flush_scripts_now() {
        if (!flush_source) return;
        g_source_remove(flush_source);
        flush_source = 0;
        flush_scripts();
    }

    Result<ContextRecord*> context_for(const std::optional<std::string>& data_directory,
                                       bool incognito);
    Status create_webview(WindowRecord& window, WebviewAttributes attributes);
    void connect_window_signals(WindowRecord& record);
    void connect_drag_signals(WebviewRecord& record);
};

namespace {

// ---- scheme requests -----------------------------------------------------------------------

HeaderList request_headers(WebKitURISchemeRequest* request) {
    HeaderList headers;
    SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!soup_headers) return headers;
    soup_message_headers_foreach(
        soup_headers,
        [](const char* name, const char* value, gpointer user_data) {
            static_cast<HeaderList*>(user_data)->emplace_back(name, value);
        },
        &headers);
    return headers;
}

std::string request_body(WebKitURISchemeRequest* request) {
    std::string body;
    auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return body;
    char buffer[65536];
    for (;;) {
        const gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    return body;
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    auto* bytes_owner = new std::string(std::move(response.body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        bytes_owner->data(), bytes_owner->size(),
        [](gpointer p) { delete static_cast<std::string*>(p); }, bytes_owner));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    auto stream =
        GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                          nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (const auto* type = response.header("Content-Type")) {
        webkit_uri_scheme_response_set_content_type(reply.get(), type->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
    GErrorPtr error(
        g_error_new_literal(g_quark_from_static_string("ormentaplan-scheme"), 0, message));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void handle_scheme_request(WebKitURISchemeRequest* request, Host::Impl* host);

// Engine callbacks are C: nothing may be thrown through them.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
    try {
        handle_scheme_request(request, static_cast<Host::Impl*>(user_data));
    } catch (const std::exception&) {
        finish_with_error(request, "Internal server error: could not create request.");
    }
}

void handle_scheme_request(WebKitURISchemeRequest* request, Host::Impl* host) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) {
        finish_with_error(request, "Could not get uri.");
        return;
    }
    WebviewRecord* record = host->find_webview(webkit_uri_scheme_request_get_web_view(request));
    const char* scheme = webkit_uri_scheme_request_get_scheme(request);
    if (!record || !scheme) {
        // Invocations from a web view that is gone still get the bridge's answer.
        if (scheme && std::string_view(scheme) == "ipc") {
            finish_request(request, ipc_text_response(500, failed_webview_reference_message));
        } else {
            finish_with_error(request, "Internal server error: could not create request.");
        }
        return;
    }
    const auto handler = record->schemes.find(std::string_view(scheme));
    if (handler == record->schemes.end()) {
        finish_with_error(request, "Internal server error: could not create request.");
        return;
    }
    SchemeRequest host_request;
    host_request.uri = uri;
    if (const char* method = webkit_uri_scheme_request_get_http_method(request))
        host_request.method = method;
    host_request.headers = request_headers(request);
    host_request.body = request_body(request);

    auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
    SchemeResponder respond =
        [held, host, alive = std::weak_ptr<int>(host->alive)](SchemeResponse response) mutable {
            run_on_main([held, host, alive, response = std::move(response)]() mutable {
                // Scripts queued before this answer were sent before it, and reach the page first.
                if (!alive.expired()) host->flush_scripts_now();
                finish_request(held.get(), std::move(response));
            });
        };
    handler->second(record->label, std::move(host_request), std::move(respond));
}

// ---- web view signals ----------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer user_data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* record = static_cast<WebviewRecord*>(user_data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !Url::parse(uri)) return FALSE;  // unparsable targets are allowed
    if (record->host->delegate.allow_navigation(record->label, uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user_data) {
    auto* record = static_cast<WebviewRecord*>(user_data);
    const char* uri = webkit_web_view_get_uri(view);
    const std::string url = uri ? uri : "";
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            record->host->delegate.page_load(record->label, url, PageLoadEvent::Started);
            break;
        case WEBKIT_LOAD_COMMITTED:
            record->committed_url = url;
            record->host->delegate.page_committed(record->label, url);
            break;
        case WEBKIT_LOAD_FINISHED:
            record->host->delegate.page_load(record->label, url, PageLoadEvent::Finished);
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
    }
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                       gpointer user_data) {
    auto* record = static_cast<WebviewRecord*>(user_data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    std::string message = take_string(jsc_value_to_string(value));
    try {
        record->host->delegate.ipc_message(record->label, std::move(message),
                                           record->committed_url);
    } catch (const std::exception&) {
        // A message that cannot be handled is dropped; the page's call stays unanswered.
    }
}

void on_webview_close(WebKitWebView* view, gpointer) {
    gtk_widget_destroy(GTK_WIDGET(view));
}

void on_webview_destroy(GtkWidget*, gpointer user_data) {
    auto* record = static_cast<WebviewRecord*>(user_data);
    Host::Impl* host = record->host;
    const std::string label = record->label;
    // The content manager can outlive the widget; it must not reach the record once it is gone.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(record->view),
                                         record);
    g_signal_handlers_disconnect_by_data(record->view, record);
    for (auto& [key, context] : host->contexts) {
        context.webviews.erase(label);
        if (context.automation_view == record->view) context.automation_view = nullptr;
    }
    if (auto* window = host->find_window(record->window_label)) std::erase(window->webviews, label);
    host->webviews.erase(label);
    host->delegate.webview_destroyed(label);
}

std::string mouse_script(guint gdk_button, bool press, const GdkEventButton* event) {
    const int dom_button = gdk_button == 8 ? 3 : 4;
    char script[1400];
    std::snprintf(
        script, sizeof script,
        "(function () {"
        "var x = %.3f, y = %.3f, button = %d, type = '%s';"
        "var target = document.elementFromPoint(x, y) || document.body || document.documentElement;"
        "if (!target) return;"
        "var event = new MouseEvent(type, { bubbles: true, cancelable: true, view: window, detail: "
        "1,"
        " button: button, buttons: 0, clientX: x, clientY: y, screenX: %.3f, screenY: %.3f,"
        " ctrlKey: %s, shiftKey: %s, altKey: %s, metaKey: %s });"
        "var proceed = target.dispatchEvent(event);"
        "if (type === 'mouseup' && proceed) {"
        " if (button === 3) window.history.back(); else if (button === 4) "
        "window.history.forward(); }"
        "})();",
        event->x, event->y, dom_button, press ? "mousedown" : "mouseup", event->x_root,
        event->y_root, (event->state & GDK_CONTROL_MASK) ? "true" : "false",
        (event->state & GDK_SHIFT_MASK) ? "true" : "false",
        (event->state & GDK_MOD1_MASK) ? "true" : "false",
        (event->state & GDK_META_MASK) ? "true" : "false");
    return script;
}

gboolean on_button_event(GtkWidget*, GdkEventButton* event, gpointer user_data) {
    if (event->button != 8 && event->button != 9) return FALSE;
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
    auto* record = static_cast<WebviewRecord*>(user_data);
    webkit_web_view_evaluate_javascript(
        record->view, mouse_script(event->button, event->type == GDK_BUTTON_PRESS, event).c_str(),
        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return TRUE;  // the synthetic DOM event replaces the engine's own handling
}

// ---- file drags ------------------------------------------------------------------------------

GdkAtom uri_list_atom() {
    return gdk_atom_intern_static_string("text/uri-list");
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer user_data) {
    auto* record = static_cast<WebviewRecord*>(user_data);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    auto& drag = record->drag;
    // Host events carry physical pixels; GTK gives logical ones.
    const int scale = gtk_widget_get_scale_factor(widget);
    x *= scale;
    y *= scale;
    drag.x = x;
    drag.y = y;
    if (!drag.inside) {
        drag.inside = true;
        drag.dropped = false;
        drag.want_enter = true;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else if (!drag.want_enter) {
        const std::string label = record->window_label;
        Host::Impl* host = record->host;
        post_to_main([host, label, x, y] {
            if (host->find_window(label))
                host->emit_window_event(label, window_event::DragOver{{x, y}});
        });
    }
    return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer user_data) {
    auto* record = static_cast<WebviewRecord*>(user_data);
    record->drag.inside = false;
    // GTK reports leave right before a drop; the queued leave is dropped when a drop follows.
    const std::string label = record->label;
    Host::Impl* host = record->host;
    post_to_main([host, label] {
        WebviewRecord* r = host->find_webview(label);
        if (!r || r->drag.dropped || r->drag.inside) return;
        if (host->find_window(r->window_label))
            host->emit_window_event(r->window_label, window_event::DragLeave{});
    });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer user_data) {
    auto* record = static_cast<WebviewRecord*>(user_data);
    auto& drag = record->drag;
    const int scale = gtk_widget_get_scale_factor(widget);
    drag.x = x * scale;
    drag.y = y * scale;
    drag.dropped = true;
    drag.want_drop = true;
    drag.time = time;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

std::vector<std::string> dragged_paths(GtkSelectionData* data) {
    std::vector<std::string> paths;
    GStrvPtr uris(gtk_selection_data_get_uris(data));
    if (!uris) return paths;
    for (char** uri = uris.get(); *uri; ++uri) {
        GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
        if (path) paths.emplace_back(path.get());
    }
    return paths;
}

// GTK passes 0,0 here for data asked for during motion; the positions come from motion and drop.
void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                           guint, guint time, gpointer user_data) {
    auto* record = static_cast<WebviewRecord*>(user_data);
    auto& drag = record->drag;
    const int x = drag.x, y = drag.y;
    auto paths = dragged_paths(data);
    const std::string label = record->window_label;
    Host::Impl* host = record->host;
    if (drag.want_enter) {
        drag.want_enter = false;
        post_to_main([host, label, paths, x, y] {
            if (host->find_window(label))
                host->emit_window_event(label, window_event::DragEnter{paths, {x, y}});
        });
    }
    if (drag.want_drop) {
        drag.want_drop = false;
        drag.inside = false;
        gtk_drag_finish(context, TRUE, FALSE, time);
        post_to_main([host, label, paths = std::move(paths), x, y] {
            if (host->find_window(label))
                host->emit_window_event(label, window_event::DragDrop{paths, {x, y}});
        });
    }
}

// ---- window signals --------------------------------------------------------------------------

gboolean on_window_delete(GtkWidget* widget, GdkEvent*, gpointer user_data) {
    auto* record = static_cast<WindowRecord*>(user_data);
    bool prevent = false;
    record->host->delegate.window_event(WindowEvent{record->label, window_event::CloseRequested{}},
                                        prevent);
    if (!prevent) gtk_widget_destroy(widget);
    return TRUE;
}

void on_window_destroy(GtkWidget*, gpointer user_data) {
    auto* record = static_cast<WindowRecord*>(user_data);
    Host::Impl* host = record->host;
    const std::string label = record->label;
    auto owned = std::move(host->windows.find(label)->second);
    host->windows.erase(label);
    host->emit_window_event(label, window_event::Destroyed{});
    if (host->windows.empty()) host->delegate.all_windows_destroyed();
}

gboolean on_window_configure(GtkWidget* widget, GdkEventConfigure*, gpointer user_data) {
    auto* record = static_cast<WindowRecord*>(user_data);
    const int scale = gtk_widget_get_scale_factor(widget);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    if (width != record->last_width || height != record->last_height) {
        record->last_width = width;
        record->last_height = height;
        record->host->emit_window_event(record->label,
                                        window_event::Resized{{width * scale, height * scale}});
    }
    if (x != record->last_x || y != record->last_y) {
        record->last_x = x;
        record->last_y = y;
        record->host->emit_window_event(record->label, window_event::Moved{{x * scale, y * scale}});
    }
    return FALSE;
}

gboolean on_window_focus(GtkWidget*, GdkEventFocus* event, gpointer user_data) {
    auto* record = static_cast<WindowRecord*>(user_data);
    record->host->emit_window_event(record->label, window_event::Focused{event->in != 0});
    return FALSE;
}

void on_window_scale(GObject* object, GParamSpec*, gpointer user_data) {
    auto* record = static_cast<WindowRecord*>(user_data);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
    if (scale == record->last_scale) return;
    record->last_scale = scale;
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(object), &width, &height);
    record->host->emit_window_event(
        record->label,
        window_event::ScaleFactorChanged{double(scale), {width * scale, height * scale}});
}

// The system's light/dark preference follows the GTK theme name; every window hears a change.
void on_theme_name_changed(GObject* settings, GParamSpec*, gpointer user_data) {
    auto* host = static_cast<Host::Impl*>(user_data);
    char* raw = nullptr;
    g_object_get(settings, "gtk-theme-name", &raw, nullptr);
    GCharPtr name(raw);
    const bool dark =
        events::host_event::theme_from_gtk_theme_name(name ? name.get() : "") == "dark";
    std::vector<std::string> labels;
    for (const auto& [label, record] : host->windows) labels.push_back(label);
    for (const auto& label : labels)
        host->emit_window_event(label, window_event::ThemeChanged{dark});
}

GtkWidget* on_automation_create_web_view(WebKitAutomationSession*, gpointer user_data) {
    auto* context = static_cast<ContextRecord*>(user_data);
    return context->automation_view ? GTK_WIDGET(context->automation_view) : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                           gpointer user_data) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Ormentaplan");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view),
                     user_data);
}

GdkPixbuf* icon_pixbuf(const RgbaImage& icon) {
    GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                     static_cast<int>(icon.width), static_cast<int>(icon.height),
                                     static_cast<int>(icon.width * 4));
}

}  // namespace

// ---- Impl
// ----------------------------------------------------------------------------------------

Result<ContextRecord*> Host::Impl::context_for(const std::optional<std::string>& data_directory,
                                               bool incognito) {
    if (auto it = contexts.find(data_directory); it != contexts.end()) return &it->second;

    ContextRecord record;
    if (incognito) {
        record.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    } else if (data_directory) {
        auto manager =
            GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
                WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_directory->c_str(),
                "base-cache-directory", data_directory->c_str(), nullptr)));
        const std::string cookies = *data_directory + "/cookies";
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
        record.context = GObjectPtr<WebKitWebContext>::adopt(
            webkit_web_context_new_with_website_data_manager(manager.get()));
    } else {
        record.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    }

    const char* automation = std::getenv("SHELL_WEBVIEW_AUTOMATION");
    record.automation =
        !first_context_created && automation && std::string_view(automation) == "true";
    first_context_created = true;
    webkit_web_context_set_automation_allowed(record.context.get(), record.automation);

    auto [it, inserted] = contexts.emplace(data_directory, std::move(record));
    if (it->second.automation) {
        g_signal_connect(it->second.context.get(), "automation-started",
                         G_CALLBACK(on_automation_started), &it->second);
    }
    return &it->second;
}

Status Host::Impl::create_webview(WindowRecord& window, WebviewAttributes attributes) {
    // 1. Data directory.
    std::optional<std::string> data_directory = attributes.data_directory;
    if (data_directory) {
        std::error_code error;
        std::filesystem::create_directories(*data_directory, error);
        if (error) return fail(error.message() + " (" + *data_directory + ")");
    }

    // 2. Web context.
    auto context = context_for(data_directory, attributes.incognito);
    if (!context) return fail(context.error());
    ContextRecord& ctx = **context;

    // 3. Widget on a fresh content manager, with website policies for autoplay.
    auto content_manager =
        GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto policies =
        GObjectPtr<WebKitWebsitePolicies>::adopt(webkit_website_policies_new_with_policies(
            "autoplay", attributes.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY,
            nullptr));
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx.context.get(), "user-content-manager",
                     content_manager.get(), "website-policies", policies.get(),
                     "is-controlled-by-automation", ctx.automation, nullptr));

    // 4. Engine settings, in this order.
    if (WebKitInputMethodContext* im = webkit_web_view_get_input_method_context(view)) {
        webkit_input_method_context_set_enable_preedit(im, FALSE);
    }
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    compat::set_scrollbars_follow_system(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings,
                                                                attributes.back_forward_gestures);
    if (attributes.clipboard) webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_page_cache(settings, TRUE);
    webkit_settings_set_user_agent(
        settings, attributes.user_agent ? attributes.user_agent->c_str() : nullptr);
    if (attributes.devtools) webkit_settings_set_enable_developer_extras(settings, TRUE);
    if (attributes.javascript_disabled) webkit_settings_set_enable_javascript(settings, FALSE);

    auto record = std::make_unique<WebviewRecord>();
    record->host = this;
    record->label = attributes.label;
    record->window_label = window.label;
    record->view = view;
    record->data_directory = data_directory;
    WebviewRecord* r = record.get();

    // 5. Handlers.
    g_signal_connect(view, "close", G_CALLBACK(on_webview_close), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), r);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), r);
    g_signal_connect(view, "destroy", G_CALLBACK(on_webview_destroy), r);

    // 6. Page bridge message handler and window.ipc.
    webkit_user_content_manager_register_script_message_handler(content_manager.get(),
                                                                ipc_handler_name);
    g_signal_connect(content_manager.get(), "script-message-received::ipc",
                     G_CALLBACK(on_script_message), r);
    auto add_script = [&](const std::string& source, bool top_frame_only) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(),
                                   top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                  : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_manager.get(), script);
        webkit_user_script_unref(script);
    };
    add_script(std::string(ipc_bridge_script()), true);

    // 7. File drags.
    if (attributes.drag_drop) connect_drag_signals(*r);

    // 8. Initialization scripts.
    for (const auto& script : attributes.init_scripts)
        add_script(script.source, script.top_frame_only);

    // 9. URL schemes, once per context.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx.context.get());
    for (auto& [name, handler] : attributes.schemes) {
        if (!ctx.schemes.contains(name)) {
            webkit_web_context_register_uri_scheme(ctx.context.get(), name.c_str(),
                                                   on_scheme_request, this, nullptr);
            webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
            // Pages of other origins reach the app schemes with fetch; the responses carry CORS
            // headers.
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
            ctx.schemes.insert(name);
        }
        r->schemes.emplace(name, std::move(handler));
    }

    // 10. Mouse back/forward buttons.
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_event), r);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_event), r);

    ctx.webviews.insert(attributes.label);
    if (ctx.automation && !ctx.automation_view) ctx.automation_view = view;
    window.webviews.push_back(attributes.label);
    webviews.emplace(attributes.label, std::move(record));

    // 11. Fill the window and take the focus.
    gtk_box_pack_start(GTK_BOX(window.box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_widget_show(GTK_WIDGET(view));
    if (attributes.focused) gtk_widget_grab_focus(GTK_WIDGET(view));

    // 12. First page.
    if (attributes.url.value != "about:blank") {
        std::string uri = attributes.url.value;
        if (attributes.url.kind == WindowUrl::Kind::App) uri = "shell://localhost/" + uri;
        webkit_web_view_load_uri(view, uri.c_str());
    }
    delegate.webview_created(attributes.label);
    return {};
}

void Host::Impl::connect_drag_signals(WebviewRecord& record) {
    GtkWidget* widget = GTK_WIDGET(record.view);
    static GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), targets, 1, GDK_ACTION_COPY);
    g_signal_connect(widget, "drag-motion", G_CALLBACK(on_drag_motion), &record);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(on_drag_leave), &record);
    g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drag_drop), &record);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_drag_data_received), &record);
}

void Host::Impl::connect_window_signals(WindowRecord& record) {
    g_signal_connect(record.window, "delete-event", G_CALLBACK(on_window_delete), &record);
    g_signal_connect(record.window, "destroy", G_CALLBACK(on_window_destroy), &record);
    g_signal_connect(record.window, "configure-event", G_CALLBACK(on_window_configure), &record);
    g_signal_connect(record.window, "focus-in-event", G_CALLBACK(on_window_focus), &record);
    g_signal_connect(record.window, "focus-out-event", G_CALLBACK(on_window_focus), &record);
    g_signal_connect(record.window, "notify::scale-factor", G_CALLBACK(on_window_scale), &record);
}

// ---- Host
// ----------------------------------------------------------------------------------------

Host::Host(HostDelegate& delegate) : impl_(std::make_unique<Impl>(delegate)) {}

Host::~Host() {
    if (impl_->flush_source) g_source_remove(impl_->flush_source);
    if (impl_->theme_handler)
        g_signal_handler_disconnect(gtk_settings_get_default(), impl_->theme_handler);
}

Status Host::create_window(const WindowConfig& config, const RgbaImage& icon,
                           WebviewAttributes webview) {
    auto record = std::make_unique<WindowRecord>();
    record->host = impl_.get();
    record->label = config.label;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    record->window = window;
    GtkWindow* gtk_window = GTK_WINDOW(window);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_resizable(gtk_window, config.resizable);
    gtk_window_set_decorated(gtk_window, config.decorations);
    gtk_window_set_deletable(gtk_window, config.closable);
    gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
    gtk_window_set_keep_above(gtk_window, config.always_on_top);
    gtk_window_set_keep_below(gtk_window, config.always_on_bottom);
    gtk_window_set_accept_focus(gtk_window, config.focusable);

    const SizeConstraints constraints{config.min_width, config.min_height, config.max_width,
                                      config.max_height};
    const LogicalSize size = clamp_size({config.width, config.height}, constraints);
    gtk_window_set_default_size(gtk_window, static_cast<int>(std::lround(size.width)),
                                static_cast<int>(std::lround(size.height)));
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<int>(std::lround(config.min_width.value_or(0)));
        geometry.min_height = static_cast<int>(std::lround(config.min_height.value_or(0)));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = static_cast<int>(std::lround(config.max_width.value_or(G_MAXSHORT)));
        geometry.max_height = static_cast<int>(std::lround(config.max_height.value_or(G_MAXSHORT)));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry,
                                      static_cast<GdkWindowHints>(hints));

    if (!icon.rgba.empty()) {
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(icon_pixbuf(icon));
        gtk_window_set_icon(gtk_window, pixbuf.get());
    }

    if (config.x && config.y) {
        gtk_window_move(gtk_window, static_cast<int>(*config.x), static_cast<int>(*config.y));
    } else if (config.center) {
        GdkDisplay* display = gdk_display_get_default();
        if (GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr) {
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            const LogicalPoint position = center_in_work_area(
                {config.width, config.height}, constraints,
                {double(area.x), double(area.y), double(area.width), double(area.height)},
                gdk_monitor_get_scale_factor(monitor));
            gtk_window_move(gtk_window, static_cast<int>(std::lround(position.x)),
                            static_cast<int>(std::lround(position.y)));
        }
    }

    record->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), record->box);
    gtk_widget_show(record->box);

    if (!impl_->theme_handler) {
        if (GtkSettings* settings = gtk_settings_get_default()) {
            impl_->theme_handler = g_signal_connect(settings, "notify::gtk-theme-name",
                                                    G_CALLBACK(on_theme_name_changed), impl_.get());
        }
    }

    WindowRecord& r = *record;
    impl_->windows.emplace(config.label, std::move(record));
    impl_->connect_window_signals(r);
    impl_->delegate.window_created(config.label);

    if (auto status = impl_->create_webview(r, std::move(webview)); !status) {
        gtk_widget_destroy(window);
        return status;
    }

    if (config.maximized) gtk_window_maximize(gtk_window);
    if (config.fullscreen) gtk_window_fullscreen(gtk_window);
    if (config.visible) {
        gtk_widget_show(window);
        if (config.focus) gtk_window_present(gtk_window);
    }
    return {};
}

void Host::evaluate_script(std::string_view webview_label, std::string script) {
    run_on_main([impl = impl_.get(), label = std::string(webview_label),
                 script = std::move(script)]() mutable {
        impl->queue_script(std::move(label), std::move(script));
    });
}

// Answers and events often come in bursts (many calls in flight, an event per frame). Each
// evaluation is a message to the web process and a script to compile there, so the scripts of
// one turn of the main loop go to each page together, in order; each keeps its own try block, so
// one that throws does not stop the others. Large scripts go alone rather than be copied again.
void Host::Impl::queue_script(std::string label, std::string script) {
    pending_scripts.emplace_back(std::move(label), std::move(script));
    if (flush_source) return;
    flush_source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer user_data) -> gboolean {
            auto* impl = static_cast<Host::Impl*>(user_data);
            impl->flush_source = 0;
            impl->flush_scripts();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

namespace {

// The scripts of one batch, kept until the page has parsed it: a batch that does not parse (one
// of its scripts has a syntax error) is sent again one script at a time.
struct ScriptBatch {
    Host::Impl* host;
    std::weak_ptr<int> alive;
    std::string label;
    std::vector<std::string> scripts;
};

void evaluate_now(WebKitWebView* view, const std::string& script,
                  GAsyncReadyCallback done = nullptr, gpointer user_data = nullptr) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, done, user_data);
}

void on_batch_evaluated(GObject* view, GAsyncResult* result, gpointer user_data) {
    std::unique_ptr<ScriptBatch> batch(static_cast<ScriptBatch*>(user_data));
    GErrorOut error;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result,
                                                                     error.out())) {
        g_object_unref(value);
        return;
    }
    if (batch->alive.expired()) return;
    if (WebviewRecord* record = batch->host->find_webview(batch->label)) {
        for (const auto& script : batch->scripts) evaluate_now(record->view, script);
    }
}

}  // namespace

void Host::Impl::flush_scripts() {
    constexpr std::size_t batch_limit = 64 * 1024;
    auto scripts = std::move(pending_scripts);
    pending_scripts.clear();
    std::vector<bool> sent(scripts.size(), false);
    for (std::size_t first = 0; first < scripts.size(); ++first) {
        if (sent[first]) continue;
        const std::string label = scripts[first].first;
        WebviewRecord* record = find_webview(label);
        std::vector<std::string> members;
        auto send_members = [&] {
            if (members.size() == 1) {
                evaluate_now(record->view, members.front());
            } else if (members.size() > 1) {
                std::string text;
                for (const auto& script : members) {
                    text += "try {\n";
                    text += script;
                    text += "\n} catch (e) { console.error(e); }\n";
                }
                auto* batch = new ScriptBatch{this, alive, label, std::move(members)};
                evaluate_now(record->view, text, on_batch_evaluated, batch);
            }
            members.clear();
        };
        for (std::size_t i = first; i < scripts.size(); ++i) {
            if (sent[i] || scripts[i].first != label) continue;
            sent[i] = true;
            if (!record) continue;  // the web view is gone: its scripts with it
            std::string& script = scripts[i].second;
            if (script.size() > batch_limit) {
                send_members();
                evaluate_now(record->view, script);
            } else {
                members.push_back(std::move(script));
            }
        }
        if (record) send_members();
    }
}

bool Host::has_webview(std::string_view label) const {
    return impl_->find_webview(label) != nullptr;
}

std::optional<std::string> Host::window_of(std::string_view webview_label) const {
    if (WebviewRecord* record = impl_->find_webview(webview_label)) return record->window_label;
    return std::nullopt;
}

std::optional<std::string> Host::committed_url(std::string_view webview_label) const {
    if (WebviewRecord* record = impl_->find_webview(webview_label)) return record->committed_url;
    return std::nullopt;
}

std::vector<std::string> Host::window_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, record] : impl_->windows) labels.push_back(label);
    return labels;
}

std::vector<std::string> Host::webview_labels() const {
    std::vector<std::string> labels;
    for (const auto& [label, record] : impl_->webviews) labels.push_back(label);
    return labels;
}

GtkWindow* Host::gtk_window(std::string_view window_label) const {
    WindowRecord* record = impl_->find_window(window_label);
    return record ? GTK_WINDOW(record->window) : nullptr;
}

WebKitWebView* Host::web_view(std::string_view webview_label) const {
    WebviewRecord* record = impl_->find_webview(webview_label);
    return record ? record->view : nullptr;
}

std::optional<std::string> default_data_directory(std::string_view identifier) {
    auto base = xdg::data_home();
    if (!base) return std::nullopt;
    return *base + "/" + std::string(identifier);
}

}  // namespace orm::host
