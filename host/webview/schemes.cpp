// SPDX-License-Identifier: Apache-2.0
// The app-owned URL schemes: engine requests become scheme requests for the web view's handler,
// and its answer, from any thread, finishes the request on the main thread.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "host/bridge/core/transport.hpp"
#include "host/webview/webview_host.hpp"
#include "host/worker_pool.hpp"

namespace orm::host {

namespace {

// Gives an empty list when the engine has no headers for the request. A name that carries several
// values gives one entry per value, so callers must expect duplicates.
HeaderList request_headers(WebKitURISchemeRequest* request) {
    HeaderList headers;
    SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!soup_headers) return headers;
    // A page's fetch carries about ten: room for them at once rather than growing four times.
    headers.reserve(16);
    soup_message_headers_foreach(
        soup_headers,
        [](const char* name, const char* value, gpointer user_data) {
            static_cast<HeaderList*>(user_data)->emplace_back(name, value);
        },
        &headers);
    return headers;
}

// Bodies up to this size are read in place, so ordinary calls stay as quick as they were.
constexpr std::size_t inline_body_limit = 64 * 1024;

// The length left in the engine's stream, when the stream can tell without being read.
std::optional<std::size_t> stream_length(GInputStream* stream) {
    if (!G_IS_SEEKABLE(stream) || !g_seekable_can_seek(G_SEEKABLE(stream))) return std::nullopt;
    GSeekable* seekable = G_SEEKABLE(stream);
    const goffset start = g_seekable_tell(seekable);
    if (!g_seekable_seek(seekable, 0, G_SEEK_END, nullptr, nullptr)) return std::nullopt;
    const goffset end = g_seekable_tell(seekable);
    if (!g_seekable_seek(seekable, start, G_SEEK_SET, nullptr, nullptr) || end < start)
        return std::nullopt;
    return static_cast<std::size_t>(end - start);
}

// Reads the rest of the stream into `body`; false once it holds more than `limit` bytes.
bool read_rest(GInputStream* stream, std::string& body, std::optional<std::size_t> length,
               std::size_t limit) {
    if (length) {
        // Known length: one buffer of the right size, filled once.
        const std::size_t at = body.size();
        body.resize(at + *length);
        gsize got = 0;
        g_input_stream_read_all(stream, body.data() + at, *length, &got, nullptr, nullptr);
        body.resize(at + got);
        return body.size() <= limit;
    }
    char buffer[65536];
    for (;;) {
        const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) return true;
        body.append(buffer, static_cast<std::size_t>(n));
        if (body.size() > limit) return false;
    }
}

BodyReader body_reader(WebKitURISchemeRequest* request, Lease::Guard host_guard) {
    return [held = GObjectPtr<WebKitURISchemeRequest>::ref(request), host_guard](std::size_t limit,
                                                                                 BodyDone done) {
        auto stream =
            GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(held.get()));
        if (!stream) return done(std::string());
        const auto length = stream_length(stream.get());
        if (length && *length > limit) return done(std::nullopt);
        std::string body;
        if (length ? *length <= inline_body_limit
                   : read_rest(stream.get(), body, std::nullopt, inline_body_limit)) {
            if (length) read_rest(stream.get(), body, length, limit);
            return done(std::move(body));
        }
        if (body.size() > limit) return done(std::nullopt);
        // A large body is copied off the main loop, which goes on drawing meanwhile; GIO's own
        // asynchronous read of such a stream runs it on a worker thread the same way.
        run_in_background("ipc request body", [stream = std::move(stream), length, limit,
                                               body = std::move(body), done = std::move(done),
                                               host_guard]() mutable {
            std::optional<std::string> read;
            if (read_rest(stream.get(), body, length, limit)) read = std::move(body);
            stream.reset();
            post_to_main(host_guard, [done = std::move(done), read = std::move(read)]() mutable {
                done(std::move(read));
            });
        });
    };
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    // The body moves to the heap so that the bytes can point into it without a copy. The stream
    // keeps a reference to the bytes, so the string is deleted only when the last holder lets go,
    // which can be after this function returns.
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
        // Appending rather than replacing keeps repeated names, such as two Set-Cookie headers, as
        // separate entries.
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (const auto* type = response.header("Content-Type")) {
        webkit_uri_scheme_response_set_content_type(reply.get(), type->c_str());
    }
    // The reply takes ownership of the headers here, so they are not freed in this function.
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
    GErrorPtr error(
        g_error_new_literal(g_quark_from_static_string("ormentaplan-scheme"), 0, message));
    // The error stays ours and is freed on return.
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void handle_scheme_request(WebKitURISchemeRequest* request, WebviewHost* host) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri) {
        finish_with_error(request, "Could not get uri.");
        return;
    }
    WebView* record = host->find_webview(webkit_uri_scheme_request_get_web_view(request));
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
    const SchemeHandler* handler = record->scheme(scheme);
    if (!handler) {
        finish_with_error(request, "Internal server error: could not create request.");
        return;
    }
    SchemeRequest host_request;
    host_request.uri = uri;
    if (const char* method = webkit_uri_scheme_request_get_http_method(request))
        host_request.method = method;
    host_request.headers = request_headers(request);
    host_request.read_body = body_reader(request, host->guard());

    auto held = GObjectPtr<WebKitURISchemeRequest>::ref(request);
    SchemeResponder respond = [held, host, guard = host->guard()](SchemeResponse response) mutable {
        // The request is finished even when the host is gone: the engine waits for its answer.
        // The answer takes the last reference, so the request and its body go once answered.
        run_on_main(
            [held = std::move(held), host, guard, response = std::move(response)]() mutable {
                // Scripts queued before this answer go before it, and reach the page first.
                if (guard.alive() && host->scripts_pending()) {
                    host->answer_after_scripts([held, response = std::move(response)]() mutable {
                        finish_request(held.get(), std::move(response));
                    });
                    return;
                }
                finish_request(held.get(), std::move(response));
            });
    };
    (*handler)(record->label(), std::move(host_request), std::move(respond));
}

}  // namespace

// Engine callbacks are C: nothing may be thrown through them.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
    try {
        handle_scheme_request(request, static_cast<WebviewHost*>(user_data));
    } catch (const std::exception&) {
        finish_with_error(request, "Internal server error: could not create request.");
    }
}

}  // namespace orm::host
