// SPDX-License-Identifier: Apache-2.0
// The floor for the benchmarks: one GTK window holding one WebKitGTK web view, nothing else,
// plus the least a shell needs to talk to its page, so the bridge figures have something to be
// compared with.
//
//   ormentaplan-bench-baseline [--sandbox] <url>
//
// --sandbox switches the engine's own web-process sandbox on, as the program does.
//
// The `echo` scheme (secure and CORS-enabled, as the program registers its own schemes):
//   OPTIONS *            200, allows every header
//   GET  /               a fixed small JSON body
//   GET  /bytes/<n>      n bytes, application/octet-stream
//   POST /               the request body back, with the request's content type
//   POST /sink           the body length as JSON (a large upload with a small answer)
//   POST /event          evaluates `window.__benchEvent(<body>)` in the page, then answers null
//   POST /refuse         500 at once, the body left unread
// The `echo` script message handler (window.webkit.messageHandlers.echo.postMessage(text)); each
// message starts with a reply id, as any bridge needs one to find the caller's promise:
//   "<id>!..."           evaluates `window.__benchReply(<id>, "0.1.0")`
//   "<id>#<n>"           evaluates `window.__benchReply(<id>, JSON.parse('[<n> byte values>]'))`
//   "<id>:<text>"        evaluates `window.__benchReply(<id>, <text>)`

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/timeline/recorder.hpp"

namespace {

constexpr std::string_view small_body = "\"0.1.0\"";

// Byte i of every generated payload; the benchmark page builds the same pattern.
unsigned char pattern_byte(std::size_t i) {
    return static_cast<unsigned char>((i * 7) & 0xff);
}

std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char buffer[65536];
    for (;;) {
        const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    return body;
}

void finish(WebKitURISchemeRequest* request, guint status, const char* content_type, GBytes* body) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "*");
    if (content_type) {
        soup_message_headers_append(headers, "Content-Type", content_type);
        webkit_uri_scheme_response_set_content_type(response, content_type);
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

GBytes* take_string(std::string text) {
    auto* owner = new std::string(std::move(text));
    return g_bytes_new_with_free_func(
        owner->data(), owner->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owner);
}

GBytes* pattern_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(pattern_byte(i));
    return take_string(std::move(bytes));
}

void evaluate(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string request_path(const char* uri) {
    std::string_view rest(uri);
    if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
        rest.remove_prefix(scheme_end + 3);
    }
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return "/";
    rest.remove_prefix(slash);
    if (const auto query = rest.find_first_of("?#"); query != std::string_view::npos)
        rest = rest.substr(0, query);
    return std::string(rest);
}

void on_echo_request(WebKitURISchemeRequest* request, gpointer) {
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    const std::string_view method = method_text ? method_text : "GET";
    const std::string path = request_path(webkit_uri_scheme_request_get_uri(request));

    if (method == "OPTIONS") return finish(request, 200, nullptr, g_bytes_new(nullptr, 0));
    if (method == "GET") {
        if (path.starts_with("/bytes/")) {
            const auto size = std::strtoull(path.c_str() + 7, nullptr, 10);
            return finish(request, 200, "application/octet-stream", pattern_bytes(size));
        }
        return finish(request, 200, "application/json",
                      g_bytes_new_static(small_body.data(), small_body.size()));
    }
    if (method != "POST")
        return finish(request, 405, "text/plain", g_bytes_new_static("POST only", 9));
    // A handler that answers without touching the body: what the engine costs on its own.
    if (path == "/refuse")
        return finish(request, 500, "text/plain", g_bytes_new_static("refused", 7));

    std::string body = read_body(request);
    if (path == "/sink") {
        return finish(request, 200, "application/json", take_string(std::to_string(body.size())));
    }
    if (path == "/event") {
        evaluate(webkit_uri_scheme_request_get_web_view(request),
                 "window.__benchEvent(" + body + ")");
        return finish(request, 200, "application/json", g_bytes_new_static("null", 4));
    }
    std::string type = "application/octet-stream";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* value = soup_message_headers_get_one(headers, "Content-Type")) type = value;
    }
    finish(request, 200, type.c_str(), take_string(std::move(body)));
}

std::string byte_array_script(std::string_view id, std::size_t size) {
    // The same shape a shell must use to hand bytes to a page in a script: a JSON array of the
    // byte values, parsed from a string literal (JSON.parse is faster than a literal this big).
    std::string script = "window.__benchReply(" + std::string(id) + ", JSON.parse('[";
    script.reserve(script.size() + size * 4 + 8);
    char digits[4];
    for (std::size_t i = 0; i < size; ++i) {
        if (i) script.push_back(',');
        const int n =
            std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(pattern_byte(i)));
        script.append(digits, static_cast<std::size_t>(n));
    }
    script += "]'))";
    return script;
}

void on_echo_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                     gpointer user_data) {
    auto* view = static_cast<WebKitWebView*>(user_data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    const std::string_view message(text);
    const auto split = message.find_first_of("!#:");
    if (split != std::string_view::npos) {
        const std::string_view id = message.substr(0, split);
        const std::string_view rest = message.substr(split + 1);
        if (message[split] == '!') {
            evaluate(view, "window.__benchReply(" + std::string(id) + ", \"0.1.0\")");
        } else if (message[split] == '#') {
            evaluate(view,
                     byte_array_script(id, std::strtoull(std::string(rest).c_str(), nullptr, 10)));
        } else {
            evaluate(view,
                     "window.__benchReply(" + std::string(id) + ", " + std::string(rest) + ")");
        }
    }
    g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
    bench_timeline::record("main");
    // --sandbox: the engine's own web-process sandbox, the confinement the program also uses.
    const bool sandbox = argc == 3 && std::strcmp(argv[1], "--sandbox") == 0;
    if (argc != 2 && !sandbox) {
        std::fprintf(stderr, "usage: %s [--sandbox] <url>\n", argv[0]);
        return 2;
    }
    const char* url = argv[argc - 1];
    gtk_init(&argc, &argv);
    bench_timeline::record("gtk");

    WebKitWebContext* context = webkit_web_context_get_default();
    if (sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
    bench_timeline::record("context");
    webkit_web_context_register_uri_scheme(context, "echo", on_echo_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "echo");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "echo");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new();
    bench_timeline::record("webview");
    WebKitUserContentManager* content =
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    webkit_user_content_manager_register_script_message_handler(content, "echo");
    g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_echo_message), view);

    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    bench_timeline::record("shown");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    bench_timeline::record("load");
    gtk_main();
    return 0;
}
