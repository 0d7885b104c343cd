// SPDX-License-Identifier: Apache-2.0
// Reading a message with its payload deferred must agree with reading it whole: same acceptance,
// same message on refusal, same values. The first byte picks a frame that makes the text long
// enough for the quick scan of large messages.

#include <string>

#include "base/json_decode.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using namespace orm;

namespace {

constexpr std::size_t long_text = 4096;

std::string framed(std::uint8_t mode, std::string_view input) {
    const std::string pad(long_text, 'x');
    switch (mode % 4) {
        case 1:
            return R"({"cmd":"c","payload":)" + std::string(input) + R"(,"pad":")" + pad + "\"}";
        case 2:
            return R"({"pad":")" + pad + R"(","payload":)" + std::string(input) + "}";
        case 3:
            return std::string(input) + std::string(long_text, ' ');
        default:
            return std::string(input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text = framed(data[0], fuzz::as_text(data + 1, size - 1));

    auto whole = json::Document::parse(text);
    std::optional<std::string_view> member;
    auto deferred = json::Document::parse_deferring(text, "payload", member);

    if (!whole) {
        // A payload may nest as deep on its own as a whole text, so only the whole read refuses.
        if (whole.error().find("nesting deeper than") != std::string::npos) return 0;
        fuzz::require(!deferred, "deferred read accepts what the reader refuses");
        fuzz::require(deferred.error() == whole.error(), "deferred read refuses with another text");
        return 0;
    }
    fuzz::require(deferred.has_value(), "deferred read refuses what the reader accepts");

    json::Value expected = whole->value();
    const bool has_payload = expected.is_object() && expected.contains("payload");
    fuzz::require(member.has_value() == has_payload, "payload found by one read only");
    if (has_payload) {
        auto payload = json::Document::parse(*member);
        fuzz::require(payload.has_value(), "the deferred payload text is not JSON");
        fuzz::require(payload->value() == expected["payload"], "the deferred payload differs");
        expected["payload"] = nullptr;
    }
    fuzz::require(deferred->value() == expected, "the rest of the message differs");
    return 0;
}
