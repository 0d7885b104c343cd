// Web views and the web contexts they share: engine settings, user scripts, navigation and load
// signals, posted messages and the mouse's back and forward buttons.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/log.hpp"
#include "base/platform/xdg.hpp"
#include "base/timeline.hpp"
#include "base/url/url.hpp"
#include "host/bridge/core/page_scripts.hpp"
#include "host/compat.hpp"
#include "host/webview/core/external_links.hpp"
#include "host/webview/core/offline_page.hpp"
#include "host/webview/fallback_font.hpp"
#include "host/webview/loading_indicator.hpp"
#include "host/webview/offline_retry.hpp"
#include "host/webview/sandbox.hpp"
#include "host/webview/web_process_watch.hpp"
#include "host/window/color_scheme.hpp"
#include "host/window/host_records.hpp"

namespace orm::host {

namespace {

constexpr const char* ipc_handler_name = "ipc";

void open_with_desktop(const char* uri) {
    GErrorOut error;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, error.out()))
        log::warn("no handler opened " + std::string(uri) + ": " + error.message());
}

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

// No second window is ever made; a mailto: link with a target, or window.open of one, still
// reaches the desktop.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && hands_to_desktop(uri)) open_with_desktop(uri);
    return nullptr;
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
            if (!record->committed_once) {
                // From the first page on, pages without a background of their own look as
                // they do anywhere else.
                record->committed_once = true;
                const GdkRGBA white{1.0, 1.0, 1.0, 1.0};
                webkit_web_view_set_background_color(view, &white);
            }
            record->committed_url = url;
            // Listeners of a page that is gone must not keep the window from closing.
            if (record->host->events) record->host->events->page_gone(record->label);
            break;
        case WEBKIT_LOAD_FINISHED:
            record->host->delegate.page_load(record->label, url, PageLoadEvent::Finished);
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
    }
}

// A link no web view can show (mailto:, tel:) goes to the desktop's handler for its scheme; the
// page stays instead of giving way to the engine's error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    if (!uri || !error) return FALSE;
    if (!g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI))
        return FALSE;
    if (!hands_to_desktop(uri)) return FALSE;
    open_with_desktop(uri);
    return TRUE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                       gpointer user_data) {
    auto* record = static_cast<WebviewRecord*>(user_data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    std::string message = take_string(jsc_value_to_string(value));
    if (!record->posted_message) return;
    try {
        record->posted_message(record->label, std::move(message), record->committed_url);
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
    const std::string window_label = record->window_label;
    bool window_left_empty = false;
    if (auto* window = host->find_window(window_label)) {
        std::erase(window->webviews, label);
        window_left_empty = window->webviews.empty();
    }
    host->webviews.erase(label);
    if (host->events) host->events->page_gone(label);
    host->delegate.webview_destroyed(label);
    // A window whose page closed itself away (window.close()) has nothing left to show: it
    // closes as by its close button, once this destruction is over.
    if (window_left_empty) {
        post_to_main(host->lease.guard(), [host, window_label] {
            WindowRecord* window = host->find_window(window_label);
            if (window && window->webviews.empty()) gtk_widget_destroy(window->window);
        });
    }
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

}  // namespace

void set_waiting_colour(WebKitWebView* view, bool dark) {
    GdkRGBA colour{};
    const std::string_view name = dark ? page_dark_background : page_background;
    if (gdk_rgba_parse(&colour, std::string(name).c_str()))
        webkit_web_view_set_background_color(view, &colour);
}

Result<ContextRecord*> Host::Impl::context_for(const std::optional<std::string>& data_directory,
                                               bool incognito) {
    if (auto it = contexts.find(data_directory); it != contexts.end()) return &it->second;

    ContextRecord record;
    if (incognito) {
        record.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    } else if (data_directory) {
        open_website_data(record, *data_directory);
    } else {
        record.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    }
    provide_fallback_font();
    // Every context the host makes passes here before any of its processes starts.
    confine_web_processes(record.context.get());
    timeline::mark("context");

    const char* automation = std::getenv("SHELL_WEBVIEW_AUTOMATION");
    record.automation =
        !first_context_created && automation && std::string_view(automation) == "true";
    first_context_created = true;
    webkit_web_context_set_automation_allowed(record.context.get(), record.automation);

    // Downloads never replace a file and always say where they went.
    g_signal_connect(record.context.get(), "download-started", G_CALLBACK(on_download_started),
                     this);

    auto [it, inserted] = contexts.emplace(data_directory, std::move(record));
    if (it->second.automation) {
        g_signal_connect(it->second.context.get(), "automation-started",
                         G_CALLBACK(on_automation_started), &it->second);
    }
    return &it->second;
}

Status Host::Impl::create_webview(WindowRecord& window, WebviewAttributes attributes) {
    // Made here, so a folder that cannot be created fails the web view with its own message.
    std::optional<std::string> data_directory = attributes.data_directory;
    if (data_directory) {
        std::error_code error;
        std::filesystem::create_directories(*data_directory, error);
        if (error) return fail(error.message() + " (" + *data_directory + ")");
    }

    // Web views with the same data directory share one context, and with it cookies and caches.
    auto context = context_for(data_directory, attributes.incognito);
    if (!context) return fail(context.error());
    ContextRecord& ctx = **context;

    // A content manager of its own, so scripts and message handlers stay with this web view.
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
    timeline::mark("webview");

    // Until the first page commits the view shows our pages' colour, not a white window.
    set_waiting_colour(view, shows_dark_theme(gtk_settings_get_default()));

    // Settings before the first load, which reads them.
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
    record->posted_message = std::move(attributes.posted_message);
    WebviewRecord* r = record.get();

    // The view's callbacks reach the host through its record.
    g_signal_connect(view, "close", G_CALLBACK(on_webview_close), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), r);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), r);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "destroy", G_CALLBACK(on_webview_destroy), r);
    // A web process that ends takes the page with it; the page comes back.
    watch_web_process(view, r->lease.guard());

    // The posted-message transport, for pages whose fetch to the ipc scheme is blocked.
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

    // Drops become events for pages rather than navigations to the file.
    if (attributes.drag_drop) connect_drag_signals(*r);

    // After the bridge script, which they may use.
    for (const auto& script : attributes.init_scripts)
        add_script(script.source, script.top_frame_only);

    // The engine takes a scheme once per context; each web view keeps its own handler.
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

    // The engine ignores the mouse's back and forward buttons.
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_event), r);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_event), r);

    ctx.webviews.insert(attributes.label);
    if (ctx.automation && !ctx.automation_view) ctx.automation_view = view;
    window.webviews.push_back(attributes.label);
    webviews.emplace(attributes.label, std::move(record));

    // Shown once its record is in the tables, where its callbacks look it up. A first page that
    // is slow to come gets a sign of life over the view.
    GtkWidget* content = attributes.url.value != "about:blank"
                             ? with_loading_indicator(view, r->lease.guard())
                             : GTK_WIDGET(view);
    gtk_box_pack_start(GTK_BOX(window.box), content, TRUE, TRUE, 0);
    gtk_widget_show(GTK_WIDGET(view));
    if (attributes.focused) gtk_widget_grab_focus(GTK_WIDGET(view));

    // A window that opens blank loads nothing.
    if (attributes.url.value != "about:blank") {
        std::string uri = attributes.url.value;
        if (attributes.url.kind == WindowUrl::Kind::App) uri = "shell://localhost/" + uri;
        // A hosted site that cannot be reached gets the program's own page and retries.
        if (attributes.url.kind == WindowUrl::Kind::External)
            watch_site_reachability(view, r->lease.guard(), uri);
        auto load = [view, guard = r->lease.guard(), uri] {
            if (!guard.alive()) return;
            webkit_web_view_load_uri(view, uri.c_str());
            timeline::mark("load");
        };
        // Pages that would go out without the user's cookies wait for them.
        if (ctx.seeding) {
            ctx.after_seeding.push_back(std::move(load));
        } else {
            load();
        }
    }
    delegate.webview_created(attributes.label);
    if (events) events->webview_created(attributes.label);
    return {};
}

std::optional<std::string> default_data_directory(std::string_view identifier) {
    auto base = xdg::data_home();
    if (!base) return std::nullopt;
    return *base + "/" + std::string(identifier);
}

}  // namespace orm::host
