// SPDX-License-Identifier: Apache-2.0
#include "base/base64.hpp"

#include <sodium.h>

namespace orm::base64 {
namespace {

// Converts between bytes and padded base64 in the standard alphabet, with libsodium doing the
// conversion. decode first runs check, which uses symbol_value and describe to name a fault and
// its offset, and passes only accepted text to sodium. encode calls sodium directly.
int symbol_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string describe(char c) {
    const auto byte = static_cast<unsigned char>(c);
    std::string out = "symbol " + std::to_string(byte);
    if (byte > 0x20 && byte < 0x7F) out += std::string(" ('") + c + "')";
    return out;
}

// Finds the first fault with a message that says where it is; sodium only reports failure.
Status check(std::string_view text) {
    // At most two trailing '=' count as padding. In "A===" the body is two symbols long, so the
    // '=' at offset 1 is reported as invalid.
    const std::size_t padding_start = [&] {
        std::size_t end = text.size();
        while (end > 0 && text[end - 1] == '=' && text.size() - end < 2) --end;
        return end;
    }();
    for (std::size_t i = 0; i < padding_start; ++i) {
        if (symbol_value(text[i]) < 0) {
            return fail("invalid base64 " + describe(text[i]) + " at offset " + std::to_string(i));
        }
    }
    if (text.size() % 4 != 0) {
        return fail("invalid base64 length " + std::to_string(text.size()) +
                    ": padded base64 has a multiple of 4 symbols");
    }
    const std::size_t pad = text.size() - padding_start;
    if (pad > 0) {
        // Padding with a length that is a multiple of 4 means at least two body symbols, so this
        // index is in range.
        const int last = symbol_value(text[padding_start - 1]);
        // One '=' leaves 2 unused bits, two leave 4: "QQ==" passes (16 & 15 is 0), "QR==" fails
        // (17 & 15 is 1).
        const int unused_mask = pad == 1 ? 0x3 : 0xF;
        if ((last & unused_mask) != 0) {
            return fail("invalid last base64 " + describe(text[padding_start - 1]) + " at offset " +
                        std::to_string(padding_start - 1) + ": its unused bits are not zero");
        }
    }
    return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
    ORM_TRY_STATUS(check(text));
    if (text.empty()) return std::vector<std::uint8_t>{};
    // An upper bound that ignores padding: "QQ==" reserves 3 bytes and is cut to 1 below.
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium can succeed before consuming all the text, so the stop position
    // is compared too.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return fail("invalid base64 text");
    }
    out.resize(length);
    return out;
}

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL sodium writes
    return out;
}

}  // namespace orm::base64
