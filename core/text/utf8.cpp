/*
 * Checks or mends UTF-8 by stepping from sequence to sequence: sequence_length judges the bytes at
 * one position, is_valid stops at the first failure, and repair copies good sequences and replaces
 * bad stretches.
 */
#include "core/text/utf8.hpp"

namespace orm::utf8 {

namespace {

// Length of the valid sequence starting at `i`, or 0 with `bad` set to the number of bytes
// that form one maximal invalid subsequence.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // Narrowing the second byte shuts out overlong forms (E0 80, F0 80), surrogates (ED A0)
        // and values past U+10FFFF (F4 90).
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            bad = k;
            return 0;
        }
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            // The offending byte is not counted, as it may start a sequence itself: E2 82 41 gives
            // bad = 2 and the A survives.
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

bool is_valid(std::string_view bytes) {
    for (std::size_t i = 0, bad = 0; i < bytes.size();) {
        const auto n = sequence_length(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string repair(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0, bad = 0; i < bytes.size();) {
        const auto n = sequence_length(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // bad is at least 1 here, so the loop moves on.
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace orm::utf8
