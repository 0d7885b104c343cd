// SPDX-License-Identifier: Apache-2.0
// A JSON text posted to the web view's message handler. The quick reading of the page
// transport's own messages must agree with the full reader on every text.

#include "base/json_decode.hpp"
#include "host/bridge/core/transport.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto posted = parse_posted_message(text, "shell://localhost/");
    auto in_full = parse_posted_message_in_full(text, "shell://localhost/");
    fuzz::require(static_cast<bool>(posted) == static_cast<bool>(in_full),
                  "the quick and the full reading disagree on acceptance");
    if (!posted) {
        fuzz::require(!posted.error().empty(), "a refusal without a message");
        fuzz::require(posted.error() == in_full.error(),
                      "the quick and the full reading refuse with different messages");
        return 0;
    }
    {
        const InvokeRequest& quick = posted->request;
        const InvokeRequest& full = in_full->request;
        fuzz::require(
            quick.cmd == full.cmd && quick.callback == full.callback && quick.error == full.error &&
                quick.invoke_key == full.invoke_key && quick.headers == full.headers &&
                posted->custom_protocol_ipc_blocked == in_full->custom_protocol_ipc_blocked,
            "the quick and the full reading read different requests");
        fuzz::require(quick.body.is_bytes() == full.body.is_bytes(),
                      "the quick and the full reading read different body kinds");
        if (!quick.body.is_bytes()) {
            fuzz::require(quick.body.root().value() == full.body.root().value(),
                          "the quick and the full reading read different payloads");
            fuzz::require(quick.body.root().repeats("path") == full.body.root().repeats("path"),
                          "the quick and the full reading see repeated keys differently");
        }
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
