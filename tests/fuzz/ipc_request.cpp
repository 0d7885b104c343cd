// SPDX-License-Identifier: Apache-2.0
// An `ipc` scheme request from a page: method line, URI line, "Name: value" header lines, an
// empty line, then the body. The headers are read without the body, which is read after them.

#include <algorithm>

#include "base/json_decode.hpp"
#include "base/url/url_cache.hpp"
#include "host/bridge/core/transport.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::split(fuzz::as_text(data, size), "\n\n", 2);
    const auto lines = fuzz::split(parts[0], "\n", 64);
    SchemeRequest request;
    request.method = std::string(lines[0]);
    if (lines.size() > 1) request.uri = std::string(lines[1]);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = lines[i].substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(lines[i].substr(0, colon)), std::string(value));
    }
    if (parts.size() > 1) request.body = std::string(parts[1]);

    // The engine side answers OPTIONS and refuses other methods before parsing.
    if (request.method == "OPTIONS") {
        fuzz::require(ipc_preflight_response().status == 200, "preflight is not 200");
        return 0;
    }
    if (request.method != "POST") return 0;

    UrlCache urls;
    auto cached = parse_ipc_request(request, &urls);
    auto plain = parse_ipc_request(request);
    {
        SchemeRequest copy = request;
        auto headers = parse_ipc_headers(copy);
        fuzz::require(copy.body == request.body, "reading the headers touched the body");
        fuzz::require(headers.has_value() || !plain.has_value(),
                      "refused on its headers, accepted whole");
        if (headers) {
            auto whole = parse_ipc_body(std::move(*headers), copy.body);
            fuzz::require(whole.has_value() == plain.has_value(),
                          "headers then body answer otherwise than the whole request");
            if (!whole)
                fuzz::require(whole.error() == plain.error(), "headers then body, another message");
        } else if (!plain) {
            fuzz::require(headers.error() == plain.error(),
                          "a header refusal with another message");
        }
    }
    fuzz::require(cached.has_value() == plain.has_value(), "the URL cache changes the answer");
    if (!plain) {
        fuzz::require(!plain.error().empty(), "a refusal without a message");
        fuzz::require(cached.error() == plain.error(), "the URL cache changes the message");
        ipc_text_response(500, plain.error());
        return 0;
    }
    fuzz::require(cached->cmd == plain->cmd, "the URL cache changes the command");
    fuzz::require(plain->caller != nullptr, "accepted without a caller URL");
    if (!plain->body.is_bytes()) {
        // The body was read as JSON here, so a command reading it sees the same value.
        (void)plain->body.root().value().dump();
    }
    const std::string line = invoke_key_mismatch_line(plain->invoke_key);
    fuzz::require(line.size() <= 128 + invoke_key_shown_bytes * 4,
                  "a mismatch line grows with the key");
    fuzz::require(line.find('\n') == std::string::npos, "a mismatch line spans lines");
    // However the mismatches come, at most five lines a second are printed.
    KeyMismatchLog log;
    int printed = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 64); ++i) {
        if (log.mismatch(plain->invoke_key, static_cast<std::int64_t>(data[i]))) ++printed;
    }
    fuzz::require(printed <= KeyMismatchLog::lines_per_second, "more than five lines a second");
    return 0;
}
