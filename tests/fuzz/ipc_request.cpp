// SPDX-License-Identifier: Apache-2.0
// An `ipc` scheme request from a page: method line, URI line, "Name: value" header lines, an
// empty line, then the body.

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
    invoke_key_mismatch_line(plain->invoke_key);
    return 0;
}
