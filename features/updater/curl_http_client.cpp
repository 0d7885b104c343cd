// SPDX-License-Identifier: Apache-2.0
#include "features/updater/curl_http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <mutex>

#include "base/url/url.hpp"

namespace orm::updater {

namespace {

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

constexpr std::array<std::string_view, 6> proxy_schemes{"http",    "https",  "socks4",
                                                        "socks4a", "socks5", "socks5h"};

bool usable_proxy(std::string_view text) {
    auto url = Url::parse(text);
    if (!url || !url->has_host() || url->hostname_view().empty()) return false;
    for (const auto scheme : proxy_schemes) {
        if (url->scheme() == scheme) return true;
    }
    return false;
}

std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

constexpr std::size_t max_response_headers = 1000;

// One transfer's state, shared with libcurl's callbacks.
struct Transfer {
    CURL* handle = nullptr;
    ResponseReader* reader = nullptr;
    HttpResponseHead head;
    bool head_delivered = false;
    bool body_declined = false;  // the reader did not want this body
    bool reader_stopped = false;

    void deliver_head() {
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<unsigned>(status);
        char* url = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
            head.url = url;
        }
        body_declined = !reader->head(head);
    }
};

// Whether the response whose header block just ended is one libcurl goes past: an interim
// answer, or a redirect it follows.
bool passed_over(const Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return true;
    return status >= 300 && status < 400 && find_header(transfer.head.headers, "location");
}

extern "C" size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // Trailers of a chunked body come here too; they are not part of the head.
    if (transfer.head_delivered) return size * count;
    if (line == "\r\n" || line == "\n") {
        // The final response's head goes to the reader as soon as it is complete, so a body that
        // fails before its first byte still counts as that response's.
        if (!passed_over(transfer)) transfer.deliver_head();
        return size * count;
    }
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or an interim answer) starts afresh.
        transfer.head.headers.clear();
        transfer.head.reason.clear();
        const auto code_at = line.find(' ');
        if (code_at != std::string_view::npos) {
            const auto reason_at = line.find(' ', code_at + 1);
            if (reason_at != std::string_view::npos) {
                transfer.head.reason = std::string(trim(line.substr(reason_at + 1)));
            }
        }
    } else if (transfer.head.headers.size() >= max_response_headers) {
        return 0;  // a server sending this many header lines is not an update server
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.head.headers.push_back(
            {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return size * count;
}

extern "C" size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (!transfer.head_delivered) transfer.deliver_head();
    if (transfer.body_declined) return 0;
    if (!transfer.reader->chunk(std::string_view(data, size * count))) {
        transfer.reader_stopped = true;
        return 0;
    }
    return size * count;
}

}  // namespace

void prepare_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void prepare_curl_unless_thread_safe() {
#ifdef CURL_VERSION_THREADSAFE
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info && (info->features & CURL_VERSION_THREADSAFE)) return;
#endif
    prepare_curl();
}

Result<HttpResponseHead, TransferError> CurlHttpClient::get(const HttpRequest& request,
                                                            ResponseReader& reader) const {
    prepare_curl();
    const auto builder_error = [&](bool with_url) {
        return fail(TransferError::of(
            TransferFailure::Builder,
            with_url ? std::optional<std::string_view>(request.url) : std::nullopt));
    };
    auto url = Url::parse(request.url);
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return builder_error(true);
    if (request.proxy && !usable_proxy(*request.proxy)) return builder_error(false);

    std::unique_ptr<CURL, EasyFree> handle(curl_easy_init());
    if (!handle) return builder_error(false);
    CURL* easy = handle.get();

    std::unique_ptr<curl_slist, ListFree> list;
    const auto add_header = [&](std::string_view name, std::string_view value) {
        // libcurl sends "name;" as a header with an empty value.
        const std::string line =
            lower_case(name) + (value.empty() ? ";" : ": " + std::string(value));
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (!grown) return false;
        static_cast<void>(list.release());
        list.reset(grown);
        return true;
    };
    bool headers_ok = true;
    if (!find_header(request.headers, "user-agent")) {
        headers_ok = add_header("user-agent", updater_user_agent);
    }
    if (!find_header(request.headers, "accept"))
        headers_ok = headers_ok && add_header("accept", "*/*");
    for (const auto& header : request.headers) {
        headers_ok = headers_ok && add_header(header.name, header.value);
    }
    if (!headers_ok) return builder_error(true);

    std::string proxy;
    std::string no_proxy;
    if (request.proxy) {
        proxy = *request.proxy;
    } else if (auto from_environment = environment_proxy_for(request.network, url->scheme())) {
        proxy = *from_environment;
        no_proxy = request.network.no_proxy.value_or("");
    }

    Transfer transfer;
    transfer.handle = easy;
    transfer.reader = &reader;

    const auto set = [&](CURLoption option, auto value) {
        return curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    // libcurl reads a zero limit as none; a zero limit here means no time at all.
    const long limit_ms =
        request.timeout ? std::max(1L, static_cast<long>(request.timeout->count())) : 0L;
    const bool configured =
        set(CURLOPT_URL, request.url.c_str()) && set(CURLOPT_HTTPGET, 1L) &&
        set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_FOLLOWLOCATION, 1L) &&
        set(CURLOPT_MAXREDIRS, max_redirects) && set(CURLOPT_PROTOCOLS_STR, "http,https") &&
        set(CURLOPT_REDIR_PROTOCOLS_STR, request.https_redirects_only ? "https" : "http,https") &&
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
        set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
        set(CURLOPT_CAINFO, request.network.ca_file.c_str()) &&
        set(CURLOPT_CAPATH, request.network.ca_dir.c_str()) &&
        // Empty strings keep libcurl from reading the proxy variables itself, off the main thread.
        set(CURLOPT_PROXY, proxy.c_str()) && set(CURLOPT_NOPROXY, no_proxy.c_str()) &&
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) && set(CURLOPT_HTTPHEADER, list.get()) &&
        set(CURLOPT_HEADERFUNCTION, &on_header) && set(CURLOPT_HEADERDATA, &transfer) &&
        set(CURLOPT_WRITEFUNCTION, &on_body) && set(CURLOPT_WRITEDATA, &transfer) &&
        // Without a time limit the connection phase gets none either.
        set(CURLOPT_CONNECTTIMEOUT_MS, request.timeout ? limit_ms : LONG_MAX) &&
        (!request.timeout || set(CURLOPT_TIMEOUT_MS, limit_ms));
    if (!configured) return builder_error(true);

    const CURLcode code = curl_easy_perform(easy);
    char* effective = nullptr;
    std::string failed_url = request.url;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
        failed_url = effective;
    }
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.body_declined)) {
        if (!transfer.head_delivered) transfer.deliver_head();
        return std::move(transfer.head);
    }
    long redirects = 0;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &redirects);
    if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
        // A redirect to a scheme this request may not go to.
        return fail(TransferError::of(TransferFailure::Redirect, failed_url));
    }
    if (code == CURLE_TOO_MANY_REDIRECTS) {
        // Named by the redirect that was refused, not the page that asked for it.
        char* next = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) {
            failed_url = next;
        }
        return fail(TransferError::of(TransferFailure::Redirect, failed_url));
    }
    if (transfer.head_delivered || transfer.reader_stopped) {
        return fail(TransferError::of(TransferFailure::Body, failed_url));
    }
    return fail(TransferError::of(TransferFailure::Request, failed_url));
}

}  // namespace orm::updater
