// SPDX-License-Identifier: Apache-2.0
// Web views and the web contexts they share: engine settings, user scripts, navigation and load
// signals, posted messages and the mouse's back and forward buttons.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "base/log.hpp"
#include "base/timeline.hpp"
#include "base/url/url.hpp"
#include "host/bridge/core/page_scripts.hpp"
#include "host/compat.hpp"
#include "host/webview/color_scheme.hpp"
#include "host/webview/context_menu.hpp"
#include "host/webview/core/external_links.hpp"
#include "host/webview/core/offline_page.hpp"
#include "host/webview/disk_space.hpp"
#include "host/webview/fallback_font.hpp"
#include "host/webview/keys.hpp"
#include "host/webview/loading_indicator.hpp"
#include "host/webview/offline_retry.hpp"
#include "host/webview/sandbox.hpp"
#include "host/webview/user_languages.hpp"
#include "host/webview/web_process_catalogues.hpp"
#include "host/webview/web_process_watch.hpp"
#include "host/webview/webview_host.hpp"
#include "host/webview/window_notice.hpp"

namespace orm::host {

namespace {

constexpr const char* ipc_handler_name = "ipc";

void open_with_desktop(const char* uri) {
    GErrorOut error;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, error.out()))
        log::warn("no handler opened " + std::string(uri) + ": " + error.message());
}

// Hands `uri` to the desktop when the window's user asked for it just now; others are dropped.
void hand_to_desktop(const std::string& window_label, WebKitNavigationAction* action,
                     const char* uri) {
    static std::map<std::string, DesktopHandOff, std::less<>> hand_offs;
    const bool gesture = action && webkit_navigation_action_is_user_gesture(action);
    if (hand_offs[window_label].allow(gesture, g_get_monotonic_time() / 1000))
        open_with_desktop(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer user_data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* record = static_cast<WebView*>(user_data);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !Url::parse(uri)) return FALSE;  // unparsable targets are allowed
    if (!record->host().delegate().allow_navigation(record->label(), uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!hands_to_desktop(uri)) return FALSE;
    // Only here does the engine say whether the user asked for it; the page stays either way.
    hand_to_desktop(record->window_label(), action, uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// No second window is ever made; a mailto: link with a target, or window.open of one, still
// reaches the desktop when the user clicked it.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer user_data) {
    auto* record = static_cast<WebView*>(user_data);
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !hands_to_desktop(uri)) return nullptr;
    if (!record->host().delegate().allow_navigation(record->label(), uri)) return nullptr;
    hand_to_desktop(record->window_label(), action, uri);
    return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user_data) {
    auto* record = static_cast<WebView*>(user_data);
    const char* uri = webkit_web_view_get_uri(view);
    const std::string url = uri ? uri : "";
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            record->host().delegate().page_load(record->label(), url, PageLoadEvent::Started);
            break;
        case WEBKIT_LOAD_COMMITTED:
            if (record->commit(url)) {
                // From the first page on, pages without a background of their own look as
                // they do anywhere else.
                const GdkRGBA white{1.0, 1.0, 1.0, 1.0};
                webkit_web_view_set_background_color(view, &white);
            }
            // A page that now stores data should not lose it without a word.
            if (record->data_directory()) check_free_space(view, *record->data_directory());
            // Listeners of a page that is gone must not keep the window from closing.
            if (record->host().events()) record->host().events()->page_gone(record->label());
            break;
        case WEBKIT_LOAD_FINISHED:
            record->host().delegate().page_load(record->label(), url, PageLoadEvent::Finished);
            break;
        case WEBKIT_LOAD_REDIRECTED:
            break;
    }
}

// A link no web view can show (mailto:, tel:) that still ends up loading leaves the page as it
// was instead of giving way to the engine's error page; the navigation policy alone hands such
// links to the desktop.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    if (!uri || !error) return FALSE;
    if (!g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI))
        return FALSE;
    return hands_to_desktop(uri) ? TRUE : FALSE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                       gpointer user_data) {
    auto* record = static_cast<WebView*>(user_data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    std::string message = take_string(jsc_value_to_string(value));
    if (!record->posted_message()) return;
    try {
        record->posted_message()(record->label(), std::move(message), record->committed_url());
    } catch (const std::exception&) {
        // A message that cannot be handled is dropped; the page's call stays unanswered.
    }
}

void on_webview_close(WebKitWebView* view, gpointer) {
    gtk_widget_destroy(GTK_WIDGET(view));
}

void on_webview_destroy(GtkWidget*, gpointer user_data) {
    auto* record = static_cast<WebView*>(user_data);
    WebviewHost& host = record->host();
    const std::string label = record->label();
    const std::string window_label = record->window_label();
    // Its handlers, on the content manager too, which can outlive the widget, end with it.
    host.remove_webview(label);
    if (host.events()) host.events()->page_gone(label);
    host.delegate().webview_destroyed(window_label, label);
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
    auto* record = static_cast<WebView*>(user_data);
    webkit_web_view_evaluate_javascript(
        record->view(), mouse_script(event->button, event->type == GDK_BUTTON_PRESS, event).c_str(),
        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return TRUE;  // the synthetic DOM event replaces the engine's own handling
}

GtkWidget* on_automation_create_web_view(WebKitAutomationSession*, gpointer user_data) {
    auto* context = static_cast<WebContext*>(user_data);
    return context->automation_view() ? GTK_WIDGET(context->automation_view()) : nullptr;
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

Result<WebContext*> WebviewHost::context_for(const std::optional<std::string>& data_directory,
                                             bool incognito) {
    const ContextKey key{data_directory, incognito};
    if (WebContext* context = find_context(key)) return context;

    WebsiteData data;
    if (incognito) {
        data.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    } else if (data_directory) {
        data = open_website_data(*data_directory);
    } else {
        data.context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
    }
    provide_fallback_font();
    // Every context the host makes passes here before any of its processes starts.
    confine_web_processes(data.context.get());
    use_user_languages(data.context.get());
    bind_web_process_catalogues(data.context.get());
    timeline::mark("context");

    const char* automation = std::getenv("SHELL_WEBVIEW_AUTOMATION");
    const bool automated =
        !first_context_created_ && automation && std::string_view(automation) == "true";
    first_context_created_ = true;
    webkit_web_context_set_automation_allowed(data.context.get(), automated);
    auto record = std::make_unique<WebContext>(std::move(data), automated);

    // Downloads never replace a file and always say where they went.
    record->connect("download-started", G_CALLBACK(on_download_started), this);
    if (record->automation())
        record->connect("automation-started", G_CALLBACK(on_automation_started), record.get());
    WebContext* context = record.get();
    contexts_.emplace(key, std::move(record));
    return context;
}

Result<WebView*> WebviewHost::create_webview(const std::string& window_label, GtkBox* box,
                                             WebviewAttributes attributes,
                                             const std::function<void(WebView&)>& attach) {
    // A label names one web view: a second one would leave the first unreachable.
    if (find_webview(attributes.label))
        return fail("a webview with the label `" + attributes.label + "` already exists");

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
    WebContext& ctx = **context;

    // A content manager of its own, so scripts and message handlers stay with this web view.
    auto content_manager =
        GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto policies =
        GObjectPtr<WebKitWebsitePolicies>::adopt(webkit_website_policies_new_with_policies(
            "autoplay", attributes.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_DENY,
            nullptr));
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx.context(), "user-content-manager",
                     content_manager.get(), "website-policies", policies.get(),
                     "is-controlled-by-automation", ctx.automation(), nullptr));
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

    auto record = std::make_unique<WebView>(*this, attributes.label, window_label, view,
                                            data_directory, std::move(attributes.posted_message));
    WebView* r = record.get();

    // The view's callbacks reach the host through its record.
    r->connect(view, "close", G_CALLBACK(on_webview_close));
    r->connect(view, "load-changed", G_CALLBACK(on_load_changed));
    r->connect(view, "decide-policy", G_CALLBACK(on_decide_policy));
    r->connect(view, "load-failed", G_CALLBACK(on_load_failed));
    r->connect(view, "create", G_CALLBACK(on_create));
    r->connect(view, "destroy", G_CALLBACK(on_webview_destroy));
    // A web process that ends takes the page with it; the page comes back.
    watch_web_process(view, r->guard());
    check_spelling_after_first_load(view);
    handle_unhandled_keys(view);
    trim_context_menu(view);

    // The posted-message transport, for pages whose fetch to the ipc scheme is blocked.
    webkit_user_content_manager_register_script_message_handler(content_manager.get(),
                                                                ipc_handler_name);
    r->connect(content_manager.get(), "script-message-received::ipc",
               G_CALLBACK(on_script_message));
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
    if (attributes.drag_drop) attach(*r);

    // After the bridge script, which they may use.
    for (const auto& script : attributes.init_scripts)
        add_script(script.source, script.top_frame_only);

    // The engine takes a scheme once per context; each web view keeps its own handler.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx.context());
    for (auto& [name, handler] : attributes.schemes) {
        if (!ctx.has_scheme(name)) {
            webkit_web_context_register_uri_scheme(ctx.context(), name.c_str(), on_scheme_request,
                                                   this, nullptr);
            webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
            // Pages of other origins reach the app schemes with fetch; the responses carry CORS
            // headers.
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
            ctx.add_scheme(name);
        }
        r->add_scheme(name, std::move(handler));
    }

    // The engine ignores the mouse's back and forward buttons.
    gtk_widget_add_events(GTK_WIDGET(view), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    r->connect(view, "button-press-event", G_CALLBACK(on_button_event));
    r->connect(view, "button-release-event", G_CALLBACK(on_button_event));

    ctx.add_webview(attributes.label, view);
    webviews_.emplace(attributes.label, std::move(record));

    // Shown once its record is in the tables, where its callbacks look it up. A first page that
    // is slow to come gets a sign of life over the view.
    GtkWidget* content = attributes.url.value != "about:blank"
                             ? with_loading_indicator(view, r->guard())
                             : GTK_WIDGET(view);
    gtk_box_pack_start(box, content, TRUE, TRUE, 0);
    gtk_widget_show(GTK_WIDGET(view));
    if (attributes.focused) gtk_widget_grab_focus(GTK_WIDGET(view));
    if (data_directory && ctx.keeps_nothing())
        show_window_notice(GTK_WIDGET(box), std::string(second_instance_window_notice));
    if (data_directory) check_free_space(view, *data_directory);

    // A window that opens blank loads nothing.
    if (attributes.url.value != "about:blank") {
        std::string uri = attributes.url.value;
        if (attributes.url.kind == WindowUrl::Kind::App) uri = "shell://localhost/" + uri;
        // A hosted site that cannot be reached gets the program's own page and retries.
        if (attributes.url.kind == WindowUrl::Kind::External)
            watch_site_reachability(view, r->guard(), uri);
        auto load = [view, guard = r->guard(), uri] {
            if (!guard.alive()) return;
            webkit_web_view_load_uri(view, uri.c_str());
            timeline::mark("load");
        };
        // Pages that would go out without the user's cookies wait for them.
        if (ctx.seeding()) {
            ctx.after_seeding(std::move(load));
        } else {
            load();
        }
    }
    delegate_.webview_created(attributes.label);
    if (events_) events_->webview_created(attributes.label);
    return r;
}

}  // namespace orm::host
