// SPDX-License-Identifier: Apache-2.0
#include "tests/support/http_server.hpp"

#include <libsoup/soup.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orm::test {

// Serves staged HTTP or HTTPS responses on loopback and records what clients send. The constructor
// binds a libsoup server to a private main context, and a thread of its own runs that context's
// loop, so on_request and the route handlers execute there while the test body runs elsewhere.
// Both threads share the route map and the request list under one mutex. Each request is recorded
// and announced through the condition variable before its handler is called, which is what
// wait_for relies on.
std::optional<std::string> HttpRequest::header(const std::string& name) const {
    for (const auto& [key, value] : header_list) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
}

// Works on the list and not the map, since the list keeps repeated headers as separate entries.
std::size_t HttpRequest::count(const std::string& name) const {
    return static_cast<std::size_t>(std::count_if(
        header_list.begin(), header_list.end(),
        [&](const auto& entry) { return strcasecmp(entry.first.c_str(), name.c_str()) == 0; }));
}

StagedResponse StagedResponse::json(std::string body) {
    return {200, {{"Content-Type", "application/json"}}, std::move(body)};
}

StagedResponse StagedResponse::redirect(const std::string& location) {
    return {302, {{"Location", location}}, {}};
}

// Routes and requests are read and written under the mutex. The remaining fields are set up before
// the thread starts, so it reads them without locking.
struct HttpServer::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    std::thread thread;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, HttpHandler> routes;
    std::vector<HttpRequest> requests;
    bool https = false;
};

namespace {

void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                gpointer user_data) {
    auto* impl = static_cast<HttpServer::Impl*>(user_data);
    HttpRequest request;
    request.method = soup_server_message_get_method(message);
    request.path = path;
    GUri* uri = soup_server_message_get_uri(message);
    // The query is null when the URL has none.
    if (const char* query = g_uri_get_query(uri)) request.query = query;
    request.http_version =
        soup_server_message_get_http_version(message) == SOUP_HTTP_1_0 ? "HTTP/1.0" : "HTTP/1.1";
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(message),
        [](const char* name, const char* value, gpointer data) {
            auto* seen = static_cast<HttpRequest*>(data);
            seen->header_list.emplace_back(name, value);
            std::string key = name;
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            // Keys are lowercased, and a repeated header overwrites the earlier value: the map
            // holds the last one, whereas header() returns the first from the list.
            seen->headers[key] = value;
        },
        &request);
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    if (body) {
        GBytes* bytes = soup_message_body_flatten(body);
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // GLib may return null for empty data, so an empty string stands in for it.
        request.body.assign(data ? data : "", size);
        g_bytes_unref(bytes);
    }

    HttpHandler handler;
    {
        // The handler is copied out and called after the lock is released. It can therefore call
        // route or requests on the same server without deadlock, and replacing its route meanwhile
        // does not destroy the running copy.
        std::lock_guard lock(impl->mutex);
        impl->requests.push_back(request);
        if (auto it = impl->routes.find(request.path); it != impl->routes.end())
            handler = it->second;
    }
    // The response is not built yet, so a woken waiter may see the request before the client has
    // its answer.
    impl->changed.notify_all();

    HttpResponse response;
    if (handler) {
        response = handler(request);
    } else {
        response.status = 404;
        response.content_type = "text/plain";
        response.body = "not found";
    }
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // A non-empty content type replaces one given among the headers; an empty one leaves that
    // header in force.
    if (!response.content_type.empty())
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    if (!response.body.empty()) {
        // The body belongs to a local object that is gone when this function returns, so libsoup
        // has to take a copy.
        soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                                 response.body.data(), response.body.size());
    }
}

}  // namespace

HttpServer::HttpServer(int port, std::optional<std::pair<std::string, std::string>> tls)
    : impl_(std::make_unique<Impl>()) {
    impl_->context = g_main_context_new();
    // libsoup attaches its listening sockets to the thread-default context at the time of the
    // listen call. Without this push, requests would be dispatched on the caller's main loop and
    // not on the server thread.
    g_main_context_push_thread_default(impl_->context);
    GError* error = nullptr;
    if (tls) {
        GTlsCertificate* certificate =
            g_tls_certificate_new_from_files(tls->first.c_str(), tls->second.c_str(), &error);
        if (!certificate) {
            const std::string text = error->message;
            g_error_free(error);
            g_main_context_pop_thread_default(impl_->context);
            throw std::runtime_error("TLS certificate: " + text);
        }
        impl_->server = soup_server_new("tls-certificate", certificate, nullptr);
        // The server holds its own reference to the certificate.
        g_object_unref(certificate);
        impl_->https = true;
    } else {
        impl_->server = soup_server_new(nullptr, nullptr);
    }
    // The null path makes this the handler for all paths; routing happens in on_request by exact
    // path.
    soup_server_add_handler(impl_->server, nullptr, on_request, impl_.get(), nullptr);
    const auto options =
        static_cast<SoupServerListenOptions>(impl_->https ? SOUP_SERVER_LISTEN_HTTPS : 0);
    if (!soup_server_listen_local(impl_->server, static_cast<guint>(port), options, &error)) {
        const std::string message = error->message;
        g_error_free(error);
        g_main_context_pop_thread_default(impl_->context);
        throw std::runtime_error("listen: " + message);
    }
    GSList* uris = soup_server_get_uris(impl_->server);
    for (GSList* u = uris; u; u = u->next) {
        auto* uri = static_cast<GUri*>(u->data);
        if (std::string(g_uri_get_host(uri)) == "127.0.0.1") port_ = g_uri_get_port(uri);
    }
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    g_main_context_pop_thread_default(impl_->context);

    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->thread = std::thread([impl = impl_.get()] {
        g_main_context_push_thread_default(impl->context);
        g_main_loop_run(impl->loop);
        g_main_context_pop_thread_default(impl->context);
    });
}

HttpServer::~HttpServer() {
    // The quit is queued as a source in the server's context. If the thread has not entered its
    // loop yet, the source runs once it does, whereas a direct quit at that moment would be lost
    // and the join would hang.
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    // Nothing may be released before this join, as a request in progress still uses the server and
    // impl_.
    impl_->thread.join();
    soup_server_disconnect(impl_->server);
    g_object_unref(impl_->server);
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

HttpServer::HttpServer(const TestCa& ca, int port)
    : HttpServer(port, std::pair{ca.cert_file.string(), ca.key_file.string()}) {}

std::string HttpServer::origin() const {
    return std::string(impl_->https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// A second call for the same path replaces the first handler, and routes can change while the
// server is running.
void HttpServer::route(const std::string& path, HttpHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = std::move(handler);
}

void HttpServer::route_page(const std::string& path, const std::string& html) {
    // The page is captured by value, so it outlives the caller's string; status and content type
    // keep the defaults of HttpResponse.
    route(path, [html](const HttpRequest&) {
        HttpResponse response;
        response.body = html;
        return response;
    });
}

void HttpServer::stage(const std::string& path, StagedResponse staged) {
    // The content type is left empty so that a Content-Type among the staged headers, as in
    // StagedResponse::json, is sent unchanged. Each request gets a fresh copy of the response.
    route(path, [response = HttpResponse{static_cast<int>(staged.status), "",
                                         std::move(staged.headers), std::move(staged.body)}](
                    const HttpRequest&) { return response; });
}

std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

void HttpServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

std::optional<HttpRequest> HttpServer::wait_for(const std::string& path,
                                                std::chrono::milliseconds timeout,
                                                const std::string& query_part) {
    std::unique_lock lock(impl_->mutex);
    std::optional<HttpRequest> found;
    // The recorded requests are checked before any waiting, so an earlier match returns at once,
    // oldest first; call clear_requests beforehand to wait for a new one.
    impl_->changed.wait_for(lock, timeout, [&] {
        for (const auto& request : impl_->requests) {
            // The query only has to contain the given part: "page=2" matches "a=1&page=2", and an
            // empty part matches any query.
            if (request.path == path && request.query.find(query_part) != std::string::npos) {
                found = request;
                return true;
            }
        }
        return false;
    });
    return found;
}

}  // namespace orm::test
