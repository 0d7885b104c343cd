#include "tests/support/https_server.hpp"

#include <libsoup/soup.h>
#include <strings.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace orm::test {

// Names match regardless of case, so "content-type" finds "Content-Type"; with repeats, the
// earliest line wins.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
}

// Lets a test tell a header sent twice from one sent once, which header() cannot.
std::size_t RecordedRequest::count(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& entry : headers) {
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) ++n;
    }
    return n;
}

StagedResponse StagedResponse::json(std::string body) {
    return {200, {{"Content-Type", "application/json"}}, std::move(body)};
}

StagedResponse StagedResponse::redirect(const std::string& location) {
    return {302, {{"Location", location}}, {}};
}

// The server, loop and context are set up before the thread starts and released after it has been
// joined, so the mutex covers just the two containers.
struct HttpsServer::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, StagedResponse> staged;
    std::vector<RecordedRequest> requests;
};

namespace {

void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                gpointer user_data) {
    auto* impl = static_cast<HttpsServer::Impl*>(user_data);
    RecordedRequest request;
    request.method = soup_server_message_get_method(message);
    request.path = path;
    if (const char* query = g_uri_get_query(soup_server_message_get_uri(message))) {
        request.query = query;
    }
    request.http_version =
        soup_server_message_get_http_version(message) == SOUP_HTTP_1_0 ? "HTTP/1.0" : "HTTP/1.1";
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(message),
        [](const char* name, const char* value, gpointer data) {
            // Adds one entry per header line, keeping order, spelling and repeats.
            static_cast<RecordedRequest*>(data)->headers.emplace_back(name, value);
        },
        &request);

    // Stands unless a staged reply overwrites it below. Requests that end in 404 are logged as
    // well.
    StagedResponse response{404, {{"Content-Type", "text/plain"}}, "not found"};
    {
        std::lock_guard lock(impl->mutex);
        impl->requests.push_back(request);
        if (auto it = impl->staged.find(request.path); it != impl->staged.end()) {
            response = it->second;
        }
    }
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : response.headers) {
        // Sends the staged headers as given; a reply staged without a Content-Type gets none here.
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    soup_server_message_set_status(message, response.status, nullptr);
    if (!response.body.empty()) {
        // libsoup sends the body after this function returns, when response no longer exists, so
        // it needs its own copy.
        soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                                 response.body.data(), response.body.size());
    }
}

}  // namespace

HttpsServer::HttpsServer(const TestCa& ca, int port) : impl_(std::make_unique<Impl>()) {
    GError* error = nullptr;
    // Loading the certificate first means an unreadable file throws before any context or server
    // exists.
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_files(ca.cert_file.c_str(), ca.key_file.c_str(), &error);
    if (!certificate) {
        const std::string text = error->message;
        g_error_free(error);
        throw std::runtime_error("TLS certificate: " + text);
    }
    impl_->context = g_main_context_new();
    // The server's sockets bind to whichever context is the thread default while listening starts,
    // so this one is pushed for the setup and popped on both ways out.
    g_main_context_push_thread_default(impl_->context);
    impl_->server = soup_server_new("tls-certificate", certificate, nullptr);
    g_object_unref(certificate);
    soup_server_add_handler(impl_->server, nullptr, on_request, impl_.get(), nullptr);
    // Listening on IPv4 alone leaves one address in the URI list, so the loop below can take its
    // port without checking the host. That port is the system's choice when 0 was asked for.
    if (!soup_server_listen_local(impl_->server, static_cast<guint>(port),
                                  static_cast<SoupServerListenOptions>(
                                      SOUP_SERVER_LISTEN_HTTPS | SOUP_SERVER_LISTEN_IPV4_ONLY),
                                  &error)) {
        const std::string text = error->message;
        g_error_free(error);
        g_main_context_pop_thread_default(impl_->context);
        throw std::runtime_error("listen: " + text);
    }
    GSList* uris = soup_server_get_uris(impl_->server);
    for (GSList* u = uris; u; u = u->next) port_ = g_uri_get_port(static_cast<GUri*>(u->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    g_main_context_pop_thread_default(impl_->context);

    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->thread = std::thread([impl = impl_.get()] {
        // The thread default is a per-thread setting, so the constructor's push does not carry
        // over to here.
        g_main_context_push_thread_default(impl->context);
        g_main_loop_run(impl->loop);
        g_main_context_pop_thread_default(impl->context);
    });
}

HttpsServer::~HttpsServer() {
    // Queues the quit on the server's own context, where it is dispatched once the loop runs, even
    // if the thread is still starting.
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    // After the join no request can be in progress, so the server and then its loop and context
    // can be released.
    impl_->thread.join();
    soup_server_disconnect(impl_->server);
    g_object_unref(impl_->server);
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

// The host is an address rather than a name, so a client that checks the certificate's identity
// needs it to cover 127.0.0.1.
std::string HttpsServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

// Replaces an earlier reply for the path; a request already past its lookup still sends the old
// one.
void HttpsServer::stage(const std::string& path, StagedResponse response) {
    std::lock_guard lock(impl_->mutex);
    impl_->staged[path] = std::move(response);
}

// Copies the log under the lock, so later requests do not change the result.
std::vector<RecordedRequest> HttpsServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

// Staged replies remain in place; just the log is emptied.
void HttpsServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace orm::test
