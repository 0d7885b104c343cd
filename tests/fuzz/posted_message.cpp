// A JSON text posted to the web view's message handler.

#include "core/json_decode.hpp"
#include "host/bridge/core/transport.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto posted = parse_posted_message(text, "shell://localhost/");
    if (!posted) {
        fuzz::require(!posted.error().empty(), "a refusal without a message");
        return 0;
    }
    const InvokeRequest& request = posted->request;
    // Headers that passed the check must be one line each.
    for (const auto& [name, value] : request.headers) {
        fuzz::require(!name.empty(), "an empty header name passed");
        fuzz::require(value.find_first_of("\r\n") == std::string::npos,
                      "a header value with a line break passed");
    }
    // A deferred payload was only checked; parsing it later must not fail.
    auto full = json::Document::parse(text);
    if (full && full->value().is_object()) {
        const auto payload = full->value().find("payload");
        const json::Value& body = request.body.root().value();
        if (payload != full->value().end()) {
            fuzz::require(body == *payload, "the deferred payload reads differently");
        }
    }
    invoke_key_mismatch_line(request.invoke_key);
    return 0;
}
